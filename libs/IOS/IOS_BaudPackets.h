/*
 * Carries one rate as a packet whose id is the template argument, so request and acceptance share
 * the code but stay distinct types. ToFrame and FromFrame mirror each other byte for byte.
 */
#pragma once
// The rate request (48) and the unit's acceptance (49): one unsigned 32-bit
// rate, little-endian.

#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "IOL_Packet.h"

#include <cstdint>
#include <vector>

namespace ios {

template <std::uint16_t Id>
class RatePacket_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = Id;

    explicit RatePacket_t(std::uint32_t rate = 0) : iol::Packet_t(Id), m_rate(rate) {}

    void FromFrame(const iol::Frame_t& frame) override {
        iol::Packet_t::FromFrame(frame);
        const std::vector<std::uint8_t>& data = frame.GetData();
        // Thrown before m_rate is touched, so the old rate stays; bytes after the fourth are
        // ignored.
        if (data.size() < 4) {
            throw iol::BadFrame_t(__FILE__, __LINE__, frame);
        }
        // Each byte is widened before its shift, since a plain int could not hold a top byte above
        // 127 shifted by 24. Bytes 00 C2 01 00 give 0xC200 + 0x10000 = 115200.
        m_rate = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                 static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    }
    iol::Frame_t ToFrame() const override {
        return iol::Frame_t(Id, std::vector<std::uint8_t>{static_cast<std::uint8_t>(m_rate),
                                                          static_cast<std::uint8_t>(m_rate >> 8),
                                                          static_cast<std::uint8_t>(m_rate >> 16),
                                                          static_cast<std::uint8_t>(m_rate >> 24)});
    }

    std::uint32_t GetRate() const { return m_rate; }

private:
    std::uint32_t m_rate;
};

using BaudRqst_t = RatePacket_t<48>;
using BaudAcpt_t = RatePacket_t<49>;

}  // namespace ios
