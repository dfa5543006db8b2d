#pragma once
// The rewrite of the chosen plans into the card image's plan folder, the
// third step of the Select Input File page's Next (VY_SelectInputPage.h): in
// list order, each plan found, its name checked again, read and validated,
// given its slot as its flight plan index (a plan without a route keeps
// none) and written. A large plan takes seconds to read and write: the work
// goes on a worker while the window serves its events, behind a progress
// dialog that shows once the work has taken a moment.

#include "VY_CardImageInput.h"
#include "VY_PlanNames.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vy {

struct PlanToWrite_t {
    std::wstring path;
    int slot = 0;  // 0 for none
};

struct PlanRewrite_t {
    // The message that ends the rewrite at the first plan that cannot be
    // written (the plans before it are): 2053 for a file that is gone, is
    // no regular file or no valid plan, 2110 for one that cannot be read
    // (its name and the reason), 2068 when the plans come to more than the
    // card has room for (a file larger than any document is not read at
    // all), 2093 to 2096 for a name the card cannot hold.
    std::optional<PlanNameRefusal_t> message;
    // Any other failure (a plan that cannot be written), for the caller to
    // report.
    std::exception_ptr failure;
};

// On a worker, behind the progress dialog; the UI thread's own.
PlanRewrite_t RewritePlans(const CardImageInput_t& input, std::vector<PlanToWrite_t> plans);

// The same work on the calling thread.
PlanRewrite_t WritePlans(const CardImageInput_t& input, const std::vector<PlanToWrite_t>& plans);

}  // namespace vy
