// Fixed-point sine, cosine, quotients, square roots and search boxes.

#include "MDB_pub_lib_eplt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// The largest Q31 value, just below 1.0, which itself has no Q31 form.
constexpr std::int32_t kOne = 0x7FFFFFFF;
constexpr double kPi = 3.14159265358979323846;

// Half a circle maps to 2^31, so 90 degrees is 0x40000000 and -90 is 0xC0000000. The argument must
// stay below 180, which would overflow; -180 still fits.
std::int32_t Degrees(double degrees) {
    return static_cast<std::int32_t>(std::llround(degrees / 180.0 * 2147483648.0));
}

TEST(GeometryTest, SineAndCosineFollowTheirKernels) {
    EXPECT_EQ(0, MDB_sin(0));
    EXPECT_NEAR(kOne, MDB_cos(0), 4);
    EXPECT_EQ(MDB_cos(0), MDB_sin(0x40000000)) << "90 degrees is the cosine kernel of 0";
    EXPECT_EQ(-MDB_cos(0), MDB_sin(static_cast<std::int32_t>(0xC0000000u)));
    // Within a few millionths of the true values round the circle.
    for (double d = -180; d < 180; d += 7.3) {
        const double radians = d * kPi / 180.0;
        EXPECT_NEAR(std::sin(radians), MDB_sin(Degrees(d)) / 2147483648.0, 2e-6) << d;
        EXPECT_NEAR(std::cos(radians), MDB_cos(Degrees(d)) / 2147483648.0, 2e-6) << d;
    }
}

TEST(GeometryTest, QuotientsSaturate) {
    // Q31 can hold -1.0 but not 1.0, so 5 / 5 gives 0x7FFFFFFF and -5 / 5 exactly INT32_MIN. 6 /
    // -5 lies beyond -1 and stops there too.
    EXPECT_EQ(kOne, MDB_div_q31(5, 5));
    EXPECT_EQ(INT32_MIN, MDB_div_q31(-5, 5));
    EXPECT_EQ(INT32_MIN, MDB_div_q31(6, -5));
    EXPECT_EQ(0x40000000, MDB_div_q31(1, 2));
    EXPECT_EQ(-0x40000000, MDB_div_q31(-3, 6));
    EXPECT_EQ(kOne, MDB_div_q31(7, 0)) << "a zero divisor saturates";
    EXPECT_EQ(kOne, MDB_div_q31(INT32_MIN, INT32_MIN));
    EXPECT_EQ(0x20000000, MDB_mul_q31(0x40000000, 0x40000000));
    EXPECT_EQ(-5, MDB_mul_q31(-10, 0x40000000));
}

TEST(GeometryTest, SquareRootsRound) {
    // Rounding is to the nearest: 4.5 squared is 20.25, so 20 gives 4 and 21 gives 5. The largest
    // input rounds up to 2^32, which needs a 64-bit result.
    EXPECT_EQ(0u, MDB_isqrt64(0));
    EXPECT_EQ(4u, MDB_isqrt64(15));
    EXPECT_EQ(4u, MDB_isqrt64(16));
    EXPECT_EQ(4u, MDB_isqrt64(20));
    EXPECT_EQ(5u, MDB_isqrt64(21));
    EXPECT_EQ(std::uint64_t(1) << 31, MDB_isqrt64(std::uint64_t(1) << 62));
    EXPECT_EQ(std::uint64_t(1) << 32, MDB_isqrt64(UINT64_MAX));
    EXPECT_EQ(5u, MDB_hypot_scaled(3, 4, INT32_MIN)) << "a scale of 0x80000000 takes the absolute value";
    // The scale applies to the first leg only: -6 * 0.5 = -3, and 3 with 4 gives 5.
    EXPECT_EQ(5u, MDB_hypot_scaled(-6, 4, 0x40000000));
    EXPECT_EQ(MDB_hypot_scaled(kOne, 0, INT32_MIN), MDB_hypot_scaled(INT32_MIN, 0, INT32_MIN));
    EXPECT_EQ(4u, MDB_sqrt_diff(5, 3));
}

TEST(GeometryTest, EllipseBoxes) {
    const MDB_point_type a{1000, 2000};
    const MDB_point_type b{1000, 2010};
    // The box holds upper latitude, upper longitude, lower latitude and lower longitude, in that
    // order. With d at 0 it is just the box round both points.
    std::int32_t box[4] = {};
    MDB_ellipse_box(&a, &b, 0, box);
    EXPECT_EQ((std::vector<std::int32_t>{1000, 2010, 1000, 2000}), std::vector<std::int32_t>(box, box + 4));
    MDB_ellipse_box(&b, &a, 5, box);
    EXPECT_EQ((std::vector<std::int32_t>{1000, 2010, 1000, 2000}), std::vector<std::int32_t>(box, box + 4))
        << "points further apart than d";

    // Near the equator: the mid point, 500 either way (cos is about 1).
    MDB_ellipse_box(&a, &b, 1000, box);
    const std::int32_t hx = MDB_div_q31(500, MDB_cos(1000));
    EXPECT_EQ((std::vector<std::int32_t>{1500, 2005 + hx, 500, 2005 - hx}), std::vector<std::int32_t>(box, box + 4));

    // At 60 degrees the longitude extent doubles.
    const MDB_point_type c{Degrees(60), 0};
    const MDB_point_type d{Degrees(60), 100};
    // The cosine of 60 degrees is 0.5, so the half width of 500 becomes 500 / 0.5 = 1000 on either
    // side of the middle longitude, 50.
    MDB_ellipse_box(&c, &d, 1000, box);
    EXPECT_NEAR(1000, box[1] - 50, 2);
    EXPECT_NEAR(Degrees(60) + 500, box[0], 1);

    // A longer pair: the box holds both points and lies within d / 2 of the middle.
    const MDB_point_type e{0, 0};
    const MDB_point_type f{3000, 4000};
    MDB_ellipse_box(&e, &f, 6000, box);
    EXPECT_GE(box[0], 3000);
    EXPECT_LE(box[2], 0);
    EXPECT_GE(box[1], 4000);
    EXPECT_LE(box[3], 0);
    EXPECT_LE(box[0] - box[2], 6002);
}

TEST(GeometryTest, TheMeridianIsCrossedTheShortWay) {
    const MDB_point_type west{0, Degrees(179)};
    const MDB_point_type east{0, Degrees(-179)};
    std::int32_t box[4] = {};
    for (bool swap : {false, true}) {
        MDB_ellipse_box(swap ? &east : &west, swap ? &west : &east, 0, box);
        // -179 is 2 degrees east of 179, so a box across the meridian has its upper longitude
        // numerically below its lower one, and code comparing the two must allow for that.
        EXPECT_EQ(Degrees(-179), box[1]);
        EXPECT_EQ(Degrees(179), box[3]);
    }
    std::int32_t grown[4] = {0, Degrees(179), 0, Degrees(179)};
    const MDB_point_type across{10, Degrees(-178)};
    // -178 lies 3 degrees east of the box but 357 degrees west of it, so the upper longitude moves
    // and the lower one stays.
    MDB_box_add_point(grown, &across);
    EXPECT_EQ((std::vector<std::int32_t>{10, Degrees(-178), 0, Degrees(179)}),
              std::vector<std::int32_t>(grown, grown + 4));
}

}  // namespace
