// Every index section reads back record by record what the fixture wrote,
// through read windows of any size; the readers' range checks, chains,
// references and packed entries.

#include "MDB_TestFiles.h"
#include "MPL_IndexFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using mdb::test::Bytes_t;
using mdb::test::FileOf;
using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;
using mpl::test::Mdr_t;
using mpl::test::MemoryFile_t;

// The tests of this class work on one state. TearDown runs after the test's locals are gone, so a
// file still counted there was kept by the state or by a reader. MDB_mdr_close must therefore put
// up with a state that was closed already or, as in the cursor and marine tests, was not opened.
class IndexRecordsTest : public ::testing::Test {
protected:
    void TearDown() override {
        MDB_mdr_close(&state);
        EXPECT_EQ(0, MemoryFile_t::LiveCount()) << "a reader kept a file reference";
    }

    // A small window makes the fields of a record straddle several reads. The local reference to
    // the database ends with this call, so later reads rely on what state keeps. A test that opens
    // again closes the state first. A failed ASSERT in here returns from Open only, not from the
    // calling test.
    void Open(const Mdr_t& mdr, std::uint32_t window = 4096) {
        MapsDatabaseRef_t database(new MapsDatabase_t(false, window));
        database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
        ASSERT_EQ(MDB_OK, MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)));
    }

    MDB_mdr_type state;
};

// Record numbers start at 1, so record n is element n - 1 of the fixture's vectors. The compared
// vectors list their fields in the same order on both sides; a field added to one has to go in at
// the same place in the other.
TEST_F(IndexRecordsTest, EverySectionReadsBackFieldForField) {
    const Mdr_t m = mpl::test::ExampleIndex();
    for (std::uint32_t window : {1u, 3u, 8u, 4096u}) {
        SCOPED_TRACE(window);
        Open(m, window);
        for (std::uint32_t n = 1; n <= m.cities.size(); ++n) {
            const mpl::test::MdrCity_t& c = m.cities[n - 1];
            // Bit 7 of the flag byte decides what the streets field means. In a primary city it is
            // the street value, and the record names itself as primary; otherwise it is the number
            // of the primary record. City 3 with flag byte 0x45 and field 1 would read streets 0,
            // primary 1, value 5 and second_mark 1.
            const bool primary = (c.flag_byte & 0x80) != 0;
            MDB_mdr5_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr5_read_record(&state, &r, n));
            EXPECT_EQ((std::vector<std::uint32_t>{c.map, c.city, c.label, c.place, c.string,
                                                  primary ? c.streets : 0, c.place_list, c.section42,
                                                  primary ? n : c.streets, c.flag_byte & 0x3Fu}),
                      (std::vector<std::uint32_t>{r.map, r.city, r.label, r.place, r.string, r.streets, r.place_list,
                                                  r.section42, r.primary, r.value}))
                << "city " << n;
            EXPECT_EQ(c.no_entry ? 1 : 0, r.no_entry);
            EXPECT_EQ(primary ? 1 : 0, r.primary_mark);
            EXPECT_EQ((c.flag_byte >> 6) & 1, r.second_mark);
        }
        for (std::uint32_t n = 1; n <= m.postals.size(); ++n) {
            MDB_mdr6_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr6_read_record(&state, &r, n));
            EXPECT_EQ(m.postals[n - 1].map, r.map);
            EXPECT_EQ(m.postals[n - 1].code, r.postal_code);
            EXPECT_EQ(m.postals[n - 1].string, r.string);
        }
        const auto expectStreet = [](const mpl::test::MdrStreet_t& s, const MDB_street_record_type& r,
                                     bool extra) {
            EXPECT_EQ((std::vector<std::uint32_t>{s.map, s.label, s.string, extra ? s.extra : 0u, s.small_value,
                                                  s.number, s.mark ? 1u : 0u}),
                      (std::vector<std::uint32_t>{r.map, r.label, r.string, r.extra, r.small_value, r.number,
                                                  r.mark}));
        };
        for (std::uint32_t n = 1; n <= m.streets.size(); ++n) {
            MDB_street_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr7_read_record(&state, &r, n));
            expectStreet(m.streets[n - 1], r, true);
            MDB_street_record_type d;
            // Kind 0 goes to section 7, as 1 goes to section 20, 2 to 21 and 3 to 22. The direct
            // read and this one must agree on the record.
            ASSERT_EQ(MDB_OK, MDB_mdr_read_street_record(&state, &d, n, 0, 0, nullptr));
            EXPECT_EQ(r.label, d.label);
        }
        for (std::uint32_t n = 1; n <= m.streets20.size(); ++n) {
            MDB_street_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr20_read_record(&state, &r, n));
            expectStreet(m.streets20[n - 1], r, true);
        }
        for (std::uint32_t n = 1; n <= m.streets21.size(); ++n) {
            const mpl::test::MdrStreet_t& s = m.streets21[n - 1];
            MDB_street_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr21_read_record(&state, &r, n));
            EXPECT_EQ(s.referenced, r.referenced);
            // The two marks share one field as bits 0 and 1, so both together read 3. The record
            // refers to a street instead of describing one, hence no string of its own.
            EXPECT_EQ((s.mark1 ? 1u : 0u) | (s.mark2 ? 2u : 0u), r.marks);
            EXPECT_EQ(MDB_NO_STRING, r.string);
            // Kind 2 follows the reference into section 7.
            ASSERT_EQ(MDB_OK, MDB_mdr_read_street_record(&state, &r, n, 2, 0, nullptr));
            expectStreet(m.streets[s.referenced - 1], r, true);
        }
        MDB_street_record_type r22;
        ASSERT_EQ(MDB_OK, MDB_mdr_read_street_record(&state, &r22, 1, 3, 0, nullptr));
        expectStreet(m.streets22[0], r22, false);

        for (std::uint32_t n = 1; n <= m.types9.size(); ++n) {
            MDB_mdr_entry_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr9_read_record(&state, &r, n));
            EXPECT_EQ(m.types9[n - 1].byte, r.byte);
            EXPECT_EQ(m.types9[n - 1].number, r.number);
        }
        for (std::uint32_t n = 1; n <= m.types10.size(); ++n) {
            MDB_mdr_entry_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr10_read_record(&state, &r, n));
            EXPECT_EQ(m.types10[n - 1].byte, r.byte);
            EXPECT_EQ(m.types10[n - 1].number, r.number);
        }
        // Points: a 4-byte position with its mark, a label through section 34
        // and a chain.
        MDB_mdr11_record_type p;
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &p, 1, 0));
        EXPECT_EQ((std::vector<std::uint32_t>{1, 0x00128345, 0x01000005, 0x800007, 0, 7, 1, 1, 2, 9}),
                  (std::vector<std::uint32_t>{p.map, p.position, p.label, p.place, p.string, p.value, p.mark1,
                                              p.mark2, p.chain, p.extra}));
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &p, 2, 0));
        EXPECT_EQ((std::vector<std::uint32_t>{2, 0xFFFF0FFF, 0x80000001, 6, 0, 1, 0, 0}),
                  (std::vector<std::uint32_t>{p.map, p.position, p.label, p.string, p.value, p.mark1, p.mark2,
                                              p.chain}));
        MDB_mdr11_record_type final;
        // Record 1 has chain 2 and record 2 has chain 0, so the walk ends at record 2, whose map
        // is 2.
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_final_record(&state, &final, 1));
        EXPECT_EQ(2u, final.map) << "the chain's last record";
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &p, 3, 1));
        EXPECT_EQ((std::vector<std::uint32_t>{299, 0x00010001, 0x10, 0x123, 0, 0, 1, 255}),
                  (std::vector<std::uint32_t>{p.map, p.position, p.label, p.place, p.value, p.mark1, p.mark2,
                                              p.extra}));
        MDB_mdr11_record_type l;
        ASSERT_EQ(MDB_OK, MDB_mdr34_read_record(&state, &l, 1));
        EXPECT_EQ(0x00ABCDEFu, l.label);
        EXPECT_EQ(0x3F, l.value);

        for (std::uint32_t n = 1; n <= m.region_names.size(); ++n) {
            const mpl::test::MdrPlaceName_t& e = m.region_names[n - 1];
            MDB_mdr13_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr13_read_record(&state, &r, n));
            EXPECT_EQ((std::vector<std::uint32_t>{e.map, e.region, e.country, e.text}),
                      (std::vector<std::uint32_t>{r.map, r.region, r.country, r.string}));
        }
        MDB_mdr14_record_type r14;
        ASSERT_EQ(MDB_OK, MDB_mdr14_read_record(&state, &r14, 1));
        EXPECT_EQ((std::vector<std::uint32_t>{1, 4, 6}), (std::vector<std::uint32_t>{r14.map, r14.country, r14.string}));
        for (std::uint32_t n = 1; n <= m.region_maps.size(); ++n) {
            const mpl::test::MdrPlaceName_t& e = m.region_maps[n - 1];
            MDB_mdr23_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr23_read_record(&state, &r, n));
            // The fixture's text value is a string offset in section 13 but a label in section 23,
            // so the same member is compared with string there and with label here.
            EXPECT_EQ((std::vector<std::uint32_t>{e.map, e.region, e.country, e.text}),
                      (std::vector<std::uint32_t>{r.map, r.region, r.country, r.label}));
        }
        MDB_mdr24_record_type r24;
        ASSERT_EQ(MDB_OK, MDB_mdr24_read_record(&state, &r24, 2));
        EXPECT_EQ((std::vector<std::uint32_t>{2, 9, 0x50}), (std::vector<std::uint32_t>{r24.map, r24.country, r24.label}));

        for (std::uint32_t n = 1; n <= m.regions.size(); ++n) {
            const mpl::test::MdrPlace_t& e = m.regions[n - 1];
            // Regions share one field between two meanings as cities do, but a primary region
            // reads primary 0 where a primary city reads its own number. A flag byte of 0xC5 gives
            // value 5 with both marks set, and the shared field is then first_street.
            const bool primary = (e.flag_byte & 0x80) != 0;
            MDB_mdr28_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr28_read_record(&state, &r, n));
            EXPECT_EQ((std::vector<std::uint32_t>{e.first_per_map, e.string, primary ? e.first_street : 0,
                                                  e.first_city, e.street_count_start, e.value16, e.section35,
                                                  e.section42, primary ? 0 : e.first_street, e.flag_byte & 0x3Fu,
                                                  primary ? 1u : 0u, (e.flag_byte >> 6) & 1u}),
                      (std::vector<std::uint32_t>{r.first_per_map, r.string, r.first_street, r.first_city,
                                                  r.street_count_start, r.value16, r.section35, r.section42,
                                                  r.primary, r.value, r.primary_mark, r.second_mark}))
                << "region " << n;
        }
        for (std::uint32_t n = 1; n <= m.countries.size(); ++n) {
            const mpl::test::MdrPlace_t& e = m.countries[n - 1];
            // The shared field follows the regions' rule. second_first_street is a field of its
            // own and is returned whether or not the country is primary.
            const bool primary = (e.flag_byte & 0x80) != 0;
            MDB_mdr29_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr29_read_record(&state, &r, n));
            EXPECT_EQ((std::vector<std::uint32_t>{e.first_per_map, e.string, primary ? e.first_street : 0,
                                                  e.first_city, e.first_region, e.street_count_start, e.value16,
                                                  e.section35, e.second_first_street, primary ? 0 : e.first_street,
                                                  e.flag_byte & 0x3Fu, primary ? 1u : 0u, (e.flag_byte >> 6) & 1u}),
                      (std::vector<std::uint32_t>{r.first_per_map, r.string, r.first_street, r.first_city,
                                                  r.first_region, r.street_count_start, r.value16, r.section35,
                                                  r.second_first_street, r.primary, r.value, r.primary_mark,
                                                  r.second_mark}))
                << "country " << n;
        }
        for (std::uint32_t n = 1; n <= m.groups43.size(); ++n) {
            MDB_mdr43_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr43_read_record(&state, &r, n));
            EXPECT_EQ(m.groups43[n - 1].key, r.key);
            EXPECT_EQ(m.groups43[n - 1].member, r.member);
        }
        MDB_mdr41_set_type set;
        // The value put here must be gone afterwards: reading the section clears the user words,
        // so a caller has to store its own after the read, not before.
        set.user_words[1] = 5;
        ASSERT_EQ(MDB_OK, MDB_mdr41_read_all(&state, &set));
        EXPECT_EQ(3u, set.count);
        EXPECT_EQ(&state, set.state);
        EXPECT_EQ(0u, set.user_words[1]);
        const MDB_mdr41_table_type& t = set.tables[0];
        // The entry count is derived and rounded down: 40 bytes are 320 bits, and 320 / 10 gives
        // 32. In the third table 24 / 7 gives 3, with 3 bits left over. A width of 0 must give no
        // entries rather than a division by zero.
        EXPECT_EQ((std::vector<std::uint32_t>{100, 40, 10, 32}),
                  (std::vector<std::uint32_t>{t.offset, t.size, t.bits_per_entry, t.entry_count}));
        EXPECT_EQ((std::vector<int>{4, 5, 3, 2, 1, 7, 8, 9, 1, 1}),
                  (std::vector<int>{t.widths[0], t.widths[1], t.widths[2], t.widths[3], t.widths[4], t.widths[5],
                                    t.widths[6], t.widths[7], t.has_value[0], t.has_value[1]}));
        EXPECT_EQ(0u, set.tables[1].entry_count) << "no bits per entry";
        EXPECT_EQ(3u, set.tables[2].entry_count) << "24 bits of 7";
        MDB_mdr_close(&state);
    }
}

TEST_F(IndexRecordsTest, RecordNumbersOutsideTheirSectionsAnswer1) {
    const Mdr_t m = mpl::test::ExampleIndex();
    Open(m);
    // count is the last valid record number. Where a lambda sets r.string to 0 first, an
    // MDB_NO_STRING that comes back after a failure was written by the reader. Where it sets *s to
    // MDB_NO_STRING itself, only the return code is tested.
    struct Case_t {
        const char* name;
        std::uint32_t count;
        std::function<int(std::uint32_t, std::uint32_t*)> read;  // the result's string offset, or -1
    } const cases[] = {
        {"5", 3, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr5_record_type r; r.string = 0; int rc = MDB_mdr5_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"6", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr6_record_type r; r.string = 0; int rc = MDB_mdr6_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"7", 3, [this](std::uint32_t n, std::uint32_t* s) { MDB_street_record_type r; r.string = 0; int rc = MDB_mdr7_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"20", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_street_record_type r; r.string = 0; int rc = MDB_mdr20_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"21", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_street_record_type r; int rc = MDB_mdr21_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"22", 1, [this](std::uint32_t n, std::uint32_t* s) { MDB_street_record_type r; r.string = 0; int rc = MDB_mdr22_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"9", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr_entry_type r; *s = MDB_NO_STRING; return MDB_mdr9_read_record(&state, &r, n); }},
        {"10", 3, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr_entry_type r; *s = MDB_NO_STRING; return MDB_mdr10_read_record(&state, &r, n); }},
        {"11", 3, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr11_record_type r; r.string = 0; int rc = MDB_mdr11_read_record(&state, &r, n, 1); *s = r.string; return rc; }},
        {"34", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr11_record_type r; *s = MDB_NO_STRING; return MDB_mdr34_read_record(&state, &r, n); }},
        {"13", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr13_record_type r; r.string = 0; int rc = MDB_mdr13_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"14", 1, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr14_record_type r; r.string = 0; int rc = MDB_mdr14_read_record(&state, &r, n); *s = r.string; return rc; }},
        {"23", 3, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr23_record_type r; *s = MDB_NO_STRING; return MDB_mdr23_read_record(&state, &r, n); }},
        {"24", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr24_record_type r; *s = MDB_NO_STRING; return MDB_mdr24_read_record(&state, &r, n); }},
        {"28", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr28_record_type r; *s = MDB_NO_STRING; return MDB_mdr28_read_record(&state, &r, n); }},
        {"29", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_mdr29_record_type r; *s = MDB_NO_STRING; return MDB_mdr29_read_record(&state, &r, n); }},
        {"street kind 1", 2, [this](std::uint32_t n, std::uint32_t* s) { MDB_street_record_type r; r.string = 0; int rc = MDB_mdr_read_street_record(&state, &r, n, 1, 0, nullptr); *s = r.string; return rc; }},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t string = 0;
        EXPECT_EQ(MDB_OK, c.read(c.count, &string));
        // 0 tests the lower bound, which an unsigned n - 1 would turn into a huge index; count + 1
        // is the first number past the end. For section 22, with one record, these are 0 and 2.
        for (std::uint32_t n : {0u, c.count + 1}) {
            string = 0;
            EXPECT_EQ(MDB_FAIL, c.read(n, &string)) << n;
            EXPECT_EQ(MDB_NO_STRING, string) << n;
        }
    }
    MDB_mdr43_record_type group;
    // Section 43 differs from the sections above: a number past its last group answers MDB_NONE,
    // so a caller can walk until the groups run out, while 0 is still an error.
    EXPECT_EQ(MDB_NONE, MDB_mdr43_read_record(&state, &group, 4));
    EXPECT_EQ(MDB_FAIL, MDB_mdr43_read_record(&state, &group, 0));
    MDB_street_record_type street;
    EXPECT_EQ(MDB_FAIL, MDB_mdr_read_street_record(&state, &street, 1, 4, 0, nullptr));
    EXPECT_EQ(MDB_FAIL, MDB_mdr_read_street_record(&state, &street, 1, -1, 0, nullptr));
}

TEST_F(IndexRecordsTest, PointChainsAndLabelIndirections) {
    Mdr_t m;
    m.maps = {1};
    m.point_flags = 0x800 | (1u << 14);
    // Records 5 -> 9 -> 0; 3 -> 4 -> 3 runs in a circle; 6 -> 12 leaves the
    // section.
    m.points.resize(10);
    // points[4] is record 5, as chains hold record numbers that start at 1, and 0 ends a chain.
    // With ten records, 12 names none.
    m.points[4].chain = 9;
    m.points[8].map = 1;
    m.points[8].label = 0x000123;
    m.points[2].chain = 4;
    m.points[3].chain = 3;
    m.points[5].chain = 12;
    // A label with bit 23 (a mark) and bit 22 (through section 34, record 1).
    m.points[0].label = 0xC00001;
    m.points[1].label = 0x800005;
    // 0x9ABCDE has bit 23 set itself: taking it out leaves 0x1ABCDE, and putting it at bit 31
    // gives 0x801ABCDE. The second value, 0x83, is 3 in its low six bits, with bit 7 set for mark1
    // and bit 6 clear for mark2.
    m.labels34 = {{0x9ABCDE, 0x80 | 3}};
    for (std::uint32_t window : {2u, 4096u}) {
        Open(m, window);
        MDB_mdr11_record_type r;
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &r, 5, 1));
        EXPECT_EQ(0x123u, r.label) << "record 9's";
        EXPECT_EQ(0u, r.chain);
        // Without following, the caller gets record 5 itself with its link; with following, it
        // gets the last record of the chain in its place.
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &r, 5, 0));
        EXPECT_EQ(9u, r.chain);
        // Each link in this circle is a valid record number, so a range check alone would not end
        // the walk; it needs a bound on the steps.
        EXPECT_EQ(MDB_FAIL, MDB_mdr11_read_record(&state, &r, 3, 1)) << "a chain in a circle";
        EXPECT_EQ(MDB_FAIL, MDB_mdr11_read_record(&state, &r, 6, 1));
        EXPECT_EQ(MDB_NO_STRING, r.string);

        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &r, 2, 0));
        EXPECT_EQ(0x80000005u, r.label) << "bit 23 moves to bit 31";
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &r, 1, 0));
        EXPECT_EQ(0x801ABCDEu, r.label) << "section 34's label, its bit 23 moved too";
        EXPECT_EQ(3, r.value);
        EXPECT_EQ(1, r.mark1);
        EXPECT_EQ(0, r.mark2);
        MDB_mdr_close(&state);
    }
    // A header that claims many more records than the file holds does not
    // make a circle last longer.
    Mdr_t claims = m;
    // A bound on the steps taken from this header size alone would allow a huge number of them, so
    // the bound also has to respect how much the file really holds.
    claims.overrides[11].size = 0xFFFFF000u;
    Open(claims);
    MDB_mdr11_record_type circle;
    EXPECT_EQ(MDB_FAIL, MDB_mdr11_read_record(&state, &circle, 3, 1));
    MDB_mdr_close(&state);
    // An indirection to a record section 34 does not have fails the read.
    m.labels34.clear();
    Open(m);
    MDB_mdr11_record_type r;
    EXPECT_EQ(MDB_FAIL, MDB_mdr11_read_record(&state, &r, 1, 0));
    MDB_mdr_close(&state);
    // Widths the format does not have: a 5-byte place reference.
    m.point_flags = 0x1 | (3u << 2);
    Open(m);
    EXPECT_EQ(MDB_FAIL, MDB_mdr11_read_record(&state, &r, 1, 0));
}

TEST_F(IndexRecordsTest, PackedStreetsAndStreetReferences) {
    Mdr_t m;
    m.maps = {1};
    m.street_flags = 0x1;
    // The labels 0x10, 0x20 and 0x30 tell the three streets apart, so a resolved label shows which
    // section 7 record a reference ended at. The four section 21 records below refer to 1, 2, 3
    // and 1.
    m.streets = {{1, 0x10, 0}, {1, 0x20, 6}, {1, 0x30, 0}};
    m.flags21 = 0x1000;
    m.reference_size21 = 1;
    m.streets21 = {{}, {}, {}, {}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        m.streets21[i].referenced = i % 3 + 1;
    }
    // Packed section 20: 12-bit entries, entry 3 is bits 36-47.
    m.flags20 = 0x20000 | 0x40000;
    mpl::test::BitPacker_t packer;
    for (std::uint32_t v : {0u, 1u, 2u, 0xABCu, 3u}) {
        packer.Put(v, 12);
    }
    m.packed20 = packer.Bytes();
    for (std::uint32_t window : {1u, 4096u}) {
        Open(m, window);
        std::uint32_t value = 0;
        // The arguments after value are a byte offset, a width in bits and an entry index counted
        // from 0. Entry 3 starts at bit 3 * 12 = 36; counted from byte 3, which is bit 24, entry 1
        // starts at 24 + 12 = 36 as well, hence the same value.
        ASSERT_EQ(MDB_OK, MDB_mdr20_read_packed(&state, &value, 0, 12, 3));
        EXPECT_EQ(0xABCu, value);
        ASSERT_EQ(MDB_OK, MDB_mdr20_read_packed(&state, &value, 3, 12, 1)) << "from byte 3";
        EXPECT_EQ(0xABCu, value);
        // An entry must have at least one bit and fit into 32. A refused read leaves 0 in value
        // rather than the earlier 0xABC.
        EXPECT_EQ(MDB_FAIL, MDB_mdr20_read_packed(&state, &value, 0, 33, 0));
        EXPECT_EQ(MDB_FAIL, MDB_mdr20_read_packed(&state, &value, 0, 0, 0));
        EXPECT_EQ(0u, value);
        EXPECT_EQ(MDB_FAIL, MDB_mdr20_read_packed(&state, &value, 100, 12, 0)) << "beyond the file";
        MDB_street_record_type r;
        EXPECT_EQ(MDB_FAIL, MDB_mdr20_read_record(&state, &r, 1)) << "packed form";
        // Entry n - 1 + base is a section 21 record, which refers to 7.
        MDB_mdr_packed_array_type array;
        // base is added to the stored entry, not to its index. Street 2 takes the entry at index
        // 1, which is 1, plus 1: section 21 record 2, which refers to section 7 record 2 with
        // string 6. Street 4 gets 0xABC + 1, far past the four records.
        array.entry_width = 12;
        array.base = 1;
        ASSERT_EQ(MDB_OK, MDB_mdr_read_street_record(&state, &r, 3, 1, 1, &array));
        EXPECT_EQ(0x30u, r.label) << "entry 2 + 1 = section 21 record 3 -> section 7 record 3";
        ASSERT_EQ(MDB_OK, MDB_mdr_read_street_record(&state, &r, 2, 1, 1, &array));
        EXPECT_EQ(6u, r.string);
        EXPECT_EQ(MDB_FAIL, MDB_mdr_read_street_record(&state, &r, 4, 1, 1, &array)) << "record 0xABD";
        MDB_mdr_close(&state);
    }

    // Section 20 referring to section 21 or 22, or straight to 7.
    struct Case_t {
        const char* name;
        std::uint32_t flags20;
        bool with21, with22;
        int rc;
        std::uint32_t label;
    } const cases[] = {
        {"through 21", 0x20000, true, true, MDB_OK, 0x20},
        {"through 22", 0x20000, false, true, MDB_OK, 0x30},
        {"neither 21 nor 22", 0x20000, false, false, MDB_FAIL, 0},
        {"straight to 7", 0x800, true, true, MDB_OK, 0x10},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        Mdr_t s = m;
        s.flags20 = c.flags20;
        // The copy drops the packed entries taken over from m, so that section 20 is written from
        // the plain record set up next.
        s.packed20.clear();
        s.streets20 = {{}};
        s.streets20[0].referenced = c.flags20 == 0x800 ? 1 : 2;
        s.reference_size20 = 1;
        if (!c.with21) s.streets21.clear();
        s.flags22 = 0x1000;
        s.reference_size22 = 1;
        if (c.with22) s.streets22 = {{}, {}};
        if (c.with22) s.streets22[1].referenced = 3;
        Open(s);
        MDB_street_record_type r;
        EXPECT_EQ(c.rc, MDB_mdr_read_street_record(&state, &r, 1, 1, 0, nullptr));
        if (c.rc == MDB_OK) {
            EXPECT_EQ(c.label, r.label);
        }
        MDB_mdr_close(&state);
    }
}

TEST_F(IndexRecordsTest, Section41HoldsSixTablesAtMost) {
    Mdr_t m;
    Open(m);
    MDB_mdr41_set_type set;
    // The old count must not survive, or a caller looping up to count would use tables of an
    // earlier read. An index without the section answers MDB_NONE, while null arguments are
    // failures.
    set.count = 9;
    EXPECT_EQ(MDB_NONE, MDB_mdr41_read_all(&state, &set));
    EXPECT_EQ(0u, set.count);
    EXPECT_EQ(MDB_FAIL, MDB_mdr41_read_all(nullptr, &set));
    EXPECT_EQ(MDB_FAIL, MDB_mdr41_read_all(&state, nullptr));
    MDB_mdr_close(&state);
    // Seven is one more than a set can hold. The reader refuses the section as a whole and leaves
    // count at 0 instead of taking the first six.
    m.tables41.assign(7, {1, 2, 3, 4, 5});
    Open(m);
    EXPECT_EQ(MDB_FAIL, MDB_mdr41_read_all(&state, &set));
    EXPECT_EQ(0u, set.count);
    MDB_mdr_close(&state);
    // Short records read what they hold; a failed read goes on to the next.
    m.tables41.assign(6, {1, 2, 3, 4, 5});
    m.table41_record_size = 20;
    // The header says 10 bytes where the fixture writes 20, and 60 bytes of 10 still make six
    // records. The second record thus starts at byte 10 of the first table, where the bytes 0, 0,
    // 4, 0, read low byte first, give 0x40000.
    m.overrides[41].record_size = 10;
    m.overrides[41].size = 60;
    Open(m);
    ASSERT_EQ(MDB_OK, MDB_mdr41_read_all(&state, &set));
    EXPECT_EQ(6u, set.count);
    EXPECT_EQ(0x40000u, set.tables[1].offset) << "the second 10-byte record starts inside the first table";
    EXPECT_EQ(0u, set.tables[0].widths[4]) << "beyond a 10-byte record";
}

TEST_F(IndexRecordsTest, TheCursorHandsOutItsLastFetchAgainAfterASeekBack) {
    Bytes_t bytes(10);
    // Each byte holds its own position, so a value read shows where it came from.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    std::uint8_t buffer[8];
    MDB_byte_cursor_type cursor;
    EXPECT_EQ(MDB_FAIL, MDB_cursor_open(&cursor, fil::FilePtr_t(), 0, buffer, 8));
    ASSERT_EQ(MDB_OK, MDB_cursor_open(&cursor, FileOf(bytes, 3), 0, buffer, 8));
    std::uint8_t out[10] = {};
    // Nine bytes need two fetches through the 8-byte buffer: positions 0 to 7, then the remaining
    // two, which are put at indexes 6 and 7. Byte 8 is handed out from index 6, so read_index
    // stands at 7.
    ASSERT_EQ(MDB_OK, MDB_cursor_read(&cursor, out, 9));
    EXPECT_EQ(Bytes_t(bytes.begin(), bytes.begin() + 9), Bytes_t(out, out + 9));
    EXPECT_EQ(7, cursor.read_index) << "the last fetch of 2 bytes sits at the buffer's end";
    // Only the two bytes of the last fetch are in the buffer: position 3 is
    // fetched again, not handed out from what the first fetch left.
    MDB_cursor_seek(&cursor, 3);
    ASSERT_EQ(MDB_OK, MDB_cursor_read(&cursor, out, 1));
    EXPECT_EQ(3, out[0]);
    // The fetch from position 3 brought the 7 bytes left in the file, so 5 and 9 both lie within
    // it.
    MDB_cursor_seek(&cursor, 5);
    ASSERT_EQ(MDB_OK, MDB_cursor_read(&cursor, out, 1));
    EXPECT_EQ(5, out[0]) << "inside the last fetch";
    MDB_cursor_seek(&cursor, 9);
    ASSERT_EQ(MDB_OK, MDB_cursor_read(&cursor, out, 1));
    EXPECT_EQ(9, out[0]);
    EXPECT_EQ(MDB_FAIL, MDB_cursor_read(&cursor, out, 1)) << "at the end";
    MDB_cursor_seek(&cursor, 200);
    EXPECT_EQ(MDB_FAIL, MDB_cursor_read(&cursor, out, 1)) << "beyond the end";
    cursor.file = fil::FilePtr_t();
}

// Marine record numbers start at 0, unlike those of the index sections above. Record 1 starts at 7
// + 100 = 107; the seven bytes in front check that table_position is added.
TEST_F(IndexRecordsTest, MarineRecords) {
    mpl::test::ByteWriter_t table;
    table.Zeros(7);
    for (std::uint32_t r = 0; r < 2; ++r) {
        // A record is two words, five tables of three words, five more words, four bytes and eight
        // zeros: 8 + 60 + 20 + 4 + 8 = 100, which has to agree with record_size. The last three of
        // the five words make up the sixth table.
        table.U32(0xF00 + r).U32(0xFFFFFFFD);
        for (std::uint32_t t = 0; t < 5; ++t) {
            table.U32(100 * t + r).U32(t).U32(10 * t);
        }
        table.U32(68).U32(72).U32(600).U32(0).U32(50);
        table.U8(1).U8(2).U8(3).U8(4);
        table.Zeros(8);
    }
    MDB_mar_type marine;
    marine.file = FileOf(table.Get(), 5);
    marine.table_position = 7;
    marine.record_size = 100;
    marine.record_count = 2;
    MDB_mar_record_type r;
    ASSERT_EQ(MDB_OK, MDB_mar_read_record(&marine, &r, 1));
    EXPECT_EQ(0xF01u, r.first_word);
    // 0xFFFFFFFD ends in the bits 01, and 1 is what remains: the bits above are masked off.
    EXPECT_EQ(1, r.bits);
    // Table 2 of record 1 has offset 100 * 2 + 1 = 201 and 20 bytes of 2-byte records, so its
    // count is 10. Tables 0 and 5 have record size 0 and must get count 0 rather than a division
    // by zero.
    EXPECT_EQ((std::vector<std::uint32_t>{201, 2, 20, 10}),
              (std::vector<std::uint32_t>{r.tables[2].offset, r.tables[2].record_size, r.tables[2].size,
                                          r.tables[2].count}));
    EXPECT_EQ(0u, r.tables[0].count) << "record size 0";
    EXPECT_EQ(0u, r.tables[5].count);
    EXPECT_EQ(600u, r.tables[5].offset);
    EXPECT_EQ(68u, r.words[0]);
    EXPECT_EQ(4, r.bytes[3]);
    EXPECT_EQ(1, r.number);
    EXPECT_EQ(MDB_FAIL, MDB_mar_read_record(&marine, &r, 2));
    EXPECT_EQ(MDB_FAIL, MDB_mar_read_record(nullptr, &r, 0));
    EXPECT_EQ(MDB_FAIL, MDB_mar_read_record(&marine, nullptr, 0));
    // Raising record_count lets number 2 through the range check, so the failure has to come from
    // the read itself: the file ends at 7 + 2 * 100 = 207, just where this record would begin.
    marine.record_count = 3;
    EXPECT_EQ(MDB_FAIL, MDB_mar_read_record(&marine, &r, 2)) << "beyond the file";
    marine.file = fil::FilePtr_t();
}

}  // namespace
