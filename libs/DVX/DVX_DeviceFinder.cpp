/*
 * Holds one device list, empty at first, which Find hands to the finders and Adopt replaces whole;
 * a null list is refused, so GetDevices has one to return.
 */
#include "DVX_DeviceFinder.h"

namespace dvx {

DeviceFinder_t::DeviceFinder_t() : m_devices(new DeviceList_t) {}

void DeviceFinder_t::Find(Finders_t& finders, tui::MessageBoxIntf_t& messageBox, bool clear) {
    RunFinders(GetDevices(), finders, messageBox, clear);
}

void DeviceFinder_t::Adopt(glo::AutoPtr_t<DeviceList_t> devices) {
    GLO_ASSERT(devices.GetUnchecked() != nullptr);
    m_devices = std::move(devices);
}

DeviceList_t& DeviceFinder_t::GetDevices() {
    GLO_ASSERT(m_devices.GetUnchecked() != nullptr);
    return *m_devices;
}

}  // namespace dvx
