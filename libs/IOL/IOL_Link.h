#pragma once
// A link to a GPS unit: an abstract transport of frames with an abort signal
// and a default time-out, and the three helpers by which all protocol code
// sends one packet and waits for one packet, or for one of several.
//
// What every link provides:
// - GetFrame waits at most the time-out for the next frame from the unit
//   (frames come once each, in arrival order), raises glo::Timeout_t when none
//   came and glo::Terminate_t as soon as the abort event is set, and raises its
//   own errors as glo::CommunicationsError_t;
// - SendFrame returns when the frame has been handed over or acknowledged,
//   with the same time-out and abort rules;
// - GetMaxDataSize answers what was settled when the link was opened.
//
// A link is used by one thread at a time; the abort event is the only input
// from other threads.

#include "IOL_Frame.h"
#include "IOL_Packet.h"
#include "WIN_DebugServer.h"
#include "WIN_Event.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace iol {

// Time-outs are unsigned milliseconds; this one means no limit.
inline constexpr std::uint32_t NoTimeout = 0xFFFFFFFF;
inline constexpr std::uint32_t DefaultTimeout = 3000;

class Link_t {
public:
    virtual Frame_t GetFrame(std::uint32_t timeout) = 0;
    virtual void SendFrame(const Frame_t& frame, std::uint32_t timeout) = 0;
    virtual ~Link_t() = default;
    // The largest data size one frame may carry on this link.
    virtual int GetMaxDataSize() = 0;

    // The packet's frame through SendFrame.
    void SendPacket(const Packet_t& packet, std::uint32_t timeout);
    // Receives frames until one carries the packet's id and lets the packet
    // read it; frames of other ids are dropped for good (PassedOver). Each
    // GetFrame may take the whole time-out; the time-out itself is checked
    // between frames. Every exception of GetFrame and FromFrame passes
    // unchanged.
    void GetPacket(Packet_t& packet, std::uint32_t timeout);
    // Offers each received frame to the packets in order; the first packet of
    // the frame's id reads it and its position is returned. Frames no packet
    // wants are dropped (PassedOver). An empty list or a null entry is
    // glo::Assert_t before the link is used.
    std::size_t GetAnyPacket(const std::vector<Packet_t*>& packets, std::uint32_t timeout);

    // The link's own time-out, which protocol code passes wherever it waits
    // "with the link's time-out".
    std::uint32_t GetTimeout() const { return m_timeout; }

    void SetTimeout(std::uint32_t timeout) { m_timeout = timeout; }

    // The ids of the records the caller takes in the records' transfer
    // whose count it reads next (frames of other ids it passes over): a
    // link that holds records until their count tells what they are counts
    // only those.
    virtual void TakesRecords(const std::vector<std::uint16_t>& /*ids*/) {}

    // The owner's event; the link never sets or resets it.
    win::Event_t& GetAbortEvent() const { return m_abortEvent; }

protected:
    explicit Link_t(win::Event_t& abortEvent) : m_abortEvent(abortEvent) {}
    // Told of a frame GetFrame gave that GetPacket or GetAnyPacket dropped as
    // no packet's: a link that counts the frames its caller takes (the
    // serial link, the records a unit announced) counts that one out.
    virtual void PassedOver(const Frame_t& /*frame*/) {}
    Link_t(const Link_t&) = delete;
    Link_t& operator=(const Link_t&) = delete;

private:
    win::Event_t& m_abortEvent;
    std::uint32_t m_timeout = DefaultTimeout;
};

// A link that sends long frames (ids or data sizes above 255) only once the
// unit has said it takes them. The application channel switches it on a link
// that offers it, from the unit's capability T001; the serial link does.
class LongFramesIntf_t {
public:
    virtual ~LongFramesIntf_t() = default;
    virtual void SetLongFramesAllowed(bool allowed) = 0;
};

// A link on which the unit acknowledges every frame (the serial link). The
// region sender and the aviation database channel send their data blocks
// with the unit's abort packet named: when the unit answers a block with
// that packet instead of the acknowledgement, the send raises iol::Abort_t
// with reason 1. A frame the unit may acknowledge late (the region start,
// which a unit acknowledges once its memory is ready) goes again only after
// a third of its time-out without an answer, not after every second.
class AcknowledgedLinkIntf_t {
public:
    virtual ~AcknowledgedLinkIntf_t() = default;
    virtual void SendFrameOrAbort(const Frame_t& frame, std::uint32_t timeout, std::uint16_t abortPacketId) = 0;
    virtual void SendFrameAckedLate(const Frame_t& frame, std::uint32_t timeout) = 0;
    // When the unit's last sending of a frame may come at the latest, the
    // ones before lost on the line (or our ACKs of them).
    virtual std::uint32_t GetUnitResendTime() const = 0;
    // When its second sending may come at the latest, the first lost (or
    // our ACK of it).
    virtual std::uint32_t GetUnitRepeatTime() const = 0;
};

// The link trace "IoLinkDebug.txt", created on first use and switched on by
// the debug setting "ShowDebug".
win::DebugServer_t& GetLinkDebugServer();

}  // namespace iol
