#pragma once
// Geographic positions in semicircles: a signed 32-bit angle where 2^31 is
// 180 degrees. Latitudes run from −2^30 to +2^30; longitudes use the whole
// range and wrap around (+2^31 would be the meridian of −2^31).

#include "GLO_Optional.h"

#include <cstdint>

namespace geo {

inline constexpr std::int32_t MaxLatitude = 1 << 30;
inline constexpr double SemicirclesPerDegree = 2147483648.0 / 180.0;
inline constexpr double SemicirclesPerRadian = 2147483648.0 / 3.14159265358979323846;

using Altitude_t = glo::Optional_t<double>;

struct Vector_t {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class Position_t {
public:
    // Latitude and longitude 0, no altitude.
    Position_t() = default;
    // glo::OutOfRange_t when the latitude lies outside ±2^30.
    Position_t(std::int32_t latitude, std::int32_t longitude, const Altitude_t& altitude = Altitude_t());
    // From a 3-D unit vector (altitude ignored by the vector).
    explicit Position_t(const Vector_t& unit, const Altitude_t& altitude = Altitude_t());

    std::int32_t GetLatitude() const { return m_latitude; }
    std::int32_t GetLongitude() const { return m_longitude; }
    const Altitude_t& GetAltitude() const { return m_altitude; }

    // The latitude setters raise glo::OutOfRange_t outside ±2^30 and leave the
    // latitude unchanged; the longitude setters wrap. Degrees and radians are
    // first wrapped into [−180, 180), then rounded half away from zero.
    void SetLatitude(std::int32_t semicircles);
    void SetLongitude(std::int32_t semicircles) { m_longitude = semicircles; }
    void SetLatitudeDegrees(double degrees);
    void SetLongitudeDegrees(double degrees);
    void SetLatitudeRadians(double radians);
    void SetLongitudeRadians(double radians);
    void AssignAltitude(double altitude) { m_altitude = altitude; }

    // Equal latitudes and longitudes, and either both without altitude or both
    // with altitudes at most 1.0 apart.
    bool operator==(const Position_t& other) const;

private:
    std::int32_t m_latitude = 0;
    std::int32_t m_longitude = 0;
    Altitude_t m_altitude;
};

// (cos φ cos λ, cos φ sin λ, sin φ); the altitude is ignored.
Vector_t ToUnitVector(const Position_t& position);
Vector_t CrossProduct(const Vector_t& a, const Vector_t& b);
double DotProduct(const Vector_t& a, const Vector_t& b);
double Length(const Vector_t& v);
// The east and north unit vectors of the tangent plane at a unit vector.
void LocalBasis(const Vector_t& p, Vector_t& east, Vector_t& north);

}  // namespace geo
