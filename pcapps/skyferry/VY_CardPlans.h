#pragma once
// The flight plans that go onto the card, as rules without a window: how
// many the card takes, the slots they hold, and their rewrite into the card
// image's plan folder. The Select Input File page and its list
// (pc/VY_SelectInputPage.h, pc/VY_FlightplanListCtrl.h) keep the user's
// choice and apply these rules to it.

#include "VY_CardImageInput.h"
#include "VY_PlanNames.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vy {

// The most plans, and the highest slot: a slot is the plan's flight plan
// index on the card, 1 to 19.
inline constexpr int MaxFlightPlans = 19;
inline constexpr int MaxSlot = 19;

// Whether a list of that many plans takes one more.
constexpr bool HasRoomForPlan(int planCount) { return planCount < MaxFlightPlans; }

// The lowest slot that none of the plans holds (0 and numbers beyond the
// slots hold none), or none when all are held.
std::optional<int> LowestFreeSlot(const std::vector<int>& held);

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

// In list order, each plan found, its name checked again, read and
// validated, given its slot as its flight plan index (a plan without a
// route keeps none) and written under its own name into the plan folder.
PlanRewrite_t WritePlans(const CardImageInput_t& input, const std::vector<PlanToWrite_t>& plans);

}  // namespace vy
