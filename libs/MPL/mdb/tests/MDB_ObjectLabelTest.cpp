// unity: alone (file-local names that another source of its target defines too)
// The text of every kind of map object fetched from a built map, narrow and
// as UTF-16 units, with its type name, exit prefix, direction suffix and the
// cut to the caller's buffer.

#include "MDB_TextMapTestSupport.h"

#include "MPL_TestHooks.h"

namespace {

using namespace mdb::test;
using mpl::test::ByteRoad_t;
using mpl::test::LblSection_t;
using mpl::test::RoadLabel_t;
using mpl::test::RoadLine_t;
using mpl::test::RoadNet_t;

// Options without this flag make the library write UTF-16 units, so the tests spell the wide case
// as plain 0.
constexpr std::uint32_t kNarrow = MDB_LBL_NARROW;

// Builds one map holding a point, line, polygon, road or table record for each lookup case and
// opens it before every test. The tests make an object that names its target only by number, pass
// it through Get, and compare the text and the fields the library filled in. Indices count from 1
// in the order of the lists given to OneSubdivision, so reordering those lists or the road labels
// changes what the tests look up.
class ObjectLabelTest : public TextMapTest {
protected:
    void SetUp() override {
        main = map.labels.AddText("MAIN ST");
        route = map.labels.AddText("CO RD 12");
        exit = map.labels.AddText("12");
        area_name = map.labels.AddText("CENTRAL PARK");
        postal = map.labels.AddText("90210");
        network = map.labels.AddText("NETWORK RD");
        place = map.labels.AddText("SPRINGFIELD");
        // Postal codes (label section 8) and the points' properties
        // records (section 6, offsets in units of 2^1 bytes).
        mpl::test::ByteWriter_t postals;
        // Two records of 3 bytes each: number 1 is 90210 and number 2 is MAIN ST, which makes 3
        // the first number past the table.
        postals.U24(postal).U24(main);
        map.labels.SetSection(8, LblSection_t{0, 6, 3}, postals.Get());
        mpl::test::ByteWriter_t properties;
        // Two records of 4 bytes each, a label and one more byte. The first has no label, so a
        // reference that fails to reach the second cannot produce SPRINGFIELD.
        properties.U24(0).U8(0).U24(place).U8(0);
        LblSection_t s6{0, 8, 4};
        s6.words = {1, 0, 0};
        map.labels.SetSection(6, s6, properties.Get());
        mpl::test::ByteWriter_t nine;
        nine.U24(place).U24(1);
        map.labels.SetSection(9, LblSection_t{0, 6, 6}, nine.Get());

        ByteRoad_t road;
        // The order matters: a plain lookup takes the first label, CO RD 12, while the label
        // choice prefers MAIN ST. The direction that MDB_OBJ_DIRECTION appends belongs to MAIN ST.
        road.labels = {RoadLabel_t{route}, RoadLabel_t{main, 10, 4}};
        road.direction_codes = true;
        // Ties the road to polyline 2 of subdivision 1, which in turn refers back to the road
        // below. The lookup by road alone depends on this pair matching.
        road.levels = {{RoadLine_t{2, 1}}};
        ByteRoad_t entry_road;
        entry_road.labels = {RoadLabel_t{route, 0}, RoadLabel_t{network, 5}};
        entry_road.levels = {{RoadLine_t{4, 1}}};
        RoadNet_t net;
        net.roads = mpl::test::BuildByteRoads({road, entry_road});
        // Both entries lead to the second road, whose first label is CO RD 12, so a lookup that
        // ignored the entry's number would return that instead of NETWORK RD.
        net.entries = {net.roads.references[1], net.roads.references[1]};
        map.net = net;
        road0 = net.roads.references[0];

        mpl::test::StdPoint_t labelled = Point(0x30, place, TwoPoints()[0]);
        mpl::test::StdPoint_t exit_point = Point(0x20, exit, TwoPoints()[1]);
        mpl::test::StdPoint_t bare = Point(0x40, 0, TwoPoints()[0]);
        // The 2 is a properties reference, not a label: with units of 2^1 bytes it means byte 4 of
        // section 6, the start of the second record, whose label is SPRINGFIELD.
        mpl::test::StdPoint_t by_properties = Point(0x41, 2, TwoPoints()[1]);
        by_properties.properties_ref = true;
        // In a line's label field, 0x800000 marks the rest as a road's offset instead of a
        // label's, which is how polylines 2 and 4 are tied to their roads.
        map.objects = OneSubdivision(
            {Line(0x01, main, TwoPoints()), Line(0x06, 0x800000 | road0, TwoPoints(10)), Line(0x08, 0, TwoPoints(20)),
             Line(0x02, 0x800000 | net.roads.references[1], TwoPoints(30))},
            {Line(0x05, area_name, TwoPoints()), Line(0x06, 0, TwoPoints())},
            {labelled, exit_point, bare, by_properties});
        // Extended lines of type 73 (type byte 9): subtypes 3-5 keep their
        // markers.
        marked = map.labels.AddText("A\x1E" "B\x1F" "C");
        for (std::uint8_t subtype : {4, 6}) {
            mpl::test::ExtObject_t line = Ext(73 - 0x40, subtype, TwoPoints());
            line.label = marked;
            map.objects.levels[0].subdivisions[0].ext[1].push_back(line);
        }
        Open(map);
    }

    // The text of an object in a buffer of the size, narrow or as UTF-16.
    std::string Get(void* object, int kind, std::uint32_t options, std::uint32_t size = 64, int expected = MDB_OK) {
        // Filled with a nonzero byte, so an empty result proves that the call wrote a terminator.
        // This holds for failing calls too, since tests that expect MDB_NONE still compare the
        // text with an empty one.
        std::string buffer(size, '\x55');
        EXPECT_EQ(expected, MDB_get_object_label(&area, object, kind, buffer.data(), size, options))
            << "kind " << kind;
        return (options & kNarrow) != 0 ? Narrow(buffer) : FromWide(buffer);
    }

    // Label starts as MDB_NO_LABEL, meaning not yet resolved. The lookup stores the label it finds
    // in the object, so the tests make a new object for each call rather than start from an
    // earlier result.
    MDB_object_type Polygon(std::uint16_t index) {
        MDB_object_type o;
        o.subdivision = 1;
        o.index = index;
        o.label = MDB_NO_LABEL;
        return o;
    }
    MDB_line_type Polyline(std::uint16_t index) {
        MDB_line_type l;
        l.object.subdivision = 1;
        l.object.index = index;
        l.object.label = MDB_NO_LABEL;
        return l;
    }
    MDB_object_type PointAt(std::uint16_t index) {
        MDB_object_type o = Polygon(index);
        o.extra_position = MDB_NO_LABEL;
        return o;
    }

    TextMap_t map;
    // Label offsets as AddText returned them. They serve both as input for MDB_LABEL_REFERENCE and
    // as the expected value of the label fields the library fills in.
    std::uint32_t main = 0, route = 0, exit = 0, area_name = 0, postal = 0, network = 0, place = 0;
    std::uint32_t road0 = 0;
    std::uint32_t marked = 0;
};

TEST_F(ObjectLabelTest, LabelReferencesAndPostalCodes) {
    // Zero stands for UTF-16 output, so both encodings are checked for the same label and the same
    // postal number.
    for (std::uint32_t options : {kNarrow, 0u}) {
        std::uint32_t reference = main;
        EXPECT_EQ("MAIN ST", Get(&reference, MDB_LABEL_REFERENCE, options)) << options;
        std::uint32_t number = 1;
        EXPECT_EQ("90210", Get(&number, MDB_LABEL_POSTAL_CODE, options)) << options;
    }
    // Zero is a valid way to say nothing is there: both kinds answer MDB_OK with an empty text,
    // unlike a number past the end of the table, which gives MDB_NONE.
    std::uint32_t zero = 0;
    EXPECT_EQ("", Get(&zero, MDB_LABEL_REFERENCE, kNarrow));
    EXPECT_EQ("", Get(&zero, MDB_LABEL_POSTAL_CODE, kNarrow));
    std::uint32_t beyond = 3;
    EXPECT_EQ("", Get(&beyond, MDB_LABEL_POSTAL_CODE, kNarrow, 64, MDB_NONE));
    std::uint32_t none = MDB_NO_LABEL;
    EXPECT_EQ("", Get(&none, MDB_LABEL_REFERENCE, kNarrow)) << "no label: an empty text";
    MDB_lbl9_record_type nine;
    nine.number = 1;
    EXPECT_EQ("SPRINGFIELD", Get(&nine, MDB_LABEL_LBL9, kNarrow));
}

TEST_F(ObjectLabelTest, TextsAreCutToTheCallersBuffer) {
    std::uint32_t reference = area_name;
    std::string buffer(16, '\x55');
    buffer.append(16, '\x66');
    // Eight bytes hold seven characters and the zero, so CENTRAL PARK ends after CENTRAL. The real
    // buffer is longer, which lets the next check see a write past the stated size.
    ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &reference, MDB_LABEL_REFERENCE, buffer.data(), 8, kNarrow));
    EXPECT_EQ("CENTRAL", Narrow(buffer));
    EXPECT_EQ('\x55', buffer[8]) << "nothing beyond the size is written";
    // The size counts bytes, not units: 10 bytes make five units. The buffer is not refilled, but
    // the narrow call wrote no further than byte 7, so byte 10 must still hold its fill value.
    ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &reference, MDB_LABEL_REFERENCE, buffer.data(), 10, 0));
    EXPECT_EQ("CENT", FromWide(buffer.substr(0, 10))) << "four units and the zero unit";
    EXPECT_EQ('\x55', buffer[10]);
    // Size 1 leaves room for the zero alone and size 2 for just the C, while the three large sizes
    // take all 12 characters. The four spare bytes make big[size] a valid byte to inspect.
    for (std::uint32_t size : {1u, 2u, 151u, 152u, 200u}) {
        std::string big(size + 4, '\x55');
        ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &reference, MDB_LABEL_REFERENCE, big.data(), size, kNarrow));
        EXPECT_EQ(std::string("CENTRAL PARK").substr(0, size - 1), Narrow(big)) << size;
        EXPECT_EQ('\x55', big[size]) << size;
    }
    // Without a buffer only the label is resolved.
    MDB_object_type point = PointAt(4);
    EXPECT_EQ(MDB_OK, MDB_get_object_label(&area, &point, MDB_LABEL_POINT, nullptr, 0, 0));
    EXPECT_EQ(place, point.label);
}

TEST_F(ObjectLabelTest, PointsWithExitPrefixPropertiesAndTypeNames) {
    MDB_object_type p = PointAt(1);
    EXPECT_EQ("SPRINGFIELD", Get(&p, MDB_LABEL_POINT, kNarrow));
    p = PointAt(2);
    EXPECT_EQ("EXIT 12", Get(&p, MDB_LABEL_POINT, kNarrow));
    p = PointAt(2);
    EXPECT_EQ("EXIT 12", Get(&p, MDB_LABEL_POINT, 0)) << "UTF-16";
    // The same point without its prefix: the stored label is just 12, and EXIT is added by the
    // lookup for this point's type.
    p = PointAt(2);
    EXPECT_EQ("12", Get(&p, MDB_LABEL_POINT, kNarrow | MDB_LBL_NO_LEADING));
    // Point 3 has label 0. That gives an empty text by itself, and the type name only when the
    // option asks for it.
    p = PointAt(3);
    EXPECT_EQ("", Get(&p, MDB_LABEL_POINT, kNarrow));
    p = PointAt(3);
    EXPECT_EQ("Unknown", Get(&p, MDB_LABEL_POINT, kNarrow | MDB_OBJ_TYPE_NAME));
    p = PointAt(4);
    EXPECT_EQ("SPRINGFIELD", Get(&p, MDB_LABEL_POINT, kNarrow)) << "through its properties record";
}

TEST_F(ObjectLabelTest, PolygonsAndPolylinesWithTheirRoads) {
    MDB_object_type polygon = Polygon(1);
    EXPECT_EQ("CENTRAL PARK", Get(&polygon, MDB_LABEL_POLYGON, kNarrow));
    // Polygon 2 has no label, so the type name steps in. Its fallback wording differs from the
    // plain Unknown of points and lines.
    polygon = Polygon(2);
    EXPECT_EQ("Unknown Area", Get(&polygon, MDB_LABEL_POLYGON, kNarrow | MDB_OBJ_TYPE_NAME));

    MDB_line_type line = Polyline(1);
    EXPECT_EQ("MAIN ST", Get(&line, MDB_LABEL_POLYLINE, kNarrow));
    // A polyline that draws a road: the road's first label, or the one the
    // label choice prefers, with the label's direction.
    line = Polyline(2);
    EXPECT_EQ("CO RD 12", Get(&line, MDB_LABEL_POLYLINE, kNarrow));
    EXPECT_EQ(road0, line.road);
    line = Polyline(2);
    EXPECT_EQ("MAIN ST", Get(&line, MDB_LABEL_POLYLINE, kNarrow | MDB_OBJ_PICK_ROAD_LABEL));
    line = Polyline(2);
    EXPECT_EQ("MAIN ST W", Get(&line, MDB_LABEL_POLYLINE, kNarrow | MDB_OBJ_PICK_ROAD_LABEL | MDB_OBJ_DIRECTION));
    // Known only by its road: the road's first polyline gives its type.
    line = MDB_line_type();
    line.object.index = MDB_INDEX_UNKNOWN;
    line.object.label = MDB_NO_LABEL;
    line.road = road0;
    EXPECT_EQ("CO RD 12", Get(&line, MDB_LABEL_POLYLINE, kNarrow));
    EXPECT_EQ(2, line.object.index);
    EXPECT_EQ(6, line.object.type);
    // Line types 8 and 9 take their type name with option 0x40.
    line = Polyline(3);
    EXPECT_EQ("", Get(&line, MDB_LABEL_POLYLINE, kNarrow));
    line = Polyline(3);
    EXPECT_EQ("Unknown", Get(&line, MDB_LABEL_POLYLINE, kNarrow | MDB_OBJ_LINE_TYPE_NAME));
    // A bare type 32 line: no text, not even its type's name.
    line = MDB_line_type();
    line.object.index = MDB_INDEX_UNKNOWN;
    line.object.label = MDB_NO_LABEL;
    line.object.type = 32;
    EXPECT_EQ("", Get(&line, MDB_LABEL_POLYLINE, kNarrow | MDB_OBJ_TYPE_NAME));
    // The same unlabelled line as type 35 does get a type name, so the exception for type 32 does
    // not extend to it.
    line.object.type = 35;
    EXPECT_EQ("Unknown", Get(&line, MDB_LABEL_POLYLINE, kNarrow | MDB_OBJ_TYPE_NAME));
    MDB_points_free(&polygon.points);
    MDB_points_free(&line.object.points);
}

TEST_F(ObjectLabelTest, LineTypesSteerTheFormatting) {
    // MDB_INDEX_EXTENDED selects the extended lines, which are numbered from 1 on their own: 1 is
    // the subtype 4 line and 2 the subtype 6 line, both with the same label. Type and subtype are
    // read back because the lookup takes them from the map.
    MDB_line_type line = Polyline(MDB_INDEX_EXTENDED | 1);
    EXPECT_EQ("A\x1E" "B\x1F" "C", Get(&line, MDB_LABEL_POLYLINE, kNarrow)) << "type 73, subtype 4";
    EXPECT_EQ(4, line.object.subtype);
    EXPECT_EQ(73, line.object.type);
    line = Polyline(MDB_INDEX_EXTENDED | 2);
    EXPECT_NE("A\x1E" "B\x1F" "C", Get(&line, MDB_LABEL_POLYLINE, kNarrow)) << "subtype 6 drops them";
    MDB_points_free(&line.object.points);
}

TEST_F(ObjectLabelTest, RoadItemsAndRoadNetworkEntries) {
    MDB_road_item_type item;
    // Only the road is set. The lookup follows it to the first label and stores that label's
    // offset in the item.
    item.road = road0;
    EXPECT_EQ("CO RD 12", Get(&item, MDB_LABEL_ROAD_ITEM, kNarrow));
    EXPECT_EQ(route, item.label);
    MDB_net_entry_type entry;
    entry.entry = mpl::test::NetEntry(1);
    EXPECT_EQ("NETWORK RD", Get(&entry, MDB_LABEL_NET_ENTRY, kNarrow)) << "the label whose value is the entry";
    EXPECT_EQ(network, entry.label);
    entry = MDB_net_entry_type();
    // The map has two entries, so number 7 lies past the end and gives MDB_NONE with an empty
    // text.
    entry.entry = mpl::test::NetEntry(7);
    EXPECT_EQ("", Get(&entry, MDB_LABEL_NET_ENTRY, kNarrow, 64, MDB_NONE));
    std::uint32_t reference = main;
    // An unknown kind is not an error: the call returns MDB_OK and leaves an empty text.
    EXPECT_EQ("", Get(&reference, 9, kNarrow)) << "another kind has no label";
}

// The cut depends on both the map number and the label offset, so the test varies one at a time:
// another map, then the matching pair, then the same text at another offset.
TEST(ObjectLabelMapTest, OneMapsTextsEndBeforeTheirTrailingCode) {
    TextMap_t map;
    const std::uint32_t before = map.labels.AddText("X");
    // Pads with zeros until the next label lands on 1420. X and its zero take two bytes, so if X
    // sat at 1, the next free offset would be 3 and 1417 bytes would be added. The assertion below
    // stops the test if the sum is off.
    map.labels.AppendData(Bytes_t(1420 - (before + 2), 0));
    ASSERT_EQ(1420u, map.labels.AddText("ROUTE 12 C123:45"));
    std::uint32_t other = map.labels.AddText("ROUTE 12 C123:45");
    map.objects = OneSubdivision({Line(1, 0, TwoPoints())});
    mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false));
    AddTextMap(*database, "00001234", map);
    MDB_work_area_tag_type area;
    ASSERT_EQ(MDB_OK, MDB_open_map(&area, "00001234", nullptr, mpl::test::ImageOf(database)));
    char text[64];
    std::uint32_t label = 1420;
    ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &label, MDB_LABEL_REFERENCE, text, sizeof text, kNarrow));
    EXPECT_STREQ("ROUTE 12 C123:45", text) << "another map keeps it";
    // Changing the number in the open work area is enough to be treated as the other map, without
    // building a second one.
    area.map_number = 0x200181;
    ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &label, MDB_LABEL_REFERENCE, text, sizeof text, kNarrow));
    EXPECT_STREQ("ROUTE 12", text);
    ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &other, MDB_LABEL_REFERENCE, text, sizeof text, kNarrow));
    EXPECT_STREQ("ROUTE 12 C123:45", text) << "another label keeps it";

    MDB_close_map(&area);
}

TEST(ObjectLabelMapTest, LabelPairsCompareInTheirTablesOrder) {
    TextMap_t map;
    mpl::test::ByteWriter_t table;
    // The search needs the records in text order, and the repeated BETA lets it report more than
    // one match.
    for (const char* text : {"ALPHA", "BETA", "BETA", "GAMMA"}) table.U24(map.labels.AddText(text));
    map.labels.SetSection(10, LblSection_t{0, static_cast<std::uint32_t>(table.Size()), 3}, table.Get());
    map.objects = OneSubdivision({Line(1, 0, TwoPoints())});
    mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false));
    AddTextMap(*database, "00001234", map);
    MDB_work_area_tag_type area;
    ASSERT_EQ(MDB_OK, MDB_open_map(&area, "00001234", nullptr, mpl::test::ImageOf(database)));
    MDB_label_pair_search_type search;
    search.work_area = &area;
    search.table_position = area.lbl.sections[10].position;
    search.record_size = 3;
    struct Case_t {
        const char* key;
        std::int32_t count;
        // The first match, or where the key would be inserted if there is none: BETA fills records
        // 1 and 2, giving count 2 and index 1, while ZETA sorts after all four records and gives
        // 4.
        std::int32_t index;
    } const cases[] = {{"BETA", 2, 1}, {"ALPHA", 1, 0}, {"ZETA", 0, 4}, {"AARDVARK", 0, 0}};
    for (const Case_t& c : cases) {
        search.first = c.key;
        std::int32_t index = -1;
        // Both bounds are inclusive, so 0 to 3 covers the four records. Finding nothing still
        // leaves the search's error at MDB_OK.
        EXPECT_EQ(c.count, MDB_binary_search(MDB_label_pair_compare, &search, 0, 3, &index)) << c.key;
        EXPECT_EQ(c.index, index) << c.key;
        EXPECT_EQ(MDB_OK, search.error);
    }
    MDB_close_map(&area);
    // Counted while the database reference is still in scope, so the result does not rely on its
    // destructor.
    EXPECT_EQ(0, mpl::test::MemoryFile_t::LiveCount());
}

TEST(ObjectLabelMapTest, AttachedTextsKeepTheirKindUnit) {
    TextMap_t map;
    const std::uint32_t east = map.labels.AddText("EAST");
    // The attached text names these records by number from 1: bytes 1, 2 and 3 give N, o and then,
    // after a space, the label EAST, which together read No EAST.
    std::vector<mpl::test::AttachedRecord_t> records(3);
    records[0].character = 'N';
    records[1].character = 'o';
    records[2].label = east;
    records[2].space = true;
    map.labels.SetAttachedTable(records, 0x1 | (0x11 << 8), 5);
    std::uint32_t label =
        map.labels.AddText("MAIN", map.labels.AttachedTrailer(mpl::test::AttachedText_t{"\x01\x02\x03", 0, 0, false, {}}));
    map.objects = OneSubdivision({Line(1, 0, TwoPoints())});
    mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false));
    AddTextMap(*database, "00001234", map);
    MDB_work_area_tag_type area;
    ASSERT_EQ(MDB_OK, MDB_open_map(&area, "00001234", nullptr, mpl::test::ImageOf(database)));
    std::string text(64, '\x55');
    // Other options give way to the attached text's.
    ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &label, MDB_LABEL_REFERENCE, text.data(), 64,
                                           MDB_LBL_ATTACHED | kNarrow | MDB_OBJ_CONVERT | MDB_LBL_SECOND_ONLY));
    // The text opens with a unit for its kind, and the label's own text, MAIN, does not appear.
    EXPECT_EQ("\x09No EAST", Narrow(text));
    // Refilled so that bytes left by the narrow call cannot pass for the wide result.
    text.assign(64, '\x55');
    ASSERT_EQ(MDB_OK, MDB_get_object_label(&area, &label, MDB_LABEL_REFERENCE, text.data(), 64, MDB_LBL_ATTACHED));
    EXPECT_EQ('\x09', text[0]) << "the kind unit stays a byte";
    // Since the kind takes a single byte, the UTF-16 units start at offset 1, not 2.
    EXPECT_EQ("No EAST", FromWide(text.substr(1)));
    MDB_close_map(&area);
}

}  // namespace
