// Writes the seeds of the map reader's fuzz targets from the fixture builder
// (never from the reader):
//
//   mdb_fuzz_seeds <fuzz/corpus>
//
// mdb_open_subfile: packages of the usual forms; mdb_bit_buffer: streams in
// each order with programs that read them as the subfile readers do;
// mdb_open_map: whole maps with and without their optional subfiles;
// mdb_index: indexes of every header length and section form; mdb_sort:
// sort subfiles of each character mode with texts; mdb_huffman: code tables
// of each form with coded texts; mdb_objects: maps of objects of every kind,
// with precision, coded geometry and point groups; mdb_coord_stream:
// coordinate streams with escapes and extra bits; mdb_coded_geometry: code
// table blobs with coded polylines, polygons and group members.
#include "FUZZ_MdbWindows.h"
#include "MPL_CodeFixture.h"
#include "MPL_Fixture.h"
#include "MPL_IndexFixture.h"
#include "MPL_MapFixture.h"
#include "MPL_ObjectFixture.h"
#include "MPL_SortFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using mpl::test::BitOrder_t;
using mpl::test::BitPacker_t;
using mpl::test::Bytes_t;

// The index of a window size in the selector table.
std::uint8_t Selector(std::uint32_t window) {
    for (std::uint32_t i = 0; i < fuzz::MdbWindowCount; ++i) {
        if (fuzz::MdbWindows[i] == window) {
            return static_cast<std::uint8_t>(i);
        }
    }
    // A size missing from the table yields selector 0, so such a seed would run with the table's
    // first window whatever its name says. Sizes used below should therefore be entries of
    // MdbWindows.
    return 0;
}

// A failed open leaves the stream in a failed state too, so the one test after the write covers
// both cases. An existing seed of the same name is replaced.
void Write(const std::filesystem::path& path, const Bytes_t& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The selector goes in front because the target takes its window from the first byte and hands
// everything after it to the package reader.
Bytes_t WithWindow(std::uint32_t window, const Bytes_t& rest) {
    Bytes_t bytes{Selector(window)};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

void PackageSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    Write(folder / "full_4096", WithWindow(4096, mpl::test::BuildPackage(mpl::test::FullPackage())));
    Write(folder / "full_1", WithWindow(1, mpl::test::BuildPackage(mpl::test::FullPackage())));
    // Each variant starts from a fresh FullPackage, so the shortened header here does not carry
    // over to the flagged package after it.
    mpl::test::Package_t short45 = mpl::test::FullPackage();
    short45.header.length = 45;
    Write(folder / "header45_7", WithWindow(7, mpl::test::BuildPackage(short45)));
    mpl::test::Package_t flagged = mpl::test::FullPackage(200);
    flagged.header.format = 0x8001;
    flagged.flags = 0x09;
    Write(folder / "format8001_512", WithWindow(512, mpl::test::BuildPackage(flagged)));
    // Only two sections are filled in, with bodies of 40 and 3 bytes; the others keep what a
    // default Package_t gives them.
    mpl::test::Package_t sparse;
    sparse.sections[mpl::test::Section_t::Tre] = mpl::test::Subfile("VORLIX TRE", Bytes_t(40, 0x11));
    sparse.sections[mpl::test::Section_t::Nod] = mpl::test::Subfile("VORLIX NOD", Bytes_t(3, 0x22));
    Write(folder / "sparse_16", WithWindow(16, mpl::test::BuildPackage(sparse)));
}

// A program of 4-byte operations (see FUZZ_MdbBitBuffer.cpp) before the file.
class Program_t {
public:
    // Each operation takes exactly four bytes, with unused operands as zeros, because Seed finds
    // the number of operations by dividing by four. Operands are cut to their low eight bits.
    // Returning the object lets calls be chained.
    Program_t& Op(std::uint8_t code, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
        m_ops.insert(m_ops.end(), {code, std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)});
        return *this;
    }
    // The position is spread over two operands, low byte first, so it must stay below 65536: 300
    // becomes 0x2C and 0x01. The code itself gives the direction, 0 forward and 1 backward.
    Program_t& Open(std::uint32_t position, bool back) { return Op(back ? 1 : 0, position & 0xFF, position >> 8, 0); }
    // Puts the selector, the number of operations, the operations and then the file in one row.
    // The count is a single byte, so a program may hold at most 255 operations.
    Bytes_t Seed(std::uint32_t window, const Bytes_t& file) const {
        Bytes_t bytes{Selector(window), static_cast<std::uint8_t>(m_ops.size() / 4)};
        bytes.insert(bytes.end(), m_ops.begin(), m_ops.end());
        bytes.insert(bytes.end(), file.begin(), file.end());
        return bytes;
    }

private:
    Bytes_t m_ops;
};

void BitBufferSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Each width must lie between 1 and 32, since the packing loop shifts by 32 - width and a
    // shift by 32 is undefined. Together they make 150 bits.
    const unsigned widths[] = {3, 7, 1, 32, 12, 5, 24, 9, 16, 2, 31, 8};
    for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::MsbFirst, BitOrder_t::Backward}) {
        BitPacker_t packer(order);
        Program_t program;
        // Each field takes the top bits of value, so the first one, 3 bits of 0x9E3779B9, is 4.
        // The multiplication wraps as unsigned arithmetic, which gives the same fields on every
        // run.
        std::uint32_t value = 0x9E3779B9;
        for (unsigned width : widths) {
            packer.Put(value >> (32 - width), width);
            value = value * 2654435761u + 1;
        }
        const Bytes_t stream = packer.Bytes();
        const bool back = order == BitOrder_t::Backward;
        // A backward stream is read from its last byte, so the start is size - 1: a stream of 19
        // bytes opens at 18.
        program.Open(back ? std::uint32_t(stream.size() - 1) : 0, back);
        if (order == BitOrder_t::MsbFirst) {
            program.Op(7);
        }
        // The operand is the width less one, so 1 to 32 become 0 to 31. The widths must come in
        // the order they were packed, or the reads no longer line up with the fields.
        for (unsigned width : widths) {
            program.Op(2, width - 1);
        }
        program.Op(2, 31);  // past the end
        // Indexed by the enumerator's value, so LsbFirst, MsbFirst and Backward have to be
        // numbered 0, 1 and 2.
        static const char* const names[] = {"fields_lsb", "fields_msb", "fields_back"};
        Write(folder / names[int(order)], program.Seed(back ? 5 : 3, stream));
    }

    for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::Backward}) {
        const bool back = order == BitOrder_t::Backward;
        BitPacker_t packer(order);
        packer.Varnum(5).Varnum(65, 2).Varnum(70000).Varnum(1u << 22).Pair(1, 5).Pair(40, 200).Pair(700, 3000);
        packer.PutBytes({0xDE, 0xAD, 0xBE, 0xEF, 0x01});
        const Bytes_t stream = packer.Bytes();
        Program_t program;
        program.Open(back ? std::uint32_t(stream.size() - 1) : 0, back);
        // Follows the packing order: four of operation 4 for the four Varnum calls, three of
        // operation 5 for the pairs, then operation 3 with 5 for the five raw bytes. The last one
        // asks for nine more, which were never packed.
        program.Op(4).Op(4).Op(4).Op(4).Op(5).Op(5).Op(5).Op(3, 5).Op(3, 9);
        if (!back) {
            program.Op(6, 0x15, 0, 5).Op(2, 4).Op(2, 7);
        }
        Write(folder / (back ? "records_back" : "records_lsb"), program.Seed(back ? 2 : 4096, stream));
    }
}

// A literal's bytes, its zeros included.
template <std::size_t N>
std::string Literal(const char (&text)[N]) {
    // N counts the terminator that the language adds, so one is taken off, while zeros written in
    // the text stay. For "a\0" the array has three bytes and the string gets two. Building from
    // the pointer alone would stop at the first zero.
    return std::string(text, N - 1);
}

// A 16-bit length and the bytes, as FUZZ_MdbInput.h reads a file.
void AppendPart(Bytes_t& out, const Bytes_t& part) {
    // The low byte goes first, as Word() puts it together: 300 bytes give 0x2C, 0x01. A part must
    // be shorter than 65536 bytes; beyond that the length wraps and the reader would take the
    // remainder for the next field.
    out.push_back(static_cast<std::uint8_t>(part.size()));
    out.push_back(static_cast<std::uint8_t>(part.size() >> 8));
    out.insert(out.end(), part.begin(), part.end());
}

using mpl::test::SortUnit_t;

// Letters with case and accents on levels 1 and 2, a contraction and an
// expansion.
mpl::test::SortDescription_t LatinSort(std::uint32_t flags) {
    mpl::test::SortDescription_t d;
    // Id 7 and version 2 are repeated in the label data of MapSeeds and in the calls of SortSeeds,
    // so a change here has to be made there too.
    d.id = 7;
    d.version = 2;
    d.flags = flags;
    // The first number rises by two per letter, from 10 for a to 60 for z, which leaves the odd
    // numbers free for entries in between. Upper case, 32 below in code, shares the first two
    // numbers and differs in the third.
    for (std::uint32_t c = 'a'; c <= 'z'; ++c) {
        d.chars[static_cast<std::uint8_t>(c)].units = {SortUnit_t{10 + 2 * (c - 'a'), 1, 1, 0, 0}};
        d.chars[static_cast<std::uint8_t>(c - 32)].units = {SortUnit_t{10 + 2 * (c - 'a'), 1, 2, 0, 0}};
    }
    // 18 is the first number of e (10 + 2 * 4), so 0xE9 differs from e only in the second number.
    d.chars[0xE9].units = {SortUnit_t{18, 2, 1, 0, 0}};
    // Expands to two units with the first numbers of a (10) and e (18); the 3 sets them apart from
    // both cases of the plain letters.
    d.chars[0xE6].units = {SortUnit_t{10, 1, 3, 0, 0}, SortUnit_t{18, 1, 3, 0, 0}};
    // 15 falls between c (14) and d (16), so the pair has a place of its own after c. Only the
    // lower-case spelling is given.
    d.contractions = {{"ch", {SortUnit_t{15, 1, 1, 0, 0}}, std::nullopt}};
    return d;
}

Bytes_t SortSeed(std::uint32_t window, std::uint16_t id, std::uint16_t version, std::uint8_t n,
                 const mpl::test::Srt_t& srt, const std::string& texts) {
    // Id and version are written as 16-bit values, low byte first, followed by n. The sort subfile
    // carries a length because the texts after it take the rest of the input.
    Bytes_t bytes{Selector(window), static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                  static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8), n};
    AppendPart(bytes, mpl::test::BuildSrt(srt));
    bytes.insert(bytes.end(), texts.begin(), texts.end());
    return bytes;
}

void MapSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The byte order matches what the open-map target reads. An empty sort becomes a zero length,
    // on which the target adds no sort subfile and opens the map without a sort name.
    const auto seed = [](std::uint32_t window, const Bytes_t& sort, const mpl::test::Map_t& map) {
        Bytes_t bytes{Selector(window)};
        AppendPart(bytes, sort);
        const Bytes_t package = mpl::test::BuildMapPackage(map);
        bytes.insert(bytes.end(), package.begin(), package.end());
        return bytes;
    };
    // One map is changed step by step, so each seed also has the changes made for those before it:
    // the short-header seed still has the routing and elevation data of full_1.
    mpl::test::Map_t map;
    map.tre.levels = {{0, true, 24, 3}, {1, true, 22, 2}, {2, false, 20, 1}};
    map.tre.level_bytes = {0, 21};
    map.tre.map_id = 0x1234;
    map.lbl.sort_id = 7;
    map.lbl.sort_version = 2;
    Write(folder / "plain_4096", seed(4096, {}, map));
    mpl::test::Srt_t srt;
    srt.directory1 = {LatinSort(0x202)};
    Write(folder / "sorted_7", seed(7, mpl::test::BuildSrt(srt), map));
    map.nod = mpl::test::Nod_t();
    map.nod->flags = 0x100;
    map.dem = mpl::test::Dem_t();
    map.dem->zooms.push_back(mpl::test::DemZoom_t());
    map.dem->zooms.back().layer = 1;
    map.dem->zooms.back().level = 2;
    map.rgn.flags = 1;
    Write(folder / "full_1", seed(1, {}, map));
    map.tre.header.length = 116;
    map.lbl.header.length = 196;
    // net is not assigned in this function, so this relies on a default Map_t having one already.
    map.net->header.length = 59;
    Write(folder / "short_headers_16", seed(16, {}, map));
}

void IndexSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Here, too, the sort subfile may be empty; its length is still written, so the index begins
    // where the reader expects it.
    const auto seed = [](std::uint32_t window, std::uint8_t width, std::uint8_t offset, const Bytes_t& sort,
                         const mpl::test::Mdr_t& mdr) {
        Bytes_t bytes{Selector(window), width, offset};
        AppendPart(bytes, sort);
        const Bytes_t index = mpl::test::BuildMdr(mdr);
        bytes.insert(bytes.end(), index.begin(), index.end());
        return bytes;
    };
    mpl::test::Srt_t srt;
    srt.directory1 = {LatinSort(0x202)};
    mpl::test::Mdr_t example = mpl::test::ExampleIndex();
    example.sort_version = 2;
    Write(folder / "example_4096", seed(4096, 12, 0, mpl::test::BuildSrt(srt), example));
    // The example is used again with only the header length changed, this time without a sort
    // subfile.
    example.header.length = 700;
    Write(folder / "header700_3", seed(3, 12, 0, {}, example));
    mpl::test::Mdr_t packed;
    packed.maps = {1, 2};
    packed.street_flags = 0x1;
    packed.streets = {{1, 0x10, 0}, {2, 0x20, 0}};
    packed.flags21 = 0x1000;
    packed.reference_size21 = 1;
    packed.streets21 = {{}, {}};
    packed.streets21[0].referenced = 2;
    packed.streets21[1].referenced = 1;
    packed.flags20 = 0x60000;
    // Three 7-bit entries, 21 bits in all; the width byte given to this seed is 7 to match.
    mpl::test::BitPacker_t entries;
    entries.Put(0, 7).Put(1, 7).Put(0, 7);
    packed.packed20 = entries.Bytes();
    Write(folder / "packed_streets_1", seed(1, 7, 0, {}, packed));
    mpl::test::Mdr_t chains;
    chains.maps = {1};
    chains.point_flags = 0x800 | (1u << 14);
    chains.points.resize(4);
    chains.points[0].chain = 2;
    chains.points[1].chain = 3;
    chains.points[2].label = 0xC00001;
    chains.labels34 = {{0x800002, 0x81}};
    chains.header.length = 800;
    Write(folder / "chains_13", seed(13, 1, 0, {}, chains));
}

void SortSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    mpl::test::Srt_t srt;
    srt.directory1 = {LatinSort(0x202 | 0x10)};
    // A hex escape takes in every hex digit behind it, so the character after one must not be 0-9
    // or a-f: \xF4te works because t is no hex digit. Likewise \0 must not be followed by an octal
    // digit.
    const std::string latin = Literal("cote\0c\xF4te\0cot\xE9\0chat\0\xE6on\0CHAT\0");
    Write(folder / "latin_backward_1", SortSeed(1, 7, 2, 255, srt, latin));
    // Asks for version 1 although LatinSort describes version 2, so the request and the subfile
    // disagree.
    Write(folder / "latin_short_4096", SortSeed(4096, 7, 1, 3, srt, latin));

    mpl::test::SortDescription_t utf8;
    utf8.id = 3;
    // Bits 10 and 11 hold 3 here, against 0 in LatinSort's flags and 2 in the double-byte
    // description below.
    utf8.flags = (3u << 10) | 0x300 | 2;
    utf8.chars['a'].units = {SortUnit_t{0x100, 1, 1, 0, 0}};
    utf8.unicode[0x101].units = {SortUnit_t{0x100, 2, 1, 0, 0}};
    utf8.unicode[0x1FF].units = {SortUnit_t{0x150, 1, 1, 0, 0}, SortUnit_t{0x160, 1, 1, 0, 0}};
    srt.directory1 = {utf8};
    // As UTF-8, the texts hold U+0101 and U+01FF, which have units above, and U+4E00 and U+20000,
    // which have none. The closing 0xFF can't occur in UTF-8 at all, so the last text ends in an
    // invalid byte.
    const std::string texts = Literal("a\xC4\x81\0\xE4\xB8\x80\0\xF0\xA0\x80\x80\0\xC7\xBF\xFF\0");
    Write(folder / "utf8_5", SortSeed(5, 3, 0, 255, srt, texts));

    mpl::test::SortDescription_t redirect;
    redirect.id = 1;
    redirect.code_page = 936;
    redirect.flags = (2u << 10) | 0x300 | 1;
    redirect.chars['a'].units = {SortUnit_t{10, 1, 0, 0, 0}};
    // Lead byte 0x82 has no units of its own; its redirect is index 0, and directory2 gets a
    // single description, sub.
    redirect.chars[0x82].redirect = 0;
    // Copied for its id, code page and flags; the characters are cleared because sub describes the
    // bytes that come after the lead byte.
    mpl::test::SortDescription_t sub = redirect;
    sub.chars.clear();
    sub.chars[0xA0].units = {SortUnit_t{30, 1, 0, 0, 0}};
    sub.chars[0xA1].units = {SortUnit_t{20, 1, 0, 0, 0}, SortUnit_t{21, 1, 0, 0, 0}};
    sub.chars['!'].units = {SortUnit_t{1, 1, 0, 0, 0}};
    sub.contractions = {{"\x82\xA0!", {SortUnit_t{5, 1, 0, 0, 0}}, std::uint8_t(0xA0)}};
    srt.directory1 = {redirect};
    srt.directory2 = {sub};
    // Covers the contraction, two double-byte characters in a row, a lead byte 0x83 that has no
    // entry, and a text that ends right after its lead byte.
    const std::string double_byte = Literal("\x82\xA0!\0\x82\xA1\x82\xA0\0a\x83\x40\0\x82\0");
    Write(folder / "double_byte_2", SortSeed(2, 1, 0, 255, srt, double_byte));
}

void HuffmanSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto seed = [](std::uint8_t mode, std::uint8_t limit, const mpl::test::BuiltCode_t& code,
                         const Bytes_t& coded) {
        Bytes_t bytes{mode, limit};
        AppendPart(bytes, code.block);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
        return bytes;
    };
    // The table is built from these texts, so whatever is encoded with it must use their
    // characters. "ELM MAIN" is not among them, but each of its letters and the space are.
    const std::vector<std::string> texts = {"MAIN STREET", "MARKET SQUARE", "ELM"};
    mpl::test::BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable(texts));
    Write(folder / "text_search", seed(1, 63, code, mpl::test::EncodeText(code, "MARKET SQUARE")));
    mpl::test::CodeTable_t table = mpl::test::TextCodeTable(texts, 4);
    table.index_bytes = 3;
    table.size_field_bytes = 2;
    code = mpl::test::BuildCodeTable(table);
    Write(folder / "text_lookup_chunks", seed(1 | (2 << 1), 40, code, mpl::test::EncodeText(code, "ELM MAIN")));
    mpl::test::CodeTable_t packed;
    packed.symbols = {{0x1F, 1}, {0x0A, 2}, {0x03, 3}, {0x11, 3}};
    packed.bit_packed = true;
    // Five bits are just enough for the largest symbol, 0x1F.
    packed.symbol_width = 5;
    packed.lookup_bits = 2;
    code = mpl::test::BuildCodeTable(packed);
    Write(folder / "packed_symbols", seed(4 << 1, 9, code, mpl::test::EncodeSymbols(code, {0x0A, 0x1F, 0x03, 0x11, 0x1F})));
}


// ------------------------------------------------------------- objects

using mpl::test::Coord_t;
using mpl::test::ExtObject_t;
using mpl::test::StdLine_t;
using mpl::test::StdPoint_t;
using mpl::test::Subdivision_t;

Coord_t At(const Coord_t& centre, std::int32_t dlat, std::int32_t dlon, std::int32_t unit = 256) {
    // Offsets are counted in steps of unit: 3 and -4 with unit 256 move the point by 768 and
    // -1024. The sums are 32-bit signed, so centre and offset together must stay in that range.
    return Coord_t{centre.lat + dlat * unit, centre.lon + dlon * unit};
}

ExtObject_t ExtObject(std::uint8_t type, std::uint8_t subtype, std::vector<Coord_t> points) {
    ExtObject_t o;
    o.type = type;
    o.subtype = subtype;
    o.points = std::move(points);
    return o;
}

// A subdivision with an object of every kind, on the grid of unit.
Subdivision_t Objects(const Coord_t& centre, std::int32_t unit, bool extended) {
    Subdivision_t s;
    s.centre = centre;
    StdPoint_t point;
    point.type = 0x2C;
    point.label = 77;
    point.at = At(centre, 3, -4, unit);
    s.indexed_points.push_back(point);
    // The same point is changed and added again, so the second one keeps the type and label of the
    // first.
    point.subtype = 5;
    point.at = At(centre, -3, 9, unit);
    s.points.push_back(point);
    StdLine_t line;
    line.type = 0x05;
    line.label = 0xC00010;
    line.points = {At(centre, 0, 0, unit), At(centre, 40, -7, unit), At(centre, -300, 2, unit)};
    line.extra_bits = {1, 0, 1};
    s.polylines.push_back(line);
    line.label = 0x20;
    line.layout.lon_width = 0;
    line.layout.force_signed = true;
    line.points = {At(centre, 1, 1, unit), At(centre, 2, 9, unit)};
    s.polylines.push_back(line);
    // Resets the layout, as the polygon would otherwise inherit the zero longitude width and
    // forced sign of the polyline before it.
    line.layout = mpl::test::StreamLayout_t();
    line.points = {At(centre, 5, 5, unit), At(centre, 5, 60, unit), At(centre, -50, 60, unit)};
    s.polygons.push_back(line);
    // Leaves before anything is put in ext, so the result has standard objects only.
    if (!extended) {
        return s;
    }
    ExtObject_t polygon = ExtObject(0x03, 4, {At(centre, 1, 1, unit), At(centre, 1, 80, unit), At(centre, -9, 3, unit)});
    // The first argument repeats property_layouts[0] from ObjectMap; the two have to change
    // together, or the properties are packed to another layout than the map declares.
    polygon.properties = mpl::test::Properties({0x7, {0, 3, 1}}, {{0, {9}}, {1, {0x07, 0x19, 1, 2, 3, 4}}, {2, {1, 2}}});
    s.ext[0].push_back(polygon);
    ExtObject_t depth = ExtObject(0x03, 2, {At(centre, 2, 2, unit), At(centre, 7, -20, unit)});
    depth.label = 0x1234;
    depth.extra = mpl::test::Extra(0x03, {0xFF, 0xFF});
    depth.extra_values = {1, 0, 2};
    depth.extra_bits = 2;
    depth.presence = true;
    s.ext[1].push_back(depth);
    ExtObject_t sector = ExtObject(0x01, 0, {At(centre, -2, 2, unit)});
    sector.extra = mpl::test::Extra(0x03, {0x15, 0x89, 0x00, 0x01, 0x02, 0x03, 100, 0x00, 200, 0x20, 0x33, 0x2C,
                                           0x81, 0x82, 0x01, 0x02, 0x03, 0x04, 0x01, 0x21, 0x03},
                                    true);
    s.ext[2].push_back(sector);
    ExtObject_t named = ExtObject(0x0C, 1, {At(centre, 4, 4, unit)});
    named.extra = mpl::test::Extra(0x01, {'A', 'B', 0});
    s.ext[2].push_back(named);
    return s;
}

mpl::test::PointGroup_t Group(const Coord_t& centre, std::int32_t unit) {
    mpl::test::PointGroup_t group;
    group.value = 5 | (2u << 17);
    // The members differ so that one group shows several forms: header_form runs 1, 2, 3, 1, only
    // the second has a value and only the third an inline name. Latitudes step by 3, while
    // longitudes go 0, -2, -8, -18, so the deltas between members change.
    for (int i = 0; i < 4; ++i) {
        mpl::test::GroupMember_t m;
        m.type = static_cast<std::uint16_t>(0x10B + i);
        m.subtype = static_cast<std::uint8_t>(i);
        m.label = 100u + i;
        if (i == 1) m.value = 0x2A;
        if (i == 2) m.inline_name = Bytes_t{'Z', 0};
        m.header_form = i % 3 + 1;
        m.at = At(centre, 3 * i, -2 * i * i, unit);
        group.members.push_back(m);
    }
    return group;
}

mpl::test::ObjectMap_t ObjectMap(std::uint32_t k, std::uint32_t encoding, bool coded) {
    mpl::test::ObjectMap_t map;
    map.precision_bits = k;
    map.precision_encoding = encoding;
    map.trailer_words = {0, 0x1, 0x4};
    map.property_layouts[0] = {0x7, {0, 3, 1}};
    if (coded) {
        map.region_table = 0;
        map.road_table = 2;
    }
    // Each precision bit halves the step: k = 2 gives 64 and k = 3 gives 32, where k = 0 gives
    // 256. k must not exceed 8, or the shift count is out of range.
    const std::int32_t unit = k > 0 ? 1 << (8 - k) : 256;
    const Coord_t top{0x10000000, -0x20000000};
    // The step follows from the level's bits: 20 of 32 leave 12 low bits, hence 4096, while the 24
    // of the lower level leave 8, hence 256. k refines only the lower level's points.
    map.levels.push_back({2, 20, {Objects(top, 4096, true)}});
    Subdivision_t low = Objects(Coord_t{0x10010000, -0x20010000}, unit, true);
    ExtObject_t group;
    group.group = Group(low.centre, unit);
    // The group has to be added before low is copied into the level below; a later change would
    // not reach the map.
    low.ext[2].push_back(group);
    map.levels.push_back({0, 24, {low, Objects(Coord_t{0x10020000, -0x20020000}, unit, false)}});
    return map;
}

void ObjectSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Only the tree and region subfiles are written, since the target builds the label and road
    // network ones itself. The road table number goes in as a byte, of which the target keeps the
    // low four bits and shifts them by two: 2 becomes 8.
    const auto seed = [](std::uint32_t window, const mpl::test::ObjectMap_t& map) {
        const mpl::test::BuiltObjectMap_t built = mpl::test::BuildObjectMap(map);
        Bytes_t bytes{Selector(window), static_cast<std::uint8_t>(map.road_table)};
        AppendPart(bytes, built.tre);
        bytes.insert(bytes.end(), built.rgn.begin(), built.rgn.end());
        return bytes;
    };
    Write(folder / "plain_16", seed(16, ObjectMap(0, 0, false)));
    Write(folder / "precision_stream_5", seed(5, ObjectMap(2, 0, false)));
    Write(folder / "precision_fixed_512", seed(512, ObjectMap(3, 1, false)));
    Write(folder / "coded_groups_1", seed(1, ObjectMap(0, 0, true)));
}

void CoordStreamSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Four parameter bytes come first, and the stream runs to the end of the input, so it needs no
    // length.
    const auto seed = [](std::uint32_t window, std::uint8_t flags, std::uint8_t shift, std::uint8_t k,
                         const BitPacker_t& bits) {
        Bytes_t bytes{Selector(window), flags, shift, k};
        const Bytes_t stream = bits.Bytes();
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        return bytes;
    };
    BitPacker_t escapes;
    // The recurring 4 is 100 in three bits, the pattern with the sign bit alone set, which plain
    // two's complement would read as -4.
    escapes.Put(0x00, 8).Put(0, 1).Put(0, 1).Put(4, 3).Put(4, 3).Put(3, 3).Put(4, 3).Put(7, 3).Put(1, 3).Put(2, 3);
    Write(folder / "escapes_3", seed(3, 0, 24, 2, escapes));
    BitPacker_t extra;
    extra.Put(0x11, 8).Put(1, 1).Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1).Put(5, 4).Put(1, 1).Put(5, 3);
    for (int i = 0; i < 6; ++i) extra.Put(2, 3).Put(1, 3).Put(i % 2, 1).Put(6, 3);
    Write(folder / "extra_bits_1", seed(1, 0x06, 24, 3, extra));
    BitPacker_t wide;
    wide.Put(0xFA, 8).Put(0, 1).Put(1, 1).Put(1, 1);
    // The multiples of 0x12345 are at least 17 bits long, so this relies on Put keeping to the 14
    // bits it is given.
    for (int i = 0; i < 5; ++i) wide.Put(0x12345u * std::uint32_t(i + 1), 14).Put(0x4321u * std::uint32_t(i), 23);
    Write(folder / "wide_4096", seed(4096, 0x01, 20, 5, wide));
}

void CodedGeometrySeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::map<std::uint32_t, std::uint64_t> counts;
    // Each symbol's count is how often it stands in this list: 0 three times, 1 twice, the rest
    // once. A symbol used in the streams below has to appear here, as the lookup with at() has no
    // code for others.
    for (std::uint32_t s : {0u, 0u, 0u, 1u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 30u, 200u}) ++counts[s];
    const mpl::test::BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::SymbolCodeTable(counts, 3));
    // The block's first byte is left out and a length put in its place, counting the bytes that
    // follow: a block of 50 bytes is stored as 49 and its last 49 bytes.
    Bytes_t blob = mpl::test::Varint(static_cast<std::uint32_t>(code.block.size() - 1));
    blob.insert(blob.end(), code.block.begin() + 1, code.block.end());
    Bytes_t section;
    // The three tables are identical, so a stream coded with this one code can be decoded with
    // whichever of them is chosen.
    for (int i = 0; i < 3; ++i) section.insert(section.end(), blob.begin(), blob.end());
    // Returns the packer so that calls can be nested and chained. The inner call writes first:
    // symbol(symbol(line, 3), 1) packs 3, then 1.
    const auto symbol = [&code](BitPacker_t& bits, std::uint32_t s) -> BitPacker_t& {
        const mpl::test::Code_t c = code.codes.at(s);
        return bits.Put(c.code, c.length);
    };
    const auto seed = [&section](std::uint32_t window, std::uint8_t mode, std::uint8_t bits, std::uint8_t road,
                                 const BitPacker_t& stream) {
        Bytes_t bytes{Selector(window), mode, bits, road};
        AppendPart(bytes, section);
        const Bytes_t coded = stream.Bytes();
        bytes.insert(bytes.end(), coded.begin(), coded.end());
        return bytes;
    };
    // A polyline with fixed signs, extra values of 3 bits behind presence
    // bits, refined by k = 2.
    BitPacker_t line(BitOrder_t::MsbFirst);
    line.Put(0b1011, 4).Put(1, 1).Put(1, 1).Put(0b10, 2).Put(2, 3);
    symbol(symbol(line, 3), 1).Put(1, 1).Put(5, 3);
    for (std::uint32_t s : {4u, 2u, 9u, 30u, 1u, 200u}) symbol(line, s).Put(s % 2, 1).Put(s % 8, 3);
    symbol(symbol(line, 0), 0);
    // The mode byte comes to 0xE1. Its low bits are 1, 2 and 3 for the polyline, the polygon and
    // the group members.
    Write(folder / "polyline_refined_2", seed(2, 0x01 | (3 << 5) | 0x80, 0x42, 1, line));
    // A polygon whose deltas carry their signs, extra values as symbols.
    BitPacker_t polygon(BitOrder_t::MsbFirst);
    polygon.Put(1, 1).Put(0, 1).Put(1, 1).Put(1, 1);
    symbol(polygon, 7);
    // The comma keeps both statements inside the loop: each symbol, its sign bit, then the extra
    // value s % 3 as a symbol of its own. With a semicolon, the second call would fall outside the
    // loop, where s does not exist.
    for (std::uint32_t s : {5u, 6u, 0u, 3u, 9u, 1u}) symbol(polygon, s).Put(s % 2, 1), symbol(polygon, s % 3);
    symbol(symbol(polygon, 0), 0);
    Write(folder / "polygon_signs_4096", seed(4096, 0x02 | 0x10 | (2 << 5), 0x40, 0, polygon));
    // Group member deltas: a sign bit each on the longitude, the latitude
    // all negative.
    BitPacker_t members(BitOrder_t::MsbFirst);
    members.Put(0, 1).Put(1, 1).Put(1, 1);
    // A zero symbol gets no sign bit: its width is 0, so Put must accept an empty field. The
    // others get one bit, 1 for an odd s and 0 for an even one.
    for (std::uint32_t s : {1u, 3u, 0u, 2u, 30u, 5u, 4u, 9u}) symbol(members, s).Put(s == 0 ? 0 : s % 2, s == 0 ? 0 : 1);
    Write(folder / "group_members_7", seed(7, 0x03 | (1 << 5), 0x40, 0x21, members));
}

}  // namespace

// Each function creates its target's folder, missing parents included, so the corpus folder need
// not exist beforehand. A wrong argument count ends with 2 and a seed that can't be written with
// 1; seeds written before that stay on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus(argv[1]);
    PackageSeeds(corpus / "mdb_open_subfile");
    BitBufferSeeds(corpus / "mdb_bit_buffer");
    MapSeeds(corpus / "mdb_open_map");
    IndexSeeds(corpus / "mdb_index");
    SortSeeds(corpus / "mdb_sort");
    HuffmanSeeds(corpus / "mdb_huffman");
    ObjectSeeds(corpus / "mdb_objects");
    CoordStreamSeeds(corpus / "mdb_coord_stream");
    CodedGeometrySeeds(corpus / "mdb_coded_geometry");
    return 0;
}
