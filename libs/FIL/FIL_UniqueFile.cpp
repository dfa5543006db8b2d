/*
 * Claims a fresh name beside a target by creating the file itself, so no other program can take
 * the name in between.
 */
#include "FIL_UniqueFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace fil {

std::optional<std::filesystem::path> CreateUniqueBeside(const std::filesystem::path& target) {
    // A bare name such as map.img has no parent path; the current folder is used then.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::random_device entropy;
    std::mt19937_64 random((std::uint64_t(entropy()) << 32) ^ entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        const std::filesystem::path candidate = folder / (target.filename().string() + suffix);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a name already taken is worth another draw; other errors, such as a missing folder,
        // end the search.
        if (errno != EEXIST) {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace fil
