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

#include "GLO_NonCopyable.h"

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

    struct Lock_t;

private:
    void Hold(int folder, const std::string& name, Mode_t mode, File_t file);
    void Take(int folder, const std::string& name, File_t file);

    std::shared_ptr<Lock_t> m_lock;
    State_t m_state = State_t::NoFolder;
    int m_error = 0;
};

}  // namespace win
