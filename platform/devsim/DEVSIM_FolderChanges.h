#pragma once
// A count of the changes devsim makes in a device folder: entries written or
// removed and cards loaded, by this process or another. The count lies in the
// folder's file ".changes" (not a device name, so never listed), which every
// simulator maps: between two control requests a bulk transfer learns that
// nothing changed without a system call. Changes made to the files by other
// means are not counted; a simulator still sees them at its next control
// request.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace devsim {

class FolderChanges_t {
public:
    // Maps the folder's count, making the file when it is missing; without it
    // (a folder that cannot be written) there is no count.
    explicit FolderChanges_t(std::filesystem::path folder);
    ~FolderChanges_t();
    FolderChanges_t(const FolderChanges_t&) = delete;
    FolderChanges_t& operator=(const FolderChanges_t&) = delete;

    // The count now; nothing when there is none.
    std::optional<std::uint64_t> Get() const;

    // Maps the file again when it was removed or replaced (one stat).
    void Refresh();

    // Counts one change in the folder; never fails (a folder without a count
    // has simulators that look at their files at every call).
    static void Announce(const std::filesystem::path& folder);

private:
    void Map();
    void Unmap();

    const std::filesystem::path m_file;
    const std::uint64_t* m_count = nullptr;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

}  // namespace devsim
