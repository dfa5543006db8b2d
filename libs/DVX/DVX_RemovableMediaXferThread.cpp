// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_RemovableMediaXferThread.h"

#include "DIO_Exception.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DVXMAP_CbxFile.h"
#include "DVX_CreateMapImage.h"
#include "DVX_DriveFile.h"
#include "DVX_MSTORTransfer.h"
#include "DVX_MapPhaseChange.h"
#include "DVX_Drives.h"
#include "DVX_RemovableMediaError.h"
#include "DVX_RemovableMediaProgressThread.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_StreamCopy.h"
#include "ERR_FatalDialog.h"
#include "ERR_ProxyFatalDialog.h"
#include "GLO_NumericCast.h"
#include "MPL_FileMedia.h"
#include "THR_CancelRequested.h"
#include "TUI_ProxyMessageBox.h"
#include "TUI_ProxyProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Delay.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_MakerTexts.h"
#include "WIN_SmartTempFile.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"

#include <optional>

namespace dvx {

namespace {

// Moves a map set and user data between a database and a removable drive on a worker thread, and
// reports failures to the user. The entry function builds the dialog and message box proxies and
// calls Run, which holds the drive and picks the send or receive body by direction. A send builds
// the map image in a temporary file, copies it over, sends the user data and lets the drive
// settle. A receive empties the database, then fills it, maps before user data. Stops and failures
// travel as exceptions up to Run, where Report sorts them.
constexpr std::uint32_t kWarningBox = tui::MbOk | tui::MbIconExclamation;
// Yes and No, exclamation icon, No as the default.
constexpr std::uint32_t kQuestionBox = tui::MbYesNo | tui::MbIconExclamation | tui::MbDefButton2;

// The zero timeout tests the event without blocking. A set event becomes glo::Terminate_t, which
// unwinds the transfer up to Run, releasing the drive hold on the way.
void CheckStop(const win::Event_t& stop) {
    if (stop.Wait(0)) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

// Gives win::Error_t failures of the body the form that Report knows, keeping the code by which it
// chooses the message: code 21 stays 21 and shows 8425. Other exceptions, stops among them, pass
// through as they are.
template <typename Body>
void AsTransferDriveError(const Body& body) {
    try {
        body();
    } catch (const RemovableMediaDeviceError_t&) {
        // Already in the drive's form, so it goes on unchanged instead of being wrapped a second
        // time.
        throw;
    } catch (const win::Error_t& failure) {
        throw RemovableMediaDeviceError_t(__FILE__, __LINE__, failure.GetCode());
    }
}

// The image on the drive as a disk image, read through the file opened
// beneath the drive's folder.
struct DriveImage_t {
    DriveImage_t(const std::wstring& path, const thr::CancelRequested_t& cancel)
        : file(path),
          disk(new dsk::Disk_t(dsk::MediaPtr_t(new mpl::FileMedia_t(file.GetOpenPath(), true, std::wstring(), cancel)),
                               8)) {}
    // Must stay declared before disk: members are built in this order and destroyed in reverse,
    // and the disk reads through the path that this open file supplies.
    DriveReadFile_t file;
    dsk::DiskPtr_t disk;
};

}  // namespace

// The dialog and the message box are in use until Run returns, failure reporting included, so the
// caller has to keep both alive that long.
RemovableMediaXferThread_t::RemovableMediaXferThread_t(std::shared_ptr<dio::AccessPointIntf_t> accessPoint,
                                                       tui::ProgressDlgIntf_t& dialog,
                                                       tui::MessageBoxIntf_t& messageBox,
                                                       const RemovableMediaXferParams_t& params)
    : m_accessPoint(std::move(accessPoint)), m_dialog(dialog), m_messageBox(messageBox), m_params(params) {}

void RemovableMediaXferThread_t::Run(const win::Handle_t& stopEvent) {
    try {
        const win::Event_t stop(stopEvent.Duplicate());
        auto watch = std::make_shared<RemovableMediaProgressThread_t::Params_t>();
        watch->progress = std::make_shared<HookedStorageProgress_t>(m_params.onPhase);
        watch->direction = m_params.direction;
        RunWithProgressThread<RemovableMediaProgressThread_t>(
            *m_accessPoint, stopEvent, watch, [&](StorageProgress_t& progress, const auto& finish) {
                // The drive held from before the first look at it until the
                // completion shows: the map set and the user data of one
                // send, never of two, and no other transfer ends between
                // this one's last step and its completion.
                std::optional<DriveHold_t> hold;
                // With neither maps nor user data asked for, the hold stays empty. SendUserData
                // takes a hold of its own on the same thread, which joins this one.
                if (HasMaps(m_params.kinds) || HasUserData(m_params.kinds)) {
                    hold.emplace(m_params.driveLetter, m_messageBox,
                                 m_params.direction == 0 ? DriveHold_t::Use_t::Send : DriveHold_t::Use_t::Receive);
                }
                if (m_params.direction == 0) {
                    SendBody(stop, progress);
                } else {
                    ReceiveBody(stop, progress);
                }
                // Reached when the body returned normally; an exception skips it and goes to
                // Report.
                finish();
            });
    } catch (...) {
        Report();
    }
}

// Call it from a catch handler only: the bare throw below raises the exception in flight again to
// find its type. True means that the failure was dealt with here, false leaves it to
// ReportTransferWorkerFailure.
void RemovableMediaXferThread_t::Report() {
    ReportTransferWorkerFailure(
        m_accessPoint, m_dialog,
        [this](bool& close) {
            try {
                throw;
            } catch (const RemovableMediaDeviceError_t& failure) {
                const std::uint32_t code = failure.GetCode();
                // An aborted operation shows no message and also asks for the dialog not to be
                // closed.
                if (code == win::ErrorOperationAborted) {
                    close = false;
                } else {
                    m_messageBox.Show(code == win::ErrorFileNotFound || code == win::ErrorNotReady
                                          ? win::ResourceText(8425)
                                          : win::ResourceText(8426) + failure.GetSystemMessage(),
                                      kWarningBox, 0);
                }
            } catch (...) {
                return false;
            }
            return true;
        },
        __FILE__, __LINE__);
}

// ---------------------------------------------------------------------- send

void RemovableMediaXferThread_t::SendBody(const win::Event_t& stop, StorageProgress_t& progress) {
    const wdb::Database_t& database = *m_params.database;
    const wchar_t letter = m_params.driveLetter;
    if (HasMaps(m_params.kinds)) {
        SendMapImage(stop, progress);
        CheckStop(stop);
    }
    const thr::AbortSignaledFunctor_t cancel(stop.GetHandle());
    SendUserData(database, m_params.kinds, letter, cancel, progress,
                 [&progress](std::uint32_t total) { progress.SetPhase(StoragePhase_t::TransferringUserData, total); },
                 m_messageBox);
    // A stop that came during the user data ends the send here, before the finalizing phase is
    // shown.
    CheckStop(stop);
    progress.SetPhase(StoragePhase_t::Finalizing, 0);
    // The wait runs on the stop event, so that a stop can cut the settling time short.
    FinishDrive(letter, [&stop](std::uint32_t milliseconds) { win::Delay_t::Wait(milliseconds, stop); });
}

void RemovableMediaXferThread_t::AskAboutPreprogrammedImage(const win::Event_t& stop) {
    const thr::AbortSignaledFunctor_t cancel(stop.GetHandle());
    bool preprogrammed = false;
    try {
        // The image lives only inside this try block, so the drive file is closed again before the
        // questions below are shown.
        const DriveImage_t image(GetMapImagePath(m_params.driveLetter), cancel);
        preprogrammed = image.disk->IsPreProgrammed();
    } catch (const dsk::BadStream_t&) {
        // Not a disk image: nothing on it to lose.
    } catch (const glo::OutOfRange_t&) {
        // A header time that is no time: not a disk image either.
    }
    if (!preprogrammed) {
        return;
    }
    const std::wstring first =
        win::ResourceString_t(5742, __FILE__, __LINE__).Format1(win::maker::WebAddress, __FILE__, __LINE__);
    // The second question appears only when the first was not answered No. A No to either ends the
    // worker before anything of the new image is built or copied.
    if (m_messageBox.Show(first, kQuestionBox, 0) == tui::IdNo ||
        m_messageBox.Show(win::ResourceText(5741), kQuestionBox, 0) == tui::IdNo) {
        throw glo::ExitThread_t();
    }
}

void RemovableMediaXferThread_t::SendMapImage(const win::Event_t& stop, StorageProgress_t& progress) {
    const wchar_t letter = m_params.driveLetter;
    const std::wstring imagePath = GetMapImagePath(letter);
    // The new image is written beside the old one, which it replaces only
    // once complete: the old image's bytes are no room for the new one, and
    // partial images that killed sends left go first.
    std::uint64_t free = 0;
    // The free bytes are read after the leftovers are removed, so the room these took counts as
    // free. With 200 MB free and an old image of 300 MB, the limit is 200 MB, not 500 MB.
    AsTransferDriveError([&] {
        RemoveLeftDriveFiles(imagePath);
        free = GetDriveFreeBytes(letter);
        if (FindDriveFile(imagePath).IsSet()) {
            AskAboutPreprogrammedImage(stop);
        }
    });
    // The stop may have come while the questions were open.
    CheckStop(stop);

    const win::SmartTempFilePtr_t image(new win::SmartTempFile_t(L"img"));
    MapPhaseChange_t<StoragePhase_t> phases(progress);
    // Kept outside AsTransferDriveError: a win::Error_t raised while building the image in the
    // temporary file is not turned into a drive error.
    CreateMapImage(m_messageBox, progress, stop, phases, image->GetPath(), *m_params.database, GetDriveText(letter),
                   glo::Optional_t<std::uint64_t>(free), true, false);
    CheckStop(stop);

    AsTransferDriveError([&] {
        win::File_t source(image->GetPath(), win::GenericRead, win::OpenExisting);
        std::uint32_t size = 0;
        // Phase totals are 32 bits wide, so the largest size that can be shown is 4,294,967,295
        // bytes.
        glo::NarrowToULong(source.GetSize(), size, __FILE__, __LINE__);
        progress.SetPhase(StoragePhase_t::TransferringMapSet, size);
        CopyStreamToFile(source, imagePath, progress, stop);
    });
}

// ------------------------------------------------------------------- receive

void RemovableMediaXferThread_t::ReceiveBody(const win::Event_t& stop, StorageProgress_t& progress) {
    // The old contents go before the drive is read, because HoldsAnything below tests the database
    // as a whole and would take leftovers for received data. Nothing here puts them back when the
    // receive fails later.
    wdb::Database_t& database = *m_params.database;
    database.ClearWaypoints();
    database.ClearTracks();
    database.ClearRoute0();
    database.ClearMaps();
    database.RefreshVolumeName();
    // A database may have no journal, in which case the pointer is null.
    if (jrnl::Journal_t* journal = database.GetJournal()) {
        journal->Clear();
    }
    // Maps come first because ReceiveUserData, on a damaged container without a GPX file, ends the
    // worker only if nothing else was received.
    if (HasMaps(m_params.kinds)) {
        ReceiveMaps(stop, progress);
        CheckStop(stop);
    }
    const thr::AbortSignaledFunctor_t cancel(stop.GetHandle());
    ReceiveUserData(database, m_params.kinds, m_params.driveLetter, cancel, progress,
                    [&progress, &stop](const std::wstring& source, const std::wstring& destination) {
                        CopyFileToFile(source, destination, progress, stop);
                    },
                    m_messageBox);
    CheckStop(stop);
    // Comes after the last stop test, so a stopped receive does not complete the transaction.
    database.CompleteTransaction();
    // An empty result ends the worker, so finish is not called for it. FormatNothingReceived
    // asserts when no kind was asked for, so a receive needs at least one.
    if (!HoldsAnything(database)) {
        m_messageBox.Show(FormatNothingReceived(m_params.kinds), kWarningBox, 0);
        throw glo::ExitThread_t();
    }
}

// A drive without an image, or an image from which no CBX file is extracted, is no failure: the
// maps stay empty, as ReceiveBody left them, and the user data follows.
void RemovableMediaXferThread_t::ReceiveMaps(const win::Event_t& stop, StorageProgress_t& progress) {
    const std::wstring imagePath = GetMapImagePath(m_params.driveLetter);
    wdb::Database_t& database = *m_params.database;
    try {
        AsTransferDriveError([&] {
            if (!FindDriveFile(imagePath).IsSet()) {
                return;
            }
            const thr::AbortSignaledFunctor_t cancel(stop.GetHandle());
            // Stays open until the maps are read, since the media below reaches the image through
            // its open path.
            const DriveReadFile_t image(imagePath);
            const win::SmartTempFilePtr_t cbx(new win::SmartTempFile_t(L"cbx"));
            if (!ExtractCbxFile(
                    dsk::MediaPtr_t(new mpl::FileMedia_t(image.GetOpenPath(), true, std::wstring(), cancel)),
                    cbx->GetPath())) {
                return;
            }
            // The total of 2 stands for extracting and reading. The phase is set once the
            // extraction is done, so it moves to 1 at once and to 2 after the read.
            progress.SetPhase(StoragePhase_t::TransferringMapSet, 2);
            progress.Advance(1);
            if (!ReadCbxFile(cbx->GetPath(), database)) {
                // Unlike a bad stream, this is not caught below: it ends the whole receive, user
                // data included.
                throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
            }
            progress.Advance(1);
        });
    } catch (const MSTORBadStream_t&) {
        // An image that cannot be read carries no maps; the user data still comes.
        database.ClearMaps();
    }
}

// -------------------------------------------------------------------- entry

std::uint32_t RemovableMediaXferThreadEntry(thr::UIThreadContext_t& context) {
    // Installed first, so that it is in place for the job lookup as well as the transfer.
    win::StructuredException_t::InstallTranslator();
    // This local pointer keeps the parameters alive while Run works with them.
    const std::shared_ptr<RemovableMediaXferParams_t> params = context.GetJob<RemovableMediaXferParams_t>();
    GLO_ASSERT(params != nullptr && params->database != nullptr);
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    tui::ProxyMessageBox_t messageBox(dio::RemoteReference_t({dio::MessageBoxClass, 1}, context.GetAccessPoint()));
    RemovableMediaXferThread_t(context.GetAccessPoint(), dialog, messageBox, *params).Run(context.GetStopEvent());
    // Also returned after a failure that Report dealt with, so 0 does not tell that the transfer
    // succeeded.
    return 0;
}

}  // namespace dvx
