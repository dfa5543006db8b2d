// A unit's side of a whole session: the input is the frames the unit sends
// (id as two bytes, little-endian, a length byte and that many data bytes;
// id 0xFFFF stands for a time-out), played through a scripted link to the channel's handshake, a device file
// fetch and the requests. When the script ends the unit is silent (a
// time-out). Damaged sessions may only raise the documented errors.
#include "FUZZ_Support.h"

#include "IOA_Channel.h"
#include "IOA_Exception.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

// Runs a step; the failures damaged input is allowed to cause end it.
bool Step(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const glo::Timeout_t&) {
    } catch (const iol::BadFrame_t&) {
    } catch (const ioa::Exception_t&) {
    } catch (const ioa::VftpTransferError_t&) {
    }
    return false;
}

std::wstring TargetPath() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path path = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                                       ("fuzz-ioa-channel-" + std::to_string(::getpid()) + ".cbx");
    return path.wstring();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    win::Event_t abort(true, false);
    ioltest::FakeLink_t link(abort);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint16_t id = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
        const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        if (id == 0xFFFF) {
            link.QueueTimeout();
        } else {
            link.Queue(iol::Frame_t(id, data + at + 3, length));
        }
        at += 3 + length;
    }

    std::unique_ptr<ioa::Channel_t> channel;
    if (!Step([&] { channel = std::make_unique<ioa::Channel_t>(link); })) {
        return 0;
    }
    const ioa::Protocols_t& protocols = channel->GetProtocols();
    Step([&] { protocols.SupportsA100(); });
    Step([&] { protocols.SupportsRoutes(); });
    Step([&] { protocols.SupportsTracks(); });
    Step([&] { protocols.SupportsA901(); });
    Step([&] { channel->ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"CHARTBAY.CBX"}, TargetPath()); });
    Step([&] { channel->GetUnitId(); });
    Step([&] { channel->GetTimeData(); });
    Step([&] { channel->GetDisplayName(L"USB"); });
    Step([&] {
        ioa::ProductInventory_t inventory;
        channel->GetProductInventory(inventory);
    });
    Step([&] {
        ioa::VmapRgnInfo_t region;
        channel->GetMapRegionInfo(region);
    });
    Step([&] { channel->ReceiveRecordCount(); });
    Step([&] { channel->WaitTransferComplete(7); });
    return 0;
}
