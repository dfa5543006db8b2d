// Objects built from tables read back with their types, labels and exact
// points, in every fetch order and over several read window sizes.

#include "MDB_ObjectTestSupport.h"

#include "MPL_MapFilter.h"

#include <numeric>

namespace {

using namespace mdb::test;
using mpl::test::BuildObjectMap;
using mpl::test::BuiltObjectMap_t;
using mpl::test::ExtObject_t;
using mpl::test::GroupMember_t;
using mpl::test::ObjectLevel_t;
using mpl::test::ObjectMap_t;
using mpl::test::PointGroup_t;
using mpl::test::StdLine_t;
using mpl::test::StdPoint_t;
using mpl::test::Subdivision_t;

// Sizes of the read window passed to Open. With 1 and 3 bytes nearly every field of several bytes
// crosses a window edge, while 4096 lets many records be read from one window.
const std::uint32_t kWindows[] = {1, 3, 16, 4096};

// Objects of every kind around the subdivision's centre on the grid of the
// level (and of the precision bits).
Subdivision_t Generated(std::uint32_t seed, std::uint32_t bits, std::uint32_t k, bool extended) {
    Numbers_t n(seed);
    Subdivision_t sub;
    // The grid step of a level in coordinate units: 24 bits give 256, 22 bits give 1024 and 18
    // bits give 16384.
    const std::uint32_t coarse = 1u << (32 - bits);
    // The centre is a multiple of the grid step, so that it can be stored exactly. The seed moves
    // it, and latitude is positive and longitude negative, so both signs are covered: seed 1 at 18
    // bits gives 16384 * 42 and -16384 * 64.
    sub.centre = Coord_t{static_cast<std::int32_t>(coarse * (seed * 37 + 5)),
                         -static_cast<std::int32_t>(coarse * (seed * 53 + 11))};
    // With precision bits the points may lie between the grid lines: k = 2 gives 64, a quarter of
    // the 24-bit step of 256. The formula assumes 24 bits, which holds because RichMap passes a k
    // other than 0 only for that level.
    const std::uint32_t unit = k > 0 ? 1u << (8 - k) : coarse;
    const auto walk = [&](std::size_t count) { return Walk(n, sub.centre, unit, count); };
    for (int i = 0; i < 3; ++i) {
        sub.indexed_points.push_back(Point(static_cast<std::uint8_t>(0x20 + i), 100 + i, walk(1)[0]));
    }
    for (int i = 0; i < 5; ++i) {
        // The labels sit just below 0x3FFFFF, so the upper bits of a 22-bit label are exercised.
        StdPoint_t p = Point(static_cast<std::uint8_t>(0x40 + i), 0x3FFF00 + i, walk(1)[0]);
        // Odd points get a subtype, 9 and 27, and even ones have none, so records with and without
        // one alternate and a wrong step from one to the next shows up at once.
        if (i % 2 == 1) p.subtype = static_cast<std::uint8_t>(0x3F & (i * 9));
        sub.points.push_back(p);
    }
    for (int i = 0; i < 5; ++i) {
        // The lines have 2, 6, 10, 14 and 18 points, which makes the records differ in length.
        // Finding a later one depends on stepping over the earlier ones correctly.
        sub.polylines.push_back(Line(static_cast<std::uint8_t>(i * 13), 0x1000 * (i + 1), walk(2 + i * 4)));
    }
    // One extra bit per point, a long one, and one written with escapes.
    StdLine_t flagged = Line(0x11, 0xC00123, walk(6));
    flagged.extra_bits = {1, 0, 1, 1, 0, 1};
    sub.polylines.push_back(flagged);
    // Only the 24-bit level gets the 300-point line; the coarser ones get 30 points.
    sub.polylines.push_back(Line(0x22, 0x77, walk(bits == 24 ? 300 : 30)));
    // The longer steps of this walk meet widths of 1 and 2 with forced signs, which is what calls
    // for the escapes.
    StdLine_t escaped = Line(0x33, 0x78, Walk(n, sub.centre, unit, 5, 200));
    escaped.layout.lon_width = 1;
    escaped.layout.lat_width = 2;
    escaped.layout.force_signed = true;
    sub.polylines.push_back(escaped);
    for (int i = 0; i < 3; ++i) {
        sub.polygons.push_back(Line(static_cast<std::uint8_t>(0x50 + i), 0x2000 + i, walk(3 + i * 5)));
    }
    // Leaves the three ext lists empty, so that a map can mix subdivisions with and without
    // extended objects.
    if (!extended) {
        return sub;
    }
    for (int i = 0; i < 2; ++i) {
        // The ext lists are ordered polygons, lines, points, the same order the fetch helpers
        // index them by.
        sub.ext[0].push_back(Ext(static_cast<std::uint8_t>(0x10 + i), static_cast<std::uint8_t>(i), walk(4 + i)));
    }
    for (int i = 0; i < 3; ++i) {
        ExtObject_t line = Ext(static_cast<std::uint8_t>(0x20 + i), static_cast<std::uint8_t>(i + 1), walk(2 + 3 * i));
        // The three lines cover a missing label, a valid one and one whose bits 22 and 23 say
        // there is none.
        if (i == 1) line.label = 0x2ABCDE;
        if (i == 2) line.label = 0xC00005;  // no label
        sub.ext[1].push_back(line);
    }
    for (int i = 0; i < 4; ++i) {
        ExtObject_t point = Ext(static_cast<std::uint8_t>(0x01 + i), static_cast<std::uint8_t>(3 * i), walk(1));
        // Point 0 has label 0x1000, point 2 has bit 22 set and so counts as unlabelled, and points
        // 1 and 3 carry no label field.
        if (i % 2 == 0) point.label = i == 2 ? 0x400010 : 0x1000 + i;
        sub.ext[2].push_back(point);
    }
    return sub;
}

// Builds three levels with one, two and three subdivisions, six in all. Several tests pick
// subdivisions and objects by position, so the order and the number of objects here must be kept
// in step with them.
ObjectMap_t RichMap(std::uint32_t k = 0, std::uint32_t encoding = 0) {
    ObjectMap_t map;
    map.precision_bits = k;
    map.precision_encoding = encoding;
    std::uint32_t seed = 1;
    map.levels = {ObjectLevel_t{3, 18, {}}, ObjectLevel_t{1, 22, {}}, ObjectLevel_t{0, 24, {}}};
    // The one subdivision without any extended objects at the top level;
    // IndexBeyondItsSectionIsNone relies on that.
    map.levels[0].subdivisions.push_back(Generated(seed++, 18, 0, false));
    for (int i = 0; i < 2; ++i) map.levels[1].subdivisions.push_back(Generated(seed++, 22, 0, true));
    // Precision bits go to the lowest level alone. The middle subdivision has no extended objects,
    // so the reader must cope with a gap between two that do.
    for (int i = 0; i < 3; ++i) map.levels[2].subdivisions.push_back(Generated(seed++, 24, k, i != 1));
    return map;
}

// A label field with bit 22 or 23 set stands for no label.
std::uint32_t ExtendedLabel(const ExtObject_t& e) {
    const std::uint32_t label = e.label.value_or(0);
    // 0xC00005 and 0x400010 become 0, while 0x2ABCDE has both bits clear and stays as it is.
    return (label & 0xC00000u) != 0 ? 0 : label;
}

// Indexes 1 to n forward, backward, and odd ones before even ones.
std::vector<std::vector<std::uint16_t>> Orders(std::size_t n) {
    // For n = 5 the orders are 1 2 3 4 5, then 5 4 3 2 1, then 1 3 5 2 4. They cover reading on,
    // going back at each step, and skipping ahead with one jump back. For n = 0 the lists are
    // empty and the callers fetch nothing.
    std::vector<std::uint16_t> forward(n);
    std::iota(forward.begin(), forward.end(), std::uint16_t(1));
    std::vector<std::uint16_t> backward(forward.rbegin(), forward.rend());
    std::vector<std::uint16_t> mixed;
    // The loop runs over positions from 0, so even positions hold the odd indexes.
    for (std::size_t i = 0; i < n; i += 2) mixed.push_back(forward[i]);
    for (std::size_t i = 1; i < n; i += 2) mixed.push_back(forward[i]);
    return {forward, backward, mixed};
}

// Compares fetched objects with the tables they were built from. ExpectAllObjects walks levels and
// subdivisions and hands each to the Expect helpers, which go through the orders and fetch by
// index with one shared work area. The cursors in area.objects thus carry over from fetch to
// fetch, which is what the orders put to the test.
class ObjectFetchTest : public ObjectMapTest {
protected:
    // The section cursor and the precision cursor must belong to the same kind of object, so both
    // are chosen from the one polygon flag. A wanted of 2 reads all points, 1 the first and 0
    // none.
    int FetchStd(Object_t* o, bool polygon, std::uint16_t wanted = 2) {
        return MDB_object_fetch_std(&area, &area.objects.sections[polygon ? MDB_SEC_POLYGONS : MDB_SEC_POLYLINES], o,
                                    wanted, &area.objects.precision[polygon ? MDB_PREC_POLYGONS : MDB_PREC_POLYLINES]);
    }
    // Here the kind also goes in as the last argument, 1 for polygons and 0 for lines. The caller
    // ORs MDB_INDEX_EXTENDED into the object's index before calling.
    int FetchExt(Object_t* o, bool polygon, std::uint16_t wanted = 2, MDB_object_extra_type* extra = nullptr) {
        return MDB_object_fetch_ext(&area, &area.objects.ext[polygon ? MDB_EXT_POLYGONS : MDB_EXT_LINES], o, wanted,
                                    extra, &area.objects.precision[polygon ? MDB_PREC_EXT_POLYGONS : MDB_PREC_EXT_LINES],
                                    polygon ? 1 : 0);
    }

    // Every object of the map, fetched in every order, matches its table.
    void ExpectAllObjects(const ObjectMap_t& map, const BuiltObjectMap_t& built) {
        for (std::size_t li = 0; li < map.levels.size(); ++li) {
            for (std::size_t si = 0; si < map.levels[li].subdivisions.size(); ++si) {
                const Subdivision_t& sub = map.levels[li].subdivisions[si];
                // Subdivision numbers are assigned by the builder, so they are looked up and not
                // counted here.
                const auto number = static_cast<std::uint16_t>(built.numbers[li][si]);
                SCOPED_TRACE(::testing::Message() << "subdivision " << number);
                ExpectLines(number, sub.polylines, false);
                ExpectLines(number, sub.polygons, true);
                ExpectPoints(number, sub);
                ExpectExtended(number, sub);
            }
        }
    }

    void ExpectLines(std::uint16_t number, const std::vector<StdLine_t>& lines, bool polygon) {
        for (const auto& order : Orders(lines.size())) {
            for (std::uint16_t index : order) {
                // Indexes start at 1 and the table at 0.
                const StdLine_t& line = lines[index - 1];
                Object_t o(number, index);
                // A failed ASSERT ends this helper alone; the caller goes on with the next kind of
                // object.
                ASSERT_EQ(MDB_OK, FetchStd(&o, polygon)) << "index " << index;
                EXPECT_EQ(line.type & 0x7F, o.type);
                EXPECT_EQ(line.label, o.label);
                EXPECT_EQ(line.points, o.Points()) << "index " << index;
                // The box the fetch leaves in the object must be exactly the bounds of the decoded
                // points.
                EXPECT_EQ(BoxOf(line.points), BoxOf(o));
                EXPECT_EQ(polygon ? 0 : 2, o.properties.object_class);
            }
        }
    }

    void ExpectPoints(std::uint16_t number, const Subdivision_t& sub) {
        // Indexed points and plain points share one run of indexes, indexed ones first: with 3 and
        // 5 of them, index 4 is the first plain point and 8 the last.
        std::vector<StdPoint_t> all = sub.indexed_points;
        all.insert(all.end(), sub.points.begin(), sub.points.end());
        for (const auto& order : Orders(all.size())) {
            for (std::uint16_t index : order) {
                const StdPoint_t& p = all[index - 1];
                const bool indexed = index <= sub.indexed_points.size();
                Object_t o(number, index);
                ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &o, nullptr)) << "index " << index;
                EXPECT_EQ(p.type, o.type);
                // Indexed points are expected with subtype 0, as are plain points built without
                // one.
                EXPECT_EQ(indexed ? 0 : p.subtype.value_or(0), o.subtype);
                EXPECT_EQ(p.label, o.label);
                EXPECT_EQ(p.at, o.At()) << "index " << index;
            }
        }
    }

    void ExpectExtended(std::uint16_t number, const Subdivision_t& sub) {
        // The kind serves both as the place in sub.ext and, through FetchExt, as the place in
        // area.objects.ext.
        for (int kind : {MDB_EXT_POLYGONS, MDB_EXT_LINES}) {
            const auto& objects = sub.ext[kind];
            for (const auto& order : Orders(objects.size())) {
                for (std::uint16_t index : order) {
                    const ExtObject_t& e = objects[index - 1];
                    Object_t o(number, index | MDB_INDEX_EXTENDED);
                    ASSERT_EQ(MDB_OK, FetchExt(&o, kind == MDB_EXT_POLYGONS)) << "index " << index;
                    // The stored type is moved into a range for its kind: a polygon of 0x10 reads
                    // back as 0x90 and a line of 0x20 as 0x60.
                    EXPECT_EQ(e.type + (kind == MDB_EXT_POLYGONS ? 0x80 : 0x40), o.type);
                    EXPECT_EQ(e.subtype, o.subtype);
                    EXPECT_EQ(ExtendedLabel(e), o.label);
                    EXPECT_EQ(e.points, o.Points()) << "index " << index;
                    EXPECT_EQ(BoxOf(e.points), BoxOf(o));
                }
            }
        }
        for (const auto& order : Orders(sub.ext[2].size())) {
            for (std::uint16_t index : order) {
                const ExtObject_t& e = sub.ext[2][index - 1];
                Object_t o(number, index | MDB_INDEX_EXTENDED);
                ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &o, nullptr)) << "index " << index;
                // Extended points start at 0x100, so their types cannot collide with the one-byte
                // types of standard points.
                EXPECT_EQ(0x100 + e.type, o.type);
                EXPECT_EQ(e.subtype, o.subtype);
                EXPECT_EQ(ExtendedLabel(e), o.label);
                EXPECT_EQ(e.points[0], o.At());
            }
        }
    }
};

TEST_F(ObjectFetchTest, EveryObjectReadsBackInEveryOrderAndWindow) {
    const ObjectMap_t map = RichMap();
    const BuiltObjectMap_t built = BuildObjectMap(map);
    for (std::uint32_t window : kWindows) {
        SCOPED_TRACE(::testing::Message() << "window " << window);
        // The map is built once and reopened for each window, so a difference between rounds can
        // come only from reading.
        Open(built, window);
        ExpectAllObjects(map, built);
    }
}

// Coordinates of the lowest level refined by k bits, for each encoding of
// the polyline and polygon entries.
TEST_F(ObjectFetchTest, PrecisionRefinesEveryKindOfObject) {
    for (std::uint32_t encoding : {0u, 1u}) {
        // The steps become 128, 64 and 8 units instead of 256.
        for (std::uint32_t k : {1u, 2u, 5u}) {
            SCOPED_TRACE(::testing::Message() << "k " << k << " encoding " << encoding);
            const ObjectMap_t map = RichMap(k, encoding);
            const BuiltObjectMap_t built = BuildObjectMap(map);
            // The round with k = 2 also runs with a window of 5 bytes, so the precision data is
            // read across window edges as well.
            Open(built, k == 2 ? 5 : 4096);
            ExpectAllObjects(map, built);
        }
    }
}

// Looks at the section cursor itself, since reading the right points does not show whether a fetch
// continued or started over.
TEST_F(ObjectFetchTest, ForwardFetchesReadOnOneRecordAndOthersRestart) {
    const ObjectMap_t map = RichMap();
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built);
    const auto number = static_cast<std::uint16_t>(built.numbers[2][0]);
    // A reference, so that each check sees the cursor as the last fetch left it.
    MDB_section_state_type& state = area.objects.sections[MDB_SEC_POLYLINES];
    std::uint32_t after[4] = {};
    for (std::uint16_t i = 1; i <= 3; ++i) {
        Object_t o(number, i);
        ASSERT_EQ(MDB_OK, FetchStd(&o, false));
        EXPECT_EQ(i + 1u, state.next_index);
        // Kept by object index; entry 0 is not filled.
        after[i] = state.position;
    }
    // After index 3 the cursor stands at 4, so index 2 can be reached only by starting again. It
    // must then end where the first fetch of 2 ended.
    Object_t back(number, 2);
    ASSERT_EQ(MDB_OK, FetchStd(&back, false));
    EXPECT_EQ(3u, state.next_index);
    EXPECT_EQ(after[2], state.position);
    EXPECT_EQ(map.levels[2].subdivisions[0].polylines[1].points, back.Points());
}

TEST_F(ObjectFetchTest, PointsWantedZeroAndOne) {
    const ObjectMap_t map = RichMap();
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built);
    const auto number = static_cast<std::uint16_t>(built.numbers[1][0]);
    const Subdivision_t& sub = map.levels[1].subdivisions[0];
    for (bool extended : {false, true}) {
        const std::vector<Coord_t>& points = extended ? sub.ext[1][2].points : sub.polylines[2].points;
        // Index 3 stands for polylines[2] and ext[1][2], the entries picked in the line above, so
        // the two have to change together.
        const auto index = static_cast<std::uint16_t>(3 | (extended ? MDB_INDEX_EXTENDED : 0));
        Object_t none(number, index);
        // A marker in all four sides: with no points wanted the box must be left as the caller had
        // it.
        none.north = none.east = none.south = none.west = 12345;
        ASSERT_EQ(MDB_OK, extended ? FetchExt(&none, false, 0) : FetchStd(&none, false, 0));
        EXPECT_EQ(0u, none.points.count);
        EXPECT_EQ((Box_t{12345, 12345, 12345, 12345}), BoxOf(none));
        Object_t one(number, index);
        ASSERT_EQ(MDB_OK, extended ? FetchExt(&one, false, 1) : FetchStd(&one, false, 1));
        EXPECT_EQ(std::vector<Coord_t>{points[0]}, one.Points());
        // The box covers the one point read and not the whole line, so it cannot stand in for the
        // object's full extent.
        EXPECT_EQ(BoxOf({points[0]}), BoxOf(one));
    }
}

// With the extra bit kept, each point's bit lands in bit 0 of its latitude.
TEST_F(ObjectFetchTest, StandardPolylineExtraBits) {
    const ObjectMap_t map = RichMap();
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built, 7);
    const auto number = static_cast<std::uint16_t>(built.numbers[1][1]);
    // The sixth polyline of Generated, the one with an extra bit for each of its six points.
    const StdLine_t& line = map.levels[1].subdivisions[1].polylines[5];
    Object_t o(number, 6);
    ASSERT_EQ(MDB_OK, FetchStd(&o, false, 2 | MDB_KEEP_EXTRA_BITS));
    EXPECT_EQ(1, o.has_extra_bits);
    std::vector<Coord_t> expected = line.points;
    // The level has 22 bits, so the latitudes are multiples of 1024 and bit 0 is free; the OR
    // cannot disturb the coordinate.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i].lat |= static_cast<std::int32_t>(line.extra_bits[i]);
    EXPECT_EQ(expected, o.Points());
    Object_t plain(number, 1);
    ASSERT_EQ(MDB_OK, FetchStd(&plain, false));
    EXPECT_EQ(0, plain.has_extra_bits);
}

// A 64 KiB block or more keeps all its objects (its length is not cut to 16
// bits).
TEST_F(ObjectFetchTest, BlockOf70KiBReadsAllItsObjects) {
    ObjectMap_t map;
    Subdivision_t sub;
    sub.centre = Coord_t{0x10000000, 0x20000000};
    Numbers_t n(9);
    // Each line has 10 points. At 3000 lines, about 24 bytes for each are enough to pass 70 KiB.
    for (int i = 0; i < 3000; ++i) sub.polylines.push_back(Line(1, i, Walk(n, sub.centre, 256, 10)));
    sub.points.push_back(Point(7, 1, Near(sub.centre, 1, 1)));
    map.levels = {ObjectLevel_t{0, 24, {sub}}};
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built);
    // Selected directly so that the length can be checked before the fetches. Without that check
    // the test would lose its point unnoticed if the built records became smaller.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 1, 0));
    // 70 * 1024 is 71680, more than the 65535 that 16 bits can hold.
    ASSERT_GT(area.objects.subdiv.data_length, 70u * 1024);
    for (std::uint16_t i = 1; i <= 3000; ++i) {
        Object_t o(1, i);
        ASSERT_EQ(MDB_OK, FetchStd(&o, false)) << i;
        ASSERT_EQ(sub.polylines[i - 1u].points, o.Points()) << i;
    }
    // One past the last line, with the point section present in the same subdivision, must be
    // reported as absent.
    Object_t beyond(1, 3001);
    EXPECT_EQ(MDB_NONE, FetchStd(&beyond, false));
}

// An index beyond its section stops at the section's end instead of reading
// what follows it.
TEST_F(ObjectFetchTest, IndexBeyondItsSectionIsNone) {
    const ObjectMap_t map = RichMap();
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built);
    const auto number = static_cast<std::uint16_t>(built.numbers[1][0]);
    const Subdivision_t& sub = map.levels[1].subdivisions[0];
    // The first index that does not exist: 3 polygons give 4.
    const auto past = [](std::size_t size) { return static_cast<std::uint16_t>(size + 1); };
    Object_t line(number, past(sub.polylines.size()));
    EXPECT_EQ(MDB_NONE, FetchStd(&line, false));
    Object_t polygon(number, past(sub.polygons.size()));
    EXPECT_EQ(MDB_NONE, FetchStd(&polygon, true));
    // The limit is the sum of both point sections, because they share their indexes.
    Object_t point(number, past(sub.points.size() + sub.indexed_points.size()));
    EXPECT_EQ(MDB_NONE, MDB_point_fetch(&area, &point, nullptr));
    // The flag is added after the count, as it marks the kind and is not part of the number.
    Object_t extLine(number, past(sub.ext[1].size()) | MDB_INDEX_EXTENDED);
    EXPECT_EQ(MDB_NONE, FetchExt(&extLine, false));
    Object_t extPoint(number, past(sub.ext[2].size()) | MDB_INDEX_EXTENDED);
    EXPECT_EQ(MDB_NONE, MDB_point_fetch(&area, &extPoint, nullptr));
    // A subdivision without extended points, and one the tree does not have.
    Object_t none(static_cast<std::uint16_t>(built.numbers[0][0]), 1 | MDB_INDEX_EXTENDED);
    EXPECT_EQ(MDB_NONE, MDB_point_fetch(&area, &none, nullptr));
    // The map has six subdivisions. An unknown one is a failure, unlike an index past the end,
    // which gives MDB_NONE, and afterwards no subdivision counts as current.
    Object_t missing(99, 1);
    EXPECT_EQ(MDB_FAIL, MDB_point_fetch(&area, &missing, nullptr));
    EXPECT_EQ(0u, area.tre.current_subdivision);
}

// Mended: the extended polyline's precision entry is stepped over with its
// record even when no points are wanted, so the next fetch refines with its
// own entry.
TEST_F(ObjectFetchTest, PrecisionStaysInStepWhenNoPointsAreWanted) {
    const ObjectMap_t map = RichMap(3, 0);
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built);
    const auto number = static_cast<std::uint16_t>(built.numbers[2][0]);
    const Subdivision_t& sub = map.levels[2].subdivisions[0];
    Object_t first(number, 1 | MDB_INDEX_EXTENDED);
    // Reads the first record with no points, which moves the record cursor to the second.
    ASSERT_EQ(MDB_OK, FetchExt(&first, false, 0));
    Object_t second(number, 2 | MDB_INDEX_EXTENDED);
    // Follows on directly without a restart, so a precision cursor that had stayed behind would
    // refine these points with the first line's corrections.
    ASSERT_EQ(MDB_OK, FetchExt(&second, false, 2));
    EXPECT_EQ(sub.ext[1][1].points, second.Points());
}

TEST_F(ObjectFetchTest, PointSectionsCursorAndFields) {
    ObjectMap_t map;
    Subdivision_t sub;
    sub.centre = Coord_t{0x01000000, 0x02000000};
    for (int i = 0; i < 3; ++i) sub.indexed_points.push_back(Point(0x10, 10 + i, Near(sub.centre, i, -i)));
    for (int i = 0; i < 5; ++i) sub.points.push_back(Point(0x20, 20 + i, Near(sub.centre, -i, 2 * i)));
    // For this point the 22-bit label field is expected back in extra_position, and label becomes
    // 0xFFFFFFFF.
    sub.points[1].properties_ref = true;
    sub.points[1].label = 0x3ABCDE;
    // Only the low six bits form the subtype: 0xC5 & 0x3F = 0x05.
    sub.points[2].subtype = 0xC5;
    map.levels = {ObjectLevel_t{0, 24, {sub}}};
    Open(BuildObjectMap(map));
    MDB_section_state_type& plain = area.objects.sections[MDB_SEC_POINTS];
    const auto fetch = [this](std::uint16_t index) {
        auto o = std::make_unique<Object_t>(1, index);
        EXPECT_EQ(MDB_OK, MDB_point_fetch(&area, o.get(), nullptr)) << index;
        return o;
    };
    EXPECT_EQ(11u, fetch(2)->label);
    // Index 2 is an indexed point, so the cursor of the plain section is still at its first
    // record.
    EXPECT_EQ(1u, plain.next_index);
    // Index 5 reads plain points 1 and 2; 6 only the third.
    const auto five = fetch(5);
    // Index 5 is plain point 5 - 3 = 2, so the next plain one is 3.
    EXPECT_EQ(3u, plain.next_index);
    EXPECT_EQ(0xFFFFFFFFu, five->label);
    EXPECT_EQ(0x3ABCDEu, five->extra_position);
    const auto six = fetch(6);
    EXPECT_EQ(4u, plain.next_index);
    EXPECT_EQ(0x05, six->subtype);
    // Index 6 is sub.points[2], built with -i and 2 * i, hence -2 and 4.
    EXPECT_EQ(Near(sub.centre, -2, 4), six->At());
    // Index 4 rewinds to plain point 1; index 1 rewinds the plain cursor.
    EXPECT_EQ(20u, fetch(4)->label);
    EXPECT_EQ(2u, plain.next_index);
    fetch(1);
    EXPECT_EQ(1u, plain.next_index);
    // From the rewound cursor this passes over four plain points to the fifth, whose label is 20 +
    // 4.
    EXPECT_EQ(24u, fetch(8)->label);

    // The active filter rejects what it does not include.
    mpl::MapFilter_t filter;
    // Accepts type 0x10 with subtype 0 and nothing else, so the indexed points pass and the plain
    // ones of type 0x20 do not.
    filter.Add(0x10, 1u << 0);
    area.search.active_type_filter = &filter;
    Object_t rejected(1, 7);
    EXPECT_EQ(MDB_NONE, MDB_point_fetch_filtered(&area, &rejected, nullptr));
    // A refused point has still been decoded: index 7 is sub.points[3], at -3 and 6. A caller must
    // go by the result code and not by whether the object was filled.
    EXPECT_EQ(Near(sub.centre, -3, 6), rejected.At());
    Object_t accepted(1, 3);
    EXPECT_EQ(MDB_OK, MDB_point_fetch_filtered(&area, &accepted, nullptr));
    // The same point is accepted by the unfiltered fetch even though a filter had been set.
    EXPECT_EQ(MDB_OK, MDB_point_fetch(&area, &rejected, nullptr));
    // The pointer must be gone by now, as filter is a local of this test and area outlives it.
    EXPECT_EQ(nullptr, area.search.active_type_filter);
}

// With k = 2 the point with index 3 owns bits 12 to 17 of the precision
// stream: a hand-made stream with corrections +1 (longitude) and -2
// (latitude) there, and -1, +3 for index 1.
TEST_F(ObjectFetchTest, StandardPointPrecisionBits) {
    ObjectMap_t map;
    Subdivision_t sub;
    sub.centre = Coord_t{0x01000000, 0x02000000};
    for (int i = 0; i < 3; ++i) sub.indexed_points.push_back(Point(0x10, i, Near(sub.centre, i, i)));
    map.levels = {ObjectLevel_t{0, 24, {sub}}};
    map.precision_bits = 2;
    // Not const, because the precision stream inside the built region bytes is overwritten below,
    // before Open.
    BuiltObjectMap_t built = BuildObjectMap(map);
    // The builder wrote zero corrections; put the hand-made ones in place.
    // The standard points' are the subdivision's only precision data.
    const std::uint32_t base = built.precision_position;
    mpl::test::BitPacker_t bits;
    // Each correction takes 3 bits in two's complement, longitude first, so a point takes 6. Index
    // 1 has 7 and 3, which are -1 and +3; index 2 has six zero bits; index 3 has 1 and 6, which
    // are +1 and -2.
    bits.Put(7, 3).Put(3, 3).Put(0, 6).Put(1, 3).Put(6, 3);
    const Bytes_t stream = bits.Bytes();
    std::copy(stream.begin(), stream.end(), built.rgn.begin() + base);
    Open(built);
    Object_t first(1, 1);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &first, nullptr));
    // With k = 2 a correction step is 256 / 4 = 64 units, so the latitude moves by 3 * 64 = 192
    // and the longitude by -64.
    EXPECT_EQ((Coord_t{sub.centre.lat + 3 * 64, sub.centre.lon - 64}), first.At());
    Object_t third(1, 3);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &third, nullptr));
    // The coarse offset 2 * 256 = 512 and the correction add up: 512 - 128 = 384 for latitude and
    // 512 + 64 = 576 for longitude. Fetching 3 straight after 1 also makes the reader skip the
    // bits of index 2.
    EXPECT_EQ((Coord_t{sub.centre.lat + 2 * 256 - 2 * 64, sub.centre.lon + 2 * 256 + 64}), third.At());
}

// --------------------------------------------------------- attached data

TEST_F(ObjectFetchTest, ExtendedRecordWithLabelExtraDataAndProperties) {
    ObjectMap_t map;
    // The mask 0x1F allows properties 0 to 4 for lines, and the list gives one size code for each
    // of them.
    map.property_layouts[1] = {0x1F, {0, 1, 2, 3, 0}};
    map.trailer_words = {0, 0x1B, 0};
    Subdivision_t sub;
    sub.centre = Coord_t{0x01000000, 0x02000000};
    ExtObject_t line = Ext(0x03, 2, {Near(sub.centre, 0, 0), Near(sub.centre, 5, 5)});
    line.label = 0x012345;
    // Category 2 (type 0x43, subtype 2): a depth of 5 in one body byte.
    line.extra = mpl::test::Extra(0x09, {0x05});
    line.properties = mpl::test::Properties(
        map.property_layouts[1], {{0, {1}}, {1, {2, 2}}, {2, {3, 3, 3}}, {3, {4, 4, 4, 4, 4}}, {4, {5}}});
    // The wanted line comes second, so its position is right only if label, extra data and
    // properties of the first are stepped over in full.
    sub.ext[1] = {Ext(0x01, 0, {Near(sub.centre, 1, 1), Near(sub.centre, 2, 2)}), line};
    // Twenty bytes of extra data make the first record longer; the values themselves are not
    // checked.
    sub.ext[1][0].extra = mpl::test::Extra(0x00, Bytes_t(20, 0x77), true);
    sub.ext[1][0].properties = line.properties;
    map.levels = {ObjectLevel_t{0, 24, {sub}}};
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built);
    // Fetched without reading index 1 before it, so the skipping happens inside this one call.
    Object_t o(1, 2 | MDB_INDEX_EXTENDED);
    MDB_object_extra_type extra;
    ASSERT_EQ(MDB_OK, FetchExt(&o, false, 2, &extra));
    EXPECT_EQ(0x43, o.type);
    EXPECT_EQ(0x012345u, o.label);
    EXPECT_EQ(line.points, o.Points());
    EXPECT_EQ(2, extra.category);
    EXPECT_EQ(0x105u, MDB_extra_u32(&extra, 4));
    // Properties k 0 to 4 of a polyline go to slots 1, 6, 5, 2, 7.
    const std::uint32_t at = built.ext_records.at(1)[1][1].properties;
    // The slots point into the region data. Properties 0, 1 and 2 take 1, 2 and 3 bytes and start
    // at 0, 1 and 3; property 3 starts at 6 and takes six bytes, one more than the five given, so
    // property 4 starts at 12.
    const std::uint32_t slots[] = {at, at + 6, 0, 0, at + 3, at + 1, at + 12};
    for (int s = 0; s < 7; ++s) {
        if (s == 2 || s == 3) continue;  // the caller's
        EXPECT_EQ(slots[s], o.properties.slots[s]) << "slot " << s + 1;
    }
    // Property 4 ends at 13, and six more bytes belong to the record before the next one begins.
    EXPECT_EQ(at + 13 + 6, built.ext_records.at(1)[1][1].end);
}

TEST_F(ObjectFetchTest, ExtendedPointDataLabelAndReplacementType) {
    ObjectMap_t map;
    // Bits 5 and 29 are the properties that points may have in this map; the records below use bit
    // 5 or none.
    map.property_layouts[2] = {(1u << 5) | (1u << 29), {1}};
    Subdivision_t sub;
    sub.centre = Coord_t{0x01000000, 0x02000000};
    // Type 0x10C: the label is the extra data's first payload word (an
    // inline text at its body).
    ExtObject_t named = Ext(0x0C, 1, {Near(sub.centre, 1, 1)});
    named.extra = mpl::test::Extra(0x01, {'A', 'B', 0});
    ExtObject_t replaced = Ext(0x05, 2, {Near(sub.centre, 2, 2)});
    // Property 5 replaces the type: 0x35 becomes 0x135, and the second byte, 2, is the subtype.
    replaced.properties = mpl::test::Properties(map.property_layouts[2], {{5, {0x35, 0x02}}});
    ExtObject_t refused = Ext(0x05, 3, {Near(sub.centre, 3, 3)});
    // This pair is not accepted as a replacement, so the point must keep type 0x105 and its slot
    // for the property must be 0.
    refused.properties = mpl::test::Properties(map.property_layouts[2], {{5, {0x36, 0x1F}}});
    ExtObject_t empty = Ext(0x06, 4, {Near(sub.centre, 4, 4)});
    empty.properties = mpl::test::Properties(map.property_layouts[2], {});
    sub.ext[2] = {named, replaced, refused, empty};
    map.levels = {ObjectLevel_t{0, 24, {sub}}};
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built);
    const auto& layouts = built.ext_records.at(1)[2];
    Object_t a(1, 1 | MDB_INDEX_EXTENDED);
    MDB_object_extra_type extra;
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &a, &extra));
    EXPECT_EQ(14, extra.category);
    EXPECT_EQ(layouts[0].extra, a.extra_position);
    // Bit 31 marks the label as a position in the region data instead of a label number. The text
    // starts one byte into the extra data.
    EXPECT_EQ((layouts[0].extra + 1) | 0x80000000u, a.label);
    Object_t without(1, 1 | MDB_INDEX_EXTENDED);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &without, nullptr));
    // Without a place for the extra data the label cannot be taken from it, so the same record
    // reports 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, without.label);
    Object_t b(1, 2 | MDB_INDEX_EXTENDED);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &b, nullptr));
    EXPECT_EQ(0x135, b.type);
    EXPECT_EQ(2, b.subtype);
    Object_t c(1, 3 | MDB_INDEX_EXTENDED);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &c, nullptr));
    EXPECT_EQ(0x105, c.type);
    EXPECT_EQ(0u, c.properties.slots[7]);
    // A presence number of 0 reads no property.
    Object_t d(1, 4 | MDB_INDEX_EXTENDED);
    ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &d, nullptr));
    EXPECT_EQ(0x106, d.type);
    EXPECT_EQ(Near(sub.centre, 4, 4), d.At());
}

// --------------------------------------------------------------- groups

PointGroup_t MakeGroup(const Coord_t& centre, std::size_t count, std::uint32_t unit, std::uint32_t seed) {
    PointGroup_t group;
    group.value = 0x0FF00 | (2u << 17);  // 8-bit member values
    group.two_byte_value = true;
    Numbers_t n(seed);
    // One walk supplies all members, so neighbouring members are near each other, as the group
    // stores them together.
    const std::vector<Coord_t> at = Walk(n, centre, unit, count, 500);
    for (std::size_t i = 0; i < count; ++i) {
        GroupMember_t m;
        // The types run from 0x10B to 0x112 and then repeat.
        m.type = static_cast<std::uint16_t>(0x10B + i % 8);
        m.subtype = static_cast<std::uint8_t>(i % 32);
        m.label = 0x1000 + std::uint32_t(i);
        // Members 1, 4, 7 and so on have a value, for example 4 * 7 = 28, cut to six bits; the
        // others must read back as 0xFFFF.
        if (i % 3 == 1) m.value = static_cast<std::uint16_t>((i * 7) & 0x3F);
        // The header forms 0, 1 and 2 take turns, so the length of a member header changes from
        // one member to the next.
        m.header_form = static_cast<int>(i % 3);
        m.at = at[i];
        group.members.push_back(m);
    }
    // The first member takes the remaining form, 3. This needs a group of at least one member.
    group.members[0].header_form = 3;
    return group;
}

// A group is one record but uses one index for each member, so an index has to be resolved across
// records and inside them.
TEST_F(ObjectFetchTest, PointGroupMembersReadBackInEveryOrder) {
    for (std::uint32_t k : {0u, 2u}) {
        for (std::uint32_t roadTable : {1u, 5u}) {
            SCOPED_TRACE(::testing::Message() << "k " << k << " road table " << roadTable);
            ObjectMap_t map;
            map.precision_bits = k;
            map.road_table = roadTable;
            Subdivision_t sub;
            sub.centre = Coord_t{0x01000000, 0x02000000};
            const std::uint32_t unit = k > 0 ? 1u << (8 - k) : 256;
            ExtObject_t before = Ext(0x01, 0, {Near(sub.centre, 7, 7, unit)});
            // Type, subtype and points of the outer record are left empty, since the members carry
            // their own.
            ExtObject_t small = Ext(0, 0, {});
            small.group = MakeGroup(sub.centre, 5, unit, 3);
            ExtObject_t single = Ext(0, 0, {});
            single.group = MakeGroup(sub.centre, 1, unit, 4);
            ExtObject_t large = Ext(0, 0, {});
            large.group = MakeGroup(sub.centre, 40, unit, 5);  // its count in the count byte
            // The fifth member has its name inside the record, which lengthens it and turns its
            // label into a position.
            large.group->members[4].inline_name = Bytes_t{'X', 0};
            ExtObject_t after = Ext(0x02, 1, {Near(sub.centre, -7, 7, unit)});
            // Indexes are 1 for before, 2 to 6 for small, 7 for single, 8 for after and 9 to 48
            // for large. Single points on either side of groups test both changes of record kind.
            sub.ext[2] = {before, small, single, after, large};
            map.levels = {ObjectLevel_t{0, 24, {sub}}};
            const BuiltObjectMap_t built = BuildObjectMap(map);
            // Expected points in index order.
            struct Want_t {
                std::uint16_t type;
                std::uint8_t subtype;
                std::uint32_t label;
                std::uint16_t value;
                Coord_t at;
            };
            std::vector<Want_t> want;
            const auto& layouts = built.ext_records.at(1)[2];
            for (std::size_t r = 0; r < sub.ext[2].size(); ++r) {
                const ExtObject_t& e = sub.ext[2][r];
                if (!e.group) {
                    // Plain extended points have label 0 here, and 0xFFFF stands for no group
                    // value, which also proves that no value is left over from a group read
                    // earlier.
                    want.push_back({static_cast<std::uint16_t>(0x100 + e.type), e.subtype, 0, 0xFFFF, e.points[0]});
                    continue;
                }
                for (std::size_t i = 0; i < e.group->members.size(); ++i) {
                    const GroupMember_t& m = e.group->members[i];
                    // An inline name is expected right after the member's header, with bit 31 set
                    // to tell the position from a label number.
                    const std::uint32_t label =
                        m.inline_name ? (layouts[r].member_header_ends[i] | 0x80000000u) : m.label;
                    want.push_back({m.type, m.subtype, label, m.value.value_or(0xFFFF), m.at});
                }
            }
            for (std::uint32_t window : {1u, 4096u}) {
                Open(built, window);
                for (const auto& order : Orders(want.size())) {
                    for (std::uint16_t index : order) {
                        const Want_t& w = want[index - 1];
                        Object_t o(1, index | MDB_INDEX_EXTENDED);
                        ASSERT_EQ(MDB_OK, MDB_point_fetch(&area, &o, nullptr)) << "index " << index;
                        EXPECT_EQ(w.type, o.type) << index;
                        EXPECT_EQ(w.subtype, o.subtype) << index;
                        EXPECT_EQ(w.label, o.label) << index;
                        EXPECT_EQ(w.value, o.group_member_value) << index;
                        EXPECT_EQ(w.at, o.At()) << index;
                    }
                }
                // Index 49 is one past the last member of the last group, so the end must be found
                // inside a group record and not just at the end of a record.
                Object_t beyond(1, static_cast<std::uint16_t>(want.size() + 1) | MDB_INDEX_EXTENDED);
                EXPECT_EQ(MDB_NONE, MDB_point_fetch(&area, &beyond, nullptr));
            }
        }
    }
}

// ------------------------------------------------------- coded geometry

TEST_F(ObjectFetchTest, CodedGeometryReadsBack) {
    // One way of coding the points: the region table, the precision bits, the form in which extra
    // values are announced, and whether a presence bit goes with them.
    struct Case_t {
        std::uint32_t table;
        std::uint32_t k;
        mpl::test::ExtraForm_t form;
        bool presence;
    };
    const Case_t cases[] = {
        {0, 0, mpl::test::ExtraForm_t::Width, false},
        {2, 0, mpl::test::ExtraForm_t::Symbols, true},
        {5, 0, mpl::test::ExtraForm_t::FromFlags, false},
        {0, 3, mpl::test::ExtraForm_t::Width, true},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(::testing::Message() << "table " << c.table << " k " << c.k);
        ObjectMap_t map;
        map.region_table = c.table;
        map.precision_bits = c.k;
        map.extra_form = c.form;
        // Both widths are set in every case; the check further down uses 3 for FromFlags and 4 for
        // the other forms.
        map.extra_width = 4;
        map.flags_extra_width = 3;
        Subdivision_t sub;
        sub.centre = Coord_t{0x01000000, 0x02000000};
        // Even at k = 3 the step is 32, so the low five bits of a latitude are clear and leave
        // room for extra values of 4 bits.
        const std::uint32_t unit = c.k > 0 ? 1u << (8 - c.k) : 256;
        // The seed depends on the table alone, so the first and last cases walk from the same seed
        // with different steps.
        Numbers_t n(c.table + 17);
        for (int i = 0; i < 4; ++i) {
            ExtObject_t polygon = Ext(static_cast<std::uint8_t>(i), 0, Walk(n, sub.centre, unit, 3 + 4 * i));
            ExtObject_t line = Ext(static_cast<std::uint8_t>(i + 8), 1, Walk(n, sub.centre, unit, 2 + 5 * i));
            // The last of the four lines writes its sign bits regardless of whether its steps need
            // them.
            line.force_sign_bits = i == 3;
            sub.ext[0].push_back(polygon);
            sub.ext[1].push_back(line);
        }
        // One line that only rises and runs east: fixed signs.
        sub.ext[1].push_back(Ext(0x30, 2, {Near(sub.centre, 0, 0, unit), Near(sub.centre, 5, 9, unit),
                                           Near(sub.centre, 6, 30, unit)}));
        // Extra values kept in the low bits of the latitudes.
        ExtObject_t valued = Ext(0x31, 3, Walk(n, sub.centre, unit, 6));
        // The values fit into 3 bits, the smaller of the two widths, and include zeros for the
        // cases with presence bits.
        valued.extra_values = {1, 0, 3, 7, 0, 2};
        valued.presence = c.presence;
        // Has to be the last line added, because the check below finds it by the size of the list.
        sub.ext[1].push_back(valued);
        map.levels = {ObjectLevel_t{0, 24, {sub}}};
        const BuiltObjectMap_t built = BuildObjectMap(map);
        for (std::uint32_t window : {2u, 4096u}) {
            Open(built, window);
            for (int kind : {MDB_EXT_POLYGONS, MDB_EXT_LINES}) {
                for (const auto& order : Orders(sub.ext[kind].size())) {
                    for (std::uint16_t index : order) {
                        const ExtObject_t& e = sub.ext[kind][index - 1];
                        Object_t o(1, index | MDB_INDEX_EXTENDED);
                        ASSERT_EQ(MDB_OK, FetchExt(&o, kind == MDB_EXT_POLYGONS)) << index;
                        // Without MDB_KEEP_EXTRA_BITS the extra values must not show in the
                        // latitudes, so valued reads back as plain points here.
                        EXPECT_EQ(e.points, o.Points()) << index;
                        EXPECT_EQ(BoxOf(e.points), BoxOf(o));
                    }
                }
            }
            const std::uint16_t last = static_cast<std::uint16_t>(sub.ext[1].size());
            Object_t kept(1, last | MDB_INDEX_EXTENDED);
            ASSERT_EQ(MDB_OK, FetchExt(&kept, false, 2 | MDB_KEEP_EXTRA_BITS));
            std::vector<Coord_t> expected = valued.points;
            const std::uint32_t values[] = {1, 0, 3, 7, 0, 2};
            // The mask follows the width the form uses, so that the expectation would still hold
            // for values wider than the field.
            const std::uint32_t width = c.form == mpl::test::ExtraForm_t::FromFlags ? 3 : 4;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                // The OR is exact because the low bits of the built latitudes are zero.
                expected[i].lat |= static_cast<std::int32_t>(values[i] & ((1u << width) - 1));
            }
            EXPECT_EQ(expected, kept.Points());
            // One point wanted: the first, refined.
            Object_t one(1, 1 | MDB_INDEX_EXTENDED);
            // Index 1 comes after the last line was read, so the section is entered again from its
            // start.
            ASSERT_EQ(MDB_OK, FetchExt(&one, false, 1));
            EXPECT_EQ(std::vector<Coord_t>{sub.ext[1][0].points[0]}, one.Points());
        }
    }
}

}  // namespace
