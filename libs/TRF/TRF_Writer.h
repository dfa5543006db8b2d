#pragma once
// The new traffic subfile as a binary stream: bytes at a position or at the
// end of what was written, zero-terminated strings, and the header; and the
// file beside the output path that it is written into.

#include "TRF_Header.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace trf {

class TRF_Writer_t {
public:
    // Opens the file for reading and writing, emptied; trf::Assert_t when it
    // cannot be opened.
    explicit TRF_Writer_t(const std::filesystem::path& path);
    virtual ~TRF_Writer_t() = default;

    TRF_Writer_t(const TRF_Writer_t&) = delete;
    TRF_Writer_t& operator=(const TRF_Writer_t&) = delete;

    // The put position; -1 once the stream has failed.
    std::int64_t GetPosition();
    // Flushes and closes the file: trf::Assert_t when either fails.
    void Close();
    // At the position when it is 0 or more, else where writing stands.
    void WriteBytes(std::int64_t position, const void* bytes, std::size_t count);
    // The characters and a terminating zero.
    void WriteString(const std::string& text);
    void WriteHeader(const Header_t& header);

private:
    std::fstream m_stream;
    // Kept beside the stream: asking the stream for it costs a system call.
    std::int64_t m_position = 0;
};

// The new file: created beside the target under a name of its own (never
// through a link), written through the writer, and renamed over the target
// by Commit; removed when it was not committed.
class OutputFile_t {
public:
    // trf::Assert_t when the file cannot be created.
    explicit OutputFile_t(const std::filesystem::path& target);
    ~OutputFile_t();
    OutputFile_t(const OutputFile_t&) = delete;
    OutputFile_t& operator=(const OutputFile_t&) = delete;

    TRF_Writer_t& Writer() { return *m_writer; }
    const std::filesystem::path& TemporaryPath() const { return m_temporary; }
    // Flushes, closes and renames: trf::Assert_t when any of it fails.
    void Commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::unique_ptr<TRF_Writer_t> m_writer;
    bool m_committed = false;
};

}  // namespace trf
