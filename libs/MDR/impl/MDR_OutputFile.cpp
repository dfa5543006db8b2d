#include "impl/MDR_OutputFile.h"

#include "MDR_Exception.h"
#include "WIN_DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mdr {

namespace {

// The bytes a window gathers before it is written.
constexpr std::size_t kMdrWindowBytes = 1024 * 1024;

}  // namespace

OutputFile_t::OutputFile_t(const std::filesystem::path& target) {
    // Read back as well: the passes patch bits of bytes written earlier.
    if (const int error = m_file.Create(target.string(), 0600, O_RDWR); error != 0) {
        throw OutputError_t(__FILE__, __LINE__, error);
    }
}

void OutputFile_t::WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = ::pwrite(m_file.GetDescriptor(), data + done, length - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing is a full disk.
            throw OutputError_t(__FILE__, __LINE__, n < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    m_fileEnd = std::max<std::uint64_t>(m_fileEnd, position + length);
}

void OutputFile_t::Flush() {
    if (!m_window.empty()) {
        WriteAt(m_base, m_window.data(), m_window.size());
        m_window.clear();
    }
}

void OutputFile_t::Write(std::int64_t position, const void* data, std::size_t length) {
    if (!m_file.IsOpen()) {
        throw Assert_t(__FILE__, __LINE__);
    }
    const std::uint64_t at = position >= 0 ? std::uint64_t(position) : m_position;
    if (length == 0) {
        m_position = at;
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Inside the window or right behind it, and room for it: held there.
    const bool inside = !m_window.empty() && at >= m_base && at <= m_base + m_window.size();
    if (!inside || at + length - m_base > kMdrWindowBytes) {
        Flush();
        m_base = at;
    }
    if (length > kMdrWindowBytes) {
        WriteAt(at, bytes, length);
    } else {
        const std::size_t offset = static_cast<std::size_t>(at - m_base);
        if (offset + length > m_window.size()) {
            m_window.resize(offset + length);
        }
        std::memcpy(m_window.data() + offset, bytes, length);
    }
    m_position = at + length;
}

std::uint8_t OutputFile_t::ReadByte(std::uint64_t position) {
    if (!m_file.IsOpen()) {
        throw Assert_t(__FILE__, __LINE__);
    }
    if (position >= m_base && position < m_base + m_window.size()) {
        return m_window[static_cast<std::size_t>(position - m_base)];
    }
    std::uint8_t byte = 0;
    if (position < m_fileEnd) {
        ssize_t n = 0;
        do {
            n = ::pread(m_file.GetDescriptor(), &byte, 1, static_cast<off_t>(position));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
    }
    return byte;
}

void OutputFile_t::Commit() {
    Flush();
    // A work file of the map set build, which puts it into the image and
    // deletes it: syncing it would only cost the build time.
    if (const int error = m_file.CommitUnsynced(); error != 0) {
        throw OutputError_t(__FILE__, __LINE__, error);
    }
}

}  // namespace mdr
