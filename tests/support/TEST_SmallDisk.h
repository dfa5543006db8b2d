#pragma once
// A small file system of a test's own: a tmpfs over a folder, in a mount
// namespace the calling thread unshares (threads it starts later share it),
// so that a full disk is the kernel's own answer, and what it holds changes
// only by what the test writes. Needs root, as CI has; elsewhere nothing is
// mounted and IsMounted() says so. OnSmallDiskInChild serves a plain user
// too.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Unshares the calling thread's mount namespace, after taking a user
// namespace of its own (mapped to the user alone) when asked, and mounts the
// tmpfs there. A user namespace is only for a single-threaded process.
inline bool MountSmallDisk(const std::filesystem::path& folder, const std::string& options, bool ownUser) {
    const auto write = [](const char* path, const std::string& text) {
        const int file = ::open(path, O_WRONLY | O_CLOEXEC);
        const bool written = file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (file >= 0) {
            ::close(file);
        }
        return written;
    };
    const std::string user = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
    const std::string group = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
    const bool own = ownUser ? ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write("/proc/self/setgroups", "deny") &&
                                   write("/proc/self/uid_map", user) && write("/proc/self/gid_map", group)
                             : ::unshare(CLONE_NEWNS) == 0;
    return own && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

class SmallDisk_t {
public:
    // OPTIONS as tmpfs takes them: "size=1m", "size=256k,mode=0700".
    SmallDisk_t(const std::filesystem::path& folder, const std::string& options) : m_folder(folder) {
        m_mounted = ::geteuid() == 0 && MountSmallDisk(folder, options, false);
    }
    ~SmallDisk_t() {
        if (m_mounted) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    SmallDisk_t(const SmallDisk_t&) = delete;
    SmallDisk_t& operator=(const SmallDisk_t&) = delete;

    bool IsMounted() const { return m_mounted; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

// What a child on a small disk of its own did: its exit status (128 + the
// signal that ended it; 77 when it could not mount, and body did not run)
// and the text body returned.
struct ChildRun_t {
    int status = -1;
    std::string text;
};

// Runs body in a child process that has a tmpfs (OPTIONS as above) over
// folder in a mount namespace of its own. Root's child mounts at once; a
// plain user's child first takes a user namespace of its own, mapped to the
// user alone, in which it may mount where the kernel lets plain users have
// one. body runs in the child alone: it reports by what it returns.
inline ChildRun_t OnSmallDiskInChild(const std::filesystem::path& folder, const std::string& options,
                                     const std::function<std::string()>& body) {
    ChildRun_t run;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        if (!MountSmallDisk(folder, options, ::geteuid() != 0)) {
            ::_exit(77);
        }
        const auto put = [](int file, const std::string& text) {
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t count = ::write(file, text.data() + done, text.size() - done);
                if (count < 0 && errno != EINTR) {
                    return false;
                }
                done += count > 0 ? static_cast<std::size_t>(count) : 0;
            }
            return true;
        };
        try {
            ::_exit(put(channel[1], body()) ? 0 : 1);
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(channel[1]);
    char buffer[4096];
    ssize_t count = 0;
    while (pid > 0 && ((count = ::read(channel[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))) {
        run.text.append(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    }
    ::close(channel[0]);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid > 0) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return run;
}

}  // namespace testsupport
