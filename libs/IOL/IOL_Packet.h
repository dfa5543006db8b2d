#pragma once
// The base of every protocol packet: a typed object with a fixed 16-bit packet
// id (the derived constructor sets it) that converts itself to and from a
// frame.

#include "GLO_Exception.h"
#include "IOL_Frame.h"

#include <cstdint>

namespace iol {

class Packet_t {
public:
    virtual ~Packet_t() = default;

    // Fills the packet from a received frame. This base only checks that the
    // frame carries the packet's id (glo::Assert_t otherwise); a derived
    // packet checks the same, reads its fields and raises iol::BadFrame_t
    // when the frame holds too few bytes for them.
    virtual void FromFrame(const Frame_t& frame) { GLO_ASSERT(frame.GetId() == m_packetId); }
    // The frame to send: here the packet's id and no data.
    virtual Frame_t ToFrame() const { return Frame_t(m_packetId); }

    std::uint16_t GetPacketId() const { return m_packetId; }

protected:
    explicit Packet_t(std::uint16_t packetId) : m_packetId(packetId) {}
    Packet_t(const Packet_t&) = default;
    Packet_t& operator=(const Packet_t&) = default;

private:
    std::uint16_t m_packetId;
};

// A packet with an id and no data: the requests that carry nothing (the
// product request 254, the unit-name request 526).
class EmptyPacket_t : public Packet_t {
public:
    explicit EmptyPacket_t(std::uint16_t packetId) : Packet_t(packetId) {}
};

}  // namespace iol
