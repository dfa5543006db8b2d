#include "GLO_TimeSpan.h"

#include "WIN_Utilities.h"

#include <cmath>
#include <cstdint>

namespace glo {

namespace {

// Whole seconds, the fraction cut off, as an unsigned 32-bit count. A negative
// estimate (or none at all) is no time left, not four billion seconds; a
// duration beyond the count is capped rather than converted out of range.
std::uint32_t WholeSeconds(double seconds) {
    if (!(seconds > 0.0)) {
        return 0;
    }
    if (seconds >= 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<std::uint32_t>(seconds);
}

}  // namespace

std::wstring TimeSpan_t::ToText() const {
    static const win::ResourceString_t hoursAndMinutes(4002, __FILE__, __LINE__);
    static const win::ResourceString_t minutes(4003, __FILE__, __LINE__);
    static const win::ResourceString_t seconds(4004, __FILE__, __LINE__);

    const std::uint32_t s = WholeSeconds(m_seconds);
    std::uint32_t h = s / 3600;
    std::uint32_t m = (s % 3600) / 60;
    const std::uint32_t r = s % 60;
    if (m > 0) {
        ++m;
        if (m == 60) {
            m = 0;
            ++h;
        }
    }
    if (h > 0) {
        return hoursAndMinutes.Format({std::to_wstring(h), std::to_wstring(m)}, __FILE__, __LINE__);
    }
    if (m > 0) {
        return minutes.Format1(std::to_wstring(m), __FILE__, __LINE__);
    }
    return seconds.Format1(std::to_wstring(r), __FILE__, __LINE__);
}

}  // namespace glo
