/*
 * Converts the region status, data and complete packets to frames and back. Each FromFrame reads
 * into a local and assigns members only after the read check, so a refused frame changes nothing.
 */
#include "IOA_RegionPackets.h"

#include "impl/IOA_Read.h"

namespace ioa {

void RgnStatus_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint16_t value = 0;
    in >> value;
    // An out-of-range status is marked as a failed read, so 12 is refused by the same check as a
    // frame that is too short.
    if (value > LargestStatus) {
        in.setstate(bin::ios::failbit);
    }
    IOA_REQUIRE_READ(in, frame);
    status = value;
}

iol::Frame_t RgnStatus_t::ToFrame() const {
    impl::Writer_t out;
    out << status;
    return out.Finish(GetPacketId());
}

void RgnData_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint32_t value = 0;
    in >> value;
    IOA_REQUIRE_READ(in, frame);
    offset = value;
    // The check above guarantees the four offset bytes, so begin() + 4 is at most the end; with no
    // bytes after them, data becomes empty.
    data.assign(frame.GetData().begin() + 4, frame.GetData().end());
}

iol::Frame_t RgnData_t::ToFrame() const {
    impl::Writer_t out;
    out << offset;
    out.write(data.data(), static_cast<std::uint32_t>(data.size()));
    return out.Finish(GetPacketId());
}

void RgnCmplt_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint16_t value = 0;
    in >> value;
    IOA_REQUIRE_READ(in, frame);
    region = value;
}

iol::Frame_t RgnCmplt_t::ToFrame() const {
    impl::Writer_t out;
    out << region;
    return out.Finish(GetPacketId());
}

}  // namespace ioa
