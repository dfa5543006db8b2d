#pragma once
// The simulated unit's own byte coding: little-endian numbers and
// zero-terminated texts, written and read byte by byte. The simulator never
// borrows the program's packet classes, so a mistake shared by both cannot
// pass unseen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gpssim {

// One frame as the unit sees it: a packet id and the data bytes.
struct Frame_t {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;

    friend bool operator==(const Frame_t&, const Frame_t&) = default;
};

class Writer_t {
public:
    Writer_t& U8(std::uint8_t value);
    Writer_t& U16(std::uint16_t value);
    Writer_t& S16(std::int16_t value) { return U16(static_cast<std::uint16_t>(value)); }
    Writer_t& U32(std::uint32_t value);
    // The bytes and a zero byte.
    Writer_t& Text(const std::string& text);
    // The text in a field of the given width, zero-padded and cut to leave
    // at least one zero byte.
    Writer_t& FixedText(const std::string& text, std::size_t width);
    // The text in a field of the given width, zero-padded or cut, without a
    // zero byte of its own when it fills the field.
    Writer_t& Field(const std::string& text, std::size_t width);
    Writer_t& Bytes(const std::uint8_t* bytes, std::size_t count);

    const std::vector<std::uint8_t>& Get() const { return m_bytes; }
    Frame_t Frame(std::uint16_t id) const { return Frame_t{id, m_bytes}; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads a frame's data; a read past the end marks the reader failed and
// yields zero or an empty text.
class Reader_t {
public:
    explicit Reader_t(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    // Bytes up to a zero byte; failed when there is none.
    std::string Text();

    bool Ok() const { return m_ok; }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// "0000: 01 02 ..." on one line (for the trace).
std::string HexLine(const std::vector<std::uint8_t>& bytes);

}  // namespace gpssim
