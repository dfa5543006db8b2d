#pragma once
// A bounding box with an optional altitude range. It spans from its west edge
// eastwards to its east edge, across the 180-degree meridian when east is less
// than west.

#include "GEO_Position.h"

#include <cstdint>

namespace geo {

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

    // Both edges count as inside; false for the empty box.
    bool ContainsLongitude(std::int32_t longitude) const;
    // False when either box is empty.
    bool LongitudesOverlap(const Box_t& other) const;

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
