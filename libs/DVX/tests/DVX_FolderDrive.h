#pragma once
// A temporary folder offered as removable drive E through a volume table of
// its own, for the object's life; optionally with its free bytes pinned.

#include "DVX_Drives.h"
#include "TEST_SmallDisk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <algorithm>
#include <vector>
#include <string>
#include <functional>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dvx::test {

class FolderDrive_t {
public:
    // The drive's folder is named as given: any bytes, as a mount point may be.
    explicit FolderDrive_t(std::optional<std::uint64_t> freeBytes = std::nullopt, const std::string& rootName = "card") {
        std::string pattern = (std::filesystem::temp_directory_path() / "dvx-drive-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_base = pattern;
        m_root = m_base / rootName;
        std::filesystem::create_directory(m_root);
        SetFreeBytes(freeBytes);
        ::setenv("VORLIX_VOLUME_TABLE", (m_base / "volumes").c_str(), 1);
    }
    ~FolderDrive_t() {
        m_disk.reset();
        ::unsetenv("VORLIX_VOLUME_TABLE");
        dvx::Drives_t::Get().Forget();
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }
    FolderDrive_t(const FolderDrive_t&) = delete;
    FolderDrive_t& operator=(const FolderDrive_t&) = delete;

    void SetFreeBytes(std::optional<std::uint64_t> freeBytes) {
        std::ofstream table(m_base / "volumes", std::ios::trunc);
        table << "E\tremovable\t" << m_root.string() << "\tCARD";
        if (freeBytes) {
            table << "\t" << *freeBytes;
        }
        table << "\n";
    }

    const std::filesystem::path& Root() const { return m_root; }
    // A folder of the computer beside the drive, for temporary and source files.
    std::filesystem::path Scratch(const std::string& name) const { return m_base / name; }

    static void Write(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The entries of the drive, deepest included, as paths below its root.
    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root)) {
            entries.push_back(std::filesystem::relative(entry.path(), m_root).string());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // The drive's folder becomes a file system of the test's own of that
    // many bytes ("size=1m"), in a mount namespace of the test's own, for
    // the drive's life (root only: false otherwise). Its free bytes are its
    // own then, not pinned.
    bool MountSmall(const char* size) {
        m_disk.emplace(m_root, std::string("size=") + size);
        if (!m_disk->IsMounted()) {
            m_disk.reset();
            return false;
        }
        SetFreeBytes(std::nullopt);
        return true;
    }

private:
    std::filesystem::path m_base;
    std::filesystem::path m_root;
    std::optional<testsupport::SmallDisk_t> m_disk;
};

// What a send killed midway leaves: the write runs in a process of its own,
// which is killed (SIGKILL) as soon as it returns or fails. A writer that
// write leaves alive (made with new) is killed with its files open.
inline void KilledWhileWriting(const std::function<void()>& write) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        try {
            write();
        } catch (...) {
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
}

}  // namespace dvx::test
