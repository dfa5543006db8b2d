#pragma once
// A bounding box with an optional altitude range. It spans from its west edge
// eastwards to its east edge, across the 180-degree meridian when east is less
// than west.

#include "GEO_Position.h"

#include <cstdint>
#include <vector>

namespace geo {

class PositionPair_t;

class Box_t {
public:
    // The box that covers every longitude.
    static constexpr std::int32_t WorldEast = 2147483647;
    static constexpr std::int32_t WorldWest = -2147483647 - 1;

    // The empty box.
    Box_t() = default;
    // Copied as they are; no ordering is checked.
    Box_t(const Position_t& northEast, const Position_t& southWest);
    // glo::OutOfRange_t for a latitude outside ±2^30.
    Box_t(std::int32_t north, std::int32_t south, std::int32_t east, std::int32_t west,
          const Altitude_t& top = Altitude_t(), const Altitude_t& bottom = Altitude_t());
    // The box of a leg: its start and end as the two corners, then normalized.
    explicit Box_t(const PositionPair_t& corners);
    // Starts empty and extends by the box of each consecutive pair, so fewer
    // than two positions leave it empty.
    explicit Box_t(const std::vector<Position_t>& positions);

    bool IsEmpty() const { return m_empty != 0; }

    // These raise glo::OutOfRange_t on the empty box.
    const Position_t& GetNorthEast() const;
    const Position_t& GetSouthWest() const;
    std::int32_t GetNorth() const { return GetNorthEast().GetLatitude(); }
    std::int32_t GetSouth() const { return GetSouthWest().GetLatitude(); }
    std::int32_t GetEast() const { return GetNorthEast().GetLongitude(); }
    std::int32_t GetWest() const { return GetSouthWest().GetLongitude(); }
    const Altitude_t& GetTopAltitude() const { return GetNorthEast().GetAltitude(); }
    const Altitude_t& GetBottomAltitude() const { return GetSouthWest().GetAltitude(); }
    // Top minus bottom when both are present.
    Altitude_t GetHeight() const;
    // The first (north-east) and second (south-west) corner's altitude.
    const Altitude_t& GetMaxAltitude() const { return GetTopAltitude(); }
    const Altitude_t& GetMinAltitude() const { return GetBottomAltitude(); }

    // Puts the higher latitude into the first corner, takes the shorter way
    // round between the longitudes (first corner east), puts the higher
    // altitude first and drops an altitude that only one corner has.
    // glo::OutOfRange_t on the empty box.
    void Normalize();

    // Both edges count as inside; false for the empty box.
    bool ContainsLongitude(std::int32_t longitude) const;
    // False when either box is empty.
    bool LongitudesOverlap(const Box_t& other) const;
    // The longitude spans alone decide, as LongitudesOverlap does; latitudes
    // play no part.
    bool Overlaps(const Box_t& other) const { return LongitudesOverlap(other); }

    static Box_t Union(const Box_t& a, const Box_t& b);
    // Becomes the union of itself and the other.
    void Extend(const Box_t& other);

private:
    std::uint8_t m_empty = 1;
    Position_t m_northEast;
    Position_t m_southWest;
};

double MaxAltitude(double a, double b);
double MinAltitude(double a, double b);

}  // namespace geo
