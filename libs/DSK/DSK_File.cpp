#include "DSK_File.h"

#include <string>

namespace dsk {

File_t::~File_t() {
    try {
        Close();
    } catch (...) {
    }
}

void File_t::ThrowNotOpen(const char* file, unsigned line) const {
    throw fil::FileNotOpen_t(file, line, std::wstring());
}

std::uint32_t File_t::GetSize() const { ThrowNotOpen(__FILE__, __LINE__); }

std::uint32_t File_t::Read(void* /*buffer*/, std::uint32_t /*count*/) { ThrowNotOpen(__FILE__, __LINE__); }

void File_t::Write(const void* /*buffer*/, std::uint32_t /*count*/) { ThrowNotOpen(__FILE__, __LINE__); }

std::uint32_t File_t::Tell() const {
    if (!m_open) {
        ThrowNotOpen(__FILE__, __LINE__);
    }
    return m_position;
}

void File_t::Skip(std::int32_t /*delta*/) { ThrowNotOpen(__FILE__, __LINE__); }

void File_t::Seek(std::uint32_t /*position*/) { ThrowNotOpen(__FILE__, __LINE__); }

std::uint32_t File_t::GetReadWindow(const std::uint8_t*& data, std::uint32_t* /*index*/) {
    data = nullptr;
    return 0;
}

void File_t::Close() { m_open = false; }

}  // namespace dsk
