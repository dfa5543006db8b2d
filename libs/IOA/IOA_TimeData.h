#pragma once
// Date and time of a unit (packet 14), and the protocol's time base: device
// times are unsigned 32-bit seconds since 1989-12-31 00:00:00 UTC, where 0,
// 0x7FFFFFFF and 0xFFFFFFFF mean no time.

#include "GLO_Optional.h"
#include "GLO_Time.h"
#include "IOL_Packet.h"

#include <cstdint>

namespace ioa {

class TimeData_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 14;

    TimeData_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint8_t month = 0;  // 1..12
    std::uint8_t day = 0;    // 1..31
    std::uint16_t year = 0;  // full year
    std::uint16_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

// 1989-12-31 00:00:00 UTC.
const glo::Time_t& GetProtocolEpoch();
// Nothing for the three no-time values; else the epoch plus the seconds
// (glo::OutOfRange_t beyond what glo::Time_t holds).
glo::Optional_t<glo::Time_t> ToOptionalTime(std::uint32_t deviceTime);
// The seconds since the epoch, cut toward zero: glo::Assert_t for a time
// before the epoch, glo::OutOfRange_t beyond 4294967295 seconds.
std::uint32_t FromTime(const glo::Time_t& time);

}  // namespace ioa
