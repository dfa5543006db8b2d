#pragma once
// Images the tests put on the simulated unit, and reading files back.
#include "GPSSIM_Images.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bio::test {

// An image of the given size and depth (4 bits unless told) with its full
// palette (or, above 8 bits, colour masks: 5-6-5 for 16 bits, 8-8-8 in the
// low three bytes for 32), each pixel a function of its place and the id, so
// two images never look alike.
inline gpssim::SimImage_t UnitImage(std::uint16_t id, const std::string& name, int rows, int columns,
                                    unsigned bpp = 4)
{
    gpssim::SimImage_t image;
    image.id = id;
    image.name = name;
    image.category = 1;
    const unsigned bytesPerRow = 4 * ((columns * bpp + 31) / 32);
    image.description = {0, static_cast<std::uint8_t>(bpp), 0, 0, static_cast<std::uint8_t>(rows), 0,
                         static_cast<std::uint8_t>(columns), 0, static_cast<std::uint8_t>(bytesPerRow), 0};
    const auto put32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            image.palette.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        }
    };
    if (bpp == 16) {
        put32(0xF800);
        put32(0x07E0);
        put32(0x001F);
    } else if (bpp == 32) {
        put32(0xFF0000);
        put32(0x00FF00);
        put32(0x0000FF);
    } else {
        for (unsigned k = 0; k < (1u << bpp); ++k) {
            image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(k * 16), static_cast<std::uint8_t>(255 - k * 16),
                                                       static_cast<std::uint8_t>(k), 0});
        }
    }
    image.pixels.assign(static_cast<std::size_t>(rows) * bytesPerRow, 0);
    const std::uint64_t mask = bpp == 32 ? 0xFFFFFFu : (1ull << bpp) - 1;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const std::uint64_t value = (static_cast<std::uint64_t>(i + j + id) * 0x9E3779B1u) & mask;
            const std::uint64_t bit = static_cast<std::uint64_t>(j) * bpp;
            for (unsigned b = 0; b < bpp; ++b) {
                if ((value >> b) & 1u) {
                    image.pixels[i * bytesPerRow + (bit + b) / 8] |= static_cast<std::uint8_t>(1u << ((bit + b) % 8));
                }
            }
        }
    }
    return image;
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bio::test
