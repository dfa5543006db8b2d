#pragma once
// The new traffic subfile: bytes at a position or at the end of what was
// written, zero-terminated strings, and the header, gathered and written in
// large pieces; and the file beside the output path that it is written into,
// always through the descriptor that created it.

#include "TRF_Header.h"
#include "WIN_DurableFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace trf {

class TRF_Writer_t {
public:
    // Writes through the descriptor, which the caller keeps open until the
    // writer goes; trf::Assert_t when the descriptor is not open.
    explicit TRF_Writer_t(int descriptor);
    // Writes out what is held, ignoring failures.
    virtual ~TRF_Writer_t();

    TRF_Writer_t(const TRF_Writer_t&) = delete;
    TRF_Writer_t& operator=(const TRF_Writer_t&) = delete;

    // The put position; -1 once a write has failed.
    std::int64_t GetPosition() const;
    // Writes out what is held and gives its block back: trf::OutputError_t
    // when the file refuses.
    void Finish();
    // At the position when it is 0 or more, else where writing stands.
    void WriteBytes(std::int64_t position, const void* bytes, std::size_t count);
    // The characters and a terminating zero.
    void WriteString(const std::string& text);
    void WriteHeader(const Header_t& header);

private:
    // Writes the held bytes where they belong; false when the file refuses.
    bool Flush();
    void Append(const void* bytes, std::size_t count, const char* failure);

    int m_fd;
    // Bytes not yet written: they belong at m_start onward.
    std::vector<std::uint8_t> m_held;
    std::int64_t m_start = 0;
    bool m_failed = false;
    // The errno value of the write that failed.
    int m_error = 0;
};

// The new file: created beside the target under a name of its own (never
// through a link), written through the writer, and put whole in the target's
// place by Commit (not synced: a work file); removed when it was not
// committed.
class OutputFile_t {
public:
    // trf::OutputError_t when the file cannot be created.
    explicit OutputFile_t(const std::filesystem::path& target);
    OutputFile_t(const OutputFile_t&) = delete;
    OutputFile_t& operator=(const OutputFile_t&) = delete;

    TRF_Writer_t& Writer() { return *m_writer; }
    // Writes out what is held, closes and renames: trf::OutputError_t when
    // any of it fails.
    void Commit();

private:
    win::DurableFile_t m_file;
    // Gone before the file it writes into.
    std::unique_ptr<TRF_Writer_t> m_writer;
};

}  // namespace trf
