#include "impl/MDR_OutputFile.h"

#include "MDR_Exception.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace mdr {

namespace {

// A name beside the target that no other file has: the target's name, a dot
// and random hexadecimal digits, created exclusively and never through a link.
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
    throw Assert_t(__FILE__, __LINE__);
}

}  // namespace

OutputFile_t::OutputFile_t(const std::filesystem::path& target) : m_target(target), m_temporary(CreateUnique(target)) {
    m_stream.open(m_temporary, std::ios::in | std::ios::out | std::ios::binary);
    if (!m_stream.is_open() || m_stream.fail()) {
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
        throw Assert_t(__FILE__, __LINE__);
    }
}

OutputFile_t::~OutputFile_t() {
    if (m_committed) {
        return;
    }
    if (m_stream.is_open()) {
        m_stream.close();
    }
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

void OutputFile_t::Commit() {
    m_stream.clear();
    m_stream.flush();
    if (m_stream.fail()) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_stream.close();
    if (m_stream.fail()) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_committed = true;
}

}  // namespace mdr
