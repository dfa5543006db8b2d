#pragma once
// The generic one-value packet of the application protocol. On the wire the
// value alone, little-endian: 1, 2 or 4 bytes, or for std::string the narrow
// bytes and a terminating zero byte (no code-page conversion).
//
// The instances in use ("unsigned long" of the protocol is 4 bytes):
//   10 std::uint16_t  device command             12 std::uint16_t  transfer complete
//   27 std::uint16_t  records that follow        75 std::int16_t   region transfer start
//   91 std::uint32_t  device file announcement   875 std::uint16_t image name request
//   876 std::string   image name                 879 std::uint16_t image definition request
//   881 std::uint16_t image transfer request     882 std::uint32_t image transfer handle
//   883 std::uint32_t image transfer end         884 std::uint32_t image data handle
//   886 std::uint32_t image palette request      890 std::uint8_t  category name request
//   891 std::string   category name

#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "IOL_Packet.h"

#include <cstdint>
#include <string>

namespace ioa {

template <std::uint16_t Id, typename T>
class Packet_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = Id;

    Packet_t() : iol::Packet_t(Id), m_value() {}
    explicit Packet_t(const T& value) : iol::Packet_t(Id), m_value(value) {}

    // iol::BadFrame_t when the frame is too short (or, for a text, has no
    // terminating zero byte).
    void FromFrame(const iol::Frame_t& frame) override {
        iol::Packet_t::FromFrame(frame);
        iol::FrameStream_t in(frame);
        T value{};
        in >> value;
        if (!in) {
            throw iol::BadFrame_t(__FILE__, __LINE__, frame);
        }
        m_value = value;
    }

    iol::Frame_t ToFrame() const override {
        iol::FrameStream_t out;
        out << m_value;
        GLO_ASSERT(out);
        return iol::Frame_t(Id, out);
    }

    const T& GetValue() const { return m_value; }
    void SetValue(const T& value) { m_value = value; }

private:
    T m_value;
};

using CommandPacket_t = Packet_t<10, std::uint16_t>;
using TransferCompletePacket_t = Packet_t<12, std::uint16_t>;
using RecordsPacket_t = Packet_t<27, std::uint16_t>;

// The product request (254) and the unit-name request (526) carry nothing.
inline constexpr std::uint16_t ProductRequestId = 254;
inline constexpr std::uint16_t UnitNameRequestId = 526;

}  // namespace ioa
