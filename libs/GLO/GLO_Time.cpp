#include "GLO_Time.h"

#include "GLO_Exception.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace glo {

namespace {

constexpr std::int64_t kLast = std::numeric_limits<std::int32_t>::max();

bool InRange(std::int64_t seconds) { return seconds >= 0 && seconds <= kLast; }

std::int32_t Checked(std::int64_t seconds, const char* file, unsigned line) {
    if (!InRange(seconds)) {
        throw OutOfRange_t(file, line, std::wstring());
    }
    return static_cast<std::int32_t>(seconds);
}

std::int64_t RoundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

std::wstring FieldsMessage(const std::tm& fields, double target, double local) {
    std::wostringstream text;
    text << L"Year " << fields.tm_year << L"\nMonth " << fields.tm_mon << L"\nDay " << fields.tm_mday << L"\nHour "
         << fields.tm_hour << L"\nMinute " << fields.tm_min << L"\nSecond " << fields.tm_sec << L"\nTarget Utc Offset "
         << target << L"\nLocal Utc Offset " << local;
    return text.str();
}

std::tm UtcFields(std::int64_t seconds) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm fields{};
    GLO_ASSERT(::gmtime_r(&value, &fields) != nullptr);
    return fields;
}

}  // namespace

Time_t::Time_t() {
    const std::time_t now = std::time(nullptr);
    GLO_ASSERT(now != static_cast<std::time_t>(-1));
    m_seconds = Checked(now, __FILE__, __LINE__);
}

Time_t::Time_t(std::int64_t seconds) : m_seconds(Checked(seconds, __FILE__, __LINE__)) {}

Time_t::Time_t(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour, std::uint16_t minute,
               std::uint16_t second)
    : Time_t(MakeTimeFromFields(year, month, day, hour, minute, second, 0.0, __FILE__, __LINE__)) {}

Time_t::Time_t(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour, std::uint16_t minute,
               std::uint16_t second, double utcOffset)
    : Time_t(MakeTimeFromFields(year, month, day, hour, minute, second, utcOffset, __FILE__, __LINE__)) {}

Time_t::Time_t(const std::tm& utcFields) : Time_t(MakeTime(utcFields, 0.0, __FILE__, __LINE__)) {}

double Time_t::operator-(const Time_t& other) const {
    return static_cast<double>(m_seconds) - static_cast<double>(other.m_seconds);
}

Time_t Time_t::AddSeconds(double seconds) const {
    // Added to the seconds count itself: stepping through local calendar
    // fields would be an hour off whenever a daylight-saving change lies
    // between the two times.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 2.0 * static_cast<double>(kLast)) {
        throw OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return Time_t(static_cast<std::int64_t>(m_seconds) + RoundHalfAway(seconds));
}

std::tm Time_t::ToBrokenDownTime() const { return UtcFields(m_seconds); }

std::tm Time_t::ToBrokenDownTime(double offset) const {
    // Real calendar arithmetic on 64-bit seconds, also where the shifted time
    // leaves the 32-bit range (before 1970 or after 2038).
    const double shifted = std::trunc(static_cast<double>(m_seconds) + offset);
    // Some thirty thousand years either way is as far as calendar fields go.
    if (!std::isfinite(shifted) || std::fabs(shifted) > 1e12) {
        throw OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return UtcFields(static_cast<std::int64_t>(shifted));
}

double LocalUtcOffset() {
    const std::time_t now = std::time(nullptr);
    GLO_ASSERT(now != static_cast<std::time_t>(-1));
    std::tm local{};
    std::tm utc{};
    GLO_ASSERT(::localtime_r(&now, &local) != nullptr);
    GLO_ASSERT(::gmtime_r(&now, &utc) != nullptr);
    // The UTC fields carry no daylight saving, so read as local time they
    // give the standard offset whatever the season.
    utc.tm_isdst = 0;
    return std::difftime(std::mktime(&local), std::mktime(&utc));
}

Time_t MakeTime(const std::tm& fields, double targetUtcOffset, const char* file, unsigned line) {
    // The fields are read as UTC directly (timegm normalises them like mktime
    // does) and the target offset applied to the result.
    std::tm utc = fields;
    const std::time_t seconds = ::timegm(&utc);
    const std::int64_t result = static_cast<std::int64_t>(seconds) - RoundHalfAway(targetUtcOffset);
    if (!InRange(result)) {
        // The message reports the fields shifted to local standard time, as
        // the local conversion would have been handed them. Only a failure
        // asks for the local offset: that costs the C library a look at the
        // time zone file, once per time read otherwise.
        const double local = LocalUtcOffset();
        std::tm shifted = fields;
        shifted.tm_isdst = 0;
        shifted.tm_sec = static_cast<int>(fields.tm_sec - RoundHalfAway(targetUtcOffset - local));
        throw OutOfRange_t(file, line, FieldsMessage(shifted, targetUtcOffset, local));
    }
    return Time_t(result);
}

Time_t MakeTimeFromFields(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                          std::uint16_t minute, std::uint16_t second, double targetUtcOffset, const char* file,
                          unsigned line) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = 0;
    return MakeTime(fields, targetUtcOffset, file, line);
}

}  // namespace glo
