#pragma once
// The link to a GPS unit on a serial port: DLE-framed frames, each data frame
// acknowledged (ACK 6 carrying the frame's id as u16, NAK 21 carrying the bad
// block's id byte), long frames for larger ids or data once the unit takes
// them, and the rate change with its proving pings.

#include "IOL_Link.h"
#include "IOS_Exception.h"
#include "IOS_LowLevelFrame.h"
#include "IOS_Receiver.h"
#include "IOS_Transmitter.h"
#include "SPO_SerialPort.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ios {

class SerialLink_t : public iol::Link_t, public iol::LongFramesIntf_t, public iol::AcknowledgedLinkIntf_t {
public:
    static constexpr std::uint32_t WriteTimeout = 2000;
    static constexpr std::uint32_t DefaultRate = 9600;
    // NAKs to one frame resend it at most this many times, so a send
    // without a time-out cannot go on for ever.
    static constexpr int MaxResends = 32;

    // Opens the port (8N1, no flow control; what was queued on it is
    // dropped); port failures pass.
    SerialLink_t(win::Event_t& abortEvent, const std::wstring& portName, std::uint32_t baudRate);
    ~SerialLink_t() override;

    iol::Frame_t GetFrame(std::uint32_t timeout) override;
    void SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) override;
    int GetMaxDataSize() override { return 255; }
    void SetLongFramesAllowed(bool allowed) override { m_longFramesAllowed = allowed; }
    void SendFrameOrAbort(const iol::Frame_t& frame, std::uint32_t timeout, std::uint16_t abortPacketId) override;
    void SendFrameAckedLate(const iol::Frame_t& frame, std::uint32_t timeout) override;

    // One frame written, no acknowledgement awaited.
    void Transmit(const iol::Frame_t& frame, std::uint32_t writeTimeout = WriteTimeout);
    void TransmitPacket(const iol::Packet_t& packet);
    // Sends until the unit acknowledges the frame (the rules: Heard_t): a
    // NAK read after our latest copy went out resends it, and so does each
    // attempt (AttemptTime) that passes
    // without its ACK, until the attempts fill the time-out (three at least;
    // then glo::Timeout_t). The unit's abort packet is iol::Abort_t (1).
    void SendAcknowledged(const LowLevelFrame_t& frame, std::uint32_t timeout,
                          std::optional<std::uint16_t> abortId = std::nullopt);
    // The next data frame, acknowledged (id 69 is not; the rules: Heard_t).
    // The time-out runs from the call, and again from each resend of the
    // unit: it sends what follows once our ACK of that resend is through.
    iol::Frame_t ReceiveData(std::uint32_t timeout);
    // The ids of the frames that answer a request (a long frame's real id
    // counts), empty for a frame the unit does not answer with one of its
    // own: 255 for 254, 49 for 48, 27 for a records command, 74 for 75 ...
    static std::vector<std::uint16_t> AnswerIds(const iol::Frame_t& frame);

    // The rate change (the port's rate afterwards is the outcome). A unit
    // whose answer is lost, or that takes a rate near none of the supported
    // ones, is looked for at the old rate and else waited for at 9600
    // (FallbackWait).
    void ChangeBaudRate(std::uint32_t requested);
    // Waits 140000 / current rate ms on the abort signal, then switches.
    void SetPortRate(std::uint32_t rate);
    static std::uint32_t NearestSupportedRate(std::uint32_t rate);
    std::uint32_t StepDownRate(std::uint32_t rate);
    // Command 58; succeeds when the unit acknowledges it (only its ACK
    // counts: the unit answers a ping with nothing else).
    void Ping(std::uint32_t timeout);
    // Unit and port back at 9600 whatever ended a transfer, within about a
    // second when the unit is within reach: the unit is pinged at 9600
    // (where a unit goes by itself once a region is complete), else at the
    // port's rate, at the rates it was asked for or took on this link and
    // at leftAt, and asked for 9600 where it answers (again, a few rounds at
    // most, while it still answers there after a request). A link that
    // names leftAt has just been opened, and an earlier one may have left
    // the unit at any rate (a cable pulled in mid-transfer): it also looks
    // once at every supported rate a ping can be answered at within the
    // probe's time (1200 baud and up). Each probe drops what the line held
    // first. True when it answers at 9600; false leaves the port at 9600
    // for a unit out of reach. Runs also after a Stop and through one given
    // meanwhile (the abort event is set again afterwards); port failures
    // pass.
    bool ReturnToDefaultRate(std::optional<std::uint32_t> leftAt = std::nullopt);
    // Test hook: how long the link waits for a lost unit to fall back to
    // 9600 by itself (milliseconds).
    void SetFallbackWait(std::uint32_t milliseconds) { m_fallbackWait = milliseconds; }

    spo::SerialPort_t& GetPort() { return m_port; }
    const std::wstring& GetPortName() const { return m_portName; }
    static const std::set<std::uint32_t>& SupportedRates();

    bool m_longFramesAllowed = false;

    // How long a unit that heard nothing valid takes at most to fall back
    // to 9600 by itself.
    static constexpr std::uint32_t FallbackWait = 5500;
    // The unit's ACK wait, and ours: a frame goes again when a second has
    // passed beyond its time on the line without its ACK.
    static constexpr std::uint32_t AckWait = 1000;

    // What a frame from the unit is to the link, decided for every receive
    // in one place (Classify), and how long the link waits. The unit answers
    // each data frame at once with an ACK (a NAK for a damaged one), sends
    // its next frame only once our ACK of the last one reached it and a
    // request's answer once the request did, and sends a frame again only
    // when its ACK wait (AckWait from the time the frame went out) passed
    // without our ACK, three sendings at most. The line sends nothing twice
    // by itself; what it loses never comes.
    // Waits: a frame of ours goes again after AckWait beyond its own time on
    // the line without its ACK (AttemptTime; a region start, which a unit
    // ACKs once its memory is ready, after a third of its time-out). A
    // receive waits the caller's time-out. After a frame that went out more
    // than once the line is read SettleTime longer (below, Ack).
    // Damaged blocks: one read while a frame of ours awaits its ACK counts
    // as no answer, so that a unit that took the frame sees our resend a
    // resend's time later, as after a lost ACK (not a new frame right behind
    // the first); a damaged frame of the unit's own is NAKed, so it comes
    // again at once, but for a block that may be an ACK or NAK of the unit
    // (its id reads so, or it is no longer than an ACK): those are never
    // answered, since the unit's NAK of our damaged ACK, NAKed, would have it
    // send again at once, right behind that ACK, a frame we took (NakIfData).
    //   Ack       an ACK naming the frame that awaits one, read after that
    //             frame went out: the send is complete. The unit ACKs every
    //             copy of a frame it took, back to back when it took them
    //             late: once a frame went out more than once, the line is
    //             read a moment longer (SettleTime), so that those ACKs are
    //             on the line before the next frame goes out.
    //   OtherAck  any other ACK: of another id, none awaited, or on the line
    //             before the frame went out. Dropped. No ACK is held owed to
    //             a copy that may have been lost: a lost frame, the common
    //             fault, costs its own resend and nothing more.
    //   Nak       the frame awaiting its ACK goes again; dropped otherwise.
    //   UnitAbort the abort packet the caller named, while its frame awaits
    //             the ACK: iol::Abort_t 1.
    //   Copy      a data frame equal to the one acknowledged last that was
    //             on the line already when our ACK of it went out: the unit
    //             sends nothing new before that ACK, and that ACK answers
    //             this copy too. Dropped, unacknowledged.
    //   Repeat    a data frame equal to the one acknowledged last (not 69)
    //             that comes as a resend after a lost ACK comes: between
    //             RepeatGap (half the unit's ACK wait, beyond the line time
    //             of our ACK and of the frame) and RepeatWindow (the unit's
    //             last resend) after our last ACK of it; or any such frame
    //             once the records the unit announced (27) are all in.
    //             Acknowledged again and dropped. An equal frame that comes
    //             sooner is the unit's next frame (equal records in a row),
    //             and so is one that answers a request of ours sent since.
    //             When a frame came, the port tells: one that waited unread
    //             while the caller was busy counts as come when the port was
    //             last seen empty (a read found nothing or took all there
    //             was: a resend found at once after our NAK of its damaged
    //             copy came after that copy, not before our ACK), so that a
    //             caller slower than the gap may take a resend for a new
    //             frame (the records' count tells), never the other way.
    //   Leftover  a rate answer (49) that no rate request of this link
    //             awaits: never acknowledged (the unit takes the rate once
    //             its answer is), dropped.
    //   Data      any other data frame: acknowledged (69 is not) and read.
    //             It stands for the ACK of a request awaiting one (an
    //             implied ACK: the unit answers only what it took) only when
    //             it is that request's answer (AnswerIds) and came after the
    //             request went out. Other data while a frame awaits its ACK
    //             is kept for the next read; while a probe (a ping) waits, it
    //             is a leftover of an exchange that ended (and so is a
    //             repeat): dropped unacknowledged, so that the unit goes on
    //             to nothing more of that exchange (it gives a frame up after
    //             three sendings).
    // A link drops what is queued when it opens and before each probe.
    enum class Heard_t { Ack, OtherAck, Nak, UnitAbort, Copy, Repeat, Leftover, Data };
    // ACKs the unit sends back to back follow each other within this, and
    // one ACK's time on the line for each.
    static constexpr std::uint32_t SettleTime = 30;
    // The unit's last resend of a frame comes two ACK waits after its first
    // sending, give or take the line.
    static constexpr std::uint32_t RepeatWindow = 2 * AckWait + AckWait / 2;

private:
    // How a frame waits for its acknowledgement.
    enum class Wait_t { Request, Plain, Probe };
    struct Await_t {
        const LowLevelFrame_t& frame;
        std::uint32_t timeout;
        std::optional<std::uint16_t> abortId;
        Wait_t kind;
        std::uint32_t attempt;   // silence before the frame goes again
        std::uint64_t attempts;  // silent attempts before glo::Timeout_t
        std::vector<std::uint16_t> answers;  // of a request (AnswerIds)
        std::uint64_t sentAt = 0;  // the receiver's number of the first entry read after it went out
    };
    // What the link knows of the unit's frame it acknowledged last.
    struct Acknowledged_t {
        iol::Frame_t frame;
        std::chrono::steady_clock::time_point at;  // our last ACK of it
        std::uint64_t after;  // the receiver's number of the first entry read after that ACK
    };
    // A request of ours the unit took whose answer has not come yet.
    struct Request_t {
        std::vector<std::uint16_t> answers;
        std::uint64_t sentAt;
    };
    // Marks the rate answer (49) as awaited while alive.
    class RateRequest_t;

    Heard_t Classify(const iol::Frame_t& frame, const Await_t* awaiting);
    static bool IsAnswer(const iol::Frame_t& frame, const std::vector<std::uint16_t>& answers);
    bool IsRepeat(const iol::Frame_t& frame, const Await_t* awaiting) const;
    // The attempts of a frame that goes again after about a second of silence.
    Await_t Prompt(const LowLevelFrame_t& frame, std::uint32_t timeout, Wait_t kind,
                   std::optional<std::uint16_t> abortId = std::nullopt) const;
    void Await(Await_t await);
    // Reads the line a moment longer after a frame that went out more than
    // once, so that the ACKs of its other copies are read before the next
    // frame goes out.
    void Settle(std::uint32_t copies);
    // NAKs the bad block just read unless it may be an ACK or NAK of the
    // unit's (Heard_t: damaged blocks). A damaged short frame of the unit
    // comes again after its ACK wait.
    void NakIfData(const BadRcvBlock_t& bad);
    // Drops what the line and the receiver hold, unread and unacknowledged.
    void Drain();
    // Reads what has arrived into the receiver without waiting; how many
    // entries it holds.
    std::size_t Absorb();
    // The time a frame takes on the line at the port's rate, DLEs doubled.
    std::uint32_t LineTime(const iol::Frame_t& frame) const;
    static std::optional<std::uint32_t> NearSupportedRate(std::uint32_t rate);
    // A probe: what the line held dropped, then a ping with the given number
    // of silent attempts of the time-out each.
    bool Answers(std::uint32_t timeout, std::uint64_t attempts = 3);
    void FindUnitAfterLostSwitch();
    // One request for 9600 at the port's rate; true when the unit then
    // answers at 9600.
    bool AskForDefaultRate();
    // ReturnToDefaultRate without the care of the abort event.
    bool ReturnOnce(std::optional<std::uint32_t> leftAt);
    void Resend(const LowLevelFrame_t& frame, int& resends);
    // How long one sending of the frame waits for its ACK.
    std::uint32_t AttemptTime(const iol::Frame_t& frame, std::uint32_t timeout) const;
    // ACKs a data frame of the unit (id 69 goes unanswered) and remembers
    // it, with what was on the line before the ACK went out.
    void Acknowledge(const iol::Frame_t& frame);
    void ExpectSegmentAnswer(std::uint16_t kind, std::uint16_t id, std::uint8_t sequence, std::uint32_t timeout);
    void SendLong(const iol::Frame_t& frame, std::uint32_t timeout);
    win::Waitable_t Abort() const { return GetAbortEvent().GetHandle().GetWaitable(); }

    spo::SerialPort_t m_port;
    std::optional<Transmitter_t> m_transmitter;
    std::optional<Receiver_t> m_receiver;
    std::wstring m_portName;
    // The unit's frames taken while a frame of ours awaited its ACK,
    // acknowledged, not yet read.
    std::deque<iol::Frame_t> m_held;
    std::optional<Acknowledged_t> m_last;
    std::optional<Request_t> m_request;
    // The records the unit announced (27) that have not come yet.
    std::optional<std::uint32_t> m_recordsLeft;
    bool m_rateAwaited = false;
    std::uint32_t m_fallbackWait = FallbackWait;
    // The rates the unit was asked for or took in rate changes, in order:
    // where a transfer may have left it.
    std::vector<std::uint32_t> m_unitRates;
};

// Puts unit and link back to 9600 baud when it goes (ReturnToDefaultRate),
// once a rate change through it has been asked for, however that ended;
// failures of the return are ignored.
class BaudRateNegotiator_t {
public:
    explicit BaudRateNegotiator_t(SerialLink_t& link) : m_link(link) {}
    BaudRateNegotiator_t(const BaudRateNegotiator_t&) = delete;
    BaudRateNegotiator_t& operator=(const BaudRateNegotiator_t&) = delete;
    ~BaudRateNegotiator_t();

    void ChangeBaudRate(std::uint32_t rate);

private:
    SerialLink_t& m_link;
    bool m_armed = false;
};

}  // namespace ios
