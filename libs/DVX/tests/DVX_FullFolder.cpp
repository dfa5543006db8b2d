/*
 * Makes writes into one folder fail with ENOSPC by defining fwrite and pwrite ahead of the C
 * library's. Each call resolves its descriptor to a path and compares that with the shared folder,
 * then fails or goes on to the next definition found by dlsym. A FullFolder_t sets the folder and
 * switches the check on, and its destructor switches it off, so a second instance would replace
 * the first one's folder.
 */
#include "DVX_FullFolder.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace {

std::atomic<bool> g_active{false};
std::mutex g_lock;
std::string g_folder;  // canonical, ending in "/"

bool InFullFolder(int fd) {
    if (!g_active.load()) {
        return false;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    const std::lock_guard<std::mutex> hold(g_lock);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(g_folder, 0) == 0;
}

}  // namespace

extern "C" size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    if (InFullFolder(::fileno(stream))) {
        errno = ENOSPC;
        return 0;
    }
    using Fwrite_t = size_t (*)(const void*, size_t, size_t, FILE*);
    static const auto real = reinterpret_cast<Fwrite_t>(::dlsym(RTLD_NEXT, "fwrite"));
    return real(buffer, size, count, stream);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    if (InFullFolder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    using Pwrite_t = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = reinterpret_cast<Pwrite_t>(::dlsym(RTLD_NEXT, "pwrite"));
    return real(fd, buffer, count, offset);
}

namespace dvx::test {

FullFolder_t::FullFolder_t(const std::string& folder) {
    const std::lock_guard<std::mutex> hold(g_lock);
    // The link under /proc holds a resolved path, so the folder must be canonical too. The closing
    // slash keeps /tmp/out from matching /tmp/out2.
    g_folder = std::filesystem::canonical(folder).string() + "/";
    g_active = true;
}

FullFolder_t::~FullFolder_t() { g_active = false; }

}  // namespace dvx::test
