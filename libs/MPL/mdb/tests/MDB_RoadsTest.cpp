// Road records of both layouts read back from tables, the road label rules,
// the label choice along continuation roads, the address walk, the direction
// suffix, the road label readers and the road-reference section.

#include "MDB_TextMapTestSupport.h"

#include "MPL_TestHooks.h"

#include <cstring>

namespace {

using namespace mdb::test;
using mpl::test::BitRoad_t;
using mpl::test::ByteRoad_t;
using mpl::test::RoadLabel_t;
using mpl::test::RoadLine_t;
using mpl::test::RoadNet_t;

// The labels are moved into the road, and its other fields keep the fixture's defaults.
ByteRoad_t RoadOf(std::vector<RoadLabel_t> labels) {
    ByteRoad_t road;
    road.labels = std::move(labels);
    return road;
}

// The order of calls matters here. Text must run at least once before OpenRoads, because OpenRoads
// takes names.at(0) for the third polyline and that throws on an empty list. Read and the refs
// entries are of use only after OpenRoads has filled refs.
class RoadsTest : public TextMapTest {
protected:
    // A map whose road network holds the roads; its first polylines draw
    // road 0 and 1, the third has a label of its own.
    void OpenRoads(const std::vector<ByteRoad_t>& roads, std::uint8_t shift = 0) {
        RoadNet_t net;
        net.roads = mpl::test::BuildByteRoads(roads, shift);
        net.shift = shift;
        // The header byte at 53 is 1: roads may have address blocks.
        net.net.byte53 = 1;
        // The references run parallel to the roads passed in, so refs[i] is how the map names
        // roads[i].
        refs = net.roads.references;
        map.net = net;
        std::vector<mpl::test::StdLine_t> lines;
        for (std::size_t i = 0; i < 3; ++i) {
            // Bit 23 tells a road reference from a label offset in a polyline's label field. The
            // third polyline takes the first text even if there are more roads, and with a single
            // road the second polyline takes it too.
            const std::uint32_t field = i < refs.size() && i < 2 ? 0x800000 | refs[i] : names.at(0);
            // Bit 6 of the type byte is the direction flag and the low bits are the type, so the
            // three polylines read back as types 1, 2 and 3. The argument of TwoPoints gives each
            // a place of its own.
            lines.push_back(Line(static_cast<std::uint8_t>(0x40 | (i + 1)), field, TwoPoints(10 * std::int32_t(i))));
        }
        map.objects = OneSubdivision(lines);
        Open(map);
    }

    std::uint32_t Text(const std::string& text) {
        const std::uint32_t label = map.labels.AddText(text);
        names.push_back(label);
        return label;
    }

    // The check is not fatal, so the record is returned even when the result differs from the
    // expected one. No polyline is passed, so this read hands back no points.
    MDB_road_type Read(std::size_t i, int expected = MDB_OK) {
        MDB_road_type road;
        road.reference = refs.at(i);
        EXPECT_EQ(expected, MDB_road_read(&area, &road, 0, nullptr, 0)) << "road " << i;
        return road;
    }

    TextMap_t map;
    std::vector<std::uint32_t> refs;
    std::vector<std::uint32_t> names;
};

TEST_F(RoadsTest, ByteLayoutRecordsReadBackWithTheirPrefixBytes) {
    Text("MAIN");
    ByteRoad_t single;
    single.labels = {RoadLabel_t{0x123}};
    single.length = 0x10;
    ByteRoad_t valued;
    valued.labels = {RoadLabel_t{0x11, 0x2222}, RoadLabel_t{0x33}};
    valued.acceptance = 0xF2;
    valued.flags = 0x12;
    // Each polyline entry takes 3 bytes in the reference list. The three entries here therefore
    // end 9 bytes on, though only the two on level 0 enter the polyline count.
    valued.levels = {{RoadLine_t{1, 1}, RoadLine_t{2, 1}}, {RoadLine_t{3, 1}}};
    ByteRoad_t coded;
    // The members are label, value, direction code and language. The empty value means that none
    // is stored for the label.
    coded.labels = {RoadLabel_t{1, {}, 4, 1}, RoadLabel_t{2, {}, 8, 2}, RoadLabel_t{3, {}, 12, 3}};
    coded.acceptance = 0x30;
    coded.direction_codes = true;
    coded.language_width = 6;
    coded.prefix_bit1 = true;
    coded.wide_counts = true;
    OpenRoads({single, valued, coded}, 1);

    const MDB_road_type a = Read(0);
    EXPECT_EQ(0x123u, a.labels[0].label);
    EXPECT_EQ(MDB_NO_LABEL, a.labels[1].label);
    EXPECT_EQ(0xF0, a.acceptance) << "flags bit 2 set: no acceptance byte";
    // The stored length counts units of 256, so 0x10 reads back as 0x1000.
    EXPECT_EQ(0x1000u, a.length);
    EXPECT_EQ(1, a.polylines);
    EXPECT_EQ(a.references + 3, a.references_end);

    const MDB_road_type b = Read(1);
    EXPECT_EQ(0x11u, b.labels[0].label);
    EXPECT_EQ(0x2222u, b.labels[0].value);
    EXPECT_EQ(0x33u, b.labels[1].label) << "the second value took three more bytes";
    EXPECT_EQ(0xF2, b.acceptance);
    EXPECT_EQ(1, b.flag1);
    EXPECT_EQ(1, b.flag4) << "the header allows address blocks";
    EXPECT_EQ(2, b.polylines) << "level 0 holds two of the three";
    EXPECT_EQ(b.references + 9, b.references_end);
    EXPECT_EQ(area.tre.highest_level, b.top_level) << "the map has no higher level";

    const MDB_road_type c = Read(2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::uint32_t(i + 1), c.labels[i].label);
        EXPECT_EQ(std::uint8_t(4 * (i + 1)), c.direction[i]) << i;
        EXPECT_EQ(std::uint8_t(i + 1), c.language[i]) << i;
    }
    EXPECT_EQ(0x30, c.acceptance);
    EXPECT_EQ(1, c.flag_prefix1);

    MDB_road_type none;
    none.reference = MDB_NO_LABEL;
    EXPECT_EQ(MDB_NONE, MDB_road_read(&area, &none, 0, nullptr, 0));
    // This is the largest reference that leaves bit 23 clear. A reference past the byte records
    // answers MDB_NONE, while the bit-stream layout answers MDB_FAIL in the same situation.
    none.reference = 0x7FFFFF;
    EXPECT_EQ(MDB_NONE, MDB_road_read(&area, &none, 0, nullptr, 0)) << "beyond the road data";
    // The box runs north, east, south, west. With 32 bits for the full circle, 0x40000000 is a
    // quarter of it, or 90 degrees north.
    EXPECT_EQ(0x40000000, none.box[0]) << "the whole world";
}

TEST_F(RoadsTest, TheBoxComesFromTheRoadsPolylinesWidenedByAGridStep) {
    Text("MAIN");
    ByteRoad_t road;
    road.labels = {RoadLabel_t{1}};
    // This names polyline 1 of subdivision 1, which OpenRoads draws with TwoPoints(0). The
    // expected box is worked out from the same points.
    road.levels = {{RoadLine_t{1, 1}}};
    OpenRoads({road});
    MDB_road_type record;
    record.reference = refs[0];
    MDB_line_type line;
    // Passing a line lets the read fetch the road's polylines and take the box from their points.
    // Without one, the box cannot be checked against the drawing.
    ASSERT_EQ(MDB_OK, MDB_road_read(&area, &record, 0, &line, 2));
    const std::vector<Coord_t> points = TwoPoints(0);
    const Box_t box = BoxOf(points);
    EXPECT_EQ(box.north + 256, record.box[0]);
    EXPECT_EQ(box.east + 256, record.box[1]);
    EXPECT_EQ(box.south - 256, record.box[2]);
    EXPECT_EQ(box.west - 256, record.box[3]);
    // The read left point storage in the line, and releasing it is up to the caller.
    MDB_points_free(&line.object.points);
}

TEST_F(RoadsTest, LabelsCountAsNamesByAcceptanceShieldsAndDesignations) {
    Text("MAIN");
    // The texts under test are passed in directly, so the map only has to supply an open area.
    OpenRoads({RoadOf({RoadLabel_t{0}})});
    // The low bits of the acceptance byte judge a label by its position: MAIN is a name under 0xF2
    // at index 0 but not at index 1, and under 0xF0 even at index 3. The texts with a leading
    // control byte are split into two literals because a hex escape takes in every hex digit after
    // it, so the 95 would otherwise become part of the escape.
    struct Case_t {
        std::uint8_t acceptance;
        const char* text;
        std::uint32_t index;
        bool name;
    } const cases[] = {
        {0xF0, "MAIN", 3, true},        {0xF2, "MAIN", 0, true},      {0xF2, "MAIN", 1, false},
        {0xF6, "MAIN", 0, false},       {0xF0, "", 0, false},         {0xF0, "CO RD 12", 0, false},
        {0xF0, "SR-7", 0, false},       {0xF0, "COUNTY RD", 0, true}, {0xF0, "\x01" "95", 0, true},
        {0xF0, "\x01" "9 5", 0, false}, {0xF0, "\x02" "66", 0, false}, {0xF0, "\x04" "12", 0, false},
        {0xF1, "\x04" "12", 0, false},  {0xF5, "\x04" "12", 0, true},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(c.name, MDB_label_is_name(c.acceptance, &area, c.text, c.index))
            << std::hex << int(c.acceptance) << " \"" << c.text << "\" " << c.index;
    }
}

TEST_F(RoadsTest, TheLabelChoicePrefersNamesInTheUsersLanguageAcrossContinuationRoads) {
    const std::uint32_t co = Text("CO RD 12");
    const std::uint32_t sr = Text("SR-7");
    const std::uint32_t main = Text("MAIN");
    const std::uint32_t shield = Text("\x02" "66");
    const std::uint32_t other = Text("OTHER");
    ByteRoad_t designations;
    // Two route designations stand before the name, so the choice has to pass over indexes 0 and 1
    // and report index 2.
    designations.labels = {RoadLabel_t{co}, RoadLabel_t{sr}, RoadLabel_t{main}};
    ByteRoad_t shielded;
    shielded.labels = {RoadLabel_t{shield}, RoadLabel_t{main}};
    // Four route numbers, then the name on the continuation road.
    ByteRoad_t first;
    first.labels = {RoadLabel_t{co}, RoadLabel_t{sr}, RoadLabel_t{co}, RoadLabel_t{sr}};
    first.acceptance = 0xF0;
    // A continuation is given as a position in the list passed to OpenRoads. Position 3 is the
    // road called second, so adding or reordering roads there means changing these numbers.
    first.continuation = 3;
    ByteRoad_t second;
    second.labels = {RoadLabel_t{other}};
    // A chain that comes back: A, B, A ...
    ByteRoad_t loop_a;
    loop_a.labels = {RoadLabel_t{co}, RoadLabel_t{sr}, RoadLabel_t{co}, RoadLabel_t{sr}};
    loop_a.acceptance = 0xF0;
    loop_a.continuation = 5;
    ByteRoad_t loop_b = loop_a;
    // Positions 4 and 5 point at each other and neither road holds a name, so a search for one
    // finds no natural end.
    loop_b.continuation = 4;
    OpenRoads({designations, shielded, first, second, loop_a, loop_b});

    // The follow and shield columns are the call's last two arguments, and holder is the road that
    // owns the chosen label. Road 2 shows the effect of follow: with it the choice moves to OTHER
    // on road 3, without it the choice falls back to the road's own first label.
    struct Case_t {
        std::size_t road;
        int follow;
        int shield;
        std::uint32_t label;
        std::uint32_t index;
        std::size_t holder;
    } const cases[] = {
        {0, 1, 0, main, 2, 0}, {1, 1, 1, shield, 0, 1}, {1, 1, 0, main, 1, 1},
        {2, 1, 0, other, 0, 3}, {2, 0, 0, co, 0, 2},
    };
    for (const Case_t& c : cases) {
        // The call writes the holder's reference back through this variable, so each row needs a
        // fresh copy of the starting road.
        std::uint32_t road = refs[c.road];
        std::uint32_t label = 0;
        // No row expects index 9, so a call that leaves the index unwritten is noticed.
        std::uint32_t index = 9;
        ASSERT_EQ(MDB_OK, MDB_road_pick_label(&area, &road, &label, &index, c.follow, c.shield)) << c.road;
        EXPECT_EQ(c.label, label) << "road " << c.road << " follow " << c.follow;
        EXPECT_EQ(c.index, index) << c.road;
        EXPECT_EQ(refs[c.holder], road) << c.road;
    }
    std::uint32_t road = refs[4];
    std::uint32_t label = 0;
    std::uint32_t index = 0;
    EXPECT_EQ(MDB_FAIL, MDB_road_pick_label(&area, &road, &label, &index, 1, 0)) << "a chain that never ends";
    // A failure does not mean untouched outputs. The label already holds the first label of the
    // chain, and a caller has to go by the return code.
    EXPECT_EQ(co, label) << "what was chosen before stays";
}

TEST_F(RoadsTest, TheAddressWalkReachesTheContinuationRoad) {
    Text("MAIN");
    // Acceptance 0xF8: the continuation right after the references.
    ByteRoad_t plain;
    plain.labels = {RoadLabel_t{1}};
    plain.acceptance = 0xF0;
    // The road continues to itself. That does no harm here, since the address read reports the
    // continuation without following it.
    plain.continuation = 0;
    // An address block: postal code form 2 (2 bytes for 300 codes), city
    // form 2 (1 byte for 100 cities), numbers form 0 (a 1-byte length),
    // then an item list with a data block of 0 + 24 + 1 bytes.
    ByteRoad_t addressed = plain;
    // Bit 4 announces an address block. It takes effect only because OpenRoads sets the header
    // byte that permits such blocks.
    addressed.flags = 0x50;
    addressed.acceptance = 0x10;
    mpl::test::ByteWriter_t tail;
    // After the leading word come postal code 299, city 99, a length of 2 and the two number bytes
    // it covers, 8 bytes in all. Both indexes are the last valid ones for tables of 300 and 100
    // entries.
    tail.U16(0x2800).U16(299).U8(99).U8(2).U16(0xAAAA);
    tail.U8(0x20).U8(0x0C).U8(3).Zeros(25);
    addressed.tail = tail.Get();
    // The entry counts decide how wide the indexes in the address block are: 900 bytes of 3-byte
    // records make 300 codes, too many for one byte. Both sections must be set before OpenRoads
    // builds the map.
    map.labels.SetSection(8, mpl::test::LblSection_t{0, 900, 3}, Bytes_t(300 * 3, 0));
    map.labels.SetSection(4, mpl::test::LblSection_t{0, 300, 3}, Bytes_t(100 * 3, 0));
    ByteRoad_t cut = addressed;
    // Twelve bytes keep the 8-byte head, the 3 bytes that open the item list and just 1 of its 25
    // data bytes. The road has to stay last in the list, or the missing bytes would be read from
    // the next record.
    cut.tail.resize(12);
    cut.continuation.reset();
    // Bit 3 promises a continuation. It is set by hand because this road has none to give, so the
    // walk has to go looking for it behind the cut block.
    cut.acceptance = 0x18;
    OpenRoads({plain, addressed, cut});
    ASSERT_EQ(300u, area.lbl.sections[8].count);

    MDB_road_address_type address;
    MDB_road_type road = Read(0);
    ASSERT_EQ(MDB_OK, MDB_road_read_address(&area, &road, &address));
    EXPECT_EQ(refs[0], address.continuation);
    road = Read(1);
    ASSERT_EQ(MDB_OK, MDB_road_read_address(&area, &road, &address));
    EXPECT_EQ(299u, address.postal_code);
    EXPECT_EQ(99u, address.city);
    EXPECT_EQ(2u, address.numbers_length);
    EXPECT_EQ(refs[0], address.continuation);
    // The tail has 8 + 3 + 25 = 36 bytes, and the continuation reference adds 3, which makes 39.
    EXPECT_EQ(std::uint32_t(tail.Size() + 3), address.size);
    // The last road's block runs past the road data: the walk stops there.
    road = Read(2);
    EXPECT_EQ(MDB_FAIL, MDB_road_read_address(&area, &road, &address));
    // The same address record held refs[0] from the read before, so this also shows that a failing
    // walk does not leave the old continuation in place.
    EXPECT_EQ(MDB_NO_LABEL, address.continuation);
}

TEST_F(RoadsTest, DirectionSuffixesAreAppendedWhenTheBufferHasRoom) {
    const std::uint32_t main = Text("MAIN");
    const std::uint32_t high = Text("HIGH");
    ByteRoad_t road;
    // The two labels carry different direction codes, 4 and 8. The suffix thus shows which of the
    // road's labels was matched with the line's label.
    road.labels = {RoadLabel_t{main, {}, 4}, RoadLabel_t{high, {}, 8}};
    road.direction_codes = true;
    OpenRoads({road});
    MDB_line_type line;
    line.road = refs[0];
    // The text with its suffix fills 7 bytes including the terminator, but the call wants one
    // more: size 8 gets the suffix and size 7 leaves the text as it was.
    struct Case_t {
        std::uint32_t label;
        std::uint32_t size;
        const char* text;
    } const cases[] = {{main, 16, "MAIN W"}, {high, 16, "HIGH O"}, {main, 8, "MAIN W"}, {main, 7, "MAIN"}};
    for (const Case_t& c : cases) {
        // The suffix is appended in place, so each row starts again from a cleared buffer.
        char text[16] = {};
        std::strcpy(text, c.label == main ? "MAIN" : "HIGH");
        line.object.label = c.label;
        MDB_label_add_direction(&area, &line, text, c.size, area.lbl.code_page);
        EXPECT_STREQ(c.text, text) << c.size;
    }
    // Another code page goes through the program's hook, with the same letter.
    const std::uint32_t other = area.lbl.code_page == 1252 ? 1250 : 1252;
    char high_text[16] = "HIGH";
    line.object.label = high;
    EXPECT_EQ(1, MDB_label_add_direction(&area, &line, high_text, sizeof high_text, other));
    EXPECT_STREQ("HIGH O", high_text);
    char text[16] = "MAIN";
    line.object.label = main;
    // The direction codes are stored with the road. A line that has a label but no road gets no
    // suffix, and the call returns 0.
    line.road = MDB_NO_LABEL;
    EXPECT_EQ(0, MDB_label_add_direction(&area, &line, text, sizeof text, area.lbl.code_page));
}

TEST_F(RoadsTest, RoadLabelReadersTakeLabelsByIndexValueAndAll) {
    Text("MAIN");
    ByteRoad_t road;
    road.labels = {RoadLabel_t{0x10}, RoadLabel_t{0x20, 0x77}, RoadLabel_t{0x30}};
    road.acceptance = 0xF5;
    road.levels = {{RoadLine_t{7, 0x0102}}};
    OpenRoads({road});
    std::uint32_t labels[4] = {};
    std::uint32_t flags = 0;
    // With no value to look for, the fourth argument is an index from 0 to 3, and 4 asks for all
    // the labels at once. Slots past the road's last label are filled with MDB_NO_LABEL, so the
    // array must have room for four.
    ASSERT_EQ(MDB_OK, MDB_road_labels(&area, refs[0], MDB_NO_LABEL, 4, labels, &flags));
    EXPECT_EQ((std::vector<std::uint32_t>{0x10, 0x20, 0x30, MDB_NO_LABEL}), std::vector<std::uint32_t>(labels, labels + 4));
    // The flags are the low bits of the acceptance byte: 0xF5 gives 5.
    EXPECT_EQ(5u, flags);
    // A value other than MDB_NO_LABEL picks the label stored with that value. Here 0x77 belongs to
    // the second label, although the index argument is 0.
    ASSERT_EQ(MDB_OK, MDB_road_labels(&area, refs[0], 0x77, 0, labels, nullptr));
    EXPECT_EQ(0x20u, labels[0]);
    EXPECT_EQ(MDB_NONE, MDB_road_labels(&area, refs[0], 0x78, 0, labels, nullptr));
    ASSERT_EQ(MDB_OK, MDB_road_labels(&area, refs[0], MDB_NO_LABEL, 2, labels, nullptr));
    EXPECT_EQ(0x30u, labels[0]);
    // The road has labels at indexes 0 to 2, so index 3 is within the allowed range yet finds
    // nothing.
    EXPECT_EQ(MDB_NONE, MDB_road_labels(&area, refs[0], MDB_NO_LABEL, 3, labels, nullptr));
    EXPECT_EQ(MDB_NONE, MDB_road_labels(&area, MDB_NO_LABEL, MDB_NO_LABEL, 0, labels, nullptr));

    std::uint32_t reference = 0;
    MDB_road_first_polyline(&area, refs[0], &reference);
    // The polyline's index sits in the low part and the subdivision number in the upper 16 bits,
    // giving 0x01020007.
    EXPECT_EQ(7u + (0x0102u << 16), reference);
    MDB_road_first_polyline(&area, 0x7FFFFF, &reference);
    // The variable held the previous result, so an unknown road must overwrite it and not merely
    // leave it alone.
    EXPECT_EQ(MDB_NO_LABEL, reference);
}

TEST_F(RoadsTest, BitStreamRoadsCarryTheirLabelDetails) {
    BitRoad_t road;
    road.labels = {RoadLabel_t{0x10, {}, 3, 1}, RoadLabel_t{0x20, {}, 4, 2}, RoadLabel_t{0x30, {}, 0, 3}};
    // The acceptance value is derived from these bits as the position of the first label without
    // the bit, counted from 1. That is label 2, so 3; with 8 added for the continuation the byte
    // becomes 0xFB.
    road.bit22 = {true, true, false};
    road.skipped = Bytes_t{1, 2, 3};
    road.detail = true;
    road.direction_codes = true;
    road.language_width = 4;
    road.continuation = 0x4321;
    BitRoad_t bare;
    RoadNet_t net;
    net.roads = mpl::test::BuildBitRoads({road, bare});
    net.bit_stream = true;
    map.net = net;
    map.objects = OneSubdivision({Line(1, 0, TwoPoints())});
    Open(map);
    MDB_road_type record;
    record.reference = net.roads.references[0];
    ASSERT_EQ(MDB_OK, MDB_road_read(&area, &record, 0, nullptr, 0));
    EXPECT_EQ(0x10u, record.labels[0].label);
    EXPECT_EQ(0x30u, record.labels[2].label);
    EXPECT_EQ(0xF0 | 3 | 8, record.acceptance) << "label 2 is the first without bit 22; a continuation";
    EXPECT_EQ(0x4321u, record.continuation);
    EXPECT_EQ(3, record.direction[0]);
    EXPECT_EQ(4, record.direction[1]);
    EXPECT_EQ(2, record.language[1]);
    EXPECT_EQ(3, record.language[2]);
    // Records of this layout give no polyline count, which 0xFFFF stands for, and their box is
    // that of the whole map area.
    EXPECT_EQ(0xFFFF, record.polylines);
    EXPECT_EQ(area.bounds[0], record.box[0]);
    // The record is reset so that nothing from the first road can pass for a result of the second.
    record = MDB_road_type();
    record.reference = net.roads.references[1];
    ASSERT_EQ(MDB_OK, MDB_road_read(&area, &record, 0, nullptr, 0));
    EXPECT_EQ(0u, record.labels[0].label) << "a road without labels has label 0";
    EXPECT_EQ(MDB_NO_LABEL, record.continuation);
    record.reference = 0x100000;
    EXPECT_EQ(MDB_FAIL, MDB_road_read(&area, &record, 0, nullptr, 0)) << "beyond the section";
}

TEST_F(RoadsTest, PolylinesSplitTheirLabelFieldAndTypeByte) {
    Text("MAIN");
    OpenRoads({RoadOf({RoadLabel_t{1}})});
    MDB_line_type line;
    line.object.subdivision = 1;
    // Polylines are counted from 1 within their subdivision. The map has three, so index 9 further
    // down finds none.
    line.object.index = 1;
    ASSERT_EQ(MDB_OK, MDB_polyline_fetch(&area, &line, 0, nullptr));
    EXPECT_EQ(refs[0], line.road);
    EXPECT_EQ(MDB_NO_LABEL, line.object.label);
    EXPECT_EQ(1, line.object.type) << "0x41: type 1 with the direction flag";
    EXPECT_EQ(1, line.direction);
    line.object.index = 3;
    ASSERT_EQ(MDB_OK, MDB_polyline_fetch(&area, &line, 0, nullptr));
    // The line still held the road of the first polyline, so the fetch has to clear the road when
    // the field turns out to be a label.
    EXPECT_EQ(MDB_NO_LABEL, line.road);
    EXPECT_EQ(names[0], line.object.label);
    EXPECT_EQ(3, line.object.type);
    line.object.index = 9;
    EXPECT_EQ(MDB_NONE, MDB_polyline_fetch(&area, &line, 0, nullptr));
    MDB_points_free(&line.object.points);
}

// The road-reference section: blocks of 1-byte, 2-byte and 10-bit entries.
class RoadRefTest : public TextMapTest {
protected:
    // The bytes become the fifth section of subdivision 1. The subdivision must be selected and
    // then split into its sections before an entry can be sought, and each call reopens the map.
    void OpenSection(const Bytes_t& fifth) {
        TextMap_t map;
        map.objects = OneSubdivision({Line(1, 0, TwoPoints())});
        map.objects.levels[0].subdivisions[0].fifth = fifth;
        mpl::test::Nod_t nod;
        nod.section6 = {127, 300};
        nod.section6_record_size = 1;
        map.nod = nod;
        Open(map);
        ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 1, 0));
        ASSERT_EQ(MDB_OK, MDB_subdiv_split_sections(&area));
    }
};

TEST_F(RoadRefTest, EntriesAreSoughtInStorageOrder) {
    using mpl::test::RoadRefEntry_t;
    // Entries are pairs of low and high parts. The block is built as two 1-byte, three 2-byte and
    // one 10-bit entry, in that order. The 1-byte entries have a high part of 0, and the 10-bit
    // one has 2 bits for it, so at most 3.
    const std::vector<RoadRefEntry_t> first = {{10, 0}, {11, 0}, {12, 0x21}, {13, 1}, {14, 4}, {15, 2}};
    const std::vector<RoadRefEntry_t> second = {{20, 0}, {21, 0x33}, {22, 3}};
    Bytes_t fifth = mpl::test::RoadRefBlock(0x1234, 2, 3, 1, first);
    const Bytes_t more = mpl::test::RoadRefBlock(0x0102, 1, 1, 1, second);
    fifth.insert(fifth.end(), more.begin(), more.end());
    OpenSection(fifth);
    const std::vector<RoadRefEntry_t> expected[] = {first, second};
    // Entry numbers start at 1 and run on across the blocks: 1 to 6 lie in the first and 7 to 9 in
    // the second.
    std::uint32_t entry = 1;
    for (int b = 0; b < 2; ++b) {
        for (const auto& e : expected[b]) {
            ASSERT_EQ(MDB_OK, MDB_roadref_seek(&area, entry)) << entry;
            EXPECT_EQ(e.low, area.routing.roadref.low) << entry;
            EXPECT_EQ(e.high, area.routing.roadref.high) << entry;
            EXPECT_EQ(b == 0 ? 0x1234u : 0x0102u, area.routing.roadref.base) << entry;
            ++entry;
        }
    }
    // Reading on from entry 1 walks every entry and crosses the block.
    ASSERT_EQ(MDB_OK, MDB_roadref_seek(&area, 1));
    for (std::uint32_t i = 2; i <= 9; ++i) {
        ASSERT_EQ(MDB_OK, MDB_roadref_next_entry(&area)) << i;
        // Entry 6 is first[5] and entry 7 is second[0], so the step from 6 to 7 is the one that
        // crosses into the next block.
        const auto& e = i <= 6 ? first[i - 1] : second[i - 7];
        EXPECT_EQ(e.low, area.routing.roadref.low) << i;
    }
    EXPECT_EQ(MDB_NONE, MDB_roadref_seek(&area, 10));
    EXPECT_EQ(MDB_NONE, MDB_roadref_seek(&area, 0));
}

TEST_F(RoadRefTest, DamagedBlockHeadsFail) {
    // The damaged bytes are the whole section, so even entry 1 can only be reached through the bad
    // head.
    OpenSection(Bytes_t{0x01, 0x00});
    EXPECT_EQ(MDB_FAIL, MDB_roadref_seek(&area, 1)) << "a block of length 0";
    OpenSection(Bytes_t{0x05, 0x3F, 0x00, 0x00});
    EXPECT_EQ(MDB_FAIL, MDB_roadref_seek(&area, 1)) << "too short for its counts";
}

}  // namespace

namespace {

TEST_F(RoadRefTest, LabelLanguageListsGiveTheLabelInTheUsersLanguage) {
    mpl::test::ByteWriter_t list;
    // In each entry the label is in the low bits, the language starts at bit 24 and the kind is in
    // the top two bits. The last two entries share language 4 but have kinds 1 and 2, which makes
    // the choice depend on the kind.
    list.U8(0x40 | 2).U32(0x111 | (3u << 24)).U32(0x333 | (1u << 22) | (4u << 24) | 0x40000000u);
    list.U32(0x222 | (4u << 24) | 0x80000000u);
    mpl::test::RgnBlobs_t rgn;
    // The list is preceded by its length in bytes, so it has to be complete before its size is
    // taken.
    rgn.tail = mpl::test::Varint(static_cast<std::uint32_t>(list.Size()));
    rgn.tail.insert(rgn.tail.end(), list.Get().begin(), list.Get().end());
    TextMap_t map;
    map.objects = OneSubdivision({Line(1, 0, TwoPoints())});
    map.blobs = rgn;
    Open(map);
    const std::uint32_t position = mpl::test::RgnTailPosition(rgn);
    std::uint32_t chosen = 0;
    std::uint32_t index = 9;
    ASSERT_EQ(MDB_OK, MDB_label_in_language(&area, position, 0x99, &chosen, &index));
    EXPECT_EQ(0x333u, chosen) << "the first of kind 0 or 1 in language 4";
    // The own label counts as index 0 and 0x111 as index 1, which puts 0x333 at index 2.
    EXPECT_EQ(2u, index);
    mpl::test::SetLanguage(2);
    ASSERT_EQ(MDB_OK, MDB_label_in_language(&area, position, 0x99, &chosen, &index));
    EXPECT_EQ(0x99u, chosen) << "the own label (language 2)";
    mpl::test::SetLanguage(9);
    ASSERT_EQ(MDB_OK, MDB_label_in_language(&area, position, 0x99, &chosen, &index));
    EXPECT_EQ(0x99u, chosen) << "no label in language 9";
    // Language 4 does have an entry in the list. Getting the own label here is therefore due to
    // the absent list position and not to the language.
    mpl::test::SetLanguage(4);
    ASSERT_EQ(MDB_OK, MDB_label_in_language(&area, MDB_NO_LABEL, 0x99, &chosen, &index));
    EXPECT_EQ(0x99u, chosen);

    MDB_langlist_type reader;
    ASSERT_EQ(MDB_OK, MDB_langlist_open(&area, position, 0x99, &reader));
    // There is room for one entry more than the own label and the three listed ones, so that the
    // filling of unused entries can be seen.
    MDB_label_lang_type entries[5];
    std::uint32_t count = 0;
    ASSERT_EQ(MDB_OK, MDB_langlist_read(&area, &reader, entries, 5, &count));
    ASSERT_EQ(4u, count);
    EXPECT_EQ(2, entries[0].language);
    EXPECT_EQ(0xFF, entries[2].flag);
    EXPECT_EQ(1, entries[2].kind);
    EXPECT_EQ(0xFF, entries[4].language) << "unused entries are filled with 0xFF";
    // The reader keeps its place. The first read took the entire list, so a second one has nothing
    // left, while a capacity of 0 is an error of its own.
    EXPECT_EQ(MDB_NONE, MDB_langlist_read(&area, &reader, entries, 5, &count));
    EXPECT_EQ(MDB_FAIL, MDB_langlist_read(&area, &reader, entries, 0, &count));
}

}  // namespace
