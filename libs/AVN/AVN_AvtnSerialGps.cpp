#include "AVN_AvtnSerialGps.h"

#include "GLO_Exception.h"
#include "IOS_SerialLink.h"
#include "SPO_Exception.h"

namespace avn {

AvtnSerialGps_t::AvtnSerialGps_t(const std::wstring& portName, std::uint32_t baudRate, win::Event_t& abortEvent)
    : AvtnGps_t(abortEvent), m_portName(portName), m_baudRate(baudRate) {
    OpenLink();
    GetUnitAvdInfo();
}

AvtnSerialGps_t::~AvtnSerialGps_t() = default;

void AvtnSerialGps_t::OpenLink() {
    m_link.reset();
    try {
        auto link = std::make_unique<ios::SerialLink_t>(GetAbortEvent(), m_portName, ios::SerialLink_t::DefaultRate);
        // A unit an earlier transfer left at the target's rate (a cable
        // pulled in mid-transfer) is asked back to 9600 before it is spoken to.
        link->ReturnToDefaultRate(m_baudRate);
        m_link = std::move(link);
    } catch (const spo::PortRefused_t& refused) {
        RaiseDeviceError(refused.GetMessage(), __FILE__, __LINE__);
    } catch (const glo::CommunicationsError_t&) {
        RaiseDeviceError(GpsNotRespondingText, __FILE__, __LINE__);
    }
}

iol::Link_t& AvtnSerialGps_t::GetLink() {
    GLO_ASSERT(m_link != nullptr);
    return *m_link;
}

void AvtnSerialGps_t::Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                               thr::PhasedProgress_t<ioa::Phase_t>& progress) {
    CheckTransferSize(size);
    OpenLink();
    const std::int32_t method = GetUnitAvdInfo().transferKind;
    ios::SerialLink_t& link = dynamic_cast<ios::SerialLink_t&>(GetLink());
    // The product data exchange runs at 9600 baud.
    ioa::AVDChannel_t channel(link);
    // Declared after the channel, so the unit and the port are back at 9600
    // before the channel goes, however the transfer ends (a Stop and a
    // failed rate change included).
    ios::BaudRateNegotiator_t guard(link);
    guard.ChangeBaudRate(m_baudRate);
    switch (method) {
    case ioa::UnitAVDInfo_t::RegionFileTransfer:
        channel.SendRegionFile(static_cast<std::int16_t>(region), size, data, progress);
        break;
    case ioa::UnitAVDInfo_t::AvdTransfer:
        channel.PrepareMemory(progress);
        channel.SendData(size, data, progress);
        break;
    default: throw glo::Assert_t(__FILE__, __LINE__);
    }
}

glo::AutoPtr_t<AvtnDevice_t> AvtnSerialGps_t::Clone(win::Event_t& abortEvent) {
    m_link.reset();
    return glo::AutoPtr_t<AvtnDevice_t>(new AvtnSerialGps_t(m_portName, m_baudRate, abortEvent));
}

}  // namespace avn
