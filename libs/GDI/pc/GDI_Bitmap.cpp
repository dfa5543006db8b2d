/*
 * Loads a bitmap resource, decodes it with Qt's BMP reader and keeps the image beside a palette of
 * opaque colours. The palette comes from the decoded colour table at 8 bits or fewer and from a
 * fixed colour cube above that. The size getters and Draw go through GetImage, which asserts that
 * a load has succeeded. Failures leave as RenderFailed_t, which reads the last error, so Load sets
 * that code first where it knows one.
 */
#include "GDI_Bitmap.h"

#include "GDI_Exception.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_LoadCustomResource.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <limits>

namespace gdi {

namespace {

// The colour table that a ".bmp" of 8 bits per pixel or fewer carries: its
// used-colour count, or 2 to the power of its bit count when that is 0.
std::size_t ColourCount(const win::MemoryBlock_t& bytes, int bitsPerPixel) {
    constexpr std::size_t kUsedColours = 14 + 32;  // file header, then biClrUsed in the information header
    if (bytes.size >= kUsedColours + 4) {
        const std::uint32_t used = bytes.data[kUsedColours] | bytes.data[kUsedColours + 1] << 8 |
                                   bytes.data[kUsedColours + 2] << 16 |
                                   static_cast<std::uint32_t>(bytes.data[kUsedColours + 3]) << 24;
        // A count beyond what the bits can index is ignored: at 8 bits, 3 is taken as it is, while
        // 300 falls back to 256.
        if (used != 0 && used <= (1u << bitsPerPixel)) {
            return used;
        }
    }
    return std::size_t{1} << bitsPerPixel;
}

// The colour cube that stands for a halftone palette.
std::vector<std::uint32_t> Halftone() {
    std::vector<std::uint32_t> colours;
    for (int red = 0; red < 6; ++red) {
        for (int green = 0; green < 6; ++green) {
            for (int blue = 0; blue < 6; ++blue) {
                // Six steps of 51 run from 0 to 255 in each channel, which gives 6 × 6 × 6 = 216
                // colours.
                colours.push_back(qRgb(red * 51, green * 51, blue * 51));
            }
        }
    }
    return colours;
}

}  // namespace

Bitmap_t::Bitmap_t() = default;

Bitmap_t::~Bitmap_t() = default;

void Bitmap_t::Load(std::uint32_t resourceNumber) {
    win::MemoryBlock_t bytes;
    try {
        bytes = win::LoadCustomResource(resourceNumber, L"BITMAP");
    } catch (const win::Error_t& e) {
        // Puts the loader's code back as the last error, because RenderFailed_t takes its sub-id
        // from there.
        win::SetLastError(e.GetCode());
        throw RenderFailed_t(__FILE__, __LINE__);
    }
    CheckRender(bytes.size <= static_cast<std::size_t>(std::numeric_limits<int>::max()), __FILE__, __LINE__);
    // The array borrows the bytes without copying them, so they must stay valid until the reader
    // has finished.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data), static_cast<int>(bytes.size));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        win::SetLastError(win::ErrorInvalidData);
        throw RenderFailed_t(__FILE__, __LINE__);
    }
    // The palette is replaced before it is filled.
    m_palette.clear();
    const int bits = image.depth();
    if (bits <= 8) {
        const QList<QRgb> table = image.colorTable();
        // The smaller of the two counts keeps the index below inside the decoded table.
        const std::size_t count = std::min<std::size_t>(ColourCount(bytes, bits), table.size());
        CheckRender(count > 0, __FILE__, __LINE__);
        for (std::size_t i = 0; i < count; ++i) {
            m_palette.push_back(qRgb(qRed(table[i]), qGreen(table[i]), qBlue(table[i])));
        }
    } else {
        m_palette = Halftone();
    }
    // Set last, so a first load that throws leaves IsLoaded false.
    m_image = std::make_unique<QImage>(std::move(image));
}

bool Bitmap_t::IsLoaded() const { return m_image != nullptr; }

int Bitmap_t::GetWidth() const { return GetImage().width(); }

int Bitmap_t::GetHeight() const { return GetImage().height(); }

const QImage& Bitmap_t::GetImage() const {
    GLO_ASSERT(m_image != nullptr);
    return *m_image;
}

void Bitmap_t::Draw(QPainter& painter, int x, int y) const {
    CheckRender(painter.isActive(), __FILE__, __LINE__);
    painter.drawImage(x, y, GetImage());
}

}  // namespace gdi
