/*
 * Keeps a 64-bit count in a file of a device folder and shares it between processes through a
 * shared memory mapping. Announce maps the file just long enough to add one, while an object holds
 * its mapping so that Get is a plain memory read. Refresh compares the path's device and inode
 * with those recorded by Map, and maps again when they differ.
 */
#include "DEVSIM_FolderChanges.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace devsim {

namespace {

constexpr const char* kFileName = ".changes";

// Opens the count file, made eight zero bytes long when it is new; -1 when
// it cannot be.
int OpenCount(const std::filesystem::path& file, struct stat& info) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    // Growing only: two processes that make the file at once both leave it
    // eight bytes long, and a count already there is kept.
    if (::fstat(fd, &info) != 0 ||
        (info.st_size < static_cast<off_t>(sizeof(std::uint64_t)) && ::ftruncate(fd, sizeof(std::uint64_t)) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint64_t* MapCount(int fd) {
    void* p = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(p);
}

}  // namespace

// A failed Map leaves the object usable, with Get giving nothing.
FolderChanges_t::FolderChanges_t(std::filesystem::path folder) : m_file(std::move(folder) / kFileName) { Map(); }

FolderChanges_t::~FolderChanges_t() { Unmap(); }

void FolderChanges_t::Map() {
    struct stat info {};
    const int fd = OpenCount(m_file, info);
    if (fd < 0) {
        return;
    }
    // The mapping outlives the descriptor, so the descriptor is closed straight away.
    m_count = MapCount(fd);
    ::close(fd);
    m_device = info.st_dev;
    m_inode = info.st_ino;
}

void FolderChanges_t::Unmap() {
    if (m_count != nullptr) {
        ::munmap(const_cast<std::uint64_t*>(m_count), sizeof(std::uint64_t));
        m_count = nullptr;
    }
}

std::optional<std::uint64_t> FolderChanges_t::Get() const {
    if (m_count == nullptr) {
        return std::nullopt;
    }
    return __atomic_load_n(m_count, __ATOMIC_ACQUIRE);
}

// An object without a mapping tries again here, so a count that could not be opened earlier can
// still appear.
void FolderChanges_t::Refresh() {
    struct stat info {};
    if (m_count != nullptr && ::stat(m_file.c_str(), &info) == 0 && info.st_dev == m_device &&
        info.st_ino == m_inode) {
        return;
    }
    Unmap();
    Map();
}

void FolderChanges_t::Announce(const std::filesystem::path& folder) {
    struct stat info {};
    const int fd = OpenCount(folder / kFileName, info);
    if (fd < 0) {
        return;
    }
    if (std::uint64_t* count = MapCount(fd)) {
        // The atomic addition keeps simultaneous announcements from different processes from
        // losing one another.
        __atomic_add_fetch(count, 1, __ATOMIC_ACQ_REL);
        ::munmap(count, sizeof(std::uint64_t));
    }
    ::close(fd);
}

}  // namespace devsim
