#pragma once
// Frames: a 16-bit packet id and the packet's data bytes in wire order. Copies
// of a frame share one buffer; a frame never changes its bytes once built, so
// sharing is safe.

#include "BIN_StringStream.h"
#include "GLO_SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iol {

class FrameStream_t;

class Frame_t {
public:
    class Data_t : public glo::RefCounter_t {
    public:
        Data_t() = default;
        explicit Data_t(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

        const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

    private:
        std::vector<std::uint8_t> m_bytes;
    };

    // Id 0 and no data.
    Frame_t();
    explicit Frame_t(std::uint16_t id);
    // Every byte still unread in the stream, read to its end: how a packet
    // builds the frame it sends.
    Frame_t(std::uint16_t id, FrameStream_t& stream);
    // A copy of the bytes (a link turning a received packet into a frame).
    Frame_t(std::uint16_t id, const std::uint8_t* bytes, std::size_t length);
    Frame_t(std::uint16_t id, std::vector<std::uint8_t> bytes);

    std::uint16_t GetId() const { return m_id; }
    const std::vector<std::uint8_t>& GetData() const { return m_data->GetBytes(); }
    std::size_t GetSize() const { return GetData().size(); }

    // Whether two frames share one buffer.
    bool SharesDataWith(const Frame_t& other) const { return m_data == other.m_data; }

private:
    std::uint16_t m_id;
    glo::SmartPtr_t<Data_t> m_data;
};

// A memory stream over a copy of a frame's bytes: reading starts at the first
// data byte, writing appends after them, and the frame itself never changes.
// Multi-byte values are little-endian (bin::istream, bin::ostream).
class FrameStream_t : public bin::stringstream {
public:
    // Empty: a packet writes its fields into it.
    FrameStream_t() = default;
    explicit FrameStream_t(const Frame_t& frame);
};

// "Frame: (ID,DATA)\n", "ID: <id>\n", then a hex dump of the data with its
// character column: the message of iol::BadFrame_t.
std::wstring DumpFrame(const Frame_t& frame);

}  // namespace iol
