#pragma once
// The one Setup lock: every Setup holds it for the whole of its run, the
// install browser and the command line's installs, uninstalls and driver
// installs alike, so that no two of them ever work at once.
//
// It lies where no other user can make, link or lock it, and where every
// Setup of its user meets (see CPlatformFacts::GetInstallerLockPath):
// root's in a folder only root may write to, a user's beside the user's
// registry hive, in a folder of the user's own. The file is opened
// without following a link, made 0600 and checked through its descriptor.
// A wait for another Setup is bounded, and told with the process that holds
// the lock.
//
// A user's Setups of other registries (another HOME or XDG_CONFIG_HOME)
// take other lock files: beside its lock file, a user's Setup also holds a
// name of the user's in the abstract socket space, so that those wait for
// each other as well (SetupLock.cpp, UsersName).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace setuplock {

enum class Outcome {
    Held,     // this process holds the lock now
    Busy,     // another process held it the whole wait
    Stopped,  // the stop asked for ended the wait
    Refused,  // the lock's place is not safe, or the file cannot be made
};

struct Attempt {
    Outcome outcome = Outcome::Refused;
    // Unless held: what is in the way, as a sentence.
    std::wstring message;
};

// How long a Setup of the command line waits for another one.
constexpr std::chrono::seconds CommandLineWait{60};

// Takes the lock for this process: held until Release or the end of the
// process (which then takes the file away). Already held here: Held at once.
// While another process holds it, waits at most `wait`, telling `tell` once
// (when given) who holds it; `stop` (when given) is asked between the looks
// and ends the wait when it answers true.
Attempt Take(std::chrono::milliseconds wait, const std::function<void(const std::wstring&)>& tell = nullptr,
             const std::function<bool()>& stop = nullptr);
bool IsHeldHere();
// Lets the lock go and takes its file away, and the folders made for it
// once empty.
void Release();
// The folders made for the lock this process holds, parents first (none
// when another Setup made them, or no lock is held here). A user's lock
// lies beside the user's registry hive: an install that makes the hive
// counts these as its own.
std::vector<std::string> MadeFolders();
// Folders that go, once empty, when the lock is let go: those an uninstall
// takes away with the registry's hive, while the lock's file still lies in
// one of them. Nothing when no lock is held here.
void TakeAwayWithLock(const std::vector<std::string>& folders);

// For a Setup that this one starts as its child (the driver installer of
// the install browser), which works under this Setup's lock: a descriptor
// of the held lock that the child inherits (not closed on exec) and the
// variable "name=number" that tells the child; the child's Take takes the
// lock over, and leaves its file to this Setup. Nothing when no lock is
// held here. Never for other programs: one that outlived Setup would hold
// its lock.
struct ForChild {
    int fd = -1;  // closed by the destructor, once the child is started
    std::string variable;
    ForChild();
    ~ForChild();
    ForChild(const ForChild&) = delete;
    ForChild& operator=(const ForChild&) = delete;
};

// The lock file as a fault's record (SetupFaultRecord.h): the descriptor
// of the lock file that this process holds, for the fault hook to write
// into; -1 when none (an atomic read, safe in a signal handler). A lock
// file that holds a record when its holder lets it go stays, for the next
// Setup to tell.
int FaultRecordFile();
// What the lock file held when this process took the lock (not one handed
// down by a parent Setup): the record of a Setup that ended by a fault
// while it held it. Read and the file emptied as the lock is taken;
// answered once, empty when there was none.
std::string TakeFaultRecord();

// The process that holds a lock on the open file (from /proc/locks): its id
// and its name; none when no process is seen holding one.
std::optional<std::pair<pid_t, std::string>> HolderOf(int fd);
// "process N (name)", or "another process" when none is seen.
std::wstring HolderText(int fd);

}  // namespace setuplock
