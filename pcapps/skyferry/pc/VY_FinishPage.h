#pragma once
// The last page: it follows a successful card write, says so, and ends the
// program with Finish. There is no way back from it.

#include "VY_PropertyPage.h"

namespace vy {

inline constexpr std::uint32_t IdcFinishText = 1041;

class FinishPage_t : public PropertyPage_t {
public:
    FinishPage_t();

    bool OnSetActive() override;
    // Ends the wizard's dialog with OK; answers false, so that the sheet
    // does not close on its own: the frame's end takes it down.
    bool OnWizardFinish() override;
};

}  // namespace vy
