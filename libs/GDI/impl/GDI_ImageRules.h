#pragma once
// The rules of the image utilities, by themselves.

#include <cstddef>
#include <cstdint>

namespace gdi::impl {

// Whether a pixel of an image with that many bits per pixel is the colour key.
bool IsColourKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int bitsPerPixel);

struct ImageSize_t {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize_t&, const ImageSize_t&) = default;
};

// The size an image of width × height gets in a box, with the aspect ratio
// taken as a single-precision float; an image that fits keeps its size. No
// side becomes smaller than one pixel.
ImageSize_t ScaledSize(int width, int height, int maxWidth, int maxHeight);

// Whether a ".bmp" file of fileSize bytes, whose first bytes are header
// (at least 30 of them), holds every row of pixels its header promises. An
// uncompressed image cut short would otherwise decode to as many blank rows
// as a damaged header asks for. Compressed images, and headers this does not
// know, are left to the decoder.
bool BmpHoldsItsPixels(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize);

}  // namespace gdi::impl
