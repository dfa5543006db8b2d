/*
 * Implements a file over a byte vector and one position that reading, writing and moving share.
 * Reads are cut short at the end, while writes overwrite from the position and grow the vector
 * where they pass its end. Moves may go as far as the end itself but not beyond it, and a refused
 * move throws before the position changes.
 */
#include "ADM_MemoryFile.h"

#include "FIL_FileError.h"

#include <algorithm>
#include <cstring>

namespace adm::testsupport {

std::uint32_t MemoryFile_t::Read(void* buffer, std::uint32_t count) {
    // The position can lie past the end if the vector was shortened through GetBytes; the test
    // then gives 0 instead of a wrapped difference.
    const std::uint32_t left = m_position < GetSize() ? GetSize() - m_position : 0;
    const std::uint32_t got = std::min(count, left);
    if (got > 0) {
        std::memcpy(buffer, m_bytes.data() + m_position, got);
    }
    m_position += got;
    return got;
}

void MemoryFile_t::Write(const void* buffer, std::uint32_t count) {
    if (m_bytes.size() < static_cast<std::size_t>(m_position) + count) {
        m_bytes.resize(static_cast<std::size_t>(m_position) + count);
    }
    if (count > 0) {
        std::memcpy(m_bytes.data() + m_position, buffer, count);
    }
    m_position += count;
}

void MemoryFile_t::Skip(std::int32_t delta) {
    // Reckoned in 64 bits so that neither a negative target nor one above the 32-bit range wraps
    // before the check.
    const std::int64_t target = static_cast<std::int64_t>(m_position) + delta;
    if (target < 0 || target > static_cast<std::int64_t>(GetSize())) {
        throw fil::BadFilePosition_t(__FILE__, __LINE__, L"memory", static_cast<std::uint32_t>(target));
    }
    m_position = static_cast<std::uint32_t>(target);
}

void MemoryFile_t::Seek(std::uint32_t position) {
    if (position > GetSize()) {
        throw fil::BadFilePosition_t(__FILE__, __LINE__, L"memory", position);
    }
    m_position = position;
}

std::uint32_t MemoryFile_t::GetReadWindow(const std::uint8_t*& data, std::uint32_t* index) {
    data = nullptr;
    if (index != nullptr) {
        *index = 0;
    }
    return 0;
}

}  // namespace adm::testsupport
