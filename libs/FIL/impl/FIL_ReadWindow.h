#pragma once
// The read window of the file classes: one page of the file kept in a buffer,
// read again only when the position has moved to another page.

#include "FIL_FileIntf.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <vector>

namespace fil::impl {

class ReadWindow_t {
public:
    explicit ReadWindow_t(std::uint32_t pageSize) : m_pageSize(pageSize) {}

    // Fills the window through the file's own Seek and Read and restores the
    // position. Errors are swallowed: 0 with a null pointer.
    std::uint32_t Get(FileIntf_t& file, const std::uint8_t*& data, std::uint32_t* index);
    // The held page no longer matches the file (it was written, or closed).
    void Invalidate() { m_page.Reset(); }

private:
    std::uint32_t m_pageSize;
    std::vector<std::uint8_t> m_buffer;
    glo::Optional_t<std::uint32_t> m_page;
    // Bytes of the page actually read: the page may end with the file.
    std::uint32_t m_valid = 0;
};

}  // namespace fil::impl
