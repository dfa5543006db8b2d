#include "IOS_SerialLink.h"

#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "IOS_BaudPackets.h"
#include "IOS_Exception.h"
#include "IOS_LongFrame.h"
#include "WIN_Delay.h"
#include "WIN_StopWatch.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <tuple>
#include <vector>

namespace ios {
namespace {

constexpr std::uint32_t Unlimited = 0xFFFFFFFF;
constexpr std::uint16_t CommandId = 10;
constexpr std::uint16_t PingCommand = 58;
constexpr std::uint16_t QuietCommand = 8;
constexpr std::uint16_t RecordsId = 27;
constexpr std::uint16_t TransferCompleteId = 12;
constexpr std::uint32_t PingTimeout = 300;
constexpr std::uint32_t ProvingTime = 5000;
// A ping that only asks where the unit listens.
constexpr std::uint32_t ProbeTimeout = 200;
// How often a unit that answers is asked back to 9600.
constexpr int ReturnRounds = 3;
// How often a return to 9600 is begun again after a Stop given meanwhile.
constexpr int ReturnStarts = 4;
// The slowest rate at which a ping and its ACK (about 170 bits) cross the
// line within a probe's time.
constexpr std::uint32_t LowestProbeRate = 1200;
// How long the return to 9600 sends its request at a rate where the unit
// answered a probe (the unit's answer is awaited as long as it takes to
// come again once, GetUnitRepeatTime: a unit that missed our ACK of its answer
// to an earlier request sends that answer first; a unit that lost more is
// asked again by the next round).
constexpr std::uint32_t ReturnRequestTimeout = 1000;
// The longest frame: 255 data bytes.
const iol::Frame_t& LongestFrame() {
    static const iol::Frame_t frame(255, std::vector<std::uint8_t>(255));
    return frame;
}
// The packet a frame carries: a long frame's start names it.
std::uint16_t CarriedId(const iol::Frame_t& frame) {
    const std::vector<std::uint8_t>& data = frame.GetData();
    if (frame.GetId() == LongStartId && data.size() >= 6) {
        return static_cast<std::uint16_t>(data[4] | data[5] << 8);
    }
    return frame.GetId();
}

// The frames that answer a request, by the request: (request id, command or
// -1 for any data, answer ids).
struct AnswerRule_t {
    std::uint16_t request;
    int command;
    std::uint16_t answers[2];
};
constexpr AnswerRule_t AnswerRules[] = {
    {254, -1, {255, 255}},                                   // product request: product data
    {BaudRqst_t::PacketId, -1, {BaudAcpt_t::PacketId, BaudAcpt_t::PacketId}},
    {89, -1, {91, 92}},                                      // file request: count or refusal
    {526, -1, {525, 525}},                                   // unit name
    {75, -1, {74, 74}},                                      // region start: its status
    {CommandId, 3, {RecordsId, RecordsId}},                  // the records commands: the count
    {CommandId, 4, {RecordsId, RecordsId}},
    {CommandId, 6, {RecordsId, RecordsId}},
    {CommandId, 7, {RecordsId, RecordsId}},
    {CommandId, 121, {RecordsId, RecordsId}},
    {CommandId, 5, {14, 14}},                                // date and time
    {CommandId, 13, {CommandId, CommandId}},                 // aviation memory ready: 10 carrying 12
    {CommandId, 14, {38, 38}},                               // unit id
    {CommandId, 32, {69, 69}},                               // the screen
    {CommandId, 63, {95, 95}},                               // map region information
    {CommandId, 151, {247, 247}},                            // product inventory
    {CommandId, 644, {1501, 1501}},                          // initial-fix data
    {CommandId, 685, {1523, 1523}},                          // disconnect time-out
    {888, -1, {889, 889}},                                   // images: the category list,
    {890, -1, {891, 891}},                                   // a category's name,
    {877, -1, {878, 878}},                                   // the image list,
    {875, -1, {876, 876}},                                   // an image's name,
    {879, -1, {880, 880}},                                   // its description,
    {881, -1, {882, 882}},                                   // a transfer's handle,
    {886, -1, {887, 887}},                                   // the palette,
    {884, -1, {885, 885}},                                   // the data that follows,
    {887, -1, {886, 886}},                                   // our palette: the first handle,
    {885, -1, {884, 884}},                                   // our data: the next handle
};

bool Expired(std::uint32_t timeout, const win::StopWatch_t& watch) {
    return timeout != Unlimited && watch.GetElapsed() > timeout;
}

iol::Frame_t AckFrame(std::uint16_t id) {
    return iol::Frame_t(AckId, std::vector<std::uint8_t>{static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)});
}

class LinkIo_t : public LongFrameIo_t {
public:
    LinkIo_t(SerialLink_t& link, std::uint32_t timeout) : m_link(link), m_timeout(timeout) {}
    iol::Frame_t NextFrame() override { return m_link.ReceiveData(m_timeout); }
    void Answer(const iol::Frame_t& answer) override { m_link.SendAcknowledged(LowLevelFrame_t(answer), m_timeout); }

private:
    SerialLink_t& m_link;
    std::uint32_t m_timeout;
};

}  // namespace

const std::set<std::uint32_t>& SerialLink_t::SupportedRates() {
    static const std::set<std::uint32_t> rates{110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    return rates;
}

class SerialLink_t::RateRequest_t {
public:
    explicit RateRequest_t(SerialLink_t& link) : m_link(link) { m_link.m_rateAwaited = true; }
    ~RateRequest_t() { m_link.m_rateAwaited = false; }
    RateRequest_t(const RateRequest_t&) = delete;
    RateRequest_t& operator=(const RateRequest_t&) = delete;

private:
    SerialLink_t& m_link;
};

SerialLink_t::SerialLink_t(win::Event_t& abortEvent, const std::wstring& portName, std::uint32_t baudRate)
    : iol::Link_t(abortEvent), m_portName(portName) {
    m_port.OpenForGps(portName, baudRate, abortEvent.GetHandle().GetWaitable());
    m_transmitter.emplace(m_port, abortEvent.GetHandle());
    m_receiver.emplace(m_port);
    SetTimeout(std::max(iol::DefaultTimeout, GetUnitResendTime()));
}

SerialLink_t::~SerialLink_t() = default;

void SerialLink_t::Transmit(const iol::Frame_t& frame, std::uint32_t writeTimeout) {
    m_transmitter->Send(frame, writeTimeout);
}

void SerialLink_t::TransmitPacket(const iol::Packet_t& packet) { Transmit(LowLevelFrame_t(packet.ToFrame())); }

void SerialLink_t::Resend(const LowLevelFrame_t& frame, int& resends) {
    if (++resends > MaxResends) {
        throw Exception_t(__FILE__, __LINE__,
                          L"The unit refused packet " + std::to_wstring(frame.GetId()) + L" " +
                              std::to_wstring(MaxResends) + L" times.");
    }
    Transmit(frame);
}

std::uint32_t SerialLink_t::LineTime(const iol::Frame_t& frame) const {
    // Every byte may go doubled, at ten bits a byte.
    const std::uint64_t lineBytes = 2 * (std::uint64_t{frame.GetSize()} + 3) + 3;
    const std::uint32_t rate = m_port.GetBaudRate();
    return rate == 0 ? 0 : static_cast<std::uint32_t>(lineBytes * 10000 / rate);
}

std::uint32_t SerialLink_t::AttemptTime(const iol::Frame_t& frame, std::uint32_t timeout) const {
    const std::uint32_t wait = m_unitAcksLate ? LongestUnitAckWait : OurAckWait;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{wait} + LineTime(frame), timeout));
}

std::uint32_t SerialLink_t::GetUnitRepeatTime() const {
    return LongestUnitAckWait + 2 * LineTime(LongestFrame()) + LineTime(AckFrame(0));
}

std::uint32_t SerialLink_t::GetUnitResendTime() const {
    return GetUnitRepeatTime() + LongestUnitAckWait + LineTime(LongestFrame());
}

std::vector<std::uint16_t> SerialLink_t::AnswerIds(const iol::Frame_t& frame) {
    const std::vector<std::uint8_t>& data = frame.GetData();
    const int command = frame.GetId() == CommandId && data.size() >= 2 ? data[0] | data[1] << 8 : -2;
    std::vector<std::uint16_t> answers;
    for (const AnswerRule_t& rule : AnswerRules) {
        if (rule.request == frame.GetId() && (rule.command == -1 || rule.command == command)) {
            answers.assign(std::begin(rule.answers), std::end(rule.answers));
        }
    }
    return answers;
}

bool SerialLink_t::IsAnswer(const iol::Frame_t& frame, const std::vector<std::uint16_t>& answers) {
    return std::find(answers.begin(), answers.end(), CarriedId(frame)) != answers.end();
}

bool SerialLink_t::AnswersSince(const iol::Frame_t& frame, const Await_t* awaiting) const {
    return (awaiting != nullptr && !awaiting->answers.empty() && awaiting->sentAt >= m_last->after &&
            IsAnswer(frame, awaiting->answers)) ||
           (m_request && m_request->sentAt >= m_last->after && IsAnswer(frame, m_request->answers));
}

bool SerialLink_t::IsRecord(const iol::Frame_t& frame) const {
    const std::uint16_t id = frame.GetId();
    if (!m_records) {
        return false;
    }
    const std::vector<std::uint16_t>& takes = m_records->takes;
    return id != RecordsId && id != TransferCompleteId && id != LongSegmentId &&
           id != UnacknowledgedId && m_records->passed.count(CarriedId(frame)) == 0 &&
           (takes.empty() || std::find(takes.begin(), takes.end(), CarriedId(frame)) != takes.end());
}

void SerialLink_t::TakesRecords(const std::vector<std::uint16_t>& ids) {
    // The count may be in already, read while the command awaited its ACK.
    m_takes = ids;
    if (m_records) {
        m_records->takes = ids;
    }
}

void SerialLink_t::Decide(bool complete) {
    if (!m_records) {
        return;
    }
    std::uint64_t certain = m_records->taken;
    std::vector<Inbound_t*> open;
    for (Inbound_t& in : m_inbox) {
        if (in.record && in.fate == Inbound_t::Fate_t::Open) {
            open.push_back(&in);
        } else if (in.record && in.fate == Inbound_t::Fate_t::Take) {
            ++certain;
        }
    }
    if (open.empty() || (!complete && certain < m_records->announced)) {
        return;
    }
    // Exactly the excess over the count are resends: all of them once every
    // record announced is in.
    const std::uint64_t total = certain + open.size();
    const std::uint64_t over = total > m_records->announced ? total - m_records->announced : 0;
    const std::uint64_t excess = std::min<std::uint64_t>(over, open.size());
    // Which ones matters only between runs (Heard_t: Equal). Those that
    // came after the unit refused our ACK go first; of the rest, a run
    // gives up the excess left only where no other run could.
    std::uint64_t refused = 0;
    std::set<std::uint64_t> slack;  // runs with frames not refused
    for (const Inbound_t* in : open) {
        refused += in->refused ? 1 : 0;
        if (!in->refused) {
            slack.insert(in->run);
        }
    }
    const std::uint64_t unrefused = open.size() - refused;
    if (refused > excess || (excess - refused != 0 && excess - refused != unrefused && slack.size() > 1)) {
        m_inbox.clear();
        m_records.reset();
        throw Exception_t(__FILE__, __LINE__,
                          L"The unit sent a record again where the records' count cannot tell which one.");
    }
    std::uint64_t left = excess - refused;
    for (auto in = open.rbegin(); in != open.rend(); ++in) {
        if ((*in)->refused) {
            (*in)->fate = Inbound_t::Fate_t::Drop;
        } else if (left > 0) {
            (*in)->fate = Inbound_t::Fate_t::Drop;
            --left;
        } else {
            (*in)->fate = Inbound_t::Fate_t::Take;
        }
    }
}

void SerialLink_t::EndRecords() {
    for (Inbound_t& in : m_inbox) {
        if (in.fate == Inbound_t::Fate_t::Open) {
            in.fate = Inbound_t::Fate_t::Take;
        }
    }
    m_records.reset();
}

std::optional<iol::Frame_t> SerialLink_t::NextInbound() {
    while (!m_inbox.empty() && m_inbox.front().fate != Inbound_t::Fate_t::Open) {
        Inbound_t in = std::move(m_inbox.front());
        m_inbox.pop_front();
        if (in.fate == Inbound_t::Fate_t::Drop) {
            continue;
        }
        if (m_records) {
            m_records->lastCounted = in.record;
            m_records->taken += in.record ? 1 : 0;
        }
        return std::move(in.frame);
    }
    return std::nullopt;
}

void SerialLink_t::PassedOver(const iol::Frame_t& frame) {
    if (!m_records || !m_records->lastCounted) {
        return;
    }
    // None of the records the count holds, nor any frame of its id.
    m_records->lastCounted = false;
    --m_records->taken;
    m_records->passed.insert(CarriedId(frame));
    for (Inbound_t& in : m_inbox) {
        if (in.record && !IsRecord(in.frame)) {
            in.record = false;
            if (in.fate == Inbound_t::Fate_t::Open) {
                in.fate = Inbound_t::Fate_t::Take;
            }
        }
    }
    Decide(false);
}

void SerialLink_t::Acknowledge(const iol::Frame_t& frame, Heard_t heard) {
    if (frame.GetId() != UnacknowledgedId) {
        // What is on the line before the ACK goes out was sent before the
        // unit had it (Heard_t::Copy).
        Absorb();
        Transmit(AckFrame(frame.GetId()));
    }
    const bool record = heard == Heard_t::Equal || (heard == Heard_t::Data && IsRecord(frame));
    const bool refused = m_ackRefused;
    m_ackRefused = false;
    m_last = Acknowledged_t{frame, m_receiver->GetNextNumber(), record};
    if (heard == Heard_t::Repeat) {
        return;
    }
    if (heard == Heard_t::Equal) {
        m_inbox.push_back(Inbound_t{frame, Inbound_t::Fate_t::Open, true, m_runs, refused});
        Decide(false);
        return;
    }
    ++m_runs;
    if (m_request && IsAnswer(frame, m_request->answers)) {
        m_request.reset();
    }
    const std::vector<std::uint8_t>& data = frame.GetData();
    if (frame.GetId() == RecordsId && data.size() >= 2) {
        EndRecords();
        m_records = Records_t{};
        m_records->announced = static_cast<std::uint32_t>(data[0] | data[1] << 8);
        m_records->takes = m_takes;
        m_takes.clear();
    }
    m_inbox.push_back(Inbound_t{frame, Inbound_t::Fate_t::Take, record, m_runs, refused});
    if (frame.GetId() == TransferCompleteId && m_records) {
        Decide(true);
        m_records.reset();
    } else {
        Decide(false);  // a record may fill the count
    }
}

SerialLink_t::Heard_t SerialLink_t::Classify(const iol::Frame_t& frame, const Await_t* awaiting) {
    const std::uint16_t id = frame.GetId();
    const bool before = awaiting != nullptr && m_receiver->GetLastNumber() < awaiting->sentAt;
    if (id == AckId) {
        if (awaiting == nullptr) {
            return Heard_t::OtherAck;
        }
        if (frame.GetSize() == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        return before || frame.GetData()[0] != static_cast<std::uint8_t>(awaiting->frame.GetId()) ? Heard_t::OtherAck
                                                                                                  : Heard_t::Ack;
    }
    if (id == NakId) {
        return Heard_t::Nak;
    }
    // A frame the unit sends again is no new word of it, its abort packet
    // included (the ready status of a region, say, whose ACK went astray).
    if (m_last && id != UnacknowledgedId && id == m_last->frame.GetId() && frame.GetData() == m_last->frame.GetData()) {
        if (m_receiver->GetLastNumber() < m_last->after) {
            return Heard_t::Copy;
        }
        if (!AnswersSince(frame, awaiting)) {
            // Long frames' pieces answer one another: never records in a row.
            return m_last->record && IsRecord(frame) && id != LongStartId ? Heard_t::Equal : Heard_t::Repeat;
        }
    }
    if (awaiting != nullptr && awaiting->abortId && id == *awaiting->abortId) {
        return Heard_t::UnitAbort;
    }
    if (id == BaudAcpt_t::PacketId && !m_rateAwaited) {
        return Heard_t::Leftover;
    }
    return Heard_t::Data;
}

bool SerialLink_t::NakIfData(const BadRcvBlock_t& bad) {
    // A block that reads as the unit's ACK or NAK asks for nothing again
    // (Heard_t: damaged blocks). One no longer than an ACK (id, size, two
    // bytes, checksum) may be the unit's NAK of our last ACK, whatever its
    // id reads: our NAK has the unit send that frame again at once.
    constexpr std::size_t AckSize = 5;
    if (bad.GetPacketId() != AckId && bad.GetPacketId() != NakId) {
        Transmit(iol::Frame_t(NakId, std::vector<std::uint8_t>{bad.GetPacketId()}));
    }
    return m_receiver->GetLastSize() <= AckSize;
}

std::size_t SerialLink_t::Absorb() {
    for (;;) {
        try {
            const std::size_t count = m_port.Read(0, Abort());
            m_receiver->Feed(m_port.GetReadBuffer(), count, m_port.GetArrivalTime());
        } catch (const glo::Timeout_t&) {
            return m_receiver->GetQueued();
        }
    }
}

void SerialLink_t::Settle(std::uint32_t copies) {
    const std::uint32_t wait = SettleTime + (copies - 1) * LineTime(AckFrame(AckId));
    const win::StopWatch_t watch;
    for (std::uint32_t elapsed = 0; elapsed < wait; elapsed = watch.GetElapsed()) {
        try {
            const std::size_t count = m_port.Read(wait - elapsed, Abort());
            m_receiver->Feed(m_port.GetReadBuffer(), count, m_port.GetArrivalTime());
        } catch (const glo::Timeout_t&) {
            return;
        }
    }
}

void SerialLink_t::Drain() {
    m_inbox.clear();
    m_records.reset();
    m_port.DiscardInput();
    m_receiver->Discard();
}

SerialLink_t::Await_t SerialLink_t::Prompt(const LowLevelFrame_t& frame, std::uint32_t timeout, Wait_t kind,
                                           std::optional<std::uint16_t> abortId) const {
    // A lost ACK costs one short attempt, not the caller's whole time-out:
    // the frame goes again after every silent attempt until the attempts
    // fill the time-out (three of them at least, as short as it is).
    const std::uint32_t attempt = AttemptTime(frame, timeout);
    std::uint64_t attempts = UINT64_MAX;
    if (timeout != Unlimited) {
        attempts = attempt == 0 ? 3 : std::max<std::uint64_t>(3, (std::uint64_t{timeout} + attempt - 1) / attempt);
    }
    return Await_t{frame, timeout, abortId, kind, attempt, attempts,
                   kind == Wait_t::Request ? AnswerIds(frame) : std::vector<std::uint16_t>(), 0,
                   kind != Wait_t::Probe};
}

void SerialLink_t::SendAcknowledged(const LowLevelFrame_t& frame, std::uint32_t timeout,
                                    std::optional<std::uint16_t> abortId) {
    Await(Prompt(frame, timeout, AnswerIds(frame).empty() ? Wait_t::Plain : Wait_t::Request, abortId));
}

void SerialLink_t::Await(Await_t await) {
    // What was on the line before the frame goes out cannot be its ACK, nor
    // the answer that implies one.
    Absorb();
    await.sentAt = m_receiver->GetNextNumber();
    if (await.frame.GetId() != SegmentAcceptedId && await.frame.GetId() != SegmentRefusedId) {
        EndRecords();  // we speak: the transfer of records is over
        m_takes.clear();  // and the ids named for it with it (a caller names them after its command)
    }
    Transmit(await.frame);
    std::uint32_t copies = 1;
    auto latestSent = std::chrono::steady_clock::now();
    const auto complete = [&] {
        if (!await.answers.empty()) {
            m_request = Request_t{await.answers, await.sentAt};
        }
        if (copies > 1) {
            Settle(copies);
        }
    };
    // Whether the unit ACKs late: its ACK came later after our latest copy
    // (took, at least) than a prompt unit's, or the unit ACKed a copy sent
    // after the first as well (read while the line settled).
    const auto judge = [&](std::chrono::steady_clock::duration took) {
        if (!await.measured) {
            return;
        }
        const std::uint8_t id = static_cast<std::uint8_t>(await.frame.GetId());
        const std::chrono::milliseconds prompt(LineTime(await.frame) + LineTime(AckFrame(id)) + PromptAck);
        m_unitAcksLate = m_unitAcksLate || took > prompt || (copies > 1 && m_receiver->Holds(AckId, id));
    };
    // Answers that are no silence are bounded by the time-out since the
    // last sending.
    win::StopWatch_t watch;
    std::uint64_t silences = 0;
    int resends = 0;
    // A NAK refuses the copy that went out before it: one that was on the
    // line before our latest copy went out (the line doubled it, or it
    // refused a copy that silence had us send again) refused a copy this one
    // replaced already, and is no cause for another; nor is one with the
    // frame's ACK already behind it (the NAK came late, after a copy that
    // went through).
    std::uint64_t latestCopy = await.sentAt;
    for (;;) {
        if (Expired(await.timeout, watch)) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        iol::Frame_t heard;
        try {
            heard = m_receiver->Receive(await.attempt, Abort());
        } catch (const glo::Timeout_t&) {
            if (++silences >= await.attempts) {
                throw;
            }
            latestCopy = m_receiver->GetNextNumber();
            Transmit(await.frame);
            latestSent = std::chrono::steady_clock::now();
            ++copies;
            watch.Start();
            continue;
        } catch (const BadRcvBlock_t& bad) {
            // A damaged ACK or NAK leaves ours to go again when its attempt
            // passes in silence, as after a lost one: the unit that took it
            // then sees a resend, not a new frame right behind the first.
            NakIfData(bad);
            continue;
        }
        const bool before = m_receiver->GetLastNumber() < await.sentAt;
        const Heard_t heardAs = Classify(heard, &await);
        switch (heardAs) {
        case Heard_t::Ack: {
            const auto took = m_receiver->GetLastArrival() - latestSent;
            complete();
            judge(took);
            return;
        }
        case Heard_t::OtherAck:
        case Heard_t::Leftover:
        case Heard_t::Copy:
            break;
        case Heard_t::Nak:
            if (m_receiver->GetLastNumber() >= latestCopy) {
                Absorb();
                if (m_receiver->Holds(AckId, static_cast<std::uint8_t>(await.frame.GetId()))) {
                    break;  // its ACK came behind it: a copy went through
                }
                latestCopy = m_receiver->GetNextNumber();
                Resend(await.frame, resends);  // in place of the copy refused
                latestSent = std::chrono::steady_clock::now();
                ++copies;
            }
            break;
        case Heard_t::UnitAbort:
            throw iol::Abort_t(__FILE__, __LINE__, iol::Abort_t::UnitAborted);
        case Heard_t::Repeat:
        case Heard_t::Equal:
        case Heard_t::Data:
            if (await.kind == Wait_t::Probe) {
                break;  // a leftover of an exchange that ended
            }
            Acknowledge(heard, heardAs);
            if (heardAs == Heard_t::Data && !before && IsAnswer(heard, await.answers)) {
                complete();
                m_request.reset();  // and its answer is in
                return;  // it stands for the ACK that went astray
            }
            break;
        }
    }
}

iol::Frame_t SerialLink_t::ReceiveData(std::uint32_t timeout) {
    win::StopWatch_t watch;
    for (;;) {
        if (std::optional<iol::Frame_t> next = NextInbound()) {
            return std::move(*next);
        }
        if (Expired(timeout, watch)) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        iol::Frame_t frame;
        try {
            frame = m_receiver->Receive(timeout, Abort());
        } catch (const BadRcvBlock_t& bad) {
            // Nothing of ours awaits an ACK: one as short as a NAK refused
            // our last ACK.
            m_ackRefused = NakIfData(bad) || m_ackRefused;
            continue;
        }
        const Heard_t heard = Classify(frame, nullptr);
        switch (heard) {
        case Heard_t::Repeat:
        case Heard_t::Equal:
        case Heard_t::Data:
            Acknowledge(frame, heard);
            watch.Start();  // what follows comes once this ACK is through
            break;
        case Heard_t::Nak:
            m_ackRefused = true;  // of our last ACK: nothing of ours awaits one
            break;
        default:
            break;
        }
    }
}

void SerialLink_t::ExpectSegmentAnswer(std::uint16_t kind, std::uint16_t id, std::uint8_t sequence,
                                       std::uint32_t timeout) {
    const iol::Frame_t answer = ReceiveData(timeout);
    const std::vector<std::uint8_t>& data = answer.GetData();
    if (data.size() < 5 || static_cast<std::uint16_t>(data[0] | data[1] << 8) != kind ||
        static_cast<std::uint16_t>(data[2] | data[3] << 8) != id || data[4] != sequence) {
        throw iol::BadFrame_t(__FILE__, __LINE__, answer);
    }
    if (answer.GetId() != SegmentAcceptedId) {
        throw TransAbort_t(__FILE__, __LINE__);
    }
}

void SerialLink_t::SendLong(const iol::Frame_t& frame, std::uint32_t timeout) {
    // The unit answers the start with 125 when segments follow, else as it
    // answers the packet the start carries whole; each segment with 125.
    const std::vector<std::uint8_t>& data = frame.GetData();
    std::size_t sent = std::min(data.size(), LongStartDataMax);
    const std::vector<std::uint16_t> segmentAnswers{SegmentAcceptedId, SegmentRefusedId};
    const LowLevelFrame_t start(LongStartFrame(frame));
    Await_t await = Prompt(start, timeout, Wait_t::Request);
    await.answers = sent < data.size() ? segmentAnswers : AnswerIds(frame);
    await.kind = await.answers.empty() ? Wait_t::Plain : Wait_t::Request;
    Await(std::move(await));
    if (sent == data.size()) {
        return;
    }
    ExpectSegmentAnswer(LongStartId, frame.GetId(), 0, timeout);
    std::uint8_t sequence = 0;
    while (sent < data.size()) {
        const std::size_t part = std::min(data.size() - sent, LongSegmentDataMax);
        const LowLevelFrame_t segment(LongSegmentFrame(sequence, data.data() + sent, part));
        Await_t next = Prompt(segment, timeout, Wait_t::Request);
        next.answers = segmentAnswers;
        Await(std::move(next));
        ExpectSegmentAnswer(LongSegmentId, frame.GetId(), sequence, timeout);
        sent += part;
        ++sequence;
    }
}

void SerialLink_t::SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) {
    const std::vector<std::uint8_t>& data = frame.GetData();
    if (frame.GetId() == CommandId && data.size() == 2 && (data[0] | data[1] << 8) == QuietCommand) {
        Transmit(LowLevelFrame_t(frame));
        return;
    }
    if (LowLevelFrame_t::Fits(frame)) {
        SendAcknowledged(LowLevelFrame_t(frame), timeout);
        return;
    }
    if (!m_longFramesAllowed) {
        throw iol::BadFrame_t(__FILE__, __LINE__, frame);
    }
    SendLong(frame, timeout);
}

iol::Frame_t SerialLink_t::GetFrame(std::uint32_t timeout) {
    const iol::Frame_t frame = ReceiveData(timeout);
    if (frame.GetId() == LongSegmentId) {
        throw iol::BadFrame_t(__FILE__, __LINE__, frame);
    }
    if (frame.GetId() == LongStartId) {
        LinkIo_t io(*this, timeout);
        return ReceiveLongFrame(frame, io);
    }
    return frame;
}

void SerialLink_t::SendFrameOrAbort(const iol::Frame_t& frame, std::uint32_t timeout, std::uint16_t abortPacketId) {
    SendAcknowledged(LowLevelFrame_t(frame), timeout, abortPacketId);
}

void SerialLink_t::SendFrameAckedLate(const iol::Frame_t& frame, std::uint32_t timeout) {
    // Three sendings at most, a third of the time-out apart: a unit busy
    // with its memory is not sent the frame again every second.
    const LowLevelFrame_t low(frame);
    Await_t await = Prompt(low, timeout, AnswerIds(frame).empty() ? Wait_t::Plain : Wait_t::Request);
    if (timeout != Unlimited) {
        await.attempt = std::max(await.attempt, timeout / 3);
        await.attempts = 3;
    }
    await.measured = false;  // late by design
    Await(std::move(await));
}

// ------------------------------------------------------------- rate change

std::optional<std::uint32_t> SerialLink_t::NearSupportedRate(std::uint32_t rate) {
    std::uint32_t best = 0;
    std::uint64_t bestDifference = UINT64_MAX;
    for (const std::uint32_t supported : SupportedRates()) {
        const std::uint64_t difference = rate > supported ? rate - supported : supported - rate;
        if (difference < bestDifference) {
            best = supported;
            bestDifference = difference;
        }
    }
    if (static_cast<double>(bestDifference) / best <= 0.025) {
        return best;
    }
    return std::nullopt;
}

std::uint32_t SerialLink_t::NearestSupportedRate(std::uint32_t rate) {
    return NearSupportedRate(rate).value_or(DefaultRate);
}

void SerialLink_t::SetPortRate(std::uint32_t rate) {
    const std::uint32_t current = m_port.GetBaudRate();
    win::Delay_t::Wait(current == 0 ? 0 : 140000 / current, Abort());
    m_port.SetBaudRate(rate);
}

std::uint32_t SerialLink_t::StepDownRate(std::uint32_t rate) {
    const std::set<std::uint32_t>& rates = SupportedRates();
    auto at = rates.lower_bound(rate);
    GLO_ASSERT(at != rates.end());
    const std::uint32_t lower = at == rates.begin() ? *at : *std::prev(at);
    win::Delay_t::Wait(m_fallbackWait, Abort());
    SetPortRate(DefaultRate);
    BaudAcpt_t accepted;
    {
        const RateRequest_t request(*this);
        SendPacket(BaudRqst_t(lower), GetTimeout());
        GetPacket(accepted, GetTimeout());
    }
    const std::uint32_t taken = NearestSupportedRate(accepted.GetRate());
    m_unitRates.push_back(taken);
    return taken;
}

void SerialLink_t::Ping(std::uint32_t timeout) {
    const LowLevelFrame_t ping(iol::Frame_t(CommandId, std::vector<std::uint8_t>{PingCommand, 0}));
    Await(Prompt(ping, timeout, Wait_t::Probe));
}

bool SerialLink_t::Answers(std::uint32_t timeout, std::uint64_t attempts) {
    // What the line held came before the probe (the answer to a request a
    // Stop cut short, a frame of an ended exchange, a late ACK of an
    // earlier ping): none of it says where the unit listens now.
    Drain();
    const LowLevelFrame_t ping(iol::Frame_t(CommandId, std::vector<std::uint8_t>{PingCommand, 0}));
    Await_t await = Prompt(ping, timeout, Wait_t::Probe);
    await.attempts = attempts;
    try {
        Await(await);
        return true;
    } catch (const glo::CommunicationsError_t&) {
        return false;
    }
}

void SerialLink_t::FindUnitAfterLostSwitch() {
    // A unit still at the old rate answers a ping; one that went on falls
    // back to 9600 when nothing reaches it, and so does the link.
    if (!Answers(PingTimeout)) {
        win::Delay_t::Wait(m_fallbackWait, Abort());
        SetPortRate(DefaultRate);
    }
}

void SerialLink_t::ChangeBaudRate(std::uint32_t requested) {
    const std::uint32_t current = m_port.GetBaudRate();
    BaudAcpt_t accepted;
    // The unit takes the rate before its answer may be seen.
    m_unitRates.push_back(requested);
    try {
        const RateRequest_t request(*this);
        SendPacket(BaudRqst_t(requested), GetTimeout());
        GetPacket(accepted, GetTimeout());
    } catch (const glo::Timeout_t&) {
        // The unit may have switched and only its answer got lost.
        FindUnitAfterLostSwitch();
        return;
    }
    // The unit switches as soon as its answer is acknowledged: one that took
    // a rate near none the port runs at is as lost as one whose answer was.
    const std::optional<std::uint32_t> near = NearSupportedRate(accepted.GetRate());
    if (!near) {
        FindUnitAfterLostSwitch();
        return;
    }
    std::uint32_t rate = *near;
    m_unitRates.push_back(rate);
    if (rate == current) {
        return;
    }
    SetPortRate(rate);
    // Bytes from before the switch are noise at the new rate.
    Drain();
    win::StopWatch_t watch;
    int failures = 0;
    int proven = 0;
    while (proven < 2) {
        try {
            Ping(PingTimeout);
            ++proven;
        } catch (const glo::CommunicationsError_t&) {
            ++failures;
            proven = 0;
            if (watch.GetElapsed() > ProvingTime || failures == 3) {
                win::Delay_t::Wait(m_fallbackWait, Abort());
                SetPortRate(DefaultRate);
                return;
            }
            rate = StepDownRate(rate);
            SetPortRate(rate);
            Drain();
            watch.Start();
            if (rate == DefaultRate) {
                return;
            }
        }
    }
}

bool SerialLink_t::AskForDefaultRate() {
    // No proving and no stepping down as for a faster rate: 9600 is where
    // the unit goes by itself, and the caller asks again where it answers.
    try {
        const RateRequest_t request(*this);
        SendPacket(BaudRqst_t(DefaultRate), ReturnRequestTimeout);
        BaudAcpt_t accepted;
        GetPacket(accepted, GetUnitRepeatTime());
    } catch (const glo::CommunicationsError_t&) {
        // The unit may have switched and only its answer got lost (or came
        // damaged): where it listens is what the probe finds.
    }
    SetPortRate(DefaultRate);
    return Answers(ProbeTimeout);
}

bool SerialLink_t::ReturnToDefaultRate(std::optional<std::uint32_t> leftAt) {
    // A Stop must not keep the unit away from 9600, neither one already
    // given nor one given while the return runs: the abort event is cleared
    // for the return (the return begun again after a Stop, a few times at
    // most) and set again afterwards.
    win::Event_t& abort = GetAbortEvent();
    struct Restop_t {
        win::Event_t& event;
        bool stopped = false;
        ~Restop_t() {
            if (stopped) {
                event.Set();
            }
        }
    } restop{abort};
    for (int start = 0;; ++start) {
        if (abort.Wait(0)) {
            restop.stopped = true;
            abort.Reset();
        }
        try {
            return ReturnOnce(leftAt);
        } catch (const glo::Terminate_t&) {
            if (start + 1 >= ReturnStarts) {
                abort.Reset();
                restop.stopped = true;
                m_port.SetBaudRate(DefaultRate);  // no wait: the user has asked twice
                return false;
            }
        }
    }
}

bool SerialLink_t::ReturnOnce(std::optional<std::uint32_t> leftAt) {
    // Where the unit may listen: 9600 first, where it goes by itself once a
    // region is complete; then the port's rate, the rates it was asked for
    // or took on this link (the latest first) and the caller's; on a link
    // just opened, every other rate a probe can reach, fastest first, with
    // one ping each.
    const std::uint32_t portRate = m_port.GetBaudRate();
    std::vector<std::uint32_t> candidates{portRate};
    candidates.insert(candidates.end(), m_unitRates.rbegin(), m_unitRates.rend());
    if (leftAt) {
        candidates.push_back(*leftAt);
    }
    struct Rate_t {
        std::uint32_t rate;
        std::uint64_t pings;
    };
    std::vector<Rate_t> others;
    const auto add = [&](std::uint32_t rate, std::uint64_t pings) {
        if (rate != DefaultRate && SupportedRates().count(rate) != 0 &&
            std::none_of(others.begin(), others.end(), [rate](const Rate_t& other) { return other.rate == rate; })) {
            others.push_back(Rate_t{rate, pings});
        }
    };
    for (const std::uint32_t rate : candidates) {
        add(rate, 3);
    }
    if (leftAt) {
        for (auto rate = SupportedRates().rbegin(); rate != SupportedRates().rend(); ++rate) {
            if (*rate >= LowestProbeRate) {
                add(*rate, 1);
            }
        }
    }
    if (portRate != DefaultRate) {
        SetPortRate(DefaultRate);
    }
    // A unit that answers at a rate but is not found at 9600 after it was
    // asked (its answer or our ACK of it lost) is still where it answered:
    // it is asked again there, a few times at most.
    for (int round = 0; round < ReturnRounds; ++round) {
        if (m_port.GetBaudRate() != DefaultRate) {
            SetPortRate(DefaultRate);
        }
        if (Answers(ProbeTimeout)) {
            m_unitRates.clear();
            return true;
        }
        std::vector<Rate_t> reached;
        for (const Rate_t& other : others) {
            SetPortRate(other.rate);
            if (Answers(ProbeTimeout, other.pings)) {
                reached.push_back(Rate_t{other.rate, 3});
                if (AskForDefaultRate()) {
                    m_unitRates.clear();
                    return true;
                }
            }
        }
        if (reached.empty()) {
            break;
        }
        others = reached;
    }
    // Out of reach (gone, or deaf at every rate): the port waits at 9600,
    // where such a unit falls back by itself.
    if (m_port.GetBaudRate() != DefaultRate) {
        SetPortRate(DefaultRate);
    }
    return false;
}

BaudRateNegotiator_t::~BaudRateNegotiator_t() {
    if (!m_armed) {
        return;
    }
    try {
        m_link.ReturnToDefaultRate();
    } catch (...) {
    }
}

void BaudRateNegotiator_t::ChangeBaudRate(std::uint32_t rate) {
    // Armed before the request: a request that fails or is stopped halfway
    // may leave the unit at the new rate all the same.
    m_armed = true;
    m_link.ChangeBaudRate(rate);
}

}  // namespace ios
