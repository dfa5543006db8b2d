#pragma once
// The fixture builder's maps: tree, region, label, road network, routing node
// and elevation subfiles from plain tables, each header written field by
// field as far as its length reaches. Positions that a header holds are
// positions in the file the subfile lies in, so every builder takes the
// position its subfile starts at (0 for a file of its own).

#include "MPL_Fixture.h"

#include <array>
#include <functional>
#include <optional>

namespace mpl::test {

// A header of the given length, written field by field: a field that does
// not end inside it is left out, as a reader of that length never reads it.
class HeaderWriter_t {
public:
    explicit HeaderWriter_t(const CommonHeader_t& header);
    // The n low bytes of the value at the offset (n from 1 to 4).
    HeaderWriter_t& Put(std::size_t offset, std::size_t n, std::uint32_t value);
    const Bytes_t& Bytes() const { return m_bytes; }

private:
    Bytes_t m_bytes;
};

CommonHeader_t HeaderOf(const std::string& type, std::uint16_t length);

// ------------------------------------------------------------------- tree

struct TreLevel_t {
    std::uint8_t level = 0;
    // Bit 7 of the level byte; a level whose records all have it clear
    // drops out of the level mask.
    bool bit7 = true;
    std::uint8_t resolution = 24;
    std::uint16_t subdivisions = 1;
};

struct TreSection_t {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint16_t record_size = 0;
    std::uint8_t flags = 0;
};

struct Tre_t {
    CommonHeader_t header = HeaderOf("VORLIX TRE", 207);
    // Bounds in 24-bit units (semicircles / 256).
    std::int32_t north = 0x200000;
    std::int32_t east = 0x100000;
    std::int32_t south = 0x1F0000;
    std::int32_t west = 0x0F0000;
    std::vector<TreLevel_t> levels = {{0, true, 24, 4}, {1, true, 22, 1}};
    // Written instead of 4 x levels when set.
    std::optional<std::uint32_t> level_table_size;
    // The level table lies after the header unless given.
    std::optional<std::uint32_t> level_table_position;
    std::uint32_t subdivision_table_position = 0;
    std::uint32_t flags = 0;
    // The tree section at 49 (its flags byte is not written).
    TreSection_t section49;
    std::uint16_t value69 = 0;
    // Written over 67 to 70 when set.
    std::optional<std::uint32_t> word67;
    std::uint32_t value120 = 0;
    TreSection_t section74;
    TreSection_t section88;
    TreSection_t overview;
    std::uint32_t map_id = 0;
    TreSection_t section124;
    std::uint32_t flags134 = 0;
    std::uint32_t tables_position = 0;
    std::uint16_t tables_record_size = 0;
    std::array<std::uint16_t, 3> tables_count = {};
    // One byte per level from the lowest, each in a record of the record
    // size; written after the level table.
    std::vector<std::uint8_t> level_bytes;
    std::uint16_t level_bytes_record_size = 1;
    std::optional<std::uint32_t> level_bytes_size;
    std::uint8_t byte206 = 0;
};

Bytes_t BuildTre(const Tre_t& tre, std::uint32_t base = 0);

// ----------------------------------------------------------------- region

struct Rgn_t {
    CommonHeader_t header = HeaderOf("VORLIX RGN", 125);
    std::uint32_t data_position = 0;
    std::uint32_t data_size = 0;
    std::array<std::array<std::uint32_t, 7>, 3> extended = {};
    std::uint32_t value113 = 0;
    std::uint32_t value117 = 0;
    // Bit 0: the extension block follows the header.
    std::uint32_t flags = 0;
    std::uint16_t extension_length = 14;
    std::array<std::uint32_t, 3> extension = {};
};

Bytes_t BuildRgn(const Rgn_t& rgn, std::uint32_t base = 0);

// ------------------------------------------------------------------ label

// A label section's values; which ones the header holds depends on the
// section (a descriptor, three words, or the extra bytes of 6, 15 and 27).
struct LblSection_t {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint16_t record_size = 0;
    std::uint32_t flags = 0;
    std::array<std::uint32_t, 3> words = {};
};

struct Lbl_t {
    CommonHeader_t header = HeaderOf("VORLIX LBL", 498);
    std::uint32_t data_position = 0;
    std::uint32_t data_size = 0;
    std::uint8_t offset_shift = 0;
    std::uint8_t encoding = 6;
    // Sections 2 to 34 by number; absent ones are zero.
    std::map<int, LblSection_t> sections;
    std::uint16_t code_page = 1252;
    std::uint16_t sort_id = 0;
    std::uint16_t sort_version = 0;
    std::array<std::uint32_t, 4> text_words = {};
};

Bytes_t BuildLbl(const Lbl_t& lbl, std::uint32_t base = 0);
// Where the label header keeps a section (2 to 34), and its length.
std::pair<std::uint32_t, std::uint32_t> LabelGroupOf(int section);

// ----------------------------------------------------------- road network

struct Net_t {
    CommonHeader_t header = HeaderOf("VORLIX NET", 100);
    std::array<std::uint32_t, 2> section1 = {};  // position, size
    std::uint8_t byte29 = 0;
    std::array<std::uint32_t, 2> section2 = {};
    std::uint8_t byte38 = 0;
    std::array<std::uint32_t, 2> section3 = {};
    std::uint16_t section3_record_size = 0;
    std::uint8_t byte53 = 0;
    std::uint8_t byte54 = 0;
    std::uint32_t value55 = 0;
    std::uint32_t source59 = 0;
    std::uint32_t flags63 = 0;
    std::array<std::uint32_t, 2> section4 = {};
    std::uint8_t byte75 = 0;
    // The road section's other form.
    std::array<std::uint32_t, 2> section3_bits = {};
    std::uint16_t section3_bits_record_size = 0;
    std::array<std::uint32_t, 2> section5 = {};
    std::uint16_t section5_record_size = 0;
    std::uint32_t value96 = 0;
};

Bytes_t BuildNet(const Net_t& net);

// ----------------------------------------------------------- routing node

struct Nod_t {
    CommonHeader_t header = HeaderOf("VORLIX NOD", 127);
    std::array<std::uint32_t, 2> section1 = {};
    std::uint32_t flags = 0;
    std::array<std::uint8_t, 2> bytes33 = {};
    std::uint16_t value35 = 0;
    std::array<std::uint32_t, 2> section2 = {};
    std::array<std::uint32_t, 2> section3 = {};
    std::uint16_t section3_record_size = 0;
    std::uint8_t byte59 = 0;
    std::array<std::uint32_t, 2> section4 = {};
    std::array<std::uint32_t, 8> words = {};
    std::array<std::uint32_t, 2> section5 = {};
    std::uint16_t section5_record_size = 0;
    std::array<std::uint32_t, 2> section6 = {};
    std::uint16_t section6_record_size = 0;
    std::uint32_t entry_word = 0;
};

Bytes_t BuildNod(const Nod_t& nod);

// -------------------------------------------------------------- elevation

struct DemZoom_t {
    std::uint8_t layer = 0;
    std::uint8_t level = 0;
    std::uint32_t a = 64, b = 64, c = 31, d = 31;
    std::uint16_t value17 = 0;
    std::uint32_t e = 1, f = 1;
    std::uint16_t value27 = 0, value29 = 0;
    std::uint32_t first = 0, second = 0;
    std::int32_t g = 1000, h = 100000, i = 100, j = 100;
    std::uint16_t value55_low = 0, value55_high = 0;
};

struct Dem_t {
    CommonHeader_t header = HeaderOf("VORLIX DEM", 41);
    std::uint32_t flags = 0;
    std::vector<DemZoom_t> zooms = {DemZoom_t()};
    // Written instead of the number of zooms when set.
    std::optional<std::uint16_t> zoom_count;
    std::uint16_t record_size = 60;
    std::uint32_t word37 = 0;
};

Bytes_t BuildDem(const Dem_t& dem, std::uint32_t base = 0);

// ----------------------------------------------------------------- a map

// A subfile built by a function of the position it starts at (0 for a file
// of its own); its size must not depend on that position.
using SubfileBuilder_t = std::function<Bytes_t(std::uint32_t base)>;

struct Map_t {
    Tre_t tre;
    Rgn_t rgn;
    Lbl_t lbl;
    std::optional<Net_t> net = Net_t();
    std::optional<Nod_t> nod;
    std::optional<Dem_t> dem;
    // Subfiles built in place of the tables above (a marine section only
    // this way): label data, routing data and the like.
    std::map<Section_t, SubfileBuilder_t> built;
};

// The map's subfiles placed for the database: files of their own named by
// the map's name and the extension, or one ".VMP" package.
void AddMap(MapsDatabase_t& database, const std::string& name, const Map_t& map);
// The subfiles as files of their own.
std::map<Section_t, Bytes_t> BuildSubfiles(const Map_t& map);
// The map as a package, its subfiles' positions counted in it.
Bytes_t BuildMapPackage(const Map_t& map);

}  // namespace mpl::test
