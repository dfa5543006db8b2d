#pragma once
// The trimmed index's file: a new file of its own beside the output path,
// written only through the descriptor that made it, readable while it is
// written, that replaces the path only when Commit succeeds and is removed
// otherwise. Writes gather in a window of the file held in memory, so the
// passes' many small writes, their patches of bytes just written and their
// reading back cost no system call each.

#include "WIN_DurableFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace mdr {

class OutputFile_t {
public:
    // Creates the temporary file: Assert_t when it cannot.
    explicit OutputFile_t(const std::filesystem::path& target);
    OutputFile_t(const OutputFile_t&) = delete;
    OutputFile_t& operator=(const OutputFile_t&) = delete;

    // Writes at the position, or with -1 where the last write or seek left
    // off: Exception_t when the file refuses.
    void Write(std::int64_t position, const void* data, std::size_t length);
    // The byte at the position; 0 where nothing was written.
    std::uint8_t ReadByte(std::uint64_t position);
    // Where the next write of position -1 goes.
    std::uint64_t Position() const { return m_position; }
    void Seek(std::uint64_t position) { m_position = position; }
    // Writes out what is held and puts the file whole in the target's place
    // (not synced: a work file): Exception_t when any of it fails.
    void Commit();

private:
    // Writes the window into the file and empties it.
    void Flush();
    void WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t length);

    // Removed with what it holds unless committed.
    win::DurableFile_t m_file;
    // Bytes for m_base onward not written yet.
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_base = 0;
    std::uint64_t m_position = 0;
    // The end of what the file itself holds.
    std::uint64_t m_fileEnd = 0;
};

}  // namespace mdr
