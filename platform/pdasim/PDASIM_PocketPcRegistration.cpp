// Compiled into every target that links pdasim (an interface source of the
// library): the simulated Pocket PC in the PDA folder stands behind the
// Pocket PC layer from the start. Without its folder no handheld is cradled.

#include "PDASIM_PocketPc.h"

namespace {

pdasim::PocketPc_t& Handheld() {
    static pdasim::PocketPc_t handheld;
    return handheld;
}

[[maybe_unused]] const bool g_pocketPcInstalled =
    (ppd::GetRemoteApi() == nullptr ? ppd::SetRemoteApi(&Handheld()) : void(), true);

}  // namespace
