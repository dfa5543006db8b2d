#pragma once
// Legs between two positions: the great-circle subdivision into short steps,
// and the distance and initial course on the WGS-84 ellipsoid by a spherical
// formula with a first-order flattening correction.

#include "GEO_Position.h"

#include <vector>

namespace geo {

class PositionPair_t {
public:
    PositionPair_t(const Position_t& start, const Position_t& end) : m_start(start), m_end(end) {}

    const Position_t& GetStart() const { return m_start; }
    const Position_t& GetEnd() const { return m_end; }

private:
    Position_t m_start;
    Position_t m_end;
};

class Leg_t {
public:
    Leg_t(const Position_t& start, const Position_t& end);

    const Position_t& GetStart() const { return m_start; }
    // Metres.
    double GetDistance() const { return m_distance; }
    // Degrees from north, clockwise, from 0 to less than 360.
    double GetCourse() const { return m_course; }

private:
    Position_t m_start;
    double m_distance;
    double m_course;
};

// The step between intermediate positions, in radians (about 0.1617 degrees).
inline constexpr double DensifyStep = 0.0028221406971973163;

// Replaces the list by the leg's start, the positions DensifyStep apart along
// the great circle (without altitude) and the end. A leg whose end equals its
// start gives the start alone.
void DensifyGreatCircle(const PositionPair_t& leg, std::vector<Position_t>& out);

// The flattening term of the distance, in units of the equatorial radius, for
// the central angle sigma between unit vectors with the z components z1, z2.
double FlatteningCorrection(double sigma, double z1, double z2);

}  // namespace geo
