#pragma once
// The two record framings of the program's binary files. A record is a
// stream holding its body plus an 8-bit type: built empty with its type,
// filled by writing into it or by reading it from a stream, then read with the
// typed input operations.
//
//   record_t:    length (32-bit LE, body bytes), type (8 bits), body
//   oldrecord_t: type (8 bits), length (16-bit LE), body

#include "BIN_StringStream.h"

#include <cstdint>

namespace bin {

class record_t : public stringstream {
public:
    explicit record_t(std::uint8_t type) : m_type(type) {}

    std::uint8_t type() const { return m_type; }

    // A record cut off by the end of the data (inside its length, type or
    // body) sets bad on the source; the record then holds the body bytes that
    // were there. The end of the data before a record only fails the source.
    friend istream& operator>>(istream& in, record_t& record);

private:
    std::uint8_t m_type;
};

class oldrecord_t : public stringstream {
public:
    static constexpr std::uint32_t MaxBody = 65535;

    explicit oldrecord_t(std::uint8_t type) : m_type(type) {}

    std::uint8_t type() const { return m_type; }

    friend istream& operator>>(istream& in, oldrecord_t& record);
    // A body of 65536 bytes or more raises glo::OutOfRange_t and writes nothing.
    friend ostream& operator<<(ostream& out, oldrecord_t& record);

private:
    std::uint8_t m_type;
};

}  // namespace bin
