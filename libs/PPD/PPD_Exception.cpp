#include "PPD_Exception.h"

namespace ppd {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& deviceName)
    : glo::CommunicationsError_t(file, line, deviceName), m_deviceName(deviceName) {}

InitializationError_t::InitializationError_t(const char* file, unsigned line, const std::wstring& deviceName)
    : Exception_t(file, line, deviceName) {}

UnknownApiVersion_t::UnknownApiVersion_t(const char* file, unsigned line, const std::wstring& deviceName,
                                         std::uint32_t version)
    : Exception_t(file, line, deviceName) {
    AppendMessage(L"Version: " + std::to_wstring(version));
}

}  // namespace ppd
