#pragma once
// Binary streams over files. Opening failures and file errors set bad instead
// of throwing.

#include "BIN_Stream.h"
#include "FIL_File.h"
#include "GLO_NonCopyable.h"

#include <cstdint>
#include <string>

namespace bin {

class ifstream : public glo::NonCopyable_t, public istream {
public:
    ifstream() = default;
    // Share mode as fil::File_t takes it (0 deny none).
    explicit ifstream(const std::wstring& path, unsigned shareMode = 0);
    ~ifstream() noexcept override;

    // Closes an open file first. An empty file opens at eof.
    void open(const std::wstring& path, unsigned shareMode = 0);
    bool is_open() const { return m_file.IsOpen(); }
    // Closes and clears the state.
    void close();

    void ignore(std::uint32_t count) override;
    int peek() override;
    void seekg(std::uint32_t position) override;
    std::int64_t tellg() override;
    void read(void* buffer, std::uint32_t count) override;
    std::int64_t remaining() override;

private:
    fil::File_t m_file;
};

class ofstream : public glo::NonCopyable_t, public ostream {
public:
    ofstream() = default;
    // Opens for writing from empty.
    explicit ofstream(const std::wstring& path, unsigned shareMode = 0);
    ~ofstream() noexcept override;

    void open(const std::wstring& path, unsigned shareMode = 0);
    bool is_open() const { return m_file.IsOpen(); }
    // Closes and clears the state; bad when buffered data could not be written.
    void close();

    void seekp(std::uint32_t position) override;
    std::int64_t tellp() override;
    // A write to a stream without a file fails rather than vanish.
    void write_bytes(const void* buffer, std::uint32_t count) override;
    // Appends count copies of the byte at the end of the file and comes back
    // to the write position.
    virtual void append_fill(std::uint32_t count, std::uint8_t byte);

private:
    fil::File_t m_file;
};

}  // namespace bin
