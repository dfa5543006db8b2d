#include "DVX_WMDTransfer.h"

#include "DVX_VorlixDeviceFileIntf.h"
#include "DVX_WindowsMobileMedia.h"
#include "FIL_File.h"
#include "GLO_NumericCast.h"
#include "PPD_Exception.h"
#include "PPD_File.h"
#include "PPD_RemoteApi.h"
#include "PPD_Utilities.h"
#include "THR_CancelRequested.h"
#include "WIN_DeviceHold.h"
#include "WIN_Delay.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"

#include <mutex>
#include <vector>

namespace dvx {

namespace {

const wchar_t* const RootProgram = L"/Vorlix/Trova.exe";
const wchar_t* const StorageProgram = L"/Storage/Vorlix/Trova.exe";
constexpr std::uint32_t PollMilliseconds = 500;
constexpr std::uint32_t SmallChunk = 262144;
constexpr std::uint32_t LargeChunk = 1048576;
constexpr std::uint32_t MapSetRemovedText = 8453;
constexpr std::uint32_t NoRoomBesideText = 8455;

std::mutex wmdMakerLock;

WMDTransferMaker_t& WmdMaker() {
    static WMDTransferMaker_t maker;
    return maker;
}

[[noreturn]] void WmdTrouble(const char* file, unsigned line, const glo::Exception_t& failure) {
    throw MSTORTroubleCommunicating_t(file, line, failure.GetMessage());
}

[[noreturn]] void WmdTrouble(const char* file, unsigned line, const win::Error_t& failure) {
    throw MSTORTroubleCommunicating_t(file, line, failure.GetSystemMessage());
}

// The size of the file at the path on the device; none when it is not there.
glo::Optional_t<std::uint64_t> FoundSize(const std::wstring& path) {
    ppd::FindHandle_t find;
    find.Find(path);
    if (!find.IsValid()) {
        return {};
    }
    return find.GetSize();
}

bool OnDevice(const std::wstring& path) { return FoundSize(path).IsSet(); }

// Signalled: true; timed out: false; a failed wait throws win::Error_t.
bool Signalled(const win::Event_t& cancel) { return cancel.Wait(0); }

// Beside the file a send replaces, the one it writes.
const wchar_t* const PartialSuffix = L".part";

// What a failed or stopped send wrote goes; a handheld gone meanwhile keeps
// it until the next send to the path writes over it.
void Discard(const std::wstring& partial) {
    try {
        ppd::DeleteFile(partial);
    } catch (const glo::Exception_t&) {
    }
}

// The complete new file takes the place of the old one. The handheld renames
// onto no file, so the old one goes first: when the new one then cannot take
// its place, the user learns that the old one is gone.
void PutInPlace(const std::wstring& partial, const std::wstring& path) {
    try {
        if (OnDevice(path)) {
            ppd::DeleteFile(path);
        }
    } catch (const ppd::Error_t& failure) {
        Discard(partial);
        WmdTrouble(__FILE__, __LINE__, failure);
    }
    try {
        ppd::MoveFile(partial, path);
    } catch (const ppd::Error_t& failure) {
        Discard(partial);
        throw MSTORTroubleCommunicating_t(
            __FILE__, __LINE__,
            win::ResourceString_t(MapSetRemovedText, __FILE__, __LINE__).Format1(path, __FILE__, __LINE__) +
                failure.GetMessage());
    }
}

}  // namespace

WMDTransfer_t::WMDTransfer_t(const glo::Optional_t<WindowsMobileLocation_t>& location, const std::wstring& basePath,
                             std::chrono::milliseconds exportDeadline)
    : m_location(location), m_basePath(basePath), m_exportDeadline(exportDeadline) {}

std::wstring WMDTransfer_t::GetBasePath() { return m_basePath; }

void WMDTransfer_t::CreateDirectories(const std::wstring& path) {
    const std::size_t last = path.find_last_of(L"\\/");
    try {
        ppd::CreatePath(last == std::wstring::npos ? path : path.substr(0, last));
    } catch (const ppd::Error_t& failure) {
        WmdTrouble(__FILE__, __LINE__, failure);
    }
}

bool WMDTransfer_t::PathExists(const std::wstring&, const win::Event_t&, bool) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

bool WMDTransfer_t::PathExists(const std::wstring&, const thr::CancelRequested_t&, bool) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

bool WMDTransfer_t::FileExists(const std::wstring& path, const win::Event_t& cancel, bool wait) {
    try {
        glo::Optional_t<std::uint64_t> size = FoundSize(path);
        // Only a program started for this transfer writes files to wait for.
        if (!wait || m_programPath.empty()) {
            return size.IsSet();
        }
        const auto deadline = std::chrono::steady_clock::now() + m_exportDeadline;
        while (!size.IsSet() || size.Get() == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw MSTORTroubleCommunicating_t(
                    __FILE__, __LINE__, win::ResourceString_t(8499, __FILE__, __LINE__).Format1(path, __FILE__, __LINE__));
            }
            win::Delay_t::Wait(PollMilliseconds, cancel);
            size = FoundSize(path);
            if (Signalled(cancel)) {
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
        }
        return true;
    } catch (const ppd::Error_t& failure) {
        WmdTrouble(__FILE__, __LINE__, failure);
    }
}

namespace {

// The free space of the storage that holds the path.
glo::Optional_t<std::uint64_t> StoreFreeSpace(const std::wstring& path) {
    const std::size_t end = path.find(L'/', !path.empty() && path.front() == L'/' ? 1 : 0);
    return ppd::GetDiskFreeSpace(end == std::wstring::npos ? path : path.substr(0, end));
}

// A file sent is written beside the one at its path and replaces it only
// once complete, so the old one's bytes are room only once it is gone: a
// new file that fits in its place but not beside it is refused before
// anything is written, telling that removing the old one makes room.
// The free space beside the file at the path, which stays until the new
// one is whole: none when no file is there, or the storage cannot tell.
glo::Optional_t<std::uint64_t> FreeBesideOld(const std::wstring& path) {
    try {
        return FoundSize(path).IsSet() ? StoreFreeSpace(path) : glo::Optional_t<std::uint64_t>();
    } catch (const ppd::Error_t& failure) {
        WmdTrouble(__FILE__, __LINE__, failure);
    }
}

void RefuseWithoutRoomBeside(const std::wstring& path, std::uint64_t size, std::uint64_t free) {
    if (size > free) {
        throw MSTORNoRoomBeside_t(__FILE__, __LINE__,
                                  win::ResourceString_t(NoRoomBesideText, __FILE__, __LINE__)
                                      .Format({path, ppd::FormatByteCount(size), ppd::FormatByteCount(free)},
                                              __FILE__, __LINE__));
    }
}

}  // namespace

// The room a file at the path has: the storage's free space and the file
// there now, which the new one replaces (Send tells when it is room only
// once that file is gone). A failed search for that file leaves the free
// space alone.
glo::Optional_t<std::uint64_t> WMDTransfer_t::GetFreeSpace(const std::wstring& path) {
    glo::Optional_t<std::uint64_t> free = StoreFreeSpace(path);
    if (free.IsSet()) {
        try {
            if (const glo::Optional_t<std::uint64_t> old = FoundSize(path); old.IsSet()) {
                free = glo::Optional_t<std::uint64_t>(free.Get() + old.Get());
            }
        } catch (const ppd::Error_t&) {
        }
    }
    return free;
}

void WMDTransfer_t::CheckRoomBeside(const std::wstring& path, const std::function<std::uint64_t()>& leastSize) {
    if (const glo::Optional_t<std::uint64_t> free = FreeBesideOld(path); free.IsSet()) {
        RefuseWithoutRoomBeside(path, leastSize(), free.Get());
    }
}

void WMDTransfer_t::BeginTransfer(VorlixDeviceFileIntf_t& description, int direction) {
    // The remote API reaches the one handheld in the machine's cradle: its
    // hold is the machine's, in its lock folder.
    HoldDevice(win::MachineLockFolder(), win::MachineLockName("handheld", L"cradle"), true);
    try {
        StartProgram(description, direction);
    } catch (...) {
        LetDeviceGo();
        throw;
    }
}

void WMDTransfer_t::StartProgram(VorlixDeviceFileIntf_t& description, int direction) {
    try {
        // The description's program path names a program on the device; it
        // is started there and nowhere else.
        const glo::Optional_t<std::wstring> appPath = description.GetAppPath();
        if (appPath.IsSet() && !appPath.Get().empty()) {
            m_programPath = appPath.Get();
        } else {
            m_programPath = OnDevice(RootProgram) ? RootProgram : StorageProgram;
        }
        if (!OnDevice(m_programPath)) {
            m_programPath.clear();
            return;
        }
    } catch (const ppd::Error_t& failure) {
        m_programPath.clear();
        WmdTrouble(__FILE__, __LINE__, failure);
    }
    GLO_ASSERT(direction == 0 || direction == 1);
    const std::wstring commandLine = std::wstring(L"-entergpx") + (direction == 0 ? L"import" : L"export");
    ppd::RemoteApiIntf_t* api = ppd::GetRemoteApi();
    if (api == nullptr || !api->CeCreateProcess(m_programPath, commandLine)) {
        m_programPath.clear();
        throw MSTORException_t(__FILE__, __LINE__);
    }
}

void WMDTransfer_t::EndTransfer() {
    if (m_programPath.empty()) {
        return;
    }
    if (ppd::RemoteApiIntf_t* api = ppd::GetRemoteApi(); api != nullptr) {
        api->CeCreateProcess(m_programPath, L"-exitgpx");
    }
}

std::wstring WMDTransfer_t::GetMapSetPath(const VorlixDeviceFileIntf_t&, const std::vector<std::wstring>&, int) {
    GLO_ASSERT(m_location.IsSet());
    return m_location.Get().GetPath();
}

std::wstring WMDTransfer_t::MakeDevicePath(const std::wstring& relativePath) { return relativePath; }

void WMDTransfer_t::Send(const Read_t& read, std::uint64_t size, const std::wstring& path, thr::Progress_t& progress,
                         const Stopped_t& stopped, std::uint32_t chunk) {
    // The file at the path (the card's map set) stays whole until the new
    // one is: that is written beside it and takes its place only complete.
    if (const glo::Optional_t<std::uint64_t> free = FreeBesideOld(path); free.IsSet()) {
        RefuseWithoutRoomBeside(path, size, free.Get());
    }
    const std::wstring partial = path + PartialSuffix;
    try {
        ppd::File_t device;
        device.Open(partial, ppd::GenericWrite, ppd::CreateAlways, ppd::FileAttributeNormal, 0);
        std::vector<std::uint8_t> bytes(chunk);
        for (std::uint32_t count = read(bytes.data(), chunk); count != 0; count = read(bytes.data(), chunk)) {
            if (stopped()) {
                // Whoever stopped the send ends the transfer.
                device.Close();
                Discard(partial);
                return;
            }
            const std::uint32_t written = device.Write(bytes.data(), count);
            if (written < count) {
                throw MSTORException_t(__FILE__, __LINE__);
            }
            progress.Advance(written);
        }
        device.Close();
    } catch (const ppd::FileError_t& failure) {
        Discard(partial);
        WmdTrouble(__FILE__, __LINE__, failure);
    } catch (const win::FileError_t& failure) {
        Discard(partial);
        WmdTrouble(__FILE__, __LINE__, static_cast<const win::Error_t&>(failure));
    } catch (const glo::FileError_t& failure) {
        Discard(partial);
        WmdTrouble(__FILE__, __LINE__, failure);
    } catch (...) {
        Discard(partial);
        throw;
    }
    PutInPlace(partial, path);
}

void WMDTransfer_t::SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                             const thr::CancelRequested_t& cancel) {
    Send([&source](void* bytes, std::uint32_t count) { return source.Read(bytes, count); },
         source.GetSize() - source.Tell(), path, progress, [&cancel] { return cancel.IsCancelRequested(); },
         SmallChunk);
}

void WMDTransfer_t::SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                             const win::Event_t& cancel) {
    Send([&source](void* bytes, std::uint32_t count) { return source.Read(bytes, count); },
         source.GetSize() - source.Tell(), path, progress, [&cancel] { return Signalled(cancel); }, LargeChunk);
}

void WMDTransfer_t::SendFile(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                             const win::Event_t& cancel) {
    Send([&source](void* bytes, std::uint32_t count) { return source.Read(bytes, count); }, source.GetSize(), path,
         progress, [&cancel] { return Signalled(cancel); }, LargeChunk);
}

void WMDTransfer_t::FinishSend(StorageProgress_t&, const win::Event_t&) {}

template <typename Phase>
void WMDTransfer_t::Receive(const std::wstring& path, const std::wstring& hostPath,
                            thr::PhasedProgress_t<Phase>& progress, Phase phase, const Stopped_t& stopped) {
    try {
        ppd::File_t device;
        device.Open(path, ppd::GenericRead, ppd::OpenExisting, ppd::FileAttributeNormal, 0);
        std::uint32_t size = 0;
        glo::NarrowToULong(device.GetSize(), size, __FILE__, __LINE__);
        if (size > 0xFFFFFFFFu - 2) {
            throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
        }
        progress.SetPhase(phase, size + 2);
        win::File_t local(hostPath, win::GenericWrite, win::CreateAlways, win::FileAttributeNormal,
                          win::FileShareRead | win::FileShareWrite);
        std::vector<std::uint8_t> bytes(LargeChunk);
        for (std::uint32_t count = device.Read(bytes.data(), LargeChunk); count != 0;
             count = device.Read(bytes.data(), LargeChunk)) {
            if (stopped()) {
                return;
            }
            const std::uint32_t written = local.Write(bytes.data(), count);
            if (written < count) {
                throw MSTORException_t(__FILE__, __LINE__);
            }
            progress.Advance(written);
        }
        local.Close();
    } catch (const ppd::FileNotFound_t&) {
        throw MSTORFileNotFound_t(__FILE__, __LINE__);
    } catch (const ppd::FileError_t& failure) {
        WmdTrouble(__FILE__, __LINE__, failure);
    } catch (const win::FileError_t& failure) {
        WmdTrouble(__FILE__, __LINE__, static_cast<const win::Error_t&>(failure));
    }
}

void WMDTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                                thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel) {
    Receive(path, hostPath, progress, ioa::Phase_t::UserDataTransfer,
            [&cancel] { return cancel.IsCancelRequested(); });
}

void WMDTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                                thr::PhasedProgress_t<ioa::Phase_t>& progress, const win::Event_t& cancel) {
    Receive(path, hostPath, progress, ioa::Phase_t::UserDataTransfer, [&cancel] { return Signalled(cancel); });
}

void WMDTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath, StorageProgress_t& progress,
                                const win::Event_t& cancel) {
    Receive(path, hostPath, progress, StoragePhase_t::TransferringUserData, [&cancel] { return Signalled(cancel); });
}

void WMDTransfer_t::ReceiveCbxFile(const std::wstring& imagePath, const std::wstring& hostPath,
                                   const win::Event_t&) {
    try {
        ExtractCbxFile(dsk::MediaPtr_t(new WindowsMobileMedia_t(imagePath, true)), hostPath);
    } catch (const ppd::FileNotFound_t&) {
        throw MSTORFileNotFound_t(__FILE__, __LINE__);
    } catch (const ppd::Error_t& failure) {
        WmdTrouble(__FILE__, __LINE__, failure);
    }
}

void WMDTransfer_t::OnMapSetSent(win::File_t&, const std::wstring&, StorageProgress_t&, const win::Event_t&) {}

// ------------------------------------------------------------------ makers

void InstallWMDTransferMaker(WMDTransferMaker_t maker) {
    const std::lock_guard<std::mutex> hold(wmdMakerLock);
    WmdMaker() = std::move(maker);
}

std::unique_ptr<MSTORTransferIntf_t> MakeWMDTransfer(const glo::Optional_t<WindowsMobileLocation_t>& location,
                                                     const std::wstring& deviceName) {
    WMDTransferMaker_t maker;
    {
        const std::lock_guard<std::mutex> hold(wmdMakerLock);
        maker = WmdMaker();
    }
    if (maker) {
        return maker(location, deviceName);
    }
    return std::make_unique<WMDTransfer_t>(location, deviceName);
}

std::unique_ptr<MSTORTransferIntf_t> MakeWMDTransfer(const std::wstring& deviceName) {
    return MakeWMDTransfer(glo::Optional_t<WindowsMobileLocation_t>(), deviceName);
}

}  // namespace dvx
