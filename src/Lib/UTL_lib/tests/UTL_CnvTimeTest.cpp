// Calendar conversions against seconds since 31 December 1989.
#include "OMB_testkit.h"
#include "UTL_cnv_time.h"

namespace {

// Holds the year first so that test dates read in their natural order. The library's own type
// starts with the month.
struct Date {
    uint16_t year;
    uint8_t month;
    uint8_t day;
};

uint32_t ToSecs(Date d) {
    // Starts from a value that is not zero, so a result of 0 must have been written by the
    // conversion.
    uint32_t secs = 0xDEADBEEF;
    UTL_cnv_date_to_secs(&secs, UTL_PACK_DATE(d.year, d.month, d.day));
    return secs;
}

Date ToDate(uint32_t secs) {
    UTL_date_type d{};
    UTL_cnv_secs_to_date(&d, secs);
    return {d.year, d.month, d.day};
}

class CnvTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Some tests fail checks on purpose, so their output is swallowed here. The statistics are
        // global and are cleared to let each test count from zero.
        UTL_dbg_set_sink(+[](const char*) {});
        UTL_assert_stats = UTL_assert_stats_type{};
    }
    // The sink is global too. Null sends the output back to standard error for tests that follow.
    void TearDown() override { UTL_dbg_set_sink(nullptr); }
};

TEST_F(CnvTime, KnownDates) {
    struct Case {
        Date date;
        uint32_t secs;
    };
    // The counts are worked out by hand: 1 January 2000 is ten years of 365 days, plus the leap
    // days of 1992 and 1996, plus 1, which is 3653.
    const Case cases[] = {
        {{1989, 12, 31}, 0},
        {{1990, 1, 1}, 86400},
        {{1990, 3, 1}, (31 + 28 + 1) * 86400u},
        {{1992, 3, 1}, (365 + 365 + 31 + 29 + 1) * 86400u},
        {{2000, 1, 1}, 3653 * 86400u},
        {{2126, 2, 5}, 49709 * 86400u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.year);
        EXPECT_EQ(ToSecs(c.date), c.secs);
        // Adds the last second of the day, which must still give the same date. Even for the last
        // case the sum fits in 32 bits.
        Date back = ToDate(c.secs + 86399);  // any time of that day
        EXPECT_EQ(back.year, c.date.year);
        EXPECT_EQ(back.month, c.date.month);
        EXPECT_EQ(back.day, c.date.day);
    }
    EXPECT_EQ(UTL_assert_stats.asserts, 0u);
}

TEST_F(CnvTime, EveryDayRoundTripsAndFollowsTheDayBefore) {
    // Day 49709 is 5 February 2126, the last date the checks let through.
    Date before = ToDate(0);
    for (uint32_t day = 1; day <= 49709; day++) {
        const uint32_t secs = day * 86400u;
        Date d = ToDate(secs);
        // Checks the two directions against each other. The comparison with the day before then
        // catches a skipped or repeated date that both would agree on.
        ASSERT_EQ(ToSecs(d), secs) << d.year << "-" << int(d.month) << "-" << int(d.day);
        const bool next_day = d.year == before.year && d.month == before.month && d.day == before.day + 1;
        const bool next_month = d.year == before.year && d.month == before.month + 1 && d.day == 1;
        const bool next_year = d.year == before.year + 1 && d.month == 1 && d.day == 1;
        ASSERT_TRUE(next_day || next_month || next_year) << d.year << "-" << int(d.month) << "-" << int(d.day);
        before = d;
    }
    // The end of the chain is pinned as well: 49709 steps from 31 December 1989 must arrive at
    // exactly this date.
    EXPECT_EQ(before.year, 2126);
    EXPECT_EQ(before.month, 2);
    EXPECT_EQ(before.day, 5);
}

TEST_F(CnvTime, LeapDaysFollowTheGregorianRule) {
    // Going to seconds gives 31 + 29 days into the year under any leap rule. It is the way back
    // that would show 1 March if the year were not taken as a leap year.
    Date feb29_1992 = ToDate(ToSecs({1992, 2, 29}));
    EXPECT_EQ(feb29_1992.month, 2);
    EXPECT_EQ(feb29_1992.day, 29);
    Date feb29_2000 = ToDate(ToSecs({2000, 2, 29}));
    EXPECT_EQ(feb29_2000.day, 29) << "a year divisible by 400 is a leap year";

    // 2100 is not: 28 February is followed by 1 March.
    Date after = ToDate(ToSecs({2100, 2, 28}) + 86400);
    EXPECT_EQ(after.month, 3);
    EXPECT_EQ(after.day, 1);
    EXPECT_EQ(ToSecs({2100, 3, 1}) - ToSecs({2100, 2, 28}), 86400u);
    // The whole year 2100 has 365 days, so the missing leap day also holds for the dates after
    // February.
    EXPECT_EQ(ToSecs({2101, 1, 1}) - ToSecs({2100, 1, 1}), 365u * 86400u);
}

TEST_F(CnvTime, DatesOutsideTheRangeFailTheirCheckAndGiveZero) {
    // The first two dates are one day outside either end. The other two have a year in range and
    // only a wrong month, so each of the four fails exactly one check.
    EXPECT_EQ(ToSecs({1989, 12, 30}), 0u);
    EXPECT_EQ(ToSecs({2126, 2, 6}), 0u);
    EXPECT_EQ(ToSecs({2000, 13, 1}), 0u);
    EXPECT_EQ(ToSecs({2000, 0, 1}), 0u);
    EXPECT_EQ(UTL_assert_stats.asserts, 4u);
    EXPECT_STREQ(UTL_assert_stats.assert_file, "UTL_cnv_time.c");
}

TEST_F(CnvTime, TimeOfDay) {
    UTL_time_type t{};
    // The five whole days must drop out and leave only 13:07:09.
    UTL_cnv_secs_to_time(&t, 5 * 86400u + 13 * 3600 + 7 * 60 + 9);
    EXPECT_EQ(t.hours, 13);
    EXPECT_EQ(t.minutes, 7);
    EXPECT_EQ(t.seconds, 9);
    uint32_t secs = 0;
    UTL_cnv_time_to_secs(&secs, UTL_PACK_TIME(13, 7, 9));
    EXPECT_EQ(secs, 13u * 3600 + 7 * 60 + 9);
}

TEST_F(CnvTime, GpsWeeks) {
    uint32_t week = 0, sow = 0;
    UTL_cnv_secs_to_gps(&week, &sow, 0);
    EXPECT_EQ(week, 521u);
    EXPECT_EQ(sow, 0u);
    UTL_cnv_secs_to_gps(&week, &sow, 604800u * 3 + 77);
    EXPECT_EQ(week, 524u);
    EXPECT_EQ(sow, 77u);

    // Starts at 1 so that the 0 expected for the epoch week has to be stored by the call.
    uint32_t secs = 1;
    UTL_cnv_gps_to_secs(&secs, 521, 0);
    EXPECT_EQ(secs, 0u);
    UTL_cnv_gps_to_secs(&secs, 500, 10);  // rolled over: week 1524
    EXPECT_EQ(secs, (1524u - 521u) * 604800u + 10);
    // This is the last second that fits: 7101 weeks after the epoch plus 282495 seconds is
    // 4294967295. It must pass without a failed check.
    UTL_cnv_gps_to_secs(&secs, 7622, 282495);
    EXPECT_EQ(secs, 0xFFFFFFFFu);
    EXPECT_EQ(UTL_assert_stats.asserts, 0u);

    // One second more is refused, and so is the following week, which makes two failed checks in
    // all.
    UTL_cnv_gps_to_secs(&secs, 7622, 282496);
    EXPECT_EQ(secs, 0u);
    UTL_cnv_gps_to_secs(&secs, 7623, 0);
    EXPECT_EQ(UTL_assert_stats.asserts, 2u);
}

}  // namespace
