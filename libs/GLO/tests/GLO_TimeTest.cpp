/*
 * Tests points in time held as whole seconds since 1970, from 0 to 2147483647, and the texts for
 * durations. Times are built from seconds or from calendar fields, shifted, and broken down again
 * to compare the fields. Tests in which the machine's zone matters use the TimeZone fixture, which
 * changes TZ for the whole process and puts it back, so they must not run beside other threads
 * that use local time.
 */
#include "GLO_Exception.h"
#include "GLO_Time.h"
#include "GLO_TimeSpan.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Runs a test in a time zone of its own (a POSIX rule, so no zone database is
// needed) and restores the process's zone afterwards.
class TimeZone : public testing::Test {
protected:
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) {
            m_saved = zone;
        }
    }
    void TearDown() override {
        // A variable that was not set is removed again rather than set to an empty text, which is
        // a different state.
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // The C library takes up the new TZ value through tzset, so both calls belong together.
    void UseZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    std::optional<std::string> m_saved;
};

// POSIX counts offsets west of Greenwich as positive, so CET-1 is one hour ahead of UTC. M3.5.0 is
// the last Sunday in March, and M10.5.0/3 the last Sunday in October at 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours behind UTC, with summer time from the second Sunday in March to the first Sunday in
// November.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

std::tm Fields(const glo::Time_t& time) { return time.ToBrokenDownTime(); }

// Takes calendar years and months from 1 to 12; struct tm counts years from 1900 and months from
// 0.
void ExpectFields(const std::tm& f, int year, int month, int day, int hour, int minute, int second) {
    EXPECT_EQ(f.tm_year + 1900, year);
    EXPECT_EQ(f.tm_mon + 1, month);
    EXPECT_EQ(f.tm_mday, day);
    EXPECT_EQ(f.tm_hour, hour);
    EXPECT_EQ(f.tm_min, minute);
    EXPECT_EQ(f.tm_sec, second);
}

TEST(Time, EdgesOfTheRange) {
    EXPECT_EQ(glo::Time_t(0).GetTime(), 0);
    EXPECT_EQ(glo::Time_t(2147483647).GetTime(), 2147483647);
    ExpectFields(Fields(glo::Time_t(2147483647)), 2038, 1, 19, 3, 14, 7);
    ExpectFields(Fields(glo::Time_t(0)), 1970, 1, 1, 0, 0, 0);
    EXPECT_THROW(glo::Time_t(-1), glo::OutOfRange_t);
    EXPECT_THROW(glo::Time_t(2147483648LL), glo::OutOfRange_t);
    EXPECT_THROW(glo::Time_t(4294967295LL), glo::OutOfRange_t);  // an unsigned stored value

    EXPECT_EQ(glo::Time_t(2038, 1, 19, 3, 14, 7).GetTime(), 2147483647);
    // One second past the last valid time gives 2147483648, which must be refused and not wrap to
    // a negative number.
    EXPECT_THROW(glo::Time_t(2038, 1, 19, 3, 14, 8), glo::OutOfRange_t);
    EXPECT_EQ(glo::Time_t(1970, 1, 1, 0, 0, 0).GetTime(), 0);

    EXPECT_EQ(glo::Time_t(2147483646).AddSeconds(1).GetTime(), 2147483647);
    EXPECT_THROW(glo::Time_t(2147483647).AddSeconds(1), glo::OutOfRange_t);
    EXPECT_THROW(glo::Time_t(5).AddSeconds(-10), glo::OutOfRange_t);
    EXPECT_EQ(glo::Time_t(5).AddSeconds(-5).GetTime(), 0);
}

TEST(Time, AddSecondsRoundsHalfAwayFromZero) {
    const glo::Time_t t(1000);
    EXPECT_EQ(t.AddSeconds(0.5).GetTime(), 1001);
    // Adding a half and rounding down would give 1000 here, so the sign of the shift has to be
    // taken into account.
    EXPECT_EQ(t.AddSeconds(-0.5).GetTime(), 999);
    EXPECT_EQ(t.AddSeconds(0.49).GetTime(), 1000);
    EXPECT_EQ(t.AddSeconds(1.5).GetTime(), 1002);
    EXPECT_EQ(t.GetTime(), 1000);  // a new time; the old one is unchanged
    EXPECT_DOUBLE_EQ(t.AddSeconds(90) - t, 90.0);
    EXPECT_DOUBLE_EQ(t - t.AddSeconds(90), -90.0);
    EXPECT_LT(t, t.AddSeconds(1));
    EXPECT_EQ(t, glo::Time_t(1000));
}

TEST(Time, FieldsAreUtcAndNormalised) {
    // February 2008 has 29 days, so day 30 runs over to 1 March.
    ExpectFields(Fields(glo::Time_t(2008, 2, 30, 0, 0, 0)), 2008, 3, 1, 0, 0, 0);
    ExpectFields(Fields(glo::Time_t(2009, 4, 31, 12, 0, 0)), 2009, 5, 1, 12, 0, 0);
    std::tm broken{};
    broken.tm_year = 108;
    broken.tm_mon = 11;
    broken.tm_mday = 31;
    broken.tm_hour = 23;
    broken.tm_min = 59;
    // Year 108 and month 11 are December 2008. Second 60 carries through minute, hour, day and
    // month into the new year.
    broken.tm_sec = 60;
    broken.tm_isdst = 1;  // means nothing for UTC fields
    ExpectFields(Fields(glo::Time_t(broken)), 2009, 1, 1, 0, 0, 0);
}

TEST(Time, FieldsBeforeTheRangeListThemselves) {
    try {
        glo::MakeTimeFromFields(1969, 12, 31, 23, 0, 0, 0.0, "caller.cpp", 31);
        ADD_FAILURE() << "no error";
    } catch (const glo::OutOfRange_t& e) {
        EXPECT_STREQ(e.GetFile(), "caller.cpp");
        EXPECT_EQ(e.GetLine(), 31);
        const std::wstring local = std::to_wstring(static_cast<long long>(glo::LocalUtcOffset()));
        const std::wstring second = std::to_wstring(static_cast<long long>(glo::LocalUtcOffset()));
        // The fields appear as struct tm holds them, 1969 as 69 and December as 11. The given
        // second, 0, appears with the local offset added: at an offset of 3600 the line reads
        // "Second 3600".
        EXPECT_EQ(e.GetMessage(), L"Year 69\nMonth 11\nDay 31\nHour 23\nMinute 0\nSecond " + second +
                                      L"\nTarget Utc Offset 0\nLocal Utc Offset " + local);
    }
    EXPECT_THROW(glo::Time_t(1960, 6, 1, 0, 0, 0), glo::OutOfRange_t);
    EXPECT_THROW(glo::Time_t(2100, 1, 1, 0, 0, 0), glo::OutOfRange_t);
}

TEST_F(TimeZone, OffsetFieldsDoNotDependOnTheMachinesZone) {
    for (const char* zone : {"UTC0", kCentralEurope, kNewYork}) {
        SCOPED_TRACE(zone);
        UseZone(zone);
        // The offset is taken off the fields to get UTC: 12:00 at 3600 seconds is 11:00, and at
        // -18000 it is 17:00.
        ExpectFields(Fields(glo::Time_t(2008, 7, 1, 12, 0, 0, 3600.0)), 2008, 7, 1, 11, 0, 0);
        ExpectFields(Fields(glo::Time_t(2008, 1, 1, 12, 0, 0, -18000.0)), 2008, 1, 1, 17, 0, 0);
        EXPECT_EQ(glo::Time_t(1970, 1, 1, 1, 0, 0, 3600.0).GetTime(), 0);
        ExpectFields(Fields(glo::Time_t(2008, 7, 1, 12, 0, 0)), 2008, 7, 1, 12, 0, 0);
    }
}

// The result counts east as positive, the reverse of the sign in the zone rules, and leaves summer
// time out: New York gives -5 * 3600 = -18000.
TEST_F(TimeZone, LocalOffsetIsTheStandardOne) {
    UseZone(kCentralEurope);
    EXPECT_DOUBLE_EQ(glo::LocalUtcOffset(), 3600.0);
    UseZone(kNewYork);
    EXPECT_DOUBLE_EQ(glo::LocalUtcOffset(), -18000.0);
}

TEST_F(TimeZone, AddSecondsAcrossDaylightSavingChanges) {
    UseZone(kCentralEurope);
    // 2021-03-28 00:30 UTC is 01:30 CET; an hour later clocks have sprung to
    // 03:30 CEST. 2021-10-31 00:30 UTC is 02:30 CEST; an hour later 02:30 CET.
    for (const glo::Time_t start : {glo::Time_t(2021, 3, 28, 0, 30, 0), glo::Time_t(2021, 10, 31, 0, 30, 0)}) {
        const glo::Time_t later = start.AddSeconds(3600);
        EXPECT_DOUBLE_EQ(later - start, 3600.0);
        // The day after each start lies beyond the clock change, yet the difference stays 86400
        // because it is counted in elapsed seconds, not local clock time.
        const glo::Time_t dayLater = start.AddSeconds(86400);
        EXPECT_DOUBLE_EQ(dayLater - start, 86400.0);
    }
    ExpectFields(Fields(glo::Time_t(2021, 3, 28, 0, 30, 0).AddSeconds(3600)), 2021, 3, 28, 1, 30, 0);
}

TEST(Time, BrokenDownWithAnOffsetUsesTheRealCalendar) {
    // 1 March 2008 00:00 UTC two hours earlier is 29 February, not 31 December.
    ExpectFields(glo::Time_t(2008, 3, 1, 0, 0, 0).ToBrokenDownTime(-7200.0), 2008, 2, 29, 22, 0, 0);
    // Shifted out of the 32-bit range, before 1970 and after 2038.
    ExpectFields(glo::Time_t(0).ToBrokenDownTime(-3600.0), 1969, 12, 31, 23, 0, 0);
    // 31 days after the start of 1970, less 45, is 14 days before it: 18 December 1969.
    ExpectFields(glo::Time_t(86400 * 31).ToBrokenDownTime(-86400.0 * 45), 1969, 12, 18, 0, 0, 0);
    ExpectFields(glo::Time_t(2147483647).ToBrokenDownTime(3600.0 * 24 * 20), 2038, 2, 8, 3, 14, 7);
    const std::tm shifted = glo::Time_t(0).ToBrokenDownTime(-86400.0);
    EXPECT_EQ(shifted.tm_wday, 3);  // Wednesday, 31 December 1969
    // Days of the year count from 0, so the last day of a year with 365 days is 364.
    EXPECT_EQ(shifted.tm_yday, 364);
    ExpectFields(glo::Time_t(100).ToBrokenDownTime(0.9), 1970, 1, 1, 0, 1, 40);  // the fraction cut off
    // No integer type can hold this many seconds, and converting such a double is undefined in
    // C++, so the range has to be checked first.
    EXPECT_THROW(glo::Time_t(0).ToBrokenDownTime(1e300), glo::OutOfRange_t);
}

TEST(Time, NowIsInRange) {
    const glo::Time_t now;
    EXPECT_GT(now.GetTime(), 1600000000);
}

// The duration texts come from the program's string table.
class Durations : public testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so a missing table shows up once
    // and not as a wrong text in each row.
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

// Minutes read one more than the full minutes gone: 119 seconds hold one and read 2, 3539 hold 58
// and read 59. At 3540 that would make 60, so the text changes to one hour. An exact hour reads 0
// minutes. The cap of 4294967295 seconds is 1193046 hours and 1695 seconds; these hold 28 full
// minutes and read 29.
TEST_F(Durations, TextsByMagnitude) {
    const struct {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {59, L"59 second(s)"},
        {60, L"2 minute(s)"},
        {119, L"2 minute(s)"},
        {3539, L"59 minute(s)"},
        {3540, L"1 hour(s), 0 minute(s)"},
        {3600, L"1 hour(s), 0 minute(s)"},
        {3660, L"1 hour(s), 2 minute(s)"},
        {0.9, L"0 second(s)"},
        {0, L"0 second(s)"},
        {-5, L"0 second(s)"},  // a negative estimate is no time left
        {1e12, L"1193046 hour(s), 29 minute(s)"},  // capped at the 32-bit count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glo::TimeSpan_t(c.seconds).ToText(), c.text) << c.seconds;
    }
}

}  // namespace
