#pragma once
// A card programmer the wizard writes a card with: simulated (devsim), a
// blank NOR card in it, and found as the program's searches find it.

#include "DEVSIM_Devices.h"
#include "DVX_ConnectionFinders.h"
#include "VY_WizardSheet.h"

namespace vytest {

// The options given, whose searches find the aviation card programmers as
// the program's do, and a simulated programmer "vrlx1300-0" with a blank NOR
// card plugged into the test's device folder (devsim::ScopedDeviceFolder_t).
inline vy::WizardOptions_t WithNorProgrammer(vy::WizardOptions_t options) {
    devsim::ProgrammerEntry_t programmer;
    programmer.description = "VORLIX HS Card Programmer";
    programmer.card = devsim::Card_t{true, 0x01, 0x41, 1, 0x5EED, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
    devsim::CreateProgrammer("vrlx1300-0", programmer, true);
    options.makeFinders = [](bool) {
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new dvx::AviationDataCardDeviceFinder_t));
        return finders;
    };
    return options;
}

}  // namespace vytest
