/*
 * Converts the small application packets between their fields and wire frames. Each FromFrame
 * reads into locals, passes IOA_REQUIRE_READ and only then assigns the members, so a frame that
 * fails the check leaves the packet as it was. Each ToFrame writes its fields in the order the
 * reader takes them.
 */
#include "IOA_AppPackets.h"

#include "impl/IOA_Read.h"

namespace ioa {

void UnitIdPacket_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint32_t id = 0;
    in >> id;
    IOA_REQUIRE_READ(in, frame);
    unitId = id;
}

iol::Frame_t UnitIdPacket_t::ToFrame() const {
    impl::Writer_t out;
    out << unitId;
    return out.Finish(GetPacketId());
}

void UnitNamePacket_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::wstring text;
    in >> text;
    IOA_REQUIRE_READ(in, frame);
    name = std::move(text);
}

iol::Frame_t UnitNamePacket_t::ToFrame() const {
    impl::Writer_t out;
    out << name;
    return out.Finish(GetPacketId());
}

void DataRqst_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint16_t mask = 0;
    in >> mask;
    IOA_REQUIRE_READ(in, frame);
    std::set<int> read;
    // Bits 13 to 15 are dropped without an error: mask 0x2005 has bits 0, 2 and 13 set and reads
    // as the kinds 0 and 2.
    for (int kind = 0; kind <= 12; ++kind) {
        if ((mask & (1u << kind)) != 0) {
            read.insert(kind);
        }
    }
    kinds = std::move(read);
}

iol::Frame_t DataRqst_t::ToFrame() const {
    std::uint32_t mask = 0;
    for (const int kind : kinds) {
        // Masking with 31 keeps the shift defined for a negative or large kind. Kind 33 sets bit
        // 1; kind 20 sets bit 20, which the 16-bit cast below cuts off.
        mask |= 1u << (static_cast<std::uint32_t>(kind) & 31u);
    }
    impl::Writer_t out;
    out << static_cast<std::uint16_t>(mask);
    return out.Finish(GetPacketId());
}

void DeviceDisconnectTimeout_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint32_t read = 0;
    in >> read;
    IOA_REQUIRE_READ(in, frame);
    value = read;
}

iol::Frame_t DeviceDisconnectTimeout_t::ToFrame() const {
    impl::Writer_t out;
    out << value;
    return out.Finish(GetPacketId());
}

void InitFixData_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint16_t c = 0;
    in >> a >> b >> c;
    IOA_REQUIRE_READ(in, frame);
    first = a;
    second = b;
    value = c;
}

void VmapRgnInfo_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint32_t c = 0;
    in >> a >> b >> c;
    IOA_REQUIRE_READ(in, frame);
    // Read only after the fixed fields have passed their check, so a failure here can only mean
    // that the byte is absent. A value such as 5 sets failbit by hand, and the second check then
    // rejects the frame.
    std::uint8_t last = 0;
    in >> last;
    if (!in) {
        in.clear();  // an older unit: no trailing byte
        last = 0;
    } else if (last > LargestTrailing) {
        in.setstate(bin::ios::failbit);
    }
    IOA_REQUIRE_READ(in, frame);
    first = a;
    second = b;
    third = c;
    trailing = last;
}

iol::Frame_t VmapRgnInfo_t::ToFrame() const {
    impl::Writer_t out;
    out << first << second << third << trailing;
    return out.Finish(GetPacketId());
}

}  // namespace ioa
