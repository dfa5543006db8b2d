#pragma once
// The file-transfer interface of mass-storage style devices (mass-storage
// units, Windows Mobile devices, Symbian phones), its failures, and the guard
// that ends a begun transfer on every way out.
//
// Paths are device paths as MakeDevicePath gives them. Direction 0 is towards
// the device, 1 from it. A stop request seen by a copy ends the copy early
// without an error; whoever watches the stop event afterwards ends the
// transfer.

#include "DSK_Disk.h"
#include "DSK_Media.h"
#include "DVX_DeviceDescription.h"
#include "DVX_StoragePhases.h"
#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "IOA_Phase.h"
#include "THR_CancelRequested.h"
#include "THR_PhasedProgress.h"
#include "THR_Progress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fil {
class FileIntf_t;
}
namespace win {
class DeviceHold_t;
class Event_t;
class File_t;
}  // namespace win

namespace dvx {

// A failed file operation on the device; no text of its own.
class MSTORException_t : public glo::CommunicationsError_t {
public:
    MSTORException_t(const char* file, unsigned line);
};

// A failure with the system's text for its cause, which the handlers append
// to their message.
class MSTORTroubleCommunicating_t : public MSTORException_t {
public:
    MSTORTroubleCommunicating_t(const char* file, unsigned line, const std::wstring& detail);
    const std::wstring& GetDetail() const { return m_detail; }

private:
    std::wstring m_detail;
};

// A new file that fits on the device only in place of the one at its path,
// which the device keeps until the new one is whole: the detail says so, and
// what removing the old one would do. Told under a headline of its own, not
// as trouble communicating.
class MSTORNoRoomBeside_t : public MSTORTroubleCommunicating_t {
public:
    using MSTORTroubleCommunicating_t::MSTORTroubleCommunicating_t;
};

// Another transfer holds the device, or something another user put in the
// place of its hold file keeps every transfer from it: the detail is the
// user's whole message (40009 naming the device, or 40000). Told under no
// headline of trouble communicating: nothing went to or came from the
// device.
class MSTORDeviceHeld_t : public MSTORTroubleCommunicating_t {
public:
    using MSTORTroubleCommunicating_t::MSTORTroubleCommunicating_t;
};

// A file that had to be on the device is not there.
class MSTORFileNotFound_t : public MSTORException_t {
public:
    MSTORFileNotFound_t(const char* file, unsigned line);
};

// Data read from the device is malformed.
class MSTORBadStream_t : public MSTORException_t {
public:
    MSTORBadStream_t(const char* file, unsigned line);
};

// The one reader of the map list of a map set image, for every transfer that
// takes it out of an image (drives, data cards, units, handhelds, and the
// phone's send). Whatever part of the image the disk reader finds damaged -
// its header, the partition table, a directory, a file's record - the image
// holds no maps: MSTORBadStream_t.
//
// The image on the medium as a disk image (opened with 8).
dsk::DiskPtr_t OpenMapSetImage(const dsk::MediaPtr_t& media);
// Takes the map-management file "CHARTBAY.CBX" (that name exactly) out of the
// root of the image's first partition into the host path: true when it was
// there; an image without it leaves the host path alone.
bool ExtractCbxFile(const dsk::DiskPtr_t& image, const std::wstring& hostPath);
bool ExtractCbxFile(const dsk::MediaPtr_t& media, const std::wstring& hostPath);

class MSTORTransferIntf_t {
public:
    virtual ~MSTORTransferIntf_t();

    // The name under which the destination is shown to the user.
    virtual std::wstring GetBasePath() = 0;
    // Every folder above the file the path names exists afterwards.
    virtual void CreateDirectories(const std::wstring& path) = 0;
    // Whether the device holds the path. With wait set, a device that makes
    // its files itself waits for it; a set cancel event then ends the wait
    // with glo::Terminate_t. The wait is only for a file a program started by
    // BeginTransfer is writing (none started: the answer comes at once), and
    // it has a deadline, after which MSTORTroubleCommunicating_t tells why.
    virtual bool PathExists(const std::wstring& path, const win::Event_t& cancel, bool wait) = 0;
    virtual bool FileExists(const std::wstring& path, const win::Event_t& cancel, bool wait) = 0;
    // The bytes a file written at the path may take: the free space, plus the
    // file now there where the new one takes its place directly (a unit's
    // drive or folder writes the new one beside it, so there it is no room);
    // none when the device cannot tell.
    virtual glo::Optional_t<std::uint64_t> GetFreeSpace(const std::wstring& path) = 0;
    // Before a map set for the path is built: MSTORNoRoomBeside_t when the
    // device keeps the file there until the new one is whole and the room
    // beside it is less than leastSize, which is asked only then. Nothing
    // for a device that does not keep it.
    virtual void CheckRoomBeside(const std::wstring& path, const std::function<std::uint64_t()>& leastSize) {
        static_cast<void>(path);
        static_cast<void>(leastSize);
    }
    // One transfer per device: BeginTransfer holds the device (HoldDevice)
    // before anything reaches it, and the hold lasts until the transfer
    // ends (EndTransferGuard_t), its completion told before: while another
    // transfer holds it, MSTORDeviceHeld_t, with nothing sent or read.
    virtual void BeginTransfer(VorlixDeviceFileIntf_t& description, int direction) = 0;
    virtual void EndTransfer() = 0;
    // The hold's end, once the transfer has ended (EndTransferGuard_t).
    void LetDeviceGo();
    // Where the map set image goes (0) or comes from (1): the first of the
    // identifiers that the description gives a "SupplementalMaps" path for.
    virtual std::wstring GetMapSetPath(const VorlixDeviceFileIntf_t& description,
                                       const std::vector<std::wstring>& identifiers, int direction) = 0;
    // A path of the description (relative to the device's root) as the
    // other operations take it.
    virtual std::wstring MakeDevicePath(const std::wstring& relativePath) = 0;
    // The source from its position to its end at the path; the progress
    // advances by the bytes written.
    virtual void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                          const thr::CancelRequested_t& cancel) = 0;
    virtual void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                          const win::Event_t& cancel) = 0;
    virtual void SendFile(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                          const win::Event_t& cancel) = 0;
    // Once at the end of every dialog send: the finalizing phase, then
    // whatever the device needs to settle.
    virtual void FinishSend(StorageProgress_t& progress, const win::Event_t& cancel) = 0;
    // The device file at the host path; the phase is set with the file's
    // size plus 2 as its total.
    virtual void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                             thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel) = 0;
    virtual void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                             thr::PhasedProgress_t<ioa::Phase_t>& progress, const win::Event_t& cancel) = 0;
    virtual void ReceiveFile(const std::wstring& path, const std::wstring& hostPath, StorageProgress_t& progress,
                             const win::Event_t& cancel) = 0;
    // The map-management user-data file of the device's map set image at the
    // host path; nothing written when the image holds none.
    virtual void ReceiveCbxFile(const std::wstring& imagePath, const std::wstring& hostPath,
                                const win::Event_t& cancel) = 0;
    // Right after the map set image went out through the last SendFile.
    virtual void OnMapSetSent(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                              const win::Event_t& cancel) = 0;
    // PathExists for callers that hold a cancel test instead of an event.
    virtual bool PathExists(const std::wstring& path, const thr::CancelRequested_t& cancel, bool wait) = 0;

protected:
    MSTORTransferIntf_t();
    MSTORTransferIntf_t(const MSTORTransferIntf_t&) = delete;
    MSTORTransferIntf_t& operator=(const MSTORTransferIntf_t&) = delete;

    // Holds the device through the hold file of that name in the folder
    // (win::DeviceHold_t; made for the hold and removed with it where
    // removed is set), letting go of a hold of an earlier transfer that
    // never ended first. Another transfer's hold, or something another user
    // put in the file's place, is MSTORDeviceHeld_t naming the device by its
    // base path. A user who may not write the folder holds nothing and goes
    // on: such a user's send fails at its first write, and a receive reads
    // what is there, which no send of such a user can change; without the
    // folder, or where it has no locks, nothing is held either.
    void HoldDevice(const std::string& folder, const std::string& name, bool removed);

private:
    std::unique_ptr<win::DeviceHold_t> m_hold;
};

// Holds a transfer whose BeginTransfer has been called and calls its
// EndTransfer when it goes, then lets the device go. A failure of EndTransfer passes on, except while
// another exception is already leaving the scope: that one is not replaced.
class EndTransferGuard_t : public glo::NonCopyable_t {
public:
    explicit EndTransferGuard_t(MSTORTransferIntf_t& transfer);
    ~EndTransferGuard_t() noexcept(false);

private:
    MSTORTransferIntf_t& m_transfer;
    int m_uncaught;
};

}  // namespace dvx
