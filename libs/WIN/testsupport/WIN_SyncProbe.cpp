/*
 * Defines fsync, fdatasync, rename and renameat under their libc names, so that the program's own
 * calls to them arrive here. Each passes through Synced or Renamed, which note the call in one
 * process-wide list while a probe is active and then enter the kernel by syscall. SyncProbe_t has
 * no data of its own: its constructor empties and opens that list and its destructor closes it, so
 * two probes alive at once would reset each other. FolderSteps works later on a copy of the list
 * and takes no lock.
 */
#include "WIN_SyncProbe.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <limits.h>
#include <mutex>

namespace win::test {

namespace {

struct ProbeState_t {
    std::mutex lock;
    bool active = false;
    int failSyncs = 0;
    std::vector<SyncCall_t> calls;
};

// Built on first use, so a sync or rename made while other files' static objects are being
// constructed already finds a working mutex.
ProbeState_t& State() {
    static ProbeState_t state;
    return state;
}

std::string LinkTarget(const std::string& link) {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failed call gives an empty path.
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string DescriptorPath(int fd) {
    // AT_FDCWD is a marker, not an open descriptor, and has no entry below /proc/self/fd.
    if (fd == AT_FDCWD) {
        char buffer[PATH_MAX];
        return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
    }
    return LinkTarget("/proc/self/fd/" + std::to_string(fd));
}

std::string PathAt(int folder, const char* name) {
    // Only joined, not normalised: "b" in "/tmp/a" gives "/tmp/a/b", but "./b" gives "/tmp/a/./b",
    // which FolderSteps does not count as lying in "/tmp/a".
    return name[0] == '/' ? std::string(name) : DescriptorPath(folder) + "/" + name;
}

// The sync's result: the probe's failure, else the kernel's.
int Synced(SyncCall_t::Kind_t kind, int fd, long number) {
    ProbeState_t& state = State();
    {
        const std::lock_guard<std::mutex> hold(state.lock);
        if (state.active) {
            // The path is resolved now because the descriptor may be closed or reused later. The
            // entry precedes the failure check, so syncs made to fail are listed too.
            state.calls.push_back(SyncCall_t{kind, DescriptorPath(fd), std::string()});
            if (state.failSyncs != 0) {
                errno = state.failSyncs;
                return -1;
            }
        }
    }
    // Calling fsync by name would come straight back here. The lock is already released, so a slow
    // sync holds up no other thread.
    return static_cast<int>(::syscall(number, fd));
}

int Renamed(int fromFolder, const char* from, int toFolder, const char* to) {
    ProbeState_t& state = State();
    {
        const std::lock_guard<std::mutex> hold(state.lock);
        if (state.active) {
            // Noted before the kernel is asked, so a rename that then fails is listed as well.
            state.calls.push_back(SyncCall_t{SyncCall_t::Rename, PathAt(toFolder, to), PathAt(fromFolder, from)});
        }
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

}  // namespace

SyncProbe_t::SyncProbe_t() {
    const std::lock_guard<std::mutex> hold(State().lock);
    State().active = true;
    State().failSyncs = 0;
    State().calls.clear();
}

SyncProbe_t::~SyncProbe_t() {
    const std::lock_guard<std::mutex> hold(State().lock);
    State().active = false;
    State().failSyncs = 0;
}

std::vector<SyncCall_t> SyncProbe_t::GetCalls() const {
    const std::lock_guard<std::mutex> hold(State().lock);
    return State().calls;
}

void SyncProbe_t::FailSyncs(int error) {
    const std::lock_guard<std::mutex> hold(State().lock);
    State().failSyncs = error;
}

std::vector<std::string> FolderSteps(const std::vector<SyncCall_t>& calls, const std::string& folder) {
    const auto inFolder = [&folder](const std::string& path) {
        // For the folder "/a" this accepts "/a/b" and refuses "/a/", "/ab/c" and "/a/b/c": direct
        // entries only.
        return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
               path[folder.size()] == '/' && path.find('/', folder.size() + 1) == std::string::npos;
    };
    std::vector<std::string> steps;
    for (const SyncCall_t& call : calls) {
        if (call.kind == SyncCall_t::Rename) {
            if (inFolder(call.path)) {
                steps.push_back("renamed over " + call.path.substr(folder.size() + 1));
            }
        } else if (call.path == folder) {
            steps.push_back("folder synced");
        } else if (inFolder(call.path) && !call.path.ends_with(" (deleted)")) {
            steps.push_back("file synced");
        }
    }
    return steps;
}

std::vector<std::string> OpenDescriptorPaths() {
    std::vector<std::string> paths;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return paths;
    }
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        // Skips "." and "..", and the descriptor that this listing itself has open.
        if (entry->d_name[0] == '.' || std::to_string(own) == entry->d_name) {
            continue;
        }
        paths.push_back(LinkTarget(std::string("/proc/self/fd/") + entry->d_name));
    }
    ::closedir(folder);
    return paths;
}

}  // namespace win::test

extern "C" int fsync(int fd) { return win::test::Synced(win::test::SyncCall_t::Sync, fd, SYS_fsync); }

extern "C" int fdatasync(int fd) { return win::test::Synced(win::test::SyncCall_t::DataSync, fd, SYS_fdatasync); }

extern "C" int rename(const char* from, const char* to) noexcept {
    return win::test::Renamed(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    return win::test::Renamed(fromFolder, from, toFolder, to);
}
