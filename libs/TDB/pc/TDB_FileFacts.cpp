/*
 * Asks the host's file system about a path, after turning the wide path into a native one.
 */
#include "pc/TDB_FileFacts.h"

#include "WIN_HostPath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace tdb::pc {

namespace {

std::string Native(const std::wstring& path) { return win::HostPath(path).string(); }

}  // namespace

bool Examine(const std::wstring& path, FileFacts_t& facts) {
    struct stat info {};
    // stat follows links, so a link to a regular file counts as regular.
    if (::stat(Native(path).c_str(), &info) != 0) {
        return false;
    }
    facts.regular = S_ISREG(info.st_mode);
    facts.directory = S_ISDIR(info.st_mode);
    // Anything but a regular file reports size 0.
    facts.size = facts.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    facts.modified = info.st_mtim.tv_sec;
    return true;
}

bool ResolveFolderLink(const std::wstring& path, std::wstring& target) {
    const std::string native = Native(path);
    struct stat info {};
    // lstat looks at the link itself; stat would already show its target.
    if (::lstat(native.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return false;
    }
    // realpath allocates its result with malloc, hence the free deleter.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.c_str(), nullptr), &std::free);
    if (resolved == nullptr || ::stat(resolved.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    target = win::WidePath(resolved.get());
    return true;
}

}  // namespace tdb::pc
