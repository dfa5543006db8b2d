#pragma once
// The small packets of the application layer. Multi-byte numbers are
// little-endian; a frame too short for the fixed fields is iol::BadFrame_t;
// bytes after the last field are ignored.

#include "IOL_Packet.h"

#include <cstdint>
#include <set>
#include <string>

namespace ioa {

// Unit id (38): 32 bits. The same id carries the aviation database records.
class UnitIdPacket_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 38;

    UnitIdPacket_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint32_t unitId = 0;
};

// Unit name (525): one zero-terminated text in the user's ANSI code page;
// asked for by an empty packet 526.
class UnitNamePacket_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 525;

    UnitNamePacket_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::wstring name;
};

// Data request (28): a set of data kinds sent as one 16-bit mask. Writing
// sets bit (kind modulo 32) of each kind, cut to 16 bits; reading takes the
// kinds 0 to 12 of the set bits.
class DataRqst_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 28;

    DataRqst_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::set<int> kinds;
};

// The unit's disconnect time-out (1523): 32 bits, in the unit's own measure.
class DeviceDisconnectTimeout_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 1523;

    DeviceDisconnectTimeout_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint32_t value = 0;
};

// Initial-fix data (1501): two bytes and a 16-bit value. The program sends
// it without data (the base packet's frame).
class InitFixData_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 1501;

    InitFixData_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;

    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint16_t value = 0;
};

// Map region information (95): two 16-bit values, a 32-bit value and an
// optional trailing byte 0 to 4 (0 when absent; above 4 is iol::BadFrame_t).
// Written with all four fields.
class VmapRgnInfo_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 95;
    static constexpr std::uint8_t LargestTrailing = 4;

    VmapRgnInfo_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint32_t third = 0;
    std::uint8_t trailing = 0;
};

}  // namespace ioa
