/*
 * Turns numbers and texts into the data bytes of a frame and back. Writer calls append to one
 * vector and return the writer, so a chain of calls lays the fields down in wire order. A reader
 * takes them in that same order and only refers to the bytes, which must outlive it. Once a read
 * has run past the end, the failure stays set and later reads give zero or an empty text, so one
 * Ok() after the last field is enough.
 */
#include "GPSSIM_Wire.h"

#include <cstdio>

namespace gpssim {

Writer_t& Writer_t::U8(std::uint8_t value) {
    m_bytes.push_back(value);
    return *this;
}

Writer_t& Writer_t::U16(std::uint16_t value) {
    m_bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
}

Writer_t& Writer_t::U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        m_bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
    return *this;
}

Writer_t& Writer_t::Text(const std::string& text) {
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    return *this;
}

Writer_t& Writer_t::FixedText(const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        // The last position stays zero whatever the text: "ABCD" at width 4 gives 41 42 43 00.
        m_bytes.push_back(i + 1 < width && i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    return *this;
}

Writer_t& Writer_t::Field(const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        m_bytes.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    return *this;
}

Writer_t& Writer_t::Bytes(const std::uint8_t* bytes, std::size_t count) {
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    return *this;
}

std::uint8_t Reader_t::U8() {
    if (m_at >= m_bytes.size()) {
        m_ok = false;
        return 0;
    }
    return m_bytes[m_at++];
}

std::uint16_t Reader_t::U16() {
    // Two statements fix the order of the reads; within one expression the high byte could be
    // taken first. With one byte left, low gets it, high fails and the result is 0.
    const std::uint16_t low = U8();
    const std::uint16_t high = U8();
    return m_ok ? static_cast<std::uint16_t>(low | (high << 8)) : 0;
}

std::uint32_t Reader_t::U32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= std::uint32_t{U8()} << shift;
    }
    return m_ok ? value : 0;
}

std::string Reader_t::Text() {
    std::string text;
    for (;;) {
        if (m_at >= m_bytes.size()) {
            m_ok = false;
            return std::string();
        }
        // The zero byte is consumed too, so the next read starts at the field behind it.
        const std::uint8_t byte = m_bytes[m_at++];
        if (byte == 0) {
            return text;
        }
        text.push_back(static_cast<char>(byte));
    }
}

std::string HexLine(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char item[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(item, sizeof item, "%02x", byte);
        if (!text.empty()) {
            text += ' ';
        }
        text += item;
    }
    return text;
}

}  // namespace gpssim
