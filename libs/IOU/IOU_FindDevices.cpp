#include "IOU_FindDevices.h"

#include "GLO_Exception.h"

namespace iou {

// The enumeration of the maker's USB driver comes with the USB link layer;
// until then its device class cannot be listed, and no unit is found.
std::vector<std::wstring> FindDevices() { return {}; }

}  // namespace iou
