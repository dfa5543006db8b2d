// Every packet a unit sends, read from a frame: the first byte picks the
// packet, the rest is the frame's data. Damaged data may only raise
// iol::BadFrame_t; a packet that was read must write itself and read back.
#include "FUZZ_Support.h"

#include "IOA_AppPackets.h"
#include "IOA_Packet.h"
#include "IOA_ProductData.h"
#include "IOA_ProductInventory.h"
#include "IOA_Protocols.h"
#include "IOA_TimeData.h"
#include "IOA_Vftp.h"
#include "IOL_Exception.h"

#include <cstdlib>
#include <string>

namespace {

template <typename Packet_t>
void Read(Packet_t& packet, const iol::Frame_t& frame, bool roundTrip) {
    try {
        packet.FromFrame(frame);
    } catch (const iol::BadFrame_t& e) {
        if (e.GetMessage().compare(0, 17, L"Frame: (ID,DATA)\n") != 0) {
            std::abort();
        }
        return;
    }
    if (roundTrip) {
        packet.FromFrame(packet.ToFrame());  // what was read can be written and read again
    }
}

template <typename Packet_t>
void ReadAs(const std::uint8_t* data, std::size_t size, bool roundTrip = true) {
    Packet_t packet;
    Read(packet, iol::Frame_t(packet.GetPacketId(), data, size), roundTrip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 19) {
    case 0: ReadAs<ioa::ProductData_t>(body, length); break;
    case 1: ReadAs<ioa::Protocols_t>(body, length); break;
    case 2: ReadAs<ioa::TimeData_t>(body, length); break;
    case 3: ReadAs<ioa::UnitIdPacket_t>(body, length); break;
    case 4: ReadAs<ioa::UnitNamePacket_t>(body, length); break;
    case 5: ReadAs<ioa::DataRqst_t>(body, length); break;
    case 6: ReadAs<ioa::DeviceDisconnectTimeout_t>(body, length); break;
    case 7: ReadAs<ioa::InitFixData_t>(body, length, false); break;  // sent without data
    case 8: ReadAs<ioa::VmapRgnInfo_t>(body, length); break;
    case 9: ReadAs<ioa::ProductInventory_t>(body, length, false); break;  // only received
    case 10: ReadAs<ioa::VftpRequest_t>(body, length); break;
    case 11: ReadAs<ioa::VftpData_t>(body, length); break;
    case 12: ReadAs<ioa::VftpError_t>(body, length); break;
    case 13: ReadAs<ioa::CommandPacket_t>(body, length); break;
    case 14: ReadAs<ioa::Packet_t<75, std::int16_t>>(body, length); break;
    case 15: ReadAs<ioa::VftpCountPacket_t>(body, length); break;
    case 16: ReadAs<ioa::Packet_t<890, std::uint8_t>>(body, length); break;
    case 17: ReadAs<ioa::Packet_t<876, std::string>>(body, length); break;
    default: ReadAs<ioa::Packet_t<891, std::string>>(body, length); break;
    }
    return 0;
}
