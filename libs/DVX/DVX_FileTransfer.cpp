#include "DVX_FileTransfer.h"

#include "DVX_DriveFile.h"
#include "DVX_Drives.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_StreamCopy.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "FIL_FileIntf.h"
#include "GLO_NumericCast.h"
#include "MPL_FileMedia.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_File.h"
#include "WIN_FileNotFound.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"
#include "impl/DVX_UnitFiles.h"

#include <fcntl.h>
#include <unistd.h>

namespace dvx {

namespace {

constexpr std::uint32_t kFunctorSendChunk = 262144;

[[noreturn]] void Trouble(const char* file, unsigned line, const win::Error_t& failure) {
    throw MSTORTroubleCommunicating_t(file, line, win::GetSystemMessage(failure.GetCode()));
}

// Writes the source to the unit path beside the old file and puts it in the
// old one's place only when all of it is there. A stop leaves the old file
// and returns: the caller's stop watcher ends the transfer.
template <typename Source, typename Stop>
void SendToUnit(Source& source, const impl::UnitPath_t& path, thr::Progress_t& progress, const Stop& stop,
                std::uint32_t chunkSize) {
    try {
        impl::UnitReplaceFile_t target(path);
        try {
            if (!CopyStreamChunks(source, target, progress, stop, chunkSize)) {
                throw MSTORException_t(__FILE__, __LINE__);
            }
        } catch (const glo::Terminate_t&) {
            return;
        }
        target.Commit();
    } catch (const win::FileError_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    } catch (const win::DeviceNotReadyError_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

// A fil::FileIntf_t read as a stream.
struct FileSource_t {
    fil::FileIntf_t& file;
    std::uint32_t Read(void* buffer, std::uint32_t count) { return file.Read(buffer, count); }
};

template <typename Phase, typename Stop>
void ReceiveFromUnit(impl::UnitReadFile_t& from, const std::wstring& hostPath, thr::PhasedProgress_t<Phase>& progress,
                     Phase phase, const Stop& stop) {
    std::uint32_t size = 0;
    glo::NarrowToULong(from.GetSize(), size, __FILE__, __LINE__);
    if (size > 0xFFFFFFFFu - 2) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    progress.SetPhase(phase, size + 2);
    try {
        win::File_t to(hostPath, win::GenericWrite, win::CreateAlways, win::FileAttributeNormal,
                       win::FileShareRead | win::FileShareWrite);
        try {
            if (!CopyStreamChunks(from, to, progress, stop, kCopyChunkSize)) {
                throw MSTORException_t(__FILE__, __LINE__);
            }
        } catch (const glo::Terminate_t&) {
            return;
        }
        to.Close();
    } catch (const win::FileError_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

}  // namespace

// ---------------------------------------------------------------- FileTransfer_t

impl::UnitPath_t FileTransfer_t::ResolveOrTrouble(const std::wstring& path) const {
    try {
        return Resolve(path);
    } catch (const win::Error_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

FileTransfer_t::FileTransfer_t(const std::wstring& basePath) : m_basePath(basePath) {}

std::wstring FileTransfer_t::GetBasePath() { return m_basePath; }

void FileTransfer_t::CreateDirectories(const std::wstring& path) {
    try {
        impl::CreateUnitFolders(Resolve(path));
    } catch (const win::FileError_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    } catch (const win::DeviceNotReadyError_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

// A file sent is written beside the one at its path and replaces it only once
// complete: the old file's bytes are no room for the new one, and partial
// files that killed sends of it left go first.
glo::Optional_t<std::uint64_t> FileTransfer_t::GetFreeSpace(const std::wstring& path) {
    try {
        const impl::UnitPath_t unitPath = Resolve(path);
        impl::RemoveLeftUnitFiles(unitPath);
        const wchar_t letter = GetDriveLetter();
        return letter != 0 ? GetDriveFreeBytes(letter) : win::GetFreeDiskSpace(unitPath.root);
    } catch (const win::Error_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

std::wstring FileTransfer_t::GetMapSetPath(const VorlixDeviceFileIntf_t& description,
                                           const std::vector<std::wstring>& identifiers, int direction) {
    const FilePaths_t paths =
        description.GetFirstFilePaths(L"SupplementalMaps", identifiers, L"Vorlix", L"Temp", direction);
    GLO_ASSERT(!paths.empty());
    return MakeDevicePath(paths.front());
}

void FileTransfer_t::SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                              const thr::CancelRequested_t& cancel) {
    FileSource_t stream{source};
    SendToUnit(stream, ResolveOrTrouble(path), progress, [&cancel] { return cancel.IsCancelRequested(); }, kFunctorSendChunk);
}

void FileTransfer_t::SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                              const win::Event_t& cancel) {
    FileSource_t stream{source};
    SendToUnit(stream, ResolveOrTrouble(path), progress, [&cancel] { return cancel.Wait(0); }, kCopyChunkSize);
}

void FileTransfer_t::SendFile(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                              const win::Event_t& cancel) {
    SendToUnit(source, ResolveOrTrouble(path), progress, [&cancel] { return cancel.Wait(0); }, kCopyChunkSize);
}

void FileTransfer_t::FinishSend(StorageProgress_t& progress, const win::Event_t& cancel) {
    progress.SetPhase(StoragePhase_t::Finalizing, 0);
    const wchar_t letter = GetDriveLetter();
    if (letter == 0) {
        // A unit folder is no volume of its own.
        return;
    }
    FinishDrive(letter, [&cancel](std::uint32_t milliseconds) {
        if (cancel.Wait(milliseconds)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    });
}

// A file that cannot be opened - gone, no regular file, or the unit itself
// gone since the file was looked for - is the unit's trouble, naming it.
impl::UnitReadFile_t FileTransfer_t::OpenOnUnit(const std::wstring& path) const {
    try {
        return impl::UnitReadFile_t(Resolve(path));
    } catch (const win::Error_t& failure) {
        throw MSTORTroubleCommunicating_t(__FILE__, __LINE__, path + L": " + win::GetSystemMessage(failure.GetCode()));
    }
}

void FileTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                                 thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel) {
    impl::UnitReadFile_t from = OpenOnUnit(path);
    ReceiveFromUnit(from, hostPath, progress, ioa::Phase_t::UserDataTransfer,
                    [&cancel] { return cancel.IsCancelRequested(); });
}

void FileTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                                 thr::PhasedProgress_t<ioa::Phase_t>& progress, const win::Event_t& cancel) {
    impl::UnitReadFile_t from = OpenOnUnit(path);
    ReceiveFromUnit(from, hostPath, progress, ioa::Phase_t::UserDataTransfer, [&cancel] { return cancel.Wait(0); });
}

void FileTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath, StorageProgress_t& progress,
                                 const win::Event_t& cancel) {
    impl::UnitReadFile_t from = OpenOnUnit(path);
    ReceiveFromUnit(from, hostPath, progress, StoragePhase_t::TransferringUserData,
                    [&cancel] { return cancel.Wait(0); });
}

void FileTransfer_t::ReceiveCbxFile(const std::wstring& imagePath, const std::wstring& hostPath,
                                    const win::Event_t& cancel) {
    try {
        const thr::AbortSignaledFunctor_t stop(cancel.GetHandle());
        const impl::UnitReadFile_t image(Resolve(imagePath));
        ExtractCbxFile(dsk::MediaPtr_t(new mpl::FileMedia_t(image.GetOpenPath(), true, std::wstring(), stop)),
                       hostPath);
    } catch (const win::FileNotFound_t&) {
        throw MSTORFileNotFound_t(__FILE__, __LINE__);
    } catch (const win::Error_t& failure) {
        if (failure.GetCode() == win::ErrorFileNotFound || failure.GetCode() == win::ErrorPathNotFound) {
            throw MSTORFileNotFound_t(__FILE__, __LINE__);
        }
        Trouble(__FILE__, __LINE__, failure);
    }
}

void FileTransfer_t::OnMapSetSent(win::File_t&, const std::wstring&, StorageProgress_t&, const win::Event_t&) {}

// ---------------------------------------------------------------- MSDTransfer_t

MSDTransfer_t::MSDTransfer_t(const std::wstring& unitPath, const std::wstring& basePath)
    : FileTransfer_t(basePath), m_unitPath(unitPath) {}

// Only a regular file counts: a folder or anything else standing at a file's
// path is no file to receive.
bool MSDTransfer_t::Exists(const std::wstring& path) const {
    try {
        return impl::IsUnitFile(Resolve(path));
    } catch (const win::FileError_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    } catch (const win::DeviceNotReadyError_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

// A drive answers at once: its files do not appear on their own.
bool MSDTransfer_t::PathExists(const std::wstring& path, const win::Event_t&, bool) { return Exists(path); }

bool MSDTransfer_t::PathExists(const std::wstring& path, const thr::CancelRequested_t&, bool) { return Exists(path); }

bool MSDTransfer_t::FileExists(const std::wstring& path, const win::Event_t&, bool) { return Exists(path); }

// The unit is held as a drive is (DriveHold_t): by the file
// "vorlix-transfer.lock" in its root, made for the transfer and gone with
// it, so that a unit seen as a drive and the drive itself share one hold.
void MSDTransfer_t::BeginTransfer(VorlixDeviceFileIntf_t&, int) {
    std::wstring root;
    try {
        root = Resolve(m_unitPath).root;
    } catch (const win::Error_t&) {
        return;  // a unit gone: its first operation tells
    }
    const std::string folder = win::HostPath(root).string();
    const int handle = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::string name = handle >= 0 ? TargetNameIn(handle, L"vorlix-transfer.lock") : "vorlix-transfer.lock";
    if (handle >= 0) {
        ::close(handle);
    }
    HoldDevice(folder, name, true);
}

void MSDTransfer_t::EndTransfer() {}

std::wstring MSDTransfer_t::MakeDevicePath(const std::wstring& relativePath) {
    const bool rooted = !relativePath.empty() && (relativePath[0] == L'/' || relativePath[0] == L'\\');
    return m_unitPath + (rooted ? L"" : L"/") + relativePath;
}

impl::UnitPath_t MSDTransfer_t::Resolve(const std::wstring& path) const { return impl::ParseUnitPath(m_unitPath, path); }

wchar_t MSDTransfer_t::GetDriveLetter() const { return impl::UnitDriveLetter(m_unitPath); }

}  // namespace dvx
