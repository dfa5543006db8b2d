/*
 * Checks leg distances and courses against a published geodesic and an iterative ellipsoid
 * solution, then the subdivision of legs into short steps. The tolerances follow the two regimes
 * of the distance code: tight where the flattening correction applies, and wider for short legs,
 * which are measured on a plain sphere. The densifying tests check the number of points, their
 * spacing, the replaced list and the cases where there is nothing to step along.
 */
#include "GEO_Leg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Goes through the setters, so the position is rounded to whole semicircles of about 8.4e-8
// degrees, whereas the reference solution works with the unrounded numbers. A latitude beyond 90
// degrees throws.
geo::Position_t Degrees(double latitude, double longitude) {
    geo::Position_t position;
    position.SetLatitudeDegrees(latitude);
    position.SetLongitudeDegrees(longitude);
    return position;
}

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

struct Geodesic_t {
    double distance;
    double azimuth;  // degrees
};

// An independent reference: Vincenty's iterative inverse solution on the
// WGS-84 ellipsoid (accurate to well under a millimetre away from antipodes).
Geodesic_t Vincenty(double lat1, double lon1, double lat2, double lon2) {
    const double a = 6378137.0;
    const double f = 1.0 / 298.257223563;
    const double b = a * (1.0 - f);
    // May exceed half a turn: from 151.1772 to -70.7858 it is -221.963 degrees. That does no harm,
    // since lambda is used through its sine and cosine and in the convergence test.
    const double L = Radians(lon2 - lon1);
    // Reduced latitudes, which carry the problem over to an auxiliary sphere.
    const double u1 = std::atan((1.0 - f) * std::tan(Radians(lat1)));
    const double u2 = std::atan((1.0 - f) * std::tan(Radians(lat2)));
    const double sinU1 = std::sin(u1), cosU1 = std::cos(u1), sinU2 = std::sin(u2), cosU2 = std::cos(u2);
    // The first guess takes the longitude difference on the sphere to be that on the ellipsoid;
    // each round corrects it.
    double lambda = L;
    double sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0, sinLambda = 0, cosLambda = 0;
    // The bound ends the loop even if the iteration does not settle, as can happen near antipodes.
    for (int i = 0; i < 1000; ++i) {
        sinLambda = std::sin(lambda);
        cosLambda = std::cos(lambda);
        sinSigma = std::hypot(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        sigma = std::atan2(sinSigma, cosSigma);
        // Coincident points would make this 0 / 0, so the positions compared with this solution
        // must differ.
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        cos2Alpha = 1.0 - sinAlpha * sinAlpha;
        // Along the equator cos2Alpha is 0 and the quotient would divide by zero. With 0 here the
        // series vanish as well, and the distance comes out as a * L.
        cos2SigmaM = cos2Alpha != 0.0 ? cosSigma - 2.0 * sinU1 * sinU2 / cos2Alpha : 0.0;
        const double C = f / 16.0 * cos2Alpha * (4.0 + f * (4.0 - 3.0 * cos2Alpha));
        const double previous = lambda;
        lambda = L + (1.0 - C) * f * sinAlpha *
                         (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM)));
        // The unit is radians, so the remaining change is far below a millimetre on the ground.
        if (std::fabs(lambda - previous) < 1e-13) {
            break;
        }
    }
    const double uSq = cos2Alpha * (a * a - b * b) / (b * b);
    const double A = 1.0 + uSq / 16384.0 * (4096.0 + uSq * (-768.0 + uSq * (320.0 - 175.0 * uSq)));
    const double B = uSq / 1024.0 * (256.0 + uSq * (-128.0 + uSq * (74.0 - 47.0 * uSq)));
    const double deltaSigma =
        B * sinSigma *
        (cos2SigmaM + B / 4.0 *
                          (cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM) -
                           B / 6.0 * cos2SigmaM * (-3.0 + 4.0 * sinSigma * sinSigma) *
                               (-3.0 + 4.0 * cos2SigmaM * cos2SigmaM)));
    double azimuth = std::atan2(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda) * 180.0 / std::numbers::pi;
    if (azimuth < 0) {
        azimuth += 360.0;
    }
    return {b * A * (sigma - deltaSigma), azimuth};
}

// The remainder lies between -180 and 180, so courses of 359.9 and 0.1 count as 0.2 apart and not
// 359.8.
double CourseDifference(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

TEST(Leg, CoursesOfTheCardinalDirections) {
    EXPECT_NEAR(90.0, geo::Leg_t(Degrees(0, 0), Degrees(0, 1)).GetCourse(), 1e-9);
    // Both ends lie at longitude 0, so the eastward component is exactly 0 and the course cannot
    // come out just below 360, which this plain comparison would reject.
    EXPECT_NEAR(0.0, geo::Leg_t(Degrees(0, 0), Degrees(1, 0)).GetCourse(), 1e-9);
    EXPECT_NEAR(180.0, geo::Leg_t(Degrees(1, 0), Degrees(0, 0)).GetCourse(), 1e-9);
    EXPECT_NEAR(270.0, geo::Leg_t(Degrees(0, 1), Degrees(0, 0)).GetCourse(), 1e-9);
    // Identical ends give a zero cross product: the angle is 0, no correction is added, and the
    // course keeps its default of north.
    const geo::Leg_t nowhere(Degrees(10, 10), Degrees(10, 10));
    EXPECT_EQ(0.0, nowhere.GetDistance());
    EXPECT_EQ(0.0, nowhere.GetCourse());
}

// Published: the geodesic from Flinders Peak to Buninyong is 54972.271 m
// long with the initial azimuth 306°52'05.37".
TEST(Leg, MatchesThePublishedGeodesicWithinTheCorrectionsAccuracy) {
    // Minutes and seconds are added before the minus sign applies; otherwise they would move a
    // southern latitude towards the equator.
    const geo::Leg_t leg(Degrees(-(37 + 57 / 60.0 + 3.72030 / 3600), 144 + 25 / 60.0 + 29.52440 / 3600),
                         Degrees(-(37 + 39 / 60.0 + 10.15610 / 3600), 143 + 55 / 60.0 + 35.38390 / 3600));
    // The tolerance amounts to about 1.1 m. The leg spans about 0.0086 radians, enough for the
    // flattening correction to take part.
    EXPECT_NEAR(54972.271, leg.GetDistance(), 54972.271 * 2e-5);
    // The course is the spherical one: it differs from the ellipsoid's azimuth
    // by a fraction of a degree.
    EXPECT_LT(CourseDifference(306 + 52 / 60.0 + 5.37 / 3600, leg.GetCourse()), 0.5);
}

TEST(Leg, MatchesVincentyOnTheEllipsoid) {
    struct Case_t {
        double lat1, lon1, lat2, lon2;
    };
    // Legs long enough for the flattening correction: within 2e-5 of the
    // length (the order of the flattening squared).
    const Case_t legs[] = {
        {0, 0, 0, 1},                      // along the equator
        {0, 0, 1, 0},                      // along a meridian
        {40.6413, -73.7781, 51.47, -0.4543},
        {-33.9461, 151.1772, -33.393, -70.7858},
        {10, 20, -30, 100},
        {70, -150, -50, 30},
        {89, 0, -89, 10},
        {0, 0, 0, 179},
        {65, -20, 64.5, -19},
    };
    for (const Case_t& c : legs) {
        const geo::Leg_t leg(Degrees(c.lat1, c.lon1), Degrees(c.lat2, c.lon2));
        const Geodesic_t reference = Vincenty(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_NEAR(reference.distance, leg.GetDistance(), reference.distance * 2e-5)
            << c.lat1 << "," << c.lon1 << " to " << c.lat2 << "," << c.lon2;
        // Half a degree allows for the spherical course; the distance above is held much tighter.
        EXPECT_LT(CourseDifference(reference.azimuth, leg.GetCourse()), 0.5);
        EXPECT_GE(leg.GetCourse(), 0.0);
        EXPECT_LT(leg.GetCourse(), 360.0);
    }
    // Short legs (sine of the angle up to 0.0029, about 18 km) take no
    // correction: a sphere of the equatorial radius, within twice the
    // flattening.
    const Case_t shortLegs[] = {{47, 8, 47.009, 8}, {60, 10, 60.1, 10.2}, {0, 0, 0.05, 0.05}};
    // The longest of these, from 60, 10 to 60.1, 10.2, spans about 0.0025 radians and so stays
    // below the correction's limit.
    for (const Case_t& c : shortLegs) {
        const geo::Leg_t leg(Degrees(c.lat1, c.lon1), Degrees(c.lat2, c.lon2));
        const double reference = Vincenty(c.lat1, c.lon1, c.lat2, c.lon2).distance;
        EXPECT_NEAR(reference, leg.GetDistance(), reference * 2 * 0.0033528106647474805);
    }
}

TEST(Densify, StepsAlongTheGreatCircle) {
    std::vector<geo::Position_t> points;
    geo::DensifyGreatCircle(geo::PositionPair_t(Degrees(0, 0), Degrees(0, 1)), points);
    // One degree is 0.01745 radians, or 6.18 steps: six intermediate positions plus start and end.
    ASSERT_EQ(8u, points.size());
    EXPECT_EQ(Degrees(0, 0), points.front());
    EXPECT_EQ(Degrees(0, 1), points.back());
    for (std::size_t i = 1; i < 7; ++i) {
        // On the equator the z components are exactly 0 throughout, so the latitude can be
        // compared without a tolerance.
        EXPECT_EQ(0, points[i].GetLatitude());
        EXPECT_NEAR(0.1617 * static_cast<double>(i), points[i].GetLongitude() / geo::SemicirclesPerDegree, 1e-4);
        EXPECT_FALSE(points[i].GetAltitude().IsSet());
    }

    // With equal ends the start itself is returned, so its altitude survives, unlike that of
    // intermediate positions.
    geo::Position_t start = Degrees(50, 0);
    start.AssignAltitude(300.0);
    geo::DensifyGreatCircle(geo::PositionPair_t(start, start), points);
    ASSERT_EQ(1u, points.size());
    EXPECT_EQ(300.0, points[0].GetAltitude().Get());
}

TEST(Densify, LongLegsKeepTheirSpacing) {
    // Filled beforehand to show that old contents do not remain.
    std::vector<geo::Position_t> points = {Degrees(1, 1)};
    const geo::Position_t from = Degrees(51.47, -0.4543);
    const geo::Position_t to = Degrees(40.6413, -73.7781);
    geo::DensifyGreatCircle(geo::PositionPair_t(from, to), points);
    ASSERT_GT(points.size(), 3u);
    EXPECT_EQ(from, points.front());  // the list was replaced
    const double total = std::acos(geo::DotProduct(geo::ToUnitVector(from), geo::ToUnitVector(to)));
    // One intermediate position for each whole step that fits, plus the two ends.
    EXPECT_EQ(static_cast<std::size_t>(total / geo::DensifyStep) + 2, points.size());
    // Leaves out the final stretch, which is whatever remains after the whole steps.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double step =
            std::acos(geo::DotProduct(geo::ToUnitVector(points[i - 1]), geo::ToUnitVector(points[i])));
        // Rounding to semicircles moves a coordinate by less than 1e-9 radians, well inside this
        // tolerance.
        EXPECT_NEAR(geo::DensifyStep, step, 1e-6);
    }
    // Rounding can lift the dot product of nearly equal vectors above 1, where acos returns NaN.
    const double last = std::acos(
        std::min(1.0, geo::DotProduct(geo::ToUnitVector(points[points.size() - 2]), geo::ToUnitVector(to))));
    // The loop stops on the sine of the remaining angle, which is slightly smaller than the angle
    // itself, hence the small allowance.
    EXPECT_LT(last, geo::DensifyStep * 1.001);

    // Nearly opposite points: no direction to step in.
    geo::DensifyGreatCircle(geo::PositionPair_t(Degrees(0, 0), Degrees(0, 179.9)), points);
    // The sine of 179.9 degrees is about 0.0017, below the step, so the loop ends before adding a
    // position and the two ends remain.
    EXPECT_EQ(2u, points.size());
}

}  // namespace
