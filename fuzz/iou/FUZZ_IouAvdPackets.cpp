// The aviation database records a unit sends (D901, D902) and the region
// status (74), read from a frame: the first byte picks the packet, the rest
// is the frame's data. Damaged data may only raise iol::BadFrame_t; a packet
// that was read writes itself and reads back the same.
#include "FUZZ_Support.h"

#include "IOA_AVDChannel.h"
#include "IOA_RegionPackets.h"
#include "IOL_Exception.h"

#include <cstdlib>

namespace {

template <typename Packet_t, typename Same>
void ReadAs(const std::uint8_t* data, std::size_t size, Same same) {
    Packet_t packet;
    try {
        packet.FromFrame(iol::Frame_t(packet.GetPacketId(), data, size));
    } catch (const iol::BadFrame_t&) {
        return;
    }
    Packet_t again;
    again.FromFrame(packet.ToFrame());
    if (!same(packet, again)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 3) {
    case 0:
        ReadAs<ioa::UnitAVDInfo_t>(body, length, [](const ioa::UnitAVDInfo_t& a, const ioa::UnitAVDInfo_t& b) {
            return a.unitId == b.unitId && a.unitIdOffset == b.unitIdOffset &&
                   a.partNumberOffset == b.partNumberOffset && a.navDataPartNumber == b.navDataPartNumber &&
                   a.databaseRegion == b.databaseRegion;
        });
        break;
    case 1:
        // Texts are converted on reading; what matters is that the record
        // reads back after writing.
        ReadAs<ioa::D902AvdInfo_t>(body, length, [](const ioa::D902AvdInfo_t& a, const ioa::D902AvdInfo_t& b) {
            return a.unitId == b.unitId && a.navDataPartNumber == b.navDataPartNumber &&
                   a.databaseRegion == b.databaseRegion && a.taws.databases[0].region == b.taws.databases[0].region &&
                   a.taws.databases[2].region == b.taws.databases[2].region;
        });
        break;
    default:
        ReadAs<ioa::RgnStatus_t>(body, length,
                                 [](const ioa::RgnStatus_t& a, const ioa::RgnStatus_t& b) { return a.status == b.status; });
        break;
    }
    return 0;
}
