#pragma once
// The base of every protocol packet: a typed object with a fixed 16-bit packet
// id that the derived constructor sets. The conversion to and from frames
// comes with the frames of the link layer.

#include <cstdint>

namespace iol {

class Packet_t {
public:
    virtual ~Packet_t() = default;

    std::uint16_t GetPacketId() const { return m_packetId; }

protected:
    explicit Packet_t(std::uint16_t packetId) : m_packetId(packetId) {}
    Packet_t(const Packet_t&) = default;
    Packet_t& operator=(const Packet_t&) = default;

private:
    std::uint16_t m_packetId;
};

}  // namespace iol
