// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_SymbianTransfer.h"

#include "DVX_VorlixDeviceFileIntf.h"
#include "FIL_File.h"
#include "GLO_NumericCast.h"
#include "MPL_FileMedia.h"
#include "SYM_Exception.h"
#include "SYM_NokiaApi.h"
#include "THR_CancelRequested.h"
#include "WIN_DeviceHold.h"
#include "WIN_Event.h"
#include "WIN_File.h"
#include "WIN_Error.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"

#include <mutex>
#include <vector>

namespace dvx {

namespace {

// Both directions use this one name, so ReceiveCbxFile looks for the list exactly where
// OnMapSetSent puts it.
const wchar_t* const CbxName = L"CHARTBAY.CBX";

// Guards the function object that Maker() returns. It is held only while that object is copied or
// replaced, not while a maker runs.
std::mutex makerLock;

// Built at its first use, so an install during static initialisation already finds it constructed.
// The reference may be used only while makerLock is held.
SymbianTransferMaker_t& Maker() {
    static SymbianTransferMaker_t maker;
    return maker;
}

sym::NokiaApi_t& Phone() { return sym::NokiaApi_t::Instance(); }

// Carries the failure's own message into the exception type the transfer's callers handle. The
// file and line are those of the catch that calls it.
[[noreturn]] void Trouble(const char* file, unsigned line, const glo::Exception_t& failure) {
    throw MSTORTroubleCommunicating_t(file, line, failure.GetMessage());
}

// For a Windows failure the text is the system's message for the error code, not the exception's
// own message.
[[noreturn]] void Trouble(const char* file, unsigned line, const win::Error_t& failure) {
    throw MSTORTroubleCommunicating_t(file, line, win::GetSystemMessage(failure.GetCode()));
}

[[noreturn]] void PhoneBusy(const char* file, unsigned line) {
    throw MSTORTroubleCommunicating_t(file, line, win::ResourceString_t(8444, file, line).GetText());
}

// The user-data file beside a phone path: its drive and folder and
// "CHARTBAY.CBX".
std::wstring CbxBeside(const std::wstring& path) {
    // The name is appended without a separator, so FolderPath has to end with one.
    return sym::SplitPath(sym::NormalisePath(path)).FolderPath() + CbxName;
}

// The file interface's bytes from its position on, in a temporary file the
// phone copy can read by path.
std::wstring Spool(fil::FileIntf_t& source, win::SmartTempFile_t& spool) {
    // The temporary file belongs to the caller, because it has to outlive this function until the
    // phone copy has read it.
    win::File_t out(spool.GetPath(), win::GenericWrite, win::CreateAlways);
    std::vector<std::uint8_t> chunk(1 << 20);
    // Reads at most 1 MiB (1 << 20 bytes) at a time until a read gives 0. A source with 2.5 MiB
    // left that fills each request takes three writes of 1, 1 and 0.5 MiB; one already at its end
    // leaves an empty file.
    for (std::uint32_t count = source.Read(chunk.data(), static_cast<std::uint32_t>(chunk.size())); count != 0;
         count = source.Read(chunk.data(), static_cast<std::uint32_t>(chunk.size()))) {
        // A short write has to fail here, or a cut-off copy would reach the phone as if it were
        // whole.
        if (out.Write(chunk.data(), count) < count) {
            throw MSTORException_t(__FILE__, __LINE__);
        }
    }
    // Closed before the path is handed out, so the phone copy does not meet this write handle.
    out.Close();
    return spool.GetPath();
}

}  // namespace

SymbianTransfer_t::SymbianTransfer_t(const std::wstring& serial) : m_serial(serial) {}

// A sym::Exception_t raised here reaches the caller as it is, without the translation the methods
// using Trouble make.
std::wstring SymbianTransfer_t::GetBasePath() { return Phone().GetName(m_serial); }

void SymbianTransfer_t::CreateDirectories(const std::wstring& path) {
    // A card that refuses the folder (read-only, a file in its place) is a
    // failure of the phone like any other, told as one.
    try {
        Phone().CreateFolder(m_serial, path);
    } catch (const sym::Exception_t& failure) {
        // Callers therefore see MSTORTroubleCommunicating_t with the phone's message and not
        // sym::Exception_t.
        Trouble(__FILE__, __LINE__, failure);
    }
}

// Both PathExists overloads and FileExists end here, so files and folders are asked for with the
// same library call. A phone failure is thrown and not answered with false, which a caller would
// take for an absent file.
bool SymbianTransfer_t::Exists(const std::wstring& path) {
    try {
        return Phone().FileExists(m_serial, path);
    } catch (const sym::Exception_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

bool SymbianTransfer_t::PathExists(const std::wstring& path, const win::Event_t&, bool) { return Exists(path); }

bool SymbianTransfer_t::PathExists(const std::wstring& path, const thr::CancelRequested_t&, bool) {
    return Exists(path);
}

bool SymbianTransfer_t::FileExists(const std::wstring& path, const win::Event_t&, bool) { return Exists(path); }

// The path plays no part, as the phone is asked by its serial number alone. A failure gives an
// empty value, so callers must allow for an unknown amount.
glo::Optional_t<std::uint64_t> SymbianTransfer_t::GetFreeSpace(const std::wstring&) {
    try {
        return Phone().GetFreeSpace(m_serial);
    } catch (const sym::Exception_t&) {
        return {};
    }
}

// A phone is the machine's, whichever user's program reaches it: its hold
// lies in the machine's lock folder, named by its serial number.
void SymbianTransfer_t::BeginTransfer(VorlixDeviceFileIntf_t&, int) {
    HoldDevice(win::MachineLockFolder(), win::MachineLockName("phone", m_serial), true);
}

// Ending a transfer does not drop the hold that BeginTransfer took.
void SymbianTransfer_t::EndTransfer() {}

std::wstring SymbianTransfer_t::GetMapSetPath(const VorlixDeviceFileIntf_t& description,
                                              const std::vector<std::wstring>& identifiers, int direction) {
    const FilePaths_t paths =
        description.GetFirstFilePaths(L"SupplementalMaps", identifiers, L"Vorlix", L"Temp", direction);
    // front() on an empty list is undefined, so a description that names no map set path for this
    // direction has to stop here.
    GLO_ASSERT(!paths.empty());
    return MakeDevicePath(paths.front());
}

std::wstring SymbianTransfer_t::MakeDevicePath(const std::wstring& relativePath) {
    // The two parts are joined as they are, so any separator between them has to come from one of
    // them.
    return sym::NokiaApi_t::GetDrive() + relativePath;
}

// The one way onto the phone, used by both working SendFile overloads and by OnMapSetSent.
// FileBusy_t is caught ahead of the general exception so that a busy file gets its own text.
void SymbianTransfer_t::CopyToPhone(const std::wstring& pcPath, const std::wstring& path, thr::Progress_t& progress,
                                    const win::Event_t& cancel) {
    try {
        Phone().CopyToPhone(m_serial, pcPath, path, progress, cancel);
    } catch (const sym::FileBusy_t&) {
        PhoneBusy(__FILE__, __LINE__);
    } catch (const sym::Exception_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

void SymbianTransfer_t::SendFile(fil::FileIntf_t&, const std::wstring&, thr::Progress_t&,
                                 const thr::CancelRequested_t&) {
    // The phone copy is stopped through a win::Event_t, which this overload is not given.
    throw glo::Assert_t(__FILE__, __LINE__);
}

void SymbianTransfer_t::SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                                 const win::Event_t& cancel) {
    // The phone copies by path: a whole file on disk goes as it is, any
    // other source from its position through a temporary file.
    auto* file = dynamic_cast<fil::File_t*>(&source);
    // A copy by path starts at byte 0, so it is right only for a source standing at 0. A 2000-byte
    // file standing at 512 takes the other way, and the phone gets its last 1488 bytes.
    if (file != nullptr && file->Tell() == 0) {
        CopyToPhone(file->GetName(), path, progress, cancel);
        return;
    }
    // Declared here and not inside Spool, so that the file is still there during the copy. Filling
    // it neither moves the progress nor looks at the cancel event; both begin to count with the
    // copy to the phone.
    win::SmartTempFile_t spool(L"sym");
    CopyToPhone(Spool(source, spool), path, progress, cancel);
}

void SymbianTransfer_t::SendFile(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                                 const win::Event_t& cancel) {
    // Only the path is used, so the whole file goes whatever position the open file stands at.
    CopyToPhone(source.GetPath(), path, progress, cancel);
}

// SendFile holds no bytes back, so nothing is left to complete.
void SymbianTransfer_t::FinishSend(StorageProgress_t&, const win::Event_t&) {}

// Shared by the two working ReceiveFile overloads, which differ only in their phase type. The
// template's body is in this source, so it can be instantiated only here.
template <typename Phase>
void SymbianTransfer_t::CopyFromPhone(const std::wstring& path, const std::wstring& hostPath,
                                      thr::PhasedProgress_t<Phase>& progress, Phase phase,
                                      const win::Event_t& cancel) {
    try {
        const glo::Optional_t<std::uint64_t> size = Phone().GetFileSize(m_serial, path);
        if (!size.IsSet()) {
            // Asking for the size first lets a missing file be told apart from a failing phone,
            // and before the progress changes phase.
            throw MSTORFileNotFound_t(__FILE__, __LINE__);
        }
        std::uint32_t total = 0;
        glo::NarrowToULong(size.Get(), total, __FILE__, __LINE__);
        // The range set below is the size plus 2 and must not wrap. 4,294,967,293 bytes still pass
        // and give the highest 32-bit value; one byte more would give 0.
        if (total > 0xFFFFFFFFu - 2) {
            throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
        }
        // Set before the copy, which advances this same progress. A file of 1000 bytes gets a
        // range of 1002.
        progress.SetPhase(phase, total + 2);
        Phone().CopyFromPhone(m_serial, path, hostPath, progress, cancel);
    } catch (const sym::Exception_t& failure) {
        // The casts here and below settle which Trouble overload runs, and so whether the text is
        // the exception's own or the system's for its error code.
        Trouble(__FILE__, __LINE__, static_cast<const glo::Exception_t&>(failure));
    } catch (const win::FileError_t& failure) {
        Trouble(__FILE__, __LINE__, static_cast<const win::Error_t&>(failure));
    }
}

void SymbianTransfer_t::ReceiveFile(const std::wstring&, const std::wstring&, thr::PhasedProgress_t<ioa::Phase_t>&,
                                    const thr::CancelRequested_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void SymbianTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                                    thr::PhasedProgress_t<ioa::Phase_t>& progress, const win::Event_t& cancel) {
    CopyFromPhone(path, hostPath, progress, ioa::Phase_t::UserDataTransfer, cancel);
}

void SymbianTransfer_t::ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                                    StorageProgress_t& progress, const win::Event_t& cancel) {
    CopyFromPhone(path, hostPath, progress, StoragePhase_t::TransferringUserData, cancel);
}

void SymbianTransfer_t::ReceiveCbxFile(const std::wstring& imagePath, const std::wstring& hostPath,
                                       const win::Event_t& cancel) {
    try {
        const std::wstring cbx = CbxBeside(imagePath);
        // Checked first, so that a phone without a list is reported as a missing file and not as
        // trouble with the phone.
        if (!Phone().FileExists(m_serial, cbx)) {
            throw MSTORFileNotFound_t(__FILE__, __LINE__);
        }
        // The copy needs a progress but this method is given none, so the steps go to one nobody
        // watches.
        thr::Progress_t unseen(0);
        Phone().CopyFromPhone(m_serial, cbx, hostPath, unseen, cancel);
    } catch (const sym::Exception_t& failure) {
        Trouble(__FILE__, __LINE__, failure);
    }
}

// The list is taken from the computer's copy of the image, not read back from the phone. An image
// with a list sends it; one without sends an empty file if the phone has an older list, and
// otherwise nothing.
void SymbianTransfer_t::OnMapSetSent(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                                     const win::Event_t& cancel) {
    const win::SmartTempFile_t cbx(L"cbx");
    bool listed = false;
    try {
        // Lets the cancel event also stop the reading of the image, which can be long before any
        // copy starts.
        const thr::AbortSignaledFunctor_t stop(cancel.GetHandle());
        listed = ExtractCbxFile(dsk::MediaPtr_t(new mpl::FileMedia_t(source.GetPath(), true, std::wstring(), stop)),
                                cbx.GetPath());
    } catch (const MSTORBadStream_t&) {
        // A malformed image lists no maps.
    }
    const std::wstring beside = CbxBeside(path);
    if (!listed && !Exists(beside)) {
        return;
    }
    // The image counts as sent only with its user-data file beside it: a
    // failure here is the user's to know. An image without a map list
    // replaces an older list with an empty one (the phone library deletes
    // nothing), so that a later receive lists only maps the phone holds.
    const win::SmartTempFile_t empty(L"cbx");
    // Nothing has been written to the second temporary file, so sending it leaves a list of no
    // bytes on the phone.
    CopyToPhone(listed ? cbx.GetPath() : empty.GetPath(), beside, progress, cancel);
}

// ------------------------------------------------------------------ makers

void InstallSymbianTransferMaker(SymbianTransferMaker_t maker) {
    const std::lock_guard<std::mutex> hold(makerLock);
    Maker() = std::move(maker);
}

std::unique_ptr<MSTORTransferIntf_t> MakeSymbianTransfer(const std::wstring& phoneId) {
    SymbianTransferMaker_t maker;
    {
        const std::lock_guard<std::mutex> hold(makerLock);
        // Copied under the lock and called after it is released. A maker may then install another
        // without locking the mutex twice, and a replacement made meanwhile does not destroy the
        // one running.
        maker = Maker();
    }
    // Calling an empty std::function throws std::bad_function_call, so none installed has to be
    // tested for.
    if (maker) {
        return maker(phoneId);
    }
    return std::make_unique<SymbianTransfer_t>(phoneId);
}

}  // namespace dvx
