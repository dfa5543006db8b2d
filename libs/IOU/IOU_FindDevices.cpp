/*
 * Asks the driver layer for its GPS units, but only once its remembered availability check has
 * succeeded.
 */
#include "IOU_FindDevices.h"

#include "USB_DeviceDriver.h"

namespace iou {

bool IsUsbSupported() {
    static const bool supported = usb::IsDriverAvailable();
    return supported;
}

std::vector<std::wstring> FindDevices() {
    if (!IsUsbSupported()) {
        return {};
    }
    return usb::GetDeviceDriver().ListDevices(usb::DeviceKind_t::GpsUnit);
}

}  // namespace iou
