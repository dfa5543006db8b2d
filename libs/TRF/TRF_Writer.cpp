#include "TRF_Writer.h"

#include "TRF_Assert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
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

// The target's name, a dot and random hexadecimal digits, created
// exclusively and never through a link.
std::filesystem::path CreateUnique(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::random_device entropy;
    std::mt19937_64 random((std::uint64_t(entropy()) << 32) ^ entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        const std::filesystem::path candidate = folder / (target.filename().string() + suffix);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            break;
        }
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
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        TRF_RAISE("Failed to replace the output file with the new TRF file");
    }
    m_committed = true;
}

}  // namespace trf
