#pragma once
// What a transfer with a GPS unit may move, and whether the unit's map memory
// takes a map set: the checks that come before any data moves.

#include "IOA_Protocols.h"
#include "TUI_MessageBoxIntf.h"
#include "WDB_Database.h"

#include <cstdint>
#include <exception>
#include <set>
#include <string>

namespace dvx {

// Content kinds of a GPS transfer.
enum GpsContentKind_t : int {
    GpsMaps = 0,
    GpsWaypoints = 1,
    GpsProximityWaypoints = 2,
    GpsRoutes = 3,
    GpsTracks = 4,
};

// The requested kinds that the unit's protocol list supports. The others
// are listed in one warning (message 5733, numbered lines, message 5739);
// proximity waypoints are never reported on a receive. ioa::Exception_t
// for a protocol list that ends where a data type must follow.
std::set<int> ChooseTransferKinds(const ioa::Protocols_t& protocols, const std::set<int>& requested, bool receiving,
                                  tui::MessageBoxIntf_t& messageBox);

// Whether the unit's map memory takes a map set (sending) or can be read
// (receiving), by the status of its map region information; a refusal has
// been shown. Status 4 (pre-programmed data) asks before a send.
bool CheckMapRegionStatus(std::uint32_t status, bool receiving, tui::MessageBoxIntf_t& messageBox);

// Ends a failed transfer: the failure's message (when it has one) through
// the message box, then glo::ExitThread_t. A unit's abort with reason 1 or 2,
// communication errors, a send limit and invalid records received have
// messages (records beyond the unit's announced count 8471, naming the
// kind; a locked waypoint in a route 8474, naming it; a serial port or a USB
// unit another program holds, its own text); another abort ends quietly;
// everything else is rethrown as it came. A failure while showing is dropped, but glo::ExitThread_t and
// glo::Assert_t raised while reporting an invalid record pass on.
[[noreturn]] void EndFailedTransfer(std::exception_ptr failure, tui::MessageBoxIntf_t& messageBox);

// The size of the map set image about to go to the unit as one region:
// glo::OutOfRange_t when it does not fit in 32 bits, glo::Exception_t when
// the file cannot be opened.
std::uint32_t MapImageFileSize(const std::wstring& path);

// What an empty receive tells the user: the chosen kinds among maps,
// waypoints, routes and tracks named in messages 5762 to 5765; with none of
// them to name (proximity waypoints only), a message of its own.
std::wstring NoDataText(const std::set<int>& chosen);

// Reads the map list fetched from a unit into the database. A damaged list
// is told (8473, or 8476 when no map could be read) and the maps read whole
// stay; true then, so that an empty receive does not tell the unit has no
// maps. glo::Exception_t without text when the file cannot be opened.
bool ReadUnitMapList(const std::wstring& path, wdb::Database_t& database, tui::MessageBoxIntf_t& messageBox);

// Tells how many locked waypoints a receive left out (8472); nothing for 0.
void TellLockedWaypoints(std::uint32_t count, tui::MessageBoxIntf_t& messageBox);

// Message 5742 with the maker's web address.
std::wstring ErasePreprogrammedText();

}  // namespace dvx
