#pragma once
// For tests that run a step as another user.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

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

// While it lives, the calling thread (and the threads it starts meanwhile)
// reads and writes files by their modes as a plain user does, also as root
// (as in CI): the capabilities that override file modes leave its effective
// set and come back at the end. Nothing changes for a plain user.
class PlainFileAccess_t {
public:
    PlainFileAccess_t() { m_dropped = Set(false); }
    ~PlainFileAccess_t() {
        if (m_dropped) {
            Set(true);
        }
    }
    PlainFileAccess_t(const PlainFileAccess_t&) = delete;
    PlainFileAccess_t& operator=(const PlainFileAccess_t&) = delete;

private:
    static bool Set(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return false;
        }
        const std::uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        if (!on && (data[0].effective & overrides) == 0) {
            return false;
        }
        data[0].effective = on ? (data[0].effective | (data[0].permitted & overrides)) : (data[0].effective & ~overrides);
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool m_dropped = false;
};

}  // namespace testsupport
