#pragma once
// A small file system of a test's own: a tmpfs over a folder, in a mount
// namespace the calling thread unshares (threads it starts later share it),
// so that a full disk is the kernel's own answer. Needs root, as CI has;
// elsewhere nothing is mounted and IsMounted() says so.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {

class SmallDisk_t {
public:
    // OPTIONS as tmpfs takes them: "size=1m", "size=256k,mode=0700".
    SmallDisk_t(const std::filesystem::path& folder, const std::string& options) : m_folder(folder) {
        m_mounted = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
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

}  // namespace testsupport
