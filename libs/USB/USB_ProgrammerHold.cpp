#include "USB_ProgrammerHold.h"

#include "USB_DeviceDriver.h"
#include "USB_Exception.h"
#include "WIN_HostPath.h"

#include <filesystem>

namespace usb {

ProgrammerHold_t::ProgrammerHold_t(const std::wstring& devicePath, win::DeviceHold_t::Mode_t mode) {
    const std::size_t separator = devicePath.find_last_of(L"\\/");
    const std::wstring name = separator == std::wstring::npos ? devicePath : devicePath.substr(separator + 1);
    if (name.empty()) {
        return;
    }
    const std::filesystem::path folder = GetDeviceFolder();
    m_hold = std::make_unique<win::DeviceHold_t>(folder.string(), win::HostPath(name + L".lock").string(), mode);
    switch (m_hold->GetState()) {
    case win::DeviceHold_t::State_t::InUse: throw ProgrammerInUse_t(__FILE__, __LINE__);
    case win::DeviceHold_t::State_t::Refused:
        throw ProgrammerHoldRefused_t(__FILE__, __LINE__, win::WidePath(folder), m_hold->GetError());
    default: break;
    }
}

ProgrammerHold_t::~ProgrammerHold_t() = default;

}  // namespace usb
