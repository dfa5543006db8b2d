/*
 * Converts typed values to and from little-endian bytes on top of the virtual read and write_bytes
 * that concrete streams supply. Input gathers the bytes of a value first and assigns the target
 * after the read has succeeded. Strings go byte by byte up to a zero, and wide strings pass
 * through the narrow operators, which is why a code page must be set beforehand. The helpers work
 * on unsigned types, and signed and floating values share them through casts.
 */
#include "BIN_Stream.h"

#include "GLO_Exception.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace bin {

namespace {

template <typename U>
U LoadLittleEndian(const std::uint8_t* bytes) {
    U value = 0;
    for (std::size_t i = sizeof(U); i-- > 0;) {
        // Starts at the highest byte, so 78 56 34 12 builds 0x12, 0x1234, 0x123456 and then
        // 0x12345678, whatever the processor's own byte order.
        value = static_cast<U>((value << 8) | bytes[i]);
    }
    return value;
}

template <typename U>
void StoreLittleEndian(U value, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < sizeof(U); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <typename U>
bool ReadUnsigned(istream& in, U& value) {
    std::uint8_t bytes[sizeof(U)];
    in.read(bytes, sizeof(U));
    // The local bytes may be unset after a failed read and must not be used. Eof alone passes,
    // because the last value of the data sets it.
    if (in.fail()) {
        return false;
    }
    value = LoadLittleEndian<U>(bytes);
    return true;
}

template <typename T, typename U>
istream& ReadAs(istream& in, T& value) {
    U raw = 0;
    if (ReadUnsigned(in, raw)) {
        // Keeps the bit pattern, so FF FF read as a 16-bit signed number is -1. T and U must have
        // equal sizes or this does not compile.
        value = std::bit_cast<T>(raw);
    }
    return in;
}

template <typename U>
ostream& WriteUnsigned(ostream& out, U value) {
    std::uint8_t bytes[sizeof(U)];
    StoreLittleEndian(value, bytes);
    out.write_bytes(bytes, sizeof(U));
    return out;
}

}  // namespace

istream& istream::operator>>(std::uint8_t& value) { return ReadAs<std::uint8_t, std::uint8_t>(*this, value); }

istream& istream::operator>>(bool& value) {
    std::uint8_t byte = 0;
    if (ReadUnsigned(*this, byte)) {
        // Read as a number first, because a byte such as 2 is not a valid bool pattern; nonzero
        // values become true.
        value = byte != 0;
    }
    return *this;
}

istream& istream::operator>>(std::int16_t& value) { return ReadAs<std::int16_t, std::uint16_t>(*this, value); }
istream& istream::operator>>(std::uint16_t& value) { return ReadAs<std::uint16_t, std::uint16_t>(*this, value); }
istream& istream::operator>>(std::int32_t& value) { return ReadAs<std::int32_t, std::uint32_t>(*this, value); }
istream& istream::operator>>(std::uint32_t& value) { return ReadAs<std::uint32_t, std::uint32_t>(*this, value); }
istream& istream::operator>>(std::int64_t& value) { return ReadAs<std::int64_t, std::uint64_t>(*this, value); }
istream& istream::operator>>(std::uint64_t& value) { return ReadAs<std::uint64_t, std::uint64_t>(*this, value); }
istream& istream::operator>>(float& value) { return ReadAs<float, std::uint32_t>(*this, value); }
istream& istream::operator>>(double& value) { return ReadAs<double, std::uint64_t>(*this, value); }

istream& istream::operator>>(std::string& value) {
    std::string text;
    std::uint8_t byte = 0;
    // Stops at the zero byte or at a failed read. With "ab" and no zero, the third read fails and
    // the collected text is dropped.
    while (ReadUnsigned(*this, byte) && byte != 0) {
        text.push_back(static_cast<char>(byte));
    }
    if (!fail()) {
        value = std::move(text);
    }
    return *this;
}

istream& istream::operator>>(std::wstring& value) {
    // Checked before reading, so a missing code page consumes no bytes.
    GLO_ASSERT(m_codePage.IsSet());
    std::string narrow;
    *this >> narrow;
    if (!fail()) {
        value = glo::StringToWide(narrow, m_codePage.Get());
    }
    return *this;
}

std::uint8_t istream::get() {
    // The starting value is what a failed read returns.
    std::uint8_t byte = 0;
    ReadUnsigned(*this, byte);
    return byte;
}

std::uint32_t istream::readsome(void* buffer, std::uint32_t count) {
    const std::int64_t left = remaining();
    std::uint32_t take = count;
    // A negative remainder means no bound, and the full count is requested. With 3 bytes left, a
    // count of 10 reads 3 and returns 3.
    if (left >= 0 && static_cast<std::uint64_t>(left) < count) {
        take = static_cast<std::uint32_t>(left);
    }
    read(buffer, take);
    m_gcount = fail() ? 0 : take;
    return m_gcount;
}

ostream& ostream::operator<<(bool value) { return WriteUnsigned<std::uint8_t>(*this, value ? 1 : 0); }
ostream& ostream::operator<<(std::uint8_t value) { return WriteUnsigned(*this, value); }
ostream& ostream::operator<<(std::int16_t value) { return WriteUnsigned(*this, static_cast<std::uint16_t>(value)); }
ostream& ostream::operator<<(std::uint16_t value) { return WriteUnsigned(*this, value); }
ostream& ostream::operator<<(std::int32_t value) { return WriteUnsigned(*this, static_cast<std::uint32_t>(value)); }
ostream& ostream::operator<<(std::uint32_t value) { return WriteUnsigned(*this, value); }
ostream& ostream::operator<<(float value) { return WriteUnsigned(*this, std::bit_cast<std::uint32_t>(value)); }

ostream& ostream::operator<<(const std::string& value) {
    // The extra byte is the terminator that c_str() guarantees. A zero inside the text is written
    // too, and the reading operator would stop there.
    write_bytes(value.c_str(), static_cast<std::uint32_t>(value.size() + 1));
    return *this;
}

// A null pointer is written as an empty string, a single zero byte.
ostream& ostream::operator<<(const char* value) { return *this << std::string(value != nullptr ? value : ""); }

ostream& ostream::operator<<(const std::wstring& value) {
    GLO_ASSERT(m_codePage.IsSet());
    return *this << glo::WStringToNarrow(value, m_codePage.Get());
}

ostream& ostream::operator<<(const wchar_t* value) { return *this << std::wstring(value != nullptr ? value : L""); }

ostream& ostream::operator<<(const setcodepage& manipulator) {
    set_codepage(manipulator.value);
    return *this;
}

void ostream::fill(std::uint8_t byte, std::uint32_t count) {
    // Limits the memory used for a large count; a count of zero makes an empty block and skips the
    // loop.
    const std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(count, 65536), byte);
    while (count > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, chunk.size()));
        write_bytes(chunk.data(), n);
        count -= n;
    }
}

}  // namespace bin
