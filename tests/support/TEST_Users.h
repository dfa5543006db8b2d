#pragma once
// For tests that run a step as another user.

#include <sys/stat.h>

#include <filesystem>

namespace testsupport {

// Whether another user can reach a path (every folder above it searchable).
inline bool ReachableByEveryone(const std::filesystem::path& path) {
    for (std::filesystem::path p = path; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (p == p.root_path()) {
            break;
        }
    }
    return true;
}

}  // namespace testsupport
