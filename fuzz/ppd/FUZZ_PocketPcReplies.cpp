// The handheld's side of the desktop-link commands: the input is the replies
// the handheld gives, in call order (each a 16-bit little-endian length and
// that many bytes; a length of 0xFFFF is a failed call). They answer the
// factory (version, unit information, capabilities) and then the device's
// reads: storage locations of both kinds, categories, a waypoint, a track
// description and its points. Damaged replies may only raise the library's
// documented errors: its own exceptions and the failed assertion that a
// fixed-size value of another size is.
#include "FUZZ_Support.h"
#include "GLO_Exception.h"
#include "PPD_Connection.h"
#include "PPD_Device.h"
#include "PPD_Exception.h"
#include "PPD_RemoteApi.h"
#include "WIN_Utilities.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class ScriptedHandheld_t : public ppd::RemoteApiIntf_t {
public:
    ScriptedHandheld_t(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    ppd::HResult_t InitEx(ppd::RapiInit_t& init) override {
        init.event = std::make_shared<ppd::InitEvent_t>();
        init.event->Signal();
        return 0;
    }
    ppd::HResult_t Uninit() override { return 0; }
    ppd::HResult_t Invoke(const std::string&, const std::string&, std::vector<std::uint8_t>,
                          std::vector<std::uint8_t>& reply) override {
        reply.clear();
        if (m_at + 2 > m_size) {
            return -1;
        }
        const std::size_t length = m_data[m_at] | static_cast<std::size_t>(m_data[m_at + 1]) << 8;
        m_at += 2;
        if (length == 0xFFFF) {
            return -1;
        }
        const std::size_t taken = std::min(length, m_size - m_at);
        reply.assign(m_data + m_at, m_data + m_at + taken);
        m_at += taken;
        return 0;
    }
    ppd::HResult_t InvokeStream(const std::string&, const std::string&, std::vector<std::uint8_t>,
                                std::unique_ptr<ppd::RapiStreamIntf_t>&) override {
        return -1;
    }
    std::uint32_t GetLastError() override { return 5; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

template <class Step>
void Guarded(Step step) {
    try {
        step();
    } catch (const ppd::Exception_t&) {
    } catch (const glo::Assert_t&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptedHandheld_t handheld(data, size);
    ppd::SetRemoteApi(&handheld);
    Guarded([] {
        const std::unique_ptr<ppd::Device_t> device = ppd::CreateDevice();
        std::vector<ppd::TrovaStorageLocation_t> locations;
        Guarded([&] { device->GetStorageLocations(locations, 1); });
        Guarded([&] { device->GetStorageLocations(locations, 0); });
        std::vector<std::wstring> names(16);
        Guarded([&] { device->GetWaypointCategories(names); });
        Guarded([&] { device->GetWaypoint(0); });
        Guarded([&] {
            if (const auto description = device->GetTrackDescription(0)) {
                std::vector<ppd::TrackPointRecord_t> points(2);
                device->GetTrackPoints({0, 0, 2}, points);
            }
        });
        Guarded([&] {
            if (!locations.empty()) {
                std::vector<std::uint8_t> sink;
                device->GetLocationCbx(locations.front(), sink);
            }
        });
    });
    ppd::SetRemoteApi(nullptr);
    return 0;
}
