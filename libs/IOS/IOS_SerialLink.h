#pragma once
// The link to a GPS unit on a serial port: DLE-framed frames, each data frame
// acknowledged (ACK 6 carrying the frame's id as u16, NAK 21 carrying the bad
// block's id byte), long frames for larger ids or data once the unit takes
// them, and the rate change with its proving pings.

#include "IOL_Link.h"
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
    // NAKs and unreadable answers to one frame resend it at most this many
    // times, so a send without a time-out cannot go on for ever.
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
    // Sends until the unit acknowledges the frame: a NAK or an unreadable
    // answer resends it, and so does each silent attempt (about a second
    // beyond the frame's time on the line, at most the time-out) until the
    // attempts fill the time-out, three at least; then glo::Timeout_t. The
    // unit's abort packet is iol::Abort_t (1). How the unit's other frames
    // count meanwhile: see Heard_t.
    void SendAcknowledged(const LowLevelFrame_t& frame, std::uint32_t timeout,
                          std::optional<std::uint16_t> abortId = std::nullopt);
    // The next data frame, acknowledged (id 69 is not); bad blocks are NAKed.
    iol::Frame_t ReceiveData(std::uint32_t timeout);
    // Whether the unit answers the frame with a frame of its own (Heard_t).
    static bool AwaitsAnswer(const iol::Frame_t& frame);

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

    // What a frame from the unit is to the link. Every receive of the link
    // decides it here, in one place (Classify):
    //   Ack       an ACK naming the frame that awaits one, that came after
    //             that frame went out and is not owed to an earlier frame of
    //             the same id: the send is complete.
    //   OtherAck  any other ACK: of another frame; one that was on the line
    //             before the frame went out (a late ACK of an earlier ping or
    //             abort with the same id among them); or one still owed to
    //             an earlier frame of the same id that went out more than
    //             once (the unit acknowledges every copy it gets, so each
    //             copy beyond the first may still bring an ACK, for a short
    //             while). Dropped: taken for the ACK of a frame the unit never
    //             got, it would leave a hole in what was sent.
    //   Nak       the frame awaiting its ACK goes again; dropped otherwise.
    //   UnitAbort the abort packet the caller named, while its frame awaits
    //             the ACK: iol::Abort_t 1.
    //   Repeat    a data frame equal to the one acknowledged last: our ACK
    //             went astray and the unit sends it again. Acknowledged again
    //             and dropped, so that a record is never counted twice. Once
    //             the unit has taken a frame of ours since, an equal frame is
    //             a repeat only while a frame it does not answer awaits its
    //             ACK; otherwise it may be the answer to that frame.
    //   Leftover  a rate answer (49) that no rate request of this link
    //             awaits (the answer to a request that a Stop cut short):
    //             never acknowledged, since the unit takes the rate once its
    //             answer is, and dropped.
    //   Data      any other data frame: acknowledged (69 is not) and read.
    //             While a request (AwaitsAnswer) awaits its ACK, data that
    //             came after the request went out stands for that ACK if it
    //             went astray (an implied ACK): the unit answers only what
    //             it took. Data that was on the line before, or that comes
    //             while a frame the unit does not answer (data, an abort, a
    //             closing packet) awaits its ACK, says nothing of that frame:
    //             it is kept for the next read and the frame still waits for
    //             its ACK. While a probe (a ping) waits, such data is a
    //             leftover of an exchange that ended: acknowledged, so the
    //             unit stops sending it, and dropped.
    // A link drops what is queued when it opens and before each probe.
    enum class Heard_t { Ack, OtherAck, Nak, UnitAbort, Repeat, Leftover, Data };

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
    };
    // Marks the rate answer (49) as awaited while alive.
    class RateRequest_t;

    Heard_t Classify(const iol::Frame_t& frame, const Await_t* awaiting, bool early);
    // The attempts of a frame that goes again after about a second of silence.
    Await_t Prompt(const LowLevelFrame_t& frame, std::uint32_t timeout, Wait_t kind,
                   std::optional<std::uint16_t> abortId = std::nullopt) const;
    void Await(const Await_t& await);
    // Drops what the line and the receiver hold, unread and unacknowledged.
    void Drain();
    // Reads what has arrived into the receiver without waiting; how many
    // entries it holds.
    std::size_t Absorb();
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
    // Whether the frame is the unit's last data frame sent again.
    bool IsRepeat(const iol::Frame_t& frame, const Await_t* awaiting) const;
    // Whether an ACK of that id is owed to an earlier frame; pays it.
    bool PayOwed(std::uint8_t id);
    // ACKs a data frame of the unit (id 69 goes unanswered) and remembers it.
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
    // The unit's data frame acknowledged last, and whether the unit took a
    // frame of ours since (Heard_t::Repeat).
    std::optional<iol::Frame_t> m_lastData;
    bool m_tookOurs = false;
    // ACKs still owed to frames that went out more than once: an ACK of
    // that id until then is the earlier frame's (Heard_t::OtherAck).
    struct Owed_t {
        std::uint8_t id;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Owed_t> m_owed;
    std::uint32_t m_paid = 0;  // owed ACKs taken while the frame now sent waits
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
