#pragma once
// The connected USB GPS units.

#include <string>
#include <vector>

namespace iou {

// The device paths of the maker's USB driver, in the order the system lists
// them; empty when the driver's device class cannot be listed.
std::vector<std::wstring> FindDevices();

}  // namespace iou
