/*
 * Holds appended bytes back and writes them with pwrite at a position the writer tracks itself, so
 * the descriptor's own file offset plays no part. Append collects them in m_held and calls Flush
 * when the chunk would overflow. A failure is lasting: m_failed stays set, and later writes raise
 * with the same errno. OutputFile_t creates the file, and its Commit finishes the writer before
 * the file takes the target's place, so a failed write leaves the target unreplaced.
 */
#include "TRF_Writer.h"

#include "TRF_Assert.h"

#include <unistd.h>

#include <cerrno>

namespace trf {

namespace {

// Bytes gathered before they are written.
constexpr std::size_t kTrfWriteChunk = 256 * 1024;

}  // namespace

TRF_Writer_t::TRF_Writer_t(int descriptor) : m_fd(descriptor) {
    if (m_fd < 0) {
        TRF_RAISE("Failed to open new TRF file in TRF_Writer_t constructor");
    }
}

TRF_Writer_t::~TRF_Writer_t() {
    // As a stream would: what is held is written, failures are Finish's.
    Flush();
}

std::int64_t TRF_Writer_t::GetPosition() const {
    return m_failed ? -1 : m_start + static_cast<std::int64_t>(m_held.size());
}

bool TRF_Writer_t::Flush() {
    std::size_t done = 0;
    // pwrite may take less than asked, so the loop goes on behind what was taken.
    while (!m_failed && done < m_held.size()) {
        const ssize_t n = ::pwrite(m_fd, m_held.data() + done, m_held.size() - done,
                                   static_cast<off_t>(m_start + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing is a full disk.
            m_error = n < 0 ? errno : ENOSPC;
            m_failed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    m_start += static_cast<std::int64_t>(done);
    m_held.clear();
    return !m_failed;
}

void TRF_Writer_t::Append(const void* bytes, std::size_t count, const char* failure) {
    // With 200 KiB held, another 100 KiB first sends out the 200. A piece larger than the chunk is
    // held whole, then written at once by the second test.
    if (m_failed || (m_held.size() + count > kTrfWriteChunk && !Flush())) {
        TRF_RAISE_OUTPUT(failure, m_error);
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    m_held.insert(m_held.end(), first, first + count);
    if (m_held.size() >= kTrfWriteChunk && !Flush()) {
        TRF_RAISE_OUTPUT(failure, m_error);
    }
}

void TRF_Writer_t::WriteBytes(std::int64_t position, const void* bytes, std::size_t count) {
    if (position >= 0 && position != GetPosition()) {
        // The held bytes belong at the old place, so they must be out before m_start moves.
        if (!Flush()) {
            TRF_RAISE_OUTPUT("Failed to write to output file", m_error);
        }
        m_start = position;
    }
    Append(bytes, count, "Failed to write to output file");
}

void TRF_Writer_t::WriteString(const std::string& text) { Append(text.c_str(), text.size() + 1, "Failed to write string"); }

void TRF_Writer_t::WriteHeader(const Header_t& header) { WriteBytes(0, header.data(), header.size()); }

void TRF_Writer_t::Finish() {
    if (!Flush()) {
        TRF_RAISE_OUTPUT("Failed to flush new TRF file", m_error);
    }
    std::vector<std::uint8_t>().swap(m_held);
}

OutputFile_t::OutputFile_t(const std::filesystem::path& target) {
    if (const int error = m_file.Create(target.string(), 0600); error != 0) {
        TRF_RAISE_OUTPUT("Failed to open new TRF file in TRF_Writer_t constructor", error);
    }
    m_writer = std::make_unique<TRF_Writer_t>(m_file.GetDescriptor());
}

void OutputFile_t::Commit() {
    m_writer->Finish();
    // A work file of the map set build, which puts it into the image and
    // deletes it: syncing it would only cost the build time.
    if (const int error = m_file.CommitUnsynced(); error != 0) {
        TRF_RAISE_OUTPUT("Failed to replace the output file with the new TRF file", error);
    }
}

}  // namespace trf
