/*
 * Moves GPX user data between a database and a mass-storage unit, and answers questions about the
 * unit from its description object. The description says which paths to use, and the transfer
 * turns them into device paths and does the file work. A send writes a temporary GPX file, checks
 * for room and copies it over; a receive copies the unit's file to a temporary one, reads it and
 * keeps the requested kinds. Direction 0 is a send and 1 a receive throughout. The synchronous
 * transfers run inside ShowingUnitFailures, while the overloads without a message box leave the
 * work to a modal dialog that shares the transfer and the description.
 */
#include "DVX_VorlixMassStorage.h"

#include "DIO_Exception.h"
#include "DVX_Exception.h"
#include "DVX_FileTransfer.h"
#include "DVX_GpxCopy.h"
#include "pc/DVX_MSTORXferDialog.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_UserData.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "FIL_File.h"
#include "GPXEX_DocumentIntf.h"
#include "DVX_IOAProgressAdapter.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"
#include "WIN_Event.h"
#include "WDB_Database.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"
#include "WIN_SmartTempFile.h"
#include "XML_Exception.h"
#include "XML_Namespaces.h"

namespace dvx {

namespace {

const std::wstring kGpx = xml::ns::Gpx11;

const SupportedFormats_t& MassStorageFormats() {
    // Built on the first call and shared afterwards. The GPX entry is the same constant
    // FindGpxPath looks up, and the map formats are those GetMapCapacity asks for, so a change
    // here has to be matched there.
    static const SupportedFormats_t formats = {
        {L"GPSData", {kGpx, L"ADM 1.1 Default"}},
        {L"UserDataSync", {kGpx, L"ADM 1.1 Default"}},
        {L"SupplementalMaps", {L"IMG", L"IMG-Format1", L"IMG-Format2"}},
        {L"PreProgrammedMaps", {L"IMG", L"IMG-Format1", L"IMG-Format2"}},
        {L"CustomPOI", {L"GPI0.0"}},
    };
    return formats;
}

// After the copy of a send, with a stop asked for or not. The copy asks for a
// stop before each chunk and counts a chunk once it is written, so a stop it
// met left bytes uncounted, the old file as it was and nothing of the new
// one: a stop, never a completed send. A stop asked for once every byte was
// counted came after the new file took the old one's place: the file is on
// the unit, and the send is complete.
void EndOfSendCopy(const TransferProgress_t& progress, bool stopAsked) {
    // With a total of 1000 and a stop asked for, a position of 600 throws, while 1000 returns and
    // the caller goes on to report completion. A total of 0 never throws, since 0 is not less than
    // 0.
    if (stopAsked && progress.GetPosition() < progress.GetTotal()) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

// The unit's failures as the user sees them; each ends the calling thread.
template <typename Body>
void ShowingUnitFailures(tui::MessageBoxIntf_t& messageBox, const Body& body, tui::ProgressDlgIntf_t* dialog = nullptr) {
    // Filled only by the handlers that have something to show; the others leave the function
    // before the message box below. An exception type not listed here passes through unchanged.
    std::wstring text;
    try {
        body();
        return;
    } catch (const glo::ExitThread_t&) {
        // A message was shown before: the dialog has nothing more to show.
        if (dialog != nullptr) {
            // A failing close is swallowed so that the ExitThread_t being handled is still the
            // exception that leaves.
            try {
                dialog->Close();
            } catch (...) {
            }
        }
        throw;
    } catch (const glo::Terminate_t&) {
        // A stop is no failure: the call returns normally and the caller carries on after it,
        // without a message and with the dialog left as it is.
        return;
    } catch (const dio::Exception_t&) {
        throw glo::ExitThread_t();
    } catch (const MSTORFileNotFound_t&) {
        text = win::ResourceText(8435);
    } catch (const glo::CommunicationsError_t& failure) {
        text = FormatCommunicationFailure(failure);
    }
    // The body has been unwound by now, so its EndTransferGuard_t is already destroyed when this
    // message waits for the user.
    messageBox.Show(text, tui::MbIconExclamation | tui::MbOk, 0);
    if (dialog != nullptr) {
        try {
            dialog->Close();
        } catch (...) {
        }
    }
    throw glo::ExitThread_t();
}

}  // namespace

VorlixMassStorage_t::VorlixMassStorage_t(const std::wstring& root, const std::wstring& displayName,
                                         const std::wstring& deviceFilePath, VorlixDeviceFileFactoryIntf_t& factory)
    : m_root(root),
      m_displayName(displayName),
      m_deviceFilePath(deviceFilePath),
      m_description(factory.Create(deviceFilePath).Release()) {
    // Done in the body because GetName writes m_name, which is declared after m_transfer and so is
    // not yet constructed while m_transfer is being initialized. It also needs m_description,
    // which is set by then.
    m_transfer = std::make_shared<MSDTransfer_t>(root, GetName());
}

VorlixMassStorage_t::~VorlixMassStorage_t() = default;

// Defined here because the header only forward-declares MSDTransfer_t, and the conversion to its
// interface needs the full type.
MSTORTransferIntf_t& VorlixMassStorage_t::GetTransfer() const { return *m_transfer; }

const std::wstring& VorlixMassStorage_t::GetName() {
    const glo::Optional_t<std::wstring> name = m_description->GetDisplayName();
    // A name that is set but empty counts as missing: with "" in the description and "Unit E" from
    // the finder, the result is "Unit E". The member is rewritten on each call, so a reference
    // returned earlier sees the new value.
    m_name = name.IsSet() && !name.Get().empty() ? name.Get() : m_displayName;
    return m_name;
}

const DataTypes_t& VorlixMassStorage_t::GetDataTypes() { return m_description->GetDataTypes(MassStorageFormats()); }

std::uint32_t VorlixMassStorage_t::GetUnitId() { return m_description->GetUnitId(); }

void VorlixMassStorage_t::SetName(const std::wstring& name) { m_description->SetDisplayName(name); }

ioa::ProductInventory_t VorlixMassStorage_t::GetProductInventory() { return m_description->GetProductInventory(); }

// No path, a failed query and an unknown amount of free space all end in the same
// CommunicationsError_t with an empty text, so an optional that is returned is always set.
glo::Optional_t<std::uint64_t> VorlixMassStorage_t::GetMapCapacity() {
    const FilePaths_t paths = m_description->GetFirstFilePaths(
        L"SupplementalMaps", {L"IMG-Format2", L"IMG-Format1", L"IMG"}, L"Vorlix", L"Temp", 0);
    if (paths.empty()) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    glo::Optional_t<std::uint64_t> capacity;
    try {
        capacity = m_transfer->GetFreeSpace(m_transfer->MakeDevicePath(paths.front()));
    } catch (const win::Error_t&) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    if (!capacity.IsSet()) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    return capacity;
}

std::wstring VorlixMassStorage_t::FindGpxPath(int direction) const {
    const FilePaths_t paths = m_description->GetFilePaths(L"GPSData", kGpx, L"Vorlix", L"Temp", direction);
    if (paths.empty()) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    // Only the first path counts when the description names several.
    return m_transfer->MakeDevicePath(paths.front());
}

void VorlixMassStorage_t::Send(const wdb::Database_t& data, const DataTypes_t& types,
                               const thr::CancelRequested_t& cancel, TransferProgress_t& progress,
                               tui::MessageBoxIntf_t& messageBox) {
    if (!HasUserData(types)) {
        return;
    }
    // The path is looked up before ShowingUnitFailures is entered, so a description without a GPX
    // path reaches the caller as CommunicationsError_t, with no message shown and no transfer
    // begun.
    SendGpsDataFile(data, types, cancel, progress, messageBox, FindGpxPath(0));
}

void VorlixMassStorage_t::SendGpsDataFile(const wdb::Database_t& data, const DataTypes_t& types,
                                          const thr::CancelRequested_t& cancel, TransferProgress_t& progress,
                                          tui::MessageBoxIntf_t& messageBox, const std::wstring& devicePath) {
    ShowingUnitFailures(messageBox, [&] {
        m_transfer->BeginTransfer(*m_description, 0);
        // Constructed only after BeginTransfer has succeeded, and destroyed on every way out of
        // the body, including a stop or a failure.
        const EndTransferGuard_t end(*m_transfer);
        // Checked again because this method is public and can be called without going through
        // Send. Without user data the transfer is begun, nothing is written and completion is
        // reported.
        if (HasUserData(types)) {
            const win::SmartTempFilePtr_t gpx(new win::SmartTempFile_t(L"tmp"));
            WriteGpxFile(data, types, gpx->GetPath(), cancel);
            m_transfer->CreateDirectories(devicePath);
            // Declared after the temporary file, so it is destroyed first and the file is no
            // longer in use through it when the temporary file's owner goes.
            fil::File_t file(gpx->GetPath(), 0, fil::File_t::ShareDenyNone);
            const std::uint32_t size = file.GetSize();
            const glo::Optional_t<std::uint64_t> free = m_transfer->GetFreeSpace(devicePath);
            // Unknown free space does not block the send. With a size of 5000, 4999 free bytes
            // refuse it and 5000 let it through.
            if (free.IsSet() && free.Get() < size) {
                messageBox.Show(win::ResourceString_t(5747, __FILE__, __LINE__)
                                    .Format1(m_transfer->GetBasePath(), __FILE__, __LINE__),
                                tui::MbIconExclamation | tui::MbOk, 0);
                // ShowingUnitFailures passes this type on without a second message.
                throw glo::ExitThread_t();
            }
            progress.SetPhase(ioa::Phase_t::UserDataTransfer, size);
            m_transfer->SendFile(file, devicePath, progress, cancel);
            // Has to come before the Complete phase is set, because it compares the position and
            // total of the copy's own phase.
            EndOfSendCopy(progress, cancel.IsCancelRequested());
        }
        progress.SetPhase(ioa::Phase_t::Complete, 0);
    });
}

void VorlixMassStorage_t::Receive(wdb::Database_t& data, const DataTypes_t& types,
                                  const thr::CancelRequested_t& cancel, TransferProgress_t& progress,
                                  tui::MessageBoxIntf_t& messageBox) {
    ShowingUnitFailures(messageBox, [&] {
        m_transfer->BeginTransfer(*m_description, 1);
        const EndTransferGuard_t end(*m_transfer);
        if (HasUserData(types)) {
            const std::wstring devicePath = FindGpxPath(1);
            if (m_transfer->PathExists(devicePath, cancel, true)) {
                const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
                m_transfer->ReceiveFile(devicePath, copy->GetPath(), progress, cancel);
                // A stopped copy may be cut short, so it must not reach ReadGpxCopy. Unlike a
                // send, a stop seen here drops the copy even if every byte had arrived.
                if (cancel.IsCancelRequested()) {
                    throw glo::Terminate_t(__FILE__, __LINE__);
                }
                ReadGpxCopy(copy->GetPath(), devicePath, data, progress);
                // Comes before the check below, so a file holding only kinds that were not
                // requested counts as nothing received.
                PruneToKinds(data, types);
            }
        }
        // Looks at the caller's whole database, so anything it held beforehand and still holds
        // also counts. The return inside leaves only the lambda.
        if (HoldsAnything(data)) {
            progress.SetPhase(ioa::Phase_t::Complete, 0);
            return;
        }
        messageBox.Show(FormatNothingReceived(types), tui::MbIconExclamation | tui::MbOk, 0);
        throw glo::ExitThread_t();
    });
}

void VorlixMassStorage_t::Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                               tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    if (!HasUserData(types)) {
        return;
    }
    const std::wstring devicePath = FindGpxPath(0);
    IOAProgressAdapter_t progress(dialog, 0, GetName());
    ShowingUnitFailures(
        messageBox,
        [&] {
            m_transfer->BeginTransfer(*m_description, 0);
            const EndTransferGuard_t end(*m_transfer);
            const win::SmartTempFilePtr_t gpx(new win::SmartTempFile_t(L"tmp"));
            // This overload is given no stop source, so an abort signalled while the GPX file is
            // being written takes effect only in the copy that follows.
            WriteGpxFile(data, types, gpx->GetPath());
            m_transfer->CreateDirectories(devicePath);
            fil::File_t file(gpx->GetPath(), 0, fil::File_t::ShareDenyNone);
            const std::uint32_t size = file.GetSize();
            const glo::Optional_t<std::uint64_t> free = m_transfer->GetFreeSpace(devicePath);
            if (free.IsSet() && free.Get() < size) {
                messageBox.Show(win::ResourceString_t(5747, __FILE__, __LINE__)
                                    .Format1(m_transfer->GetBasePath(), __FILE__, __LINE__),
                                tui::MbIconExclamation | tui::MbOk, 0);
                throw glo::ExitThread_t();
            }
            progress.SetPhase(ioa::Phase_t::UserDataTransfer, size);
            m_transfer->SendFile(file, devicePath, progress, abort);
            // Wait(0) polls the event without blocking.
            EndOfSendCopy(progress, abort.Wait(0));
            progress.SetPhase(ioa::Phase_t::Complete, 0);
        },
        &dialog);
}

glo::AutoPtr_t<wdb::Database_t> VorlixMassStorage_t::Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                                             tui::MessageBoxIntf_t& messageBox,
                                                             const win::Event_t& abort) {
    // Owned outside the lambda, so it is freed when ShowingUnitFailures throws and is still there
    // to return when the body ends normally.
    glo::AutoPtr_t<wdb::Database_t> database(NewDatabaseFromPreferences().release());
    IOAProgressAdapter_t progress(dialog, 1, GetName());
    wdb::Database_t& data = *database;
    ShowingUnitFailures(
        messageBox,
        [&] {
            m_transfer->BeginTransfer(*m_description, 1);
            const EndTransferGuard_t end(*m_transfer);
            if (HasUserData(types)) {
                const std::wstring devicePath = FindGpxPath(1);
                if (m_transfer->FileExists(devicePath, abort, true)) {
                    const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
                    m_transfer->ReceiveFile(devicePath, copy->GetPath(), progress, abort);
                    // The same rule as in the other Receive: an aborted copy is never parsed.
                    if (abort.Wait(0)) {
                        throw glo::Terminate_t(__FILE__, __LINE__);
                    }
                    ReadGpxCopy(copy->GetPath(), devicePath, data, progress);
                    PruneToKinds(data, types);
                }
            }
            if (HoldsAnything(data)) {
                progress.SetPhase(ioa::Phase_t::Complete, 0);
                return;
            }
            messageBox.Show(FormatNothingReceived(types), tui::MbIconExclamation | tui::MbOk, 0);
            throw glo::ExitThread_t();
        },
        &dialog);
    // Also reached after a stop, since ShowingUnitFailures returns normally then; the database
    // comes back without the unit's data if the stop was seen right after the copy.
    return database;
}

void VorlixMassStorage_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    // The worker sends a copy of its own, so that one outliving the dialog's
    // stop wait reads nothing the caller has freed.
    MSTORXferDialog_t dialog(std::make_shared<wdb::Database_t>(data), 0, types, m_transfer, m_description);
    // Any result other than OK, whether a cancel or a failure, becomes the same exception.
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

wdb::Database_t* VorlixMassStorage_t::Receive(const DataTypes_t& types) {
    // Held by a shared pointer because the dialog receives it too; on a failed transfer this
    // function drops only its own reference.
    const std::shared_ptr<wdb::Database_t> received = NewDatabaseFromPreferences();
    MSTORXferDialog_t dialog(received, 1, types, m_transfer, m_description);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    // Called while the unique_ptr still owns the copy, so an exception here does not leak it.
    // After the release below, the caller has to delete the raw pointer.
    database->CompleteTransaction();
    return database.release();
}

}  // namespace dvx
