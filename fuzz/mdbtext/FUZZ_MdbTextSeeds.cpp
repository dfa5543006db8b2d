// Writes the seeds of the label text, map summary and type subfile fuzz
// targets from the fixture builder (never from the reader):
//
//   mdbtext_fuzz_seeds <fuzz/corpus>
//
// mdb_label_text: label subfiles of each encoding (the coded ones with their
// code table, a word table and an attached text) with place tables;
// mdb_map_info: tree subfiles with overview tables and label subfiles with
// section 14, and a package with a marine section; mdb_typ: type subfiles
// with point, line and area styles, names and fonts; mdb_route: routing node
// subfiles with a road over two blocks in both link-list forms;
// mdb_route_road: that road with shape data (one coded record, parts with an
// anchored start, higher-level records) and its road coding table.
#include "FUZZ_MdbWindows.h"
#include "MDB_pub_lib_eplt.h"
#include "MPL_InfoFixture.h"
#include "MPL_LabelFixture.h"
#include "MPL_NodFixture.h"
#include "MPL_TypFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using mpl::test::Bytes_t;

// Turns a window size into its index in fuzz::MdbWindows, which the seeds carry as their first
// byte because the targets pass that byte to fuzz::MdbWindow. A size the table does not list gives
// 0 without an error, so the sizes used below have to stay in step with the table.
std::uint8_t Selector(std::uint32_t window) {
    for (std::uint32_t i = 0; i < fuzz::MdbWindowCount; ++i) {
        if (fuzz::MdbWindows[i] == window) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

// Replaces a file of the same name from an earlier run and creates the target's folder if needed.
// A failed write ends the whole program with status 1, leaving the seeds written before it in
// place.
void Write(const std::filesystem::path& path, const Bytes_t& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void Append(Bytes_t& out, const Bytes_t& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Writes the low byte first, so 0x1234 becomes 34 12. A value above 0xFFFF ends the program: a cut
// length would make the target split the seed at the wrong byte, and the subfiles after it would
// be read from the wrong place.
void PutU16(Bytes_t& out, std::size_t value) {
    if (value > 0xFFFF) {
        std::fprintf(stderr, "a seed's part is too long\n");
        std::exit(1);
    }
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Lays out one label seed: window index, options as two 16-bit halves with the low half first,
// eight 16-bit labels, the label subfile's length, the subfile, and the region blobs as the rest.
// The label subfile therefore starts at byte 1 + 4 + 16 + 2 = 23.
Bytes_t LabelSeed(std::uint32_t window, std::uint32_t options, const mpl::test::LabelFile_t& lbl,
                  const mpl::test::RgnBlobs_t& rgn, std::vector<std::uint32_t> labels) {
    Bytes_t out{Selector(window)};
    PutU16(out, options & 0xFFFF);
    PutU16(out, options >> 16);
    // The layout has exactly eight label slots, so a shorter list is filled up with 0 and a longer
    // one is cut. The list is taken by value, which leaves the caller's copy as it was for the
    // next seed.
    labels.resize(8, 0);
    for (std::uint32_t label : labels) PutU16(out, label & 0xFFFF);
    const Bytes_t lblBytes = lbl.Build();
    PutU16(out, lblBytes.size());
    Append(out, lblBytes);
    Append(out, mpl::test::BuildRgnBlobs(rgn));
    return out;
}

void LabelSeeds(const std::filesystem::path& folder) {
    const std::vector<std::string> texts = {"HELLO", "MAIN ST", "a~b", "X"};
    std::uint32_t n = 0;
    for (std::uint8_t encoding : {6, 7, 9, 10, 11, 12}) {
        mpl::test::LabelFile_t lbl(encoding, encoding == 9 ? 1 : 0);
        mpl::test::RgnBlobs_t rgn;
        std::vector<std::string> all = texts;
        // These two encodings go without "a~b"; three texts remain, which is still enough for the
        // labels[0] to labels[2] used by the place tables.
        if (encoding == 6 || encoding == 7) all = {"HELLO", "MAIN ST", "X"};
        if (encoding == 11 || encoding == 12) {
            // The code table is built from the very texts added below, and the same code goes into
            // the region blobs, where the seed carries it beside the label subfile. Both must come
            // from one LabelFile_t or the coded labels would not match their table.
            lbl.SetCodeTable(all, 2);
            rgn.blobs.push_back(mpl::test::CodeBlob(lbl.Code()));
        }
        std::vector<std::uint32_t> labels;
        for (const std::string& text : all) labels.push_back(lbl.AddText(text));
        // Added as bytes, not as text, so that the 0x07 in the middle goes in as it stands.
        // Encoding 9 thus has five labels, one more than encoding 10.
        if (encoding == 9) labels.push_back(lbl.AddBytes({0x41, 0x07, 0x45, 0x42, 0x00}));
        // The place tables refer to labels by the offsets AddText returned, so they can only be
        // filled after the texts are in.
        lbl.SetCities({{labels[0], std::nullopt, false, 1, {}}}, false);
        lbl.SetRegions({{1, labels[1], {}}}, false);
        lbl.SetCountries({{labels[2 % labels.size()], {}, 0}}, false);
        for (std::uint32_t options : {0u, std::uint32_t(MDB_LBL_RAW | MDB_LBL_KEEP_MARKERS),
                                      std::uint32_t(MDB_LBL_SHIELD | MDB_LBL_NO_LEADING)}) {
            // The number runs on across encodings, giving 18 files from encoding6_1 to
            // encoding12_18. With three option sets per encoding, the odd-even choice of window
            // flips from one encoding to the next: the first set gets window 5 for encoding 6 (n =
            // 1) and 4096 for encoding 7 (n = 4).
            ++n;
            Write(folder / ("encoding" + std::to_string(encoding) + "_" + std::to_string(n)),
                  LabelSeed(n % 2 == 0 ? 4096 : 5, options, lbl, rgn, labels));
        }
    }
    // Words and an attached text.
    mpl::test::LabelFile_t words(11);
    mpl::test::RgnBlobs_t rgn;
    // The bytes 0x80 and 0x81 stand for the two words set on the next line, so they must be in the
    // code table's texts or Encode below would have no code for them. The escape \x81 ends before
    // X because X is not a hex digit.
    words.SetCodeTable({"RUE", "DE LA", "X", "\x80\x81X"}, 2);
    words.SetWords({{0x80, {"RUE", true}}, {0x81, {"DE LA", true}}});
    rgn.blobs.push_back(mpl::test::CodeBlob(words.Code()));
    const std::uint32_t coded = words.AddBytes(words.Encode("\x80\x81X"));
    // The second entry holds the offset of the coded label, so that label has to be added first.
    words.SetAttachedTable({{'A', std::nullopt, false}, {0, coded, true}}, 0);
    const std::uint32_t attached =
        words.AddText("X", words.AttachedTrailer({std::string("\x01\x02", 2), 0, 0, false, std::nullopt}));
    Write(folder / "words_attached", LabelSeed(4096, MDB_LBL_ATTACHED, words, rgn, {coded, attached}));
}

void InfoSeeds(const std::filesystem::path& folder) {
    mpl::test::Tre_t tre;
    tre.flags = 0x1F02;
    tre.word67 = 0x00120000u | (0xABu << 8);
    tre.value120 = 1000;
    mpl::test::TreTables_t tables;
    tables.first = {{1, 0, 3, 0}, {0x2F, 0, 1, 2}};
    tables.first_extra = true;
    tables.third = {{0x10, 1, 2, 0}};
    tables.entries = {0x123456, 7};
    // Built at base 0 because the subfile stands alone in this seed. The package further down is
    // handed the builder itself, so that the base can be supplied when the package is put
    // together.
    const Bytes_t treBytes = mpl::test::TreWithTables(tre, tables)(0);

    mpl::test::LabelFile_t lbl(9);
    lbl.AddText("CITY");
    mpl::test::Lbl14_t record;
    record.dates = {{{2008, 5}, {2009, 3}, {0, 0}}};
    Bytes_t section14 = mpl::test::Lbl14Record(record);
    mpl::test::LblSection_t values;
    // Section size and record size are equal, so the section holds exactly one record. The map
    // summary target asks for records 0 to 3, which covers one that is present and three past the
    // end.
    values.size = static_cast<std::uint32_t>(section14.size());
    values.record_size = static_cast<std::uint16_t>(section14.size());
    lbl.SetSection(14, values, section14);
    const Bytes_t lblBytes = lbl.Build();

    // The second byte is the target's mode: 0 means a tree subfile with its length in front, then
    // the label subfile as the rest.
    Bytes_t plain{Selector(4096), 0};
    PutU16(plain, treBytes.size());
    Append(plain, treBytes);
    Append(plain, lblBytes);
    Write(folder / "files", plain);
    // Only the window index changes, so the same two subfiles are read again through a window of 3
    // bytes.
    plain[0] = Selector(3);
    Write(folder / "files_window3", plain);

    mpl::test::Map_t map;
    map.tre = tre;
    map.built[mpl::test::Section_t::Tre] = mpl::test::TreWithTables(tre, tables);
    map.built[mpl::test::Section_t::Lbl] = [lbl](std::uint32_t base) { return lbl.Build(base); };
    mpl::test::Mar_t mar;
    mar.records = {Bytes_t(92, 1), Bytes_t(92, 2)};
    map.built[mpl::test::Section_t::Mar] = mpl::test::MarBuilder(mar);
    // Mode 1 selects the package, which takes the whole rest of the input and so has no length in
    // front.
    Bytes_t packaged{Selector(4096), 1};
    Append(packaged, mpl::test::BuildMapPackage(map));
    Write(folder / "package", packaged);
}

void TypSeeds(const std::filesystem::path& folder) {
    using mpl::test::ByteWriter_t;
    mpl::test::Typ_t typ;
    ByteWriter_t point;
    point.U8(0x0F).U8(2).U8(2).U16(3 | (1u << 12)).Append(Bytes_t(9, 0x11)).Append({0x12, 0x34});
    point.U16(0 | (3u << 12)).Append(Bytes_t(16, 0x22));
    Bytes_t pointRecord = point.Get();
    Append(pointRecord, mpl::test::TypNames({{2, "abc"}, {4, "de"}}));
    Append(pointRecord, mpl::test::TypFont(3, 0x102030, 0x405060));
    // The second type is above 0xFF, which makes the type target's lookup use the extra type bit
    // of the point key as well as the eight ordinary ones.
    typ.points = {{mpl::test::TypPointKey(0x2F, 3), pointRecord}, {mpl::test::TypPointKey(0x110, 0), {0x08, 0x02}}};
    ByteWriter_t line;
    line.U16((2u << 3) | 1 | 0x100 | 0x400).U24(1).U24(2).U24(3).U24(4).U32(0xF0F0F0F0).U32(0x0F0F0F0F);
    Bytes_t lineRecord = line.Get();
    Append(lineRecord, mpl::test::TypNames({{1, "road"}}));
    Append(lineRecord, mpl::test::TypFont(1, 0x99, std::nullopt));
    ByteWriter_t widths;
    widths.U16(0).U24(5).U24(6).U8(3).U8(1);
    // Type 0x41 is 65, past the 64 where the type target maps codes from 0x100 on, while type 2
    // stays in the lower range. Area type 0x81 below does the same for the areas' limit of 128.
    typ.lines = {{mpl::test::TypLineKey(0x41, 0), lineRecord}, {mpl::test::TypLineKey(2, 0), widths.Get()}};
    ByteWriter_t area;
    area.U8(0x08 | 0x10).U24(1).U24(2).Append(Bytes_t(128, 0x5A));
    Bytes_t areaRecord = area.Get();
    Append(areaRecord, mpl::test::TypNames({{0, "lake"}}));
    typ.areas = {{mpl::test::TypAreaKey(0x81, 0), areaRecord}};
    // One byte is enough here: the target only looks extended keys up and reads no style for them.
    typ.extended = {{0x3001, {0x00}}};
    for (std::uint32_t window : {4096u, 7u}) {
        // The second byte is the language wanted. Language 4 matches the point's second name,
        // while the line and the area have names only under 1 and 0. The point record has 34 bytes
        // before its names, so the 7-byte window cannot hold it in one piece.
        Bytes_t seed{Selector(window), 4};
        Append(seed, mpl::test::BuildTyp(typ));
        Write(folder / ("styles_" + std::to_string(window)), seed);
    }
    mpl::test::Typ_t small;
    small.header.length = 91;
    small.points = {{1, {0x04, 0x03, 2, 'a', 0}}};
    Bytes_t seed{Selector(4096), 0};
    Append(seed, mpl::test::BuildTyp(small));
    Write(folder / "short_header", seed);
}

// A one-entry link list: the link number byte and a reference, relative
// (the short form) or to a 3-byte value.
Bytes_t LinkList(std::uint8_t link, std::int32_t delta) {
    mpl::test::BitPacker_t bits;
    // The unsigned copy gives a negative delta its two's complement bits: -1 becomes 0x1F in the
    // low field and 7 in the high one.
    const auto d = static_cast<std::uint32_t>(delta);
    // Bit 0 of the 9-bit field is 0 for a relative reference. The delta is split into its low five
    // bits and the next three, so it must lie in -128 to 127. A delta of 16 gives (16 << 4) | 2 =
    // 0x102, then 0.
    bits.Put(0xC0, 8).Put(link, 8).Put(((d & 0x1F) << 4) | (1u << 1), 9).Put((d >> 5) & 7, 3).Align();
    return bits.Bytes();
}

Bytes_t LinkListToValue(std::uint8_t link, std::uint32_t index) {
    mpl::test::BitPacker_t bits;
    // Bit 0 set marks the reference as an index into the block's 3-byte values. The index has the
    // other eight bits, so it can be at most 255.
    bits.Put(0xC0, 8).Put(link, 8).Put((index << 1) | 1, 9).Align();
    return bits.Bytes();
}

// Builds one road over two blocks, with nodes at 0, 16, 96 and 112. The offsets, deltas and 3-byte
// value have to agree, or the walk breaks off before it reaches the second block.
void RouteSeeds(const std::filesystem::path& folder) {
    mpl::test::NodBlock_t a;
    a.key = 4;
    a.flags = (8u << 2) | (6u << 7);
    a.base_longitude = 0x100000;
    a.base_latitude = 0x200000;
    a.link_width = 28;
    a.links = {{0x100 | (1u << 9), 500, 0, 0, 0, 0}};
    a.classes = {3};
    a.values3 = {96};
    // Node 0 reaches node 16 by a delta of 16. Node 16 refers to value 0, which is 96, the offset
    // of the first node in block b.
    a.nodes = {{0, 0x40, 10, 20, 0, 0, LinkList(0, 16)}, {16, 0x40, 30, 40, 0, 0, LinkListToValue(0, 0)}};
    mpl::test::NodBlock_t b;
    b.key = 8;
    // Keeps the flags of block a and adds four more bits. The wider link, the flag byte and the
    // values2 entry go with them, so the two blocks differ in form as well as in content.
    b.flags = (8u << 2) | (6u << 7) | 0x800 | 0x1000 | (1u << 13) | 1;
    b.base_longitude = 0x300000;
    b.base_latitude = 0x400000;
    b.link_width = 40;
    b.link_flag_byte = 3;
    b.links = {{0x100, 493, 0, 1, 5, 1}};
    // The link's 493 plus this base of 7 is 500, the offset in block a's link, so both blocks name
    // the same road.
    b.road_base = 7;
    b.values2 = {0x1234};
    // Node 96 reaches node 112 by a delta of 16, and the single zero byte as link list ends the
    // road there.
    b.nodes = {{96, 0x48, -1, -2, 3, 4, LinkList(0, 16)}, {112, 0x40, 5, 6, 0, 0, {0x00}}};
    mpl::test::NodFile_t file;
    file.blocks = {a, b};
    for (std::uint32_t window : {4096u, 3u}) {
        // The two zero bytes are the node index entry and the link at which the target opens the
        // road.
        Bytes_t seed{Selector(window), 0, 0};
        Append(seed, mpl::test::NodBuilder(file)(0));
        Write(folder / ("road_" + std::to_string(window)), seed);
    }
    // The first node's list in the second form.
    mpl::test::BitPacker_t bits;
    // The last two fields are those of LinkList(0, 16), so the road still leads to node 16 and
    // only the form in front of them differs. The file is changed in place, so this has to come
    // after the seeds of the first form are written.
    bits.Put(0xC0, 8).Put(0, 8).Put(0xAB, 8).Put(0b011, 9).Put(0xF, 4).Put((16u << 4) | 2, 9).Put(0, 3).Align();
    file.blocks[0].nodes[0].first_byte = 0x60;
    file.blocks[0].nodes[0].links = bits.Bytes();
    file.flags = 3u << 3;
    Bytes_t seed{Selector(4096), 0, 0};
    Append(seed, mpl::test::NodBuilder(file)(0));
    Write(folder / "second_form", seed);
}

// A link list whose entry shape points follow.
Bytes_t ShapedLinkList(std::uint8_t link, std::int32_t delta) {
    mpl::test::BitPacker_t bits;
    const auto d = static_cast<std::uint32_t>(delta);
    // Compared with LinkList, the first byte has 0x10 added and two zero bytes stand before the
    // reference, which is packed in the same way.
    bits.Put(0xD0, 8).Put(link, 8).Put(0, 8).Put(0, 8).Put(((d & 0x1F) << 4) | (1u << 1), 9).Put((d >> 5) & 7, 3);
    bits.Align();
    return bits.Bytes();
}

void RoadSeeds(const std::filesystem::path& folder) {
    std::map<std::uint32_t, std::uint64_t> counts;
    // Each symbol from 0 to 12 gets a count, so none is missing from the table; 0 to 3 weigh nine
    // times as much as the rest.
    for (std::uint32_t s = 0; s <= 12; ++s) counts[s] = s < 4 ? 9 : 1;
    const mpl::test::BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::SymbolCodeTable(counts, 3));
    // The region subfile carries the same code that the shape writers below use. With a different
    // one, the shape bits would decode to other points.
    const Bytes_t rgn = mpl::test::RgnCodeTablesBuilder({mpl::test::CodeBlob(code)})(0);

    mpl::test::NodBlock_t a;
    a.key = 4;
    a.flags = (8u << 2) | (6u << 7);
    a.base_longitude = 0x100000;
    a.base_latitude = 0x200000;
    a.link_width = 28;
    a.links = {{0x100, 500, 0, 0, 0, 0}};
    a.classes = {3};
    a.values3 = {96};
    // The road runs as in RouteSeeds, 0 to 16 to 96 to 112, but the links at 0 and 96 now announce
    // shape points.
    a.nodes = {{0, 0x40, 10, 20, 0, 0, ShapedLinkList(0, 16)}, {16, 0x40, 30, 40, 0, 0, LinkListToValue(0, 0)}};
    mpl::test::NodBlock_t b;
    b.key = 8;
    b.flags = (8u << 2) | (6u << 7);
    b.base_longitude = 0x300000;
    b.base_latitude = 0x400000;
    b.link_width = 28;
    b.links = {{0x100, 493, 0, 0, 0, 0}};
    b.road_base = 7;
    b.nodes = {{96, 0x40, -1, -2, 0, 0, ShapedLinkList(0, 16)}, {112, 0x40, 5, 6, 0, 0, {0x00}}};
    mpl::test::NodFile_t file;
    file.blocks = {a, b};

    struct Road_t {
        const char* name;
        // Flags A, B and C of the link's class word.
        std::uint16_t flags;
        // The target fetches this part and then the next one, so 1 leads to parts 1 and 2.
        std::uint8_t part;
        // The target's option bits: 4 is mark mode, 1 draws one level above the lowest.
        std::uint8_t options;
        Bytes_t shape;
    };
    mpl::test::NodShapeRecord_t record;
    record.mark_bits = true;
    record.stretches = {{{2, 3, true}, {-4, 1, false}}, {{3, 2, false}}};
    // A copy of the finished record with end bits added, so later changes to the first record do
    // not reach it.
    mpl::test::NodShapeRecord_t ends = record;
    ends.end_bits = true;
    ends.kind_width = 6;
    mpl::test::NodShapeRecord_t anchored;
    anchored.anchored = true;
    anchored.stretches = {{{5, 3}, {2, 1}}};
    mpl::test::NodLevelRecord_t level;
    level.longitude = 3;
    level.latitude = -2;
    level.deltas = {{1, 2}, {-1, 0}};
    level.last_in_group = true;
    // Flags and shape data belong together: the road with a part table is the one with flag A
    // clear (2), and the road with level records is the one with flag C set (7).
    const std::vector<Road_t> roads = {
        {"one_record", 3, 0, 4, mpl::test::NodShapeWriter_t(code).Record(record).Bytes()},
        {"end_bits", 3, 0, 0, mpl::test::NodShapeWriter_t(code).Record(ends).Bytes()},
        {"anchored_part", 2, 1, 0,
         mpl::test::NodShapeWriter_t(code).Prefix(0).PartTable(4, {0x8 | 2}).Record(record).Record(anchored).Bytes()},
        {"higher_level", 7, 0, 1,
         mpl::test::NodShapeWriter_t(code).Prefix(0).Record(record).Level(level).Level(level).Bytes()},
    };
    for (const Road_t& road : roads) {
        // The whole word is written anew for each road, so no flag stays from the road before.
        // Flags 3 give 0x100 | 0x600 = 0x700. Only the link in block a, where the road starts,
        // changes.
        file.blocks[0].links[0].class_word = static_cast<std::uint16_t>(0x100 | (road.flags << 9));
        const Bytes_t nod = mpl::test::NodBuilder(file)(0);
        // The shape data goes with the record at 500, the offset in the link of block a; changing
        // one means changing the other.
        const Bytes_t net = mpl::test::NetShapeBuilder({{500, road.shape}}, 0)(0);
        // Roads with no options get the 3-byte window, the others 4096. The bytes after it are
        // entry, link, part and options, in the order the target takes them.
        Bytes_t seed{Selector(road.options == 0 ? 3 : 4096), 0, 0, road.part, road.options};
        // The node and network subfiles each have their length in front, low byte first; the
        // region subfile needs none because it is the rest.
        for (const Bytes_t* part : {&nod, &net}) {
            seed.push_back(static_cast<std::uint8_t>(part->size()));
            seed.push_back(static_cast<std::uint8_t>(part->size() >> 8));
            Append(seed, *part);
        }
        Append(seed, rgn);
        Write(folder / road.name, seed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage returns 2, which a caller can tell from the 1 of a failed write or an overlong
    // part.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus(argv[1]);
    LabelSeeds(corpus / "mdb_label_text");
    InfoSeeds(corpus / "mdb_map_info");
    TypSeeds(corpus / "mdb_typ");
    RouteSeeds(corpus / "mdb_route");
    RoadSeeds(corpus / "mdb_route_road");
    return 0;
}
