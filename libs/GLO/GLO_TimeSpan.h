#pragma once
// A duration in seconds, shown as a short localised text.

#include <string>

namespace glo {

class TimeSpan_t {
public:
    TimeSpan_t() = default;
    explicit TimeSpan_t(double seconds) : m_seconds(seconds) {}

    double GetSeconds() const { return m_seconds; }

    // "<h> hour(s), <m> minute(s)", "<m> minute(s)" or "<s> second(s)" from the
    // string table (4002, 4003, 4004); a started minute counts as a whole one.
    // A negative (or not a number) duration shows as 0 seconds.
    std::wstring ToText() const;

    friend bool operator==(const TimeSpan_t&, const TimeSpan_t&) = default;

private:
    double m_seconds = 0.0;
};

}  // namespace glo
