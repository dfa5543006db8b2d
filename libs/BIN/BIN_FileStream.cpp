/*
 * Reads and writes disk files through fil::File_t and turns the file errors it catches into state
 * bits that callers test afterwards. Opening first closes the previous file and clears the state,
 * so one stream object can serve several files in turn. Once a stream has failed, reads, writes
 * and seeks transfer nothing until the state is cleared. The input side measures a request against
 * the file size before reading and sets eof as soon as the last byte is consumed.
 */
#include "BIN_FileStream.h"

#include <algorithm>
#include <vector>

namespace bin {

// ------------------------------------------------------------------ ifstream

ifstream::ifstream(const std::wstring& path, unsigned shareMode) { open(path, shareMode); }

ifstream::~ifstream() noexcept {
    // An exception leaving a noexcept destructor would end the program, hence the catch of
    // everything.
    try {
        m_file.Close();
    } catch (...) {
    }
}

void ifstream::open(const std::wstring& path, unsigned shareMode) {
    close();
    try {
        m_file.Open(path, 0, shareMode);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
        return;
    }
    // With no first byte to read, eof is set now, so the first read fails at its state test.
    if (m_file.GetSize() == 0) {
        setstate(eofbit);
    }
}

void ifstream::close() {
    try {
        m_file.Close();
    } catch (const fil::FileError_t&) {
        // Nothing was written through this file.
    }
    clear();
}

void ifstream::read(void* buffer, std::uint32_t count) {
    // A request for zero bytes counts as a failure here, whereas the memory streams accept it
    // while they are good.
    if (!is_open() || fail() || count == 0 || eof()) {
        setstate(failbit);
        return;
    }
    const std::int64_t position = tellg();
    if (bad()) {
        return;
    }
    // The sum is 64-bit and cannot wrap. In a 4-byte file at position 0, a request for 5 fails
    // here with buffer and position untouched.
    if (position + count > m_file.GetSize()) {
        setstate(failbit);
        return;
    }
    try {
        // Fewer bytes than measured: the file was cut short behind our back.
        if (m_file.Read(buffer, count) < count) {
            setstate(failbit);
        }
    } catch (const fil::FileError_t&) {
        setstate(badbit);
        return;
    }
    if (m_file.Tell() == m_file.GetSize()) {
        setstate(eofbit);
    }
}

void ifstream::ignore(std::uint32_t count) {
    if (!is_open() || fail() || count == 0) {
        return;
    }
    if (eof()) {
        setstate(failbit);
        return;
    }
    const std::uint32_t size = m_file.GetSize();
    // Clamped in 64 bits so a large count cannot wrap: at position 1 of 4 bytes, 2 gives 3, while
    // 10 gives 11 and is cut to 4, which sets eof.
    const std::uint32_t target =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(m_file.Tell()) + count, size));
    try {
        m_file.Seek(target);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
        return;
    }
    if (target == size) {
        setstate(eofbit);
    }
}

int ifstream::peek() {
    if (!is_open() || !good()) {
        return -1;
    }
    std::uint8_t byte = 0;
    try {
        if (m_file.Read(&byte, 1) == 0) {
            return -1;
        }
    } catch (const fil::FileError_t&) {
        setstate(badbit);
        return -1;
    }
    try {
        // Steps back over the byte just read, so that peeking leaves the position where it was.
        m_file.Skip(-1);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
        return -1;
    }
    return byte;
}

void ifstream::seekg(std::uint32_t position) {
    if (!is_open() || fail()) {
        return;
    }
    if (position > m_file.GetSize()) {
        setstate(failbit);
        return;
    }
    try {
        m_file.Seek(position);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
        return;
    }
    if (m_file.Tell() == m_file.GetSize()) {
        setstate(eofbit);
    } else {
        // Moving back off the end makes the stream readable again; the memory streams keep eof
        // after a seek.
        resetstate(eofbit);
    }
}

std::int64_t ifstream::tellg() {
    if (!is_open() || fail()) {
        return -1;
    }
    return m_file.Tell();
}

std::int64_t ifstream::remaining() {
    const std::int64_t position = tellg();
    // A failed stream or one without a file has nothing to give.
    return position < 0 ? 0 : m_file.GetSize() - position;
}

// ------------------------------------------------------------------ ofstream

ofstream::ofstream(const std::wstring& path, unsigned shareMode) { open(path, shareMode); }

ofstream::~ofstream() noexcept {
    try {
        m_file.Close();
    } catch (...) {
    }
}

void ofstream::open(const std::wstring& path, unsigned shareMode) {
    close();
    try {
        m_file.Open(path, 1, shareMode);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
    }
}

void ofstream::close() {
    bool written = true;
    try {
        m_file.Close();
    } catch (const fil::FileError_t&) {
        written = false;
    }
    // Replaces the earlier state, so errors from previous writes are lost here: test the stream
    // before closing for those, and after closing for the result of the close.
    clear(written ? goodbit : badbit);
}

void ofstream::write_bytes(const void* buffer, std::uint32_t count) {
    if (!is_open()) {
        setstate(failbit);
        return;
    }
    if (fail()) {
        return;
    }
    try {
        m_file.Write(buffer, count);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
    }
}

void ofstream::seekp(std::uint32_t position) {
    if (!is_open() || fail()) {
        return;
    }
    if (position > m_file.GetSize()) {
        setstate(failbit);
        return;
    }
    try {
        m_file.Seek(position);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
    }
}

std::int64_t ofstream::tellp() {
    if (!is_open() || fail()) {
        return -1;
    }
    return m_file.Tell();
}

void ofstream::append_fill(std::uint32_t count, std::uint8_t byte) {
    if (!is_open() || fail() || count == 0) {
        return;
    }
    const std::uint32_t back = m_file.Tell();
    try {
        m_file.Seek(m_file.GetSize());
        // One block serves the whole fill: 150000 bytes go out as 65536, 65536 and 18928.
        const std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(count, 65536), byte);
        for (std::uint32_t left = count; left > 0;) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left, chunk.size()));
            m_file.Write(chunk.data(), n);
            left -= n;
        }
        m_file.Seek(back);
    } catch (const fil::FileError_t&) {
        setstate(badbit);
    }
}

}  // namespace bin
