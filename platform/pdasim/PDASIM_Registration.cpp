// Compiled into every target that links pdasim (an interface source of the
// library): the simulated Palm desktop in the PDA folder stands behind the
// Palm layer from the start. Without its library markers it is a machine
// without the Palm desktop.

#include "PDASIM_PalmDesktop.h"

namespace {

pdasim::PalmDesktop_t& Desktop() {
    static pdasim::PalmDesktop_t desktop;
    return desktop;
}

[[maybe_unused]] const bool g_installed = (plm::GetDesktop() == nullptr ? plm::SetDesktop(&Desktop()) : void(), true);

}  // namespace
