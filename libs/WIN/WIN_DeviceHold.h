#pragma once
// One transfer per device: the device's hold, an exclusive lock (flock) on a
// hold file in the device's folder, which the layer that opens the device
// takes before its first read or write and keeps until after its last.
//
// The hold file can be locked by every user who may use the device and by
// no one else: whoever may write the folder may change the device, so the
// file grants reading and writing to exactly the classes of user that the
// folder lets write (its owner; its group, whose the file becomes where
// that can be; everyone), and a hold opens it for writing. A user who may
// only read the folder can neither make the file nor open it, and so never
// holds anyone's device. The file is made by the first hold and left in
// place, or, where it would be litter (a user's drive), removed as its hold
// ends; a file that this user owns is given those modes again by each hold.
// Since a hold checks, once it has its lock, that the file still has its
// name, the removal never lets two hold the device.
//
// A hold is taken without waiting. A second hold of the device is refused
// wherever it comes from - another process, another thread, or the same
// thread in another transfer - but for a joined one (Join): a thread that
// holds the device and opens it again within that transfer shares its own
// hold, which then lasts until the last of them goes.
//
// What stands in the hold file's place and is no hold file this user can
// open - a link, a folder, a special file, or a file of another's that this
// user may not open although the folder lets this user write - is nobody's
// hold: some user put it there, and no transfer can ever hold the device
// while it stays. It is told as such (Planted), with what it is and whose.
//
// A device that is the machine's rather than a folder's (a programmer on
// USB, a phone) is held in the machine's lock folder (MachineLockFolder),
// which every user may write and nobody may clear of another's files (as
// /run/lock is): there its hold file is made for its transfer and removed
// with it.

#include "GLO_NonCopyable.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace win {

class DeviceHold_t : public glo::NonCopyable_t {
public:
    enum class State_t {
        Held,
        // Another transfer holds the device, or may: the hold file is
        // there but is no plain file (a link, a folder put in its place).
        InUse,
        // This user may not hold the device: the folder does not let the
        // hold file be made (GetError: EACCES, EPERM, EROFS, ENOSPC ...) or
        // the file there does not let this user open it (EACCES).
        Refused,
        // No folder: nothing to share, nothing held.
        NoFolder,
        // The folder's file system has no locks: nothing can be held.
        NoLocks,
        // Something that is no hold file stands in its place (GetPlanted).
        Planted,
    };
    // What stands in the hold file's place.
    struct Planted_t {
        enum class Kind_t { Link, Folder, Special, ClosedFile } kind = Kind_t::Link;
        uid_t owner = 0;
        std::string path;
    };
    enum class Mode_t { Take, Join };
    enum class File_t { Kept, Removed };

    // The hold file name in the folder (an open descriptor, which may go
    // once this returns).
    DeviceHold_t(int folder, const std::string& name, Mode_t mode = Mode_t::Take, File_t file = File_t::Kept);
    // The same for the folder at the path.
    DeviceHold_t(const std::string& folder, const std::string& name, Mode_t mode = Mode_t::Take,
                 File_t file = File_t::Kept);
    ~DeviceHold_t();

    State_t GetState() const { return m_state; }
    bool IsHeld() const { return m_state == State_t::Held; }
    // The errno value behind Refused (0 otherwise).
    int GetError() const { return m_error; }
    // What stands there, for Planted.
    const Planted_t& GetPlanted() const { return m_planted; }

    struct Lock_t;

private:
    void Hold(int folder, const std::string& name, Mode_t mode, File_t file);
    void Take(int folder, const std::string& name, File_t file);
    // Planted, when what stands there is nobody's hold.
    bool FindPlanted(int folder, const std::string& name, int openError);

    std::shared_ptr<Lock_t> m_lock;
    State_t m_state = State_t::NoFolder;
    int m_error = 0;
    Planted_t m_planted;
};

// The machine's lock folder: $VORLIX_LOCK_DIR where a test sets it, else
// /run/lock.
std::string MachineLockFolder();
// The hold file's name there for a device of a kind ("usb", "phone") and its
// identity (a place on the bus, a serial number): "vorlix-KIND-IDENTITY.lock",
// each byte of the identity's UTF-8 that is no letter, digit, "-", "." or
// "_" written as "%XX", so that every identity gives a name of its own and
// no name leaves the folder.
std::string MachineLockName(const std::string& kind, const std::wstring& identity);

// The user's words for a planted hold file (40000): who cannot be reserved
// (device, "The card programmer"), the file, what it is, and whose.
std::wstring PlantedHoldText(const std::wstring& device, const DeviceHold_t::Planted_t& planted);

}  // namespace win
