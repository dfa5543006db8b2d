/*
 * Sends and awaits packets over the virtual SendFrame and GetFrame. The two receive loops pull
 * frames until an id matches, let that packet decode the frame, and report the others to
 * PassedOver; the clock is looked at only between frames. GetPacket also writes its progress to
 * the link trace.
 */
#include "IOL_Link.h"

#include "GLO_Exception.h"
#include "WIN_StopWatch.h"

namespace iol {

void Link_t::SendPacket(const Packet_t& packet, std::uint32_t timeout) { SendFrame(packet.ToFrame(), timeout); }

void Link_t::GetPacket(Packet_t& packet, std::uint32_t timeout) {
    win::DebugServer_t& trace = GetLinkDebugServer();
    const win::StopWatch_t watch;
    trace.WriteText("\niol::Link_t: Entering Get Packet looking for packet id: ");
    trace.WriteValue(packet.GetPacketId());
    trace.WriteText(": Timeout = ");
    trace.WriteValue(timeout);
    for (;;) {
        const std::uint32_t elapsed = watch.GetElapsed();
        trace.WriteText("\niol::Link_t: Start receive frame loop at time: ");
        trace.WriteValue(elapsed);
        // Strictly greater, so a time-out of 0 still gets a GetFrame call while no millisecond has
        // passed. With 3000, a foreign frame at 2900 ms leads to another GetFrame with the full
        // 3000, and the call may last until about 5900 ms.
        if (timeout != NoTimeout && elapsed > timeout) {
            trace.WriteText("iol::Link_t: Timed out trying to get packet ");
            trace.WriteValue(elapsed);
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        trace.WriteText("\niol::Link_t: Start GetFrame with timeout at time ");
        trace.WriteValue(watch.GetElapsed());
        const Frame_t frame = GetFrame(timeout);
        trace.WriteText("\niol::Link_t: End GetFrame with timeout at time ");
        trace.WriteValue(watch.GetElapsed());
        trace.WriteText(" found Frame id: ");
        trace.WriteValue(frame.GetId());
        if (frame.GetId() == packet.GetPacketId()) {
            trace.WriteText("\niol::Link_t: Found the frame we were looking for start accept frame");
            // The frame has already been taken from the link: when FromFrame throws, a retry waits
            // for a later frame, and PassedOver is not told.
            packet.FromFrame(frame);
            trace.WriteText("\niol::Link_t: End accept frame");
            return;
        }
        trace.WriteText("\niol::Link_t: Wrong frame repeat loop");
        PassedOver(frame);
    }
}

std::size_t Link_t::GetAnyPacket(const std::vector<Packet_t*>& packets, std::uint32_t timeout) {
    GLO_ASSERT(!packets.empty());
    for (const Packet_t* packet : packets) {
        GLO_ASSERT(packet != nullptr);
    }
    const win::StopWatch_t watch;
    while (timeout == NoTimeout || timeout >= watch.GetElapsed()) {
        const Frame_t frame = GetFrame(timeout);
        for (std::size_t at = 0; at < packets.size(); ++at) {
            if (packets[at]->GetPacketId() == frame.GetId()) {
                packets[at]->FromFrame(frame);
                return at;
            }
        }
        PassedOver(frame);
    }
    throw glo::Timeout_t(__FILE__, __LINE__);
}

// IsDebugSwitchOn is asked only on the first call, since its answer feeds the static's
// constructor.
win::DebugServer_t& GetLinkDebugServer() {
    // Function statics are built once even when several probe threads meet here.
    static win::DebugServer_t server(L"IoLinkDebug.txt", win::IsDebugSwitchOn(L"ShowDebug", &win::DebugSettings_t::showDebug));
    return server;
}

}  // namespace iol
