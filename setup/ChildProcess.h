#pragma once
// A program Setup starts: by an argument vector, never through a shell, either
// as Setup's own user or as the user at the desktop (the one who ran Setup
// through sudo or pkexec), held by its process descriptor so that a wait is on
// this very child and never on another process that took its number.

#include "WIN_Handle.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class CChildProcess {
public:
    enum class User { Same, Desktop };

    CChildProcess() = default;
    // A child that was not reaped is reaped later, when it has ended, so that
    // programs started without waiting leave no zombies behind.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts the program: the first argument is its path, or a name looked up
    // in PATH. True when the program runs (its file was executed). As the
    // desktop user, root switches groups and user in the child and checks the
    // switch before executing; anyone else starts the program plainly. Root
    // that knows no desktop user, or whose desktop user has no account,
    // starts nothing (never the program as root in the user's stead) and
    // says so on the error output. Why a start started nothing is kept for
    // LastFailure.
    // With the Setup lock (a Setup started as this one's child, SetupLock.h),
    // the child inherits this Setup's lock.
    enum class SetupLock { Kept, Handed };
    bool Start(const std::vector<std::string>& arguments, User user, SetupLock lock = SetupLock::Kept);

    bool IsRunning() const { return m_pid > 0; }
    pid_t GetPid() const { return m_pid; }
    // Readable when the program has ended.
    const win::Handle_t& GetHandle() const { return m_handle; }
    // Why this thread's last Start started nothing, as a sentence that names
    // the program; empty after a start. What a window tells its user, who
    // does not see the error output.
    static std::wstring LastFailure();
    // Reaps the ended program: its exit status, or 128 + the signal that ended
    // it. Blocks until it ends; nothing when it was not started.
    std::optional<int> Reap();

    // The user that User::Desktop stands for when Setup runs as root: SUDO_UID,
    // else PKEXEC_UID, else the user of the login session Setup runs in;
    // none when none of them names one (0 when that is root itself).
    static std::optional<uid_t> DesktopUserId();
    // The program's path for a name: unchanged when it holds a "/", else the
    // first executable file of that name in PATH; empty when none.
    static std::string FindProgram(const std::string& name);

private:
    pid_t m_pid = -1;
    win::Handle_t m_handle;
};
