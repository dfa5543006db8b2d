/*
 * Builds frames from an id and bytes, and opens them again as streams or text. Each constructor
 * here gives the frame a new buffer, even for no data, because GetData dereferences m_data without
 * a check.
 */
#include "IOL_Frame.h"

#include "GLO_String.h"

#include <sstream>
#include <utility>

namespace iol {

Frame_t::Frame_t() : Frame_t(0) {}

Frame_t::Frame_t(std::uint16_t id) : m_id(id), m_data(new Data_t()) {}

Frame_t::Frame_t(std::uint16_t id, FrameStream_t& stream) : m_id(id) {
    std::vector<std::uint8_t> bytes;
    const std::int64_t left = stream.remaining();
    if (left > 0) {
        bytes.resize(static_cast<std::size_t>(left));
        stream.read(bytes.data(), static_cast<std::uint32_t>(left));
    }
    m_data = new Data_t(std::move(bytes));
}

Frame_t::Frame_t(std::uint16_t id, const std::uint8_t* bytes, std::size_t length)
    : Frame_t(id, std::vector<std::uint8_t>(bytes, bytes + length)) {}

Frame_t::Frame_t(std::uint16_t id, std::vector<std::uint8_t> bytes) : m_id(id), m_data(new Data_t(std::move(bytes))) {}

FrameStream_t::FrameStream_t(const Frame_t& frame) : bin::stringstream(frame.GetData()) {
    // A three-byte frame gets write position 3, so the next write appends behind its bytes, while
    // reading still starts at byte 0.
    seekp(static_cast<std::uint32_t>(frame.GetSize()));
}

std::wstring DumpFrame(const Frame_t& frame) {
    std::wostringstream text;
    text << L"Frame: (ID,DATA)\n" << L"ID: " << frame.GetId() << L"\n";
    const std::vector<std::uint8_t>& data = frame.GetData();
    glo::HexDump(data.data(), data.data() + data.size(), text, true);
    return text.str();
}

}  // namespace iol
