// A removable drive: user data goes onto it as a container and a GPX file
// side by side, built first on the computer; map sets travel only through its
// transfer dialog.

#include "DVX_RemovableMedia.h"

#include "DVX_Exception.h"
#include "DVX_Drives.h"
#include "DVX_IOAProgressAdapter.h"
#include "DVX_DriveFile.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_StreamCopy.h"
#include "DVX_UserData.h"
#include "THR_CancelRequested.h"
#include "WDB_Database.h"
#include "WIN_Delay.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "pc/DVX_RemovableMediaXferDialog.h"

#include <memory>
#include <optional>

namespace dvx {


RemovableMedia_t::RemovableMedia_t(wchar_t driveLetter, const std::wstring& displayName)
    : m_driveLetter(driveLetter), m_displayName(displayName) {}

RemovableMedia_t::~RemovableMedia_t() = default;

const std::wstring& RemovableMedia_t::GetName() { return m_displayName; }

const DataTypes_t& RemovableMedia_t::GetDataTypes() {
    static const DataTypes_t types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 23, 24};
    return types;
}

void RemovableMedia_t::SendBody(const wdb::Database_t& data, const DataTypes_t& types,
                                const thr::CancelRequested_t& cancel, TransferProgress_t& progress,
                                tui::MessageBoxIntf_t& messageBox, const std::function<void(std::uint32_t)>& wait) {
    // Held to the end of the finish, so that no other send begins before
    // this one's files are on the medium.
    std::optional<DriveHold_t> hold;
    if (HasUserData(types)) {
        hold.emplace(m_driveLetter, messageBox, DriveHold_t::Use_t::Send);
    }
    SendUserData(data, types, m_driveLetter, cancel, progress,
                 [&progress](std::uint32_t total) { progress.SetPhase(ioa::Phase_t::UserDataTransfer, total); },
                 messageBox);
    FinishDrive(m_driveLetter, wait);
    progress.SetPhase(ioa::Phase_t::Complete, 0);
}

void RemovableMedia_t::ReceiveBody(wdb::Database_t& data, const DataTypes_t& types,
                                   const thr::CancelRequested_t& cancel, TransferProgress_t& progress,
                                   tui::MessageBoxIntf_t& messageBox, bool tellNothingReceived) {
    // Held until the completion is told, as a send's is.
    std::optional<DriveHold_t> hold;
    if (HasUserData(types)) {
        hold.emplace(m_driveLetter, messageBox, DriveHold_t::Use_t::Receive);
    }
    ReceiveUserData(data, types, m_driveLetter, cancel, progress,
                    [&progress, &cancel](const std::wstring& source, const std::wstring& destination) {
                        CopyFileToFile(source, destination, progress, cancel);
                    },
                    messageBox);
    data.CompleteTransaction();
    if (tellNothingReceived && !HoldsAnything(data)) {
        messageBox.Show(FormatNothingReceived(types), tui::MbOk | tui::MbIconExclamation, 0);
        throw glo::ExitThread_t();
    }
    progress.SetPhase(ioa::Phase_t::Complete, 0);
}

void RemovableMedia_t::Send(const wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                            TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) {
    try {
        // The wait after a failed lock ends at the caller's own stop request.
        SendBody(data, types, cancel, progress, messageBox,
                 [&cancel](std::uint32_t milliseconds) { WaitOrStop(milliseconds, cancel); });
    } catch (...) {
        HandleDriveFailure(messageBox, nullptr);
    }
}

void RemovableMedia_t::Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    try {
        IOAProgressAdapter_t progress(dialog, DirectionToUnit, m_displayName);
        const thr::AbortSignaledFunctor_t cancel(abort.GetHandle());
        SendBody(data, types, cancel, progress, messageBox,
                 [&abort](std::uint32_t milliseconds) { win::Delay_t::Wait(milliseconds, abort); });
    } catch (...) {
        HandleDriveFailure(messageBox, &dialog);
    }
}

void RemovableMedia_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    // The worker sends a copy of its own, so that one outliving the dialog's
    // stop wait reads nothing the caller has freed.
    RemovableMediaXferDialog_t dialog(std::make_shared<wdb::Database_t>(data), DirectionToUnit, types, m_driveLetter);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

void RemovableMedia_t::Receive(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                               TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) {
    try {
        ReceiveBody(data, types, cancel, progress, messageBox, false);
    } catch (...) {
        HandleDriveFailure(messageBox, nullptr);
    }
}

glo::AutoPtr_t<wdb::Database_t> RemovableMedia_t::Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                                          tui::MessageBoxIntf_t& messageBox,
                                                          const win::Event_t& abort) {
    std::unique_ptr<wdb::Database_t> database = NewDatabaseFromPreferences();
    try {
        IOAProgressAdapter_t progress(dialog, DirectionFromUnit, m_displayName);
        const thr::AbortSignaledFunctor_t cancel(abort.GetHandle());
        ReceiveBody(*database, types, cancel, progress, messageBox, true);
    } catch (const glo::ExitThread_t&) {
        throw;
    } catch (...) {
        // A stop returns what was read so far.
        HandleDriveFailure(messageBox, &dialog);
    }
    return glo::AutoPtr_t<wdb::Database_t>(database.release());
}

wdb::Database_t* RemovableMedia_t::Receive(const DataTypes_t& types) {
    const std::shared_ptr<wdb::Database_t> received = NewDatabaseFromPreferences();
    RemovableMediaXferDialog_t dialog(received, DirectionFromUnit, types, m_driveLetter);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    database->CompleteTransaction();
    return database.release();
}

glo::Optional_t<std::uint64_t> RemovableMedia_t::GetMapCapacity() {
    try {
        // A new image is written beside the old one, which it replaces only
        // once complete: the old image is no room for it. Partial images
        // that killed sends left are no image at all.
        RemoveLeftDriveFiles(GetMapImagePath(m_driveLetter));
        return GetDriveFreeBytes(m_driveLetter);
    } catch (const win::Error_t&) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
}

}  // namespace dvx
