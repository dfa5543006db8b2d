#pragma once
// Failures of the Pocket PC library. Each names the handheld: the text that
// the connection holds (its device name) is the message, and is kept so that
// message boxes can show it on its own. The name is passed in: building an
// exception never reaches the handheld.

#include "GLO_Exception.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ppd {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& deviceName);

    const std::wstring& GetDeviceName() const { return m_deviceName; }

private:
    std::wstring m_deviceName;
};

// A call on the handheld failed: the name, the system text of the handheld's
// last error (its code is the sub-id) and, for a failed invoke, its result.
class Error_t : public Exception_t {
public:
    Error_t(const char* file, unsigned line, const std::wstring& deviceName, std::uint32_t lastError,
            std::optional<std::int32_t> invokeResult = std::nullopt);

    std::uint32_t GetLastError() const { return m_lastError; }

private:
    std::uint32_t m_lastError;
};

// A file call on the handheld failed; the message as Error_t gives it.
class FileError_t : public Error_t {
public:
    FileError_t(const char* file, unsigned line, const std::wstring& deviceName, std::uint32_t lastError);
};

// A file that was to be opened as it exists is not there.
class FileNotFound_t : public FileError_t {
public:
    FileNotFound_t(const char* file, unsigned line, const std::wstring& deviceName, std::uint32_t lastError);
};

// The remote API cannot be initialised; the result, when there is one, is
// glued on as "Result: " and the number.
class InitializationError_t : public Exception_t {
public:
    InitializationError_t(const char* file, unsigned line, const std::wstring& deviceName,
                          std::optional<std::int32_t> result = std::nullopt);
};

// A reply larger than the caller's buffer.
class MemoryOverflow_t : public Exception_t {
public:
    MemoryOverflow_t(const char* file, unsigned line, const std::wstring& deviceName);
};

// The maker's PDA program offers an interface version the program does not
// know; the message gains "Version: " and the number.
class UnknownApiVersion_t : public Exception_t {
public:
    UnknownApiVersion_t(const char* file, unsigned line, const std::wstring& deviceName, std::uint32_t version);
};

}  // namespace ppd
