/*
 * Turns a unit's screen packets into the header, colour table and pixel rows of a bitmap.
 * GetScreenShot drives the decoder: Start reads the sizes and allocates a zeroed raw buffer, Take
 * fills that buffer and the colour table until every image byte has arrived, and Finish converts
 * the raw bytes and places each pixel. Start must come before Take and Finish, which assert it.
 * The product's format selects the tag width, header form, raw conversion and bitmap depth, while
 * the orientation and the raw pixel size come from the unit.
 */
#include "BIO_ScreenDecoder.h"

#include "BIO_Packets.h"

#include "GLO_Exception.h"
#include "IOL_Exception.h"

#include <algorithm>

namespace bio {

namespace {

// Low byte first: with width 2, the bytes 0x40 0x01 give 0x0140 = 320. Callers check the length
// beforehand, and width may be at most 4 because v has 32 bits.
std::uint32_t ReadLe(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < width; ++k) {
        v |= static_cast<std::uint32_t>(bytes[at + k]) << (8 * k);
    }
    return v;
}

// Two colour bits are stored as 4-bit pixels, and four or eight as 8-bit pixels, so a pixel may be
// wider than its colour table needs.
unsigned BitCountOf(unsigned colourBits) { return colourBits == 1 ? 1 : (colourBits == 2 ? 4 : 8); }

constexpr std::size_t CompactHeaderSize = 16;
constexpr std::size_t FullHeaderSize = 36;

}  // namespace

ScreenDecoder_t::ScreenDecoder_t(const ScreenFormat_t& format)
    : m_format(format), m_colours(GetColourTable(format.colourTable))
{
    GLO_ASSERT(format.packetLayout <= 3);
    // Four bytes per colour: 4 colour bits give 16 entries in 64 bytes. Take bounds the unit's
    // colours by this size, and biClrUsed counts the same entries.
    m_colours.resize(std::size_t{4} << format.colourBits, 0);
}

std::size_t ScreenDecoder_t::TagWidth() const
{
    switch (m_format.packetLayout) {
    case 0: return 2;
    case 1: return 1;
    default: return 4;
    }
}

std::uint32_t ScreenDecoder_t::ReadTag(const std::vector<std::uint8_t>& packet) const
{
    if (packet.size() < TagWidth()) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    return ReadLe(packet, 0, TagWidth());
}

void ScreenDecoder_t::Start(const std::vector<std::uint8_t>& packet)
{
    const std::size_t at = TagWidth();
    if (ReadTag(packet) != 0) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    if (m_format.packetLayout <= 1) {
        if (packet.size() < at + CompactHeaderSize) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        // The flags take every second byte of the first eight, so the sizes begin at offset 8.
        for (std::size_t k = 0; k < 4; ++k) {
            m_flags[k] = packet[at + 2 * k];
        }
        m_bytesPerRow = ReadLe(packet, at + 8, 2);
        m_bitsPerPixel = ReadLe(packet, at + 10, 2);
        m_pixelsPerRow = ReadLe(packet, at + 12, 2);
        m_rows = ReadLe(packet, at + 14, 2);
    } else {
        if (packet.size() < at + FullHeaderSize) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        std::copy(packet.begin() + static_cast<std::ptrdiff_t>(at),
                  packet.begin() + static_cast<std::ptrdiff_t>(at + 4), m_flags.begin());
        m_bytesPerRow = ReadLe(packet, at + 4, 4);
        m_bitsPerPixel = ReadLe(packet, at + 8, 4);
        m_pixelsPerRow = ReadLe(packet, at + 12, 4);
        m_rows = ReadLe(packet, at + 16, 4);
        std::copy(packet.begin() + static_cast<std::ptrdiff_t>(at + 20),
                  packet.begin() + static_cast<std::ptrdiff_t>(at + 36), m_translation.begin());
    }
    if (m_flags[0] > 1 || m_flags[1] > 1 || m_bitsPerPixel == 0 || m_bitsPerPixel > 8 || m_pixelsPerRow == 0 ||
        m_rows == 0) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    const std::uint64_t rawSize = static_cast<std::uint64_t>(m_rows) * m_bytesPerRow;
    const std::uint64_t width = m_flags[0] == 0 ? m_pixelsPerRow : m_rows;
    const std::uint64_t height = m_flags[0] == 0 ? m_rows : m_pixelsPerRow;
    // The raw size is tested before the bitmap's size is computed, so that multiplication sees
    // only bounded dimensions. A row of 320 pixels at 2 bits needs at least 80 bytes.
    if (static_cast<std::uint64_t>(m_bytesPerRow) * 8 < static_cast<std::uint64_t>(m_pixelsPerRow) * m_bitsPerPixel ||
        rawSize > MaxScreenBytes || RowSize(width, BitCountOf(m_format.colourBits)) * height > MaxScreenBytes) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    m_raw.assign(static_cast<std::size_t>(rawSize), 0);
    m_arrived.assign(m_raw.size(), false);
    m_arrivedCount = 0;
    m_colourAt = 0;
    m_started = true;
}

bool ScreenDecoder_t::Take(const std::vector<std::uint8_t>& packet, std::uint32_t& dataBytes)
{
    GLO_ASSERT(m_started);
    dataBytes = 0;
    const std::uint32_t tag = ReadTag(packet);
    // Data and colour packets both have four bytes between tag and payload, but only data packets
    // use them, as the buffer offset. With a 2-byte tag the payload starts at 6.
    const std::size_t at = TagWidth() + 4;
    if (tag != 1 && tag != 2) {
        return false;
    }
    if (packet.size() < at) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    const std::size_t length = packet.size() - at;
    if (tag == 1) {
        const std::uint64_t offset = ReadLe(packet, TagWidth(), 4);
        // The offset is compared first so that the subtraction cannot wrap.
        if (offset > m_raw.size() || length > m_raw.size() - offset) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        std::copy(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.end(),
                  m_raw.begin() + static_cast<std::ptrdiff_t>(offset));
        // Counting only bytes not seen before keeps a repeated or overlapping packet from
        // completing the image while gaps remain.
        for (std::size_t k = 0; k < length; ++k) {
            if (!m_arrived[offset + k]) {
                m_arrived[offset + k] = true;
                ++m_arrivedCount;
            }
        }
        dataBytes = static_cast<std::uint32_t>(length);
        return m_arrivedCount == m_raw.size();
    }
    // Three bytes on the wire fill four in the table, the fourth being zero: 48 bytes make 16
    // entries, 64 bytes. m_colourAt carries over, so a later colour packet appends to the earlier
    // ones.
    if (length % 3 != 0 || length / 3 * 4 > m_colours.size() - m_colourAt) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    for (std::size_t k = at; k < packet.size(); k += 3) {
        m_colours[m_colourAt++] = packet[k];
        m_colours[m_colourAt++] = packet[k + 1];
        m_colours[m_colourAt++] = packet[k + 2];
        m_colours[m_colourAt++] = 0;
    }
    return false;
}

void ScreenDecoder_t::Finish(std::vector<std::uint8_t>& info, std::vector<std::uint8_t>& bits)
{
    GLO_ASSERT(m_started);
    // This changes m_raw in place, so Finish belongs once after each Start; a second call would
    // apply the conversion again.
    RawConvert(m_format.rawConversion, m_raw);

    const unsigned bitCount = BitCountOf(m_format.colourBits);
    const std::uint32_t w = m_pixelsPerRow;
    const std::uint32_t h = m_rows;
    BitmapInfoHeader_t header;
    header.biWidth = static_cast<std::int32_t>(m_flags[0] == 0 ? w : h);
    header.biHeight = static_cast<std::int32_t>(m_flags[0] == 0 ? h : w);
    header.biBitCount = static_cast<std::uint16_t>(bitCount);
    header.biSizeImage = 0;
    header.biClrUsed = 1u << m_format.colourBits;
    const std::uint64_t rowSize = RowSize(static_cast<std::uint64_t>(header.biWidth), bitCount);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rowSize * static_cast<std::uint64_t>(header.biHeight)), 0);

    const std::uint32_t mask = (1u << m_bitsPerPixel) - 1u;
    for (std::uint32_t i = 0; i < h; ++i) {
        for (std::uint32_t j = 0; j < w; ++j) {
            // Raw pixels are packed from the low bits up: at 2 bits per pixel, j = 5 starts at bit
            // 10, which is byte 1 shifted right by 2.
            const std::uint64_t bit = static_cast<std::uint64_t>(j) * m_bitsPerPixel;
            std::uint32_t value =
                (static_cast<std::uint32_t>(m_raw[static_cast<std::size_t>(i) * m_bytesPerRow + bit / 8]) >> (bit % 8)) &
                mask;
            // Layout 3 carries a translation table in its header too, but only layout 2 maps its
            // pixels through it.
            if (m_format.packetLayout == 2) {
                if (value >= m_translation.size()) {
                    throw iol::Exception_t(__FILE__, __LINE__);
                }
                value = m_translation[value];
            }
            if (value >= (1u << bitCount)) {
                throw iol::Exception_t(__FILE__, __LINE__);
            }
            // A positive biHeight makes row 0 the bottom one. With both flags 0, the first raw
            // pixel of a 240-pixel row goes to t = 0, o = 239, the bottom right corner; with only
            // m_flags[1] set it goes to the top left. A set m_flags[0] exchanges rows and columns,
            // which is why the header swaps w and h.
            std::uint64_t t = 0;
            std::uint64_t o = 0;
            if (m_flags[0] == 0) {
                t = m_flags[1] == 0 ? i : h - 1 - i;
                o = m_flags[1] == 0 ? w - 1 - j : j;
            } else {
                t = m_flags[1] == 0 ? j : w - 1 - j;
                o = m_flags[1] == 0 ? i : h - 1 - i;
            }
            // Bitmap pixels start at the high bits: 4-bit pixel 0 gets -4 & 7 = 4 and pixel 1 gets
            // -8 & 7 = 0, while 8-bit pixels are not shifted.
            const unsigned shift = static_cast<unsigned>(-(static_cast<std::int64_t>(bitCount) * static_cast<std::int64_t>(o + 1))) & 7u;
            out[static_cast<std::size_t>(t * rowSize + bitCount * o / 8)] |= static_cast<std::uint8_t>(value << shift);
        }
    }

    // The colours are written back only after every pixel has been accepted, so bad pixel data
    // leaves the shared table alone. The next decoder for the same table starts from them.
    if (m_format.colourTable == ColourTable_t::E || m_format.colourTable == ColourTable_t::F) {
        for (std::size_t k = 0; k * 4 < m_colours.size(); ++k) {
            SetColourEntry(m_format.colourTable, k,
                           {m_colours[4 * k], m_colours[4 * k + 1], m_colours[4 * k + 2], m_colours[4 * k + 3]});
        }
    }
    const auto head = header.ToBytes();
    info.assign(head.begin(), head.end());
    info.insert(info.end(), m_colours.begin(), m_colours.end());
    bits.swap(out);
}

bool GetScreenShot(ioa::Channel_t& channel, std::vector<std::uint8_t>& info, std::vector<std::uint8_t>& bits,
                   thr::Progress_t& progress)
{
    const ScreenFormat_t* format = FindScreenFormat(channel.GetProductData().productId);
    if (format == nullptr) {
        return false;
    }
    iol::Link_t& link = channel.GetLink();
    channel.SendCommand(ioa::command::TransferScreen);
    ScreenDecoder_t decoder(*format);
    RawPacket_t first(ScreenPacketId);
    link.GetPacket(first, link.GetTimeout());
    decoder.Start(first.GetBytes());
    progress.SetRange(decoder.GetBufferSize(), true);
    // The loop ends with the data packet that fills the last gap, so colours count only if they
    // arrive before it.
    for (;;) {
        RawPacket_t packet(ScreenPacketId);
        link.GetPacket(packet, link.GetTimeout());
        std::uint32_t dataBytes = 0;
        const bool complete = decoder.Take(packet.GetBytes(), dataBytes);
        if (dataBytes != 0) {
            progress.Advance(dataBytes);
        }
        if (complete) {
            break;
        }
    }
    decoder.Finish(info, bits);
    return true;
}

}  // namespace bio
