// Times between the database and GPX date-time values, checked against GNU
// date. The time zone is set by the tests: one hour east of UTC with summer
// time from the last Sunday of March to the last Sunday of October.

#include "GPXEX_Time.h"

#include "GLO_Exception.h"
#include "GPXEX_Gpx11.h"
#include "GPXEX_TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace gpxex {
namespace {

constexpr const char* kEastZone = "XST-1XDT,M3.5.0,M10.5.0";

// Sets TZ for one test and restores it.
class ZoneScope_t {
public:
    explicit ZoneScope_t(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope_t() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

// GNU date's seconds since 1970 for a date text, read in the zone given (a
// text without zone is local time there, which -u would make UTC).
std::int64_t DateSeconds(const std::string& zone, const std::string& text) {
    const test::Run_t run = test::RunCommand("TZ=" + test::Quoted(zone) + " date -d " + test::Quoted(text) + " +%s");
    EXPECT_EQ(0, run.status) << run.output;
    return std::stoll(run.output);
}

xml_schema::date_time Zoned(int year, unsigned short month, unsigned short day, unsigned short hours,
                            unsigned short minutes, double seconds, short zoneHours, short zoneMinutes) {
    return xml_schema::date_time(year, month, day, hours, minutes, seconds, zoneHours, zoneMinutes);
}

xml_schema::date_time Unzoned(int year, unsigned short month, unsigned short day, unsigned short hours,
                              unsigned short minutes, double seconds) {
    return xml_schema::date_time(year, month, day, hours, minutes, seconds);
}

TEST(GpxTimes, ToXmlDateTimeGivesTheUtcFieldsWithAZeroZoneWhateverTheUsersZone) {
    for (const char* zone : {kEastZone, "UTC0", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        const ZoneScope_t scope(zone);
        for (const std::int64_t seconds : {0ll, 1204372805ll, 1215000000ll, 951782400ll, 2147483647ll}) {
            const xml_schema::date_time value = ToXmlDateTime(glo::Time_t(seconds));
            const std::time_t t = static_cast<std::time_t>(seconds);
            std::tm utc{};
            ::gmtime_r(&t, &utc);
            EXPECT_EQ(utc.tm_year + 1900, value.year()) << zone << " " << seconds;
            EXPECT_EQ(utc.tm_mon + 1, value.month());
            EXPECT_EQ(utc.tm_mday, value.day());
            EXPECT_EQ(utc.tm_hour, value.hours());
            EXPECT_EQ(utc.tm_min, value.minutes());
            EXPECT_EQ(static_cast<double>(utc.tm_sec), value.seconds());
            ASSERT_TRUE(value.zone_present());
            EXPECT_EQ(0, value.zone_hours());
            EXPECT_EQ(0, value.zone_minutes());
        }
    }
    const xml_schema::date_time epoch = ToXmlDateTime(glo::Time_t(0));
    EXPECT_EQ(Zoned(1970, 1, 1, 0, 0, 0.0, 0, 0), epoch);
}

TEST(GpxTimes, FromXmlDateTimeReadsTheFieldsInTheValuesZoneAsGnuDateDoes) {
    const ZoneScope_t scope(kEastZone);
    struct Case_t {
        xml_schema::date_time value;
        std::string dateText;  // what GNU date reads as the same instant
    };
    const Case_t cases[] = {
        {Zoned(2008, 3, 1, 12, 0, 5.0, 2, 0), "2008-03-01T12:00:05+02:00"},
        {Zoned(2008, 3, 1, 12, 0, 5.0, -5, -30), "2008-03-01T12:00:05-05:30"},
        {Zoned(2008, 3, 1, 12, 0, 5.9, 0, 0), "2008-03-01T12:00:05Z"},
        {Zoned(2008, 7, 1, 23, 59, 59.999, 14, 0), "2008-07-01T23:59:59+14:00"},
        {Zoned(1970, 1, 1, 0, 0, 0.0, 0, 0), "1970-01-01T00:00:00Z"},
        {Zoned(2038, 1, 19, 3, 14, 7.0, 0, 0), "2038-01-19T03:14:07Z"},
        {Zoned(1970, 1, 1, 1, 0, 0.0, 1, 0), "1970-01-01T01:00:00+01:00"},
        // No zone: UTC, as GPX times are, whatever the user's zone.
        {Unzoned(2008, 3, 1, 12, 0, 5.0), "2008-03-01T12:00:05Z"},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(DateSeconds(kEastZone, c.dateText), FromXmlDateTime(c.value).GetTime()) << c.dateText;
    }
    EXPECT_EQ(Zoned(2008, 3, 1, 10, 0, 5.0, 0, 0),
              ToXmlDateTime(FromXmlDateTime(Zoned(2008, 3, 1, 12, 0, 5.0, 2, 0))));
    EXPECT_EQ(Zoned(2008, 3, 1, 17, 30, 5.0, 0, 0),
              ToXmlDateTime(FromXmlDateTime(Zoned(2008, 3, 1, 12, 0, 5.0, -5, -30))));
}

// Readers of GPX take a time without zone as UTC; read as the user's time,
// it moved by the zone's offset (17:00:05Z under New York for 12:00:05).
TEST(GpxTimes, AValueWithoutZoneIsUtcInEveryZoneAndSeason) {
    for (const char* zone : {kEastZone, "EST5EDT,M3.2.0,M11.1.0", "UTC0"}) {
        const ZoneScope_t scope(zone);
        EXPECT_EQ(Zoned(2008, 3, 1, 12, 0, 5.0, 0, 0), ToXmlDateTime(FromXmlDateTime(Unzoned(2008, 3, 1, 12, 0, 5.0))))
            << zone;
        EXPECT_EQ(Zoned(2008, 7, 1, 12, 0, 5.0, 0, 0), ToXmlDateTime(FromXmlDateTime(Unzoned(2008, 7, 1, 12, 0, 5.0))))
            << zone;
    }
}

TEST(GpxTimes, TimesOutsideTheDatabasesRangeFail) {
    const ZoneScope_t scope(kEastZone);
    const xml_schema::date_time outside[] = {
        Zoned(1969, 12, 31, 23, 59, 59.0, 0, 0),
        Zoned(2038, 1, 19, 3, 14, 8.0, 0, 0),
        Zoned(1970, 1, 1, 0, 30, 0.0, 1, 0),
        Unzoned(1969, 12, 31, 23, 59, 59.0),
        // Fields no calendar has, as an unvalidated document may bring them.
        Zoned(2008, 3, 1, 12, 0, 70000.0, 0, 0),
        Zoned(2008, 3, 1, 12, 0, -1.0, 0, 0),
        // Years a year field of 16 bits cannot hold: not the year of their
        // low bits.
        Zoned(2008 + 65536, 3, 1, 12, 0, 5.0, 0, 0),
        Zoned(67506, 1, 1, 0, 0, 0.0, 0, 0),
        Zoned(-1, 1, 1, 0, 0, 0.0, 0, 0),
    };
    for (const xml_schema::date_time& value : outside) {
        EXPECT_THROW(FromXmlDateTime(value), glo::OutOfRange_t) << value.year() << " " << value.seconds();
    }
}

}  // namespace
}  // namespace gpxex
