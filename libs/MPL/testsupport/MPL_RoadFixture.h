#pragma once
// The fixture builder's road network data: road records in the byte layout
// (labels with second values, the prefix bytes before the record with the
// acceptance value, direction and language codes, level counts, polyline
// references, address blocks and continuation roads) and in the bit-stream
// layout, the road network entries, and coded group records of a label
// subfile. Each field is written from the format's tables by the builder's
// own code.

#include "MPL_CodeFixture.h"
#include "MPL_MapFixture.h"

#include <optional>
#include <utility>

namespace mpl::test {

struct RoadLabel_t {
    RoadLabel_t() = default;
    RoadLabel_t(std::uint32_t label_number, std::optional<std::uint32_t> second = {}, std::uint8_t direction_code = 0,
                std::uint8_t language_code = 0)
        : label(label_number), value(second), direction(direction_code), language(language_code) {}
    std::uint32_t label = 0;
    // A second value after the entry (bit 22).
    std::optional<std::uint32_t> value;
    std::uint8_t direction = 0;
    std::uint8_t language = 0;
};

// A polyline reference: its index in the subdivision's polyline section and
// the subdivision number.
struct RoadLine_t {
    std::uint8_t index = 1;
    std::uint16_t subdivision = 1;
};

struct ByteRoad_t {
    std::vector<RoadLabel_t> labels;
    // Written before the record (flags bit 2 clear); absent: flags bit 2 set.
    std::optional<std::uint8_t> acceptance;
    // Flag bits 1, 3, 4, 5 and 6 as given; bits 0, 2 and 7 the builder sets.
    std::uint8_t flags = 0;
    // The second prefix byte with direction codes (bit 0) and language codes
    // of this width (0, 2, 4 or 6).
    bool direction_codes = false;
    std::uint32_t language_width = 0;
    bool prefix_bit1 = false;
    std::uint32_t length = 0;
    bool wide_counts = false;
    // The polylines of each level, from level 0.
    std::vector<std::vector<RoadLine_t>> levels = {{RoadLine_t()}};
    // Bytes after the references (address block, items, blocks).
    Bytes_t tail;
    // The continuation road (an index into the table) after the tail; sets
    // the acceptance byte's bit 3, which then must be given.
    std::optional<std::size_t> continuation;
};

struct BuiltRoads_t {
    Bytes_t data;
    // Each road's reference (offset >> shift).
    std::vector<std::uint32_t> references;
    // Each record's offset in the data.
    std::vector<std::uint32_t> offsets;
};

// Records aligned to 2^shift bytes (their prefix bytes before them).
BuiltRoads_t BuildByteRoads(const std::vector<ByteRoad_t>& roads, std::uint8_t shift = 0);

// A road of the bit-stream layout.
struct BitRoad_t {
    // Without labels the road has label 0 (flags bit 0 clear).
    std::vector<RoadLabel_t> labels;
    // Labels whose bit 22 is set (the acceptance value comes from the first
    // without it).
    std::vector<bool> bit22;
    std::optional<Bytes_t> skipped;  // flags bit 1
    bool detail = false;             // flags bit 5
    bool direction_codes = false;
    std::uint32_t language_width = 0;
    std::optional<std::uint32_t> continuation;
};

BuiltRoads_t BuildBitRoads(const std::vector<BitRoad_t>& roads, std::uint8_t shift = 0);

// A road network subfile: the header with net section 1 (byte layout) or 4
// (bit-stream layout) over the roads, and net section 2 entries naming
// roads (5-byte records, entry n at n << section 2's shift, here 0: entry
// numbers are byte offsets, 5 apart).
struct RoadNet_t {
    Net_t net;
    BuiltRoads_t roads;
    bool bit_stream = false;
    std::uint8_t shift = 0;
    std::vector<std::uint32_t> entries;
};

Bytes_t BuildRoadNet(const RoadNet_t& net);
// The entry number of net section 2 record i.
inline std::uint32_t NetEntry(std::size_t i) { return static_cast<std::uint32_t>(5 * i); }

// A block of a subdivision's road-reference section: its length number,
// the width byte (4-bit n1, 8-bit n2, 4-bit n3 counts), a 2-byte base
// number, the counts, then n1 entries of one byte, n3 of two bytes and n2
// of ten bits. Entries are (low byte, high part) in that storage order; a
// 10-bit entry's high part is 1 to 4.
struct RoadRefEntry_t {
    std::uint8_t low = 0;
    std::uint16_t high = 0;
};
Bytes_t RoadRefBlock(std::uint32_t base, std::uint32_t n1, std::uint32_t n2, std::uint32_t n3,
                     const std::vector<RoadRefEntry_t>& entries);

// A coded group record of label section 23.
struct CodedMember_t {
    std::string code;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// An entry of a member's extra data: values A and B and a position delta
// pair (multiples of 256), as the section's flags 0x200, 0x400 and 0x800
// say.
struct CodedExtra_t {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
};

struct CodedGroup_t {
    CodedGroup_t() = default;
    CodedGroup_t(bool group_mark, std::uint32_t postal_record, std::vector<CodedMember_t> group_members)
        : mark(group_mark), postal(postal_record), members(std::move(group_members)) {}
    bool mark = false;
    // 0-based record number in label section 8.
    std::uint32_t postal = 0;
    std::vector<CodedMember_t> members;
    // Written with flags 0x100: each member's entries (flags 0x1000: a
    // count of count_width bits per member; else exactly one entry each).
    std::vector<std::vector<CodedExtra_t>> extra;
    std::uint32_t extra_flags = 0;
    std::uint32_t count_width = 4;
};

// Records packed most significant bit first with the code (its symbols the
// member count - 1 and the deltas / 256); each record's offset is returned.
// Positions must be multiples of 256.
Bytes_t BuildCodedGroups(const std::vector<CodedGroup_t>& groups, const BuiltCode_t& code,
                         std::uint32_t characters, std::uint32_t postal_count, std::vector<std::uint32_t>* offsets);
// A code that holds every symbol the groups need.
CodeTable_t CodedGroupTable(const std::vector<CodedGroup_t>& groups);

}  // namespace mpl::test
