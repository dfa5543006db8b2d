/*
 * Moves waypoints, routes and tracks between a database and a device as a single file, which
 * passes through a temporary file on the host. Both directions run their work inside one wrapper
 * that begins the transfer, ends it through a guard, and turns the failures it catches into
 * glo::ExitThread_t, with a message where one is due. A normal return therefore means that the
 * exchange succeeded. The format is settled first, because it selects the identifier for the path
 * lookup as well as the reader or writer.
 */
#include "DVX_MSTORGpsData.h"

#include "DIO_Exception.h"
#include "DVX_IOAProgressAdapter.h"
#include "DVX_MSTORTransfer.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_GpxCopy.h"
#include "DVX_UserData.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "ERR_FatalDialog.h"
#include "FIL_File.h"
#include "GPXEX_DocumentIntf.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"
#include "XML_Namespaces.h"

#include <algorithm>

namespace dvx {

namespace {

// Matched as a whole string against the description's identifiers and handed back to it for the
// path lookup, so both uses depend on the same spelling.
const wchar_t* const kAdmIdentifier = L"ADM 1.1 Default";

// Called on the way out of a failure: an exception from the dialog here would take the place of
// the glo::ExitThread_t that has to end the thread.
void CloseQuietly(tui::ProgressDlgIntf_t& dialog) {
    try {
        dialog.Close();
    } catch (...) {
    }
}

// A message that cannot be shown must not keep the caller from closing the dialog and ending the
// thread, so its failure is dropped.
void ShowGpsDataQuietly(tui::MessageBoxIntf_t& messageBox, const std::wstring& text) {
    try {
        messageBox.Show(text, tui::MbIconExclamation | tui::MbOk, 0);
    } catch (...) {
    }
}

// The device path of the description's GPS data file for the format.
std::wstring GpsDataPath(const GpsDataExchange_t& exchange, GpsDataFormat_t format, int direction) {
    // The identifier must be the one that GetGpsDataFormat recognised for the same direction; when
    // several paths come back, the first is used.
    const FilePaths_t paths = exchange.description.GetFilePaths(
        L"GPSData", format == GpsDataGpx ? std::wstring(xml::ns::Gpx11) : std::wstring(kAdmIdentifier), L"Vorlix",
        L"Temp", direction);
    if (paths.empty()) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    return exchange.transfer.MakeDevicePath(paths.front());
}

// Runs the body between BeginTransfer and EndTransfer and turns its failures
// into the messages of the failure table; every failure ends the thread.
template <typename Body>
void Exchanging(const GpsDataExchange_t& exchange, int direction, const Body& body) {
    // Filled by the two handlers that do not throw; they fall through to the end of the function,
    // where the text is shown before the dialog closes.
    std::wstring text;
    try {
        exchange.transfer.BeginTransfer(exchange.description, direction);
        // Built only after BeginTransfer has returned, so a transfer that failed to begin is not
        // ended. It is destroyed inside the try block, so a failure of EndTransfer reaches the
        // handlers below too.
        const EndTransferGuard_t end(exchange.transfer);
        body();
        return;
    } catch (const glo::ExitThread_t&) {
        // Whoever threw this has already told the user what was needed, so only the dialog is left
        // to close.
        CloseQuietly(exchange.dialog);
        throw;
    } catch (const glo::Terminate_t&) {
        // A stop ends the thread without a message and without touching the dialog.
        throw glo::ExitThread_t();
    } catch (const dio::Exception_t&) {
        throw glo::ExitThread_t();
    } catch (const MSTORFileNotFound_t&) {
        // MSTORFileNotFound_t derives from glo::CommunicationsError_t, so its handler has to stand
        // before the general one or its own text would never be chosen.
        text = win::ResourceText(8435);
    } catch (const glo::CommunicationsError_t& failure) {
        text = FormatCommunicationFailure(failure);
    } catch (const glo::Exception_t& failure) {
        // Not a success: reported as the failure it is.
        try {
            // An empty reportFailure falls back to the fatal dialog. Whatever the reporting itself
            // throws is swallowed, so that the dialog still closes and the thread still ends.
            if (exchange.reportFailure) {
                exchange.reportFailure(failure);
            } else {
                err::FatalDialog_t report(failure);
            }
        } catch (...) {
        }
        CloseQuietly(exchange.dialog);
        throw glo::ExitThread_t();
    }
    ShowGpsDataQuietly(exchange.messageBox, text);
    CloseQuietly(exchange.dialog);
    throw glo::ExitThread_t();
}

}  // namespace

GpsDataFormat_t GetGpsDataFormat(const VorlixDeviceFileIntf_t& description, int direction) {
    const std::vector<std::wstring> identifiers = description.GetFileIdentifiers(L"GPSData", direction);
    // The whole list is searched for GPX before ADM is considered, so the order in the description
    // does not matter: a list of ADM followed by GPX still gives GpsDataGpx.
    if (std::find(identifiers.begin(), identifiers.end(), std::wstring(xml::ns::Gpx11)) != identifiers.end()) {
        return GpsDataGpx;
    }
    if (std::find(identifiers.begin(), identifiers.end(), std::wstring(kAdmIdentifier)) != identifiers.end()) {
        return GpsDataAdm;
    }
    // Tested before the last throw, which reads front() and needs at least one identifier.
    if (identifiers.empty()) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, L"No identifier provided for GPS data transfer");
    }
    // Spelled as the devices' support staff know it.
    throw glo::CommunicationsError_t(__FILE__, __LINE__, L"Unknown identifer: " + identifiers.front());
}

void SendGpsData(const GpsDataExchange_t& exchange, const wdb::Database_t& database, const DataTypes_t& types) {
    IOAProgressAdapter_t progress(exchange.dialog, 0, exchange.deviceName);
    Exchanging(exchange, 0, [&] {
        // Without a user-data kind the transfer is still begun, completed and ended, but no file
        // is built or sent.
        if (HasUserData(types)) {
            // Declared before the file opened on its path, so that file is closed before the
            // temporary one is let go.
            const win::SmartTempFilePtr_t temporary(new win::SmartTempFile_t(L"tmp"));
            const GpsDataFormat_t format = GetGpsDataFormat(exchange.description, 0);
            const std::wstring devicePath = GpsDataPath(exchange, format, 0);
            if (format == GpsDataGpx) {
                WriteGpxFile(database, types, temporary->GetPath());
            } else {
                // The program's own ADM form rather than an empty file.
                const thr::AbortSignaledFunctor_t cancel(exchange.abort.GetHandle());
                WriteAdmFile(exchange.messageBox, cancel, database, types, exchange.transfer.GetBasePath(),
                             exchange.transfer.GetFreeSpace(devicePath), temporary->GetPath());
            }
            exchange.transfer.CreateDirectories(devicePath);
            fil::File_t file(temporary->GetPath(), 0, fil::File_t::ShareDenyNone);
            const std::uint32_t size = file.GetSize();
            // Asked once the real size is known. A device that cannot tell its free space skips
            // the check; with 1000 bytes free, a file of 1000 is sent and one of 1001 is refused.
            const glo::Optional_t<std::uint64_t> free = exchange.transfer.GetFreeSpace(devicePath);
            if (free.IsSet() && free.Get() < size) {
                ShowGpsDataQuietly(exchange.messageBox, win::ResourceString_t(5747, __FILE__, __LINE__)
                                                     .Format1(exchange.transfer.GetBasePath(), __FILE__, __LINE__));
                throw glo::ExitThread_t();
            }
            progress.SetPhase(ioa::Phase_t::UserDataTransfer, size);
            exchange.transfer.SendFile(file, devicePath, progress, exchange.abort);
            // A stopped copy returns like a finished one, so without this test a partial file
            // would be reported as complete.
            if (exchange.abort.Wait(0)) {
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
        }
        progress.SetPhase(ioa::Phase_t::Complete, 0);
    });
}

void ReceiveGpsData(const GpsDataExchange_t& exchange, wdb::Database_t& database, const DataTypes_t& types) {
    IOAProgressAdapter_t progress(exchange.dialog, 1, exchange.deviceName);
    Exchanging(exchange, 1, [&] {
        if (HasUserData(types)) {
            const GpsDataFormat_t format = GetGpsDataFormat(exchange.description, 1);
            const std::wstring devicePath = GpsDataPath(exchange, format, 1);
            // The wait flag lets a device that makes the file on request finish it first. A file
            // that is absent is no error here; the check for an empty database below deals with
            // it.
            if (exchange.transfer.FileExists(devicePath, exchange.abort, true)) {
                const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
                exchange.transfer.ReceiveFile(devicePath, copy->GetPath(), progress, exchange.abort);
                // Keeps a copy cut short by a stop from being parsed as if it were whole.
                if (exchange.abort.Wait(0)) {
                    throw glo::Terminate_t(__FILE__, __LINE__);
                }
                if (format == GpsDataGpx) {
                    // This reader is not told which kinds were asked for, so the others are
                    // removed afterwards; the ADM reader takes the kinds itself.
                    ReadGpxCopy(copy->GetPath(), devicePath, database, progress);
                    PruneToKinds(database, types);
                } else {
                    // A damaged container was told: with nothing else
                    // received, the worker ends without a "no data" message.
                    const thr::AbortSignaledFunctor_t cancel(exchange.abort.GetHandle());
                    if (ReadAdmFileTellingDamage(exchange.messageBox, progress, cancel, copy->GetPath(), types,
                                                 database) &&
                        !HoldsAnything(database)) {
                        throw glo::ExitThread_t();
                    }
                }
            }
        }
        database.CompleteTransaction();
        if (HoldsAnything(database)) {
            progress.SetPhase(ioa::Phase_t::Complete, 0);
            return;
        }
        // FormatNothingReceived words its text from the kinds, so a request that names neither
        // maps nor user data gets a fixed text instead.
        const bool namesAKind = HasMaps(types) || HasUserData(types);
        ShowGpsDataQuietly(exchange.messageBox, namesAKind ? FormatNothingReceived(types) : win::ResourceText(5770));
        throw glo::ExitThread_t();
    });
}

}  // namespace dvx
