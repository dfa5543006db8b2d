#include "BIN_Record.h"

#include "GLO_Exception.h"

#include <algorithm>
#include <vector>

namespace bin {

namespace {

// The body is copied in chunks that never exceed the bytes the source still
// holds, so a length field from a damaged file reserves nothing it cannot fill.
void ReadBody(istream& source, stringstream& record, std::uint32_t length) {
    constexpr std::uint32_t kChunk = 65536;
    std::vector<std::uint8_t> chunk;
    std::uint32_t left = length;
    while (left > 0 && !source.fail()) {
        std::uint32_t n = std::min(left, kChunk);
        const std::int64_t available = source.remaining();
        if (available >= 0 && static_cast<std::uint64_t>(available) < n) {
            n = static_cast<std::uint32_t>(available);
        }
        if (n == 0) {
            source.setstate(ios::badbit);
            return;
        }
        chunk.resize(n);
        source.read(chunk.data(), n);
        if (source.fail()) {
            source.setstate(ios::badbit);
            return;
        }
        record.write_bytes(chunk.data(), n);
        left -= n;
        if (left > 0 && source.eof()) {
            source.setstate(ios::badbit);
            return;
        }
    }
}

}  // namespace

istream& operator>>(istream& in, record_t& record) {
    if (in.fail()) {
        return in;
    }
    // No byte left is the end of the records; one to three are a record cut
    // inside its length, which is the data's damage as a cut body is.
    const std::int64_t left = in.eof() ? 0 : in.remaining();
    std::uint32_t length = 0;
    in >> length;
    if (in.fail()) {
        if (left > 0) {
            in.setstate(ios::badbit);
        }
        return in;
    }
    std::uint8_t type = 0;
    in >> type;
    if (in.fail()) {
        in.setstate(ios::badbit);
        return in;
    }
    record.m_type = type;
    record.clear();
    // The body replaces whatever an earlier read left in the record.
    record.reset_buffer();
    ReadBody(in, record, length);
    record.seekg(0);
    record.istream::set_codepage(in.input_codepage());
    return in;
}

istream& operator>>(istream& in, oldrecord_t& record) {
    std::uint8_t type = 0;
    in >> type;
    if (in.fail()) {
        return in;
    }
    std::uint16_t length = 0;
    in >> length;
    if (in.fail()) {
        in.setstate(ios::badbit);
        return in;
    }
    record.m_type = type;
    record.clear();
    record.reset_buffer();
    ReadBody(in, record, length);
    record.istream::set_codepage(in.input_codepage());
    return in;
}

ostream& operator<<(ostream& out, oldrecord_t& record) {
    const std::size_t length = record.buffer_size();
    if (length > oldrecord_t::MaxBody) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    out << record.m_type << static_cast<std::uint16_t>(length);
    record.clear();
    record.seekg(0);
    if (length > 0) {
        std::vector<std::uint8_t> body(length);
        record.read(body.data(), static_cast<std::uint32_t>(length));
        out.write_bytes(body.data(), static_cast<std::uint32_t>(length));
    }
    return out;
}

}  // namespace bin
