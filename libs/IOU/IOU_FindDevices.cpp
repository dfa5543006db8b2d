#include "IOU_FindDevices.h"

#include "GLO_Exception.h"

namespace iou {

// The enumeration comes with the USB link layer; until then asking for it is
// a programming error, not an empty answer.
std::vector<std::wstring> FindDevices() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace iou
