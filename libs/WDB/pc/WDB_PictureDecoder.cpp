// Pictures of waypoint links, decoded with Qt's image readers. The file is
// read through a descriptor opened without following a link and checked to be
// a regular file of bounded size, so a FIFO, a device or a huge file swapped in
// after the link test cannot stall or flood the decoder.
#include "WDB_Thumbnail.h"

#include "GLO_String.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cerrno>

namespace wdb {

namespace {

class Descriptor_t {
public:
    explicit Descriptor_t(int fd) : m_fd(fd) {}
    ~Descriptor_t() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor_t(const Descriptor_t&) = delete;
    Descriptor_t& operator=(const Descriptor_t&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The whole file, or nothing when it is no regular file, too large or unreadable.
bool ReadBoundedFile(const std::wstring& path, QByteArray& bytes) {
    const std::string narrow = win::HostPath(path).string();
    if (narrow.empty() || narrow.find('\0') != std::string::npos) {
        return false;
    }
    const Descriptor_t file(::open(narrow.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > Thumbnail_t::MaxFileBytes) {
        return false;
    }
    bytes.resize(static_cast<qsizetype>(status.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.Get(), bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;  // shrunk or failed while being read
        }
        done += got;
    }
    return true;
}

// Four bytes a pixel within the decoder's allocation limit.
constexpr std::uint64_t kMaxDecodedPixels =
    static_cast<std::uint64_t>(Thumbnail_t::DecoderAllocationLimitMb) * 1024u * 1024u / 4u;

QSize FitInto(const QSize& size, int maxWidth, int maxHeight) {
    if (size.width() <= maxWidth && size.height() <= maxHeight) {
        return size;
    }
    QSize fitted = size.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio);
    return QSize(std::max(1, fitted.width()), std::max(1, fitted.height()));
}

}  // namespace

namespace {

Picture_t Decode(QByteArray& bytes, int maxWidth, int maxHeight) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(Thumbnail_t::DecoderAllocationLimitMb);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return Picture_t();
    }
    // Decoders that can scale while decoding (JPEG) only ever allocate the
    // thumbnail; for the others the header's size is checked before anything
    // is allocated for it.
    const QSize target = FitInto(size, maxWidth, maxHeight);
    if (target != size && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(target);
    } else if (static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) >
               kMaxDecodedPixels) {
        return Picture_t();
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return Picture_t();
    }
    if (image.size() != target) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    Picture_t picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        picture.pixels.insert(picture.pixels.end(), line, line + picture.width);
    }
    return picture;
}

}  // namespace

Picture_t DecodePictureFile(const std::wstring& path, int maxWidth, int maxHeight) {
    QByteArray bytes;
    if (maxWidth <= 0 || maxHeight <= 0 || !ReadBoundedFile(path, bytes)) {
        return Picture_t();
    }
    return Decode(bytes, maxWidth, maxHeight);
}

Picture_t DecodePictureBytes(const std::vector<std::uint8_t>& bytes, int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0 || bytes.empty() || bytes.size() > Thumbnail_t::MaxFileBytes) {
        return Picture_t();
    }
    QByteArray copy(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return Decode(copy, maxWidth, maxHeight);
}

}  // namespace wdb
