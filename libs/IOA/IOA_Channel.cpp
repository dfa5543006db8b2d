/*
 * Opens the conversation with a unit and then serves requests over the same link. The constructor
 * runs the handshake, which fills the product data and the protocol list that the later checks and
 * names rely on. A request sends its question and blocks for the answer, so requests run one after
 * another. A cancel is tracked in two places, the link's abort event and m_cancelRequested,
 * because AbortTransfer has to clear the event before it can tell the unit.
 */
#include "IOA_Channel.h"

#include "IOA_Exception.h"
#include "IOA_FileSender.h"
#include "IOA_Packet.h"
#include "WIN_Delay.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <algorithm>

namespace ioa {

namespace {

constexpr ProtocolEntry_t A010{'A', 10};
constexpr ProtocolEntry_t A601{'A', 601};
constexpr ProtocolEntry_t T001{'T', 1};

}  // namespace

Channel_t::Channel_t(iol::Link_t& link) : m_link(link) { Handshake(); }

Channel_t::~Channel_t() = default;

void Channel_t::Handshake() {
    m_link.SendPacket(iol::EmptyPacket_t(ProductRequestId), m_link.GetTimeout());
    m_link.GetPacket(m_productData, m_link.GetTimeout());
    // A scratch list, used only to learn whether the product table knows the unit. m_protocols
    // must stay empty until the wait is over, since its emptiness is what shows that no list came.
    Protocols_t known;
    LookUpProtocols(m_productData, known);
    std::uint32_t listWait = ProtocolListTimeout;
    if (const auto* acknowledged = dynamic_cast<const iol::AcknowledgedLinkIntf_t*>(&m_link)) {
        // Our ACK of the product data lost, the list comes only behind the
        // product data's next sending (after which the wait runs again).
        listWait = known.IsEmpty() ? listWait + acknowledged->GetUnitResendTime()
                                   : std::max(listWait, acknowledged->GetUnitRepeatTime());
    }
    try {
        m_link.GetPacket(m_protocols, listWait);
    } catch (const glo::Timeout_t&) {
        // An older unit sends no list: the product table stands in below.
    }
    if (!m_protocols.IsEmpty()) {
        CompleteProtocols(m_productData, m_protocols);
    } else {
        LookUpProtocols(m_productData, m_protocols);
    }
    if (m_protocols.IsEmpty()) {
        throw InvalidProtocolInformation_t(__FILE__, __LINE__);
    }
    // Has to follow the completed list, because T001 may come from the unit or from the built-in
    // table. The switch is set either way, so a link used before does not keep an earlier unit's
    // setting.
    if (auto* longFrames = dynamic_cast<iol::LongFramesIntf_t*>(&m_link)) {
        longFrames->SetLongFramesAllowed(m_protocols.Contains(T001));
    }
    m_link.SendPacket(DataRqst_t(), m_link.GetTimeout());
}

void Channel_t::SendCommand(std::uint16_t command) { m_link.SendPacket(CommandPacket_t(command), m_link.GetTimeout()); }

std::uint16_t Channel_t::ReceiveRecordCount(const std::vector<std::uint16_t>& recordIds) {
    // The link is told the ids before the count is read, so it knows which frames to count when
    // the records start.
    m_link.TakesRecords(recordIds);
    RecordsPacket_t records;
    m_link.GetPacket(records, m_link.GetTimeout());
    return records.GetValue();
}

void Channel_t::SendTransferComplete(std::uint16_t command) {
    m_link.SendPacket(TransferCompletePacket_t(command), m_link.GetTimeout());
}

void Channel_t::WaitTransferComplete(std::uint16_t command, const std::vector<std::uint16_t>& recordIds) {
    // A record after the announced count is never passed over on the way to
    // the completion: the data would come back short and be told whole.
    TransferCompletePacket_t complete;
    std::vector<iol::EmptyPacket_t> records;
    for (const std::uint16_t id : recordIds) {
        records.emplace_back(id);
    }
    // The completion sits at index 0, so any other index from GetAnyPacket is a record. The
    // pointers refer into the records vector, which must be filled before this point: growing it
    // later would move its elements and leave them dangling.
    std::vector<iol::Packet_t*> wanted{&complete};
    for (iol::EmptyPacket_t& record : records) {
        wanted.push_back(&record);
    }
    if (m_link.GetAnyPacket(wanted, m_link.GetTimeout()) != 0) {
        throw UnannouncedRecord_t(__FILE__, __LINE__, command);
    }
    if (complete.GetValue() != command) {
        throw Exception_t(__FILE__, __LINE__);
    }
}

void Channel_t::AbortTransfer() {
    const win::Handle_t event = m_link.GetAbortEvent().GetHandle().Duplicate();
    // Taking the event as an auto-reset wait tells in one step whether a
    // cancel was pending and clears it, so none slips in between.
    if (win::WaitForSingle(win::Waitable_t{event.Get(), win::WaitKind_t::AutoReset}, 0) == win::WaitObject0) {
        // Kept because the event is about to be cleared; without it IsCancelRequested would forget
        // the cancel that led here.
        m_cancelRequested = true;
    }
    win::ResetEvent(event);
    SendClosingPacket(m_link, CommandPacket_t(command::AbortTransfer), AbortCommandTimeout);
}

bool Channel_t::IsCancelRequested() const {
    return m_cancelRequested || win::WaitForSingle(m_link.GetAbortEvent(), 0) == win::WaitObject0;
}

void Channel_t::Pause() { win::Delay_t::Wait(PauseTime, m_link.GetAbortEvent()); }

void Channel_t::CheckCommandProtocol() const {
    if (!m_protocols.Supports(A010)) {
        throw Exception_t(__FILE__, __LINE__);
    }
}

// The answer object decides which packet is waited for, so each caller must pair the command with
// its matching type. The body lives in this source file, so only code here can instantiate it
// implicitly.
template <typename Answer_t>
void Channel_t::Request(std::uint16_t command, Answer_t& answer) {
    SendCommand(command);
    m_link.GetPacket(answer, m_link.GetTimeout());
}

TimeData_t Channel_t::GetTimeData() {
    TimeData_t time;
    Request(command::TransferTime, time);
    return time;
}

std::uint32_t Channel_t::GetUnitId() {
    UnitIdPacket_t id;
    Request(command::TransferUnitId, id);
    return id.unitId;
}

std::uint32_t Channel_t::GetDisconnectTimeout() {
    DeviceDisconnectTimeout_t timeout;
    Request(command::TransferDisconnectTimeout, timeout);
    return timeout.value;
}

void Channel_t::GetMapRegionInfo(VmapRgnInfo_t& info) { Request(command::TransferMapRegionInfo, info); }

void Channel_t::GetProductInventory(ProductInventory_t& inventory) {
    Request(command::TransferProductInventory, inventory);
}

void Channel_t::GetInitFixData(InitFixData_t& data) { Request(command::TransferInitFixData, data); }

std::wstring Channel_t::GetUnitName() {
    // The question is a packet id of its own and not a device command, so this does not go through
    // Request.
    m_link.SendPacket(iol::EmptyPacket_t(UnitNameRequestId), m_link.GetTimeout());
    UnitNamePacket_t name;
    m_link.GetPacket(name, m_link.GetTimeout());
    return name.name;
}

std::wstring Channel_t::GetSoftwareName() const {
    if (m_productData.descriptions.empty()) {
        return std::wstring();
    }
    const std::wstring& text = m_productData.descriptions.front();
    // The order matters: "Abc Beta Software 2" must become "Abc", but trying " Software" first
    // would give "Abc Beta". The search is case-sensitive, hence the separate lower-case marker.
    for (const wchar_t* marker : {L" Beta Software", L" Software", L" software"}) {
        const std::size_t at = text.find(marker);
        if (at != std::wstring::npos) {
            return text.substr(0, at);
        }
    }
    return text;
}

std::wstring Channel_t::GetDisplayName(const std::wstring& suffix) {
    if (m_protocols.Supports(A601)) {
        std::wstring name;
        try {
            name = GetUnitName();
        } catch (const glo::Exception_t&) {
            // A unit that does not answer is named by its software.
        }
        // An empty name, whether reported or left by a failed request, falls through to the
        // software name. Only that fallback carries the suffix: "Abc" with "COM1" becomes "Abc
        // (COM1)".
        if (!name.empty()) {
            return name;
        }
    }
    std::wstring name = GetSoftwareName();
    if (!suffix.empty()) {
        name += L" (" + suffix + L")";
    }
    return name;
}

void Channel_t::SendRegionFile(std::int16_t region, std::uint32_t byteCount, bin::istream& source,
                               thr::PhasedProgress_t<Phase_t>& progress) {
    // The steps must keep this order, since data may go only after the unit reports the region
    // ready. No packet size is passed on, so a link other than USB gets the sender's default chunk
    // size.
    FileSender_t sender(m_link);
    sender.Start(region);
    sender.WaitReady(region, progress);
    sender.SendFile(region, byteCount, source, progress);
}

void Channel_t::SendClosingPacket(iol::Link_t& link, const iol::Packet_t& packet, std::uint32_t timeout) {
    try {
        // The shorter limit wins: a link time-out of 5000 with a limit of 3000 waits 3000, one of
        // 1000 stays 1000. Callers run this while handling another exception, so one that escaped
        // would replace the transfer's own failure. Only the two types below are dropped.
        link.SendPacket(packet, std::min(link.GetTimeout(), timeout));
    } catch (const glo::CommunicationsError_t&) {
    } catch (const glo::Terminate_t&) {
    }
}

}  // namespace ioa
