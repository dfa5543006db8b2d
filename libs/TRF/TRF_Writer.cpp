#include "TRF_Writer.h"

#include "FIL_UniqueFile.h"
#include "TRF_Assert.h"
#include "WIN_DurableFile.h"

#include <cstdio>
#include <optional>
#include <system_error>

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
    return m_position;
}

void TRF_Writer_t::WriteBytes(std::int64_t position, const void* bytes, std::size_t count) {
    if (position >= 0) {
        m_stream.seekp(position);
        m_position = position;
    }
    m_stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    if (!m_stream) {
        TRF_RAISE("Failed to write to output file");
    }
    m_position += static_cast<std::int64_t>(count);
}

void TRF_Writer_t::WriteString(const std::string& text) {
    m_stream.write(text.c_str(), static_cast<std::streamsize>(text.size() + 1));
    if (!m_stream) {
        TRF_RAISE("Failed to write string");
    }
    m_position += static_cast<std::int64_t>(text.size() + 1);
}

void TRF_Writer_t::WriteHeader(const Header_t& header) { WriteBytes(0, header.data(), header.size()); }

void TRF_Writer_t::Close() {
    m_stream.flush();
    if (!m_stream) {
        TRF_RAISE("Failed to flush new TRF file");
    }
    m_stream.close();
    if (!m_stream) {
        TRF_RAISE("Failed to close new TRF file");
    }
}

namespace {

std::filesystem::path CreateUnique(const std::filesystem::path& target) {
    if (std::optional<std::filesystem::path> created = fil::CreateUniqueBeside(target)) {
        return *created;
    }
    TRF_RAISE("Failed to open new TRF file in TRF_Writer_t constructor");
}

}  // namespace

OutputFile_t::OutputFile_t(const std::filesystem::path& target)
    : m_target(target), m_temporary(CreateUnique(target)) {
    try {
        m_writer = std::make_unique<TRF_Writer_t>(m_temporary);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
        throw;
    }
}

OutputFile_t::~OutputFile_t() {
    if (m_committed) {
        return;
    }
    m_writer.reset();
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

void OutputFile_t::Commit() {
    m_writer->Close();
    if (win::CommitDurably(m_temporary.string(), m_target.string()) != 0) {
        TRF_RAISE("Failed to replace the output file with the new TRF file");
    }
    m_committed = true;
}

}  // namespace trf
