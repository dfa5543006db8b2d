/*
 * Carries out reads, writes and moves on a runtime file while keeping size and position in 32-bit
 * fields of its own, so GetSize and Tell never ask the stream. Open passes the path down, then
 * Measure sets both fields; Read, Write, Skip and Seek move the position only once the stream has
 * done its part. Write and Close drop the read window, which would otherwise serve outdated bytes.
 */
#include "FIL_File.h"

#include "WIN_Error.h"

#include <cstdio>
#include <limits>

namespace fil {

namespace {

// Held in 64 bits, so that sums and sizes above 4294967295 can be compared with it before they are
// narrowed.
constexpr std::int64_t kLargestSize = std::numeric_limits<std::uint32_t>::max();

}  // namespace

File_t::File_t() = default;

File_t::File_t(const std::wstring& path, unsigned openMode, unsigned shareMode) { Open(path, openMode, shareMode); }

File_t::~File_t() {
    try {
        Close();
    } catch (...) {
    }
}

void File_t::Open(const std::wstring& path, unsigned openMode, unsigned shareMode) {
    GLO_ASSERT(openMode <= 5);
    GLO_ASSERT(shareMode <= 3);
    Close();
    if (!m_file.Open(path, openMode, shareMode, true)) {
        if (win::GetLastError() == win::ErrorSharingViolation) {
            throw FileInUse_t(__FILE__, __LINE__, path);
        }
        throw FileNotFound_t(__FILE__, __LINE__, path);
    }
    // Set before Measure, whose error names the file.
    m_name = path;
    Measure(openMode);
}

void File_t::Measure(unsigned openMode) {
    std::int64_t size = -1;
    bool ok = m_file.Seek(0, SEEK_END) && (size = m_file.Tell()) >= 0;
    // 32-bit sizes and positions would wrap on a file of 4 GiB or more.
    ok = ok && size <= kLargestSize;
    // The append modes stay at the end, where the measuring left the stream; the others go back to
    // the start.
    const bool atEnd = openMode == 2 || openMode == 5;
    ok = ok && (atEnd || m_file.Seek(0, SEEK_SET));
    if (!ok) {
        // Copied first, because Close clears m_name. An error from that Close is dropped in favour
        // of the one thrown below.
        const std::wstring name = m_name;
        try {
            Close();
        } catch (const FileError_t&) {
        }
        throw FileError_t(__FILE__, __LINE__, name);
    }
    m_size = static_cast<std::uint32_t>(size);
    m_position = atEnd ? m_size : 0;
}

void File_t::Close() {
    if (!m_file.IsOpen()) {
        return;
    }
    const bool flushed = m_file.Close();
    // All state is reset before the throw, so the object can be opened again even after a failed
    // flush.
    const std::wstring name = m_name;
    m_size = 0;
    m_position = 0;
    m_name.clear();
    m_window.Invalidate();
    if (!flushed) {
        throw FileError_t(__FILE__, __LINE__, name);
    }
}

void File_t::RequireOpen(const char* file, unsigned line) const {
    if (!m_file.IsOpen()) {
        throw FileError_t(file, line, m_name);
    }
}

std::uint32_t File_t::Read(void* buffer, std::uint32_t count) {
    RequireOpen(__FILE__, __LINE__);
    bool atEnd = false;
    const std::size_t got = m_file.Read(buffer, count, atEnd);
    // A short count is an error only away from the end: 10 bytes asked at 95 of 100 return 5.
    if (got < count && !atEnd) {
        throw FileError_t(__FILE__, __LINE__, m_name);
    }
    m_position += static_cast<std::uint32_t>(got);
    return static_cast<std::uint32_t>(got);
}

void File_t::Write(const void* buffer, std::uint32_t count) {
    RequireOpen(__FILE__, __LINE__);
    // At position 0xFFFFFFF0 a write of 32 would end at 0x100000010, so it is refused before the
    // stream is touched.
    if (static_cast<std::int64_t>(m_position) + count > kLargestSize) {
        throw FileError_t(__FILE__, __LINE__, m_name);
    }
    m_window.Invalidate();
    if (m_file.Write(buffer, count) < count) {
        throw FileError_t(__FILE__, __LINE__, m_name);
    }
    m_position += count;
    if (m_position > m_size) {
        m_size = m_position;
    }
}

std::uint32_t File_t::Tell() const {
    RequireOpen(__FILE__, __LINE__);
    return m_position;
}

void File_t::Skip(std::int32_t delta) {
    RequireOpen(__FILE__, __LINE__);
    const std::int64_t target = static_cast<std::int64_t>(m_position) + delta;
    if (target < 0 || target > kLargestSize || !m_file.Seek(target, SEEK_SET)) {
        throw FileError_t(__FILE__, __LINE__, m_name);
    }
    m_position = static_cast<std::uint32_t>(target);
}

void File_t::Seek(std::uint32_t position) {
    // Position 0 passes here even on a closed file, whose position is 0.
    if (position == m_position) {
        return;
    }
    if (!m_file.IsOpen() || !m_file.Seek(position, SEEK_SET)) {
        throw BadFilePosition_t(__FILE__, __LINE__, m_name, position);
    }
    m_position = position;
}

std::uint32_t File_t::GetReadWindow(const std::uint8_t*& data, std::uint32_t* index) {
    return m_window.Get(*this, data, index);
}

}  // namespace fil
