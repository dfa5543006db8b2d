#pragma once
// Appending a device that a finder built to the device list.

#include "DVX_Finder.h"
#include "GLO_AutoPtr.h"

namespace dvx::impl {

// The list owns the device from here on; a failure to grow the list deletes it.
inline void AppendDevice(DeviceList_t& devices, glo::AutoPtr_t<Device_t> device) {
    devices.push_back(device.Get());
    device.Release();
}

// The product name from the version resource, as messages name the program.
std::wstring ProductName();

}  // namespace dvx::impl
