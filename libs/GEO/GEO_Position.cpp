/*
 * Converts angles and 3-D vectors to semicircle positions and back, and supplies the vector
 * arithmetic for legs. An angle in degrees or radians is wrapped to one turn, scaled and rounded
 * into 64 bits; after that a latitude is range-checked, while a longitude is folded into 32 bits.
 * The 64-bit step in between matters, because rounding can reach +2^31, which 32 bits cannot hold.
 */
#include "GEO_Position.h"

#include "GLO_Exception.h"

#include <cmath>
#include <numbers>

namespace geo {

namespace {

// Near a pole the east direction is undefined; below this the basis is fixed.
constexpr double kPoleBasisLimit = 1.567855942887398e-10;

void CheckLatitude(std::int64_t semicircles) {
    if (semicircles < -MaxLatitude || semicircles > MaxLatitude) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
}

// x wrapped into [−half, half) with half the length of half a turn.
double Wrap(double x, double half) {
    // For half = 180 the turn is 360, and 190 becomes 190 - 360 * floor(370 / 360) = -170.
    const double turn = 2.0 * half;
    double wrapped = x - turn * std::floor((x + half) / turn);
    if (!(wrapped >= -half && wrapped <= half)) {
        // Values so large that the formula loses its precision.
        wrapped = std::fmod(x, turn);
        // The remainder keeps the sign of x and is shorter than a turn, so a single correction is
        // enough.
        if (wrapped >= half) {
            wrapped -= turn;
        } else if (wrapped < -half) {
            wrapped += turn;
        }
    }
    return wrapped;
}

// Rounded half away from zero. The result may reach +2^31 (an angle just
// below 180 degrees): it is returned wide so the caller wraps or refuses it.
std::int64_t ToSemicircles(double value, double half, double scale) {
    // Converting NaN or an infinity to an integer is undefined, so both are refused first.
    if (!std::isfinite(value)) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    const double scaled = Wrap(value, half) * scale;
    return static_cast<std::int64_t>(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
}

// Reduces modulo 2^32: +2^31 becomes -2^31, the same meridian.
std::int32_t WrapToInt32(std::int64_t semicircles) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(semicircles));
}

double ToRadians(std::int32_t semicircles) { return semicircles / SemicirclesPerRadian; }

}  // namespace

Position_t::Position_t(std::int32_t latitude, std::int32_t longitude, const Altitude_t& altitude)
    : m_longitude(longitude), m_altitude(altitude) {
    SetLatitude(latitude);
}

// The arctangents depend on ratios, so a vector slightly off unit length still gives the right
// angles. The square root is never negative, which keeps the latitude within a quarter turn of the
// equator.
Position_t::Position_t(const Vector_t& unit, const Altitude_t& altitude) : m_altitude(altitude) {
    SetLongitudeRadians(std::atan2(unit.y, unit.x));
    SetLatitudeRadians(std::atan2(unit.z, std::sqrt(unit.x * unit.x + unit.y * unit.y)));
}

void Position_t::SetLatitude(std::int32_t semicircles) {
    CheckLatitude(semicircles);
    m_latitude = semicircles;
}

void Position_t::SetLatitudeDegrees(double degrees) {
    // Wrapping precedes the range check: 350 degrees is accepted as -10, while 100 stays 100 and
    // is refused.
    const std::int64_t semicircles = ToSemicircles(degrees, 180.0, SemicirclesPerDegree);
    CheckLatitude(semicircles);
    m_latitude = static_cast<std::int32_t>(semicircles);
}

void Position_t::SetLongitudeDegrees(double degrees) {
    m_longitude = WrapToInt32(ToSemicircles(degrees, 180.0, SemicirclesPerDegree));
}

void Position_t::SetLatitudeRadians(double radians) {
    const std::int64_t semicircles = ToSemicircles(radians, std::numbers::pi, SemicirclesPerRadian);
    CheckLatitude(semicircles);
    m_latitude = static_cast<std::int32_t>(semicircles);
}

void Position_t::SetLongitudeRadians(double radians) {
    m_longitude = WrapToInt32(ToSemicircles(radians, std::numbers::pi, SemicirclesPerRadian));
}

bool Position_t::operator==(const Position_t& other) const {
    if (m_latitude != other.m_latitude || m_longitude != other.m_longitude ||
        m_altitude.IsSet() != other.m_altitude.IsSet()) {
        return false;
    }
    // The tolerance makes equality non-transitive: altitudes 0 and 0.8 match, as do 0.8 and 1.6,
    // but 0 and 1.6 do not.
    return !m_altitude.IsSet() || std::fabs(m_altitude.Get() - other.m_altitude.Get()) <= 1.0;
}

Vector_t ToUnitVector(const Position_t& position) {
    const double phi = ToRadians(position.GetLatitude());
    const double lambda = ToRadians(position.GetLongitude());
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

Vector_t CrossProduct(const Vector_t& a, const Vector_t& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double DotProduct(const Vector_t& a, const Vector_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double Length(const Vector_t& v) { return std::sqrt(DotProduct(v, v)); }

void LocalBasis(const Vector_t& p, Vector_t& east, Vector_t& north) {
    // For a unit vector c is the cosine of the latitude. Rounding can push p.z past 1, and the
    // square root of a negative number would be NaN.
    const double square = 1.0 - p.z * p.z;
    const double c = square > 0.0 ? std::sqrt(square) : 0.0;
    if (c < kPoleBasisLimit) {
        east = {1.0, 0.0, 0.0};
        // What the formula below yields for an east of (1, 0, 0), without dividing by a vanishing
        // c.
        north = {0.0, p.z, 0.0};
        return;
    }
    east = {-p.y / c, p.x / c, 0.0};
    // This is the cross product of p and east. At (1, 0, 0) east is (0, 1, 0) and north is (0, 0,
    // 1).
    north = {-east.y * p.z, east.x * p.z, c};
}

}  // namespace geo
