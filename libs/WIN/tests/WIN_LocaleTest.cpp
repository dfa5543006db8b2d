/*
 * Checks locale lookups (code pages, language and country names, default locales) and the date and
 * time text built from them. Most expectations are literal strings for numeric locale ids, so they
 * hold whatever the machine's language; the few that depend on the process compare two answers of
 * the library with each other. The formatting tests share one fixed moment, which small helpers
 * turn into text through a local buffer. One test changes LC_ALL for the whole process and puts it
 * back before it ends, since later tests run in the same environment.
 */
#include "GLO_Exception.h"
#include "WIN_Encoding.h"
#include "WIN_Error.h"
#include "WIN_GetFormattedTime.h"
#include "WIN_Locale.h"
#include "impl/WIN_LocaleData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

TEST(Locale, PseudoLocaleAndCodePages) {
    // 1024 is 0x0400, the id that stands for the user's default instead of naming a language.
    EXPECT_EQ(win::UserDefaultLocale(), 1024u);
    EXPECT_EQ(win::AsciiCodePage(), 20127u);
    EXPECT_EQ(win::Utf8CodePage(), 65001u);
    EXPECT_EQ(win::Utf16CodePage(), 1200u);
    // The user's ANSI code page is the process locale's codeset.
    EXPECT_EQ(win::UserAnsiCodePage(), win::impl::ProcessCodePage());
    EXPECT_EQ(win::GetLocaleString(win::UserDefaultLcid(), win::LocaleIDefaultAnsiCodePage),
              std::to_string(win::UserAnsiCodePage()));
    // The pseudo id must resolve by itself, giving the same answer as the concrete id that
    // UserDefaultLcid returns.
    EXPECT_EQ(win::GetLocaleString(1024, win::LocaleIDefaultAnsiCodePage), std::to_string(win::UserAnsiCodePage()));
}

// Spellings of one codeset must meet in one code page, as "UTF-8" and "utf8" do in 65001. A name
// the table does not know falls back to ASCII, 20127, and is not an error.
TEST(Locale, CodesetNamesToCodePages) {
    const struct {
        const char* codeset;
        glo::CodePage_t codePage;
    } cases[] = {
        {"UTF-8", 65001},   {"utf8", 65001},     {"ANSI_X3.4-1968", 20127}, {"ISO-8859-1", 28591},
        {"ISO-8859-15", 28605}, {"CP1252", 1252}, {"KOI8-R", 20866},        {"EUC-KR", 949},
        {"GB18030", 54936}, {"BIG5-HKSCS", 950}, {"unheard-of", 20127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::impl::CodePageFromCodeset(c.codeset), c.codePage) << c.codeset;
    }
}

TEST(Locale, ItemsOfOtherLocales) {
    const struct {
        glo::LocaleId_t locale;
        const char* codePage;
        const char* language;
        const char* country;
    } cases[] = {
        {1031, "1252", "de", "DE"}, {1049, "1251", "ru", "RU"}, {1041, "932", "ja", "JP"},
        {2052, "936", "zh", "CN"},  {1028, "950", "zh", "TW"},  {3098, "1251", "sr", ""},
    };
    for (const auto& c : cases) {
        if (c.locale == win::UserDefaultLcid()) {
            continue;  // the user's own answers the process code page
        }
        EXPECT_EQ(win::GetLocaleString(c.locale, win::LocaleIDefaultAnsiCodePage), c.codePage) << c.locale;
        EXPECT_EQ(win::GetLocaleString(c.locale, win::LocaleSIso639LangName), c.language) << c.locale;
        // An empty country in the table means that the row makes no claim about it; it does not
        // mean that an empty answer is expected.
        if (*c.country != '\0') {
            EXPECT_EQ(win::GetLocaleString(c.locale, win::LocaleSIso3166CtryName), c.country) << c.locale;
        }
    }
    // An unknown item must throw; without the ADD_FAILURE, a call that returned normally would
    // pass unnoticed.
    try {
        win::GetLocaleString(1033, 0x7777);
        ADD_FAILURE();
    } catch (const win::Error_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorInvalidFlags);
    }
}

// 1 March 2008 was a Saturday. The single-digit month, day, minute and second show whether a
// picture pads with zeros, and hour 13 tells the 12-hour clock from the 24-hour one. The weekday
// is not assigned here.
win::SystemTime_t Moment() {
    win::SystemTime_t time;
    time.year = 2008;
    time.month = 3;
    time.day = 1;
    time.hour = 13;
    time.minute = 5;
    time.second = 9;
    return time;
}

std::wstring Date(glo::LocaleId_t locale, const wchar_t* format) {
    wchar_t buffer[80];
    const int written = win::GetFormattedDate(locale, Moment(), buffer, 80, format);
    // The returned count includes the terminating null, so "2008-03-01" gives 11.
    EXPECT_EQ(written, static_cast<int>(std::wcslen(buffer)) + 1);
    return buffer;
}

std::wstring Time(glo::LocaleId_t locale, int kind) {
    wchar_t buffer[80];
    win::GetFormattedTime(locale, Moment(), buffer, 80, kind);
    return buffer;
}

TEST(Locale, LanguageAbbreviationsAndDefaultLocales) {
    const struct {
        glo::LocaleId_t locale;
        const char* abbreviation;
    } cases[] = {{0x0409, "ENU"}, {0x0809, "ENG"}, {0x0407, "DEU"}, {0x0C0C, "FRC"},
                 {0x040C, "FRA"}, {0x0416, "PTB"}, {0x0404, "CHT"}, {0x0462, "FRY"}};  // the last by its ISO code
    for (const auto& c : cases) {
        EXPECT_EQ(win::GetLocaleString(c.locale, win::LocaleSAbbrevLangName), c.abbreviation) << c.locale;
    }
    // The low ten bits hold the language and the bits above them the country variant: 0x000C has
    // variant 0 and becomes 0x040C, variant 1, while 0x0C0C already has variant 3 and stays.
    EXPECT_EQ(win::ConvertDefaultLocale(0x000C), 0x040Cu);  // a language alone: its main country
    EXPECT_EQ(win::ConvertDefaultLocale(0x0C0C), 0x0C0Cu);
    EXPECT_EQ(win::ConvertDefaultLocale(win::LocaleSystemDefault), win::UserDefaultLcid());
}

TEST(Locale, UserInterfaceLanguageFromTheEnvironment) {
    const char* saved = std::getenv("LC_ALL");
    // The text is copied because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string old = saved != nullptr ? saved : "";
    ::setenv("LC_ALL", "fr_CA.UTF-8", 1);
    EXPECT_EQ(win::GetUserDefaultUILanguage(), 0x0C0Cu);
    ::setenv("LC_ALL", "C", 1);
    // "C" names no language, so the answer falls back to 1033, US English.
    EXPECT_EQ(win::GetUserDefaultUILanguage(), 1033u);
    // A variable that was unset must be removed again, as an empty LC_ALL is not the same state as
    // a missing one.
    if (saved != nullptr) {
        ::setenv("LC_ALL", old.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
    EXPECT_NE(win::GetSystemDefaultUILanguage(), 0u);
}

TEST(Formatting, DatePicturesAndLocaleForms) {
    EXPECT_EQ(Date(1033, L"yyyy'-'MM'-'dd"), L"2008-03-01");
    EXPECT_EQ(Date(1033, L"dddd, MMMM d, yyyy"), L"Saturday, March 1, 2008");
    EXPECT_EQ(Date(1033, L"ddd d MMM yy"), L"Sat 1 Mar 08");
    EXPECT_EQ(Date(1031, L"dddd, d. MMMM yyyy"), L"Samstag, 1. M\u00e4rz 2008");
    // Quoted text is copied as it stands, so the "D" and "y" of "Day" are not read as picture
    // letters, and a doubled quote inside it yields one apostrophe.
    EXPECT_EQ(Date(1033, L"'Day' d 'o''clock'"), L"Day 1 o'clock");
    EXPECT_EQ(Date(1033, L"d/M/yyyy x"), L"1/3/2008 x");  // letters without meaning stay text
    EXPECT_EQ(Date(1033, nullptr), L"3/1/08");               // the short date
    EXPECT_EQ(Date(1031, nullptr), L"01.03.08");
}

TEST(Formatting, TimeKinds) {
    EXPECT_EQ(Time(1033, win::TimeForce24), L"13:05:09");
    EXPECT_EQ(Time(1031, win::TimeForce24), L"13:05:09");
    EXPECT_EQ(Time(1031, win::TimeFull), L"13:05:09");
    EXPECT_EQ(Time(1031, win::TimeNoSeconds), L"13:05");
    // Only the digits and the presence of "PM" are checked, which leaves the separator between
    // them open.
    const std::wstring full = Time(1033, win::TimeFull);
    EXPECT_EQ(full.substr(0, 7), L"1:05:09");
    EXPECT_NE(full.find(L"PM"), std::wstring::npos);
    EXPECT_EQ(Time(1033, win::TimeNoSeconds).substr(0, 4), L"1:05");
    wchar_t buffer[16];
    // A kind outside the known ones raises Assert_t, whereas a time out of range raises Error_t.
    EXPECT_THROW(win::GetFormattedTime(1033, Moment(), buffer, 16, 3), glo::Assert_t);
}

// The form taken once gives what the call that takes the locale each time
// gives, for each locale and time of day, and refuses what it refuses.
TEST(Formatting, ATimeOfDayFormTakenOnceGivesTheSameText) {
    for (const glo::LocaleId_t locale : {glo::LocaleId_t{1033}, glo::LocaleId_t{1031}, glo::LocaleId_t{1036}}) {
        const win::TimeOfDayFormat_t form(locale);
        win::SystemTime_t time = Moment();
        // The times cover midnight, single digits that need padding, noon, the afternoon and the
        // last second of the day.
        for (const auto [hour, minute, second] : {std::array{0, 0, 0}, std::array{9, 5, 7}, std::array{12, 0, 59},
                                                  std::array{13, 5, 9}, std::array{23, 59, 59}}) {
            time.hour = static_cast<std::uint16_t>(hour);
            time.minute = static_cast<std::uint16_t>(minute);
            time.second = static_cast<std::uint16_t>(second);
            char narrow[64];
            ASSERT_GT(win::GetFormattedTime(locale, time, narrow, sizeof narrow, win::TimeForce24), 0);
            EXPECT_EQ(form.Format(time), narrow) << locale << " " << hour;
        }
        // Hour 24 is one past the last valid hour; the prepared form must check its input too.
        time.hour = 24;
        EXPECT_THROW(form.Format(time), win::Error_t);
    }
}

TEST(Formatting, BuffersAndInvalidInput) {
    wchar_t buffer[11];
    // A null buffer of size 0 asks for the room needed: ten characters and the terminator.
    EXPECT_EQ(win::GetFormattedDate(1033, Moment(), nullptr, 0, L"yyyy-MM-dd"), 11);  // only the size
    EXPECT_EQ(win::GetFormattedDate(1033, Moment(), buffer, 11, L"yyyy-MM-dd"), 11);
    EXPECT_EQ(std::wstring(buffer), L"2008-03-01");
    try {
        // Ten places would hold the characters but not the terminator, so the call must fail
        // instead of cutting the text.
        win::GetFormattedDate(1033, Moment(), buffer, 10, L"yyyy-MM-dd");
        ADD_FAILURE();
    } catch (const win::Error_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorInsufficientBuffer);
    }
    win::SystemTime_t invalid = Moment();
    // February 2008 has 29 days, so the 30th is invalid. The picture prints the year alone, which
    // shows that the whole date is checked, not just the fields it uses.
    invalid.month = 2;
    invalid.day = 30;
    EXPECT_THROW(win::GetFormattedDate(1033, invalid, buffer, 11, L"yyyy"), win::Error_t);
    invalid = Moment();
    invalid.hour = 24;
    EXPECT_THROW(win::GetFormattedTime(1033, invalid, buffer, 11, win::TimeFull), win::Error_t);

    char narrow[16];
    EXPECT_EQ(win::GetFormattedTime(1033, Moment(), narrow, 16, win::TimeForce24), 9);
    EXPECT_STREQ(narrow, "13:05:09");
    // The count is in bytes of the locale's code page: the a-umlaut takes one byte in 1252, so
    // seven characters and the terminator make 8.
    EXPECT_EQ(win::GetFormattedDate(1031, Moment(), narrow, 16, "d. MMM"), 8);
    EXPECT_STREQ(narrow, "1. M\xe4rz");  // code page 1252
}

TEST(Formatting, CalendarRecordConversions) {
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so 108 and 2 become 2008 and 3, and the
    // way back must undo both shifts. Weekdays count from Sunday as 0 in both records, so 6 stays
    // 6.
    fields.tm_year = 108;
    fields.tm_mon = 2;
    fields.tm_mday = 1;
    fields.tm_wday = 6;
    fields.tm_hour = 13;
    fields.tm_min = 5;
    fields.tm_sec = 9;
    const win::SystemTime_t time = win::SystemTimeFromTm(fields);
    EXPECT_EQ(time.year, 2008);
    EXPECT_EQ(time.month, 3);
    EXPECT_EQ(time.dayOfWeek, 6);
    EXPECT_EQ(time.milliseconds, 0);
    const std::tm back = win::TmFromSystemTime(time);
    EXPECT_EQ(back.tm_year, 108);
    EXPECT_EQ(back.tm_mon, 2);
    EXPECT_EQ(back.tm_mday, 1);
    EXPECT_EQ(back.tm_sec, 9);
}

}  // namespace
