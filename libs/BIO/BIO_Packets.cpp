/*
 * Converts the packets of image and screen transfers to and from link frames. Each FromFrame
 * passes the frame to the base class first and, where it picks out fields, checks the length
 * before reading them; ToFrame writes the same layout back. Multi-byte numbers go low byte first
 * and are handled byte by byte, so the host's byte order does not matter.
 */
#include "BIO_Packets.h"

#include "IOL_Exception.h"

namespace bio {

void RawPacket_t::FromFrame(const iol::Frame_t& frame)
{
    iol::Packet_t::FromFrame(frame);
    m_bytes = frame.GetData();
}

iol::Frame_t RawPacket_t::ToFrame() const { return iol::Frame_t(GetPacketId(), m_bytes); }

void D908ImgDef_t::FromFrame(const iol::Frame_t& frame)
{
    iol::Packet_t::FromFrame(frame);
    const auto& data = frame.GetData();
    // Shorter data is refused before the copy, which reads a full description; bytes beyond it are
    // ignored.
    if (data.size() < description.size()) {
        throw iol::BadFrame_t(__FILE__, __LINE__, frame);
    }
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(description.size()), description.begin());
}

iol::Frame_t D908ImgDef_t::ToFrame() const
{
    return iol::Frame_t(GetPacketId(), std::vector<std::uint8_t>(description.begin(), description.end()));
}

void ImageListPacket_t::FromFrame(const iol::Frame_t& frame)
{
    iol::Packet_t::FromFrame(frame);
    const auto& data = frame.GetData();
    std::vector<ImageListEntry_t> read;
    // The bound keeps each read inside the data: 10 bytes give two entries and leave two bytes
    // unread.
    for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
        read.push_back({static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)), data[at + 2], data[at + 3]});
    }
    entries.swap(read);
}

iol::Frame_t ImageListPacket_t::ToFrame() const
{
    std::vector<std::uint8_t> bytes;
    for (const ImageListEntry_t& e : entries) {
        bytes.push_back(static_cast<std::uint8_t>(e.imageId));
        bytes.push_back(static_cast<std::uint8_t>(e.imageId >> 8));
        bytes.push_back(e.flag);
        bytes.push_back(e.category);
    }
    return iol::Frame_t(GetPacketId(), std::move(bytes));
}

void PalettePacket_t::FromFrame(const iol::Frame_t& frame)
{
    iol::Packet_t::FromFrame(frame);
    const unsigned bpp = m_description[1];
    // Up to 8 bits per pixel there is one entry for each pixel value, above that three masks: 8
    // gives 256 entries and a minimum of 4 + 1024 = 1028 bytes, 16 gives 3 and a minimum of 16.
    const std::size_t count = bpp <= 8 ? (std::size_t{1} << bpp) : 3;
    const auto& data = frame.GetData();
    if (data.size() < 4 + 4 * count) {
        throw iol::BadFrame_t(__FILE__, __LINE__, frame);
    }
    handle = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
             (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    entries.assign(data.begin() + 4, data.begin() + 4 + static_cast<std::ptrdiff_t>(4 * count));
}

iol::Frame_t PalettePacket_t::ToFrame() const
{
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(handle), static_cast<std::uint8_t>(handle >> 8),
                                       static_cast<std::uint8_t>(handle >> 16), static_cast<std::uint8_t>(handle >> 24)};
    bytes.insert(bytes.end(), entries.begin(), entries.end());
    return iol::Frame_t(GetPacketId(), std::move(bytes));
}

}  // namespace bio
