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

}  // namespace gdi::impl
