/*
 * Checks the turning of all-capital names into mixed case. Each row of a table goes through both
 * overloads, the one for a wide string and the one that rewrites a narrow buffer in place, and has
 * to give the same result. The other tests cover which locales switch the conversion on and how
 * narrow letters beyond ASCII are lowered.
 */
#include "GLO_MixedCase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr glo::LocaleId_t kEnglish = 1033;

struct Case_t {
    const char* upper;
    const char* mixed;
};

// A word's first letter stays as it is and only later ones are lowered, so "lAKE" gives "lake".
// The leading blank in " THE END" means the text no longer starts with "THE", which therefore
// becomes "the", unlike in "THE DALLES".
const Case_t kNames[] = {
    {"JOHN F KENNEDY INTL", "John F Kennedy Intl"},
    {"LAKE OF THE WOODS", "Lake of the Woods"},
    {"THE DALLES", "The Dalles"},
    {"EDWARDS AFB", "Edwards AFB"},
    {"NAS WHIDBEY ISLAND", "NAS Whidbey Island"},
    {"LAKE NE", "Lake NE"},
    {"MCDONALD FIELD", "McDonald Field"},
    {"MC", "Mc"},
    {"MCAS MIRAMAR", "MCAS Miramar"},
    {"O'HARE", "O'Hare"},
    {"MIKE'S", "Mike's"},
    {"D'ARC", "D'Arc"},
    {"A B C", "A B C"},
    {"AB C", "Ab C"},
    {" THE END", " the End"},
    {"PORT-AU-PRINCE/TOUSSAINT", "Port-Au-Prince/Toussaint"},
    {"ST. MARY'S CO", "St. Mary's Co"},
    {"RUNWAY 27L", "Runway 27l"},
    {"lAKE", "lake"},
    {"", ""},
    {"  ", "  "},
};

TEST(MixedCase, ConvertsTheNamesOfATable) {
    for (const Case_t& name : kNames) {
        std::wstring wide(name.upper, name.upper + std::char_traits<char>::length(name.upper));
        glo::ToMixedCase(wide, kEnglish);
        EXPECT_EQ(std::wstring(name.mixed, name.mixed + std::char_traits<char>::length(name.mixed)), wide)
            << name.upper;

        // The + 1 copies the terminating null, since the narrow overload gets a bare pointer and
        // no length.
        std::vector<char> narrow(name.upper, name.upper + std::char_traits<char>::length(name.upper) + 1);
        glo::ToMixedCase(narrow.data(), kEnglish);
        EXPECT_STREQ(name.mixed, narrow.data()) << name.upper;
    }
}

TEST(MixedCase, RunsOnlyForLanguagesThatWriteNamesThatWay) {
    std::wstring japanese = L"LAKE OF THE WOODS";
    glo::ToMixedCase(japanese, 1041);
    EXPECT_EQ(L"LAKE OF THE WOODS", japanese);

    // German (Switzerland): primary language 7.
    std::wstring german = L"MÜNCHEN ÄUSSERE";
    glo::ToMixedCase(german, 0x0807);
    EXPECT_EQ(L"München Äussere", german);

    EXPECT_TRUE(glo::IsMixedCaseLanguage(0x0c0c));  // French (Canada)
    EXPECT_TRUE(glo::IsMixedCaseLanguage(0x041d));  // Swedish
    EXPECT_FALSE(glo::IsMixedCaseLanguage(0x0419)); // Russian
    EXPECT_FALSE(glo::IsMixedCaseLanguage(0x0411)); // Japanese
}

TEST(MixedCase, NarrowTextFollowsTheLocaleCodePage) {
    std::string text = "M\xdcNCHEN";  // code page 1252
    glo::ToMixedCase(text.data(), kEnglish);
    EXPECT_EQ("M\xfcnchen", text);
}

}  // namespace
