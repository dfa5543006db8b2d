// Section 41 and its tables: kept entries with narrowed map numbers,
// continuation marks, link runs into other tables and links within a table,
// read back through the reader's section 41 set and bit buffer.

#include "MDR_TestSupport.h"

#include <functional>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndex;
using mpl::test::Mdr41Entry_t;
using mpl::test::Mdr41Table_t;
using mpl::test::MdrMapLists_t;
using mpl::test::TrimIndex_t;

struct Entry_t {
    std::uint64_t map, x1, x2, link, count, kind, v1, v2, f1, f2, tail;
    bool operator==(const Entry_t&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry_t& e) {
    return out << "{map " << e.map << " x " << e.x1 << "," << e.x2 << " link " << e.link << "+" << e.count << " kind "
               << e.kind << " v " << e.v1 << "," << e.v2 << " f " << e.f1 << "," << e.f2 << " tail " << e.tail << "}";
}

// Every table of the new section 41, decoded by its record's widths.
std::vector<std::vector<Entry_t>> Tables(Trim_t& trim) {
    MDB_mdr41_set_type set;
    std::vector<std::vector<Entry_t>> tables;
    if (MDB_mdr41_read_all(&trim.Result(), &set) != MDB_OK) {
        return tables;
    }
    for (std::uint32_t t = 0; t < set.count; ++t) {
        const MDB_mdr41_table_type& d = set.tables[t];
        const unsigned link = d.widths[0], kind = d.widths[1], values = d.widths[2], optional = d.widths[3];
        const unsigned map = d.widths[4], count = d.widths[5], f1 = d.widths[6], f2 = d.widths[7];
        const unsigned used = map + (d.has_value[1] ? optional : 0) + (d.has_value[0] ? optional : 0) + link + count +
                              kind + 2 * values + f1 + f2;
        tables.emplace_back();
        if (d.entry_count == 0) {
            continue;
        }
        FieldReader_t read(trim.Result(), std::uint64_t(d.offset) * 8);
        for (std::uint32_t i = 0; i < d.entry_count; ++i) {
            Entry_t e{};
            e.map = read(map);
            e.x1 = d.has_value[1] ? read(optional) : 0;
            e.x2 = d.has_value[0] ? read(optional) : 0;
            e.link = read(link);
            e.count = read(count);
            e.kind = read(kind);
            e.v1 = read(values);
            e.v2 = read(values);
            e.f1 = read(f1);
            e.f2 = read(f2);
            e.tail = read(d.bits_per_entry - used);
            tables.back().push_back(e);
        }
    }
    return tables;
}

TEST(Section41Test, TablesKeepTheEntriesOfKeptMapsWithTheirLinksReaimed) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    trim.Run({5002, 5003, 5005});
    ASSERT_TRUE(trim.ResultOpens());
    const auto tables = Tables(trim);
    ASSERT_EQ(3u, tables.size());
    // Table 1: runs into table 2, of which entries 3, 4, 5, 7 and 9 are kept
    // (a run of 1 to 3 keeps only its third entry).
    EXPECT_EQ((std::vector<Entry_t>{{1, 0, 0, 1, 1, 2, 1, 2, 0, 0, 5},
                                    {1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1},
                                    {2, 0, 0, 4, 2, 2, 0, 1, 0, 0, 2},
                                    {3, 0, 0, 5, 1, 2, 1, 1, 0, 0, 0}}),
              tables[0]);
    // Table 2: links to dropped entries become 0, a link to itself is
    // patched, and continuations of dropped entries lose their mark.
    EXPECT_EQ((std::vector<Entry_t>{{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3},
                                    {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
                                    {2, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 1},
                                    {3, 0, 0, 4, 0, 0, 0, 0, 1, 0, 3},
                                    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}),
              tables[1]);
    std::vector<Entry_t> third;
    for (std::uint64_t i : {1, 2, 4, 7, 8}) {
        third.push_back({(i % 3) == 1 ? 1u : (i % 3) == 2 ? 2u : 3u, i, 20 + i, 0, 0, 0, 6 * i, 63 - i, 0, 0, 100 + i});
    }
    third[2].map = 3;
    EXPECT_EQ(third, tables[2]);

    // The bit arrays lie last table first, then the records with their
    // extra bytes.
    MDB_mdr41_set_type set;
    ASSERT_EQ(MDB_OK, MDB_mdr41_read_all(&trim.Result(), &set));
    EXPECT_LT(set.tables[2].offset, set.tables[1].offset);
    EXPECT_LT(set.tables[1].offset, set.tables[0].offset);
    EXPECT_EQ(set.tables[0].offset + set.tables[0].size, trim.Result().sections[41].offset);
    EXPECT_EQ(24u, trim.Result().sections[41].record_size);
    EXPECT_EQ(72u, trim.Result().sections[41].size);
}

TEST(Section41Test, MapNumbersTakeTheBitsOfTheKeptCount) {
    const std::pair<Selection_t, unsigned> cases[] = {
        {{5001}, 1}, {{5001, 5002, 5003}, 2}, {{5001, 5002, 5003, 5004}, 3}};
    for (const auto& [selection, bits] : cases) {
        SCOPED_TRACE(bits);
        Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
        trim.Run(selection);
        MDB_mdr41_set_type set;
        ASSERT_EQ(MDB_OK, MDB_mdr41_read_all(&trim.Result(), &set));
        const unsigned sourceBits[] = {22, 15, 32};
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(bits, set.tables[t].widths[4]);
            EXPECT_EQ(sourceBits[t] - 3 + bits, set.tables[t].bits_per_entry);
        }
    }
}

TEST(Section41Test, ATableOfDroppedMapsKeepsItsRecord) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    trim.Run({5001});
    MDB_mdr41_set_type set;
    ASSERT_EQ(MDB_OK, MDB_mdr41_read_all(&trim.Result(), &set));
    ASSERT_EQ(3u, set.count);
    EXPECT_EQ(0u, set.tables[0].size);
    const auto tables = Tables(trim);
    // Table 2 keeps entries 1 and 2; the second continues the first.
    ASSERT_EQ(2u, tables[1].size());
    EXPECT_EQ(0x10u, tables[1][1].kind);
    EXPECT_EQ(0u, tables[1][0].link);
    EXPECT_EQ(2u, tables[2].size());
}

TEST(Section41Test, LinksIntoLowerTablesFindNothing) {
    TrimIndex_t index = ExampleTrimIndex();
    // Table 2's third entry runs over entries 1 and 2 of table 1, which is
    // rebuilt after it.
    Mdr41Entry_t& entry = index.tables41[1].entries[2];
    entry.kind = 1;
    entry.link = 1;
    entry.count = 2;
    entry.f1 = 0;
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5002, 5003, 5005});
    const auto tables = Tables(trim);
    ASSERT_EQ(3u, tables.size());
    ASSERT_FALSE(tables[1].empty());
    EXPECT_EQ((Entry_t{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3}), tables[1][0]);
}

TEST(Section41Test, AnEmptySection41StaysEmpty) {
    TrimIndex_t index = ExampleTrimIndex();
    index.tables41.clear();
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5001});
    EXPECT_EQ(trim.output.size(), Le32(trim.output, 600));
    for (std::uint32_t offset : {604u, 608u, 612u}) {
        EXPECT_EQ(0u, Le32(trim.output, offset));
    }
}

TEST(Section41Test, ForwardLinksArePatchedWhereverTheyLie) {
    // 3000 entries of 24 bits, more than one output block: links of 20 bits
    // within the table, forward and back, across block boundaries and near
    // the end; every tenth entry's map is dropped.
    TrimIndex_t index;
    for (std::uint32_t id : {1u, 2u}) {
        MdrMapLists_t map;
        map.id = id;
        index.maps.push_back(map);
    }
    Mdr41Table_t table;
    table.layout.map = 2;
    table.layout.link = 20;
    table.layout.f1 = 2;
    const std::uint32_t N = 3000;
    for (std::uint32_t i = 1; i <= N; ++i) {
        Mdr41Entry_t e;
        e.map = i % 10 == 0 ? 2 : 1;
        e.link = i == 1 ? 2999 : i == 2998 ? 3000 : i == 2999 ? 11 : i % 7 == 0 ? (i * 13) % N + 1 : 0;
        e.f1 = e.link != 0 ? 1 : 0;
        table.entries.push_back(e);
    }
    index.tables41 = {table};
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({1});
    const auto tables = Tables(trim);
    ASSERT_EQ(1u, tables.size());
    // New numbers: entries of map 1 counted in order.
    std::vector<std::uint32_t> renumbered(N + 1, 0);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 1; i <= N; ++i) {
        renumbered[i] = i % 10 == 0 ? 0 : ++kept;
    }
    ASSERT_EQ(kept, tables[0].size());
    std::size_t checked = 0;
    for (std::uint32_t i = 1; i <= N; ++i) {
        if (renumbered[i] == 0) {
            continue;
        }
        const Entry_t& e = tables[0][renumbered[i] - 1];
        const std::uint64_t link = table.entries[i - 1].link;
        EXPECT_EQ(link == 0 ? 0 : renumbered[link], e.link) << "entry " << i;
        checked += link != 0;
    }
    EXPECT_GT(checked, 350u);
    EXPECT_EQ(renumbered[2999], tables[0][0].link);
    EXPECT_EQ(0u, tables[0][renumbered[2998] - 1].link);  // entry 3000 was dropped
}

void Put32(Bytes_t& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

TEST(Section41Test, DamagedTablesAreRefused) {
    const std::function<void(Bytes_t&)> faults[] = {
        // A table's bit array beyond the file.
        [](Bytes_t& b) { Put32(b, Le32(b, 600), 0x7FFFFF00); },
        // Fields wider than an entry.
        [](Bytes_t& b) { Put32(b, Le32(b, 600) + 8, 4); },
        // Records beyond the file.
        [](Bytes_t& b) { Put32(b, 600, 0x7FFFFF00); },
        // Seven records: more tables than the format has.
        [](Bytes_t& b) { Put32(b, 604, 7 * 24); },
    };
    for (std::size_t f = 0; f < std::size(faults); ++f) {
        SCOPED_TRACE(f);
        Bytes_t bytes = BuildTrimIndex(ExampleTrimIndex());
        faults[f](bytes);
        Trim_t trim(bytes);
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5002}, nullptr, nullptr), Exception_t);
    }
}

}  // namespace
