/*
 * Turns a device path into a hold that lasts as long as the object: the driver names the place,
 * the hold is tried there, and a state that rules out a transfer becomes an exception.
 */
#include "USB_ProgrammerHold.h"

#include "USB_DeviceDriver.h"
#include "USB_Exception.h"
#include "WIN_HostPath.h"

namespace usb {

ProgrammerHold_t::ProgrammerHold_t(const std::wstring& devicePath, win::DeviceHold_t::Mode_t mode) {
    const HoldPlace_t place = GetDeviceDriver().GetHoldPlace(devicePath);
    if (place.name.empty()) {
        return;
    }
    m_hold = std::make_unique<win::DeviceHold_t>(
        place.folder, place.name, mode, place.removed ? win::DeviceHold_t::File_t::Removed : win::DeviceHold_t::File_t::Kept);
    // A throw from here still destroys m_hold, which is already constructed, so no hold object
    // outlives the failure.
    switch (m_hold->GetState()) {
    case win::DeviceHold_t::State_t::InUse: throw ProgrammerInUse_t(__FILE__, __LINE__);
    case win::DeviceHold_t::State_t::Refused:
        throw ProgrammerHoldRefused_t(__FILE__, __LINE__, win::WidePath(place.folder), m_hold->GetError());
    case win::DeviceHold_t::State_t::Planted:
        throw ProgrammerHoldPlanted_t(__FILE__, __LINE__, m_hold->GetPlanted());
    default: break;
    }
}

ProgrammerHold_t::~ProgrammerHold_t() = default;

}  // namespace usb
