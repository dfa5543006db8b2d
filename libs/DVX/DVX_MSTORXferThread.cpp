// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_MSTORXferThread.h"

#include "DIO_Exception.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "DVXMAP_CbxFile.h"
#include "DVX_CreateMapImage.h"
#include "DVX_MSTORGpsData.h"
#include "DVX_MapPhaseChange.h"
#include "DVXMAP_MapSetCheck.h"
#include "DVX_MSTORProgressThread.h"
#include "DVX_MSTORTransfer.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_GpxCopy.h"
#include "DVX_UserData.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "ERR_FatalDialog.h"
#include "ERR_ProxyFatalDialog.h"
#include "GLO_NumericCast.h"
#include "GPXEX_DocumentIntf.h"
#include "TDB_ProductDir.h"
#include "THR_CancelRequested.h"
#include "TUI_ProxyMessageBox.h"
#include "TUI_ProxyProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_SmartTempFile.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"
#include "XML_Exception.h"
#include "XML_Namespaces.h"

namespace dvx {

namespace {

constexpr std::uint32_t kWarningBox = tui::MbOk | tui::MbIconExclamation;

// A stopped copy returns; nothing further goes onto the device after it.
void CheckStop(const win::Event_t& stop) {
    // A wait of zero only polls, so the check costs no time when no stop was requested.
    if (stop.Wait(0)) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

std::uint32_t SizeOf(const win::File_t& file) {
    std::uint32_t size = 0;
    glo::NarrowToULong(file.GetSize(), size, __FILE__, __LINE__);
    return size;
}

}  // namespace

MSTORXferThread_t::MSTORXferThread_t(std::shared_ptr<dio::AccessPointIntf_t> accessPoint,
                                     tui::ProgressDlgIntf_t& dialog, tui::MessageBoxIntf_t& messageBox,
                                     const MSTORXferParams_t& params)
    : m_accessPoint(std::move(accessPoint)), m_dialog(dialog), m_messageBox(messageBox), m_params(params) {}

// Does the whole transfer on the calling thread while a second thread shows its progress. The
// catch below takes every exception from the work, including a stop, and passes it to Report.
void MSTORXferThread_t::Run(const win::Handle_t& stopEvent) {
    try {
        const win::Event_t stop(stopEvent.Duplicate());
        auto watch = std::make_shared<MSTORProgressThread_t::Params_t>();
        // Shared by pointer because the worker advances it while the progress thread reads it. The
        // quit event is not set here, yet the progress thread asserts it, so it has to be filled
        // in before that thread starts.
        watch->progress = std::make_shared<HookedStorageProgress_t>(m_params.onPhase);
        watch->direction = m_params.direction;
        RunWithProgressThread<MSTORProgressThread_t>(
            *m_accessPoint, stopEvent, watch, [&](StorageProgress_t& progress, const auto& finish) {
                m_params.transfer->BeginTransfer(*m_params.description, m_params.direction);
                // Destroyed after finish() on success, and during unwinding when Send or Receive
                // throws; in that case finish() is not reached and no completion is signalled.
                const EndTransferGuard_t end(*m_params.transfer);
                if (m_params.direction == 0) {
                    Send(stop, progress);
                } else {
                    Receive(stop, progress);
                }
                // The transfer ends once the completion shows.
                finish();
            });
    } catch (...) {
        Report();
    }
}

// May only be called from inside a catch block: the callback rethrows the current exception to
// sort it by type, and with none being handled that rethrow would terminate the program.
void MSTORXferThread_t::Report() {
    ReportTransferWorkerFailure(
        m_accessPoint, m_dialog,
        [this](bool&) {
            try {
                throw;
            } catch (const MSTORFileNotFound_t&) {
                // Has to be tried before glo::CommunicationsError_t, from which this type derives.
                m_messageBox.Show(win::ResourceText(8435), kWarningBox, 0);
            } catch (const glo::CommunicationsError_t& failure) {
                m_messageBox.Show(FormatCommunicationFailure(failure), kWarningBox, 0);
            } catch (...) {
                // False says that no message was shown here, which leaves the failure to
                // ReportTransferWorkerFailure.
                return false;
            }
            return true;
        },
        __FILE__, __LINE__);
}

// ---------------------------------------------------------------------- send

void MSTORXferThread_t::Send(const win::Event_t& stop, StorageProgress_t& progress) {
    // Maps asked for without any map in the list: nothing to build.
    if (HasMaps(m_params.kinds) && !m_params.database->GetMaps().empty()) {
        // The map set goes out before the user data. A stop in either step makes its copy return
        // normally, so the check after it is what prevents the next step from starting.
        SendMapSet(stop, progress);
        CheckStop(stop);
    }
    if (HasUserData(m_params.kinds)) {
        SendUserData(stop, progress);
        CheckStop(stop);
    }
    // Reached even when neither step had anything to send.
    m_params.transfer->FinishSend(progress, stop);
}

// Settles the destination and the room first, builds the image in a temporary file on the host,
// and only then copies it. The device is not written to until the build has finished. The database
// must hold at least one map, which Send has checked.
void MSTORXferThread_t::SendMapSet(const win::Event_t& stop, StorageProgress_t& progress) {
    MSTORTransferIntf_t& transfer = *m_params.transfer;
    std::wstring imagePath;
    // The first map's product and the sizes of every map's files are met
    // before the build: a product missing or damaged there is told as the
    // build tells it.
    RefuseMapSetFailures(m_messageBox, [&] {
        // Assigned inside the callback so that a failure in choosing the identifiers, which looks
        // up the first map's product, is also told by RefuseMapSetFailures.
        imagePath = transfer.GetMapSetPath(
            *m_params.description, MapSetSendIdentifiers(*m_params.database), 0);
        // No image of the maps is smaller than their files: one whose files
        // alone have no room beside the map set the device keeps until the
        // new one is whole is refused before it is built.
        transfer.CheckRoomBeside(imagePath, [this] {
            // This runs only if the device asks for the least size, so devices that need no room
            // beside the old file are spared the estimate.
            const win::SmartTempFile_t scratch(L"doc");
            return EstimateMapFilesImageSize(*m_params.database, scratch.GetPath(), true);
        });
    });
    // Measured before the build and given to CreateMapImage as its limit; unlike the user data,
    // the finished image is not compared with the free space again here.
    const glo::Optional_t<std::uint64_t> free = transfer.GetFreeSpace(imagePath);
    const win::SmartTempFilePtr_t image(new win::SmartTempFile_t(L"tmp"));
    MapPhaseChange_t<StoragePhase_t> phases(progress);
    CreateMapImage(m_messageBox, progress, stop, phases, image->GetPath(), *m_params.database, transfer.GetBasePath(),
                   free, true, false);
    // A stop during the build ends the work before any folder is created on the device.
    CheckStop(stop);
    transfer.CreateDirectories(imagePath);
    win::File_t source(image->GetPath(), win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                       win::FileShareRead | win::FileShareWrite);
    // The total is the image's size in bytes, matching the bytes by which SendFile advances the
    // progress.
    progress.SetPhase(StoragePhase_t::TransferringMapSet, SizeOf(source));
    transfer.SendFile(source, imagePath, progress, stop);
    // OnMapSetSent may only follow a complete copy, and a copy that was stopped looks no different
    // on return.
    CheckStop(stop);
    transfer.OnMapSetSent(source, imagePath, progress, stop);
}

// Works inside the transfer that Run has begun, so it neither begins nor ends one. The file is
// written on the host first, which gives its exact size before anything is sent.
void MSTORXferThread_t::SendUserData(const win::Event_t& stop, StorageProgress_t& progress) {
    MSTORTransferIntf_t& transfer = *m_params.transfer;
    const win::SmartTempFilePtr_t temporary(new win::SmartTempFile_t(L"tmp"));
    // The same value picks the identifier for the path and, further down, the writer, so the
    // file's contents match the place they are sent to.
    const GpsDataFormat_t format = GetGpsDataFormat(*m_params.description, 0);
    const FilePaths_t paths = m_params.description->GetFilePaths(
        L"GPSData", format == GpsDataGpx ? std::wstring(xml::ns::Gpx11) : std::wstring(L"ADM 1.1 Default"), L"Vorlix",
        L"Temp", 0);
    if (paths.empty()) {
        // Carries no text of its own; Report passes it to FormatCommunicationFailure for the
        // message.
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    const std::wstring devicePath = transfer.MakeDevicePath(paths.front());
    if (format == GpsDataGpx) {
        WriteGpxFile(*m_params.database, m_params.kinds, temporary->GetPath());
    } else {
        const thr::AbortSignaledFunctor_t cancel(stop.GetHandle());
        WriteAdmFile(m_messageBox, cancel, *m_params.database, m_params.kinds, transfer.GetBasePath(),
                     transfer.GetFreeSpace(devicePath), temporary->GetPath());
    }
    transfer.CreateDirectories(devicePath);
    win::File_t source(temporary->GetPath(), win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                       win::FileShareRead | win::FileShareWrite);
    const std::uint32_t size = SizeOf(source);
    // Asked again now that the size is known, and after any map set has already taken its share of
    // the device. With 5000 bytes free, a file of 5000 goes out and one of 5001 is refused; an
    // unknown amount lets the send go on.
    const glo::Optional_t<std::uint64_t> free = transfer.GetFreeSpace(devicePath);
    if (free.IsSet() && free.Get() < size) {
        m_messageBox.Show(
            win::ResourceString_t(5747, __FILE__, __LINE__).Format1(transfer.GetBasePath(), __FILE__, __LINE__),
            kWarningBox, 0);
        // The message has been shown, so the thread's end is thrown and not a communications
        // error, for which Report would show another one.
        throw glo::ExitThread_t();
    }
    progress.SetPhase(StoragePhase_t::TransferringUserData, size);
    // Returns normally after a stop too; Send makes the check.
    transfer.SendFile(source, devicePath, progress, stop);
}

// ------------------------------------------------------------------- receive

void MSTORXferThread_t::Receive(const win::Event_t& stop, StorageProgress_t& progress) {
    wdb::Database_t& database = *m_params.database;
    // Everything is cleared whatever kinds were asked for, so the final test with HoldsAnything
    // sees only what this receive brought in. It happens before the device is read, so a receive
    // that fails later does not bring the old contents back.
    database.ClearWaypoints();
    database.ClearTracks();
    database.ClearRoute0();
    database.ClearMaps();
    database.RefreshVolumeName();
    // A database may have no journal.
    if (jrnl::Journal_t* journal = database.GetJournal()) {
        journal->Clear();
    }
    if (HasMaps(m_params.kinds)) {
        ReceiveMaps(stop, progress);
        CheckStop(stop);
    }
    if (HasUserData(m_params.kinds)) {
        ReceiveUserData(stop, progress);
        CheckStop(stop);
    }
    // Done before the test for emptiness, so it also runs when nothing was received.
    database.CompleteTransaction();
    if (HoldsAnything(database)) {
        return;
    }
    m_messageBox.Show(FormatNothingReceived(m_params.kinds), kWarningBox, 0);
    throw glo::ExitThread_t();
}

// Takes only the map list from the device's image, not the maps themselves. A missing or damaged
// list leaves the database without maps and lets the user data follow; other failures end the
// receive.
void MSTORXferThread_t::ReceiveMaps(const win::Event_t& stop, StorageProgress_t& progress) {
    MSTORTransferIntf_t& transfer = *m_params.transfer;
    wdb::Database_t& database = *m_params.database;
    const win::SmartTempFilePtr_t cbx(new win::SmartTempFile_t(L"tmp"));
    // Sending picks one format from the product, but here the image may be in either, so both are
    // offered ahead of the plain identifier. The first one the description has a path for is used.
    const std::wstring imagePath =
        transfer.GetMapSetPath(*m_params.description, {L"IMG-Format2", L"IMG-Format1", L"IMG"}, 1);
    // No waiting here, unlike for the user data, and a device without an image is no failure.
    if (!transfer.FileExists(imagePath, stop, false)) {
        return;
    }
    try {
        // The total counts two steps, not bytes: fetching the list moves the progress to 1 of 2,
        // and reading it into the database to 2 of 2.
        progress.SetPhase(StoragePhase_t::TransferringMapSet, 2);
        transfer.ReceiveCbxFile(imagePath, cbx->GetPath(), stop);
        progress.Advance(1);
        // The glo::Terminate_t from this check matches none of the handlers below, so a stop is
        // not mistaken for a bad image.
        CheckStop(stop);
        if (!ReadCbxFile(cbx->GetPath(), database)) {
            // This is the base of the two MSTOR types caught below, so it is not caught there: a
            // list that the reader turns down ends the whole receive.
            throw MSTORException_t(__FILE__, __LINE__);
        }
        progress.Advance(1);
    } catch (const MSTORBadStream_t&) {
        // A bad image carries no maps; the user data still comes.
        database.ClearMaps();
    } catch (const MSTORFileNotFound_t&) {
        // An image whose map list is not there - a phone keeps it beside the
        // image, and places none for an image it could not read - has no
        // maps to tell; the device is there all the same.
        database.ClearMaps();
    } catch (const wdb::BadStream_t&) {
        // Drops whatever the reader may have added before it met the damage, so no partial list
        // remains.
        database.ClearMaps();
    }
}

void MSTORXferThread_t::ReceiveUserData(const win::Event_t& stop, StorageProgress_t& progress) {
    MSTORTransferIntf_t& transfer = *m_params.transfer;
    wdb::Database_t& database = *m_params.database;
    const GpsDataFormat_t format = GetGpsDataFormat(*m_params.description, 1);
    const FilePaths_t paths = m_params.description->GetFilePaths(
        L"GPSData", format == GpsDataGpx ? std::wstring(xml::ns::Gpx11) : std::wstring(L"ADM 1.1 Default"), L"Vorlix",
        L"Temp", 1);
    if (paths.empty()) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    const std::wstring devicePath = transfer.MakeDevicePath(paths.front());
    // Waits for a device that is still writing its file. If there is none, Receive decides whether
    // anything arrived at all; maps alone are enough.
    if (!transfer.FileExists(devicePath, stop, true)) {
        return;
    }
    const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
    transfer.ReceiveFile(devicePath, copy->GetPath(), progress, stop);
    // Without this check a partial copy would go to the parser and could be told as a damaged
    // file.
    CheckStop(stop);
    if (format == GpsDataGpx) {
        try {
            ReadGpxCopy(copy->GetPath(), devicePath, database, progress);
        } catch (const GpxFileError_t& failure) {
            // The error report keeps the file and the cause.
            err::NonFatalError_t logged(failure);
            // Logging does not settle the failure: it goes on to Run, whose catch block hands it
            // to Report.
            throw;
        }
        // The GPX reader is not given the kinds, so entries of kinds not asked for are taken out
        // here.
        PruneToKinds(database, m_params.kinds);
    } else {
        // A damaged container was told: with nothing else received, the
        // worker ends without a "no data" message.
        const thr::AbortSignaledFunctor_t cancel(stop.GetHandle());
        // The thread ends only when the file was damaged and the database is empty. If ReceiveMaps
        // has already brought in maps, they are kept and the receive completes normally.
        if (ReadAdmFileTellingDamage(m_messageBox, progress, cancel, copy->GetPath(), m_params.kinds, database) &&
            !HoldsAnything(database)) {
            throw glo::ExitThread_t();
        }
    }
}

// -------------------------------------------------------------------- entry

// In the catalogue given, else in the process's.
static std::vector<std::wstring> SendIdentifiers(const wdb::Database_t& database, const tdb::ProductDir_t* products) {
    // The first map is dereferenced next, so callers must pass a database that has one.
    GLO_ASSERT(!database.GetMaps().empty());
    const wdb::Map_t& first = *database.GetMaps().begin();
    // The first map's product alone decides the format for the whole set. A null catalogue selects
    // the overload that looks in the process's own.
    const tdb::Product_t& product = products != nullptr ? InstalledProductOf(first, *products) : InstalledProductOf(first);
    // The order is the preference: the specific format first, then the general identifier as a
    // fallback. A product in DataFormatNT gives "IMG-Format2" then "IMG", and one in another
    // format gives "IMG-Format1" then "IMG".
    return {product.GetDataFormat() == tdb::DataFormatNT ? L"IMG-Format2" : L"IMG-Format1", L"IMG"};
}

std::vector<std::wstring> MapSetSendIdentifiers(const wdb::Database_t& database, const tdb::ProductDir_t& products) {
    return SendIdentifiers(database, &products);
}

std::vector<std::wstring> MapSetSendIdentifiers(const wdb::Database_t& database) {
    return SendIdentifiers(database, nullptr);
}

// The thread's entry: checks the job, connects the dialog and message box through the context's
// access point, and runs the transfer. The result is 0 even after a failure, since Run has
// reported it by then.
std::uint32_t MSTORXferThreadEntry(thr::UIThreadContext_t& context) {
    win::StructuredException_t::InstallTranslator();
    const std::shared_ptr<MSTORXferParams_t> params = context.GetJob<MSTORXferParams_t>();
    GLO_ASSERT(params != nullptr && params->database != nullptr && params->transfer != nullptr &&
               params->description != nullptr);
    // Both proxies are locals that outlive the worker object, which is a temporary destroyed at
    // the end of its own statement.
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    tui::ProxyMessageBox_t messageBox(dio::RemoteReference_t({dio::MessageBoxClass, 1}, context.GetAccessPoint()));
    MSTORXferThread_t(context.GetAccessPoint(), dialog, messageBox, *params).Run(context.GetStopEvent());
    return 0;
}

}  // namespace dvx
