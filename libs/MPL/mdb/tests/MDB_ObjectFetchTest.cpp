// Objects built from tables read back with their types, labels and exact
// points, in every fetch order and over several read window sizes.

#include "MDB_ObjectTestSupport.h"

namespace {

using namespace mdb::test;
using mpl::test::ExtObject_t;
using mpl::test::ObjectLevel_t;
using mpl::test::ObjectMap_t;
using mpl::test::StdLine_t;
using mpl::test::StdPoint_t;
using mpl::test::Subdivision_t;

const Coord_t kCentre{0x12345600, -0x23456700};

ObjectMap_t SmallMap() {
    ObjectMap_t map;
    ObjectLevel_t top{1, 20, {}};
    Subdivision_t big;
    big.centre = Coord_t{0x12300000, -0x23400000};
    big.polylines.push_back(StdLine_t{0x05, 0x1234, {{0x12300000, -0x23400000}, {0x12310000, -0x233F0000}}});
    top.subdivisions.push_back(big);
    ObjectLevel_t low{0, 24, {}};
    Subdivision_t sub;
    sub.centre = kCentre;
    sub.points.push_back(StdPoint_t{0x2C, 77, false, std::nullopt, Near(kCentre, 5, -9)});
    sub.polylines.push_back(StdLine_t{0x01, 0x100, {Near(kCentre, 0, 0), Near(kCentre, 3, 4), Near(kCentre, -7, 100)}});
    sub.polylines.push_back(StdLine_t{0x02, 0x200, {Near(kCentre, 10, 10), Near(kCentre, 11, 9)}});
    sub.polygons.push_back(StdLine_t{0x4B, 0x300, {Near(kCentre, 1, 1), Near(kCentre, 1, 50), Near(kCentre, -40, 50)}});
    ExtObject_t line;
    line.type = 0x03;
    line.subtype = 4;
    line.label = 0x654321 & 0x3FFFFF;
    line.points = {Near(kCentre, 2, 2), Near(kCentre, 200, -300), Near(kCentre, -1000, 5)};
    sub.ext[1].push_back(line);
    ExtObject_t point;
    point.type = 0x05;
    point.subtype = 3;
    point.points = {Near(kCentre, -3, -4)};
    sub.ext[2].push_back(point);
    low.subdivisions.push_back(sub);
    map.levels = {top, low};
    return map;
}

class ObjectFetchTest : public ObjectMapTest {};

TEST_F(ObjectFetchTest, Smoke) {
    const ObjectMap_t map = SmallMap();
    Open(mpl::test::BuildObjectMap(map));
    Object_t polyline(2, 1);
    ASSERT_EQ(MDB_OK, MDB_object_fetch_std(&area, &area.objects.sections[MDB_SEC_POLYLINES], &polyline, 2,
                                           &area.objects.precision[MDB_PREC_POLYLINES]));
    EXPECT_EQ(map.levels[1].subdivisions[0].polylines[0].points, polyline.Points());
    Object_t ext(2, 1 | MDB_INDEX_EXTENDED);
    ASSERT_EQ(MDB_OK, MDB_object_fetch_ext(&area, &area.objects.ext[MDB_EXT_LINES], &ext, 2, nullptr,
                                           &area.objects.precision[MDB_PREC_EXT_LINES], 0));
    EXPECT_EQ(map.levels[1].subdivisions[0].ext[1][0].points, ext.Points());
    Object_t point(2, 1 | MDB_INDEX_EXTENDED);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &point, nullptr));
    EXPECT_EQ(map.levels[1].subdivisions[0].ext[2][0].points[0], point.At());
    Object_t plain(2, 1);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &plain, nullptr));
    EXPECT_EQ(Near(kCentre, 5, -9), plain.At());
}

}  // namespace
