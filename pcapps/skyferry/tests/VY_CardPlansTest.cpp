// The rules of the plans that go onto the card, without a window: how many,
// their slots, and the rewrite into the card image's plan folder.

#include "VY_CardPlans.h"
#include "VY_TestSupport.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <optional>
#include <regex>

namespace {

using namespace vytest;

TEST(CardPlans, NineteenPlansAndTheLowestSlotNoPlanHolds) {
    EXPECT_TRUE(vy::HasRoomForPlan(0));
    EXPECT_TRUE(vy::HasRoomForPlan(18));
    EXPECT_FALSE(vy::HasRoomForPlan(19));

    std::vector<int> all(19);
    std::iota(all.begin(), all.end(), 1);
    const struct {
        std::vector<int> held;
        std::optional<int> lowest;
    } cases[] = {
        {{}, 1},
        {{0, 0}, 1},  // no slot holds none
        {{2, 0, 1, 4}, 3},
        {{20, -1, 1}, 2},  // no slot either
        {all, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vy::LowestFreeSlot(c.held), c.lowest) << ::testing::PrintToString(c.held);
    }
}

class CardPlansRewrite : public ::testing::Test {
protected:
    CardPlansRewrite() : scratch("card-plans"), input(W(scratch / "build"), W(scratch / "card.img"), W(scratch / "bin")) {
        fs::create_directories(scratch / "plans");
        fs::create_directories(Plans());
        for (const char* sample : {"lake-tour.fpl", "seattle-portland.fpl", "waypoints-only.fpl"}) {
            fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / sample, scratch / "plans" / sample);
        }
    }

    std::wstring Plan(const std::string& name) const { return W(scratch / "plans" / name); }
    fs::path Plans() const { return fs::path(N(input.planFolder)); }

    ScratchFolder_t scratch;
    vy::CardImageInput_t input;
};

// In list order under their own names; a slot becomes the plan's index, no
// slot leaves the file's own, and a plan without a route keeps none.
TEST_F(CardPlansRewrite, EachPlanIsWrittenWithItsSlotAsItsIndex) {
    const vy::PlanRewrite_t result = vy::WritePlans(
        input, {{Plan("lake-tour.fpl"), 0}, {Plan("seattle-portland.fpl"), 3}, {Plan("waypoints-only.fpl"), 5}});
    EXPECT_FALSE(result.message);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(IndexIn(Plans() / "lake-tour.fpl"), 7);  // as in the file
    EXPECT_EQ(IndexIn(Plans() / "seattle-portland.fpl"), 3);
    EXPECT_TRUE(fs::exists(Plans() / "waypoints-only.fpl"));
    EXPECT_EQ(IndexIn(Plans() / "waypoints-only.fpl"), std::nullopt);
}

// The first plan that cannot be written ends the rewrite with its message:
// the plans before it are written, none after it.
TEST_F(CardPlansRewrite, TheFirstPlanThatCannotBeWrittenEndsItWithItsMessage) {
    const std::string longName(37, 'n');  // 41 bytes with ".fpl"
    const struct {
        const char* name;
        std::function<std::wstring()> prepare;  // the plan that fails
        std::uint32_t message;
        bool namesThePlan;
    } cases[] = {
        {"gone", [&] { return Plan("gone.fpl"); }, 2053, true},
        {"a folder",
         [&] {
             fs::create_directory(scratch / "plans" / "folder.fpl");
             return Plan("folder.fpl");
         },
         2053, true},
        {"no plan",
         [&] {
             WriteFile(scratch / "plans" / "broken.fpl", "<flight-plan");
             return Plan("broken.fpl");
         },
         2053, true},
        {"a name too long for the card",
         [&] {
             fs::copy_file(scratch / "plans" / "lake-tour.fpl", scratch / "plans" / (longName + ".fpl"));
             return Plan(longName + ".fpl");
         },
         2093, true},
        {"larger than any document",
         [&] {
             const fs::path huge = scratch / "plans" / "huge.fpl";
             WriteFile(huge, "");
             fs::resize_file(huge, xml::MaxDocumentFileSize + 1);  // sparse: never read
             return W(huge);
         },
         2068, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Plans());
        fs::create_directories(Plans());
        const std::wstring failing = c.prepare();
        const vy::PlanRewrite_t result =
            vy::WritePlans(input, {{Plan("lake-tour.fpl"), 1}, {failing, 2}, {Plan("seattle-portland.fpl"), 3}});
        EXPECT_FALSE(result.failure);
        ASSERT_TRUE(result.message);
        EXPECT_EQ(result.message->message, c.message);
        EXPECT_EQ(!result.message->arguments.empty() && result.message->arguments[0] == vy::FileNameOf(failing),
                  c.namesThePlan);
        EXPECT_TRUE(fs::exists(Plans() / "lake-tour.fpl"));
        EXPECT_FALSE(fs::exists(Plans() / "seattle-portland.fpl"));
    }
}

}  // namespace
