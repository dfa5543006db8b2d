#pragma once
// The link to a GPS unit on a serial port: DLE-framed frames, each data frame
// acknowledged (ACK 6 carrying the frame's id as u16, NAK 21 carrying the bad
// block's id byte), long frames for larger ids or data once the unit takes
// them, and the rate change with its proving pings.
//
// Where the link departs from the wire format's own sender and receiver,
// and why (a reader who knows the format should look here first):
//   - Our ACK wait is OurAckWait (1 s) beyond the frame's line time, not the
//     format's whole time-out (3 s): a lost ACK costs about a second, not
//     three. Once the unit is seen to ACK later than a prompt unit does
//     (PromptAck), the wait is the format's own (LongestUnitAckWait) for the
//     rest of the link, so that a unit that keeps every frame is not sent a
//     record twice on a clean line; a unit that ACKs late only now and then
//     may still get the frame twice that first shows it.
//   - The silent attempts fill the caller's time-out (three at least, as
//     the format's): in the link's own time-out at 9600 a short frame goes
//     out up to eight times, the longest up to five, not three.
//   - So a silent unit is told after the link's own time-out, about 8 s at
//     9600, not 3 s: a unit may wait up to 3 s before it sends a frame
//     again, and a wait for the unit outlasts two of its resends
//     (GetUnitResendTime), each frame of it read restarting the wait.
//   - A damaged block read while our frame awaits its ACK (our ACK
//     damaged, say) costs one of our attempts: the frame goes again when
//     the attempt passes in silence, not at once as the format's sender
//     does, so that a unit that took the frame sees a resend, not a new
//     frame right behind the first.
//   - A damaged block that reads as the unit's ACK or NAK is never NAKed
//     (nothing sends such a block again); the format NAKs every bad block.
//   - A frame equal to the one acknowledged last that is no record, or that
//     was on the line before our ACK of that one went out, is acknowledged
//     (or not) and dropped as the unit's resend; the format hands it up.
//   - Received records are held while the records' count (27) cannot yet
//     tell whether an equal frame is the unit's resend or its next record;
//     where neither the count nor the unit's own NAK before it can single
//     the resend out, the transfer ends as a failure of the line (the user
//     sends again) rather than hand up a guess. The format hands every
//     frame up as it comes.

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
    // dropped); port failures pass. The link's time-out is the longer of
    // iol::DefaultTimeout and GetUnitResendTime at 9600, so that a wait for
    // the unit outlasts its every sending of a frame, whatever its ACK wait.
    SerialLink_t(win::Event_t& abortEvent, const std::wstring& portName, std::uint32_t baudRate);
    ~SerialLink_t() override;

    iol::Frame_t GetFrame(std::uint32_t timeout) override;
    void SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) override;
    int GetMaxDataSize() override { return 255; }
    void SetLongFramesAllowed(bool allowed) override { m_longFramesAllowed = allowed; }
    void SendFrameOrAbort(const iol::Frame_t& frame, std::uint32_t timeout, std::uint16_t abortPacketId) override;
    void SendFrameAckedLate(const iol::Frame_t& frame, std::uint32_t timeout) override;
    // When the unit's last sending of a frame may come, the first two lost
    // (or our ACKs of them): two of its longest ACK waits beyond the line
    // time, at the port's rate, of the longest frame thrice and of our ACK
    // before it.
    std::uint32_t GetUnitResendTime() const override;
    // When its second sending may come, the first lost (or our ACK of it):
    // one longest ACK wait beyond the line time of the longest frame twice
    // and of our ACK.
    std::uint32_t GetUnitRepeatTime() const override;

    // One frame written, no acknowledgement awaited.
    void Transmit(const iol::Frame_t& frame, std::uint32_t writeTimeout = WriteTimeout);
    void TransmitPacket(const iol::Packet_t& packet);
    // Sends until the unit acknowledges the frame (the rules: Heard_t): a
    // NAK read after our latest copy went out resends it, and so does each
    // attempt (AttemptTime: OurAckWait beyond its line time, or the unit's
    // longest once it ACKs late) that passes without its ACK, until the
    // attempts fill the time-out (three at least; then glo::Timeout_t). The
    // unit's abort packet is iol::Abort_t (1).
    void SendAcknowledged(const LowLevelFrame_t& frame, std::uint32_t timeout,
                          std::optional<std::uint16_t> abortId = std::nullopt);
    // The next data frame, acknowledged (id 69 is not; the rules: Heard_t).
    // The time-out runs from the call, and again from each frame of the unit
    // read and not handed up yet (a resend, or a record held until the count
    // tells what it is): the unit sends what follows once our ACK of it is
    // through. Records whose resend nothing singles out: Exception_t once
    // their completion is in (Heard_t: Equal).
    iol::Frame_t ReceiveData(std::uint32_t timeout);
    // The records of the next count are those of these ids (Heard_t: Equal).
    void TakesRecords(const std::vector<std::uint16_t>& ids) override;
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
    // Our ACK wait: a frame of ours goes again when this has passed beyond
    // its own time on the line without its ACK (until the unit is seen to
    // ACK late: then LongestUnitAckWait).
    static constexpr std::uint32_t OurAckWait = 1000;
    // A unit ACKs a frame of ours within this beyond the frame's and the
    // ACK's line times, unless it is busy: one seen later (or seen to ACK a
    // copy of ours sent after the first) ACKs late.
    static constexpr std::uint32_t PromptAck = 200;
    // The unit's ACK wait is its own, and unknown: the sender the wire
    // format describes waits its whole time-out, this, before it sends a
    // frame again; a unit may wait less, and be later than its wait when
    // busy, within this. Nothing of the link takes it for a constant: what
    // a frame of the unit that comes again is, the count and the order tell
    // (Equal); waits for the unit hold its longest resend.
    static constexpr std::uint32_t LongestUnitAckWait = 3000;

    // What a frame from the unit is to the link, decided for every receive
    // in one place (Classify), and how long the link waits. The unit answers
    // each data frame at once with an ACK (a NAK for a damaged one), sends
    // its next frame only once our ACK of the last one reached it (maybe
    // after a pause of its own) and a request's answer once the request did,
    // and sends a frame again, byte for byte, only when its ACK wait passed
    // without our ACK (three sendings at most), or at once after a NAK. A
    // records command's answer (27) announces how many records follow
    // before the completion (12). The line sends nothing twice by itself;
    // what it loses never comes.
    // Waits: a frame of ours goes again after OurAckWait beyond its own time
    // on the line without its ACK (AttemptTime; a region start, which a unit
    // ACKs once its memory is ready, after a third of its time-out). A
    // receive waits the caller's time-out (the link's own outlasts a unit's
    // last resend, GetUnitResendTime). After a frame that went out more
    // than once the line is read SettleTime longer (below, Ack).
    // Damaged blocks: one read while a frame of ours awaits its ACK counts
    // as no answer, so that a unit that took the frame sees our resend a
    // resend's time later, as after a lost ACK (not a new frame right behind
    // the first; the wire format resends at once): its cost is one of our
    // attempts. Every damaged block is NAKed, so that the unit sends its
    // frame again at once, but for one whose id reads as an ACK or NAK of
    // the unit, which nothing sends again: a frame damaged so comes again
    // after the unit's ACK wait, within the link's own time-out (the wire
    // format NAKs every bad block). The unit, for its part, sends its frame
    // again at once when it reads our ACK damaged (with no NAK, as the wire
    // format's sender does; a unit may NAK it instead, and a NAK of that NAK
    // has it send again at once too): right behind our ACK, as its next
    // frame would come, a frame we took.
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
    //   Repeat    a data frame equal to the one acknowledged last (not 69),
    //             which is no record of a transfer (the count, the
    //             completion, an answer, a long frame's piece): the unit
    //             sends such a frame twice in a row only as a resend.
    //             Acknowledged again and dropped. The answer to a request of
    //             ours sent since is new, however like the frame before it.
    //   Equal     a record equal to the record before it, after a count
    //             (27): the unit's next record (equal records in a row: a
    //             track standing still, a route through a point twice) or a
    //             resend. Acknowledged, and held with what follows until the
    //             count tells how many such frames are resends: as soon as
    //             every record announced is in (all that come then are), or
    //             at the completion (exactly the excess over the count). The
    //             count holds the records the caller takes: a frame it
    //             passes over (iol::Link_t::PassedOver) is none, and neither
    //             is one of that id that follows, nor one of an id the
    //             caller did not name for the transfer (TakesRecords), as it
    //             passes such a frame over once it reads it. Which of
    //             the equal frames are the resends matters only between runs
    //             (equal records in a row): within one, any may go. One that
    //             came after the unit refused our ACK of the frame before it
    //             (its NAK, or a damaged block as short as one, which our NAK
    //             has it answer with its resend at once) is a resend of its
    //             run. The time a frame came tells nothing: a resend comes
    //             right behind our ACK (the unit read it damaged), or after
    //             the unit's own ACK wait, later still when the unit is busy,
    //             and its next record may come at any of those times (after
    //             a pause of the unit's, or with its first copy lost). Where
    //             more than one run may hold the excess, nothing singles the
    //             resends out: the transfer ends as a failure of the line
    //             (Exception_t), never with a guess handed up.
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
    // A link drops what is queued when it opens and before each probe; a
    // frame of ours other than a long frame's answer ends the records of a
    // transfer that did not complete (what is held is read as it came).
    enum class Heard_t { Ack, OtherAck, Nak, UnitAbort, Copy, Repeat, Equal, Leftover, Data };
    // ACKs the unit sends back to back follow each other within this, and
    // one ACK's time on the line for each.
    static constexpr std::uint32_t SettleTime = 30;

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
        bool measured = true;      // its ACK tells whether the unit ACKs late (not for a probe)
    };
    // What the link knows of the unit's frame it acknowledged last.
    struct Acknowledged_t {
        iol::Frame_t frame;
        std::uint64_t after;  // the receiver's number of the first entry read after our ACK of it
        bool record;  // one of the records of a transfer
    };
    // A frame of the unit read and acknowledged, not handed up yet.
    struct Inbound_t {
        enum class Fate_t { Take, Open, Drop };
        iol::Frame_t frame;
        Fate_t fate;
        bool record;         // one of the records announced
        std::uint64_t run;   // equal records in a row share one
        bool refused;        // after the unit refused our ACK of the frame before it
    };
    // The records a count (27) announced, until the completion (12).
    struct Records_t {
        std::uint32_t announced = 0;
        std::uint32_t taken = 0;          // handed up and not passed over
        bool lastCounted = false;         // the frame handed up last was taken among them
        std::set<std::uint16_t> passed;   // ids the caller passed over
        std::vector<std::uint16_t> takes; // ids the caller takes (none named: any)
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
    // Whether the frame answers a request of ours sent since the frame
    // acknowledged last came.
    bool AnswersSince(const iol::Frame_t& frame, const Await_t* awaiting) const;
    // Whether a frame is one of the records announced.
    bool IsRecord(const iol::Frame_t& frame) const;
    // Decides what the count tells of the equal records held (Heard_t:
    // Equal); at the completion, all of them, or Exception_t where nothing
    // singles the resends out.
    void Decide(bool complete);
    // The records end without their completion: what is held is taken as
    // it came.
    void EndRecords();
    // The next frame to hand up, if the count let it go.
    std::optional<iol::Frame_t> NextInbound();
    void PassedOver(const iol::Frame_t& frame) override;

    // The attempts of a frame that goes again after about a second of silence.
    Await_t Prompt(const LowLevelFrame_t& frame, std::uint32_t timeout, Wait_t kind,
                   std::optional<std::uint16_t> abortId = std::nullopt) const;
    void Await(Await_t await);
    // Reads the line a moment longer after a frame that went out more than
    // once, so that the ACKs of its other copies are read before the next
    // frame goes out.
    void Settle(std::uint32_t copies);
    // NAKs the bad block just read unless it reads as an ACK or NAK of the
    // unit's (Heard_t: damaged blocks); true when it is as short as one.
    bool NakIfData(const BadRcvBlock_t& bad);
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
    // it, with what was on the line before the ACK went out; what is new of
    // it (Data, Equal) waits to be handed up.
    void Acknowledge(const iol::Frame_t& frame, Heard_t heard);
    void ExpectSegmentAnswer(std::uint16_t kind, std::uint16_t id, std::uint8_t sequence, std::uint32_t timeout);
    void SendLong(const iol::Frame_t& frame, std::uint32_t timeout);
    win::Waitable_t Abort() const { return GetAbortEvent().GetHandle().GetWaitable(); }

    spo::SerialPort_t m_port;
    std::optional<Transmitter_t> m_transmitter;
    std::optional<Receiver_t> m_receiver;
    std::wstring m_portName;
    // The unit's frames acknowledged and not yet handed up, in order.
    std::deque<Inbound_t> m_inbox;
    std::optional<Acknowledged_t> m_last;
    std::optional<Request_t> m_request;
    std::optional<Records_t> m_records;
    // The record ids the caller named for the count it reads next.
    std::vector<std::uint16_t> m_takes;
    // Runs of equal records counted (Inbound_t::run).
    std::uint64_t m_runs = 0;
    // The unit was seen to ACK a frame of ours late (PromptAck).
    bool m_unitAcksLate = false;
    // The unit refused our last ACK, or may have: its NAK came, or a damaged
    // block as short as a NAK, which our NAK answers.
    bool m_ackRefused = false;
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
