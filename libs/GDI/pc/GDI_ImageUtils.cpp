/*
 * Decodes images from a path or from a counted run of bytes in a stream, and hands each out in an
 * Image_t or gives a null pointer. Both ways go through Decode, which holds the header's size
 * against MaxImagePixels before it reads pixels. LoadImage then clears the key pixels of images
 * without alpha, and LoadImageScaled shrinks its result into the box. Stream images are returned
 * without that keying.
 */
#include "GDI_ImageUtils.h"

#include "BIN_Stream.h"
#include "GLO_Exception.h"
#include "impl/GDI_ImageRules.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QImageReader>
#include <QString>

namespace gdi {

namespace {

// Decodes from the reader when its header tells a size within bounds (and,
// for a plain ".bmp", when the file holds the rows of that size).
ImagePtr_t Decode(QImageReader& reader) {
    const QSize size = reader.size();
    // The product is taken in 64 bits because 70000 × 70000 would not fit in 32; the limit is
    // 33554432 pixels.
    if (!size.isValid() || size.isEmpty() ||
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) > MaxImagePixels) {
        return ImagePtr_t();
    }
    QIODevice* device = reader.device();
    if (reader.format() == "bmp" && device != nullptr && !device->isSequential()) {
        const qint64 at = device->pos();
        device->seek(0);
        // 34 bytes reach to the end of the compression field at offset 30. Peeking and seeking
        // back leave the device where the reader had it.
        const QByteArray header = device->peek(34);
        device->seek(at);
        if (!impl::BmpHoldsItsPixels(reinterpret_cast<const std::uint8_t*>(header.constData()),
                                     static_cast<std::size_t>(header.size()),
                                     static_cast<std::uint64_t>(device->size()))) {
            return ImagePtr_t();
        }
    }
    QImage image;
    // The decoded size must be the one that was checked above.
    if (!reader.read(&image) || image.isNull() || image.size() != size) {
        return ImagePtr_t();
    }
    return ImagePtr_t(new Image_t(image));
}

// An ARGB copy of the image with its key pixels transparent black.
QImage WithColourKey(const QImage& loaded) {
    QImage keyed = loaded.convertToFormat(QImage::Format_ARGB32);
    // The depth is that of the loaded image: the ARGB copy has 32 bits, which would apply the
    // exact rule to palette images too.
    const int bits = loaded.depth();
    for (int x = 0; x < loaded.width(); ++x) {
        for (int y = 0; y < loaded.height(); ++y) {
            const QRgb pixel = loaded.pixel(x, y);
            if (impl::IsColourKey(static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                                  static_cast<std::uint8_t>(qBlue(pixel)), bits)) {
                keyed.setPixel(x, y, 0);
            }
        }
    }
    return keyed;
}

}  // namespace

Image_t::Image_t(const QImage& image) : m_image(std::make_unique<QImage>(image)) {}

Image_t::~Image_t() = default;

int Image_t::GetWidth() const { return m_image->width(); }

int Image_t::GetHeight() const { return m_image->height(); }

int Image_t::GetBitsPerPixel() const { return m_image->depth(); }

bool Image_t::HasAlphaChannel() const { return m_image->hasAlphaChannel(); }

std::uint32_t Image_t::GetPixel(int x, int y) const {
    GLO_ASSERT(m_image->valid(x, y));
    return m_image->pixel(x, y);
}

ImagePtr_t LoadImage(const std::wstring& path) {
    QImageReader reader(QString::fromStdWString(path));
    ImagePtr_t loaded = Decode(reader);
    if (loaded.GetUnchecked() == nullptr || loaded->HasAlphaChannel()) {
        return loaded;
    }
    return ImagePtr_t(new Image_t(WithColourKey(loaded->GetQImage())));
}

ImagePtr_t LoadImageScaled(const std::wstring& path, int maxWidth, int maxHeight) {
    ImagePtr_t image = LoadImage(path);
    GLO_ASSERT(image.GetUnchecked() != nullptr);
    const impl::ImageSize_t size = impl::ScaledSize(image->GetWidth(), image->GetHeight(), maxWidth, maxHeight);
    // An image that fits goes back as it is, without a smoothing pass.
    if (size.width == image->GetWidth() && size.height == image->GetHeight()) {
        return image;
    }
    // ScaledSize has already kept the ratio, so Qt is told to take exactly this size: 300 × 200 in
    // a box of 128 becomes 128 × 85.
    const QImage scaled = image->GetQImage()
                              .convertToFormat(QImage::Format_ARGB32)
                              .scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return ImagePtr_t(new Image_t(scaled));
}

ImagePtr_t LoadImageFromStream(bin::istream& in) {
    std::uint32_t count = 0;
    in >> count;
    if (!in || count == 0) {
        return ImagePtr_t();
    }
    if (count > MaxEncodedImageBytes) {
        in.ignore(count);  // the records after it stay in reach
        return ImagePtr_t();
    }
    QByteArray bytes;
    // Growing byte by byte ties the memory used to what the stream really holds, not to what the
    // count claims.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t byte = in.get();
        // The byte of a failed read is dropped, but those before it are still decoded.
        if (!in) {
            break;
        }
        bytes.append(static_cast<char>(byte));
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return Decode(reader);
}

}  // namespace gdi
