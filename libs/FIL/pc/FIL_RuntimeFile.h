#pragma once
// The runtime file beneath the file classes: a C stream over a descriptor,
// opened with the Windows open and share modes. Sharing is enforced between
// openers through advisory open-file-description locks, so it holds between
// processes and between two openings in one process alike.

#include <cstdint>
#include <cstdio>
#include <string>

namespace fil::pc {

class RuntimeFile_t {
public:
    RuntimeFile_t() = default;
    RuntimeFile_t(const RuntimeFile_t&) = delete;
    RuntimeFile_t& operator=(const RuntimeFile_t&) = delete;
    // Closes, ignoring errors.
    ~RuntimeFile_t();

    // Open modes 0 to 5 are "rb", "wb", "ab", "r+b", "w+b", "a+b"; share modes
    // 0 to 3 deny nothing, reading and writing, writing, reading. On failure
    // returns false with the thread's last error set: 32 (sharing violation)
    // when another opener's sharing refuses this one. Nothing is truncated
    // before the sharing check has passed.
    bool Open(const std::wstring& path, unsigned openMode, unsigned shareMode, bool buffered);
    // False when the runtime could not write out buffered data.
    bool Close();
    bool IsOpen() const { return m_stream != nullptr; }

    bool Seek(std::int64_t offset, int whence);
    // −1 on failure.
    std::int64_t Tell();
    // atEnd tells whether this read met the end of the file.
    std::size_t Read(void* buffer, std::size_t count, bool& atEnd);
    std::size_t Write(const void* buffer, std::size_t count);

private:
    enum class LastOperation_t { None, Read, Write };

    // A stream that is both read and written needs a seek between the two.
    void SwitchTo(LastOperation_t operation);

    std::FILE* m_stream = nullptr;
    LastOperation_t m_last = LastOperation_t::None;
};

}  // namespace fil::pc
