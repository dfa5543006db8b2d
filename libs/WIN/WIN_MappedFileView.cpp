/*
 * Maps a window of a MappedFile_t with mmap and holds its address and size until Unmap. A null
 * address marks an unmapped view, so Map stores it only after mmap has succeeded.
 */
#include "WIN_MappedFileView.h"

#include "WIN_Error.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace win {

namespace {

[[noreturn]] void FailView(int errnoValue) {
    SetLastErrorFromErrno(errnoValue);
    throw Error_t(__FILE__, __LINE__);
}

}  // namespace

MappedFileView_t::~MappedFileView_t() {
    try {
        Unmap();
    } catch (...) {
        // A destructor reports nothing.
    }
}

void MappedFileView_t::Map(const MappedFile_t& mapping, std::uint32_t access, std::uint32_t offsetHigh,
                           std::uint32_t offsetLow, std::size_t count) {
    GLO_ASSERT(!IsMapped());
    const std::uint64_t offset = (std::uint64_t(offsetHigh) << 32) | offsetLow;
    // The write bit alone decides: FileMapAllAccess (0xF001F) contains 0x0002 and gives a writable
    // view.
    const bool write = (access & FileMapWrite) != 0;
    if ((write && mapping.GetProtection() != PageReadWrite) || offset >= mapping.GetSize() ||
        offset % static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) != 0) {
        FailView(write && mapping.GetProtection() != PageReadWrite ? EACCES : EINVAL);
    }
    // The offset is below the mapping's size here, so this cannot wrap or be 0, a length mmap
    // would refuse.
    const std::uint64_t available = mapping.GetSize() - offset;
    if (count == 0) {
        count = static_cast<std::size_t>(available);
    }
    if (count > available) {
        FailView(EINVAL);
    }
    void* address = ::mmap(nullptr, count, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                           mapping.GetHandle().Get(), static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        FailView(errno);
    }
    m_address = address;
    m_size = count;
}

void MappedFileView_t::Unmap() {
    if (!IsMapped()) {
        return;
    }
    void* address = m_address;
    // Cleared before munmap, so that after a failure the destructor does not try the same address
    // again.
    m_address = nullptr;
    if (::munmap(address, m_size) != 0) {
        FailView(errno);
    }
}

}  // namespace win
