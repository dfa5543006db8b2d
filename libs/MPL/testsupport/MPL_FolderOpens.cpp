/*
 * Defines the C library's open calls in the program itself and counts the successful ones by file
 * name while a watch is alive. Each entry point makes the real open first, then hands the path to
 * Opened, which compares the path's parent folder with the watched one by device and inode. The
 * state is one Watch_t for the whole process behind a mutex, with an atomic flag in front of it. A
 * FolderOpens_t raises the flag in its constructor and lowers it in its destructor.
 */
#include "MPL_FolderOpens.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace mpl::test {

namespace {

struct Watch_t {
    std::mutex lock;
    dev_t device = 0;
    ino_t inode = 0;
    std::map<std::string, int> opens;
};

// Read before anything else in every open: set from the start, whatever the
// order in which the program's statics come to life.
std::atomic<bool> g_watching{false};

Watch_t& TheWatch() {
    static Watch_t watch;
    return watch;
}

// Counts a successful open of the path (relative to the folder descriptor)
// when the file lies in the watched folder.
void Opened(int folder, const char* path) {
    if (!g_watching.load(std::memory_order_acquire) || path == nullptr) {
        return;
    }
    // The lookup below may change errno, and the caller must find it as the open left it.
    const int saved = errno;
    const char* slash = std::strrchr(path, '/');
    struct stat info = {};
    // The parent folder is looked up, not the file: "a/b.img" gives "a", "b.img" gives "." and
    // "/b.img" keeps the one-character "/". Different spellings of the same folder therefore
    // match.
    const int found = slash == nullptr ? ::fstatat(folder, ".", &info, 0)
                                       : ::fstatat(folder, std::string(path, slash == path ? 1 : slash - path).c_str(),
                                                   &info, 0);
    if (found == 0) {
        Watch_t& watch = TheWatch();
        const std::lock_guard<std::mutex> hold(watch.lock);
        // Asked again under the lock, since the watch may have ended after the first look.
        if (g_watching.load() && info.st_dev == watch.device && info.st_ino == watch.inode) {
            ++watch.opens[slash == nullptr ? path : slash + 1];
        }
    }
    errno = saved;
}

// The mode argument is there only when the flags can create a file; reading it otherwise is
// undefined. O_TMPFILE is made of several bits, so all of them must be set.
mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                                        : 0;
}

int OpenAt(int folder, const char* path, int flags, mode_t mode) {
    // Goes straight to the kernel: calling open or openat here would come back into this file's
    // own definitions.
    const int fd = static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    if (fd >= 0) {
        Opened(folder, path);
    }
    return fd;
}

using Fopen_t = FILE* (*)(const char*, const char*);

FILE* OpenStream(const char* name, const char* path, const char* mode) {
    // RTLD_NEXT skips this program's own fopen, which a plain lookup by name would find and call
    // without end.
    const auto real = reinterpret_cast<Fopen_t>(::dlsym(RTLD_NEXT, name));
    if (real == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    FILE* file = real(path, mode);
    if (file != nullptr) {
        Opened(AT_FDCWD, path);
    }
    return file;
}

}  // namespace

FolderOpens_t::FolderOpens_t(const std::filesystem::path& folder) {
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0) {
        throw std::runtime_error("cannot watch " + folder.string() + ": " + std::strerror(errno));
    }
    Watch_t& watch = TheWatch();
    const std::lock_guard<std::mutex> hold(watch.lock);
    if (g_watching.load()) {
        throw std::runtime_error("another watch of opens is alive");
    }
    watch.device = info.st_dev;
    watch.inode = info.st_ino;
    watch.opens.clear();
    // Raised last, so that an open that sees the flag also finds the folder's identity and an
    // empty table.
    g_watching.store(true, std::memory_order_release);
}

FolderOpens_t::~FolderOpens_t() {
    const std::lock_guard<std::mutex> hold(TheWatch().lock);
    g_watching.store(false);
}

std::map<std::string, int> FolderOpens_t::Opens(const std::string& prefix) {
    Watch_t& watch = TheWatch();
    const std::lock_guard<std::mutex> hold(watch.lock);
    std::map<std::string, int> opens;
    for (const auto& [name, count] : watch.opens) {
        // Matches only at position 0; an empty prefix takes every name. Files that were not opened
        // are absent, not zero.
        if (name.rfind(prefix, 0) == 0) {
            opens[name] = count;
        }
    }
    return opens;
}

}  // namespace mpl::test

// The C library's entry points, as the program's own definitions; the
// 64-bit forms are the same calls here.
extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mpl::test::ModeOf(flags, arguments);
    va_end(arguments);
    return mpl::test::OpenAt(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mpl::test::ModeOf(flags, arguments);
    va_end(arguments);
    return mpl::test::OpenAt(folder, path, flags, mode);
}

// The checked forms that fortified callers reach (no mode: never creating).
int __open_2(const char* path, int flags) { return mpl::test::OpenAt(AT_FDCWD, path, flags, 0); }
int __openat_2(int folder, const char* path, int flags) { return mpl::test::OpenAt(folder, path, flags, 0); }

int creat(const char* path, mode_t mode) {
    return mpl::test::OpenAt(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

FILE* fopen(const char* path, const char* mode) { return mpl::test::OpenStream("fopen", path, mode); }

// An alias needs its target defined in this same file under its plain symbol name, which extern
// "C" provides.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));
int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
int __openat64_2(int folder, const char* path, int flags) __attribute__((alias("__openat_2")));
int creat64(const char* path, mode_t mode) __attribute__((alias("creat")));
FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

}  // extern "C"
