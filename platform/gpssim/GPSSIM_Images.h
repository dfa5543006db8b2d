#pragma once
// The images a simulated unit keeps, by category, and its answers to the
// image packets:
//   888 category list request   → 889 one byte per category id
//   890 category name request   → 891 the category's name
//   877 image list request      → 878 (id, flag byte, category) per image
//   875 / 879 with an image id  → 876 name / 880 16-byte description
//   881 with an image id        → 882 transfer handle
//   886 with the transfer handle→ 887 palette (data handle, entries)
//   884 with a data handle      → 885 (next handle, next piece), then 885
//                                 with the handle alone when all was sent
//   887 from the PC             → 886 first data handle; each 885 → 884; the
//                                 image is kept at 883 when every byte came
//   883                         → (the transfer ends)
// Images live in the unit's files folder under "images", one file each,
// written by this simulator's own coding.

#include "GPSSIM_Wire.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gpssim {

struct SimImage_t {
    std::uint16_t id = 0;
    std::uint8_t flag = 0;
    std::uint8_t category = 0;
    std::string name;
    std::array<std::uint8_t, 16> description{};
    std::vector<std::uint8_t> palette;  // entries as sent in 887
    std::vector<std::uint8_t> pixels;   // rows times bytes per row

    friend bool operator==(const SimImage_t&, const SimImage_t&) = default;
};

// The pieces a unit sends of an image it reads out.
inline constexpr std::size_t ImagePieceSize = 400;

void PutImage(const std::filesystem::path& entry, const SimImage_t& image);
std::optional<SimImage_t> ReadImage(const std::filesystem::path& entry, std::uint16_t id);
void PutImageCategory(const std::filesystem::path& entry, std::uint8_t id, const std::string& name);

// One unit's image transfer in progress.
struct ImageSession_t {
    std::optional<SimImage_t> image;
    std::uint32_t handle = 0;
    std::size_t sent = 0;
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> palette;
    bool writing = false;
};

// The unit's screen as it sends it after command 32 in packets 69. Layouts
// 0 and 1 have 16- and 8-bit tags and the compact header (eight 16-bit
// fields), layouts 2 and 3 32-bit tags and the full header (four flag bytes,
// four 32-bit sizes, a 16-byte translation table). Then the colour entries
// (tag 2, 3 bytes each), a packet of an unknown tag, and the raw bytes in
// pieces (tag 1, offset, bytes); the fault fields leave a piece out or send
// the pieces last to first.
struct SimScreen_t {
    std::uint8_t layout = 0;
    std::array<std::uint8_t, 4> flags{};
    std::uint32_t bytesPerRow = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t pixelsPerRow = 0;
    std::uint32_t rows = 0;
    std::array<std::uint8_t, 16> translation{};
    std::vector<std::uint8_t> colours;  // 3 bytes per entry
    std::vector<std::uint8_t> raw;
    std::uint32_t pieceSize = 200;
    bool backwards = false;
    std::optional<std::size_t> leaveOut;  // index of a piece not sent

    friend bool operator==(const SimScreen_t&, const SimScreen_t&) = default;
};

void PutScreen(const std::filesystem::path& entry, const SimScreen_t& screen);
// Nothing when the unit was given no screen.
std::vector<Frame_t> ScreenFrames(const std::filesystem::path& entry);

// The answers to one frame; false when it is not an image packet. An image
// read out ends after `endAfter` pixel bytes when that is set (a fault).
bool AnswerImage(ImageSession_t& session, const std::filesystem::path& entry, const Frame_t& frame,
                 std::vector<Frame_t>& answers, std::optional<std::uint32_t> endAfter = std::nullopt);

}  // namespace gpssim
