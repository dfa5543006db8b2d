#include "DVX_UsbGps.h"

#include "BIO_Channel.h"
#include "IOA_Channel.h"
#include "IOU_UsbLink.h"
#include "WIN_Utilities.h"

#include <string>

namespace dvx {

namespace {

constexpr std::uint32_t UnitIdText = 5852;  // "Unit ID"

}  // namespace

UsbGps_t::UsbGps_t(const std::wstring& devicePath, CapabilitiesFinderList_t& capabilities)
    : m_devicePath(devicePath) {
    ioa::Protocols_t protocols;
    ioa::ProductData_t productData;
    {
        win::Event_t abort(true, false);
        iou::UsbLink_t link(abort, m_devicePath);
        ioa::Channel_t channel(link);
        protocols = channel.GetProtocols();
        productData = channel.GetProductData();
        const std::wstring suffix = win::ResourceString_t(UnitIdText, __FILE__, __LINE__).GetText() + L" " +
                                    std::to_wstring(link.GetUnitId());
        m_name = channel.GetDisplayName(suffix);
    }
    Initialize(protocols, productData, capabilities);
}

UsbGps_t::~UsbGps_t() = default;

const std::wstring& UsbGps_t::GetName() { return m_name; }

glo::AutoPtr_t<iol::Link_t> UsbGps_t::OpenLink(win::Event_t& abort) {
    return glo::AutoPtr_t<iol::Link_t>(new iou::UsbLink_t(abort, m_devicePath));
}

std::uint32_t UsbGps_t::GetUnitId() {
    const win::CriticalSectionLock_t lock(GetUnitLock());
    win::Event_t abort(true, false);
    const iou::UsbLink_t link(abort, m_devicePath);
    return link.GetUnitId();
}

glo::Time_t UsbGps_t::GetDateTime() {
    ioa::TimeData_t time;
    Exchange([&time](ioa::Channel_t& channel) { time = channel.GetTimeData(); });
    return glo::Time_t(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

bio::ImageList_t& UsbGps_t::GetImageList(bio::ImageList_t& list) {
    const win::CriticalSectionLock_t lock(GetUnitLock());
    win::Event_t abort(true, false);
    iou::UsbLink_t link(abort, m_devicePath);
    bio::Channel_t channel(link);
    list = channel.GetImageList();
    return list;
}

}  // namespace dvx
