// Boxes built from legs and position sequences, normalized corners, altitude
// range and overlap.
#include "GEO_Box.h"
#include "GEO_Leg.h"
#include "GLO_Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The two ends of the longitude range are neighbours on the circle, one unit apart, so offsets
// from them place edges on either side of the 180-degree meridian.
constexpr std::int32_t kMax = 2147483647;
constexpr std::int32_t kMin = -2147483647 - 1;

geo::Box_t LegBox(const geo::Position_t& a, const geo::Position_t& b) {
    return geo::Box_t(geo::PositionPair_t(a, b));
}

}  // namespace

TEST(BoxFromLeg, CornersAreNormalized) {
    struct Case_t {
        const char* what;
        geo::Position_t start;
        geo::Position_t end;
        std::int32_t north, south, east, west;
    };
    // Rows hold start, end, then the expected north, south, east and west. The two date line rows
    // have longitudes 21 units apart the short way, so the expected east edge is numerically below
    // the west one.
    const Case_t cases[] = {
        {"already north-east first", {20, 30}, {10, 5}, 20, 10, 30, 5},
        {"latitudes swapped", {10, 30}, {20, 5}, 20, 10, 30, 5},
        {"longitudes swapped", {20, 5}, {10, 30}, 20, 10, 30, 5},
        {"the short way across the date line", {0, kMin + 10}, {0, kMax - 10}, 0, 0, kMin + 10, kMax - 10},
        {"the short way from the other side", {0, kMax - 10}, {0, kMin + 10}, 0, 0, kMin + 10, kMax - 10},
        {"a single position", {7, 8}, {7, 8}, 7, 7, 8, 8},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const geo::Box_t box = LegBox(c.start, c.end);
        // Must stop the test here, since the edge getters throw on an empty box.
        ASSERT_FALSE(box.IsEmpty());
        EXPECT_EQ(c.north, box.GetNorth());
        EXPECT_EQ(c.south, box.GetSouth());
        EXPECT_EQ(c.east, box.GetEast());
        EXPECT_EQ(c.west, box.GetWest());
    }
}

TEST(BoxFromLeg, AltitudesGoHighFirstOrNotAtAll) {
    // The lower altitude comes first, so normalizing has to exchange the two.
    const geo::Box_t both = LegBox(geo::Position_t(0, 0, 10.0), geo::Position_t(1, 1, 250.0));
    EXPECT_EQ(250.0, both.GetMaxAltitude().Get());
    EXPECT_EQ(10.0, both.GetMinAltitude().Get());

    const geo::Box_t one = LegBox(geo::Position_t(0, 0, 10.0), geo::Position_t(1, 1));
    EXPECT_FALSE(one.GetMaxAltitude().IsSet());
    EXPECT_FALSE(one.GetMinAltitude().IsSet());

    EXPECT_THROW(geo::Box_t().GetMaxAltitude(), glo::OutOfRange_t);
    EXPECT_THROW(geo::Box_t().GetMinAltitude(), glo::OutOfRange_t);
    geo::Box_t empty;
    // Normalize reads the corners through the throwing getters before it writes anything.
    EXPECT_THROW(empty.Normalize(), glo::OutOfRange_t);
}

TEST(BoxFromPositions, JoinsTheBoxesOfConsecutivePairs) {
    EXPECT_TRUE(geo::Box_t(std::vector<geo::Position_t>{}).IsEmpty());
    EXPECT_TRUE(geo::Box_t(std::vector<geo::Position_t>{geo::Position_t(1, 1)}).IsEmpty());

    // The pairs give longitudes 0 to 20 and 15 to 20 with altitudes 5 to 50 and 20 to 50; their
    // union is 0 to 20 and 5 to 50.
    const geo::Box_t box(std::vector<geo::Position_t>{{0, 0, 5.0}, {10, 20, 50.0}, {-5, 15, 20.0}});
    EXPECT_EQ(10, box.GetNorth());
    EXPECT_EQ(-5, box.GetSouth());
    EXPECT_EQ(20, box.GetEast());
    EXPECT_EQ(0, box.GetWest());
    EXPECT_EQ(50.0, box.GetMaxAltitude().Get());
    EXPECT_EQ(5.0, box.GetMinAltitude().Get());
}

TEST(Box, OverlapsByLongitudeSpans) {
    const geo::Box_t a(10, 0, 100, 0);
    EXPECT_TRUE(a.Overlaps(geo::Box_t(10, 0, 200, 100)));  // a shared edge
    EXPECT_TRUE(a.Overlaps(geo::Box_t(10, 0, 60, 40)));    // inside
    // Asked from the inner box, neither edge of a lies within it, so the reversed containment test
    // has to find the overlap.
    EXPECT_TRUE(geo::Box_t(10, 0, 60, 40).Overlaps(a));
    // Starts one unit beyond the east edge of a, the nearest miss to the shared edge above.
    EXPECT_FALSE(a.Overlaps(geo::Box_t(10, 0, 300, 101)));
    EXPECT_FALSE(a.Overlaps(geo::Box_t()));
    EXPECT_FALSE(geo::Box_t().Overlaps(a));
    // A span across the date line.
    const geo::Box_t wrapping(10, 0, kMin + 100, kMax - 100);
    // The wrapping span is 201 units long, and this box lies 101 to 151 units east of its west
    // edge.
    EXPECT_TRUE(wrapping.Overlaps(geo::Box_t(10, 0, kMin + 50, kMin)));
    EXPECT_FALSE(wrapping.Overlaps(a));
}
