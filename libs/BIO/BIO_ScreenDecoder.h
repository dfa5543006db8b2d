#pragma once
// The screen packets (69) a unit sends after command 32, decoded into a
// device-independent bitmap by the product's screen format.
//
// The unit's bytes are checked before they are used: a header too short for
// its form, sizes that are not positive or exceed MaxScreenBytes, orientation
// flags other than 0 and 1, packets shorter than their tag and offset, data
// past the end of the buffer, colour entries past the end of the colour
// table, and pixel values the bitmap cannot hold all raise iol::Exception_t.

#include "BIO_Gfx.h"
#include "IOA_Channel.h"
#include "THR_Progress.h"

#include <array>
#include <cstdint>
#include <vector>

namespace bio {

inline constexpr std::uint16_t ScreenPacketId = 69;
// Screens are a few hundred kilobytes; neither the raw buffer nor the bitmap
// may be larger than this.
inline constexpr std::uint64_t MaxScreenBytes = 4u * 1024u * 1024u;

class ScreenDecoder_t {
public:
    // Works on its own copy of the format's colour table.
    explicit ScreenDecoder_t(const ScreenFormat_t& format);

    // The first packet: tag 0 and the header.
    void Start(const std::vector<std::uint8_t>& packet);
    // The raw buffer's size in bytes (after Start).
    std::uint32_t GetBufferSize() const { return static_cast<std::uint32_t>(m_raw.size()); }
    // One packet after the first. `dataBytes` receives the image bytes it
    // carried (0 for other packets). True once every byte of the buffer has
    // arrived.
    bool Take(const std::vector<std::uint8_t>& packet, std::uint32_t& dataBytes);
    // Applies the raw conversion and builds the bitmap: `info` the 40-byte
    // header and the colour table, `bits` the rows. Tables E and F take the
    // colours the unit sent.
    void Finish(std::vector<std::uint8_t>& info, std::vector<std::uint8_t>& bits);

private:
    std::uint32_t ReadTag(const std::vector<std::uint8_t>& packet) const;
    std::size_t TagWidth() const;

    ScreenFormat_t m_format;
    std::vector<std::uint8_t> m_colours;
    std::size_t m_colourAt = 0;
    std::array<std::uint8_t, 4> m_flags{};
    std::uint32_t m_bytesPerRow = 0;
    std::uint32_t m_bitsPerPixel = 0;
    std::uint32_t m_pixelsPerRow = 0;
    std::uint32_t m_rows = 0;
    std::array<std::uint8_t, 16> m_translation{};
    std::vector<std::uint8_t> m_raw;
    std::vector<bool> m_arrived;
    std::size_t m_arrivedCount = 0;
    bool m_started = false;
};

// The screenshot over an open channel: command 32, then the screen packets
// until the image is complete, with the link's time-out for each. The
// progress range becomes the raw buffer's size and advances by each data
// packet. False, with nothing sent, for a product without screen download.
bool GetScreenShot(ioa::Channel_t& channel, std::vector<std::uint8_t>& info, std::vector<std::uint8_t>& bits,
                   thr::Progress_t& progress);

}  // namespace bio
