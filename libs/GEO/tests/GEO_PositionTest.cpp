// unity: alone (file-local names that another source of its target defines too)
#include "GEO_Box.h"
#include "GEO_Position.h"

#include "GLO_Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Longitudes are stored in units of 180/2^31 degrees, so the 32-bit range is one full turn and
// kMin is the 180-degree meridian. kMax lies one unit west of it, which makes the two neighbours
// on the globe.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(Position, LongitudeDegreesWrapAndRoundHalfAwayFromZero) {
    struct Case_t {
        double degrees;
        std::int32_t semicircles;
    };
    // One unit is about 8.4e-8 degrees, so 0.00000005 is about 0.6 of a unit and rounds to 1. -190
    // wraps to 170 degrees, which is 170/180 * 2^31 = 2028179000.9 and rounds to 2028179001. Both
    // 180 and -180 must give kMin, since +2^31 does not fit in the type.
    const Case_t cases[] = {
        {180.0, kMin},   {-180.0, kMin},   {90.0, 1 << 30}, {0.00000005, 1}, {-0.00000005, -1},
        {360.0, 0},      {540.0, kMin},    {-190.0, 2028179001}, {-90.0, -(1 << 30)},
        // Just below 180 degrees rounds up to 2^31, the meridian of −2^31.
        {179.99999999999, kMin},
    };
    for (const Case_t& c : cases) {
        geo::Position_t position;
        position.SetLongitudeDegrees(c.degrees);
        EXPECT_EQ(c.semicircles, position.GetLongitude()) << c.degrees;
    }
    // Radians follow the same wrap: pi lands on kMin just as 180 degrees does.
    geo::Position_t position;
    position.SetLongitudeRadians(std::numbers::pi);
    EXPECT_EQ(kMin, position.GetLongitude());
    position.SetLongitudeRadians(-std::numbers::pi / 2);
    EXPECT_EQ(-(1 << 30), position.GetLongitude());
}

// Latitudes use the same unit but do not wrap: the poles at ±2^30 are the last values accepted.
TEST(Position, LatitudesStopAtThePoles) {
    geo::Position_t position;
    position.SetLatitudeDegrees(90.0);
    EXPECT_EQ(1 << 30, position.GetLatitude());
    position.SetLatitudeDegrees(-90.0);
    EXPECT_EQ(-(1 << 30), position.GetLatitude());
    position.SetLatitudeRadians(std::numbers::pi / 2);
    EXPECT_EQ(1 << 30, position.GetLatitude());

    // The excess of 0.0000001 degrees is about 1.2 units, so 90.0000001 still lies past the pole
    // after rounding. Each round first sets 12.5 again, so a refused value that changed the
    // latitude would show up.
    for (double refused : {90.0000001, -90.0000001, 100.0, 200.0, std::nan(""), HUGE_VAL}) {
        position.SetLatitudeDegrees(12.5);
        const std::int32_t before = position.GetLatitude();
        EXPECT_THROW(position.SetLatitudeDegrees(refused), glo::OutOfRange_t) << refused;
        EXPECT_EQ(before, position.GetLatitude());
    }
    EXPECT_THROW(position.SetLongitudeDegrees(std::nan("")), glo::OutOfRange_t);
    // The constructor takes raw units and checks the latitude as the setters do. The longitude
    // needs no such limit, as the kMax case below shows.
    EXPECT_THROW(geo::Position_t((1 << 30) + 1, 0), glo::OutOfRange_t);
    EXPECT_THROW(geo::Position_t(kMin, 0), glo::OutOfRange_t);
    EXPECT_EQ(kMax, geo::Position_t(1 << 30, kMax).GetLongitude());
}

// Latitude and longitude must match to the unit, while altitudes may differ by up to and including
// one metre. A position with an altitude never equals one without.
TEST(Position, EqualityAllowsAMetreOfAltitude) {
    EXPECT_EQ(geo::Position_t(1, 2, 100.0), geo::Position_t(1, 2, 101.0));
    EXPECT_FALSE(geo::Position_t(1, 2, 100.0) == geo::Position_t(1, 2, 101.5));
    EXPECT_FALSE(geo::Position_t(1, 2, 100.0) == geo::Position_t(1, 2));
    EXPECT_EQ(geo::Position_t(1, 2), geo::Position_t(1, 2));
    EXPECT_FALSE(geo::Position_t(1, 2) == geo::Position_t(1, 3));

    geo::Position_t copy = geo::Position_t(5, 6, 7.0);
    // The altitude is read directly because comparing positions would let a value up to a metre
    // off pass.
    EXPECT_EQ(7.0, copy.GetAltitude().Get());
}

TEST(Position, UnitVectorsGoBothWays) {
    geo::Position_t position;
    position.SetLatitudeDegrees(45.0);
    position.SetLongitudeDegrees(-120.0);
    const geo::Vector_t v = geo::ToUnitVector(position);
    EXPECT_NEAR(1.0, geo::Length(v), 1e-15);
    // The round trip can be exact because double rounding errors near 1e-16 are tiny beside one
    // unit, about 1.5e-9 radians. A direction holds no height, so the altitude comes back unset.
    const geo::Position_t back(v);
    EXPECT_EQ(position.GetLatitude(), back.GetLatitude());
    EXPECT_EQ(position.GetLongitude(), back.GetLongitude());
    EXPECT_FALSE(back.GetAltitude().IsSet());

    // At a pole the basis is fixed instead of undefined.
    geo::Vector_t east;
    geo::Vector_t north;
    geo::LocalBasis({0.0, 0.0, 1.0}, east, north);
    EXPECT_EQ(1.0, east.x);
    EXPECT_EQ(1.0, north.y);
}

TEST(Box, SpansAcrossTheDateLine) {
    // The arguments run north, south, east, west. East is numerically below west here, which means
    // the span runs eastward from kMax - 10 over the date line to kMin + 10, both edges included.
    const geo::Box_t box(10, -10, kMin + 10, kMax - 10);
    EXPECT_TRUE(box.ContainsLongitude(kMin));
    EXPECT_TRUE(box.ContainsLongitude(kMax));
    EXPECT_TRUE(box.ContainsLongitude(kMax - 10));
    EXPECT_TRUE(box.ContainsLongitude(kMin + 10));
    EXPECT_FALSE(box.ContainsLongitude(0));
    EXPECT_FALSE(box.ContainsLongitude(kMin + 11));

    const geo::Box_t empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.ContainsLongitude(0));
    EXPECT_FALSE(empty.LongitudesOverlap(box));
    // An empty box has no edges to report, so the getters throw instead of returning a default.
    EXPECT_THROW(empty.GetNorth(), glo::OutOfRange_t);
    EXPECT_THROW(empty.GetSouthWest(), glo::OutOfRange_t);
    EXPECT_THROW(empty.GetHeight(), glo::OutOfRange_t);
    // The north edge exactly at the pole is allowed; the south edge one unit past the other pole
    // is what gets refused.
    EXPECT_THROW(geo::Box_t(1 << 30, -(1 << 30) - 1, 0, 0), glo::OutOfRange_t);
}

TEST(Box, UnionJoinsEdgesAndAltitudes) {
    // Top and bottom altitude follow the four edges. The spans are 0 to 100 and 200 to 300, so the
    // gap between them is 100 units one way and 2^32 - 300 the other.
    const geo::Box_t west(20, 10, 100, 0, 100.0, 0.0);
    const geo::Box_t east(30, 5, 300, 200, 200.0, 50.0);

    // An empty box is neutral in a union: the other box's corners come back.
    const geo::Box_t withEmpty = geo::Box_t::Union(west, geo::Box_t());
    EXPECT_EQ(west.GetNorthEast(), withEmpty.GetNorthEast());
    EXPECT_EQ(west.GetSouthWest(), withEmpty.GetSouthWest());
    EXPECT_TRUE(geo::Box_t::Union(geo::Box_t(), geo::Box_t()).IsEmpty());

    // Disjoint: across the smaller gap, from the western west to the eastern east.
    for (const geo::Box_t& joined : {geo::Box_t::Union(west, east), geo::Box_t::Union(east, west)}) {
        EXPECT_EQ(30, joined.GetNorth());
        EXPECT_EQ(5, joined.GetSouth());
        EXPECT_EQ(0, joined.GetWest());
        EXPECT_EQ(300, joined.GetEast());
        EXPECT_EQ(200.0, joined.GetTopAltitude().Get());
        EXPECT_EQ(0.0, joined.GetBottomAltitude().Get());
    }

    // Only one box with a height: its top and bottom.
    const geo::Box_t noTop(geo::Position_t(30, 300), geo::Position_t(5, 200, 50.0));
    const geo::Box_t oneHeight = geo::Box_t::Union(noTop, west);
    EXPECT_EQ(100.0, oneHeight.GetTopAltitude().Get());
    EXPECT_EQ(0.0, oneHeight.GetBottomAltitude().Get());
    EXPECT_FALSE(geo::Box_t::Union(noTop, noTop).GetTopAltitude().IsSet());

    // Overlapping spans: the outer edges.
    const geo::Box_t overlapping = geo::Box_t::Union(geo::Box_t(1, 0, 150, 50), geo::Box_t(1, 0, 250, 100));
    EXPECT_EQ(50, overlapping.GetWest());
    EXPECT_EQ(250, overlapping.GetEast());

    // Each holding the other's edges without the same span: around the earth.
    const geo::Box_t around = geo::Box_t::Union(geo::Box_t(1, 0, kMin, 0), geo::Box_t(1, 0, 0, kMin));
    EXPECT_EQ(kMax, around.GetEast());
    EXPECT_EQ(kMin, around.GetWest());

    // Extend changes the box in place, so it works on a copy and must reach the same east edge as
    // the union above.
    geo::Box_t extended = west;
    extended.Extend(east);
    EXPECT_EQ(300, extended.GetEast());
}

}  // namespace
