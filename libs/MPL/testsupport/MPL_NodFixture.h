#pragma once
// The fixture builder's routing node subfiles: node blocks placed at the
// keys and node offsets a test chooses, each with its header, link table,
// class entries and value tables, node records with their link lists, and
// the node index that lists the blocks.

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

}  // namespace mpl::test
