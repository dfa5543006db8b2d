#pragma once
// The fixture builder's map objects: a tree of levels and subdivisions with
// their subdivision records and extended-offsets table, and the region data
// of their objects (standard points, polylines and polygons with coordinate
// streams; extended objects with labels, extra data, property lists,
// trailers, plain or Huffman-coded geometry and point groups; precision
// sections). Points are given as coordinates: the builder works out every
// delta, width, sign and escape, so that a test compares what the reader
// decodes with the table and not with the reader's own arithmetic.

#include "MPL_CodeFixture.h"
#include "MPL_MapFixture.h"

#include <optional>

namespace mpl::test {

// A 32-bit coordinate pair (semicircles).
struct Coord_t {
    std::int32_t lat = 0;
    std::int32_t lon = 0;
    bool operator==(const Coord_t&) const = default;
};

// How a coordinate stream is laid out; by default the narrowest fields that
// hold every delta, a fixed sign where all deltas share one.
struct StreamLayout_t {
    // Width table indexes (0 to 15): deltas beyond a signed field's range
    // are written with escapes.
    std::optional<int> lon_width;
    std::optional<int> lat_width;
    bool force_signed = false;
};

struct StdPoint_t {
    std::uint8_t type = 0;
    // 22 bits: a label, or with properties_ref the point's properties record.
    std::uint32_t label = 0;
    bool properties_ref = false;
    // Plain points only: a subtype byte after the record.
    std::optional<std::uint8_t> subtype;
    Coord_t at;
};

// A standard polyline or polygon.
struct StdLine_t {
    // Bits 0-6 (a polyline's bit 6 is its direction).
    std::uint8_t type = 0;
    // The 24-bit label field as stored: a polyline with bits 22 and 23 set
    // carries one extra bit per point (extra_bits).
    std::uint32_t label = 0;
    std::vector<Coord_t> points;
    std::vector<std::uint32_t> extra_bits;
    StreamLayout_t layout;
    // A 2-byte length field even when one byte would do.
    bool long_length = false;
};

// How the extra values of Huffman-coded geometry are written.
enum class ExtraForm_t { FromFlags, Symbols, Width };

// A member of a point group.
struct GroupMember_t {
    // 0x10B to 0x112, and 0 to 31.
    std::uint16_t type = 0x10B;
    std::uint8_t subtype = 0;
    // A 22-bit label, or an inline name (the label is then the position of
    // the record's bytes after its header, with bit 31 set).
    std::uint32_t label = 0;
    std::optional<Bytes_t> inline_name;
    std::optional<std::uint16_t> value;
    // The pair header's form: 1, 2 or 3 bytes (6 and 10 value bits carry the
    // low bits of the value); 0 chooses the shortest.
    int header_form = 0;
    Coord_t at;
};

struct PointGroup_t {
    // Bits 0-16 (not 0) and bits 17 and up; bits 17 and 18 set the width of
    // the members' values.
    std::uint32_t value = 1;
    bool two_byte_value = false;
    std::vector<GroupMember_t> members;
};

// An extended point, polyline or polygon.
struct ExtObject_t {
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    // The 3-byte label field (subtype bit 5).
    std::optional<std::uint32_t> label;
    // Framed extra data (subtype bit 7; see Extra()).
    std::optional<Bytes_t> extra;
    // An encoded property list (subtype bit 6; see Properties()).
    std::optional<Bytes_t> properties;
    // One for a point; two or more for a polyline or polygon.
    std::vector<Coord_t> points;
    // Extra values per point: plain streams carry extra_bits (1 to 8) bits
    // each; coded geometry values in the map's extra form. With presence a
    // value of 0 is written as absent.
    std::vector<std::uint32_t> extra_values;
    unsigned extra_bits = 0;
    bool presence = false;
    StreamLayout_t layout;
    // Coded geometry: a sign bit per delta even where all deltas share one.
    bool force_sign_bits = false;
    // A point group (type byte 10): its members, the first at the record's
    // position.
    std::optional<PointGroup_t> group;
};

struct Subdivision_t {
    // A multiple of 256.
    Coord_t centre;
    // 15 bits; 0 stands for 0x8000.
    std::uint16_t half_width = 0x100;
    std::uint16_t half_height = 0x100;
    bool last_in_group = false;
    std::uint16_t next_level_first = 0;
    std::vector<StdPoint_t> points;
    std::vector<StdPoint_t> indexed_points;
    std::vector<StdLine_t> polylines;
    std::vector<StdLine_t> polygons;
    Bytes_t fifth;
    // By extended section: polygons, lines, points.
    std::array<std::vector<ExtObject_t>, 3> ext;
    // The extended-offsets record's extra value.
    std::uint32_t extra_value = 0;
};

struct ObjectLevel_t {
    std::uint8_t level = 0;
    std::uint8_t resolution = 24;
    std::vector<Subdivision_t> subdivisions;
};

// A descriptor group's property layout: the mask (bit 29: each object
// starts with its presence number) and a 2-bit size code per property in
// the mask, in the order of k.
struct PropertyLayout_t {
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> codes;
};

struct ObjectMap_t {
    // From the highest level (its subdivisions numbered from 1) down to the
    // lowest.
    std::vector<ObjectLevel_t> levels;
    // The first subdivision the extended-offsets table covers (0: no table).
    std::uint16_t ext_first = 1;
    // Extended sections with offsets in the table (bits 0-2 of its flags);
    // by default those that hold objects.
    std::optional<std::uint32_t> ext_kinds;
    // Bytes of the records' extra value (0: none).
    std::uint32_t extra_value_bytes = 0;
    // Bytes added to each extended-offsets record.
    std::uint32_t ext_record_padding = 0;
    // Precision bits k of the lowest level (its resolution must be 24), and
    // the encoding of the polyline and polygon entries (0 stream, 1 fixed).
    std::uint32_t precision_bits = 0;
    std::uint32_t precision_encoding = 0;
    // Per descriptor group: the trailer word and the property layout.
    std::array<std::uint32_t, 3> trailer_words = {};
    std::array<PropertyLayout_t, 3> property_layouts;
    // Huffman-coded extended geometry with code table blob region_table
    // (none: plain streams) and road table blob road_table (point groups).
    std::optional<std::uint32_t> region_table;
    std::uint32_t road_table = 1;
    ExtraForm_t extra_form = ExtraForm_t::Width;
    // Width of the extra values (1 to 8) for Width, and the region flags'
    // default width for FromFlags (8: symbols).
    std::uint32_t extra_width = 3;
    std::uint32_t flags_extra_width = 4;
    // Look-up bits of the built code tables.
    std::uint32_t lookup_bits = 4;
    // The label header (section counts that the extra data refers to).
    Lbl_t lbl;
};

// Where the builder put an extended record.
struct ExtRecordLayout_t {
    std::uint32_t start = 0;
    std::uint32_t extra = 0;
    std::uint32_t properties = 0;
    std::uint32_t end = 0;
    // A point group: where each member record's header ends.
    std::vector<std::uint32_t> member_header_ends;
};

struct BuiltObjectMap_t {
    Map_t map;
    Bytes_t tre;
    Bytes_t rgn;
    // By subdivision number (from 1), by extended section.
    std::map<std::uint32_t, std::array<std::vector<ExtRecordLayout_t>, 3>> ext_records;
    // Subdivision numbers by level index and place.
    std::vector<std::vector<std::uint32_t>> numbers;
    std::uint32_t data_position = 0;
    std::uint32_t precision_position = 0;
};

BuiltObjectMap_t BuildObjectMap(const ObjectMap_t& map);
// The map's files (name + ".TRE" ...) in a database of files of their own.
void AddObjectMap(MapsDatabase_t& database, const std::string& name, const BuiltObjectMap_t& built);

// Framed extra data: the first byte's bits 5-7 give the body's length (with
// var, a length number follows it). low holds the first byte's other bits.
Bytes_t Extra(std::uint8_t low, const Bytes_t& body = Bytes_t(), bool var = false);
// A property list of a layout: values by property k; with the layout's bit
// 29 a presence number comes first. Values of code 3 get their length.
Bytes_t Properties(const PropertyLayout_t& layout, const std::map<std::uint32_t, Bytes_t>& values);
// The region format's variable-length number.
Bytes_t Varint(std::uint32_t value, unsigned bytes = 0);

}  // namespace mpl::test
