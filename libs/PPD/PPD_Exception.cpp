/*
 * Builds the text of the handheld failures. Each constructor hands the device name down to the
 * common base, which passes it on as the message and keeps its own copy; the classes that know
 * more then append to that message in their bodies, once the bases are built. The file and line
 * are those of the throw, passed through unchanged.
 */
#include "PPD_Exception.h"

#include "WIN_Error.h"

namespace ppd {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& deviceName)
    : glo::CommunicationsError_t(file, line, deviceName), m_deviceName(deviceName) {}

Error_t::Error_t(const char* file, unsigned line, const std::wstring& deviceName, std::uint32_t lastError,
                 std::optional<std::int32_t> invokeResult)
    : Exception_t(file, line, deviceName), m_lastError(lastError) {
    // The system text goes on a line of its own below the device name, while the bare code becomes
    // the sub-id, so error 2 gives the sub-id "2".
    AppendMessage(L"\n" + win::GetSystemMessage(lastError, 1033));
    AppendSubId(std::to_string(lastError));
    // Tested for presence, not value: an invoke result of 0 is still printed.
    if (invokeResult) {
        AppendMessage(L"\nInvoke Result: " + std::to_wstring(*invokeResult));
    }
}

// Adds no text, so that a handler can tell a file failure from others by type alone.
FileError_t::FileError_t(const char* file, unsigned line, const std::wstring& deviceName, std::uint32_t lastError)
    : Error_t(file, line, deviceName, lastError) {}

FileNotFound_t::FileNotFound_t(const char* file, unsigned line, const std::wstring& deviceName,
                               std::uint32_t lastError)
    : FileError_t(file, line, deviceName, lastError) {}

InitializationError_t::InitializationError_t(const char* file, unsigned line, const std::wstring& deviceName,
                                             std::optional<std::int32_t> result)
    : Exception_t(file, line, deviceName) {
    if (result) {
        AppendMessage(L"Result: " + std::to_wstring(*result));
    }
}

MemoryOverflow_t::MemoryOverflow_t(const char* file, unsigned line, const std::wstring& deviceName)
    : Exception_t(file, line, deviceName) {}

UnknownApiVersion_t::UnknownApiVersion_t(const char* file, unsigned line, const std::wstring& deviceName,
                                         std::uint32_t version)
    : Exception_t(file, line, deviceName) {
    AppendMessage(L"Version: " + std::to_wstring(version));
}

}  // namespace ppd
