#pragma once
// The fixture builder's routing node subfiles: node blocks placed at the
// keys and node offsets a test chooses, each with its header, link table,
// class entries and value tables, node records with their link lists, and
// the node index that lists the blocks.

#include "MPL_CodeFixture.h"
#include "MPL_MapFixture.h"

#include <optional>

namespace mpl::test {

// A link of a block's link table, written with the block's field widths.
struct NodLink_t {
    // 12 bits; bit 8 chooses the form with a node offset.
    std::uint16_t class_word = 0x100;
    // Stored as is (the base is not taken off).
    std::uint32_t road = 0;
    // The s-bit node field (bit 8 form only).
    std::uint32_t node = 0;
    std::uint32_t value2_index = 0;
    std::uint8_t class_code = 0;
    // Bits 0-2, written for the bits the block's link-flag byte has set.
    std::uint8_t flag_bits = 0;
};

struct NodNode_t {
    // In units of 2^s2 bytes from node section 5.
    std::uint32_t offset = 0;
    // Bits 0-2 the delta widths, 3 the extension, 5 the second link-list
    // form, 6 the short reference form.
    std::uint8_t first_byte = 0;
    std::int32_t longitude = 0;
    std::int32_t latitude = 0;
    std::uint32_t ext_longitude = 0;
    std::uint32_t ext_latitude = 0;
    // The link list, as the test packs it.
    Bytes_t links;
};

struct NodBlock_t {
    // The header lies at key << s1 bytes from node section 5.
    std::uint32_t key = 0;
    std::uint16_t flags = 0;
    std::int32_t base_longitude = 0;
    std::int32_t base_latitude = 0;
    std::uint32_t road_base = 0;
    std::uint16_t link_width = 32;
    std::vector<NodLink_t> links;
    // High byte the first link, low 6 bits the class code.
    std::vector<std::uint16_t> classes;
    std::vector<std::uint32_t> values3;
    std::vector<std::uint16_t> values2;
    std::uint32_t trailing = 0;
    std::uint8_t link_flag_byte = 0;
    std::vector<NodNode_t> nodes;
};

struct NodFile_t {
    std::uint8_t block_shift = 4;
    std::uint8_t node_shift = 0;
    // The routing flags word (bits 10-12: node coordinate bits - 24).
    std::uint32_t flags = 0;
    std::uint16_t class_record_size = 2;
    std::uint16_t index_record_size = 3;
    // Byte width of the index entries, 1 to 4.
    std::uint32_t index_width = 3;
    std::vector<NodBlock_t> blocks;
    // Written after the blocks' keys (a damaged index).
    std::vector<std::uint32_t> extra_index;
};

// A node record: first byte, deltas, extension bits, aligned; the link
// list follows.
Bytes_t NodNodeRecord(const NodNode_t& node, std::uint32_t node_bits);
// The block header and its tables.
Bytes_t NodBlockBytes(const NodBlock_t& block, std::uint16_t class_record_size, std::uint32_t routing_flags);

SubfileBuilder_t NodBuilder(const NodFile_t& file);

// ------------------------------------------------------- road shape data
//
// A road's shape data as the road network subfile keeps it before the
// road's record, read backward: the prefix number, the part table, coded
// shape records of the lowest level and standalone records of higher
// levels. Symbols are written with the test's own code table.

// A point of a coded stretch: deltas in units of the level's resolution.
struct NodShapePoint_t {
    std::int32_t longitude = 0;
    std::int32_t latitude = 0;
    bool mark = false;
};

struct NodShapeRecord_t {
    bool mark_bits = false;
    // The part begins with a stretch that ends at its first node.
    bool anchored = false;
    bool end_bits = false;
    // 0: a sign bit after each non-zero delta; +1 all positive; -1 all
    // negative.
    int longitude_sign = 0;
    int latitude_sign = 0;
    std::vector<std::vector<NodShapePoint_t>> stretches;
    // Without end bits a count of 0 follows the stretches, with them a
    // point of zero deltas.
    bool terminated = true;
    // The pair header's kind width (2, 6 or 10).
    unsigned kind_width = 2;
};

struct NodLevelRecord_t {
    // The first point's offsets from the subdivision's centre.
    std::int16_t longitude = 0;
    std::int16_t latitude = 0;
    int longitude_sign = 0;
    int latitude_sign = 0;
    std::vector<NodShapePoint_t> deltas;
    // A point of zero deltas after the last (none: the record ends after
    // its first point when there are no deltas either).
    bool terminated = true;
    bool last_in_group = false;
    unsigned kind_width = 2;
};

class NodShapeWriter_t {
public:
    explicit NodShapeWriter_t(BuiltCode_t code) : m_code(std::move(code)) {}

    NodShapeWriter_t& Prefix(std::uint32_t value);
    // The part table: entries of the given width (4 to 10 bits), each a
    // part's node count with the top bit telling the next part has a
    // record.
    NodShapeWriter_t& PartTable(unsigned width, const std::vector<std::uint32_t>& entries);
    NodShapeWriter_t& Record(const NodShapeRecord_t& record);
    NodShapeWriter_t& Level(const NodLevelRecord_t& record);
    // A record of the given kind and bytes.
    NodShapeWriter_t& Raw(std::uint32_t kind, unsigned kind_width, const Bytes_t& bytes);

    // File order: the last byte is read first.
    Bytes_t Bytes() const { return m_bits.Bytes(); }

private:
    void Symbol(BitPacker_t& bits, std::uint32_t symbol) const;
    void Delta(BitPacker_t& bits, std::int32_t value, int sign) const;
    // The record whose stream is the bits (the kind's lead_bits first).
    void Finish(const BitPacker_t& stream, unsigned kind_width, unsigned lead_bits, std::uint32_t low_kind);

    BuiltCode_t m_code;
    BitPacker_t m_bits{BitOrder_t::Backward};
};

// A region subfile whose code table section holds the blobs (CodeBlob).
SubfileBuilder_t RgnCodeTablesBuilder(const std::vector<Bytes_t>& blobs);

struct NetRoadShape_t {
    // The road's record lies at road << shift in road section 4; its shape
    // data ends just before it.
    std::uint32_t road = 0;
    Bytes_t shape;
};

// A road network subfile whose section 4 holds the roads' shape data; the
// value at 55 names the road coding table (bits 2-5).
SubfileBuilder_t NetShapeBuilder(const std::vector<NetRoadShape_t>& roads, std::uint32_t value55,
                                 std::uint8_t shift = 0);

}  // namespace mpl::test
