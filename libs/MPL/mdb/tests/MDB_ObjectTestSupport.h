#pragma once
// Maps of objects from the fixture builder, opened into a work area, and the
// decoded objects compared with the builder's tables.

#include "MDB_TestFiles.h"
#include "MPL_ObjectFixture.h"

#include <gtest/gtest.h>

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

}  // namespace mdb::test

namespace mpl::test {
inline std::ostream& operator<<(std::ostream& out, const Coord_t& c) { return mdb::test::operator<<(out, c); }
}  // namespace mpl::test
