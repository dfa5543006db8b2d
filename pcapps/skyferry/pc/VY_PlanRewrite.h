#pragma once
// The rewrite of the chosen plans into the card image's plan folder, the
// third step of the Select Input File page's Next (VY_SelectInputPage.h); the
// rewrite itself is WritePlans (VY_CardPlans.h). A large plan takes seconds
// to read and write: the work goes on a worker while the window serves its
// events, behind a progress dialog that shows once the work has taken a
// moment.

#include "VY_CardPlans.h"

#include <vector>

namespace vy {

// On a worker, behind the progress dialog; the UI thread's own.
PlanRewrite_t RewritePlans(const CardImageInput_t& input, std::vector<PlanToWrite_t> plans);

}  // namespace vy
