// Compiled into every target that links pdasim (an interface source of the
// library): the simulated phones in the PDA folder stand behind the phone
// layer from the start. Without their folder the library does not load.

#include "PDASIM_Phones.h"

namespace {

[[maybe_unused]] const bool g_phonesInstalled =
    (sym::GetConnApi() == nullptr ? sym::SetConnApi(&pdasim::InstalledPhones()) : void(), true);

}  // namespace
