#pragma once
// The GPS units on the maker's USB driver.

#include <string>
#include <vector>

namespace iou {

// Whether the driver layer can reach USB units at all: the simulator always
// can, libusb when it starts in this process. Asked once.
bool IsUsbSupported();

// The device paths of the GPS units present, in the order the driver layer
// finds them ("\\.\NAME" of the simulated units, "usb:BUS-PORTS" on
// libusb); empty when USB is not supported.
std::vector<std::wstring> FindDevices();

}  // namespace iou
