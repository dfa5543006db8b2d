// Compiled into every target that links devsim (an interface source of the
// library), so the simulator is there before the first device is opened,
// whatever the order of the static libraries.

#include "DEVSIM_Driver.h"

namespace {

[[maybe_unused]] const bool g_driverRegistered = (devsim::RegisterDriver(), true);

}  // namespace
