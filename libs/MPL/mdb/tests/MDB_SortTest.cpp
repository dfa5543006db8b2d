// Sort descriptions are selected from sort subfiles built from tables, and
// texts compare in the order the tables declare.

#include "MDB_TestFiles.h"
#include "MPL_SortFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using mdb::test::Bytes_t;
using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;
using mpl::test::MemoryFile_t;
using mpl::test::SortChar_t;
using mpl::test::SortDescription_t;
using mpl::test::SortUnit_t;
using mpl::test::Srt_t;

// Three levels: level 0 eight bits, levels 1 to 4 eight bits.
constexpr std::uint32_t kThreeLevels = 0x202;

// Builds sort subfiles in memory from tables, opens them through the library and checks how texts
// compare, split into elements and fold. A test fills a description, usually from the Latin
// alphabet below, and passes it to the fixture, which serializes it, opens it and selects it into
// one shared sort record. The comparing and counting helpers then read that record, so a test that
// wants declared weights must select first; without a selection, texts are handled as plain bytes.
// Selecting again replaces the earlier description, which lets one test walk through several
// tables or windows.
std::uint32_t Primary(char c) { return 10 + 2 * std::uint32_t(std::tolower(static_cast<unsigned char>(c)) - 'a'); }

// Letters with case on level 2, two accented letters on level 1, a
// contraction "ch" between c and d, the expansion 0xE6 as "ae" with its own
// level 2, a blank and an ignorable hyphen.
SortDescription_t Latin(std::uint32_t flags = kThreeLevels) {
    SortDescription_t d;
    d.id = 7;
    d.version = 3;
    d.flags = flags;
    for (char c = 'a'; c <= 'z'; ++c) {
        // Letter weights rise in steps of two: a is 10, c is 14, z is 60. Lower and upper case
        // share levels 0 and 1 and differ only on level 2, 1 against 2.
        d.chars[static_cast<std::uint8_t>(c)].units = {SortUnit_t{Primary(c), 1, 1, 0, 0}};
        d.chars[static_cast<std::uint8_t>(c - 'a' + 'A')].units = {SortUnit_t{Primary(c), 1, 2, 0, 0}};
    }
    d.chars[0xE9].units = {SortUnit_t{Primary('e'), 2, 1, 0, 0}};
    d.chars[0xF4].units = {SortUnit_t{Primary('o'), 2, 1, 0, 0}};
    d.chars[0xE6].units = {SortUnit_t{Primary('a'), 1, 3, 0, 0}, SortUnit_t{Primary('e'), 1, 3, 0, 0}};
    d.chars[' '].units = {SortUnit_t{5, 1, 1, 0, 0}};
    // Code 30 gets exactly the weights of z, so the folding test can tell whether a search over
    // the codes passes over it and reaches Z.
    d.chars[30].units = {SortUnit_t{Primary('z'), 1, 1, 0, 0}};
    // The step of two leaves 15 free between c (14) and d (16), so "ch" sorts after "cz" and
    // before "d".
    d.contractions = {{"ch", {SortUnit_t{Primary('c') + 1, 1, 1, 0, 0}}, std::nullopt}};
    return d;
}

class SortTest : public ::testing::Test {
protected:
    // The file must be closed before the count is read, since an open subfile would still hold a
    // reference. GoogleTest also runs this after a failed ASSERT.
    void TearDown() override {
        mpl::MdbFileClose(&sort.file);
        EXPECT_EQ(0, MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    // Opens the subfile into the sort record and selects a description.
    int Select(const Srt_t& srt, std::uint16_t id, std::uint16_t version, std::uint32_t window = 4096) {
        return SelectBytes(mpl::test::BuildSrt(srt), id, version, window);
    }

    // Takes raw bytes so that tests can damage a subfile before opening it. The previous file is
    // closed before the record is cleared, because clearing first would lose the handle needed to
    // close it. The result is that of the selection; a failed open is reported separately.
    int SelectBytes(const Bytes_t& bytes, std::uint16_t id, std::uint16_t version, std::uint32_t window = 4096) {
        mpl::MdbFileClose(&sort.file);
        mpl::MdbClearSortRecord(&sort);
        MapsDatabaseRef_t database(new MapsDatabase_t(false, window));
        database->Add(L"SORT.SRT", bytes);
        EXPECT_EQ(MDB_OK, mpl::MdbOpenSubfile(mpl::test::ImageOf(database), &sort.file, "SORT.SRT"));
        return MDB_srt_select(&sort, id, version);
    }

    // By default the whole text is compared up to level 4, which lies beyond the three levels of
    // Latin, so the byte tie-break is active. Tests lower the highest level to isolate one level,
    // or n to limit the number of elements.
    int Compare(const std::string& a, const std::string& b, std::uint32_t highest = 4, std::uint32_t n = 0xFFFF) {
        return MDB_compare_text(&sort, a.c_str(), b.c_str(), n, highest);
    }

    // Every text before each later one, and each equal to itself.
    void ExpectOrder(const std::vector<std::string>& texts, std::uint32_t highest = 4) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(0, Compare(texts[i], texts[i], highest)) << texts[i];
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_EQ(-1, Compare(texts[i], texts[j], highest)) << texts[i] << " < " << texts[j];
                // The swapped call shows that the sign follows the argument order. Since every
                // pair is tried, not just neighbours, an inconsistent order fails too.
                EXPECT_EQ(1, Compare(texts[j], texts[i], highest)) << texts[j] << " > " << texts[i];
            }
        }
    }

    // Returns the number of elements and, if asked, stores the number of weight units; an
    // expansion makes the second larger than the first.
    std::uint32_t Elements(const std::string& text, std::uint32_t* units = nullptr) {
        return MDB_text_element_count(&sort, text.c_str(), units);
    }

    // GoogleTest builds a new fixture object for each test, so a selection never carries over from
    // one test to the next.
    MDB_srt_info_type sort;
};

// The requested version is a minimum: version 3 of identifier 7 satisfies requests for 2 and 3 but
// not 4. Both directories are searched, as identifier 8 is found only in the second.
TEST_F(SortTest, ADescriptionIsSelectedByIdentifierAndLowestVersion) {
    Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(5, 9, {}), mpl::test::SimpleDescription(7, 3, {})};
    srt.directory1[1].code_page = 0;
    srt.directory1[1].directory_words = {0xAAAA, 0xBBBB};
    srt.directory2 = {mpl::test::SimpleDescription(8, 1, {})};
    srt.directory2[0].code_page = 0;
    struct Case_t {
        std::uint16_t id, version;
        int rc;
    } const cases[] = {{7, 2, MDB_OK}, {7, 3, MDB_OK}, {7, 4, MDB_NONE}, {8, 3, MDB_NONE}, {5, 0, MDB_OK},
                       {8, 1, MDB_OK}, {9, 0, MDB_NONE}};
    // The results must not depend on the window the database is built with, even at a size of 1.
    for (std::uint32_t window : {1u, 5u, 4096u}) {
        for (const Case_t& c : cases) {
            SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.version) + " through " + std::to_string(window));
            EXPECT_EQ(c.rc, Select(srt, c.id, c.version, window));
            if (c.rc == MDB_OK) {
                EXPECT_EQ(c.id, sort.sort_id);
            }
            if (c.rc == MDB_OK && c.id == 7) {
                EXPECT_EQ(1252, sort.code_page) << "directory 1 without a code page";
                EXPECT_EQ(0xBBBBu, sort.directory_words[1]);
            }
            if (c.rc == MDB_OK && c.id == 8) {
                EXPECT_EQ(0, sort.code_page) << "directory 2 keeps its 0";
            }
        }
    }
    // A selection that finds nothing returns MDB_NONE but leaves the subfile open, so descriptions
    // can still be loaded by index. The last argument picks the directory: index 0 with 1 gives
    // identifier 8, index 1 with 0 gives identifier 7.
    ASSERT_EQ(MDB_NONE, Select(srt, 9, 0));
    EXPECT_EQ(MDB_OK, MDB_srt_load_description(&sort, 0, 1));
    EXPECT_EQ(8, sort.sort_id);
    EXPECT_EQ(MDB_NONE, MDB_srt_load_description(&sort, 1, 1));
    EXPECT_EQ(MDB_OK, MDB_srt_load_description(&sort, 1, 0));
    EXPECT_EQ(7, sort.sort_id);
    EXPECT_EQ(MDB_NONE, MDB_srt_load_description(&sort, 2, 0));

    // Short directory records, damaged and missing subfiles.
    srt.directory_record_size = 12;
    EXPECT_EQ(MDB_OK, Select(srt, 8, 1));
    Bytes_t bytes = mpl::test::BuildSrt(srt);
    bytes[2] = 'X';
    EXPECT_EQ(MDB_FAIL, SelectBytes(bytes, 7, 3));
    bytes = mpl::test::BuildSrt(srt);
    bytes.resize(40 + 12 + 4);
    EXPECT_EQ(MDB_FAIL, SelectBytes(bytes, 7, 3)) << "a description beyond the file";
    mpl::test::CommonHeader_t header = mpl::test::HeaderOf("VORLIX SRT", 37);
    header.format = 2;
    srt.header = header;
    EXPECT_EQ(MDB_FAIL, Select(srt, 7, 3));
    // With no open file both calls give MDB_FAIL, which keeps a failure distinct from MDB_NONE,
    // the answer for a description that does not exist.
    mpl::MdbFileClose(&sort.file);
    EXPECT_EQ(MDB_FAIL, MDB_srt_select(&sort, 7, 3));
    EXPECT_EQ(MDB_FAIL, MDB_srt_load_description(&sort, 0, 0));
}

TEST_F(SortTest, WithoutASortSubfileTextsAreBytes) {
    EXPECT_EQ(-1, Compare("A", "a"));
    EXPECT_EQ(1, Compare("ab", "a"));
    EXPECT_EQ(0, Compare("abc", "abd", 4, 2));
    EXPECT_EQ(1, Compare("\xE9", "z")) << "unsigned bytes";
    EXPECT_EQ(4u, Elements("chat"));
    std::uint32_t units = 0;
    // Without a description a two-byte UTF-8 sequence is two elements, as no encoding is assumed.
    EXPECT_EQ(2u, Elements("\xC3\xA9", &units));
    EXPECT_EQ(2u, units);
    const char* text = "chat";
    EXPECT_EQ(text + 4, MDB_text_skip_elements(&sort, text, 9));
    EXPECT_EQ(2u, MDB_text_byte_length(&sort, text, 2));
    EXPECT_EQ(text + 2, MDB_srt_prev_element(&sort, text, text + 3));
    EXPECT_EQ(text + 1, MDB_srt_next_element(&sort, text, &units));
    EXPECT_EQ(1u, units);
    EXPECT_EQ(text + 4, MDB_srt_next_element(&sort, text + 4, &units)) << "never past the zero";
    EXPECT_EQ(0xE9, MDB_srt_fold_char(&sort, 0xE9));
}

TEST_F(SortTest, LevelsAndTheirTieBreaks) {
    Srt_t srt;
    srt.directory1 = {Latin()};
    // ASSERT rather than EXPECT, because without the selection the comparisons below would run on
    // plain bytes and fail misleadingly.
    ASSERT_EQ(MDB_OK, Select(srt, 7, 3));
    // A lower level decides before a higher one is looked at: "A" precedes "ab" because level 0
    // ends first, although its case weight is larger. The accented e shares weight 18 with e and
    // follows it on level 1, yet stays before f at 20.
    ExpectOrder({"", " ", "a", "A", "ab", "b", "ca", "cz", "ch", "cha", "d", "e", "\xE9", "f"});
    // Level 0 only: case and accents do not count.
    EXPECT_EQ(0, Compare("cote", "C\xF4T\xE9", 0));
    EXPECT_EQ(-1, Compare("cote", "c\xF4te", 1));
    EXPECT_EQ(0, Compare("cote", "COTE", 1));
    // The expansion weighs as its letters on levels 0 and 1.
    EXPECT_EQ(0, Compare("\xE6", "ae", 1));
    // On level 2 the units of the expansion carry 3 and those of plain "ae" carry 1, so the
    // expansion is greater.
    EXPECT_EQ(1, Compare("\xE6", "ae", 2));
    EXPECT_EQ(-1, Compare("\xE6", "af", 2));
    // Ignorable characters: equal on every level, then the bytes decide when
    // the highest level reaches the level count.
    EXPECT_EQ(0, Compare("a-b", "ab", 2));
    // After the equal a, the bytes compared are the hyphen, 0x2D, and b, 0x62, so the text with
    // the hyphen comes first.
    EXPECT_EQ(-1, Compare("a-b", "ab", 3));
    EXPECT_EQ(0, Compare("-", "", 2));
    EXPECT_EQ(1, Compare("-", "", 3));
    EXPECT_EQ(-1, Compare("", "a", 0)) << "an empty text before any with a weight";
    // The length counts elements.
    EXPECT_EQ(0, Compare("chat", "chaz", 4, 2));
    EXPECT_EQ(-1, Compare("chat", "chaz", 4, 3));

    // One level: the bytes decide from level 1 up.
    srt.directory1 = {Latin(0x200)};
    ASSERT_EQ(MDB_OK, Select(srt, 7, 3));
    EXPECT_EQ(0, Compare("a", "A", 0));
    // The byte order puts A, 0x41, before a, 0x61, the reverse of what level 2 gives with three
    // levels.
    EXPECT_EQ(1, Compare("a", "A", 1));
}

TEST_F(SortTest, ABackwardLevelDecidesByTheDifferenceNearestTheEnd) {
    Srt_t srt;
    srt.directory1 = {Latin()};
    for (std::uint32_t window : {1u, 3u, 4096u}) {
        ASSERT_EQ(MDB_OK, Select(srt, 7, 3, window));
        // The level 1 weights are 1111, 1112, 1211 and 1212. Read forward, the second letter
        // outweighs the last.
        ExpectOrder({"cote", "cot\xE9", "c\xF4te", "c\xF4t\xE9"}, 1);
    }
    // The added flag is the only change, and it makes level 1 run backward: 1211 now precedes
    // 1112, because the last weight, 1 against 2, is seen first.
    srt.directory1 = {Latin(kThreeLevels | (8u << 1))};
    for (std::uint32_t window : {1u, 3u, 4096u}) {
        ASSERT_EQ(MDB_OK, Select(srt, 7, 3, window));
        ExpectOrder({"cote", "c\xF4te", "cot\xE9", "c\xF4t\xE9"}, 1);
        // The walk starts at the last of the first n elements.
        EXPECT_EQ(1, Compare("cot\xE9", "c\xF4te", 1));
        // Limited to two elements, the walk starts at o against the accented o, 1 against 2, and
        // the accent on the final e is never seen, so the sign turns around.
        EXPECT_EQ(-1, Compare("cot\xE9", "c\xF4te", 1, 2));
        EXPECT_EQ(1, Compare("c\xF4t\xE9", "cote", 1, 4));
        EXPECT_EQ(0, Compare("chat", "chat", 1, 3));
        EXPECT_EQ(-1, Compare("", "e", 1, 1));
        // Level 0 still decides first: the shorter text runs out of weights before the backward
        // level matters.
        EXPECT_EQ(-1, Compare("ab", "ab\xE9", 1));
    }
}

TEST_F(SortTest, ContractionsAndExpansionsStepAsElements) {
    Srt_t srt;
    srt.directory1 = {Latin()};
    ASSERT_EQ(MDB_OK, Select(srt, 7, 3));
    std::uint32_t units = 0;
    EXPECT_EQ(1u, Elements("ch", &units));
    EXPECT_EQ(1u, units);
    EXPECT_EQ(3u, Elements("chat"));
    EXPECT_EQ(1u, Elements("\xE6", &units));
    EXPECT_EQ(2u, units);
    // c has a list whose contractions do not match "cx": one unit.
    EXPECT_EQ(2u, Elements("cx", &units));
    EXPECT_EQ(2u, units);
    const char* text = "chat";
    EXPECT_EQ(2u, MDB_text_byte_length(&sort, text, 1));
    EXPECT_EQ(text + 4, MDB_text_skip_elements(&sort, text, 10));
    // Stepping back from behind "ch" must land on the c, not on the h in the middle of the
    // contraction.
    EXPECT_EQ(text, MDB_srt_prev_element(&sort, text, text + 2));
    EXPECT_EQ(text + 2, MDB_srt_prev_element(&sort, text, text + 3));
    EXPECT_EQ(text, MDB_srt_next_element(&sort, text, nullptr) - 2);

    // Expansions alone: stepping stays byte by byte, skipping too.
    srt.directory1[0].contractions.clear();
    ASSERT_EQ(MDB_OK, Select(srt, 7, 3));
    EXPECT_EQ(4u, Elements("chat"));
    EXPECT_EQ(1u, MDB_text_byte_length(&sort, text, 1));
}

TEST_F(SortTest, Utf8TextsWithUnicodePagesAndIdeographs) {
    SortDescription_t d;
    d.id = 1;
    d.flags = (3u << 10) | 0x300 | 2;
    d.chars['a'].units = {SortUnit_t{0x100, 1, 1, 0, 0}};
    d.chars['b'].units = {SortUnit_t{0x200, 1, 1, 0, 0}};
    d.unicode[0x101].units = {SortUnit_t{0x100, 2, 1, 0, 0}};
    d.unicode[0x1FF].units = {SortUnit_t{0x150, 1, 1, 0, 0}, SortUnit_t{0x160, 1, 1, 0, 0}};
    Srt_t srt;
    srt.directory1 = {d};
    ASSERT_EQ(MDB_OK, Select(srt, 1, 0));
    const std::string a = "a", aMacron = "\xC4\x81", b = "b", yi = "\xE4\xB8\x80", ding = "\xE4\xB8\x81",
                      extB = "\xF0\xA0\x80\x80", rare = "\xE3\x90\x80";
    // The two bytes C7 BF are code point 0x1FF, whose first weight 0x150 lies between a and b. The
    // ideographs have no entry here and follow the declared letters, but not in plain code point
    // order: 0x3400 comes after 0x4E01.
    ExpectOrder({a, aMacron, "\xC7\xBF", b, yi, ding, rare, extB});
    EXPECT_EQ(0, Compare(a, aMacron, 0));
    std::uint32_t units = 0;
    EXPECT_EQ(1u, Elements(yi, &units));
    EXPECT_EQ(2u, units);
    EXPECT_EQ(2u, Elements(aMacron + "\xC7\xBF", &units));
    EXPECT_EQ(3u, units);
    // A byte that starts no sequence, and a sequence cut short, step one byte.
    EXPECT_EQ(1u, Elements("\xFF"));
    EXPECT_EQ(2u, Elements("\xE4\xB8"));
    // The literal is split because a hex escape takes every hex digit that follows, and b would be
    // read as one.
    EXPECT_EQ(3u, Elements("a\x80" "b"));
    // A code point outside the pages has no weight: its level ends there.
    EXPECT_EQ(-1, Compare("a\xCC\x80", "b", 0));
    // Both texts begin with the unweighted code point, so level 0 ends before a and b are reached
    // and they compare equal. An ignorable character such as the Latin hyphen is skipped instead.
    EXPECT_EQ(0, Compare("\xCC\x80" "a", "\xCC\x80" "b", 0));

    const MDB_utf8_type decoded = MDB_utf8_decode("\xF0\xA0\x80\x80");
    EXPECT_EQ(0x20000u, decoded.code_point);
    EXPECT_EQ(4u, decoded.length);
    EXPECT_FALSE(decoded.error);
    EXPECT_TRUE(MDB_utf8_decode("\xC4").error);
    EXPECT_TRUE(MDB_utf8_decode("\xF8\x80").error);
    EXPECT_EQ(0u, MDB_utf8_decode("").length);
}

TEST_F(SortTest, DoubleByteCharacters) {
    SortDescription_t byCode;
    byCode.id = 1;
    byCode.code_page = 932;
    byCode.flags = (1u << 10) | 0x300 | 1;
    byCode.chars['a'].units = {SortUnit_t{10, 1, 0, 0, 0}};
    byCode.chars['z'].units = {SortUnit_t{0xFFFF, 1, 0, 0, 0}};
    Srt_t srt;
    srt.directory1 = {byCode};
    ASSERT_EQ(MDB_OK, Select(srt, 1, 0));
    // The double-byte characters have no declared weights and sort by their code, after z even
    // though z has the weight 0xFFFF.
    ExpectOrder({"a", "z", "\x82\xA0", "\x82\xA1", "\x83\x40"});
    EXPECT_EQ(2u, Elements("\x82\xA0" "a"));
    EXPECT_EQ(1u, Elements("\x82")) << "a lead byte at the end stands alone";
    EXPECT_EQ(2u, Elements("\xA0\xA0")) << "no lead byte in code page 932";

    // Lead byte 0x82 redirects to a sub-description with its own contraction.
    SortDescription_t redirect = byCode;
    redirect.code_page = 936;
    redirect.flags = (2u << 10) | 0x300 | 1;
    // The redirect is an index into directory 2, where the sub-description is the first entry.
    redirect.chars[0x82].redirect = 0;
    SortDescription_t sub;
    sub.id = 99;
    sub.code_page = 936;
    sub.flags = redirect.flags;
    sub.chars[0xA0].units = {SortUnit_t{30, 1, 0, 0, 0}};
    sub.chars[0xA1].units = {SortUnit_t{20, 1, 0, 0, 0}, SortUnit_t{21, 1, 0, 0, 0}};
    sub.chars['!'].units = {SortUnit_t{1, 1, 0, 0, 0}};
    sub.contractions = {{"\x82\xA0!", {SortUnit_t{5, 1, 0, 0, 0}}, std::uint8_t(0xA0)}};
    srt.directory1 = {redirect};
    srt.directory2 = {sub};
    ASSERT_EQ(MDB_OK, Select(srt, 1, 0));
    // The first weights are 5 for the contraction, 10 for a, 20 for the expansion, 30 for 82 A0
    // and 0xFFFF for z. Lead byte 0x83 has no redirect, so its character still sorts by code
    // behind z.
    ExpectOrder({"\x82\xA0!", "a", "\x82\xA1", "\x82\xA0", "z", "\x83\x40"});
    std::uint32_t units = 0;
    EXPECT_EQ(1u, Elements("\x82\xA0!", &units));
    EXPECT_EQ(1u, units);
    EXPECT_EQ(2u, Elements("\x82\xA1\x82\xA0", &units));
    EXPECT_EQ(3u, units);
    // The question mark does not complete the contraction, so the double-byte character and the
    // mark count separately.
    EXPECT_EQ(2u, Elements("\x82\xA0?"));
}

TEST_F(SortTest, FoldingFindsTheFirstCodeOfTheSameWeight) {
    Srt_t srt;
    srt.directory1 = {Latin()};
    ASSERT_EQ(MDB_OK, Select(srt, 7, 3));
    for (int c = 'A'; c <= 'Z'; ++c) {
        EXPECT_EQ(c, MDB_srt_fold_char(&sort, static_cast<std::uint8_t>(c)));
    }
    // The result is the lowest matching code, and upper case comes before lower case in the code
    // order. Accent and case are disregarded, as only the level 0 weight, 18, is shared with E.
    EXPECT_EQ('E', MDB_srt_fold_char(&sort, 0xE9));
    EXPECT_EQ('A', MDB_srt_fold_char(&sort, 'a'));
    EXPECT_EQ('Z', MDB_srt_fold_char(&sort, 'z')) << "codes 30 and 31 are skipped";
    EXPECT_EQ(0xE6, MDB_srt_fold_char(&sort, 0xE6)) << "an expansion is its own base";
    // Code 31 has no weight either, yet it stays itself instead of folding to code 1 as 0xFF does.
    EXPECT_EQ(0x1F, MDB_srt_fold_char(&sort, 0x1F));
    EXPECT_EQ(1, MDB_srt_fold_char(&sort, 0xFF)) << "ignorable like code 1";
    srt.directory1[0].code_page = 1250;
    ASSERT_EQ(MDB_OK, Select(srt, 7, 3));
    EXPECT_EQ('E', MDB_srt_fold_char(&sort, 'E'));
    EXPECT_EQ(1, MDB_srt_fold_char(&sort, '-')) << "ignorable like code 1";
}

}  // namespace
