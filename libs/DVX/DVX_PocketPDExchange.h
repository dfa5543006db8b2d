#pragma once
// The steps of one user-data exchange with the PDA program on a Pocket PC,
// shared by the device kind's direct exchange and the worker of its transfer
// dialog: user waypoints, the sixteen category names and tracks in chunks of
// 500 points one way; the location's "CHARTBAY.CBX", waypoints, category
// names and tracks split at their new-track flags the other. The abort event
// is tested before every item and point; a set one abandons the write stream
// and ends the exchange with glo::Terminate_t.

#include "DVX_Device.h"
#include "PPD_Device.h"

#include <cstdint>
#include <exception>
#include <string>

namespace wdb {
class Database_t;
}
namespace win {
class Event_t;
}

namespace dvx {

class PpdExchange_t {
public:
    // How the two users differ.
    struct Rules_t {
        // The send's track progress counts each track beside its points, and
        // tracks without points still go out; else only points count, and
        // no points at all sends no track.
        bool countTracks = true;
        // A chunk of points the handheld does not give back is a
        // communications error (ppd::Exception_t) instead of a gap counted
        // in the refusals.
        bool missingPointsFail = false;
    };

    // What the handheld refused or did not give.
    struct Refusals_t {
        std::uint32_t waypoints = 0;   // not sent after a refusal, the refused one included
        std::uint32_t tracks = 0;      // refused descriptions (their points not sent)
        std::uint32_t points = 0;      // points of refused or missing chunks
        std::uint32_t categories = 0;  // names of a category block a 1.10 handheld refused
        std::uint32_t missingWaypoints = 0;  // records that did not come back whole
        std::uint32_t missingTracks = 0;     // descriptions that did not come back whole

        // Anything refused or missing: the transfer is then not told as complete.
        bool Any() const {
            return waypoints != 0 || tracks != 0 || points != 0 || categories != 0 || missingWaypoints != 0 ||
                   missingTracks != 0;
        }
    };

    PpdExchange_t(ppd::Device_t& device, TransferProgress_t& progress, const win::Event_t& abort, Rules_t rules);

    void CheckAbort();

    void SendWaypoints(const wdb::Database_t& data);
    void SendCategoryNames();
    void SendTracks(const wdb::Database_t& data);

    void ReceiveCbx(const ppd::TrovaStorageLocation_t& location, wdb::Database_t& data);
    // A second waypoint of a key already received is kept under a free name.
    void ReceiveWaypoints(wdb::Database_t& data);
    void ReceiveCategoryNames();
    void ReceiveTracks(wdb::Database_t& data);

    const Refusals_t& GetRefusals() const { return m_refusals; }

private:
    ppd::Device_t& m_device;
    TransferProgress_t& m_progress;
    const win::Event_t& m_abort;
    Rules_t m_rules;
    Refusals_t m_refusals;
};

// The message and icon of a failure of a Pocket PC exchange that has one of
// its own: the library's errors (not found, other version, communications)
// and an invalid waypoint, route or track; false for any other failure.
bool PpdFailureMessage(const std::exception_ptr& failure, std::wstring& text, std::uint32_t& icon);

// What a receive did not get whole, counted, for the device's name.
std::wstring FormatMissing(const PpdExchange_t::Refusals_t& missing, const std::wstring& deviceName);

}  // namespace dvx
