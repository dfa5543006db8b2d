#pragma once
// Images from files and from the program's binary streams, with the colour
// key made transparent and scaled into a box (the waypoint thumbnails use
// 128 × 128).
//
// Sizes are checked from an image's header before it is decoded: an image of
// more than MaxImagePixels pixels (or whose size its header does not tell) is
// not loaded, so a hostile or damaged file cannot make the program allocate
// without bound.

#include "GLO_AutoPtr.h"
#include "GLO_NonCopyable.h"

#include <cstdint>
#include <memory>
#include <string>

class QImage;

namespace bin {
class istream;
}

namespace gdi {

inline constexpr std::uint64_t MaxImagePixels = 32u * 1024u * 1024u;
// A stream's image larger than this is skipped unread.
inline constexpr std::uint32_t MaxEncodedImageBytes = 64u * 1024u * 1024u;

class Image_t : public glo::NonCopyable_t {
public:
    explicit Image_t(const QImage& image);
    ~Image_t();

    int GetWidth() const;
    int GetHeight() const;
    // Bits per pixel of the image as it is held (8 for a palette image, 32 for
    // ARGB).
    int GetBitsPerPixel() const;
    bool HasAlphaChannel() const;
    // The pixel as 0xAARRGGBB, not premultiplied.
    std::uint32_t GetPixel(int x, int y) const;
    const QImage& GetQImage() const { return *m_image; }

private:
    std::unique_ptr<QImage> m_image;
};

using ImagePtr_t = glo::AutoPtr_t<Image_t>;

// Loads the file. An image with an alpha channel comes as loaded; any other
// becomes 32-bit ARGB with its colour key transparent (magenta exactly for 16
// bits per pixel or more, near-magenta below). Null when the file cannot be
// loaded.
ImagePtr_t LoadImage(const std::wstring& path);
// Loads the file (which must load: glo::Assert_t) and scales it into the box
// keeping its aspect ratio; one that fits is returned unchanged.
ImagePtr_t LoadImageScaled(const std::wstring& path, int maxWidth, int maxHeight);
// Reads a 32-bit byte count and that many bytes (fewer when the stream fails,
// which then stays failed) and decodes them as loaded, without the colour key.
// Null for a count of 0 and for bytes that are no image.
ImagePtr_t LoadImageFromStream(bin::istream& in);

}  // namespace gdi
