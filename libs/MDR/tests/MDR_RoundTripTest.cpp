// unity: alone (file-local names that another source of its target defines too)
// Round trips: the example indexes of both layouts trimmed to one, some and
// all of their maps, and the output read back through the reader alone and
// checked against the fixture's tables: a 708-byte header, every section
// inside the file and apart from the others, section 1 the kept maps in
// source order, every bit-packed record of a kept map present with its new
// map number, and every link inside its table.

#include "MDR_TestSupport.h"

#include <algorithm>
#include <iostream>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::TrimIndex_t;

// The index is held as a function, so each test builds its own copy in SetUp. The checks use the
// selection only for membership, never for its order.
struct Case_t {
    const char* name;
    TrimIndex_t (*index)();
    Selection_t selection;
};

// The three-map selections are out of numeric order. Expected results walk the index's maps
// instead, so the order of the request must not show in the output.
const Case_t kCases[] = {
    {"first version, one map", mpl::test::ExampleTrimIndex, {5003}},
    {"first version, three maps", mpl::test::ExampleTrimIndex, {5005, 5002, 5003}},
    {"first version, all maps", mpl::test::ExampleTrimIndex, {5001, 5002, 5003, 5004, 5005, 5006}},
    {"second version, one map", mpl::test::ExampleTrimIndexV2, {5003}},
    {"second version, three maps", mpl::test::ExampleTrimIndexV2, {5005, 5002, 5003}},
    {"second version, all maps", mpl::test::ExampleTrimIndexV2, {5001, 5002, 5003, 5004, 5005, 5006}},
};

// Each test starts from a finished trim of one case. The tests walk the source index, translate
// its map numbers with NewMap and compare the result with what they decode from the output.
class RoundTripTest : public ::testing::TestWithParam<Case_t> {
protected:
    void SetUp() override {
        index = GetParam().index();
        trim = std::make_unique<Trim_t>(mpl::test::BuildTrimIndex(index));
        trim->Run(GetParam().selection);
        // A fatal failure here makes the framework skip the test body, so no test decodes an
        // output the reader cannot open.
        ASSERT_TRUE(trim->ResultOpens());
        for (std::size_t i = 0; i < index.maps.size(); ++i) {
            const auto& s = GetParam().selection;
            if (std::find(s.begin(), s.end(), index.maps[i].id) != s.end()) {
                // The right side is evaluated before the left inserts its key, so the size is
                // still the old one. If source maps 2, 3 and 5 are kept, they get 1, 2 and 3.
                renumbered[static_cast<std::uint32_t>(i + 1)] = static_cast<std::uint32_t>(renumbered.size() + 1);
            }
        }
    }

    // Returns 0 for a dropped map, which is unambiguous because new numbers start at 1.
    std::uint32_t NewMap(std::uint32_t source) const {
        const auto found = renumbered.find(source);
        return found == renumbered.end() ? 0 : found->second;
    }

    TrimIndex_t index;
    std::unique_ptr<Trim_t> trim;
    std::map<std::uint32_t, std::uint32_t> renumbered;
};

// Gathers the byte range of each non-empty piece of the file, sorts the ranges and compares
// neighbours.
TEST_P(RoundTripTest, SectionsLieInsideTheFileApart) {
    const MDB_mdr_type& out = trim->Result();
    EXPECT_EQ(708, out.header_length);
    const bool secondVersion = (out.sections[1].flags & 2) != 0;
    // Start and end of each piece in bytes, the end being one past the last byte.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (int k = 1; k <= MDB_MDR_SECTIONS; ++k) {
        const MDB_mdr_section_type& s = out.sections[k];
        // In the second version these four sections give their size in bits, so it is rounded up
        // to whole bytes: 17 bits take 3. Widening before adding 7 keeps a large size from
        // wrapping.
        const bool bits = secondVersion && k >= 35 && k <= 38;
        const std::uint64_t size = bits ? (std::uint64_t(s.size) + 7) / 8 : s.size;
        if (size != 0) {
            spans.push_back({s.offset, s.offset + size});
        }
    }
    // The bit arrays of section 41's tables lie outside the section's own range and are added
    // separately. A failed read adds nothing here; the table entry test asserts that the read
    // succeeds.
    MDB_mdr41_set_type set;
    if (MDB_mdr41_read_all(&out, &set) == MDB_OK) {
        for (std::uint32_t t = 0; t < set.count; ++t) {
            if (set.tables[t].size != 0) {
                spans.push_back({set.tables[t].offset, std::uint64_t(set.tables[t].offset) + set.tables[t].size});
            }
        }
    }
    // A non-zero value_b is treated as a file offset. Only its first byte is entered, which still
    // catches a position inside another piece.
    if (out.value_b != 0) {
        spans.push_back({out.value_b, out.value_b + 1});
    }
    // Once sorted by start, it is enough that each range ends no later than the next begins.
    // Ranges may touch, as 708 to 720 and 720 to 800 do.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_GE(spans[i].first, 708u);
        EXPECT_LE(spans[i].second, trim->output.size());
        if (i > 0) {
            EXPECT_LE(spans[i - 1].second, spans[i].first) << "section at " << spans[i].first;
        }
    }
    // The estimate is an upper bound of what was written.
    EXPECT_GE(trim->estimate, trim->output.size());
    std::cout << "[ estimate ] " << GetParam().name << ": estimate " << trim->estimate << " bytes, trimmed "
              << trim->output.size() << " bytes, source " << mpl::test::BuildTrimIndex(index).size() << " bytes\n";
}

TEST_P(RoundTripTest, Section1HoldsTheKeptMapsInSourceOrder) {
    const MDB_mdr_type& out = trim->Result();
    std::vector<std::uint32_t> ids;
    for (std::uint32_t n = 1; n <= out.sections[1].count; ++n) {
        // Reset for each record, so an identifier from the previous turn is not carried into a
        // failed read.
        std::uint32_t id = 0;
        EXPECT_EQ(MDB_OK, MDB_mdr1_read_map_id(&out, n, &id));
        ids.push_back(id);
    }
    std::vector<std::uint32_t> expected;
    for (const auto& map : index.maps) {
        const auto& s = GetParam().selection;
        if (std::find(s.begin(), s.end(), map.id) != s.end()) {
            expected.push_back(map.id);
        }
    }
    // Comparing whole vectors checks order, count and repeats at once.
    EXPECT_EQ(expected, ids);
}

TEST_P(RoundTripTest, EverySection39RecordOfAKeptMapIsThere) {
    const MDB_mdr_type& out = trim->Result();
    const MDB_mdr_section_type& s = out.sections[39];
    const unsigned mapBits = (s.flags >> 24) & 63;
    // The width follows the number of kept maps: one map takes 1 bit, three take 2 and six take 3.
    EXPECT_EQ(BitsFor(renumbered.size()), mapBits);
    const auto& l = index.layout39;
    // Only the map field may change width, so the source record size is corrected by that
    // difference alone.
    EXPECT_EQ(l.RecordBits() - l.map + mapBits, s.record_size);
    std::vector<mpl::test::Mdr39Record_t> expected, got;
    for (const auto& r : index.records39) {
        if (NewMap(r.map) != 0) {
            expected.push_back(r);
            expected.back().map = NewMap(r.map);
        }
    }
    // Must be fatal, because the last loop indexes both vectors by the expected count.
    ASSERT_EQ(expected.size(), s.count);
    // The reader takes a position in bits. Records follow one another without padding, so one
    // reader serves them all, and a single wrong width would shift everything after it.
    FieldReader_t read(out, std::uint64_t(s.offset) * 8);
    for (std::uint32_t i = 0; i < s.count; ++i) {
        mpl::test::Mdr39Record_t r;
        r.first = read(l.first);
        r.second = static_cast<std::uint32_t>(read(l.second));
        r.map = static_cast<std::uint32_t>(read(mapBits));
        // An optional field missing from the layout takes no bits; reading it anyway would
        // misalign the rest of the record.
        r.optional1 = static_cast<std::uint32_t>(l.has_optional1 ? read(l.optional) : 0);
        r.optional2 = static_cast<std::uint32_t>(l.has_optional2 ? read(l.optional) : 0);
        // The width of both values comes from the low six bits of the header's value_a, not from
        // the section's flags.
        r.value1 = static_cast<std::uint32_t>(read(out.value_a & 63));
        r.value2 = static_cast<std::uint32_t>(read(out.value_a & 63));
        r.rest = read(l.rest);
        got.push_back(r);
    }
    const auto fields = [](const mpl::test::Mdr39Record_t& r) {
        return std::vector<std::uint64_t>{r.first, r.second, r.map, r.optional1, r.optional2, r.value1, r.value2, r.rest};
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fields(expected[i]), fields(got[i])) << "record " << i;
    }
}

// Links are renumbered by the trim, so they are left out of the exact comparison and only checked
// against the size of the table they point into.
TEST_P(RoundTripTest, EveryTableEntryOfAKeptMapIsThereWithItsLinksInside) {
    const MDB_mdr_type& out = trim->Result();
    MDB_mdr41_set_type set;
    ASSERT_EQ(MDB_OK, MDB_mdr41_read_all(&out, &set));
    // Tables that lose all their entries still count.
    ASSERT_EQ(index.tables41.size(), set.count);
    for (std::uint32_t t = 0; t < set.count; ++t) {
        SCOPED_TRACE(t + 1);
        const auto& source = index.tables41[t];
        const auto& l = source.layout;
        const MDB_mdr41_table_type& d = set.tables[t];
        const unsigned mapBits = d.widths[4];
        EXPECT_EQ(BitsFor(renumbered.size()), mapBits);
        std::vector<std::vector<std::uint64_t>> expected, got;
        for (const auto& e : source.entries) {
            if (NewMap(e.map) != 0) {
                expected.push_back({NewMap(e.map), e.x1, e.x2, e.v1, e.v2, e.f1, e.f2, e.tail});
            }
        }
        ASSERT_EQ(expected.size(), d.entry_count);
        if (d.entry_count == 0) {
            continue;
        }
        FieldReader_t read(out, std::uint64_t(d.offset) * 8);
        for (std::uint32_t i = 0; i < d.entry_count; ++i) {
            const std::uint64_t map = read(mapBits);
            const std::uint64_t x1 = l.has_x1 ? read(l.optional) : 0;
            const std::uint64_t x2 = l.has_x2 ? read(l.optional) : 0;
            // Link, count and kind must be read even though they are not compared, since the
            // fields after them follow directly in the bits.
            const std::uint64_t link = read(l.link), count = read(l.count), kind = read(l.kind);
            const std::uint64_t v1 = read(l.values), v2 = read(l.values), f1 = read(l.f1), f2 = read(l.f2);
            got.push_back({map, x1, x2, v1, v2, f1, f2, read(l.tail)});
            const std::uint32_t linked = static_cast<std::uint32_t>(kind & 7);
            // With f1 or f2 set, the link is a one-based entry number in this same table, so the
            // entry count itself is still valid.
            if (link != 0 && (f1 != 0 || f2 != 0)) {
                EXPECT_LE(link, d.entry_count) << "entry " << i;
            } else if (linked != 0 && link != 0) {
                // The low three bits of kind give a one-based table number, which must be checked
                // before it is used as an index.
                ASSERT_LE(linked, set.count);
                // A run covers count entries starting at link: link 4 with count 2 ends at entry
                // 5.
                EXPECT_LE(link + count - 1, set.tables[linked - 1].entry_count) << "entry " << i;
            }
        }
        EXPECT_EQ(expected, got);
    }
}

TEST_P(RoundTripTest, SecondVersionSections35And36KeepTheirMapsRecords) {
    const MDB_mdr_type& out = trim->Result();
    if ((out.sections[1].flags & 2) == 0) {
        GTEST_SKIP() << "first version";
    }
    const unsigned mapBits = BitsFor(renumbered.size());
    // The low five bits hold the width less one, so 15 means 16 bits and the range is 1 to 32.
    const unsigned valueBits = (index.flags36 & 0x1F) + 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, got;
    // Maps a kept record's zero-based source index to its zero-based new index.
    std::map<std::uint32_t, std::uint32_t> kept36;
    for (std::uint32_t i = 0; i < index.records36.size(); ++i) {
        const auto& r = index.records36[i];
        if (NewMap(r.map) != 0) {
            kept36[i] = static_cast<std::uint32_t>(kept36.size());
            expected.push_back({NewMap(r.map), r.value});
        }
    }
    const MDB_mdr_section_type& s36 = out.sections[36];
    ASSERT_EQ(expected.size(), s36.count);
    FieldReader_t read36(out, std::uint64_t(s36.offset) * 8);
    for (std::uint32_t i = 0; i < s36.count; ++i) {
        const std::uint32_t map = static_cast<std::uint32_t>(read36(mapBits));
        got.push_back({map, static_cast<std::uint32_t>(read36(valueBits))});
        // Skips what is left of the record so that the next read starts on a record boundary.
        read36(s36.record_size - mapBits - valueBits);
    }
    EXPECT_EQ(expected, got);

    // Section 35: every record a kept map lists, pointing at the kept
    // section 36 record its source record pointed at.
    std::vector<std::uint32_t> listed;
    // The list holds one-based section 35 record numbers, hence the r - 1 below.
    for (std::size_t m = 0; m < index.maps.size(); ++m) {
        if (NewMap(static_cast<std::uint32_t>(m + 1)) != 0) {
            for (std::uint32_t r : index.maps[m].lists[8]) listed.push_back(r);
        }
    }
    // Output records are expected in ascending source number, whichever map listed them.
    std::sort(listed.begin(), listed.end());
    const MDB_mdr_section_type& s35 = out.sections[35];
    ASSERT_EQ(listed.size(), s35.count);
    // The field must hold the largest zero-based index: 5 kept records need 3 bits for index 4. At
    // least one record must be kept.
    const unsigned numberBits = BitsFor(kept36.size() - 1);
    FieldReader_t read35(out, std::uint64_t(s35.offset) * 8);
    for (std::uint32_t r : listed) {
        const auto& source = index.records35[r - 1];
        // at() throws, and so fails the test, if the source record points at a section 36 record
        // that was not kept.
        EXPECT_EQ(kept36.at(source.number36), read35(numberBits));
        EXPECT_EQ(source.value, read35(8));
        EXPECT_EQ(source.flag ? 1u : 0u, read35(1));
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, RoundTripTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case_t>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores: "first
                             // version, one map" becomes first_version__one_map. The results must
                             // stay distinct.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
