#pragma once
// Failures of the Pocket PC library. Each names the handheld: the text that
// the connection holds (its device name) is the message, and is kept so that
// message boxes can show it on its own.

#include "GLO_Exception.h"

#include <cstdint>
#include <string>

namespace ppd {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& deviceName);

    const std::wstring& GetDeviceName() const { return m_deviceName; }

private:
    std::wstring m_deviceName;
};

// The remote API cannot be initialised.
class InitializationError_t : public Exception_t {
public:
    InitializationError_t(const char* file, unsigned line, const std::wstring& deviceName);
};

// The maker's PDA program offers an interface version the program does not
// know; the message gains "Version: " and the number.
class UnknownApiVersion_t : public Exception_t {
public:
    UnknownApiVersion_t(const char* file, unsigned line, const std::wstring& deviceName, std::uint32_t version);
};

}  // namespace ppd
