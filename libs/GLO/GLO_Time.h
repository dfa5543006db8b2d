#pragma once
// A point in time: seconds since 1970-01-01 00:00:00 UTC in the range of a
// signed 32-bit count (1970 to January 2038), the range the stored formats,
// registry values and device times of this program hold.

#include <compare>
#include <cstdint>
#include <ctime>

namespace glo {

class Time_t {
public:
    // Now; a clock that cannot be read is a failed check.
    Time_t();
    // A seconds value outside 0 .. 2147483647 is glo::OutOfRange_t (empty message).
    explicit Time_t(std::int64_t seconds);
    // Calendar fields (month 1-12) taken as UTC; fields beyond their usual
    // ranges are normalised (31 April is 1 May). A time outside the range is
    // glo::OutOfRange_t listing the fields.
    Time_t(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour, std::uint16_t minute,
           std::uint16_t second);
    // The same fields read at a UTC offset in seconds (positive east).
    Time_t(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour, std::uint16_t minute,
           std::uint16_t second, double utcOffset);
    // Broken-down UTC fields (year from 1900, month from 0); the daylight-saving
    // flag means nothing for UTC and is ignored.
    explicit Time_t(const std::tm& utcFields);

    std::int32_t GetTime() const { return m_seconds; }

    // Difference in seconds.
    double operator-(const Time_t& other) const;
    // A new time, seconds rounded half away from zero; glo::OutOfRange_t
    // outside the range.
    Time_t AddSeconds(double seconds) const;

    // The UTC calendar fields of the time.
    std::tm ToBrokenDownTime() const;
    // The UTC calendar fields of the time shifted by an offset in seconds (the
    // fraction cut off), e.g. the local fields for the local offset.
    std::tm ToBrokenDownTime(double offset) const;

    friend bool operator==(const Time_t&, const Time_t&) = default;
    friend auto operator<=>(const Time_t&, const Time_t&) = default;

private:
    std::int32_t m_seconds;
};

// The local standard-time offset from UTC in seconds (positive east), without
// daylight saving.
double LocalUtcOffset();

// The time of calendar fields (year from 1900, month from 0, any values) read
// at a target UTC offset; glo::OutOfRange_t at the caller's file and line
// listing the fields when the result lies outside the range.
Time_t MakeTime(const std::tm& fields, double targetUtcOffset, const char* file, unsigned line);
Time_t MakeTimeFromFields(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                          std::uint16_t minute, std::uint16_t second, double targetUtcOffset, const char* file,
                          unsigned line);

}  // namespace glo
