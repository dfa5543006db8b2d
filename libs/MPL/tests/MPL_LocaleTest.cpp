// The map language, the locales of map code pages (checked against ICU's
// table of Windows locale identifiers) and the text hooks' conversions
// (checked against iconv).

#include "MPL_Locale.h"
#include "MPL_TestSupport.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstdio>
#include <cstring>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Checks language and locale tables against ICU, and conversions between code pages and UTF-16
// against the iconv command. The remaining tests hold the text functions to their buffer sizes,
// looking at the bytes just past the given size as well as those within it. The conversions work
// in place, so one buffer is input and output at once. ICU failures come back as "?", which equals
// no expected name.
std::string IcuName(std::uint32_t lcid) {
    char name[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
    return U_SUCCESS(status) ? name : "?";
}

TEST(MapLanguage, LanguagesAndSubLanguagesMapToTheMapsCodes) {
    struct Case_t {
        std::uint16_t lcid;
        const char* icu;
        std::uint8_t code;
    };
    // The sub-language can decide: 1046 (0x0416) and 2070 (0x0816) share the language 0x16 but get
    // 35 and 16, while both English rows get 4. Chinese 3076 (0x0C04) gets 0, unlike 2052 and
    // 1028, and so does Arabic.
    const Case_t cases[] = {
        {1046, "pt_BR", 35}, {2070, "pt_PT", 16}, {2052, "zh_CN", 38}, {1028, "zh_Hant_TW", 39}, {1049, "ru_RU", 25},
        {1033, "en_US", 4},  {2057, "en_GB", 4},  {1031, "de_DE", 2},  {1036, "fr_FR", 1},  {1041, "ja_JP", 37},
        {1042, "ko_KR", 36}, {1060, "sl_SI", 24}, {1053, "sv_SE", 7},  {1045, "pl_PL", 21}, {1025, "ar_SA", 0},
        {3076, "zh_Hant_HK", 0},
    };
    for (const Case_t& c : cases) {
        // Guards the table itself: a mistyped identifier shows up here as the wrong ICU name.
        EXPECT_EQ(c.icu, IcuName(c.lcid)) << c.lcid;
        EXPECT_EQ(c.code, mpl::MapLanguageOf(c.lcid)) << c.lcid;
    }
}

TEST(CodePageLocale, FollowsTheTableAndTheUsersOwnCodePage) {
    struct Case_t {
        std::uint32_t codePage;
        std::uint32_t userCodePage;
        std::uint32_t userLcid;
        std::uint32_t locale;
    };
    // The user's own language counts only when the user's code page equals the map's. Otherwise a
    // fixed locale per code page is the answer: 1250 gives 1029 to a Czech user of 1250, but 1045
    // to a user of 65001. For 2055 (0x0807) the language 0x07 is kept and the sub-language reset,
    // giving 0x0407 = 1031. Code pages 65001 and 437 give 1024.
    const Case_t cases[] = {
        {1252, 1252, 1031, 1031},   // a German user of code page 1252
        {1252, 1252, 2055, 1031},   // Swiss German: the language with its default sub-language
        {1252, 1250, 1045, 1033},   // a Polish user
        {1252, 65001, 1031, 1033},  // a UTF-8 system
        {1250, 1250, 1029, 1029},   {1250, 65001, 1029, 1045}, {1251, 1251, 1049, 1049},
        {932, 65001, 1033, 1041},   {936, 65001, 1033, 2052}, {949, 65001, 1033, 1042},
        {950, 65001, 1033, 1028},   {1253, 65001, 1033, 1032}, {1254, 65001, 1033, 1055},
        {65001, 65001, 1033, 1024}, {437, 1252, 1031, 1024},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(c.locale, mpl::CodePageToLocale(c.codePage, c.userCodePage, c.userLcid)) << c.codePage;
    }
    // Confirms with ICU which languages some of the fixed locales above stand for.
    EXPECT_EQ("pl_PL", IcuName(1045));
    EXPECT_EQ("ja_JP", IcuName(1041));
    EXPECT_EQ("el_GR", IcuName(1032));
    EXPECT_EQ("tr_TR", IcuName(1055));
}

// iconv's conversion of the bytes from one encoding to another.
Bytes_t Iconv(const Bytes_t& in, const std::string& from, const std::string& to, const mpltest::Scratch_t& scratch) {
    // Both names are reused by each call, so a result must be read back before the next
    // conversion, as the return does.
    const mpltest::fs::path source = scratch / "iconv.in";
    const mpltest::fs::path target = scratch / "iconv.out";
    mpltest::WriteHost(source, in);
    const std::string command =
        "iconv -f " + from + " -t " + to + " '" + source.string() + "' > '" + target.string() + "'";
    // iconv reports a character it can't convert with a nonzero status. The check doesn't stop the
    // test; whatever was written is still returned.
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return mpltest::ReadHost(target);
}

TEST(TextHooks, ConversionsOfEveryMapCodePageMatchIconv) {
    mpltest::Scratch_t scratch;
    // All samples are UTF-8 bytes. The d in the 1250 sample is written \x64 because a plain d
    // after \xB3 would be read as a further hex digit of that escape.
    const std::pair<std::uint32_t, const char*> samples[] = {
        {1252, "Caf\xC3\xA9 \xC3\x84rger \xE2\x82\xAC 5"},
        {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC5\xBDilina"},
        {1251, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
        {932, "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xBF\xE3\x83\xAF\xE3\x83\xBC"},
        {936, "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82"},
        {949, "\xEC\x84\x9C\xEC\x9A\xB8"},
        {950, "\xE8\x87\xBA\xE5\x8C\x97\xE5\xB8\x82"},
    };
    for (const auto& [codePage, utf8] : samples) {
        const std::string iconvName = "CP" + std::to_string(codePage);
        const Bytes_t narrow = Iconv(Bytes_t(utf8, utf8 + std::strlen(utf8)), "UTF-8", iconvName, scratch);
        const Bytes_t utf16 = Iconv(narrow, iconvName, "UTF-16LE", scratch);

        // Large enough for the wide form: the 1252 sample has 14 characters, so 28 bytes. The
        // zeros after the text also end it.
        Bytes_t buffer(64, 0);
        std::copy(narrow.begin(), narrow.end(), buffer.begin());
        mpl::text::ToWide(buffer.data(), static_cast<std::uint32_t>(buffer.size()), codePage);
        Bytes_t expected = utf16;
        // Padding to the full 64 bytes makes the comparison cover the rest of the buffer, which
        // must be zero after the conversion.
        expected.resize(buffer.size(), 0);
        EXPECT_EQ(expected, buffer) << codePage;

        // Goes on from the wide text just produced. The narrow text is shorter, so leftovers of
        // the wide form would show up in the comparison below.
        mpl::text::ToNarrow(buffer.data(), static_cast<std::uint32_t>(buffer.size()), codePage);
        Bytes_t back = narrow;
        back.resize(buffer.size(), 0);
        EXPECT_EQ(back, buffer) << codePage;
    }
}

TEST(TextHooks, ConversionsStayWithinTheBuffer) {
    char buffer[8] = "ABC";
    // Six bytes hold three wide units, one of them the terminator, so only A and B fit and C is
    // dropped.
    mpl::text::ToWide(buffer, 6, 1252);
    EXPECT_EQ(0, std::memcmp(buffer, "A\0B\0\0\0", 6));
    EXPECT_EQ(0, buffer[6]);  // beyond the size: untouched (it was the 0 after ABC)

    char tiny[2] = {'A', 'B'};
    // One byte can't hold a wide unit; it is cleared and its neighbour left alone.
    mpl::text::ToWide(tiny, 1, 1252);
    EXPECT_EQ(0, tiny[0]);
    EXPECT_EQ('B', tiny[1]);

    const char16_t wide[] = u"ABCDEF";
    char narrow[14];
    std::memcpy(narrow, wide, sizeof narrow);
    mpl::text::ToNarrow(narrow, 4, 1252);  // two units read, at most three bytes out
    EXPECT_EQ(0, std::memcmp(narrow, "AB\0\0", 4));
    // An unknown code page raises an error and does not fall back to another one.
    EXPECT_THROW(mpl::text::ToNarrow(narrow, 4, 12345), win::Error_t);
}

TEST(TextHooks, CopiedTextsAlwaysEndWithinTheSize) {
    const char source[] = "ABCDEFGHIJKLMNOPQRST";
    char target[12];
    std::memset(target, 'x', sizeof target);
    // The size includes the terminator: ten bytes take nine letters and a zero. The x behind them
    // shows that nothing is written past the size.
    mpl::text::CopyText(target, source, 10);
    EXPECT_EQ(std::string("ABCDEFGHI"), std::string(target));
    EXPECT_EQ('x', target[10]);

    std::memset(target, 'x', sizeof target);
    mpl::text::CopyText(target, source, 1);
    EXPECT_EQ(0, target[0]);
    EXPECT_EQ('x', target[1]);

    std::memset(target, 'x', sizeof target);
    // A short text is followed by zeros up to the size: two letters and four zeros, then the
    // untouched x.
    mpl::text::CopyText(target, "AB", 6);
    EXPECT_EQ(0, std::memcmp(target, "AB\0\0\0\0x", 7));

    // Size 0 writes nothing, not even a terminator. The A is still there from the copy of "AB", so
    // the target must not be refilled in between.
    mpl::text::CopyText(target, source, 0);
    EXPECT_EQ('A', target[0]);
}

TEST(TextHooks, LettersAndDigitsAreClassifiedAsLatinOneCharacters) {
    EXPECT_FALSE(mpl::text::IsAlphaNumeric(' ', 1252));
    EXPECT_TRUE(mpl::text::IsAlphaNumeric('A', 1252));
    EXPECT_TRUE(mpl::text::IsAlphaNumeric('7', 1252));
    EXPECT_TRUE(mpl::text::IsAlphaNumeric(0xC4, 1252));   // U+00C4
    EXPECT_FALSE(mpl::text::IsAlphaNumeric(0xD7, 1252));  // U+00D7, the multiplication sign
    EXPECT_FALSE(mpl::text::IsAlphaNumeric('-', 932));
    EXPECT_TRUE(mpl::text::IsAlphaNumeric('z', 65001));
}

TEST(TextHooks, MixedCaseOnlyInLanguagesThatWriteIt) {
    // Changed in place, so these have to be arrays and not pointers to literals. Both hold the
    // same Latin letters, which shows that the code page decides and not the text.
    char english[] = "MAIN STREET";
    mpl::text::ToMixedCase(1252, english);
    EXPECT_STREQ("Main Street", english);
    char russian[] = "MAIN STREET";
    mpl::text::ToMixedCase(1251, russian);
    EXPECT_STREQ("MAIN STREET", russian);
}

TEST(TextHooks, DirectionLettersAreAppendedOnlyWhenTheyFit) {
    // Pairs of label and direction code. The NoLabel entry ends the list although the count passed
    // is 6, so label 55 behind it is never found.
    const mpl::text::DirectionPair_t pairs[] = {{11, 1}, {22, 8}, {33, 0}, {44, 13}, {mpl::text::NoLabel, 2}, {55, 2}};
    // The text is copied into a fresh buffer on each call, so no case sees letters appended by an
    // earlier one.
    const auto append = [&](std::uint32_t label, std::uint32_t size, const char* text = "I-5") {
        char buffer[16] = {};
        std::strcpy(buffer, text);
        const bool done = mpl::text::AppendDirection(buffer, size, label, pairs, 6);
        return std::make_pair(done, std::string(buffer));
    };
    EXPECT_EQ(std::make_pair(true, std::string("I-5 N")), append(11, 16));
    EXPECT_EQ(std::make_pair(true, std::string("I-5 O")), append(22, 16));
    EXPECT_EQ(std::make_pair(false, std::string("I-5")), append(33, 16));  // code 0
    EXPECT_EQ(std::make_pair(false, std::string("I-5")), append(44, 16));  // code above 12
    EXPECT_EQ(std::make_pair(false, std::string("I-5")), append(55, 16));  // after the end of the list
    EXPECT_EQ(std::make_pair(false, std::string("I-5")), append(66, 16));
    EXPECT_EQ(std::make_pair(false, std::string("I-5")), append(mpl::text::NoLabel, 16));
    EXPECT_EQ(std::make_pair(false, std::string("")), append(11, 16, ""));
    // Size 7 is the least accepted for "I-5": the three characters, the space, the letter and the
    // terminator come to six, and the loop below shows that 6 is still refused.
    EXPECT_EQ(std::make_pair(true, std::string("I-5 N")), append(11, 7));
    for (std::uint32_t size : {0u, 1u, 2u, 3u, 4u, 5u, 6u}) {
        EXPECT_FALSE(append(11, size).first) << size;
    }
    // Indexed by code - 1, so code 1 is N and code 8 is O, as the appended texts above show.
    const char letters[] = "NSEWNSEONSEO";
    for (std::uint8_t code = 1; code <= 12; ++code) {
        EXPECT_EQ(letters[code - 1], mpl::text::DirectionLetter(code));
    }
}

}  // namespace
