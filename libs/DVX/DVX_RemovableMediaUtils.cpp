/*
 * Carries user data between the computer and a removable drive, through temporary files in both
 * directions. A send joins the drive's hold, clears partial files, builds the container and the
 * GPX file on the computer, checks that both fit and copies them over; a receive copies off the
 * newer of the two and reads that copy. Windows failures become RemovableMediaDeviceError_t, which
 * HandleDriveFailure, called from a transfer's outer catch, turns into a message. Two exceptions
 * steer the flow: glo::Terminate_t for a stop, and glo::ExitThread_t for an end whose message, if
 * any, has been shown.
 */
#include "DVX_RemovableMediaUtils.h"

#include "DIO_Exception.h"
#include "DVX_DriveFile.h"
#include "DVX_Drives.h"
#include "DVX_GpxCopy.h"
#include "DVX_MSTORTransfer.h"
#include "DVX_RemovableMediaError.h"
#include "DVX_StreamCopy.h"
#include "DVX_UserData.h"
#include "GLO_NumericCast.h"
#include "GLO_String.h"
#include "WDB_Database.h"
#include "WIN_DeviceHold.h"
#include "WIN_DurableFile.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"
#include "WIN_HostPath.h"

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace dvx {

namespace {

constexpr std::uint32_t kExclamation = tui::MbOk | tui::MbIconExclamation;

// Turns a stop request into glo::Terminate_t, which HandleDriveFailure ends without a message.
void CheckStop(const thr::CancelRequested_t& cancel) {
    if (cancel.IsCancelRequested()) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

// Passes messages on and notes that one was shown: the container reader
// shows one only for damage it found.
class NotingMessageBox_t : public tui::MessageBoxIntf_t {
public:
    explicit NotingMessageBox_t(tui::MessageBoxIntf_t& box) : m_box(box) {}
    std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
        told = true;
        return m_box.Show(text, type, helpId);
    }
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
        told = true;
        m_box.ShowNoReply(text, type, helpId);
    }
    // Set before the message is passed on and never reset, so each reading needs an object of its
    // own.
    bool told = false;

private:
    tui::MessageBoxIntf_t& m_box;
};

constexpr std::uint32_t kDriveInUseText = 8468;
// "The drive E:", as the hold's words name it.
constexpr std::uint32_t kDriveNamedText = 40006;

// A platform failure of the drive or a temporary file as the drive's error.
template <typename Body>
void AsDriveError(const Body& body) {
    try {
        body();
    } catch (const RemovableMediaDeviceError_t&) {
        // The drive's error is itself a win::Error_t: without this clause the next one would wrap
        // it again and lose the place it was raised.
        throw;
    } catch (const win::Error_t& failure) {
        throw RemovableMediaDeviceError_t(__FILE__, __LINE__, failure.GetCode());
    }
}

// The drive's hold file, in its root folder, whose writers may use the drive.
constexpr wchar_t kDriveHoldPath[] = L"\\vorlix-transfer.lock";

}  // namespace

// A send must get the hold or end here. A receive is stopped only by a drive in use; a missing
// drive, a refused hold or a planted file lets it go on without one.
DriveHold_t::DriveHold_t(wchar_t letter, tui::MessageBoxIntf_t& messageBox, Use_t use) {
    const std::wstring path = GetDriveText(letter) + kDriveHoldPath;
    const bool receive = use == Use_t::Receive;
    try {
        AsDriveError([&] {
            const DrivePath_t parsed = ParseDrivePath(path);
            const DriveFolder_t folder(parsed, path, false);
            m_hold = std::make_unique<win::DeviceHold_t>(
                folder.GetHandle(), TargetNameIn(folder.GetHandle(), parsed.name),
                use == Use_t::JoinedSend ? win::DeviceHold_t::Mode_t::Join : win::DeviceHold_t::Mode_t::Take,
                win::DeviceHold_t::File_t::Removed);
        });
    } catch (const RemovableMediaDeviceError_t&) {
        // A drive gone: the receive tells, as it always has.
        if (!receive) {
            throw;
        }
        // m_hold is still empty here, so the switch below must not be reached.
        return;
    }
    switch (m_hold->GetState()) {
    case win::DeviceHold_t::State_t::InUse:
        messageBox.Show(
            win::ResourceString_t(kDriveInUseText, __FILE__, __LINE__).Format1(GetDriveText(letter), __FILE__, __LINE__),
            kExclamation, 0);
        throw glo::ExitThread_t();
    case win::DeviceHold_t::State_t::Refused:
        if (!receive) {
            // The errno becomes a Windows code, because HandleDriveFailure picks its text by that
            // code.
            throw RemovableMediaDeviceError_t(__FILE__, __LINE__, win::ErrorFromErrno(m_hold->GetError()));
        }
        break;
    case win::DeviceHold_t::State_t::Planted:
        // No send can hold the drive while it stays, so a receive needs no
        // hold; a send is told what stands there and whose it is.
        if (!receive) {
            messageBox.Show(win::PlantedHoldText(win::ResourceString_t(kDriveNamedText, __FILE__, __LINE__)
                                                     .Format1(GetDriveText(letter), __FILE__, __LINE__),
                                                 m_hold->GetPlanted()),
                            kExclamation, 0);
            throw glo::ExitThread_t();
        }
        break;
    default: break;
    }
}

DriveHold_t::~DriveHold_t() = default;

// The letter E gives "E:" without a backslash, so the paths built on it bring their own.
std::wstring GetDriveText(wchar_t letter) { return std::wstring(1, letter) + L":"; }
std::wstring GetMapImagePath(wchar_t letter) { return GetDriveText(letter) + L"\\vorlix\\vmapsupp.img"; }
std::wstring GetUserDataContainerPath(wchar_t letter) {
    return GetDriveText(letter) + L"\\vorlix\\userdata\\userdata.adm";
}
std::wstring GetUserDataGpxPath(wchar_t letter) { return GetDriveText(letter) + L"\\vorlix\\GPX\\userdata.gpx"; }

void SendUserData(const wdb::Database_t& database, const DataTypes_t& kinds, wchar_t letter,
                  const thr::CancelRequested_t& cancel, thr::Progress_t& progress,
                  const BeginCopyPhase_t& beginCopyPhase, tui::MessageBoxIntf_t& messageBox) {
    if (!HasUserData(kinds)) {
        return;
    }
    // Joins rather than takes: RemovableMedia_t::SendBody already has the drive under its own hold
    // when it calls this.
    const DriveHold_t hold(letter, messageBox, DriveHold_t::Use_t::JoinedSend);
    const std::wstring containerPath = GetUserDataContainerPath(letter);
    const std::wstring gpxPath = GetUserDataGpxPath(letter);
    // Each new file is written beside its old one, which it replaces only
    // once complete: the old files are no room for the new ones, and partial
    // files that killed sends left go first.
    std::uint64_t free = 0;
    AsDriveError([&] {
        RemoveLeftDriveFiles(containerPath);
        RemoveLeftDriveFiles(gpxPath);
        // Measured after the partial files are gone, so that the room they took counts as free.
        free = GetDriveFreeBytes(letter);
    });

    const win::SmartTempFilePtr_t container(new win::SmartTempFile_t(L"adm"));
    WriteAdmFile(messageBox, cancel, database, kinds, GetDriveText(letter), glo::Optional_t<std::uint64_t>(free),
                 container->GetPath());
    // Up to the copy phase a stop leaves both old files on the drive as they were.
    CheckStop(cancel);
    const win::SmartTempFilePtr_t gpx(new win::SmartTempFile_t(L"gpx"));
    WriteGpxFile(database, kinds, gpx->GetPath(), cancel);
    CheckStop(cancel);

    // Prepared here because two places need it: the check before the copy, and a disk that fills
    // during it.
    const std::wstring noRoom =
        win::ResourceString_t(5747, __FILE__, __LINE__).Format1(GetDriveText(letter), __FILE__, __LINE__);
    bool containerPlaced = false;
    try {
        AsDriveError([&] {
            win::File_t containerFile(container->GetPath(), win::GenericRead, win::OpenExisting);
            win::File_t gpxFile(gpx->GetPath(), win::GenericRead, win::OpenExisting);
            // Both new files must fit together. With 1,000,000 bytes free, 700,000 and 400,000
            // need 1,100,000 and are turned down; a sum equal to the free bytes goes through.
            const std::uint64_t needed = containerFile.GetSize() + gpxFile.GetSize();
            if (needed > free) {
                messageBox.Show(noRoom, kExclamation, 0);
                throw glo::ExitThread_t();
            }
            std::uint32_t total = 0;
            glo::NarrowToULong(needed, total, __FILE__, __LINE__);
            // One total covers both files, so the phase begins once, before the first copy.
            beginCopyPhase(total);
            CopyStreamToFile(containerFile, containerPath, progress, cancel);
            // Set only after the copy has returned: a container that failed halfway has replaced
            // nothing, and the message must not speak of the GPX file then.
            containerPlaced = true;
            // The container is in place; a stop now leaves the old GPX file.
            CheckStop(cancel);
            CopyStreamToFile(gpxFile, gpxPath, progress, cancel);
        });
    } catch (const RemovableMediaDeviceError_t& failure) {
        // A drive that filled meanwhile (something else wrote to it) is too
        // little room, and a new container beside the old GPX file is said.
        if (failure.GetCode() != win::ErrorDiskFull) {
            // Any other code goes to the caller unchanged; AsDriveError kept it when it converted
            // the failure.
            throw;
        }
        std::wstring text = noRoom;
        if (containerPlaced) {
            text += L"\n\n" + win::ResourceString_t(8439, __FILE__, __LINE__).Format1(gpxPath, __FILE__, __LINE__);
        }
        messageBox.Show(text, kExclamation, 0);
        throw glo::ExitThread_t();
    }
}

// Reads one file, never a mix of both. The copying is left to the caller's copyOff, which brings
// its own progress and stop handling.
void ReceiveUserData(wdb::Database_t& database, const DataTypes_t& kinds, wchar_t letter,
                     const thr::CancelRequested_t& cancel, thr::Progress_t& progress, const CopyOffDrive_t& copyOff,
                     tui::MessageBoxIntf_t& messageBox) {
    if (!HasUserData(kinds)) {
        return;
    }
    AsDriveError([&] {
        const std::wstring containerPath = GetUserDataContainerPath(letter);
        const std::wstring gpxPath = GetUserDataGpxPath(letter);
        const glo::Optional_t<DriveFileInfo_t> container = FindDriveFile(containerPath);
        const glo::Optional_t<DriveFileInfo_t> gpx = FindDriveFile(gpxPath);
        if (!container.IsSet() && !gpx.IsSet()) {
            // Neither file is there: no failure, the database stays as it was. The caller decides
            // whether to tell, as ReceiveBody does through HoldsAnything.
            return;
        }
        // The later write time wins and a tie goes to the GPX file: at 1000 and 1000 it is read,
        // at 999 against a container's 1000 the container is.
        const bool readGpx =
            gpx.IsSet() && (!container.IsSet() || gpx.Get().lastWriteSeconds >= container.Get().lastWriteSeconds);
        const auto readGpxFile = [&] {
            const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
            copyOff(gpxPath, copy->GetPath());
            CheckStop(cancel);
            ReadGpxCopy(copy->GetPath(), gpxPath, database, progress);
            // ReadGpxCopy is not told the kinds, so the unwanted ones are taken out afterwards;
            // the container reader gets them as an argument.
            PruneToKinds(database, kinds);
        };
        if (readGpx) {
            readGpxFile();
            return;
        }
        const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
        copyOff(containerPath, copy->GetPath());
        CheckStop(cancel);
        // False means that no damage was told: the container's data stands and the GPX file is not
        // looked at.
        if (!ReadAdmFileTellingDamage(messageBox, progress, cancel, copy->GetPath(), kinds, database)) {
            return;
        }
        // The container was damaged (and told so): a GPX file beside it is
        // read in its place, and what the container gave before the damage
        // is dropped. Without one, the user was told why nothing came.
        if (gpx.IsSet()) {
            // This must come before the GPX file is read, or its items would join those left from
            // the damaged container.
            database.ClearRoutes();
            database.ClearWaypoints();
            database.ClearTracks();
            readGpxFile();
        } else if (!HoldsAnything(database)) {
            // Ends the worker without a second message. If the container gave anything before the
            // damage, that is kept and the receive goes on normally.
            throw glo::ExitThread_t();
        }
    });
}

// Sleeps in steps of 50 ms, so a stop is noticed soon even in a wait of 20000 ms. The steady clock
// keeps the length right when the system time is changed.
void WaitOrStop(std::uint32_t milliseconds, const thr::CancelRequested_t& cancel) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        CheckStop(cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Catches a stop made during the last sleep, and is the only check when the wait is zero.
    CheckStop(cancel);
}

// A failure here is not reported: the files are already written, so the user only waits longer. An
// exception from wait itself, such as a stop, does reach the caller.
void FinishDrive(wchar_t letter, const std::function<void(std::uint32_t milliseconds)>& wait) {
    try {
        const glo::Optional_t<std::wstring> root = GetDriveRoot(letter);
        if (!root.IsSet()) {
            throw win::DeviceNotReadyError_t(__FILE__, __LINE__, GetDriveText(letter), win::ErrorNotReady);
        }
        win::TestVolumeLock(root.Get());
        // What the send wrote, to the medium before the user pulls it.
        const int folder = ::open(win::HostPath(root.Get()).string().c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // syncfs flushes the whole file system that holds the folder, so the root's descriptor
        // covers both files. It is closed before the throw below, which would otherwise leak it.
        const bool synced = folder >= 0 && ::syncfs(folder) == 0;
        if (folder >= 0) {
            ::close(folder);
        }
        if (!synced) {
            throw win::Error_t(__FILE__, __LINE__, win::ErrorIoDevice);
        }
    } catch (const win::Error_t&) {
        // Twenty seconds, in place of the flush that could not be confirmed.
        wait(20000);
    }
}

bool ReadAdmFileTellingDamage(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress,
                              const thr::CancelRequested_t& cancel, const std::wstring& path, const DataTypes_t& kinds,
                              wdb::Database_t& database) {
    NotingMessageBox_t noting(messageBox);
    ReadAdmFile(noting, progress, cancel, path, kinds, database);
    return noting.told;
}

bool HoldsAnything(const wdb::Database_t& database) {
    return !database.GetMaps().empty() || !database.GetWaypoints().empty() || !database.GetRoutes().empty() ||
           !database.GetTracks().empty();
}

// At least one of the kinds 0, 1, 3 and 4 must be asked for; others have no word here and are
// passed over. The table's order is the order of the names in the text.
std::wstring FormatNothingReceived(const DataTypes_t& kinds) {
    std::vector<std::wstring> names;
    const std::pair<int, std::uint32_t> words[] = {{0, 5766}, {1, 5767}, {3, 5768}, {4, 5769}};
    for (const auto& [kind, word] : words) {
        if (kinds.count(kind) != 0) {
            names.push_back(win::ResourceText(word));
        }
    }
    GLO_ASSERT(!names.empty());
    // The text depends on the number of names, so the ids must stay consecutive: one name takes
    // 5762, four take 5765. Kinds 1 and 4 give two names and text 5763.
    return win::ResourceString_t(5761 + static_cast<std::uint32_t>(names.size()), __FILE__, __LINE__)
        .Format(names, __FILE__, __LINE__);
}

std::wstring FormatCommunicationFailure(const glo::CommunicationsError_t& failure) {
    // No room beside the old file is no trouble communicating: its own text
    // alone.
    if (const auto* noRoom = dynamic_cast<const MSTORNoRoomBeside_t*>(&failure)) {
        std::wstring text = noRoom->GetDetail();
        // Drops the line breaks at the end. If there is nothing else, the search gives npos, npos
        // + 1 wraps to 0 and the whole text is erased.
        text.erase(text.find_last_not_of(L'\n') + 1);
        return text;
    }
    // Nor is a device another transfer holds.
    if (const auto* held = dynamic_cast<const MSTORDeviceHeld_t*>(&failure)) {
        return held->GetDetail();
    }
    // Every other failure gets the general text; only the two types below add a detail to it.
    std::wstring text = win::ResourceText(8436);
    if (const auto* trouble = dynamic_cast<const MSTORTroubleCommunicating_t*>(&failure)) {
        text += trouble->GetDetail();
    } else if (dynamic_cast<const GpxFileError_t*>(&failure) != nullptr) {
        text += failure.GetMessage();
    }
    return text;
}

// Call only from within a catch block, since it rethrows the exception in flight. It returns
// normally for a stop alone; types without a clause here pass through unchanged.
void HandleDriveFailure(tui::MessageBoxIntf_t& messageBox, tui::ProgressDlgIntf_t* dialog) {
    std::wstring message;
    try {
        throw;
    } catch (const glo::ExitThread_t&) {
        throw;
    } catch (const glo::Terminate_t&) {
        return;
    } catch (const dio::Exception_t&) {
        // The calls to the dialog's side have failed, so no message is tried through it.
        throw glo::ExitThread_t();
    } catch (const RemovableMediaDeviceError_t& failure) {
        const std::uint32_t code = failure.GetCode();
        if (code == win::ErrorOperationAborted) {
            // An aborted operation ends the worker without a message.
            throw glo::ExitThread_t();
        }
        message = code == win::ErrorFileNotFound || code == win::ErrorNotReady
                      ? win::ResourceText(8425)
                      : win::ResourceText(8426) + failure.GetSystemMessage();
    } catch (const glo::CommunicationsError_t& failure) {
        message = FormatCommunicationFailure(failure);
    }
    try {
        messageBox.Show(message, kExclamation, 0);
        // Null for the forms of Send and Receive that run without a progress dialog.
        if (dialog != nullptr) {
            dialog->Close();
        }
    } catch (...) {
        // The report could not be made; the worker ends all the same.
    }
    // Reached even when the message failed, so callers see the same end and do not report the
    // failure again.
    throw glo::ExitThread_t();
}

}  // namespace dvx
