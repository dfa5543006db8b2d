// Compiled into every target that links gpssim (an interface source of the
// library), so the units are reachable through the driver layer before the
// first device is opened, whatever the order of the static libraries.

#include "GPSSIM_UsbFile.h"

namespace {

[[maybe_unused]] const bool g_usbFrontEndRegistered = (gpssim::RegisterUsbFrontEnd(), true);

}  // namespace
