/*
 * Pins down the text helpers: placeholder formatting, conversion between wide text and code pages,
 * comparison and mapping of letter case, character classes, hex dumps and path splitting, with the
 * global lock at the end. Many tests walk a table of inputs and expected results, so a new rule
 * usually means a new row. Two kinds of failure are told apart: a broken placeholder rule raises
 * glo::Assert_t with the caller's position, while an unusable code page or locale raises
 * win::Error_t.
 */
#include "GLO_String.h"
#include "WIN_CriticalSection.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct FormatCase {
    const wchar_t* text;
    std::vector<std::wstring> arguments;
    const wchar_t* expected;  // nullptr: the check fails
};

// Each placeholder must name an existing argument, counted from 1, and each argument must be used
// at least once, though it may be used repeatedly and in any order. A percent sign outside a
// placeholder is plain text, so "%%" stays two characters.
TEST(Format, PlaceholderRules) {
    const FormatCase cases[] = {
        {L"%2$@ of %1$@", {L"A", L"B"}, L"B of A"},
        {L"%1$@ and %1$@", {L"X"}, L"X and X"},
        {L"%1$@ and %1$@", {L"X", L"Y"}, nullptr},  // argument 2 unused
        {L"%1$@%", {L"50"}, L"50%"},
        {L"100%% %1$@", {L"done"}, L"100%% done"},
        {L"%1$@", {L"%1$@ %2$@"}, L"%1$@ %2$@"},  // arguments are not formatted again
        {L"no placeholders", {}, L"no placeholders"},
        {L"no placeholders", {L"A"}, nullptr},
        {L"%0$@", {L"A"}, nullptr},
        {L"%a$@", {L"A"}, nullptr},
        {L"$@ start", {}, nullptr},
        {L"x$@", {}, nullptr},
        {L"#1$@", {L"A"}, nullptr},
        {L"%3$@", {L"A", L"B"}, nullptr},
        {L"%9$@%8$@%7$@%6$@%5$@%4$@%3$@%2$@%1$@", {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"},
         L"987654321"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << glo::WideToNarrow(c.text, glo::Utf8CodePage));
        if (c.expected != nullptr) {
            EXPECT_EQ(glo::Format(c.text, c.arguments, "f", 1), c.expected);
        } else {
            try {
                glo::Format(c.text, c.arguments, "caller", 42);
                // Reached only when Format returns normally, which for these rows is the failure.
                ADD_FAILURE() << "no failed check";
            } catch (const glo::Assert_t& e) {
                EXPECT_STREQ(e.GetFile(), "caller");
                EXPECT_EQ(e.GetLine(), 42);
            }
        }
    }
}

TEST(CodePages, WideToNarrowNeverBestFits) {
    // The euro sign has a place of its own in code page 1252, byte 0x80, although its Unicode
    // value is far above 255.
    EXPECT_EQ(glo::WideToNarrow(L"caf\u00e9 \u20ac", 1252), "caf\xe9 \x80");
    EXPECT_EQ(glo::WideToNarrow(L"\u0100\u4e2d", 1252), "??");  // no look-alike "A"
    EXPECT_EQ(glo::WideToNarrow(L"\u00e9", glo::AsciiCodePage), "?");
    EXPECT_EQ(glo::WideToNarrow(L"\u00e9\U0001F600", glo::Utf8CodePage), "\xc3\xa9\xf0\x9f\x98\x80");
    // A lone surrogate is no character, whatever its value: what a unit's
    // text carries is written as valid UTF-8 (a file name's bytes are given
    // back by win::HostPath alone).
    EXPECT_EQ(glo::WideToNarrow(std::wstring{L'a', wchar_t(0xDCFF), wchar_t(0xDC80), wchar_t(0xDC7F)}, glo::Utf8CodePage),
              "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    // Code page 1250 has the e with acute at 0xE9 as well, but no A with macron, which becomes a
    // question mark.
    EXPECT_EQ(glo::WideToNarrow(L"\u00e9\u0100", 1250), "\xe9?");
    EXPECT_EQ(glo::WideToNarrow(L"", 99999), "");  // empty input asks nothing
    EXPECT_THROW(glo::WideToNarrow(L"x", 99999), win::Error_t);
    // The explicit length of 5 keeps the null inside the string. The conversion ends at that null,
    // so "cd" is dropped.
    EXPECT_EQ(glo::WStringToNarrow(std::wstring(L"ab\0cd", 5), 1252), "ab");
}

TEST(CodePages, Cp1252MapsEveryByteLikeWindows) {
    std::string all;
    // Starts at 1, so byte b ends up at index b - 1 of the converted text; the lookups below rely
    // on that shift.
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    std::wstring wide = glo::NarrowToWide(all, 1252, false);
    ASSERT_EQ(wide.size(), 255u);
    EXPECT_EQ(wide[0x80 - 1], L'\u20ac');
    // Code page 1252 assigns no character to these five bytes. Each has to map to the control
    // character of the same value, or the round trip at the end would lose them.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(static_cast<int>(wide[b - 1]), b);
    }
    EXPECT_EQ(wide[0x9F - 1], L'\u0178');
    EXPECT_EQ(glo::WideToNarrow(wide, 1252), all);
}

TEST(CodePages, StrictAndLenientNarrowToWide) {
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that is cut off by the end of
    // the text. Strict conversion throws; lenient conversion puts one U+FFFD for each of the two.
    const std::string invalid = "ok\xff\xc3";
    EXPECT_THROW(glo::NarrowToWide(invalid, glo::Utf8CodePage, false), win::Error_t);
    EXPECT_EQ(glo::NarrowToWide(invalid, glo::Utf8CodePage, true), L"ok\ufffd\ufffd");
    EXPECT_EQ(glo::StringToWide("\xe2\x82\xac", glo::Utf8CodePage), L"\u20ac");
    // The three bytes would decode to U+D800. No part of them is accepted, so each byte gets a
    // replacement character of its own.
    EXPECT_EQ(glo::NarrowToWide("\xed\xa0\x80", glo::Utf8CodePage, true), L"\ufffd\ufffd\ufffd");  // surrogate
    EXPECT_THROW(glo::NarrowToWide("\x80", glo::AsciiCodePage, false), win::Error_t);
    EXPECT_EQ(glo::NarrowToWide("\x9a", 437, false), L"\u00dc");
    EXPECT_EQ(glo::CStringToWide("abc", 1252), L"abc");
    try {
        glo::NarrowToWide("\xff", glo::Utf8CodePage, false);
    } catch (const win::Error_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorNoUnicodeTranslation);
    }
}

// The ASCII letters pair up with their capitals in every locale, and nothing
// else does: not the Turkish dotted and dotless i, not "@" and "`" (a bit
// apart, as "A" and "a" are).
TEST(NoCaseCompare, EqualAsciiNoCaseFoldsTheAsciiLettersAlone) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    } cases[] = {
        {L"UsbUnitId", L"usbUNITID", true}, {L".img", L".IMG", true},   {L"A901", L"a901", true},
        {L"i", L"\u0130", false},          {L"I", L"\u0131", false},   {L"\u00e9", L"\u00c9", false},
        {L"@[", L"`{", false},              {L".img", L".im", false}, {L"", L"", true},
    };
    for (const auto& c : cases) {
        // The pointer difference is the index of the row, which names the failing case in the
        // output.
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(glo::EqualAsciiNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(glo::EqualAsciiNoCase(c.b, c.a), c.equal);
    }
}

TEST(NoCaseCompare, LessEqualAndPrefix) {
    glo::NoCaseCompare_t compare(glo::DefaultLocale());
    EXPECT_TRUE(compare.Equal(L"Vorlix", L"vORLIX"));
    EXPECT_FALSE(compare.Equal(L"cote", L"cot\u00e9"));  // accents still count
    EXPECT_TRUE(compare.Less(L"alpha", L"BETA"));
    EXPECT_FALSE(compare.Less(L"BETA", L"alpha"));
    EXPECT_TRUE(compare.PrefixEqual(L"word", L"WORDS"));
    EXPECT_TRUE(compare.PrefixEqual(L"", L"anything"));
    EXPECT_FALSE(compare.PrefixEqual(L"wore", L"WORDS"));
    // Names short and long (past what a comparison keeps on the stack), with
    // characters outside the basic plane.
    EXPECT_FALSE(compare.Less(L"same", L"same"));
    // With case ignored, the 32 letters are a prefix of the 33, and the shorter text sorts first.
    EXPECT_TRUE(compare.Less(std::wstring(32, L'a'), std::wstring(33, L'A')));
    EXPECT_TRUE(compare.Equal(std::wstring(40, L'x') + L"A", std::wstring(40, L'X') + L"a"));
    // A character literal like this fits into one wchar_t only where that type has 32 bits, as on
    // Linux. The string then has 31 + 1 = 32 elements, but would take 31 * 2 + 1 = 63 units in
    // UTF-16, so its length in elements says little about the room a UTF-16 copy needs.
    EXPECT_TRUE(compare.Equal(std::wstring(31, L'\U0001F600') + L"q", std::wstring(31, L'\U0001F600') + L"Q"));
    EXPECT_TRUE(compare.Less(std::wstring(16, L'\U0001F600') + L"a", std::wstring(16, L'\U0001F600') + L"B"));

    // Constructing the comparison with an unusable locale does not fail; the error comes with the
    // first comparison.
    glo::NoCaseCompare_t invalid(0xFFFF);
    EXPECT_THROW(invalid.Equal(L"a", L"b"), win::Error_t);
}

TEST(CaseMapping, LinguisticAndSingleCharacter) {
    // The sharp s becomes two letters, so the result has 7 characters for 6: callers cannot count
    // on the length staying the same.
    EXPECT_EQ(glo::ToUpper(std::wstring(L"stra\u00dfe"), 1033), L"STRASSE");
    EXPECT_EQ(glo::ToUpper(std::wstring(L"i"), 1055), L"\u0130");  // Turkish dotted capital I
    EXPECT_EQ(glo::ToLower(std::wstring(L"ABC\u00c9"), 1033), L"abc\u00e9");
    EXPECT_EQ(glo::ToUpper(std::string("caf\xe9"), 1033), "CAF\xc9");
    wchar_t range[] = L"MiXeD";
    // The range is half open and leaves out the terminating null, which the string comparison
    // below still needs.
    glo::ToLower(range, range + 5, 1033);
    EXPECT_STREQ(range, L"mixed");
    EXPECT_EQ(glo::ToUpper(L'\u00df', 1033), L'\u00df');  // no linguistic expansion for one character

    try {
        glo::GetCharType(static_cast<char>(0xE9), 0xFFFF);
        FAIL();
    } catch (const win::Error_t& e) {
        const std::wstring& message = e.GetMessage();
        // The character is reported as a signed number, 0xE9 - 256 = -23, and the locale 0xFFFF as
        // 65535. No separator stands between the two parts.
        EXPECT_NE(message.find(L"Char Value: -23Locale: 65535"), std::wstring::npos);
    }
}

TEST(CharacterClasses, PrintableAndWordSeparators) {
    EXPECT_TRUE(glo::IsPrintable('A', 1033));
    EXPECT_TRUE(glo::IsPrintable('\t', 1033));
    EXPECT_FALSE(glo::IsPrintable('\0', 1033));
    EXPECT_FALSE(glo::IsPrintable(static_cast<char>(0x7F), 1033));
    EXPECT_TRUE(glo::IsPrintable(static_cast<char>(0xE9), 1033));
    EXPECT_TRUE(glo::IsWordSeparator(L' ', 1033));
    EXPECT_TRUE(glo::IsWordSeparator(L'-', 1033));
    // An apostrophe does not end a word, so a name like O'Hare counts as one.
    EXPECT_FALSE(glo::IsWordSeparator(L'\'', 1033));
    EXPECT_FALSE(glo::IsWordSeparator(L'\u00e9', 1033));
    EXPECT_TRUE(glo::IsAlphaNumeric(L'7', 1033));
    // The letter "a" is a hexadecimal digit as well. The mask leaves out any other flags the
    // result may carry.
    EXPECT_EQ(glo::GetCharType(L'a', 1033) & (glo::CharLower | glo::CharAlpha | glo::CharHexDigit),
              glo::CharLower | glo::CharAlpha | glo::CharHexDigit);
}

TEST(TextHelpers, TrimRightAndIntToString) {
    EXPECT_EQ(glo::TrimRight(L"name  "), L"name");
    EXPECT_EQ(glo::TrimRight(L"   "), L"");
    // Only blanks are trimmed; a tab at the end stays.
    EXPECT_EQ(glo::TrimRight(L"tab\t"), L"tab\t");
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest int has no
    // literal of its own.
    EXPECT_EQ(glo::IntToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(glo::IntToString(0), "0");
}

TEST(HexDump, LinesAndAsciiColumn) {
    const std::uint8_t three[] = {0x41, 0x00, 0x7F};
    std::wostringstream out;
    glo::HexDump(three, three + 3, out, true);
    // The 13 missing bytes are padded with three columns each, 39 blanks, which keeps the text
    // column in line with that of a full row. 0x00 and 0x7F show as dots.
    EXPECT_EQ(out.str(), L"0000: 41 00 7f " + std::wstring(13 * 3, L' ') + L"  A..\n");

    std::uint8_t sixteen[16];
    for (int i = 0; i < 16; ++i) {
        sixteen[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    std::wostringstream full;
    glo::HexDump(sixteen, sixteen + 16, full, true);
    // Sixteen bytes fill the row exactly. The row ends with its own line break, and a line of two
    // blanks follows; without the text column there is only the one break.
    EXPECT_EQ(full.str(),
              L"0000: 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f   0123456789:;<=>?\n  \n");

    std::wostringstream plain;
    glo::HexDump(sixteen, sixteen + 16, plain, false);
    EXPECT_EQ(plain.str(), L"0000: 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f   \n");
}

TEST(SplitPath, Parts) {
    struct {
        const wchar_t* path;
        const wchar_t *drive, *directory, *name, *extension;
    } const cases[] = {
        {L"C:\\dir\\sub\\file.tar.gz", L"C:", L"\\dir\\sub\\", L"file.tar", L".gz"},
        {L"/home/user/plan.fpl", L"", L"/home/user/", L"plan", L".fpl"},
        {L"noext", L"", L"", L"noext", L""},
        {L"dir.d/name", L"", L"dir.d/", L"name", L""},
        {L".hidden", L"", L"", L"", L".hidden"},
    };
    // The extension starts at the last dot behind the last separator: "file.tar.gz" gives ".gz",
    // the dot in "dir.d/name" belongs to the directory, and ".hidden" is all extension with an
    // empty name. The directory keeps its closing separator.
    for (const auto& c : cases) {
        glo::SplitPath_t split(c.path);
        EXPECT_EQ(split.GetDrive(), c.drive);
        EXPECT_EQ(split.GetDirectory(), c.directory);
        EXPECT_EQ(split.GetName(), c.name);
        EXPECT_EQ(split.GetExtension(), c.extension);
    }
    // The path has 1000 + 1 + 600 + 4 = 1605 characters, far beyond the classic Windows limit of
    // 260, and has to come back uncut.
    std::wstring longPath(1000, L'd');
    longPath += L"/" + std::wstring(600, L'n') + L".ext";
    glo::SplitPath_t split(longPath);
    EXPECT_EQ(split.GetFileName(), std::wstring(600, L'n') + L".ext");
}

TEST(GlobalLock, IsOneRecursiveLock) {
    win::CriticalSectionLock_t outer(glo::GetGlobalLock());
    // Taken on the same thread while outer is held: a lock that is not recursive would hang here.
    win::CriticalSectionLock_t inner(glo::GetGlobalLock());
    EXPECT_EQ(&glo::GetGlobalLock(), &glo::GetGlobalLock());
}

}  // namespace
