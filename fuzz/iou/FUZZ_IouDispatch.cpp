// Raw USB packets as the link's readers hand them over: the input is a run
// of packets, each preceded by its length (16 bits, little-endian; cut to
// what is left). A damaged packet may only raise iou::Exception_t; whatever
// was queued is a whole application packet of its stated size.
#include "FUZZ_Support.h"

#include "IOU_Exception.h"
#include "IOU_UsbReceiver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void CheckQueued(iou::UsbReceiver_t& receiver) {
    while (const std::optional<iou::UsbReceiver_t::Packet_t> packet = receiver.TakePacket()) {
        const iol::RawBytes_t& bytes = **packet;
        const std::uint8_t* p = bytes.GetBytes();
        const std::uint32_t size = std::uint32_t{p[8]} | (std::uint32_t{p[9]} << 8) | (std::uint32_t{p[10]} << 16) |
                                   (std::uint32_t{p[11]} << 24);
        if (bytes.GetUsed() < iou::UsbHeaderSize || p[0] != iou::ApplicationLayer ||
            size != bytes.GetUsed() - iou::UsbHeaderSize) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    iou::UsbReceiver_t receiver;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        at += 2;
        // As a reader fills it: in pieces of its growth step.
        iou::UsbReceiver_t::Packet_t packet(new iol::RawBytes_t(64, 64));
        std::size_t copied = 0;
        while (copied < length) {
            const std::size_t piece = std::min<std::size_t>(64, length - copied);
            std::memcpy(packet->PrepareRead(), data + at + copied, piece);
            packet->AddUsed(static_cast<std::uint32_t>(piece));
            copied += piece;
        }
        at += length;
        try {
            receiver.Dispatch(packet);
        } catch (const iou::Exception_t&) {
            // a malformed packet
        }
        CheckQueued(receiver);
        if (receiver.GetMaxDataSize() > iou::LargestTransferSize) {
            std::abort();
        }
    }
    return 0;
}
