// A map set's index opens with its header read as far as its length
// reaches, the widths derived from its sections, and its sort subfile.

#include "MDB_TestFiles.h"
#include "MPL_IndexFixture.h"
#include "MPL_MapFixture.h"
#include "MPL_SortFixture.h"
#include "MPL_TestHooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mdb::test::Bytes_t;
using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;
using mpl::test::Mdr_t;
using mpl::test::MemoryFile_t;

// Keeps one index state for the whole test while each Open builds a fresh database around it.
// Reopening therefore also checks that values from the previous open do not linger, apart from the
// code page. Tests change an Mdr_t, open it and compare the state's fields with what was written.
class IndexTest : public ::testing::Test {
protected:
    // The map goes before the index it was opened from, and the files are counted last, so a
    // reference that a test or a close leaves behind fails here. The buffer of section 16 is
    // allocated by the tests themselves, hence its own release.
    void TearDown() override {
        mpl::MdbCloseMap(&state);
        MDB_mdr_close(&state);
        MDB_free(state.section16);
        EXPECT_EQ(0, MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    // Takes the index as values; a test that must damage single bytes calls OpenBytes instead.
    int Open(const Mdr_t& mdr, const char* sort = nullptr, std::uint32_t window = 4096) {
        return OpenBytes(mpl::test::BuildMdr(mdr), sort, window);
    }

    // The result is the return code of the open, so failing opens go through here too. The sort
    // file holds a single description, id 7 and version 2, which an index must ask for when a sort
    // name is given. The window is passed to the database, and tests repeat with small ones
    // because results must not depend on it.
    int OpenBytes(const Bytes_t& bytes, const char* sort = nullptr, std::uint32_t window = 4096) {
        database = MapsDatabaseRef_t(new MapsDatabase_t(false, window));
        database->Add(L"SET.MDR", bytes);
        mpl::test::Srt_t srt;
        srt.directory1 = {mpl::test::SimpleDescription(7, 2, {{'a', {10, 1, 1, 0, 0}}})};
        database->Add(L"SET.SRT", mpl::test::BuildSrt(srt));
        return MDB_mdr_open(&state, "SET", sort, mpl::test::ImageOf(database));
    }

    MapsDatabaseRef_t database;
    // Not reset between opens within a test.
    MDB_mdr_type state;
};

TEST_F(IndexTest, TheHeaderIsReadAsFarAsItsLengthReaches) {
    for (std::uint32_t window : {1u, 13u, 4096u}) {
        // The lengths lie around the ends checked below: 42 misses the descriptor of section 1 and
        // 43 reaches it, while 707 misses the delimiter and 708 reaches it.
        for (std::uint16_t length : {28, 42, 43, 56, 699, 700, 701, 707, 708, 800}) {
            SCOPED_TRACE(std::to_string(length) + " through " + std::to_string(window));
            // A field is read when the header reaches its end; one of exactly
            // 700 bytes ends after value A.
            const auto reaches = [length](std::uint32_t end) {
                // So value B, which ends at 624, is read at lengths 699 and 701 but not at 700,
                // while value A, ending at 620, is read at all three.
                return length >= end && !(length == 700 && end > 620);
            };
            Mdr_t mdr = mpl::test::ExampleIndex();
            mdr.header.length = length;
            ASSERT_EQ(MDB_OK, Open(mdr, nullptr, window));
            EXPECT_EQ(length, state.header_length);
            if (reaches(29)) {
                // Unread, it keeps the value of the state's last open.
                EXPECT_EQ(1250, state.code_page);
            }
            EXPECT_EQ(reaches(29) ? 0x8002 : 0, state.sort_version);
            EXPECT_EQ(reaches(43) ? 300u : 0u, state.sections[1].count);
            // Without section 1 the count is 0, and the width still stays at one byte.
            EXPECT_EQ(reaches(43) ? 2 : 1, state.map_width);
            EXPECT_EQ(reaches(57) ? 3u : 0u, state.sections[2].count);
            EXPECT_EQ(reaches(181) ? 3u : 0u, state.sections[11].count);
            EXPECT_EQ(reaches(616) ? 3u : 0u, state.sections[41].count);
            EXPECT_EQ(reaches(620) ? 0xAAAA0005u : 0u, state.value_a);
            EXPECT_EQ(reaches(624) ? 0xBBBBu : 0u, state.value_b);
            EXPECT_EQ(reaches(640) ? 300u : 0u, state.sections[42].count);
            EXPECT_EQ(reaches(644) ? 0xCCCCu : 0u, state.value_c);
            EXPECT_EQ(reaches(660) ? 3u : 0u, state.sections[43].count);
            EXPECT_EQ(reaches(668) ? 7u : 0u, state.extensions[1].record_size);
            // Each filter takes 12 bytes, three values of four, so a header of 701 bytes holds the
            // first two filters and not the third.
            EXPECT_EQ(reaches(680) ? 3u : 0u, state.filters[0][2]);
            EXPECT_EQ(reaches(692) ? 6u : 0u, state.filters[1][2]);
            EXPECT_EQ(reaches(704) ? 9u : 0u, state.filters[2][2]);
            if (reaches(708)) {
                ASSERT_NE(nullptr, state.delimiter);
                EXPECT_STREQ(" ,;-/'.()", state.delimiter);
            } else {
                EXPECT_EQ(nullptr, state.delimiter);
            }
        }
    }
}

TEST_F(IndexTest, EveryDescriptorFormIsKept) {
    const Mdr_t mdr = mpl::test::ExampleIndex();
    ASSERT_EQ(MDB_OK, Open(mdr));
    const MDB_mdr_section_type* s = state.sections;
    EXPECT_EQ(mpl::test::MdrSectionOffset(mdr, 5), s[5].offset);
    EXPECT_EQ(mdr.city_flags, s[5].flags);
    EXPECT_EQ(3u, s[5].count);
    EXPECT_EQ(6u, s[1].record_size);
    // Type tables keep offset, record size and count only.
    EXPECT_EQ(2u, s[3].record_size);
    EXPECT_EQ(3u, s[3].count);
    EXPECT_EQ(0u, s[3].flags);
    EXPECT_EQ(0u, s[33].size);
    EXPECT_EQ(0x2400u, s[36].flags);
    // Short, string, long and wide forms.
    EXPECT_EQ(0x1717u, s[17].third);
    EXPECT_EQ(12u, s[17].size);
    EXPECT_EQ(11u, s[15].size);
    EXPECT_EQ(0, s[15].encoding);
    EXPECT_EQ(9u, s[30].companion_size);
    EXPECT_NE(0u, s[30].companion_offset);
    EXPECT_EQ(2u, s[30].count);
    EXPECT_EQ(13u, s[39].count) << "5 bytes of 3-bit entries";
    EXPECT_EQ(0x39u, s[39].flags);
    EXPECT_EQ(24u, s[41].record_size);
    EXPECT_EQ(0x42u, s[42].flags);
    EXPECT_EQ(3, state.string_width);
    // Twice the 3 points is 6, which fits one byte, and one more byte makes 2. The string width
    // above is 3 although a size of 11 would fit one byte, because it does not go below 3.
    EXPECT_EQ(2, state.r_width) << "bytes(6) + 1";
    EXPECT_EQ(7, state.sort_id);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}),
              (std::vector<std::uint32_t>{state.extensions[0].offset, state.extensions[0].size,
                                          state.extensions[0].record_size, state.extensions[0].flags}));
    // Only two extensions were written, so the third descriptor stays zero.
    EXPECT_EQ(0u, state.extensions[2].offset);
    EXPECT_EQ(1u, state.filters[0][0]);
    EXPECT_EQ(std::string("SET"), state.index_name);
}

// Each case starts from an empty index and changes one count, so the other two widths must stay at
// their smallest values, 1, 2 and 3 for map, r and string.
TEST_F(IndexTest, WidthsFollowTheCounts) {
    struct Case_t {
        const char* name;
        std::function<void(Mdr_t&)> change;
        // The widths expected for map_width, r_width and string_width. For r the point count is
        // doubled first: 127 gives 254, one byte and one more, so 2; 128 gives 256, two bytes and
        // one more, so 3.
        int m, r, s;
    } const cases[] = {
        {"empty", [](Mdr_t&) {}, 1, 2, 3},
        {"255 maps", [](Mdr_t& m) { m.maps.assign(255, 1); }, 1, 2, 3},
        {"256 maps", [](Mdr_t& m) { m.maps.assign(256, 1); }, 2, 2, 3},
        {"127 points", [](Mdr_t& m) { m.points.assign(127, {}); }, 1, 2, 3},
        {"128 points", [](Mdr_t& m) { m.points.assign(128, {}); }, 1, 3, 3},
        {"strings of 0xFFFFFF", [](Mdr_t& m) { m.overrides[15].size = 0xFFFFFF; }, 1, 2, 3},
        {"strings of 0x1000000", [](Mdr_t& m) { m.overrides[15].size = 0x1000000; }, 1, 2, 4},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        Mdr_t mdr;
        c.change(mdr);
        ASSERT_EQ(MDB_OK, Open(mdr));
        EXPECT_EQ(c.m, state.map_width);
        EXPECT_EQ(c.r, state.r_width);
        EXPECT_EQ(c.s, state.string_width);
    }
    // Twice the points' count does not fit 32 bits.
    Mdr_t mdr;
    mdr.raw[11] = mpl::test::RawSection(1, 0);
    // The size is overridden instead of supplied as data. With records of one byte the count is
    // 0x80000000, and its double, 0x100000000, is the first value past 32 bits.
    mdr.overrides[11].size = 0x80000000u;
    mdr.overrides[11].record_size = 1;
    EXPECT_EQ(MDB_FAIL, Open(mdr));
    // A 16-bit count for the type tables.
    mdr = Mdr_t();
    mdr.raw[2] = mpl::test::RawSection(1, 0);
    // Only the low 16 bits of the count are kept, so 0x10005 records become 5 and the open still
    // succeeds.
    mdr.overrides[2].size = 0x10005;
    ASSERT_EQ(MDB_OK, Open(mdr));
    EXPECT_EQ(5u, state.sections[2].count);
    EXPECT_EQ(1u, state.sections[2].record_size);
}

// Any one of sections 20, 21 and 22 is enough to take the 0x4000 flag away from section 7, so each
// is tried alone.
TEST_F(IndexTest, StreetsKeepTheirFlagUnlessPlaceStreetsCarryTheirs) {
    for (std::uint32_t place : {0u, 0x8u, 0x20u, 0x40u}) {
        for (int section : {20, 21, 22}) {
            Mdr_t mdr;
            mdr.street_flags = 0x4000 | 0x1;
            mdr.raw[section] = mpl::test::RawSection(4, 1, place);
            ASSERT_EQ(MDB_OK, Open(mdr));
            // The bits that count are those in 0x38. A place value of 0x20 meets the mask and
            // leaves 0x1; 0x40 lies outside it, so 0x4001 stays.
            EXPECT_EQ((place & 0x38) == 0 ? 0x4001u : 0x1u, state.sections[7].flags) << section << "/" << place;
        }
    }
}

TEST_F(IndexTest, TheExtensionBlockFillsFiveDescriptorsAtMost) {
    Mdr_t mdr;
    for (std::uint32_t i = 0; i < 7; ++i) {
        // Entry 4, the last one kept, is 5, 40, 4, 104; entries 5 and 6 have no descriptor to go
        // to.
        mdr.extensions.push_back({i + 1, 10 * i, i, 100 + i});
    }
    ASSERT_EQ(MDB_OK, Open(mdr));
    EXPECT_EQ(5u, state.extensions[4].offset);
    EXPECT_EQ(104u, state.extensions[4].flags);
    mdr.extensions.resize(2);
    mdr.delimiter = std::string(60, '+');
    // The block starts with its two-byte length, and a descriptor takes 14 bytes, so 16 covers
    // exactly one.
    mdr.extension_length = 2 + 14;
    ASSERT_EQ(MDB_OK, Open(mdr));
    EXPECT_EQ(1u, state.extensions[0].offset);
    // The previous open had put 2 here, so the zero also shows that an open clears old
    // descriptors.
    EXPECT_EQ(0u, state.extensions[1].offset) << "beyond the block's length";
    // 80 bytes less the two of the length have room for all five descriptors of 14 bytes, so the
    // second one is read again.
    mdr.extension_length = 1;
    ASSERT_EQ(MDB_OK, Open(mdr)) << "a length below 2 reads 80 bytes";
    EXPECT_EQ(2u, state.extensions[1].offset);
}

TEST_F(IndexTest, DamagedHeadersFailAndLeaveTheStateClosed) {
    const Bytes_t whole = mpl::test::BuildMdr(mpl::test::ExampleIndex());
    struct Case_t {
        const char* name;
        std::function<void(Bytes_t&)> change;
        // The code each change must give. Numbers are stored low byte first: setting byte 13 to
        // 0x80 turns format 1 into 0x8001. Byte 706 is the third of the delimiter's offset at 704
        // to 707, and byte 663 the top one of the extension's at 660 to 663, so 0x7F moves either
        // far past the end of the file.
        int rc;
    } const cases[] = {
        {"wrong type", [](Bytes_t& b) { b[11] = 'X'; }, MDB_FAIL},
        {"format 2", [](Bytes_t& b) { b[12] = 2; }, MDB_FAIL},
        {"format 0x8001", [](Bytes_t& b) { b[13] = 0x80; }, MDB_FAIL},
        {"cut inside the descriptors", [](Bytes_t& b) { b.resize(300); }, MDB_FAIL},
        {"cut before the delimiter", [](Bytes_t& b) { b.resize(b.size() - 3); }, MDB_FAIL},
        {"delimiter beyond the file", [](Bytes_t& b) { b[706] = 0x7F; }, MDB_FAIL},
        {"extension beyond the file", [](Bytes_t& b) { b[663] = 0x7F; }, MDB_FAIL},
        {"14 bytes", [](Bytes_t& b) { b.resize(14); }, MDB_OK},
        {"13 bytes", [](Bytes_t& b) { b.resize(13); }, MDB_FAIL},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes_t bytes = whole;
        c.change(bytes);
        // A file cut to 14 bytes opens only if its header also claims 14, written here low byte
        // first. The format ends at byte 13, so 14 is the shortest header that contains it, and 13
        // bytes cut it in half.
        if (c.name == std::string("14 bytes")) {
            bytes[0] = 14;
            bytes[1] = 0;
        }
        EXPECT_EQ(c.rc, OpenBytes(bytes));
        if (c.rc != MDB_OK) {
            // A failed open must undo its own work, whichever step it failed at.
            EXPECT_FALSE(mpl::MdbFileIsOpen(state.file));
            EXPECT_EQ(nullptr, state.delimiter);
        }
        // Also called after a failed open, where it must find nothing left to release.
        MDB_mdr_close(&state);
        EXPECT_EQ(0, MemoryFile_t::LiveCount());
    }
    // The last two failures need no damaged bytes: a name with no file behind it, and no name at
    // all.
    database->Remove(L"SET.MDR");
    EXPECT_EQ(MDB_FAIL, MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)));
    EXPECT_EQ(MDB_FAIL, MDB_mdr_open(&state, nullptr, nullptr, mpl::test::ImageOf(database)));
}

TEST_F(IndexTest, TheSortSubfileOpensWithTheIndex) {
    Mdr_t mdr = mpl::test::ExampleIndex();
    ASSERT_EQ(MDB_OK, Open(mdr, "SET"));
    EXPECT_TRUE(mpl::MdbFileIsOpen(state.sort.file));
    // The index asks for version 0x8002 and gets description 2, so the top bit takes no part in
    // the match.
    EXPECT_EQ(2, state.sort.sort_version);
    EXPECT_EQ(-1, MDB_compare_text(&state.sort, "", "a", 9, 4));
    // One reference for the index and one for the sort file.
    EXPECT_EQ(2, MemoryFile_t::LiveCount());
    // Opening again closes the first.
    ASSERT_EQ(MDB_OK, Open(mdr, ""));
    EXPECT_FALSE(mpl::MdbFileIsOpen(state.sort.file));
    EXPECT_EQ(1, MemoryFile_t::LiveCount());
    EXPECT_STREQ("", state.sort_name);

    mdr.sort_version = 3;
    // A sort file that lacks the wanted description gives MDB_NONE, while a missing sort file,
    // tried below, gives MDB_FAIL. In both cases the index, already open by then, is closed again.
    EXPECT_EQ(MDB_NONE, Open(mdr, "SET")) << "no description of version 3";
    EXPECT_FALSE(mpl::MdbFileIsOpen(state.file));
    EXPECT_EQ(0, MemoryFile_t::LiveCount());
    EXPECT_EQ(MDB_FAIL, Open(mdr, "OTHER"));
    EXPECT_EQ(0, MemoryFile_t::LiveCount());
    // A name of 12 characters is cut to 10.
    mdr.sort_version = 2;
    // The files exist only under the cut name, so the open succeeds only if both names are cut
    // before they are looked up. They join the database left by the last Open.
    database->Add(L"SORTNAMEXY.SRT", mpl::test::BuildSrt([] {
                      mpl::test::Srt_t srt;
                      srt.directory1 = {mpl::test::SimpleDescription(7, 2, {})};
                      return srt;
                  }()));
    database->Add(L"SORTNAMEXY.MDR", mpl::test::BuildMdr(mdr));
    ASSERT_EQ(MDB_OK, MDB_mdr_open(&state, "SORTNAMEXYZW", "SORTNAMEXYZW", mpl::test::ImageOf(database)));
    EXPECT_STREQ("SORTNAMEXY", state.sort_name);
    EXPECT_STREQ("SORTNAMEXY", state.index_name);
}

TEST_F(IndexTest, BytesForValues) {
    // Each width is tried at its largest value and at the next one up. Zero still takes one byte.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1},       {255, 1},      {256, 2},
                                                              {0xFFFF, 2},  {0x10000, 3},  {0xFFFFFF, 3},
                                                              {0x1000000, 4}, {0xFFFFFFFF, 4}};
    for (const auto& [value, width] : cases) {
        std::uint32_t got = 0;
        EXPECT_EQ(MDB_OK, MDB_bytes_for_value(value, &got));
        EXPECT_EQ(width, got) << value;
    }
}

TEST_F(IndexTest, MapIdentifiersAndTheCodeTable) {
    Mdr_t mdr = mpl::test::ExampleIndex();
    // 90000 bytes exceed both a 16-bit size and the larger window, so the load has to go through
    // several pieces.
    mdr.code_table = Bytes_t(90000);
    for (std::size_t i = 0; i < mdr.code_table.size(); ++i) {
        // As 7 is odd, the pattern runs through all 256 byte values before it repeats.
        mdr.code_table[i] = static_cast<std::uint8_t>(i * 7);
    }
    mdr.code_table_record_size = 3;
    for (std::uint32_t window : {1u, 4096u}) {
        ASSERT_EQ(MDB_OK, Open(mdr, nullptr, window));
        // Starts at a value no map has, to show that a failed read writes 0 instead of leaving the
        // variable alone.
        std::uint32_t id = 99;
        EXPECT_EQ(MDB_FAIL, MDB_mdr1_read_map_id(&state, 0, &id));
        EXPECT_EQ(0u, id);
        // Map numbers run from 1 to the count, so 0 and 301 are both outside the 300 maps.
        EXPECT_EQ(MDB_FAIL, MDB_mdr1_read_map_id(&state, 301, &id));
        EXPECT_EQ(MDB_OK, MDB_mdr1_read_map_id(&state, 1, &id));
        EXPECT_EQ(1000u, id);
        EXPECT_EQ(MDB_OK, MDB_mdr1_read_map_id(&state, 300, &id));
        EXPECT_EQ(1299u, id);

        // 30000 records of 3 bytes are read whole.
        EXPECT_EQ(30000u, state.sections[16].count);
        ASSERT_EQ(90000u, MDB_mdr16_size(&state));
        EXPECT_EQ(MDB_FAIL, MDB_mdr16_load(&state)) << "no buffer";
        // The caller asks for the size, allocates the buffer and only then loads; the load does
        // not allocate.
        MDB_alloc(MDB_mdr16_size(&state), &state.section16);
        ASSERT_EQ(MDB_OK, MDB_mdr16_load(&state));
        EXPECT_EQ(mdr.code_table, Bytes_t(state.section16, state.section16 + 90000));
        MDB_free(state.section16);
        // The next round opens the same state and TearDown frees this pointer again, so it must
        // not keep the freed address.
        state.section16 = nullptr;
    }
    // A section 16 beyond the file has no size to allocate.
    mdr.overrides[16].size = 100000;
    ASSERT_EQ(MDB_OK, Open(mdr));
    EXPECT_EQ(0u, MDB_mdr16_size(&state));
    mdr = Mdr_t();
    ASSERT_EQ(MDB_OK, Open(mdr));
    // Without a section 16 a missing buffer is no error, unlike the load above.
    EXPECT_EQ(MDB_OK, MDB_mdr16_load(&state)) << "nothing to read";
}

TEST_F(IndexTest, CloseReleasesFilesAndBlocksButKeepsTheHeader) {
    ASSERT_EQ(MDB_OK, Open(mpl::test::ExampleIndex(), "SET"));
    MDB_alloc(16, &state.cached_tables[0].block);
    MDB_alloc(16, &state.cached_tables[2].block);
    state.cached_tables[2].word = 5;
    // Numbers 3 and -1 name no table and must be ignored; 0 releases the first block and leaves
    // the one at 2 for the close.
    MDB_mdr_free_table(state.cached_tables, 3);
    MDB_mdr_free_table(state.cached_tables, -1);
    MDB_mdr_free_table(state.cached_tables, 0);
    EXPECT_EQ(nullptr, state.cached_tables[0].block);
    EXPECT_NE(nullptr, state.cached_tables[2].block);
    MDB_mdr_close(&state);
    EXPECT_EQ(0, MemoryFile_t::LiveCount());
    EXPECT_EQ(nullptr, state.cached_tables[2].block);
    EXPECT_EQ(0u, state.cached_tables[2].word);
    EXPECT_EQ(nullptr, state.delimiter);
    EXPECT_EQ(0u, state.filters[2][2]);
    // Section counts and the index name outlive the close, so they do not tell whether an index is
    // open.
    EXPECT_EQ(300u, state.sections[1].count);
    EXPECT_STREQ("SET", state.index_name);

    // The clearing keeps the code page.
    state.section16 = nullptr;
    mpl::MdbClearIndexState(&state);
    EXPECT_EQ(1250, state.code_page);
    EXPECT_EQ(0u, state.sections[1].count);
    EXPECT_STREQ("", state.index_name);
}

TEST_F(IndexTest, MapFiltersAreFilledFromLists) {
    // Starts in the other mode and with an entry of its own, to show that filling replaces both.
    mpl::MapFilter_t filter(mpl::MapFilter_t::Exclude);
    filter.Add(99);
    const std::uint16_t keys[] = {3, 4, 3};
    const std::uint32_t values[] = {0x1, 0x2, 0x4};
    // Key 3 comes twice, and its values 0x1 and 0x4 are combined into 0x5 instead of the later one
    // winning.
    MDB_fill_map_filter(&filter, keys, values, 3);
    EXPECT_EQ(mpl::MapFilter_t::Include, filter.GetMode());
    EXPECT_EQ((std::map<std::uint16_t, std::uint32_t>{{3, 0x5}, {4, 0x2}}), filter.GetEntries());
    // Without values each key gets all 32 bits. The bits of the first fill are gone, so a fill
    // does not add to the one before.
    MDB_fill_map_filter(&filter, keys, nullptr, 2);
    EXPECT_EQ((std::map<std::uint16_t, std::uint32_t>{{3, 0xFFFFFFFF}, {4, 0xFFFFFFFF}}), filter.GetEntries());
}

TEST_F(IndexTest, TheMapsOfASetOpenOneAtATime) {
    Mdr_t mdr;
    mdr.maps = {12345678, 2};
    mdr.sort_id = 7;
    database = MapsDatabaseRef_t(new MapsDatabase_t(true));
    mpl::test::Map_t map;
    map.tre.map_id = 12345678;
    map.lbl.sort_id = 7;
    map.lbl.sort_version = 0x8001;
    mpl::test::AddMap(*database, "12345678", map);
    database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
    mpl::test::Srt_t srt;
    // Two versions under the same id let the index and the map each pick their own: the index asks
    // for 2, the map for 0x8001, which matches 1.
    srt.directory1 = {mpl::test::SimpleDescription(7, 1, {}), mpl::test::SimpleDescription(7, 2, {})};
    database->Add(L"SET.SRT", mpl::test::BuildSrt(srt));
    mdr.sort_version = 2;
    database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
    ASSERT_EQ(MDB_OK, MDB_mdr_open(&state, "SET", "SET", mpl::test::ImageOf(database)));
    EXPECT_EQ(2, state.sort.sort_version);

    // Counting starts after the index is open, so the totals at the end cover only the calls
    // below.
    mpl::test::ResetMapOpenCounts();
    // Maps are numbered from 1 here too, so 0 fails before any file is named.
    EXPECT_EQ(MDB_FAIL, mpl::MdbOpenMap(&state, 0, 0));
    EXPECT_EQ(nullptr, state.open_map);
    EXPECT_EQ(MDB_FAIL, mpl::MdbOpenMap(&state, 2, 0)) << "no map 00000002";
    EXPECT_EQ(nullptr, state.open_map);
    ASSERT_EQ(MDB_OK, mpl::MdbOpenMap(&state, 1, 0));
    // Stops the test here if there is no map, since the next lines read through the pointer.
    ASSERT_NE(nullptr, state.open_map);
    EXPECT_EQ(12345678u, state.open_map->map_number);
    // The map has no sort of its own: it takes the set's with its own version.
    EXPECT_EQ(1, state.open_map->srt.sort_version);
    EXPECT_EQ(7, MemoryFile_t::LiveCount()) << "index, sort, and tree, region, label and twice the road network";
    ASSERT_EQ(MDB_OK, mpl::MdbOpenMap(&state, 1, 0)) << "the first is closed";
    EXPECT_EQ(MDB_OK, mpl::MdbCloseMap(&state));
    EXPECT_EQ(nullptr, state.open_map);
    // Four calls to open, the two failures included. The one close is the explicit call; the close
    // done inside the second open of map 1 is not counted.
    EXPECT_EQ(4, mpl::test::GetMapOpenCounts().opens);
    EXPECT_EQ(1, mpl::test::GetMapOpenCounts().closes);
}

}  // namespace
