#include "impl/GDI_ImageRules.h"

#include <algorithm>

namespace gdi::impl {

bool IsColourKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int bitsPerPixel) {
    if (bitsPerPixel >= 16) {
        return red == 255 && green == 0 && blue == 255;
    }
    // A palette may hold the key slightly off.
    return red >= 224 && green <= 2 && blue >= 158;
}

ImageSize_t ScaledSize(int width, int height, int maxWidth, int maxHeight) {
    if (width <= maxWidth && height <= maxHeight) {
        return {width, height};
    }
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    ImageSize_t size;
    if (ratio > 1) {
        size = {maxWidth, static_cast<int>(static_cast<float>(maxWidth) / ratio)};
    } else {
        size = {static_cast<int>(ratio * static_cast<float>(maxHeight)), maxHeight};
    }
    // A sliver of an image must not vanish.
    return {std::max(size.width, 1), std::max(size.height, 1)};
}

namespace {

std::uint32_t Le(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint32_t{p[i]} << (8 * i);
    }
    return value;
}

}  // namespace

bool BmpHoldsItsPixels(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize) {
    if (headerSize < 30) {
        return true;
    }
    const std::uint64_t pixelsAt = Le(header + 10, 4);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t bits = 0;
    if (Le(header + 14, 4) == 12) {  // the old core header: 16-bit sizes, never compressed
        width = Le(header + 18, 2);
        height = Le(header + 20, 2);
        bits = Le(header + 24, 2);
    } else {
        if (headerSize < 34) {
            return true;
        }
        const std::uint32_t compression = Le(header + 30, 4);
        if (compression != 0 && compression != 3) {  // neither plain rows nor bit fields
            return true;
        }
        const auto signedWidth = static_cast<std::int32_t>(Le(header + 18, 4));
        const auto signedHeight = static_cast<std::int64_t>(static_cast<std::int32_t>(Le(header + 22, 4)));
        if (signedWidth <= 0) {
            return true;  // the decoder refuses it itself
        }
        width = static_cast<std::uint64_t>(signedWidth);
        height = static_cast<std::uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);  // negative: top down
        bits = Le(header + 28, 2);
    }
    if (width == 0 || height == 0 || bits == 0) {
        return true;  // the decoder refuses these itself
    }
    // Rows are padded to 4 bytes; the last one may lack its padding.
    const std::uint64_t row = (width * bits + 31) / 32 * 4;
    const std::uint64_t needed = pixelsAt + row * (height - 1) + (width * bits + 7) / 8;
    return fileSize >= needed;
}

}  // namespace gdi::impl
