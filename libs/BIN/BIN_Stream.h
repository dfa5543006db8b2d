#pragma once
// Binary byte streams of the program's own files and packets. Multi-byte
// numbers are little-endian whatever the processor; narrow strings are
// zero-terminated, wide strings travel as narrow text in an explicit code page.
//
// Streams never throw for data reasons: a short read or a seek outside the
// data sets fail, an I/O failure sets bad, and callers test the state after a
// group of operations. Eof alone is not a failure: after the last byte the
// stream is eof but still true; the next read fails.

#include "GLO_Optional.h"
#include "GLO_String.h"

#include <cstdint>
#include <string>

namespace bin {

class ios {
public:
    using iostate = std::uint32_t;
    static constexpr iostate goodbit = 0;
    static constexpr iostate badbit = 1;
    static constexpr iostate failbit = 2;
    static constexpr iostate eofbit = 4;

    virtual ~ios() = default;

    bool good() const { return m_state == goodbit; }
    bool bad() const { return (m_state & badbit) != 0; }
    bool fail() const { return (m_state & (failbit | badbit)) != 0; }
    bool eof() const { return (m_state & eofbit) != 0; }
    bool operator!() const { return fail(); }
    explicit operator bool() const { return !fail(); }

    iostate rdstate() const { return m_state; }
    void setstate(iostate bits) { m_state = (m_state | bits) & kAllBits; }
    void resetstate(iostate bits) { m_state &= ~bits; }
    void clear(iostate bits = goodbit) { m_state = bits & kAllBits; }

protected:
    ios() = default;
    ios(const ios&) = default;
    ios& operator=(const ios&) = default;

private:
    static constexpr iostate kAllBits = badbit | failbit | eofbit;
    iostate m_state = goodbit;
};

using CodePageOption_t = glo::Optional_t<glo::CodePage_t>;

class istream : public virtual ios {
public:
    virtual void ignore(std::uint32_t count) = 0;
    // The next byte as 0 to 255, or −1.
    virtual int peek() = 0;
    virtual void seekg(std::uint32_t position) = 0;
    // The position, or −1.
    virtual std::int64_t tellg() = 0;
    virtual void read(void* buffer, std::uint32_t count) = 0;
    // Bytes left, or −1 when the stream has no bound.
    virtual std::int64_t remaining() = 0;

    // When a read fails the target keeps its value.
    istream& operator>>(std::uint8_t& value);
    istream& operator>>(bool& value);
    istream& operator>>(std::int16_t& value);
    istream& operator>>(std::uint16_t& value);
    istream& operator>>(std::int32_t& value);
    istream& operator>>(std::uint32_t& value);
    istream& operator>>(std::int64_t& value);
    istream& operator>>(std::uint64_t& value);
    istream& operator>>(float& value);
    istream& operator>>(double& value);
    // Bytes up to a zero byte; a string cut off by the end of the data leaves
    // the target unchanged and the stream failed.
    istream& operator>>(std::string& value);
    // Needs the input code page (else glo::Assert_t); widened leniently.
    istream& operator>>(std::wstring& value);

    // The byte read; meaningless when the read failed, which the state tells.
    std::uint8_t get();
    // Reads the smaller of count and the bytes remaining; returns gcount().
    std::uint32_t readsome(void* buffer, std::uint32_t count);
    std::uint32_t gcount() const { return m_gcount; }

    void set_codepage(const CodePageOption_t& codePage) { m_codePage = codePage; }
    const CodePageOption_t& input_codepage() const { return m_codePage; }

protected:
    istream() = default;

private:
    std::uint32_t m_gcount = 0;
    CodePageOption_t m_codePage;
};

// Inserted into an output stream, sets its code page: out << setcodepage(1252).
struct setcodepage {
    explicit setcodepage(glo::CodePage_t codePage) : value(codePage) {}
    glo::CodePage_t value;
};

class ostream : public virtual ios {
public:
    virtual void seekp(std::uint32_t position) = 0;
    // The position, or −1.
    virtual std::int64_t tellp() = 0;
    virtual void write_bytes(const void* buffer, std::uint32_t count) = 0;

    ostream& operator<<(bool value);
    ostream& operator<<(std::uint8_t value);
    ostream& operator<<(std::int16_t value);
    ostream& operator<<(std::uint16_t value);
    ostream& operator<<(std::int32_t value);
    ostream& operator<<(std::uint32_t value);
    ostream& operator<<(float value);
    // A char would otherwise be promoted to 4 bytes; say which width is meant.
    ostream& operator<<(char value) = delete;
    // Its bytes and one zero byte.
    ostream& operator<<(const std::string& value);
    ostream& operator<<(const char* value);
    // Needs the output code page (else glo::Assert_t).
    ostream& operator<<(const std::wstring& value);
    ostream& operator<<(const wchar_t* value);
    ostream& operator<<(const setcodepage& manipulator);

    void write(const void* buffer, std::uint32_t count) { write_bytes(buffer, count); }
    // count copies of the byte.
    void fill(std::uint8_t byte, std::uint32_t count);

    void set_codepage(const CodePageOption_t& codePage) { m_codePage = codePage; }
    const CodePageOption_t& output_codepage() const { return m_codePage; }

protected:
    ostream() = default;

private:
    CodePageOption_t m_codePage;
};

class iostream : public istream, public ostream {
public:
    // Both sides.
    void set_codepage(const CodePageOption_t& codePage) {
        istream::set_codepage(codePage);
        ostream::set_codepage(codePage);
    }

protected:
    iostream() = default;
};

// Each byte of the range through the 8-bit insertion.
template <typename Iterator>
void WriteBytes(Iterator begin, Iterator end, ostream& out) {
    for (; begin != end; ++begin) {
        out << static_cast<std::uint8_t>(*begin);
    }
}

}  // namespace bin
