#pragma once
// Index subfiles for the index trimmer's tests, fuzzers and benchmarks: the
// index builder's sections, plus what tells the trimmer which records each
// map owns (section 1 records that lead to per-map headers with record lists
// and extra blocks) and the bit-packed sections 39, 40, 41 (with the tables
// it describes), 35 and 36, each packed field by field from tables with the
// builder's own bit packer.

#include "MPL_IndexFixture.h"

#include <array>
#include <optional>

namespace mpl::test {

// A map of section 1 and its per-map header: lists of 1-based record
// numbers by list kind (0: section 11, 1: section 10, 2: 7, 3: 5, 4: 6,
// 5: 20, 6: 21, 7: 22, 8: 35). Kind 1 takes the count of kind 0. A count
// without entries (counts[kind] above the list's size) is written as that
// count with no entries: the list of a section the index leaves empty.
struct MdrMapLists_t {
    std::uint32_t id = 0;
    std::array<std::vector<std::uint32_t>, 9> lists;
    std::array<std::uint32_t, 9> counts = {};
    // The second list of section 22 records, through the map's extra block
    // (sections 1 records of 12 bytes).
    std::vector<std::uint32_t> extra22;
    // Written in place of the header's length (70); the header block then
    // holds that many bytes.
    std::optional<std::uint16_t> header_length;
};

// Section 39: field widths from the flags (first value, second value, map
// number, optional values and whether they are present), the width of the
// two values from value A, and the rest.
struct Mdr39Layout_t {
    unsigned first = 10;
    unsigned second = 0;
    unsigned map = 3;
    unsigned optional = 1;
    bool has_optional1 = false;
    bool has_optional2 = false;
    unsigned values = 0;
    unsigned rest = 0;

    unsigned RecordBits() const;
    std::uint32_t Flags() const;
};

struct Mdr39Record_t {
    std::uint64_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t map = 1;
    std::uint32_t optional1 = 0;
    std::uint32_t optional2 = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint64_t rest = 0;
};

// A table of section 41: the widths of its entries' fields and the entries.
struct Mdr41Layout_t {
    unsigned map = 3;
    unsigned optional = 0;
    bool has_x1 = false;
    bool has_x2 = false;
    unsigned link = 0;
    unsigned count = 0;
    unsigned kind = 0;
    unsigned values = 0;
    unsigned f1 = 0;
    unsigned f2 = 0;
    unsigned tail = 0;

    unsigned EntryBits() const;
    std::uint32_t P() const;
    std::uint32_t Q() const;
};

struct Mdr41Entry_t {
    std::uint32_t map = 1;
    std::uint32_t x1 = 0, x2 = 0;
    std::uint32_t link = 0, count = 0, kind = 0;
    std::uint32_t v1 = 0, v2 = 0;
    std::uint32_t f1 = 0, f2 = 0;
    std::uint32_t tail = 0;
};

struct Mdr41Table_t {
    Mdr41Layout_t layout;
    std::vector<Mdr41Entry_t> entries;
};

// Second-version sections 36 and 35, bit-packed with their sizes in bits.
struct Mdr36Record_t {
    std::uint32_t map = 1;
    std::uint32_t value = 0;
    std::uint32_t place = 0;
    std::uint32_t rest = 0;
};

struct Mdr35Record_t {
    // 0-based number of a section 36 record.
    std::uint32_t number36 = 0;
    std::uint32_t value = 0;
    bool flag = false;
};

struct TrimIndex_t {
    // Every other section. Its maps, map record size and section 1 come
    // from the maps below; sections 35, 36 and 39 to 41 from the tables
    // below when they are given.
    Mdr_t mdr;
    std::vector<MdrMapLists_t> maps;
    // Section 1 records of 12 bytes with extra blocks.
    bool extra_blocks = false;
    bool second_version = false;

    Mdr39Layout_t layout39;
    std::vector<Mdr39Record_t> records39;
    std::vector<std::uint32_t> entries40;
    std::uint32_t width40 = 1;
    std::uint32_t word40 = 0;

    std::vector<Mdr41Table_t> tables41;
    std::uint32_t record_size41 = 20;

    // Section 36: flags (bits 0-4 the value width - 1, bit 5: places are
    // countries) and the bits of a record's rest.
    std::vector<Mdr36Record_t> records36;
    std::uint32_t flags36 = 3;
    unsigned rest36 = 0;
    std::vector<Mdr35Record_t> records35;
    std::uint32_t flags35 = 0;

    // A zero-terminated text the header's value B points at (second version).
    std::optional<std::string> header_text;
};

Bytes_t BuildTrimIndex(const TrimIndex_t& index);

// A first-version index of six maps with the sections the trimmer copies,
// filters and renumbers without the point and address passes: type tables,
// sections 30 and 31 with their trailing blocks, 39 and 40, and section 41
// with three linked tables. Per-map lists count records of every section.
TrimIndex_t ExampleTrimIndex();
// A second-version index of six maps at the country level with the same
// sections and the bit-packed sections 35 and 36, a header text and a
// section 42 block.
TrimIndex_t ExampleTrimIndexV2();

}  // namespace mpl::test
