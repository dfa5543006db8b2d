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

// Plans written without layout, as some tools write them, that together
// nearly fill the card (19 of 210 KB: 3.99 MB of the 4 MiB; a long
// description beside 300 waypoints, which costs the test less than 1,400
// waypoints would): the rewrite keeps them as compact as they came, so that
// they all still fit.
TEST_F(CardPlansRewrite, CompactPlansThatFitTheCardStillFitOnceRewritten) {
    std::string waypoints;
    for (int w = 0; w < 300; ++w) {
        waypoints += "<waypoint><identifier>W" + std::to_string(w) +
                     "</identifier><type>USER WAYPOINT</type><country-code>K1</country-code><lat>47.4500000</lat>"
                     "<lon>-122.3000000</lon><comment>COMPACT PLAN</comment></waypoint>";
    }
    const auto plan = [&](int slot, std::size_t description) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
               "<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:schemaLocation=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1 "
               "http://www.vorlix.com/xmlschemas/FlightPlanv1.xsd\"><file-description>" +
               std::string(description, 'd') + "</file-description><waypoint-table>" + waypoints +
               "</waypoint-table><route><route-name>COMPACT</route-name><flight-plan-index>" +
               std::to_string(slot) +
               "</flight-plan-index><route-point><waypoint-identifier>W0</waypoint-identifier><waypoint-type>"
               "USER WAYPOINT</waypoint-type><waypoint-country-code>K1</waypoint-country-code></route-point>"
               "</route></flight-plan>\n";
    };
    std::vector<vy::PlanToWrite_t> plans;
    std::uint64_t total = 0;
    for (int slot = 1; slot <= vy::MaxSlot; ++slot) {
        const std::string name = "compact" + std::to_string(slot) + ".fpl";
        const std::string text = plan(slot, 210 * 1024 - plan(slot, 0).size());
        WriteFile(scratch / "plans" / name, text);
        plans.push_back({Plan(name), slot});
        total += text.size();
    }
    ASSERT_LT(total, vy::CardImageSize);
    ASSERT_GT(total, vy::CardImageSize * 95 / 100);

    const vy::PlanRewrite_t result = vy::WritePlans(input, plans);
    EXPECT_FALSE(result.failure);
    EXPECT_FALSE(result.message) << "refused with message " << result.message->message;
    std::uint64_t written = 0;
    for (const auto& entry : fs::directory_iterator(Plans())) {
        written += fs::file_size(entry.path());
    }
    EXPECT_LE(written, total);
}

}  // namespace
