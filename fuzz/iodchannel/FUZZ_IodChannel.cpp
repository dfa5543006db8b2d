// A unit's side of a waypoint download: the input is the frames the unit
// sends (id as two bytes, little-endian, a length byte and that many data
// bytes; id 0xFFFF stands for a time-out), played through a scripted link to
// the channel's handshake and the waypoint loops of ReceiveWaypoints
// (proximity waypoints, waypoints, then the names that converted only
// leniently), ReceiveRoutes and ReceiveTracks. The category loop would rewrite the user's category names, so
// the whole input is offered to the category record's reader instead.
// Damaged downloads may only raise the documented errors.
#include "FUZZ_Support.h"

#include "IOA_Exception.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    win::Event_t abort(true, false);
    ioltest::FakeLink_t link(abort);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint16_t id = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
        const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        if (id == 0xFFFF) {
            link.QueueTimeout();
        } else {
            link.Queue(iol::Frame_t(id, data + at + 3, length));
        }
        at += 3 + length;
    }
    try {
        iod::D120WptCat_t category;
        category.FromFrame(iol::Frame_t(iod::D120WptCat_t::PacketId, data, size));
    } catch (const iol::BadFrame_t&) {
    }
    try {
        iod::Channel_t channel(link);
        wdb::Database_t database(L"WPT", 10);
        iod::Channel_t::Progress_t progress(0, ioa::Phase_t::Initializing);
        // The loops of ReceiveWaypoints without its pauses between them.
        std::vector<iod::PendingWaypoint_t> pending;
        channel.ReceiveA400Waypoints(database, progress, pending);
        channel.ReceiveA100Waypoints(database, progress, pending);
        channel.StorePendingWaypoints(database, pending);
        channel.ReceiveRoutes(database, progress);
        channel.ReceiveTracks(database, progress);
    } catch (const glo::Timeout_t&) {
    } catch (const iol::BadFrame_t&) {
    } catch (const ioa::Exception_t&) {         // also an unknown data type
    } catch (const iod::InvalidUserData_t&) {   // a record the type cannot convert
    } catch (const iod::WaypointLocked_t&) {
    }
    return 0;
}
