#include "impl/FIL_ReadWindow.h"

#include <algorithm>

namespace fil::impl {

std::uint32_t ReadWindow_t::Get(FileIntf_t& file, const std::uint8_t*& data, std::uint32_t* index) {
    data = nullptr;
    std::uint32_t position = 0;
    try {
        if (m_buffer.empty()) {
            m_buffer.resize(m_pageSize);
        }
        position = file.Tell();
        const std::uint32_t start = position - position % m_pageSize;
        const std::uint32_t offset = position - start;
        if (!m_page.IsSet() || m_page.Get() != start) {
            // The page is recorded only once it has been read, so a failed
            // read leaves no stale page behind.
            m_page.Reset();
            const std::uint32_t size = file.GetSize();
            const std::uint32_t bytes = size > start ? std::min(size - start, m_pageSize) : 0;
            file.Seek(start);
            m_valid = file.Read(m_buffer.data(), bytes);
            file.Seek(position);
            m_page = start;
        }
        data = m_buffer.data() + offset;
        if (index != nullptr) {
            *index = offset + 1;
        }
        // Past the end of the file (a writer may seek there) nothing follows.
        return m_valid > offset ? m_valid - offset : 0;
    } catch (const glo::Exception_t&) {
        try {
            file.Seek(position);
        } catch (const glo::Exception_t&) {
        }
        data = nullptr;
        return 0;
    }
}

}  // namespace fil::impl
