/*
 * Runs a record's read or write callback on a frame stream, keeping the packet id and stream
 * checks in one place.
 */
#include "IOD_Interfaces.h"

#include "GLO_Exception.h"
#include "IOL_Exception.h"

namespace iod {

void ReadFromFrame(const iol::Packet_t& packet, const iol::Frame_t& frame,
                   const std::function<void(bin::istream&)>& read) {
    GLO_ASSERT(frame.GetId() == packet.GetPacketId());
    iol::FrameStream_t in(frame);
    read(in);
    // Record readers report bad values by setting failbit; here that becomes the exception.
    if (in.fail()) {
        throw iol::BadFrame_t(__FILE__, __LINE__, frame);
    }
}

iol::Frame_t WriteToFrame(const iol::Packet_t& packet, const std::function<void(bin::ostream&)>& write) {
    iol::FrameStream_t out;
    write(out);
    GLO_ASSERT(out.good());
    return iol::Frame_t(packet.GetPacketId(), out);
}

}  // namespace iod
