/*
 * Reads a file through pages kept in memory. The constructor opens the file and notes its size;
 * after that Read cuts each request at page borders and takes the pages from GetPage, which turns
 * to the file through ReadPage only for a start it does not find in m_pages. Seek and Skip move
 * m_position alone, and ReadPage sets the file's own position anew for each page.
 */
#include "FIL_CachedReadFile.h"

#include "WIN_Error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace fil {

namespace {

constexpr std::int64_t kLargestCachedSize = std::numeric_limits<std::uint32_t>::max();

}  // namespace

CachedReadFile_t::CachedReadFile_t(const std::wstring& path) {
    // The pages are the cache: the runtime's own buffer would only copy twice.
    if (!m_file.Open(path, 0, 2, false)) {
        if (win::GetLastError() == win::ErrorSharingViolation) {
            throw FileInUse_t(__FILE__, __LINE__, path);
        }
        throw FileNotFound_t(__FILE__, __LINE__, path);
    }
    std::int64_t size = -1;
    if (!m_file.Seek(0, SEEK_END) || (size = m_file.Tell()) < 0 || size > kLargestCachedSize ||
        !m_file.Seek(0, SEEK_SET)) {
        // The destructor does not run for an object whose constructor throws, so the file is
        // closed here.
        m_file.Close();
        throw FileError_t(__FILE__, __LINE__, path);
    }
    m_size = static_cast<std::uint32_t>(size);
    m_name = path;
}

CachedReadFile_t::~CachedReadFile_t() { m_file.Close(); }

glo::SmartPtr_t<Page_t> CachedReadFile_t::ReadPage(std::uint32_t start) {
    glo::SmartPtr_t<Page_t> page(new Page_t);
    if (!m_file.Seek(start, SEEK_SET)) {
        throw BadFilePosition_t(__FILE__, __LINE__, m_name, start);
    }
    bool atEnd = false;
    const std::size_t got = m_file.Read(page->data.data(), PageSize, atEnd);
    // A short page is right only at the file's end. Elsewhere the read has failed, and the throw
    // keeps the partial page out of m_pages.
    if (got < PageSize && !atEnd) {
        throw FileError_t(__FILE__, __LINE__, m_name);
    }
    page->count = static_cast<std::uint32_t>(got);
    return page;
}

glo::SmartPtr_t<Page_t> CachedReadFile_t::GetPage(std::uint32_t start) {
    auto entry = m_pages.Find(start);
    if (entry == m_pages.End()) {
        entry = m_pages.Insert(start, ReadPage(start));
    }
    return *entry->second.second;
}

std::uint32_t CachedReadFile_t::Read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    while (total < count) {
        const std::uint32_t start = m_position - m_position % PageSize;
        const glo::SmartPtr_t<Page_t> page = GetPage(start);
        const std::uint32_t offset = m_position - start;
        std::uint32_t n = std::min(PageSize - offset, count - total);
        // The page ends before the request does, so the file ends in it. With 100 bytes in the
        // page, offset 90 and n 20, 10 bytes are copied and the loop stops; at offset 100 none
        // are.
        const bool last = page->count < offset + n;
        if (last) {
            n = page->count > offset ? page->count - offset : 0;
        }
        std::memcpy(out + total, page->data.data() + offset, n);
        m_position += n;
        total += n;
        if (last) {
            break;
        }
    }
    return total;
}

void CachedReadFile_t::Write(const void* /*buffer*/, std::uint32_t /*count*/) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

std::uint32_t CachedReadFile_t::Tell() const {
    if (!m_file.IsOpen()) {
        throw FileError_t(__FILE__, __LINE__, m_name);
    }
    return m_position;
}

void CachedReadFile_t::Skip(std::int32_t delta) {
    // Added in 64 bits: position 10 and delta -11 give -1 and are refused instead of wrapping to a
    // large position.
    const std::int64_t target = static_cast<std::int64_t>(m_position) + delta;
    if (target < 0 || target > m_size) {
        throw FileError_t(__FILE__, __LINE__, m_name);
    }
    m_position = static_cast<std::uint32_t>(target);
}

void CachedReadFile_t::Seek(std::uint32_t position) {
    if (position == m_position) {
        return;
    }
    // The size itself is allowed; a Read from there returns 0.
    if (position > m_size) {
        throw BadFilePosition_t(__FILE__, __LINE__, m_name, position);
    }
    m_position = position;
}

std::uint32_t CachedReadFile_t::GetReadWindow(const std::uint8_t*& data, std::uint32_t* index) {
    return m_window.Get(*this, data, index);
}

}  // namespace fil
