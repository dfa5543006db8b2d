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

// A 4-bit image of the given size with a 16-entry palette, each pixel a
// function of its place and the id, so two images never look alike.
inline gpssim::SimImage_t UnitImage(std::uint16_t id, const std::string& name, int rows, int columns)
{
    gpssim::SimImage_t image;
    image.id = id;
    image.name = name;
    image.category = 1;
    const unsigned bytesPerRow = 4 * ((columns * 4 + 31) / 32);
    image.description = {0, 4, 0, 0, static_cast<std::uint8_t>(rows), 0, static_cast<std::uint8_t>(columns), 0,
                         static_cast<std::uint8_t>(bytesPerRow), 0};
    for (unsigned k = 0; k < 16; ++k) {
        image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(k * 16), static_cast<std::uint8_t>(255 - k * 16),
                                                   static_cast<std::uint8_t>(k), 0});
    }
    image.pixels.assign(static_cast<std::size_t>(rows) * bytesPerRow, 0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            image.pixels[i * bytesPerRow + j / 2] |= static_cast<std::uint8_t>(((i + j + id) % 16) << (4 * (j % 2)));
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
