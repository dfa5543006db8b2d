#include "IOS_SerialLink.h"

#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "IOS_BaudPackets.h"
#include "IOS_Exception.h"
#include "IOS_LongFrame.h"
#include "WIN_Delay.h"
#include "WIN_StopWatch.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <vector>

namespace ios {
namespace {

constexpr std::uint32_t Unlimited = 0xFFFFFFFF;
constexpr std::uint16_t CommandId = 10;
constexpr std::uint16_t PingCommand = 58;
constexpr std::uint16_t QuietCommand = 8;
constexpr std::uint32_t PingTimeout = 300;
constexpr std::uint32_t ProvingTime = 5000;
// The unit sends a frame again when a second has passed without its ACK; a
// frame of ours waits as long for its ACK, beyond the frame's time on the
// line.
constexpr std::uint32_t AckWait = 1000;
// A ping that only asks where the unit listens.
constexpr std::uint32_t ProbeTimeout = 200;
// How often a unit that answers is asked back to 9600.
constexpr int ReturnRounds = 3;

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

SerialLink_t::SerialLink_t(win::Event_t& abortEvent, const std::wstring& portName, std::uint32_t baudRate)
    : iol::Link_t(abortEvent), m_portName(portName) {
    m_port.OpenForGps(portName, baudRate);
    m_transmitter.emplace(m_port, abortEvent.GetHandle());
    m_receiver.emplace(m_port);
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

std::uint32_t SerialLink_t::AttemptTime(const iol::Frame_t& frame, std::uint32_t timeout) const {
    // Every byte may go doubled, at ten bits a byte.
    const std::uint64_t lineBytes = 2 * (std::uint64_t{frame.GetSize()} + 3) + 3;
    const std::uint32_t rate = m_port.GetBaudRate();
    const std::uint64_t attempt = AckWait + (rate == 0 ? 0 : lineBytes * 10000 / rate);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(attempt, timeout));
}

bool SerialLink_t::IsRepeat(const iol::Frame_t& frame) const {
    return m_lastData && frame.GetId() != UnacknowledgedId && frame.GetId() == m_lastData->GetId() &&
           frame.GetData() == m_lastData->GetData();
}

void SerialLink_t::Acknowledge(const iol::Frame_t& frame) {
    if (frame.GetId() != UnacknowledgedId) {
        Transmit(AckFrame(frame.GetId()));
    }
    m_lastData = frame;
}

void SerialLink_t::SendAcknowledged(const LowLevelFrame_t& frame, std::uint32_t timeout,
                                    std::optional<std::uint16_t> abortId) {
    // A lost ACK costs one short attempt, not the caller's whole time-out:
    // the frame goes again after every silent attempt until the attempts
    // fill the time-out (three of them at least, as short as it is). Answers
    // that are no silence are bounded by the time-out since the last
    // sending.
    Transmit(frame);
    const std::uint32_t attempt = AttemptTime(frame, timeout);
    std::uint64_t attempts = UINT64_MAX;
    if (timeout != Unlimited) {
        attempts = attempt == 0 ? 3 : std::max<std::uint64_t>(3, (std::uint64_t{timeout} + attempt - 1) / attempt);
    }
    win::StopWatch_t watch;
    std::uint64_t silences = 0;
    int resends = 0;
    for (;;) {
        if (Expired(timeout, watch)) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        iol::Frame_t answer;
        try {
            answer = m_receiver->Receive(attempt, Abort());
        } catch (const glo::Timeout_t&) {
            if (++silences >= attempts) {
                throw;
            }
            Transmit(frame);
            watch.Start();
            continue;
        } catch (const BadRcvBlock_t&) {
            Resend(frame, resends);
            continue;
        }
        const std::uint16_t id = answer.GetId();
        if (id == AckId) {
            if (answer.GetSize() == 0) {
                throw Exception_t(__FILE__, __LINE__);
            }
            if (answer.GetData()[0] == frame.GetId()) {
                return;
            }
        } else if (id == NakId) {
            Resend(frame, resends);
        } else if (abortId && id == *abortId) {
            throw iol::Abort_t(__FILE__, __LINE__, iol::Abort_t::UnitAborted);
        } else if (IsRepeat(answer)) {
            // The unit sends again what it sent last: our ACK of that went
            // astray, and the frame says nothing of ours.
            Transmit(AckFrame(id));
        } else {
            // The unit goes on to its next frame only once it has taken
            // ours, so this frame stands for the ACK that went astray. It is
            // acknowledged and kept for the next read.
            Acknowledge(answer);
            m_held = answer;
            return;
        }
    }
}

iol::Frame_t SerialLink_t::ReceiveData(std::uint32_t timeout) {
    if (m_held) {
        const iol::Frame_t held = *m_held;
        m_held.reset();
        return held;
    }
    const win::StopWatch_t watch;
    for (;;) {
        if (Expired(timeout, watch)) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        iol::Frame_t frame;
        try {
            frame = m_receiver->Receive(timeout, Abort());
        } catch (const BadRcvBlock_t& bad) {
            Transmit(iol::Frame_t(NakId, std::vector<std::uint8_t>{bad.GetPacketId()}));
            continue;
        }
        if (frame.GetId() == AckId || frame.GetId() == NakId) {
            continue;
        }
        Acknowledge(frame);
        return frame;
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
    SendAcknowledged(LowLevelFrame_t(LongStartFrame(frame)), timeout);
    const std::vector<std::uint8_t>& data = frame.GetData();
    std::size_t sent = std::min(data.size(), LongStartDataMax);
    if (sent == data.size()) {
        return;
    }
    ExpectSegmentAnswer(LongStartId, frame.GetId(), 0, timeout);
    std::uint8_t sequence = 0;
    while (sent < data.size()) {
        const std::size_t part = std::min(data.size() - sent, LongSegmentDataMax);
        SendAcknowledged(LowLevelFrame_t(LongSegmentFrame(sequence, data.data() + sent, part)), timeout);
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

void SerialLink_t::SendFrameUnacknowledged(const iol::Frame_t& frame, std::uint32_t writeTimeout) {
    Transmit(LowLevelFrame_t(frame), writeTimeout);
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
    SendPacket(BaudRqst_t(lower), GetTimeout());
    BaudAcpt_t accepted;
    GetPacket(accepted, GetTimeout());
    const std::uint32_t taken = NearestSupportedRate(accepted.GetRate());
    m_unitRates.push_back(taken);
    return taken;
}

void SerialLink_t::Ping(std::uint32_t timeout) {
    SendFrame(iol::Frame_t(CommandId, std::vector<std::uint8_t>{PingCommand, 0}), timeout);
}

bool SerialLink_t::Answers(std::uint32_t timeout) {
    try {
        Ping(timeout);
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
        SendPacket(BaudRqst_t(DefaultRate), AckWait);
        BaudAcpt_t accepted;
        GetPacket(accepted, AckWait);
    } catch (const glo::Timeout_t&) {
        // The unit may have switched and only its answer got lost.
    }
    SetPortRate(DefaultRate);
    return Answers(ProbeTimeout);
}

bool SerialLink_t::ReturnToDefaultRate(std::optional<std::uint32_t> leftAt) {
    // A Stop already given must not keep the unit away from 9600: the abort
    // event is cleared for the return and set again afterwards.
    win::Event_t& abort = GetAbortEvent();
    const bool stopped = abort.Wait(0);
    if (stopped) {
        abort.Reset();
    }
    struct Restop_t {
        win::Event_t& event;
        bool stopped;
        ~Restop_t() {
            if (stopped) {
                event.Set();
            }
        }
    } restop{abort, stopped};

    // Where the unit may listen: 9600 first, where it goes by itself once a
    // region is complete; then the port's rate, the rates it was asked for
    // or took on this link (the latest first) and the caller's.
    const std::uint32_t portRate = m_port.GetBaudRate();
    std::vector<std::uint32_t> candidates{portRate};
    candidates.insert(candidates.end(), m_unitRates.rbegin(), m_unitRates.rend());
    if (leftAt) {
        candidates.push_back(*leftAt);
    }
    std::vector<std::uint32_t> others;
    for (const std::uint32_t rate : candidates) {
        if (rate != DefaultRate && SupportedRates().count(rate) != 0 &&
            std::find(others.begin(), others.end(), rate) == others.end()) {
            others.push_back(rate);
        }
    }
    if (portRate != DefaultRate) {
        SetPortRate(DefaultRate);
    }
    // A unit that answers at a rate but is not found at 9600 after it was
    // asked (its answer or our ACK of it lost, or a frame of the ended
    // transfer taken for its answer) is still where it answered: it is
    // asked again, a few times at most.
    for (int round = 0; round < ReturnRounds; ++round) {
        if (m_port.GetBaudRate() != DefaultRate) {
            SetPortRate(DefaultRate);
        }
        if (Answers(ProbeTimeout)) {
            m_unitRates.clear();
            return true;
        }
        bool reached = false;
        for (const std::uint32_t rate : others) {
            SetPortRate(rate);
            if (Answers(ProbeTimeout)) {
                reached = true;
                if (AskForDefaultRate()) {
                    m_unitRates.clear();
                    return true;
                }
            }
        }
        if (!reached) {
            break;
        }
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
