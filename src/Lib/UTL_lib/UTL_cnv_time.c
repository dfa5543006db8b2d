/*
 * Converts between a 32-bit count of seconds and calendar dates, times of day and GPS weeks. Both
 * date directions step through the years from 1990 with the same leap rule, one taking month
 * lengths and the other month starts from constant tables. Results go out through pointers and
 * nothing is kept between calls. A date or GPS week outside the range fails a check and gives 0,
 * while packed times are converted without a check.
 */
#include "UTL_cnv_time.h"

#include "UTL_assert.h"

/* Leap years follow the Gregorian rule, so 2100 has no 29 February. */
static int utl_leap(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/* Days before each month in a common year. A date after February in a leap year needs one more. */
static const uint16_t utl_month_start[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
static const uint8_t utl_month_len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

static uint32_t utl_year_days(uint32_t year)
{
    return utl_leap(year) ? 366u : 365u;
}

static uint32_t utl_month_days(uint32_t month, uint32_t year)
{
    return utl_month_len[month - 1] + ((month == 2 && utl_leap(year)) ? 1u : 0u);
}

void UTL_cnv_secs_to_date(UTL_date_type *date, uint32_t secs)
{
    uint32_t days = secs / UTL_SECS_PER_DAY;
    /* Day 0 lies before 1990, where the walk below starts, so it is answered directly. */
    if (days == 0) {
        date->month = 12;
        date->day = 31;
        date->year = 1989;
        return;
    }
    days -= 1; /* days since 1 January 1990 */
    uint32_t year = 1990;
    /* For 1 March 1992, day 791 becomes 790 here. Taking off 365 twice leaves 60, then January
       (31) and the leap February (29) leave 0, the first day of March. The largest count ends in
       2126, so the loop is short. */
    while (days >= utl_year_days(year)) {
        days -= utl_year_days(year);
        year++;
    }
    uint32_t month = 1;
    while (days >= utl_month_days(month, year)) {
        days -= utl_month_days(month, year);
        month++;
    }
    date->month = (uint8_t)month;
    date->day = (uint8_t)(days + 1);
    date->year = (uint16_t)year;
}

static int utl_date_cmp(uint32_t y1, uint32_t m1, uint32_t d1, uint32_t y2, uint32_t m2, uint32_t d2)
{
    /* The year is placed highest, then month and day in 8 bits each, so one comparison orders
       whole dates. The packed form passed by callers has the day above the month and would not
       sort this way. */
    uint64_t a = ((uint64_t)y1 << 16) | (m1 << 8) | d1;
    uint64_t b = ((uint64_t)y2 << 16) | (m2 << 8) | d2;
    return (a > b) - (a < b);
}

void UTL_cnv_date_to_secs(uint32_t *secs, uint32_t packed_date)
{
    uint32_t month = packed_date & 0xFF;
    uint32_t day = (packed_date >> 8) & 0xFF;
    uint32_t year = packed_date >> 16;

    /* A date the 32-bit seconds cannot hold, or a month the tables do not
     * have, gives 0 after the failed check instead of a wrapped value. */
    int bad = 0;
    /* Each check asserts on its own, so one date can count more than once. The flag delays the
       return until all have run. */
    if (utl_date_cmp(year, month, day, 1989, 12, 31) < 0) {
        UTL_ASSERT_FALSE();
        bad = 1;
    }
    if (utl_date_cmp(year, month, day, 2126, 2, 5) > 0) {
        UTL_ASSERT_FALSE();
        bad = 1;
    }
    if (month < 1 || month > 12) {
        UTL_ASSERT_FALSE();
        bad = 1;
    }
    if (bad) {
        *secs = 0;
        return;
    }

    int64_t days;
    /* For 31 December 1989 this gives 334 + 31 - 365 = 0. */
    if (year == 1989) {
        days = (int64_t)utl_month_start[month - 1] + day - 365;
    } else {
        days = 0;
        for (uint32_t y = 1990; y < year; y++)
            days += utl_year_days(y);
        days += utl_month_start[month - 1] + day;
        if (month > 2 && utl_leap(year))
            days += 1;
    }
    *secs = (uint32_t)(days * (int64_t)UTL_SECS_PER_DAY);
}

void UTL_cnv_secs_to_time(UTL_time_type *time, uint32_t secs)
{
    uint32_t s = secs % UTL_SECS_PER_DAY;
    time->hours = (uint16_t)(s / 3600);
    time->minutes = (uint8_t)((s % 3600) / 60);
    time->seconds = (uint8_t)(s % 60);
}

void UTL_cnv_time_to_secs(uint32_t *secs, uint32_t packed_time)
{
    /* Even 65535 hours are only 235926000 seconds, so the sum cannot wrap. */
    uint32_t hours = packed_time & 0xFFFF;
    uint32_t minutes = (packed_time >> 16) & 0xFF;
    uint32_t seconds = packed_time >> 24;
    *secs = hours * 3600u + minutes * 60u + seconds;
}

/* The epoch falls on a GPS week boundary, so plain division is enough. The week is the full
   number, not reduced modulo 1024. */
void UTL_cnv_secs_to_gps(uint32_t *week, uint32_t *sow, uint32_t secs)
{
    *week = secs / UTL_SECS_PER_WEEK + UTL_GPS_WEEK_OFFSET;
    *sow = secs % UTL_SECS_PER_WEEK;
}

void UTL_cnv_gps_to_secs(uint32_t *secs, uint32_t week, uint32_t sow)
{
    /* Week 7622 second 282495 is the last second the 32-bit count holds. */
    if (week > 7622 || (week == 7622 && sow > 282495)) {
        UTL_ASSERT_FALSE();
        *secs = 0;
        return;
    }
    /* Weeks up to 520 lie before the epoch, so 500 is read as 1524. The sum below may pass 32 bits
       for late weeks, but unsigned arithmetic wraps back when the offset is subtracted, and the
       result fits. */
    while (week <= 520)
        week += 1024; /* the GPS week number rolled over */
    *secs = sow + week * UTL_SECS_PER_WEEK - UTL_GPS_WEEK_OFFSET * UTL_SECS_PER_WEEK;
}
