#pragma once
// Maps of objects whose labels, road network and coded groups come from the
// fixture builder, opened into a work area; and texts as the label fetch
// delivers them (narrow, or UTF-16 units).

#include "MDB_ObjectTestSupport.h"
#include "MPL_LabelFixture.h"
#include "MPL_RoadFixture.h"

#include <optional>
#include <string>

namespace mdb::test {

struct TextMap_t {
    mpl::test::ObjectMap_t objects;
    mpl::test::LabelFile_t labels{9};
    std::optional<mpl::test::RoadNet_t> net;
    // Replaces the object map's region subfile (code table blobs).
    std::optional<mpl::test::RgnBlobs_t> blobs;
    std::optional<mpl::test::Nod_t> nod;
};

// Adds the map's files (name + ".TRE" ...) to the database.
inline void AddTextMap(mpl::test::MapsDatabase_t& database, const std::string& name, const TextMap_t& map) {
    const mpl::test::BuiltObjectMap_t built = mpl::test::BuildObjectMap(map.objects);
    const std::wstring wide(name.begin(), name.end());
    database.Add(wide + L".TRE", built.tre);
    database.Add(wide + L".RGN", map.blobs ? mpl::test::BuildRgnBlobs(*map.blobs) : built.rgn);
    database.Add(wide + L".LBL", map.labels.Build());
    if (map.net) database.Add(wide + L".NET", mpl::test::BuildRoadNet(*map.net));
    if (map.nod) database.Add(wide + L".NOD", mpl::test::BuildNod(*map.nod));
}

// One subdivision on the lowest level with the given polylines, polygons
// and points.
inline mpl::test::ObjectMap_t OneSubdivision(std::vector<mpl::test::StdLine_t> lines,
                                             std::vector<mpl::test::StdLine_t> polygons = {},
                                             std::vector<mpl::test::StdPoint_t> points = {}) {
    mpl::test::ObjectMap_t map;
    mpl::test::Subdivision_t sub;
    sub.centre = Coord_t{0x100000 * 256, 0x80000 * 256};
    sub.polylines = std::move(lines);
    sub.polygons = std::move(polygons);
    sub.points = std::move(points);
    map.levels = {mpl::test::ObjectLevel_t{0, 24, {sub}}};
    return map;
}

inline std::vector<Coord_t> TwoPoints(std::int32_t offset = 0) {
    const Coord_t c{0x100000 * 256, 0x80000 * 256};
    return {Near(c, offset, 0), Near(c, offset + 5, 7)};
}

class TextMapTest : public ::testing::Test {
protected:
    static constexpr const char* kMap = "00001234";

    void TearDown() override {
        MDB_close_map(&area);
        EXPECT_EQ(0, mpl::test::MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    void Open(const TextMap_t& map, std::uint32_t window = 4096) {
        MDB_close_map(&area);
        database = mpl::test::MapsDatabaseRef_t(new mpl::test::MapsDatabase_t(false, window));
        AddTextMap(*database, kMap, map);
        ASSERT_EQ(MDB_OK, MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database)));
    }

    mpl::test::MapsDatabaseRef_t database;
    MDB_work_area_tag_type area;
};

// A narrow text of a buffer.
inline std::string Narrow(const std::string& buffer) { return std::string(buffer.c_str()); }

// The UTF-16 units of a buffer up to the zero unit, as narrow text (the
// tests' texts are ASCII).
inline std::string FromWide(const std::string& buffer) {
    std::string out;
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(buffer[i]) | (static_cast<unsigned char>(buffer[i + 1]) << 8);
        if (unit == 0) break;
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
}

}  // namespace mdb::test
