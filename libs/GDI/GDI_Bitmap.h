#pragma once
// A bitmap of the resource module (type "BITMAP", a ".bmp" file's bytes)
// with its palette: the colour table of a bitmap of 8 bits per pixel or fewer,
// a halftone palette for deeper ones. The wizard pages draw their side
// picture with it.

#include "GLO_NonCopyable.h"

#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class QPainter;

namespace gdi {

class Bitmap_t : public glo::NonCopyable_t {
public:
    Bitmap_t();
    ~Bitmap_t();

    // Loads the resource by number; one that is missing or no bitmap, and a
    // palette that cannot be made: gdi::RenderFailed_t.
    void Load(std::uint32_t resourceNumber);
    bool IsLoaded() const;

    int GetWidth() const;
    int GetHeight() const;
    // The colours as 0xFFRRGGBB; empty until loaded.
    const std::vector<std::uint32_t>& GetPalette() const { return m_palette; }
    const QImage& GetImage() const;

    // Draws the bitmap at its full size with its top left at x, y. A painter
    // that is not painting: gdi::RenderFailed_t.
    void Draw(QPainter& painter, int x, int y) const;

private:
    std::unique_ptr<QImage> m_image;
    std::vector<std::uint32_t> m_palette;
};

}  // namespace gdi
