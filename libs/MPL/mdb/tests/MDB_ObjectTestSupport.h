#pragma once
// Maps of objects from the fixture builder, opened into a work area, and the
// decoded objects compared with the builder's tables.

#include "MDB_TestFiles.h"
#include "MPL_ObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace mdb::test {

using mpl::test::Coord_t;

// A decoded object that frees its point list.
struct Object_t : MDB_object_type {
    Object_t() = default;
    Object_t(std::uint16_t subdivision_number, std::uint16_t index_field) {
        subdivision = subdivision_number;
        index = index_field;
    }
    Object_t(const Object_t&) = delete;
    Object_t& operator=(const Object_t&) = delete;
    ~Object_t() { MDB_points_free(&points); }

    std::vector<Coord_t> Points() const {
        std::vector<Coord_t> out;
        for (std::uint32_t i = 0; i < points.count; ++i) {
            out.push_back(Coord_t{points.points[i].latitude, points.points[i].longitude});
        }
        return out;
    }
    Coord_t At() const { return Coord_t{north, east}; }
};

// A work area over a built map; closing it leaves no file behind.
class ObjectMapTest : public ::testing::Test {
protected:
    void TearDown() override {
        MDB_close_map(&area);
        EXPECT_EQ(0, mpl::test::MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    void Open(const mpl::test::BuiltObjectMap_t& built, std::uint32_t window = 4096) {
        MDB_close_map(&area);
        database = mpl::test::MapsDatabaseRef_t(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::AddObjectMap(*database, "00001234", built);
        ASSERT_EQ(MDB_OK, MDB_open_map(&area, "00001234", nullptr, mpl::test::ImageOf(database)));
    }

    mpl::test::MapsDatabaseRef_t database;
    MDB_work_area_tag_type area;
};

// A coordinate on the grid of 24 coordinate bits around a centre.
inline Coord_t Near(const Coord_t& centre, std::int32_t dlat, std::int32_t dlon, std::uint32_t unit = 256) {
    return Coord_t{static_cast<std::int32_t>(centre.lat + dlat * std::int64_t(unit)),
                   static_cast<std::int32_t>(centre.lon + dlon * std::int64_t(unit))};
}

inline std::ostream& operator<<(std::ostream& out, const Coord_t& c) {
    return out << "(" << c.lat << ", " << c.lon << ")";
}

inline mpl::test::StdPoint_t Point(std::uint8_t type, std::uint32_t label, const Coord_t& at) {
    mpl::test::StdPoint_t p;
    p.type = type;
    p.label = label;
    p.at = at;
    return p;
}

inline mpl::test::StdLine_t Line(std::uint8_t type, std::uint32_t label, std::vector<Coord_t> points) {
    mpl::test::StdLine_t l;
    l.type = type;
    l.label = label;
    l.points = std::move(points);
    return l;
}

inline mpl::test::ExtObject_t Ext(std::uint8_t type, std::uint8_t subtype, std::vector<Coord_t> points) {
    mpl::test::ExtObject_t o;
    o.type = type;
    o.subtype = subtype;
    o.points = std::move(points);
    return o;
}

// The box of points that do not cross the date line.
struct Box_t {
    std::int32_t north, east, south, west;
    bool operator==(const Box_t&) const = default;
};

inline Box_t BoxOf(const std::vector<Coord_t>& points) {
    Box_t box{points.at(0).lat, points[0].lon, points[0].lat, points[0].lon};
    for (const Coord_t& c : points) {
        box.north = std::max(box.north, c.lat);
        box.south = std::min(box.south, c.lat);
        box.east = std::max(box.east, c.lon);
        box.west = std::min(box.west, c.lon);
    }
    return box;
}

inline Box_t BoxOf(const MDB_object_type& o) { return Box_t{o.north, o.east, o.south, o.west}; }

inline std::ostream& operator<<(std::ostream& out, const Box_t& b) {
    return out << "[" << b.north << " " << b.east << " " << b.south << " " << b.west << "]";
}

// Deterministic numbers for generated objects.
class Numbers_t {
public:
    explicit Numbers_t(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    std::uint32_t Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    // -range to range.
    std::int32_t Signed(std::int32_t range) {
        return static_cast<std::int32_t>(Next() % (2 * std::uint32_t(range) + 1)) - range;
    }

private:
    std::uint32_t m_state;
};

// count points on the grid of unit around the centre: the first within
// reach of a 16-bit delta, the others at steps of every size.
inline std::vector<Coord_t> Walk(Numbers_t& n, const Coord_t& centre, std::uint32_t unit, std::size_t count,
                                 std::int32_t reach = 20000) {
    std::vector<Coord_t> points;
    std::int64_t lat = n.Signed(reach);
    std::int64_t lon = n.Signed(reach);
    static const std::int32_t steps[] = {1, 3, 30, 700, 9000};
    for (std::size_t i = 0; i < count; ++i) {
        points.push_back(Coord_t{static_cast<std::int32_t>(centre.lat + lat * std::int64_t(unit)),
                                 static_cast<std::int32_t>(centre.lon + lon * std::int64_t(unit))});
        const std::int32_t step = steps[n.Next() % 5];
        std::int32_t dlat = n.Signed(step);
        const std::int32_t dlon = n.Signed(step);
        // No point repeats the one before it.
        if (dlat == 0 && dlon == 0) dlat = 1;
        lat += dlat;
        lon += dlon;
    }
    return points;
}

}  // namespace mdb::test

namespace mpl::test {
inline std::ostream& operator<<(std::ostream& out, const Coord_t& c) { return mdb::test::operator<<(out, c); }
}  // namespace mpl::test
