#pragma once
// The packets of a region transfer (little-endian):
//   75  region start     the region id, signed 16 bits (ioa::Packet_t<75, std::int16_t>)
//   74  region status    16 bits, 0 to 11; 0: the unit is ready
//   36  region data      the offset of the first byte in the region (32 bits), then the bytes
//   45  region complete  the region id, 16 bits

#include "IOA_Packet.h"
#include "IOL_Packet.h"

#include <cstdint>
#include <vector>

namespace ioa {

using RgnStart_t = Packet_t<75, std::int16_t>;

// A status above LargestStatus is iol::BadFrame_t.
class RgnStatus_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 74;
    static constexpr std::uint16_t Ready = 0;
    static constexpr std::uint16_t LargestStatus = 11;

    RgnStatus_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint16_t status = Ready;
};

class RgnData_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 36;

    RgnData_t() : iol::Packet_t(PacketId) {}
    RgnData_t(std::uint32_t offset, const std::uint8_t* bytes, std::size_t count)
        : iol::Packet_t(PacketId), offset(offset), data(bytes, bytes + count) {}

    // The offset, then every byte left in the frame.
    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint32_t offset = 0;
    std::vector<std::uint8_t> data;
};

class RgnCmplt_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 45;

    explicit RgnCmplt_t(std::uint16_t region = 0) : iol::Packet_t(PacketId), region(region) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint16_t region;
};

}  // namespace ioa
