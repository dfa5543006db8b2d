#include "DVX_Gps.h"

#include "BIN_Stream.h"
#include "BIO_Gfx.h"
#include "IOA_AVDChannel.h"
#include "IOA_Channel.h"
#include "IOL_Link.h"
#include "WIN_DebugServer.h"
#include "WIN_Encoding.h"

#include <string>

namespace dvx {

namespace {

// Capability codes the common initialiser adds.
constexpr int AviationDatabaseCode = 16;
constexpr int ImageTransferCode = 13;
constexpr int AlwaysCode = 26;

constexpr std::uint8_t RegionRecordType = 'R';

void Trace(const std::string& text) { win::DebugServer_t::Get().WriteText(text); }

}  // namespace

RegionTranferFailure_t::RegionTranferFailure_t(const char* file, unsigned line)
    : glo::CommunicationsError_t(file, line, std::wstring()) {}

Gps_t::Gps_t() = default;

Gps_t::~Gps_t() = default;

void Gps_t::Initialize(const ioa::Protocols_t& protocols, const ioa::ProductData_t& productData,
                       CapabilitiesFinderList_t& finders) {
    finders.FindCapabilities(protocols, m_capabilities);
    m_productData = productData;
    const auto& avdLayouts = ioa::GetBuiltInAvdInfo();
    if (avdLayouts.find(productData.productId) != avdLayouts.end()) {
        m_capabilities.insert(AviationDatabaseCode);
    }
    // The screen formats name every product that transfers images.
    if (bio::FindScreenFormat(productData.productId) != nullptr) {
        m_capabilities.insert(ImageTransferCode);
    }
    m_capabilities.insert(AlwaysCode);
}

const DataTypes_t& Gps_t::GetDataTypes() { return m_capabilities; }

const ioa::ProductData_t& Gps_t::GetProductData() { return m_productData; }

void Gps_t::Exchange(const std::function<void(ioa::Channel_t&)>& body) {
    const win::CriticalSectionLock_t lock(m_unitLock);
    win::Event_t abort(true, false);
    const glo::AutoPtr_t<iol::Link_t> link = OpenLink(abort);
    GLO_ASSERT(link.GetUnchecked() != nullptr);
    ioa::Channel_t channel(*link);
    body(channel);
}

void Gps_t::SetName(const std::wstring& name) {
    Exchange([&name](ioa::Channel_t& channel) {
        ioa::UnitNamePacket_t packet;
        packet.name = name;
        iol::Link_t& link = channel.GetLink();
        link.SendPacket(packet, link.GetTimeout());
    });
}

glo::Optional_t<std::uint64_t> Gps_t::GetMapCapacity() {
    ioa::VmapRgnInfo_t info;
    Exchange([&info](ioa::Channel_t& channel) { channel.GetMapRegionInfo(info); });
    return glo::Optional_t<std::uint64_t>(info.third);
}

ioa::ProductInventory_t Gps_t::GetProductInventory() {
    ioa::ProductInventory_t inventory;
    Exchange([&inventory](ioa::Channel_t& channel) { channel.GetProductInventory(inventory); });
    return inventory;
}

std::uint32_t Gps_t::GetDisconnectTimeout() {
    std::uint32_t timeout = 0;
    Exchange([&timeout](ioa::Channel_t& channel) { timeout = channel.GetDisconnectTimeout(); });
    return timeout;
}

ioa::InitFixData_t Gps_t::DefaultInitFixData() {
    ioa::InitFixData_t data;
    data.first = 255;
    data.second = 255;
    data.value = 0xFFFF;
    return data;
}

ioa::InitFixData_t Gps_t::GetInitFixData() {
    ioa::InitFixData_t data;
    Exchange([&data](ioa::Channel_t& channel) {
        try {
            channel.GetInitFixData(data);
        } catch (const glo::Exception_t&) {
            // Units without the command stay silent: they get the default.
            data = DefaultInitFixData();
        }
    });
    return data;
}

void Gps_t::SendRegionFile(iol::Link_t&, ioa::Channel_t& channel, TransferProgress_t& progress,
                           bin::istream& stream, std::uint32_t size, std::int16_t region) {
    channel.SendRegionFile(region, size, stream, progress);
}

void Gps_t::SendRegions(bin::istream& stream, TransferProgress_t& progress, void* argument) {
    Trace("\ndvx::Gps_t: Start Send Regions");
    for (;;) {
        std::uint32_t length = 0;
        std::uint8_t type = 0;
        stream >> length >> type;
        Trace("\ndvx::Gps_t: Read a Record: " + std::to_string(length) + "\t" + std::string(1, char(type)));
        if (stream.fail()) {
            break;
        }
        if (type != RegionRecordType) {
            stream.ignore(length);
            continue;
        }
        std::uint16_t region = 0;
        std::uint32_t delay = 0;
        std::uint32_t size = 0;
        stream >> region >> delay >> size;
        if (stream.fail()) {
            // A region record cut short ends the file like its end does.
            break;
        }
        Trace("\ndvx::Gps_t: Read a Region: " + std::to_string(region) + "\tDelay Value:" + std::to_string(delay) +
              "\tRegion Size: " + std::to_string(size));
        if (region != 0) {
            Trace("\ndvx::Gps_t: Found a Region to Start Sending: " + std::to_string(region));
            const bool sent = SendRegion(argument, stream, region, size, progress);
            Trace("\ndvx::Gps_t: Region Sent: " + std::to_string(region));
            if (!sent) {
                throw RegionTranferFailure_t(__FILE__, __LINE__);
            }
        } else {
            stream.ignore(size);
        }
        if (delay != 0) {
            Trace("\ndvx::Gps_t: Enforcing a Delay for " + std::to_string(delay));
            progress.SetPhase(ioa::Phase_t::RegionDelay, 0);
        }
    }
    progress.SetPhase(ioa::Phase_t::Complete, 0);
}

bool Gps_t::SendRegion(void*, bin::istream&, std::uint16_t, std::uint32_t, TransferProgress_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

}  // namespace dvx
