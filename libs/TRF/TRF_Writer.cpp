#include "TRF_Writer.h"

#include "TRF_Assert.h"

namespace trf {

TRF_Writer_t::TRF_Writer_t(const std::filesystem::path& path)
    : m_stream(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc) {
    if (!m_stream.is_open() || !m_stream) {
        TRF_RAISE("Failed to open new TRF file in TRF_Writer_t constructor");
    }
}

std::int64_t TRF_Writer_t::GetPosition() {
    if (!m_stream) {
        return -1;
    }
    return static_cast<std::int64_t>(m_stream.tellp());
}

void TRF_Writer_t::WriteBytes(std::int64_t position, const void* bytes, std::size_t count) {
    if (position >= 0) {
        m_stream.seekp(position);
    }
    m_stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    if (!m_stream) {
        TRF_RAISE("Failed to write to output file");
    }
}

void TRF_Writer_t::WriteString(const std::string& text) {
    m_stream.write(text.c_str(), static_cast<std::streamsize>(text.size() + 1));
    if (!m_stream) {
        TRF_RAISE("Failed to write string");
    }
}

void TRF_Writer_t::WriteHeader(const Header_t& header) { WriteBytes(0, header.data(), header.size()); }

}  // namespace trf
