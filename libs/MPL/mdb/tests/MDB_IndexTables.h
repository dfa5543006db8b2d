/*
 * Builds one index in memory as plain values, before any file bytes exist. Raw makes a section out
 * of patterned bytes, and FullIndex combines such sections with typed rows, flags and header
 * values. Both return by value and share nothing between calls, so a test can change its copy
 * without touching another's. The order inside FullIndex matters in a few places, where a section
 * is first made by Raw and then has its bytes or flags replaced.
 */
#pragma once
// An index with records in every section and every optional field present,
// for the index tests.

#include "MDB_TestFiles.h"
#include "MPL_IndexFixture.h"

namespace mdb::test {

inline mpl::test::MdrRaw_t Raw(std::uint32_t record_size, std::size_t count, std::uint32_t flags = 0,
                               std::uint8_t fill = 0x5A) {
    mpl::test::MdrRaw_t raw;
    raw.record_size = record_size;
    raw.flags = flags;
    // The length is a whole number of records; a zero record size or count leaves the section
    // empty.
    raw.data.resize(record_size * count);
    for (std::size_t i = 0; i < raw.data.size(); ++i) {
        // The cast keeps the low eight bits, so the pattern wraps: from 0x5A, byte 165 is 0xFF and
        // byte 166 is 0.
        raw.data[i] = static_cast<std::uint8_t>(fill + i);
    }
    return raw;
}

inline mpl::test::Mdr_t FullIndex() {
    using namespace mpl::test;
    Mdr_t m;
    m.code_page = 1250;
    m.sort_id = 7;
    m.sort_version = 0x8002;
    // 300 maps need a two-byte map number, since one byte ends at 255.
    for (std::uint32_t i = 0; i < 300; ++i) {
        m.maps.push_back(1000 + i);
    }
    m.map_record_size = 6;
    // Two zero-ended strings in 11 bytes: ALPHA starts at offset 0 and BETA at offset 6.
    m.strings = Bytes_t{'A', 'L', 'P', 'H', 'A', 0, 'B', 'E', 'T', 'A', 0};

    m.city_flags = 0x1 | 0x4 | 0x8 | 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000;
    m.cities = {{1, 0x1234, 0xABCDEF, 0x4003, 6, 2, 1, 0x85, 299, false},
                {300, 7, 5, 12, 0, 1, 2, 0x40 | 3, 2, true},
                {2, 0x7FFF, 0, 0, 0, 3, 0, 0xC0, 1, false}};
    m.postal_flags = 0x1 | 0x4;
    m.postals = {{3, 0x1FF, 6}, {299, 2, 0}};
    // Streets: a string, the extra byte, a 2-byte packed value of a mark,
    // 5 small bits and 10 number bits.
    m.street_flags = 0x1 | 0x20 | (2u << 6) | (5u << 9);
    // The mark, 5 bits and 10 bits fill the 16 bits exactly. The first row takes the largest
    // values, 31 and 1023, and the third takes zeros.
    m.streets = {{1, 0x111111, 0, 0xE1, true, 31, 1023, 0, false, false},
                 {2, 0x222222, 6, 0, false, 4, 77, 0, false, false},
                 {3, 0x333333, 0, 9, true, 0, 0, 0, false, false}};
    m.types9 = {{0x2F, 1}, {0x30, 3}};
    m.point_flags = 0x1 | (1u << 2) | 0x2 | 0x100 | 0x200 | 0x400 | 0x800 | (2u << 14) | (1u << 17);
    m.points = {{1, 0x345, 0x12, true, 0x01000005, 0x800007, 0, 0xC7, 2, 9},
                {2, 0xFFF, 0xFFFF, false, 0x40000002, 0, 6, 0x01, 0, 0},
                {299, 1, 1, false, 0x00000010, 0x123, 0, 0x40, 0, 255}};
    // Runs after the points are set, because it adds one row for each of them, numbered from 1.
    for (std::uint32_t i = 0; i < m.points.size(); ++i) {
        m.types10.push_back({static_cast<std::uint8_t>(0x10 + i), i + 1});
    }
    m.labels34 = {{0x00ABCDEF, 0x3F}, {0x80000001, 0x80}};
    m.region_names = {{1, 3, 4, 0}, {2, 5, 0xFFFF, 6}};
    m.country_names = {{1, 0, 4, 6}};
    m.region_maps = {{1, 3, 4, 0x10}, {3, 3, 4, 0x20}, {2, 5, 4, 0x30}};
    m.country_maps = {{1, 0, 4, 0x40}, {2, 0, 9, 0x50}};

    m.flags20 = 0x1 | 0x4 | (1u << 3) | (2u << 6);
    m.streets20 = {{5, 0x1, 0, 0x20, true, 3, 31, 0, false, false}, {6, 0x2, 6, 0x21, false, 0, 1, 0, false, false}};
    m.flags21 = 0x1000 | 0x10000 | 0x20000;
    m.reference_size21 = 2;
    m.streets21 = {{0, 0, 0, 0, false, 0, 0, 2, true, false}, {0, 0, 0, 0, false, 0, 0, 3, false, true}};
    m.flags22 = 0x1;
    m.streets22 = {{7, 0x77, 0, 0, false, 0, 0, 0, false, false}};

    m.raw[27] = Raw(2, 4);
    m.raw[25] = Raw(3, 2);
    m.raw[26] = Raw(1, 2);
    m.raw[35] = Raw(1, 10);
    m.raw[42] = Raw(1, 300);
    m.region_flags = 0x1 | 0x2 | 0x4 | (2u << 3) | 0x20 | 0x40 | 0x80 | 0x100;
    m.regions = {{1, 6, 2, 0x1234, 0, 0xBEEF, 0xCAFE, 0x80 | 9, 9, 299, 0},
                 {3, 0, 1, 4, 0, 0, 1, 0x40 | 1, 0, 1, 0}};
    m.country_flags = 0x1 | 0x2 | 0x4 | 0x8 | (1u << 4) | 0x40 | 0x80 | 0x100 | 0x200;
    m.countries = {{1, 0, 1, 0xABCDEF, 0xEE, 0x77, 0x1234, 0xC0 | 2, 5, 0, 1},
                   {2, 6, 1, 0x10, 0x1, 3, 0, 0x00, 3, 0, 0}};
    // The first word packs 5, 4, 3, 2 and 1 at steps of six bits below its two top bits, so an
    // exchanged field shows.
    m.tables41 = {{100, 40, 10, 0xC0000000u | (5u << 24) | (4u << 18) | (3u << 12) | (2u << 6) | 1u,
                   (9u << 17) | (8u << 11) | 7u},
                  {200, 0, 0, 0, 0},
                  {300, 3, 7, 0x3F, 0}};
    m.table41_record_size = 24;
    m.groups43 = {{1, 2}, {1, 1}, {2, 2}};
    m.code_table = Bytes_t(30, 0x42);

    // The flags carry the section number, as 0x2400 for section 36, which tells a mixed-up
    // descriptor apart.
    for (int k : {2, 3, 4, 8, 12, 18, 19, 32, 33, 36, 37, 38, 40}) {
        m.raw[k] = Raw(2, 3, 0x100u * k);
    }
    m.raw[17] = Raw(0, 0);
    // Raw(0, 0) yields no bytes, so the 12 bytes are set directly.
    m.raw[17].data = Bytes_t(12, 0x17);
    m.raw[17].third = 0x1717;
    m.raw[30] = Raw(4, 2, 0x30);
    m.raw[30].companion = Bytes_t(9, 0x30);
    m.raw[31] = Raw(4, 1, 0x31);
    m.raw[31].companion = Bytes_t(5, 0x31);
    m.raw[39] = Raw(3, 0, 0x39);
    // Five bytes are no whole number of 3-byte records; read as 3-bit entries, their 40 bits hold
    // 13.
    m.raw[39].data = Bytes_t(5, 0x39);
    m.raw[43 - 1].flags = 0x42;

    m.value_a = 0xAAAA0005;
    m.value_b = 0xBBBB;
    m.value_c = 0xCCCC;
    m.extensions = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    m.filters = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    m.delimiter = std::string(" ,;-/'.()");
    return m;
}

}  // namespace mdb::test
