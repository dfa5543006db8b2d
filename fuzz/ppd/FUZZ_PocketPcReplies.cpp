// The handheld's side of the desktop-link commands: the input is the replies
// the handheld gives, in call order (each a 16-bit little-endian length and
// that many bytes; a length of 0xFFFF is a failed call). They answer the
// factory (version, unit information, capabilities) and then the device's
// reads: storage locations of both kinds, categories, a waypoint, a track
// description and its points, a file search (the next reply fills the find
// record) and a file read (the next reply's first four bytes are the count
// the handheld claims to have read). Damaged replies may only raise the library's
// documented errors: its own exceptions and the failed assertion that a
// fixed-size value of another size is.
#include "FUZZ_Support.h"
#include "GLO_Exception.h"
#include "PPD_Connection.h"
#include "PPD_Device.h"
#include "PPD_Exception.h"
#include "PPD_File.h"
#include "PPD_RemoteApi.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class ScriptedHandheld_t : public ppd::RemoteApiIntf_t {
public:
    ScriptedHandheld_t(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint32_t GetLastError() override { return 5; }
    ppd::HResult_t InitEx(ppd::RapiInit_t& init) override {
        init.event = std::make_shared<ppd::InitEvent_t>();
        init.event->Signal();
        return 0;
    }
    ppd::HResult_t Uninit() override { return 0; }
    ppd::HResult_t Invoke(const std::string&, const std::string&, std::vector<std::uint8_t>,
                          std::vector<std::uint8_t>& reply) override {
        return Next(reply);
    }
    ppd::RapiHandle_t CeCreateFile(const std::wstring&, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t) override {
        return 1;
    }
    bool CeReadFile(ppd::RapiHandle_t, void* buffer, std::uint32_t count, std::uint32_t* read) override {
        std::vector<std::uint8_t> reply;
        if (Next(reply) != 0 || reply.size() < 4) {
            return false;
        }
        *read = static_cast<std::uint32_t>(reply[0] | reply[1] << 8 | reply[2] << 16 | std::uint32_t{reply[3]} << 24);
        std::copy_n(reply.begin() + 4, std::min<std::size_t>(reply.size() - 4, count),
                    static_cast<std::uint8_t*>(buffer));
        return true;
    }
    bool CeCloseHandle(ppd::RapiHandle_t) override { return true; }
    ppd::RapiHandle_t CeFindFirstFile(const std::wstring&, ppd::FindData_t& data) override {
        std::vector<std::uint8_t> reply;
        if (Next(reply) != 0) {
            return ppd::InvalidRapiHandle;
        }
        std::copy_n(reply.begin(), std::min(reply.size(), data.size()), data.begin());
        return 1;
    }
    bool CeFindClose(ppd::RapiHandle_t) override { return true; }

private:
    ppd::HResult_t Next(std::vector<std::uint8_t>& reply) {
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
    Guarded([] {
        ppd::FindHandle_t found;
        found.Find(L"\\Storage Card\\");
        if (found.IsValid()) {
            static_cast<void>(found.GetSize());
            static_cast<void>(found.GetFileName());
        }
    });
    Guarded([] {
        ppd::File_t file;
        file.Open(L"\\a.img", ppd::GenericRead, ppd::OpenExisting, 0, 0);
        std::array<std::uint8_t, 64> buffer{};
        static_cast<void>(file.Read(buffer.data(), buffer.size()));
    });
    ppd::SetRemoteApi(nullptr);
    return 0;
}
