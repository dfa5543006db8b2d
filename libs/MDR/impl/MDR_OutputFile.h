#pragma once
// The trimmed index's file: a new file of its own beside the output path,
// readable while it is written, that replaces the path only when Commit
// succeeds and is removed otherwise.

#include <filesystem>
#include <fstream>

namespace mdr {

class OutputFile_t {
public:
    // Creates the temporary file (Assert_t when it cannot be created or
    // opened for reading and writing).
    explicit OutputFile_t(const std::filesystem::path& target);
    ~OutputFile_t();
    OutputFile_t(const OutputFile_t&) = delete;
    OutputFile_t& operator=(const OutputFile_t&) = delete;

    std::fstream& Stream() { return m_stream; }
    // Flushes and closes the file and renames it over the target:
    // Exception_t when any of it fails.
    void Commit();

    const std::filesystem::path& TemporaryPath() const { return m_temporary; }

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::fstream m_stream;
    bool m_committed = false;
};

}  // namespace mdr
