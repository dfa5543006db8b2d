/*
 * Reads a card file through a small cache of pages and gives each thread its own disk over it.
 * Read cuts a request at page borders and takes every piece from GetPage, which loads a missing
 * page with pread, so the descriptor's own file position plays no part. The medium's position and
 * cache have no lock, so a medium must stay with one thread. The registry's lock guards only the
 * chosen product and the table of disks.
 */
#include "MPL_CardMedia.h"

#include "FIL_FileError.h"
#include "GLO_String.h"
#include "MPL_Exception.h"
#include "TDB_Product.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace mpl {

namespace {

std::string HostPath(const std::wstring& path) { return win::HostPath(path).string(); }

}  // namespace

// -------------------------------------------------------------------- page

CardPage_t::CardPage_t(const std::wstring& path, int fd, std::uint32_t offset) { Load(path, fd, offset); }

void CardPage_t::Load(const std::wstring& path, int fd, std::uint32_t offset) {
    // Stays 0 until the load has succeeded, so a load that throws never leaves the old count over
    // partly overwritten bytes.
    m_count = 0;
    std::uint32_t got = 0;
    while (got < Size) {
        const ssize_t n = ::pread(fd, m_data.data() + got, Size - got, static_cast<off_t>(offset) + got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            if (got == 0 && errno == EINVAL) {
                throw fil::BadFilePosition_t(__FILE__, __LINE__, path, offset);
            }
            throw fil::FileError_t(__FILE__, __LINE__, path);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::uint32_t>(n);
    }
    // A short page is good only at the end of the file.
    if (got < Size) {
        struct stat status {};
        // An offset past the end reads nothing and fails here, because the offset alone exceeds
        // the size; an offset exactly at the end gives an empty page. The sum is 64 bits wide and
        // cannot wrap.
        if (::fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != std::uint64_t(offset) + got) {
            throw fil::FileError_t(__FILE__, __LINE__, path);
        }
    }
    m_count = got;
}

// ------------------------------------------------------------------ medium

CardMedia_t::CardMedia_t(const std::wstring& path) : m_path(path) {
    m_fd = ::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        throw fil::FileNotFound_t(__FILE__, __LINE__, path);
    }
    // Writers are denied while the card is read: the file layer's advisory
    // lock, shared with other readers.
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        // Saved first because close may change errno. The descriptor is closed by hand, as the
        // destructor does not run when the constructor throws.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (error == EWOULDBLOCK) {
            throw fil::FileInUse_t(__FILE__, __LINE__, path);
        }
        throw fil::FileNotFound_t(__FILE__, __LINE__, path);
    }
    struct stat status {};
    // Positions are 32-bit, so a file they cannot address to its end is refused.
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > std::numeric_limits<std::uint32_t>::max()) {
        ::close(m_fd);
        m_fd = -1;
        throw fil::FileError_t(__FILE__, __LINE__, path);
    }
    m_size = static_cast<std::uint32_t>(status.st_size);
    m_cache.reserve(CachedPages);
}

CardMedia_t::~CardMedia_t() {
    m_cache.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void CardMedia_t::Write(const void* /*data*/, std::uint32_t /*count*/) { GLO_ASSERT(false); }

void CardMedia_t::Seek(std::uint32_t position) {
    if (position == m_position) {
        return;
    }
    // The size itself is a valid position, where Read returns 0. A refused seek leaves the
    // position as it was.
    if (position > m_size) {
        throw fil::BadFilePosition_t(__FILE__, __LINE__, m_path, position);
    }
    m_position = position;
}

// Pages are found by their exact offset, so callers pass page starts, as Read does. When the cache
// is full, the page unused for longest gives way.
glo::SmartPtr_t<CardPageIntf_t> CardMedia_t::GetPage(std::uint32_t offset) {
    for (Cached_t& cached : m_cache) {
        if (cached.offset == offset) {
            cached.stamp = m_nextStamp++;
            return cached.page;
        }
    }
    ++m_pageReads;
    if (m_cache.size() < CachedPages) {
        // Loaded before it is entered, so a failed read adds nothing to the cache.
        glo::SmartPtr_t<CardPageIntf_t> page(new CardPage_t(m_path, m_fd, offset));
        m_cache.push_back(Cached_t{offset, m_nextStamp++, page});
        return page;
    }
    // Stamps are compared as distances from the next one, so the 32-bit
    // counter may wrap.
    const auto oldest = std::max_element(m_cache.begin(), m_cache.end(), [this](const Cached_t& a, const Cached_t& b) {
        // With the next stamp at 5 after a wrap, stamps 0xFFFFFFFE and 3 lie 7 and 2 back, so the
        // first is the older.
        return m_nextStamp - a.stamp < m_nextStamp - b.stamp;
    });
    auto* own = dynamic_cast<CardPage_t*>(oldest->page.GetUnchecked());
    if (own != nullptr && own->GetRefCount() == 1) {
        // Nobody else holds the dropped page: it takes the new one's bytes. A
        // failed read leaves it out of the cache.
        oldest->offset = offset;
        try {
            own->Load(m_path, m_fd, offset);
        } catch (...) {
            m_cache.erase(oldest);
            throw;
        }
        oldest->stamp = m_nextStamp++;
        return oldest->page;
    }
    // Someone still holds the old page, so it keeps its bytes and only its cache entry is
    // replaced, once the new page has loaded.
    glo::SmartPtr_t<CardPageIntf_t> page(new CardPage_t(m_path, m_fd, offset));
    *oldest = Cached_t{offset, m_nextStamp++, page};
    return page;
}

std::uint32_t CardMedia_t::Read(void* data, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(data);
    std::uint32_t result = 0;
    while (count > 0 && m_position < m_size) {
        // Rounds down to the page start, which needs Size to be a power of two. If Size were 4096,
        // position 5000 would give page 4096 and 904 within it.
        const std::uint32_t pageOffset = m_position & ~(CardPage_t::Size - 1);
        const glo::SmartPtr_t<CardPageIntf_t> page = GetPage(pageOffset);
        const std::uint32_t inPage = m_position - pageOffset;
        std::uint32_t n = std::min(CardPage_t::Size - inPage, count);
        const std::uint32_t available = page->GetCount() > inPage ? page->GetCount() - inPage : 0;
        // The page ends before the request does, as when the file has become shorter since it was
        // opened. Without the break, an empty page would move neither position nor count and the
        // loop would not end.
        const bool last = available < n;
        n = std::min(n, available);
        std::memcpy(out, page->GetData() + inPage, n);
        out += n;
        m_position += n;
        result += n;
        count -= n;
        if (last) {
            break;
        }
    }
    return result;
}

// ---------------------------------------------------------------- registry

CardDiskRegistry_t::CardDiskRegistry_t() = default;

CardDiskRegistry_t::~CardDiskRegistry_t() = default;

void CardDiskRegistry_t::SetCardProduct(const tdb::Product_t& product) {
    auto chosen = std::make_unique<tdb::Product_t>(product);
    // Declared outside the locked block, so disks whose last reference this is are destroyed after
    // the lock is released.
    std::map<pid_t, dsk::DiskPtr_t> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_cardProduct = std::move(chosen);
        // The disks made so far are the old card's: each thread opens the new
        // one on its next call. Their holders keep theirs.
        dropped.swap(m_threadDisks);
    }
}

// The lock is held while the card is opened too, so other threads wait meanwhile. If opening
// throws, nothing is stored and the thread's next call tries again.
dsk::DiskPtr_t CardDiskRegistry_t::GetThreadDisk() {
    const pid_t thread = ::gettid();
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_threadDisks.find(thread);
    if (found != m_threadDisks.end()) {
        return found->second;
    }
    if (!m_cardProduct) {
        throw Exception_t(__FILE__, __LINE__, L"No card product chosen.\n");
    }
    const dsk::MediaPtr_t medium(new CardMedia_t(m_cardProduct->GetLocation()));
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 64));
    m_threadDisks.emplace(thread, disk);
    return disk;
}

CardDiskRegistry_t& GetCardDiskRegistry() {
    static CardDiskRegistry_t registry;
    return registry;
}

}  // namespace mpl
