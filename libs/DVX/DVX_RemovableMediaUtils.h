#pragma once
// What the removable drive's device operations and its transfer thread share:
// the drive's paths, the user-data send and receive steps, the finish of a
// send, the empty-result and communication-failure messages and the drive's
// failure handling.
//
// Every step below tests the stop request between its parts, so a stopped
// transfer creates nothing further on the drive (glo::Terminate_t).

#include "DVX_DataTypes.h"
#include "GLO_Exception.h"
#include "GLO_Optional.h"
#include "THR_CancelRequested.h"
#include "THR_Progress.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win {
class DeviceHold_t;
}

namespace wdb {
class Database_t;
}

namespace dvx {

// The files on the drive ("E:\vorlix\..."), and the drive as messages name it.
std::wstring GetMapImagePath(wchar_t letter);
std::wstring GetUserDataContainerPath(wchar_t letter);
std::wstring GetUserDataGpxPath(wchar_t letter);
std::wstring GetDriveText(wchar_t letter);

// One transfer per drive: the drive held for a whole send, its map set and
// its user data together, so that they go onto it as one and no other
// transfer (another user's, another program's) comes between, and for a
// whole receive, so that no send changes the drive under it. The hold
// (win::DeviceHold_t) is the file "vorlix-transfer.lock" in the drive's
// folder, made for the transfer and gone with it, which only a user who may
// write the drive can open: one who may only read it holds nothing of
// anyone's. A send of the same thread that holds the drive already joins
// that hold (JoinedSend). While another transfer holds the drive, 8468
// naming it is shown and glo::ExitThread_t ends the worker with nothing
// written or read; a drive that refuses a send the hold file is the drive's
// error (dvx::RemovableMediaDeviceError_t, its code the cause's). A receive
// from a drive that this user may only read (a write-protected card among
// them) holds nothing: it can block no send, and only a user who may write
// the drive can change it. What another user put in the hold file's place
// (a link, a folder, a file this user may not open) is told to a send,
// naming what it is and whose (40000), and the worker ends; a receive goes
// ahead, since no send can hold the drive while it stays. Where the drive's
// file system has no locks, nothing is held.
class DriveHold_t {
public:
    enum class Use_t { Send, JoinedSend, Receive };
    DriveHold_t(wchar_t letter, tui::MessageBoxIntf_t& messageBox, Use_t use);
    ~DriveHold_t();
    DriveHold_t(const DriveHold_t&) = delete;
    DriveHold_t& operator=(const DriveHold_t&) = delete;

private:
    std::unique_ptr<win::DeviceHold_t> m_hold;
};

// The phase that the copies of user data report in, with its total; set once
// before the copies (send) or by the copy itself (receive).
using BeginCopyPhase_t = std::function<void(std::uint32_t total)>;
// Copies the drive file into the temporary file of the computer, setting the
// user-data phase with the file's size plus 2 (dvx::CopyFileToFile).
using CopyOffDrive_t = std::function<void(const std::wstring& source, const std::wstring& destination)>;

// Builds the container and the GPX file of the asked-for kinds in temporary
// files, checks them against the drive's free bytes (each new file is
// written beside its old one, which it replaces once complete, so the old
// ones are no room; an exact fit passes, anything more shows 5747 naming "E:"
// and ends with glo::ExitThread_t, the old files untouched), then puts both
// onto the drive. A drive that fills meanwhile shows 5747 too, followed by
// 8439 naming the GPX file when the new container was in place already (the
// GPX file is the old one). Nothing is done unless user data (1, 3 or 4) is
// asked for. The drive is held for the whole send (DriveHold_t, joining
// the caller's hold of the drive).
void SendUserData(const wdb::Database_t& database, const DataTypes_t& kinds, wchar_t letter,
                  const thr::CancelRequested_t& cancel, thr::Progress_t& progress,
                  const BeginCopyPhase_t& beginCopyPhase, tui::MessageBoxIntf_t& messageBox);

// Reads the newer of the container and the GPX file (whole seconds; the GPX
// file on a tie) into the database and takes out the kinds not asked for.
// A damaged container is told, and the GPX file is read in its place when
// there is one; with none and nothing else received, glo::ExitThread_t ends
// the worker, so no "no data" message follows. Nothing is read when neither
// is there or no user data is asked for. File failures become
// dvx::RemovableMediaDeviceError_t.
void ReceiveUserData(wdb::Database_t& database, const DataTypes_t& kinds, wchar_t letter,
                     const thr::CancelRequested_t& cancel, thr::Progress_t& progress, const CopyOffDrive_t& copyOff,
                     tui::MessageBoxIntf_t& messageBox);

// Lets the drive settle after a send: the volume lock test and the file
// system's data to the medium; when that fails, a 20 second wait that the
// stop request ends (glo::Terminate_t).
void FinishDrive(wchar_t letter, const std::function<void(std::uint32_t milliseconds)>& wait);
// The wait on a cancel test, in short steps.
void WaitOrStop(std::uint32_t milliseconds, const thr::CancelRequested_t& cancel);

// dvx::ReadAdmFile of a container's copy; true when it told the container
// damaged (5771 or 5773).
bool ReadAdmFileTellingDamage(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress,
                              const thr::CancelRequested_t& cancel, const std::wstring& path, const DataTypes_t& kinds,
                              wdb::Database_t& database);

// Whether the database holds any map, waypoint, route or track.
bool HoldsAnything(const wdb::Database_t& database);
// 5762 to 5765 with the asked-for kinds among maps, waypoints, routes and
// tracks; glo::Assert_t when none of them was asked for.
std::wstring FormatNothingReceived(const DataTypes_t& kinds);
// 8436 "There was a problem communicating with the Vorlix device.\n\n" for a
// communication failure of any transfer, with the failure's detail line where
// it has one: the cause a device transfer gave (MSTORTroubleCommunicating_t),
// or the GPX file that could not be read and why (GpxFileError_t); a file
// without room beside the one it replaces (MSTORNoRoomBeside_t) and a device
// another transfer holds (MSTORDeviceHeld_t) are their own text alone.
std::wstring FormatCommunicationFailure(const glo::CommunicationsError_t& failure);

// The drive's failure table for the exception in flight: a stop returns
// quietly (false: nothing was reported); a worker's end passes; the UI side
// gone ends the worker; drive errors show 8425 (codes 2 and 21), nothing
// (995) or 8426 with the system text; communication failures 8436 with their
// detail (FormatCommunicationFailure). After a message the dialog (when
// given) is closed and the worker ends with glo::ExitThread_t. Anything else
// passes on.
void HandleDriveFailure(tui::MessageBoxIntf_t& messageBox, tui::ProgressDlgIntf_t* dialog);

}  // namespace dvx
