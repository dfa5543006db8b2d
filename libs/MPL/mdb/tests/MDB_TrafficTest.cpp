// A traffic subfile opens into its handle with its header values and map
// table, and its country records come back with the counts of their tables.

#include "MDB_TestFiles.h"
#include "MPL_TrafficFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using mdb::test::Bytes_t;
using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;
using mpl::test::MemoryFile_t;
using mpl::test::Trf_t;
using mpl::test::TrfLayout_t;

// Open() registers its files under this name and the handle finds them through it, so a direct
// MDB_trf_open must pass the same name.
const std::wstring kFolder = L"/maps/traffic/";

// Stores the low 16 bits, lowest byte first. at() throws for an offset past the end, so a patch
// aimed at the wrong place fails the test instead of writing outside the buffer.
void PutU16(Bytes_t& bytes, std::size_t offset, std::uint32_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(Bytes_t& bytes, std::size_t offset, std::uint32_t value) {
    PutU16(bytes, offset, value & 0xFFFF);
    PutU16(bytes, offset + 2, value >> 16);
}

class TrafficTest : public ::testing::Test {
protected:
    // The handle and the registered folder can both keep a file alive, so both are let go before
    // the count is checked. The result of the close is ignored because many tests have closed the
    // handle already, and closing an empty one fails.
    void TearDown() override {
        MDB_trf_close(&trf);
        mpl::test::UnregisterFolders();
        EXPECT_EQ(0, MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    // Returns the result instead of asserting on it, since several tests expect a refusal. Tests
    // call it repeatedly under one folder name, so a new registration has to take the place of the
    // previous one. The window size reaches the file through the database.
    int Open(const Bytes_t& bytes, std::uint32_t window = 4096) {
        const MapsDatabaseRef_t folder(new MapsDatabase_t(false, window));
        folder->Add(L"SET.TRF", bytes);
        mpl::test::RegisterFolder(kFolder, folder);
        return MDB_trf_open(&trf, "SET.TRF", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), kFolder, 0));
    }

    // Compares with a newly made handle, so the expectation follows the type's defaults. The file
    // itself is left out because a refused open can still hold it.
    void ExpectValuesClear() {
        MDB_trf_type clear;
        EXPECT_EQ(clear.location_offset, trf.location_offset);
        EXPECT_EQ(clear.label_size, trf.label_size);
        EXPECT_EQ(clear.country_count, trf.country_count);
        EXPECT_EQ(clear.map_count, trf.map_count);
        EXPECT_EQ(clear.country_box_width, trf.country_box_width);
        EXPECT_EQ(clear.header_flags, trf.header_flags);
        EXPECT_EQ(nullptr, trf.map_table);
    }

    MDB_trf_type trf;
};

// The builder's own widths and the layout anchors of the format.
TEST(TrafficFixtureTest, WidthsKeyWordAndBoxesFollowTheFormat) {
    struct Width_t {
        std::uint32_t n, bits, bytes;
    } const widths[] = {{0, 1, 1},     {1, 1, 1},     {5, 3, 1},         {8, 4, 1},
                        {255, 8, 1},   {256, 9, 2},   {65535, 16, 2},    {65536, 17, 3},
                        {16777215, 24, 3}, {16777216, 25, 4}, {0xFFFFFFFF, 32, 4}};
    for (const Width_t& w : widths) {
        EXPECT_EQ(w.bits, mpl::test::TrfBits(w.n)) << w.n;
        EXPECT_EQ(w.bytes, mpl::test::TrfBytes(w.n)) << w.n;
    }

    Trf_t source = mpl::test::ExampleTrf();
    // At 12 bits two box values share three bytes, the first one in the low bits: 0x123 | 0xFED <<
    // 12 is 0xFED123, stored as 23 D1 FE. A width that is no whole number of bytes shows the
    // packing order, which 16 would hide.
    source.country_box_width = 12;
    const TrfLayout_t layout = mpl::test::BuildTrf(source);
    const std::uint8_t* record = layout.bytes.data() + layout.countries[0].record_position;
    // Country code 5, table 12, extended code 0xE0, W 24.
    EXPECT_EQ((Bytes_t{0xE0, 0x4C, 0x5D}), Bytes_t(record, record + 3));
    // The top 12 bits of 0x12340000 and 0xFEDC0000: 0x123 and 0xFED.
    EXPECT_EQ((Bytes_t{0x23, 0xD1, 0xFE}), Bytes_t(record + 3, record + 6));
}

TEST_F(TrafficTest, TheHandleTakesTheHeaderAndMapTable) {
    for (std::uint32_t flags : {3u | (3u << 2), 0u, 2u | (31u << 2)}) {
        // The small windows make header fields and map records cross window edges at different
        // places; the values taken must be the same for each size.
        for (std::uint32_t window : {1u, 5u, 13u, 4096u}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " window " + std::to_string(window));
            Trf_t source = mpl::test::ExampleTrf(flags);
            // These values differ from their neighbours on purpose, so a field read from a wrong
            // offset cannot match by chance.
            source.word39 = 0xBEEF;
            source.link_id_width = 13;
            const TrfLayout_t layout = mpl::test::BuildTrf(source);
            ASSERT_EQ(MDB_OK, Open(layout.bytes, window));
            EXPECT_EQ(layout.location_offset, trf.location_offset);
            EXPECT_EQ(layout.location_size, trf.location_size);
            EXPECT_EQ(layout.label_offset, trf.label_offset);
            EXPECT_EQ(layout.label_size, trf.label_size);
            EXPECT_EQ(layout.info_offset, trf.info_offset);
            EXPECT_EQ(layout.info_size, trf.info_size);
            EXPECT_EQ(layout.country_table_offset, trf.country_table_offset);
            EXPECT_EQ(layout.country_record_size, trf.country_record_size);
            EXPECT_EQ(2, trf.country_count);
            EXPECT_EQ(layout.map_table_offset, trf.map_table_offset);
            EXPECT_EQ(layout.map_record_size, trf.map_record_size);
            EXPECT_EQ(3, trf.map_count);
            EXPECT_EQ(0xBEEF, trf.header_word_39);
            EXPECT_EQ(16, trf.country_box_width);
            EXPECT_EQ(13, trf.link_id_width);
            EXPECT_EQ(flags, trf.header_flags);
            ASSERT_NE(nullptr, trf.map_table);
            EXPECT_EQ(nullptr, trf.map_table_in_use);
            // The table in the handle must equal the file's bytes, three records long, not a
            // decoded form of them.
            const std::uint8_t* table = layout.bytes.data() + layout.map_table_offset;
            EXPECT_EQ(0, std::memcmp(table, trf.map_table, 3u * layout.map_record_size));
            MDB_trf_close(&trf);
        }
    }
}

TEST_F(TrafficTest, TheHeaderIsTakenAsFarAsItsLengthReachesUpTo73Bytes) {
    // A header of 49 bytes still reaches the info section's size but none of the counts. One of 72
    // bytes has the counts but is one byte short for the flags, which then stay 0. Lengths above
    // 73 must add nothing.
    struct Case_t {
        std::uint16_t length;
        bool counts;
        bool flags;
    } const cases[] = {{49, false, false}, {72, true, false}, {73, true, true}, {80, true, true}, {100, true, true}};
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.length);
        Trf_t source = mpl::test::ExampleTrf();
        source.header.length = c.length;
        const TrfLayout_t layout = mpl::test::BuildTrf(source);
        ASSERT_EQ(MDB_OK, Open(layout.bytes));
        EXPECT_EQ(layout.info_size, trf.info_size);
        EXPECT_EQ(c.counts ? 2 : 0, trf.country_count);
        EXPECT_EQ(c.counts ? 3 : 0, trf.map_count);
        EXPECT_EQ(c.flags ? source.flags : 0u, trf.header_flags);
        // Without the map record fields there is nothing to copy, and the open still succeeds: a
        // short header is valid, not an error.
        EXPECT_EQ(c.counts, trf.map_table != nullptr) << "no map records, no copy";
        MDB_trf_close(&trf);
    }
}

TEST_F(TrafficTest, AFileOfAnotherKindOrUnusableWidthsIsRefusedAndStaysOpen) {
    // Builds a new copy of the example for each patch, so a case differs from a good file in one
    // place only and the refusal can be put down to that place.
    const auto patched = [](auto patch) {
        Bytes_t bytes = mpl::test::BuildTrf(mpl::test::ExampleTrf()).bytes;
        patch(bytes);
        return bytes;
    };
    // The 33s are one more than the bits of a 32-bit value; a box width of 32 is accepted in the
    // country test below. A map record size of 3 is refused, while 0 is allowed and means no
    // records. The last case ends in the middle of the header.
    const Bytes_t cases[] = {
        patched([](Bytes_t& b) { b[11] = 'E'; }),  // "VORLIX TRE"
        patched([](Bytes_t& b) { PutU16(b, 12, 2); }),
        patched([](Bytes_t& b) { b[21] = 33; }),  // box width
        patched([](Bytes_t& b) { b[22] = 33; }),  // link id width
        patched([](Bytes_t& b) { PutU16(b, 63, 3); }),
        patched([](Bytes_t& b) { b.resize(12); }),
    };
    for (const Bytes_t& bytes : cases) {
        EXPECT_EQ(MDB_FAIL, Open(bytes));
        // The refusal comes after the file was opened, so the handle keeps it and the caller has
        // to close even after a failure. The close below returns MDB_OK for that reason.
        EXPECT_TRUE(mpl::MdbFileIsOpen(trf.file));
        ExpectValuesClear();
        EXPECT_EQ(MDB_OK, MDB_trf_close(&trf));
    }
    // With a single byte not even the header length can be read. Whether the file stays open is
    // not fixed here, so the close goes unchecked.
    EXPECT_EQ(MDB_FAIL, Open(Bytes_t{1}));
    MDB_trf_close(&trf);
    // The folder is still registered from the opens above and only the file is missing, so the
    // handle ends up with no file at all, unlike in the refusals before.
    EXPECT_EQ(MDB_FAIL, MDB_trf_open(&trf, "NONE.TRF", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), kFolder, 0)));
    EXPECT_FALSE(mpl::MdbFileIsOpen(trf.file));
}

TEST_F(TrafficTest, AMapTableIsCopiedOnlyWhenItLiesInTheFile) {
    Bytes_t bytes = mpl::test::BuildTrf(mpl::test::ExampleTrf()).bytes;
    // 65535 records of 7 bytes from the map table on: far past the end.
    PutU32(bytes, 65, 7u * 65535);
    EXPECT_EQ(MDB_FAIL, Open(bytes));
    EXPECT_TRUE(mpl::MdbFileIsOpen(trf.file));
    MDB_trf_close(&trf);

    // The oversized table length is still in the bytes, so this also shows that the length is not
    // held against the file once the record size is 0. The count must come out as 0 without
    // dividing by that size.
    PutU16(bytes, 63, 0);
    ASSERT_EQ(MDB_OK, Open(bytes)) << "a map record size of 0 copies nothing";
    EXPECT_EQ(0, trf.map_count);
    EXPECT_EQ(nullptr, trf.map_table);
}

TEST_F(TrafficTest, AnOpenReleasesWhatTheHandleHeld) {
    const Bytes_t bytes = mpl::test::BuildTrf(mpl::test::ExampleTrf()).bytes;
    ASSERT_EQ(MDB_OK, Open(bytes));
    // The second open comes without a close between, and the count of 1 below shows that the first
    // file was released rather than leaked.
    ASSERT_EQ(MDB_OK, Open(bytes));
    EXPECT_EQ(1, MemoryFile_t::LiveCount());
    EXPECT_EQ(MDB_OK, MDB_trf_close(&trf));
    EXPECT_EQ(nullptr, trf.map_table);
    // The first close empties the handle, so a second one has nothing to close and says so.
    // TearDown depends on this being harmless.
    EXPECT_EQ(MDB_FAIL, MDB_trf_close(&trf)) << "closing an empty handle";
}

TEST_F(TrafficTest, CountriesComeBackWithTheirTablesCountedFromTheOffsets) {
    for (std::uint32_t flags : {3u | (3u << 2), 0u}) {
        // 0 means no box at all, 1 and 7 end within a byte so that later fields must be realigned
        // or read bit by bit, and 32 keeps the values whole.
        for (std::uint8_t boxWidth : {0, 1, 7, 16, 32}) {
            for (std::uint32_t window : {1u, 2u, 3u, 7u, 4096u}) {
                SCOPED_TRACE("flags " + std::to_string(flags) + " box " + std::to_string(boxWidth) + " window " +
                             std::to_string(window));
                Trf_t source = mpl::test::ExampleTrf(flags);
                source.country_box_width = boxWidth;
                const TrfLayout_t layout = mpl::test::BuildTrf(source);
                ASSERT_EQ(MDB_OK, Open(layout.bytes, window));
                for (std::uint16_t i = 0; i < 2; ++i) {
                    const mpl::test::TrfCountry_t& expected = source.countries[i];
                    const TrfLayout_t::Country_t& laid = layout.countries[i];
                    MDB_trf_country_type country;
                    country.index = i;
                    ASSERT_EQ(MDB_OK, MDB_trf_get_country(&trf, &country)) << i;
                    EXPECT_EQ(expected.extended_code, country.extended_code);
                    EXPECT_EQ(expected.code, country.code);
                    EXPECT_EQ(expected.table, country.table);
                    EXPECT_EQ(expected.coordinate_width, country.coordinate_width);
                    for (int k = 0; k < 4; ++k) {
                        // Only the top boxWidth bits are stored, and they come back in place with
                        // zeros below: at width 7, 0xFEDC0000 becomes 0xFE000000. Width 0 is
                        // handled apart because shifting a 32-bit value by 32 is undefined.
                        const std::uint32_t top =
                            boxWidth == 0 ? 0 : boxWidth == 32 ? expected.box[k]
                                                               : expected.box[k] >> (32 - boxWidth) << (32 - boxWidth);
                        EXPECT_EQ(top, country.box[k]) << k;
                    }
                    EXPECT_EQ(laid.info_offset_widths, country.info_offset_widths);
                    // The record stores offsets within the location section, and the country
                    // returns them as file offsets, so the section's start is added.
                    EXPECT_EQ(layout.location_offset + laid.point_table, country.point_table_offset);
                    EXPECT_EQ(layout.location_offset + laid.road_table, country.road_table_offset);
                    EXPECT_EQ(layout.location_offset + laid.area_table, country.area_table_offset);
                    EXPECT_EQ(laid.point_record_size, country.point_record_size);
                    EXPECT_EQ(laid.road_record_size, country.road_record_size);
                    EXPECT_EQ(laid.area_record_size, country.area_record_size);
                    // The record holds no counts. They follow from the gap between two tables
                    // divided by the record size: the points end where the roads begin, and the
                    // roads where the areas begin.
                    EXPECT_EQ(expected.points.size(), country.point_count);
                    EXPECT_EQ(expected.roads.size(), country.road_count);
                    EXPECT_EQ(expected.areas.size(), country.area_count);
                    EXPECT_EQ(laid.point_info_base, country.point_info_base);
                    EXPECT_EQ(laid.road_info_base, country.road_info_base);
                    EXPECT_EQ(laid.area_info_base, country.area_info_base);
                }
                MDB_trf_country_type beyond;
                // Index 2 is the first past the two countries. It gives MDB_NONE rather than
                // MDB_FAIL, so a caller counting upwards can tell the end of the list from a bad
                // record.
                beyond.index = 2;
                EXPECT_EQ(MDB_NONE, MDB_trf_get_country(&trf, &beyond));
                EXPECT_EQ(0, beyond.coordinate_width) << "nothing read";
                MDB_trf_close(&trf);
            }
        }
    }
}

TEST_F(TrafficTest, TheLastAreaTableEndsWithTheLocationSectionAnyOtherAtTheNextCountry) {
    Trf_t source = mpl::test::ExampleTrf();
    TrfLayout_t layout = mpl::test::BuildTrf(source);
    // Two more area records' worth of location section.
    const std::uint32_t areaSize = layout.countries[1].area_record_size;
    // Only the section size in the header changes, not the file's contents. The last country's
    // area table grows from one record to three, while the first country's still ends at the next
    // country's point table.
    PutU32(layout.bytes, 27, layout.location_size + 2 * areaSize);
    ASSERT_EQ(MDB_OK, Open(layout.bytes));
    MDB_trf_country_type first;
    first.index = 0;
    ASSERT_EQ(MDB_OK, MDB_trf_get_country(&trf, &first));
    EXPECT_EQ(2u, first.area_count);
    MDB_trf_country_type last;
    last.index = 1;
    // The bytes of the offsets grow with the section size only past 255.
    ASSERT_LT(layout.location_size + 2 * areaSize, 256u);
    ASSERT_EQ(MDB_OK, MDB_trf_get_country(&trf, &last));
    EXPECT_EQ(3u, last.area_count);
}

TEST_F(TrafficTest, OffsetsOutOfOrderOrBeyondTheLocationSectionAreRefused) {
    const Trf_t source = mpl::test::ExampleTrf();
    const TrfLayout_t layout = mpl::test::BuildTrf(source);
    ASSERT_LT(layout.location_size, 256u) << "offsets of one byte";
    ASSERT_EQ(16, source.country_box_width);
    // After the key word and the four 16-bit box values: point offset and
    // size, road offset and size, area offset and size.
    const std::size_t first = layout.countries[0].record_position + 3 + 8;
    const std::size_t second = layout.countries[1].record_position + 3 + 8;
    // The index names the country to fetch, which is not always the one patched: in the third case
    // the second country's point offset is changed, but the first country fails because its area
    // table ends there.
    struct Case_t {
        std::size_t at;
        std::uint8_t value;
        std::uint16_t index;
    } const cases[] = {
        {second + 3, 0, 1},                                                // road table before the point table
        {first + 6, std::uint8_t(layout.countries[0].road_table - 1), 0},  // area table before the road table
        {second, std::uint8_t(layout.countries[0].area_table - 1), 0},     // next country before this area table
        {second + 6, std::uint8_t(layout.location_size + 1), 1},           // area table past the section
    };
    for (const Case_t& c : cases) {
        Bytes_t bytes = layout.bytes;
        bytes.at(c.at) = c.value;
        // Opening does not look into the country records, so the bad offset only shows when the
        // country is fetched.
        ASSERT_EQ(MDB_OK, Open(bytes));
        MDB_trf_country_type country;
        country.index = c.index;
        EXPECT_EQ(MDB_FAIL, MDB_trf_get_country(&trf, &country)) << c.at;
        MDB_trf_close(&trf);
    }
}

TEST_F(TrafficTest, ACountryTableCutShortFailsTheFetch) {
    Trf_t source = mpl::test::ExampleTrf();
    const TrfLayout_t layout = mpl::test::BuildTrf(source);
    // The country table is the last thing in the file. That is why cutting bytes off the end
    // damages the last record and nothing before it.
    ASSERT_EQ(layout.country_table_offset + 2u * layout.country_record_size, layout.bytes.size());
    for (std::uint32_t cut : {1u, 5u, std::uint32_t(layout.country_record_size)}) {
        const Bytes_t bytes(layout.bytes.begin(), layout.bytes.end() - cut);
        // The header and map table are untouched, so the open succeeds and the missing bytes are
        // met only by the fetch. The cuts leave the last record short by one byte, by five, or
        // gone altogether.
        ASSERT_EQ(MDB_OK, Open(bytes, 3));
        MDB_trf_country_type last;
        last.index = 1;
        EXPECT_EQ(MDB_FAIL, MDB_trf_get_country(&trf, &last)) << cut;
        MDB_trf_close(&trf);
    }
}

TEST(TrafficReadsTest, SizedNumbersTakeTheBytesTheirMaximumNeeds) {
    const Bytes_t bytes = {0x01, 0x02, 0x03, 0x04, 0x05};
    struct Case_t {
        std::uint32_t n;
        std::uint32_t value;
    } const cases[] = {{0, 0x01}, {255, 0x01}, {256, 0x0201}, {300, 0x0201}, {65536, 0x030201}, {16777216, 0x04030201}};
    // The first argument's size, not the value, fixes how many bytes are read, lowest byte first:
    // 255 takes one, 256 and 300 two, 65536 three. A maximum of 0 still takes one byte.
    for (std::uint32_t window : {1u, 3u, 4096u}) {
        for (const Case_t& c : cases) {
            MDB_bit_buffer_type bits;
            ASSERT_EQ(MDB_OK, MDB_bitbuf_open(mdb::test::FileOf(bytes, window), 0, 0, &bits));
            std::uint32_t value = 0;
            ASSERT_EQ(MDB_OK, MDB_trf_read_sized(&bits, c.n, &value));
            EXPECT_EQ(c.value, value) << c.n;
        }
        MDB_bit_buffer_type bits;
        // Reading starts at byte 2: the offset, with a maximum of 1, takes 03, and the size takes
        // two bytes, 04 05, read as 0x0504. That uses up the data, so the read after it must fail.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(mdb::test::FileOf(bytes, window), 2, 0, &bits));
        std::uint32_t offset = 0;
        std::uint16_t size = 0;
        ASSERT_EQ(MDB_OK, MDB_trf_read_offset_and_size(1, &size, &bits, &offset));
        EXPECT_EQ(0x03u, offset);
        EXPECT_EQ(0x0504u, size);
        EXPECT_EQ(MDB_FAIL, MDB_trf_read_sized(&bits, 1, &offset)) << "the end of the data";
    }
}

}  // namespace
