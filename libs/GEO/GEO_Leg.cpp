/*
 * Works out distance, initial course and intermediate positions of a leg with unit vectors on a
 * sphere. The cross product of the two ends gives the sine of the angle between them, and
 * LocalBasis supplies the east and north directions against which the heading is measured.
 * Altitudes play no part in the geometry.
 */
#include "GEO_Leg.h"

#include <cmath>

namespace geo {

namespace {

constexpr double kEquatorialRadius = 6378137.0;
constexpr double kFlattening = 0.0033528106647474805;
// Below this sine the correction's terms are too ill-conditioned to use.
constexpr double kCorrectionLimit = 0.00290435536;
constexpr double kPoleLimit = 1.567855942887398e-10;
constexpr double kDegreesPerRadian = 57.29577951308238;

Vector_t Add(const Vector_t& a, const Vector_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector_t Scale(const Vector_t& v, double k) { return {v.x * k, v.y * k, v.z * k}; }

}  // namespace

double FlatteningCorrection(double sigma, double z1, double z2) {
    const double sine = std::sin(sigma);
    // The sine is small near 0 and near half a turn alike, where 1 - cosine or 1 + cosine below
    // approaches zero.
    if (sine <= kCorrectionLimit) {
        return 0.0;
    }
    const double cosine = std::cos(sigma);
    const double x = (z1 + z2) * (z1 + z2) / (1.0 + cosine);
    const double y = (z1 - z2) * (z1 - z2) / (1.0 - cosine);
    return (3.0 * sine * (x - y) - sigma * (x + y)) * 0.25 * kFlattening;
}

Leg_t::Leg_t(const Position_t& start, const Position_t& end) : m_start(start) {
    const Vector_t d = ToUnitVector(start);
    const Vector_t e = ToUnitVector(end);
    const double cross = Length(CrossProduct(d, e));
    const double sigma = std::atan2(cross, DotProduct(d, e));
    m_distance = kEquatorialRadius * sigma + kEquatorialRadius * FlatteningCorrection(sigma, d.z, e.z);

    double n = 1.0;
    double m = 0.0;
    // Coincident or opposite ends have no direction and would divide by nearly zero; they keep n =
    // 1, m = 0, which is course 0.
    if (cross > kPoleLimit) {
        Vector_t east;
        Vector_t north;
        LocalBasis(d, east, north);
        n = DotProduct(e, north) / cross;
        m = DotProduct(e, east) / cross;
    }
    double course = std::fmod(std::atan2(m, n) * kDegreesPerRadian, 360.0);
    if (course < 0.0) {
        course += 360.0;
    }
    // A course a hair below 0 would round up to 360 itself.
    m_course = course < 360.0 ? course : 0.0;
}

void DensifyGreatCircle(const PositionPair_t& leg, std::vector<Position_t>& out) {
    out.clear();
    out.push_back(leg.GetStart());
    // This comparison tolerates a small altitude difference. Ends that differ more in altitude
    // alone pass it, and the loop then stops at once, giving start and end.
    if (leg.GetStart() == leg.GetEnd()) {
        return;
    }
    Vector_t d = ToUnitVector(leg.GetStart());
    const Vector_t e = ToUnitVector(leg.GetEnd());
    const double cosStep = std::cos(DensifyStep);
    const double sinStep = std::sin(DensifyStep);
    for (;;) {
        const double s = Length(CrossProduct(d, e));
        // The sine also shrinks near half a turn, so nearly opposite ends stop here too.
        if (s <= DensifyStep) {
            break;
        }
        Vector_t east;
        Vector_t north;
        LocalBasis(d, east, north);
        const Vector_t t = Add(Scale(north, DotProduct(e, north) / s), Scale(east, DotProduct(e, east) / s));
        const Vector_t c = Add(Scale(d, cosStep), Scale(t, sinStep));
        out.emplace_back(c);
        // Continues from the unrounded vector, so rounding to semicircles does not add up along
        // the leg.
        d = c;
    }
    out.push_back(leg.GetEnd());
}

}  // namespace geo
