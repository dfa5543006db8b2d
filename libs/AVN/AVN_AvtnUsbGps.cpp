/*
 * Opens a USB link to a GPS unit and sends it aviation regions by whichever of two transfer
 * methods the unit reports. Each transfer first swaps the link through RecreateLink, so m_link is
 * the shared state: whatever was built on GetLink must be gone before the link is reset. A
 * communications error while opening becomes the not responding text.
 */
#include "AVN_AvtnUsbGps.h"

#include "GLO_Exception.h"
#include "IOA_FileSender.h"
#include "IOU_Exception.h"
#include "IOU_UsbLink.h"
#include "WIN_DebugServer.h"
#include "XFR_UsbDevices.h"

namespace avn {

namespace {

void Trace(const char* text) { win::GetUsbDebugServer().WriteText(text); }

// Must not return: RecreateLink goes straight on to found.Get() after calling it.
[[noreturn]] void NotResponding(const char* file, unsigned line) {
    RaiseDeviceError(GpsNotRespondingText, file, line);
}

}  // namespace

AvtnUsbGps_t::AvtnUsbGps_t(const std::wstring& devicePath, win::Event_t& abortEvent)
    : AvtnGps_t(abortEvent), m_devicePath(devicePath), m_lookupTime(xfr::DeviceIdLookupTime) {
    try {
        m_link = std::make_unique<iou::UsbLink_t>(GetAbortEvent(), m_devicePath);
    } catch (const glo::CommunicationsError_t&) {
        NotResponding(__FILE__, __LINE__);
    }
    GetUnitAvdInfo();
}

// Defaulted here because the header only forward-declares UsbLink_t, and unique_ptr needs the
// complete type to delete it.
AvtnUsbGps_t::~AvtnUsbGps_t() = default;

iol::Link_t& AvtnUsbGps_t::GetLink() {
    GLO_ASSERT(m_link != nullptr);
    return *m_link;
}

void AvtnUsbGps_t::RecreateLink() {
    Trace("AVN_AtnUsbGps::RecreateLink entry.\n");
    const std::uint32_t unitId = GetUnitAvdInfo().unitId;
    // From here until the new link is made, GetLink asserts; a failed lookup leaves m_link null
    // and m_devicePath unchanged.
    m_link.reset();
    // The transfer's abort event: a Stop ends the wait for the unit.
    const glo::Optional_t<std::wstring> found = xfr::DeviceId(unitId, m_lookupTime, GetAbortEvent());
    if (!found.IsSet()) {
        Trace("AVN_AtnUsbGps::RecreateLink could not retrieve device ID.\n");
        NotResponding(__FILE__, __LINE__);
    }
    m_devicePath = found.Get();
    try {
        m_link = std::make_unique<iou::UsbLink_t>(GetAbortEvent(), m_devicePath);
    } catch (const glo::CommunicationsError_t&) {
        Trace("AVN_AtnUsbGps::RecreateLink could not construct new link.\n");
        NotResponding(__FILE__, __LINE__);
    }
    m_link->SetTimeout(RecreatedLinkTimeout);
    Trace("AVN_AtnUsbGps::RecreateLink success.\n");
}

void AvtnUsbGps_t::Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                            thr::PhasedProgress_t<ioa::Phase_t>& progress) {
    // Checked before RecreateLink, so a refused size leaves the present link alone.
    CheckTransferSize(size);
    RecreateLink();
    const std::int32_t method = GetUnitAvdInfo().transferKind;
    const auto id = static_cast<std::int16_t>(region);
    switch (method) {
    case ioa::UnitAVDInfo_t::RegionFileTransfer: {
        // Held by pointer so that the handler can destroy it before RecreateLink drops the link it
        // uses.
        auto sender = std::make_unique<ioa::FileSender_t>(GetLink());
        sender->Start(id);
        try {
            sender->WaitReady(id, progress);
        } catch (const iou::Exception_t&) {
            // The unit went away while preparing; it is found again, and
            // the data goes to it without waiting once more.
            sender.reset();
            RecreateLink();
            sender = std::make_unique<ioa::FileSender_t>(GetLink());
        }
        // Start and WaitReady are not given the stream, so even after a reconnect it is sent from
        // where the caller left it.
        sender->SendFile(id, size, data, progress);
        break;
    }
    case ioa::UnitAVDInfo_t::AvdTransfer: {
        ioa::AVDChannel_t channel(GetLink());
        channel.PrepareMemory(progress);
        channel.SendData(size, data, progress);
        break;
    }
    default: throw glo::Assert_t(__FILE__, __LINE__);
    }
}

glo::AutoPtr_t<AvtnDevice_t> AvtnUsbGps_t::Clone(win::Event_t& abortEvent) {
    m_link.reset();
    glo::AutoPtr_t<AvtnUsbGps_t> clone(new AvtnUsbGps_t(m_devicePath, abortEvent));
    // The constructor sets the default lookup time, so a changed one is carried over.
    clone->m_lookupTime = m_lookupTime;
    return glo::AutoPtr_t<AvtnDevice_t>(std::move(clone));
}

}  // namespace avn
