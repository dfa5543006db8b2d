/*
 * Converts the date and time packet, and translates between device times, counted in seconds from
 * the protocol epoch, and glo::Time_t.
 */
#include "IOA_TimeData.h"

#include "impl/IOA_Read.h"

namespace ioa {

void TimeData_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    // Read into a temporary, so a short frame leaves the current values.
    TimeData_t read;
    in >> read.month >> read.day >> read.year >> read.hour >> read.minute >> read.second;
    IOA_REQUIRE_READ(in, frame);
    *this = read;
}

iol::Frame_t TimeData_t::ToFrame() const {
    impl::Writer_t out;
    out << month << day << year << hour << minute << second;
    return out.Finish(GetPacketId());
}

const glo::Time_t& GetProtocolEpoch() {
    static const glo::Time_t epoch(1989, 12, 31, 0, 0, 0);
    return epoch;
}

glo::Optional_t<glo::Time_t> ToOptionalTime(std::uint32_t deviceTime) {
    // These three values stand for no time. FromTime gives 0 for the epoch itself, which therefore
    // comes back empty; 86400 is 1 January 1990.
    if (deviceTime == 0 || deviceTime == 0x7FFFFFFF || deviceTime == 0xFFFFFFFF) {
        return glo::Optional_t<glo::Time_t>();
    }
    return GetProtocolEpoch().AddSeconds(static_cast<double>(deviceTime));
}

std::uint32_t FromTime(const glo::Time_t& time) {
    GLO_ASSERT(!(time < GetProtocolEpoch()));
    const double seconds = time - GetProtocolEpoch();
    // Must precede the cast, which is undefined for a double beyond 32 bits. The cast drops
    // fractions: 59.9 gives 59.
    if (seconds > 4294967295.0) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return static_cast<std::uint32_t>(seconds);
}

}  // namespace ioa
