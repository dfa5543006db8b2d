/*
 * Builds bounding boxes from corners, legs and position lists, and merges them on a longitude
 * circle that wraps at 32 bits. Span measures eastwards from one longitude to another, and the
 * containing, overlapping, normalizing and merging code rests on it instead of on signed
 * comparison. A list becomes one normalized box per consecutive pair, folded in through Extend and
 * Union. Edges are read through getters that throw on the empty box, so code that accepts empty
 * boxes tests for them first.
 */
#include "GEO_Box.h"

#include "GEO_Leg.h"
#include "GLO_Exception.h"

#include <algorithm>
#include <utility>

namespace geo {

namespace {

// Longitude differences are taken modulo 2^32.
std::uint32_t Span(std::int32_t from, std::int32_t to) {
    // Unsigned subtraction wraps where the signed one would overflow: from 2147483637 to
    // -2147483638 gives 21.
    return static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from);
}

struct Edges_t {
    std::int32_t east;
    std::int32_t west;
};

Edges_t UnionLongitudes(const Box_t& a, const Box_t& b) {
    const std::int32_t aEast = a.GetEast();
    const std::int32_t aWest = a.GetWest();
    const std::int32_t bEast = b.GetEast();
    const std::int32_t bWest = b.GetWest();
    const bool aHoldsB = a.ContainsLongitude(bEast) && a.ContainsLongitude(bWest);
    const bool bHoldsA = b.ContainsLongitude(aEast) && b.ContainsLongitude(aWest);
    if (aHoldsB && bHoldsA) {
        // Equal spans also hold each other's edges, so they must be told apart before the world
        // box is returned.
        if (aWest == bWest && aEast == bEast) {
            return {aEast, aWest};
        }
        // Each holds the other's edges but not the same span: together they
        // circle the earth.
        return {Box_t::WorldEast, Box_t::WorldWest};
    }
    if (a.LongitudesOverlap(b)) {
        const std::uint32_t aSpan = Span(aWest, aEast);
        // The edge lying farther out wins. For a from 0 to 100 and b from 50 to 200, 100 < 200
        // takes b's east edge 200, while 100 < 50 fails and keeps a's west edge 0.
        return {aSpan < Span(aWest, bEast) ? bEast : aEast, aSpan < Span(bWest, aEast) ? bWest : aWest};
    }
    // Disjoint: joined across the smaller gap.
    if (Span(aEast, bWest) < Span(bEast, aWest)) {
        return {bEast, aWest};
    }
    return {aEast, bWest};
}

}  // namespace

Box_t::Box_t(const Position_t& northEast, const Position_t& southWest)
    : m_empty(0), m_northEast(northEast), m_southWest(southWest) {}

Box_t::Box_t(std::int32_t north, std::int32_t south, std::int32_t east, std::int32_t west, const Altitude_t& top,
             const Altitude_t& bottom)
    : m_empty(0), m_northEast(north, east, top), m_southWest(south, west, bottom) {}

Box_t::Box_t(const PositionPair_t& corners)
    : m_empty(0), m_northEast(corners.GetStart()), m_southWest(corners.GetEnd()) {
    Normalize();
}

Box_t::Box_t(const std::vector<Position_t>& positions) {
    for (std::size_t i = 1; i < positions.size(); ++i) {
        Extend(Box_t(PositionPair_t(positions[i - 1], positions[i])));
    }
}

void Box_t::Normalize() {
    Position_t first = GetNorthEast();
    Position_t second = GetSouthWest();
    if (first.GetLatitude() < second.GetLatitude()) {
        const std::int32_t latitude = first.GetLatitude();
        first.SetLatitude(second.GetLatitude());
        second.SetLatitude(latitude);
    }
    // The corner with the shorter way east to the other is the west one. With 5 first and 30
    // second, 25 is less than 2^32 - 25, so they swap; exactly opposite longitudes tie and stay as
    // given.
    if (Span(first.GetLongitude(), second.GetLongitude()) < Span(second.GetLongitude(), first.GetLongitude())) {
        const std::int32_t longitude = first.GetLongitude();
        first.SetLongitude(second.GetLongitude());
        second.SetLongitude(longitude);
    }
    // Copies, because replacing first would otherwise lose the old top before second takes it
    // over.
    const Altitude_t top = first.GetAltitude();
    const Altitude_t bottom = second.GetAltitude();
    if (top.IsSet() && bottom.IsSet()) {
        if (bottom.Get() > top.Get()) {
            first = Position_t(first.GetLatitude(), first.GetLongitude(), bottom);
            second = Position_t(second.GetLatitude(), second.GetLongitude(), top);
        }
    } else if (top.IsSet() || bottom.IsSet()) {
        first = Position_t(first.GetLatitude(), first.GetLongitude());
        second = Position_t(second.GetLatitude(), second.GetLongitude());
    }
    m_northEast = first;
    m_southWest = second;
}

const Position_t& Box_t::GetNorthEast() const {
    if (IsEmpty()) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return m_northEast;
}

const Position_t& Box_t::GetSouthWest() const {
    if (IsEmpty()) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return m_southWest;
}

Altitude_t Box_t::GetHeight() const {
    const Altitude_t& top = GetTopAltitude();
    const Altitude_t& bottom = GetBottomAltitude();
    if (!top.IsSet() || !bottom.IsSet()) {
        return Altitude_t();
    }
    return top.Get() - bottom.Get();
}

bool Box_t::ContainsLongitude(std::int32_t longitude) const {
    if (IsEmpty()) {
        return false;
    }
    // Both offsets count from the west edge, so a span across the 180-degree meridian needs no
    // case of its own.
    return Span(GetWest(), longitude) <= Span(GetWest(), GetEast());
}

bool Box_t::LongitudesOverlap(const Box_t& other) const {
    if (IsEmpty() || other.IsEmpty()) {
        return false;
    }
    // The second pair of tests is needed when the other box covers this one entirely and neither
    // of its edges lies in here.
    return ContainsLongitude(other.GetEast()) || ContainsLongitude(other.GetWest()) ||
           other.ContainsLongitude(GetEast()) || other.ContainsLongitude(GetWest());
}

Box_t Box_t::Union(const Box_t& a, const Box_t& b) {
    if (a.IsEmpty()) {
        return b;
    }
    if (b.IsEmpty()) {
        return a;
    }
    const std::int32_t north = std::max(a.GetNorth(), b.GetNorth());
    const std::int32_t south = std::min(a.GetSouth(), b.GetSouth());
    const Edges_t edges = UnionLongitudes(a, b);
    const Altitude_t aHeight = a.GetHeight();
    const Altitude_t bHeight = b.GetHeight();
    Altitude_t top;
    Altitude_t bottom;
    // A box lacking either altitude adds nothing to the range; the other box's range then stands
    // alone.
    if (aHeight.IsSet() && bHeight.IsSet()) {
        top = MaxAltitude(a.GetTopAltitude().Get(), b.GetTopAltitude().Get());
        bottom = MinAltitude(a.GetBottomAltitude().Get(), b.GetBottomAltitude().Get());
    } else if (aHeight.IsSet()) {
        top = a.GetTopAltitude();
        bottom = a.GetBottomAltitude();
    } else if (bHeight.IsSet()) {
        top = b.GetTopAltitude();
        bottom = b.GetBottomAltitude();
    }
    // Not normalized: that would turn a span wider than half the circle inside out.
    return Box_t(north, south, edges.east, edges.west, top, bottom);
}

void Box_t::Extend(const Box_t& other) { *this = Union(*this, other); }

double MaxAltitude(double a, double b) { return std::max(a, b); }
double MinAltitude(double a, double b) { return std::min(a, b); }

}  // namespace geo
