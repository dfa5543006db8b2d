/*
 * Creates shared thumbnails, from a path or from finished pixels, and decides which links count as
 * pictures. The size, pixel and loaded queries all go through Decoded, whose once_flag makes the
 * first caller decode while others wait. IsImageLink stands apart: it checks the file's type and
 * extension without decoding anything.
 */
#include "WDB_Thumbnail.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_Locale.h"
#include "WIN_HostPath.h"

#include <sys/stat.h>

#include <array>

namespace wdb {

Thumbnail_t::Image_t::Image_t(const std::wstring& path) : m_path(path) {}

Thumbnail_t::Image_t::Image_t(Picture_t picture) {
    // Spends the flag on purpose. Otherwise the first query would run the decoder on the empty
    // path and overwrite these pixels.
    std::call_once(m_decoded, [&] { m_picture = std::move(picture); });
}

Thumbnail_t::Image_t::~Image_t() = default;

const Picture_t& Thumbnail_t::Image_t::Decoded() const {
    // Copies of a record may live on other threads; the picture is decoded once.
    std::call_once(m_decoded, [this] { m_picture = DecodePictureFile(m_path, MaxSide, MaxSide); });
    return m_picture;
}

bool Thumbnail_t::Image_t::IsLoaded() const { return !Decoded().pixels.empty(); }

int Thumbnail_t::Image_t::GetWidth() const { return Decoded().width; }

int Thumbnail_t::Image_t::GetHeight() const { return Decoded().height; }

std::uint32_t Thumbnail_t::Image_t::GetPixel(int x, int y) const {
    const Picture_t& picture = Decoded();
    // An unloaded picture is 0 x 0, so every coordinate fails here. At width 128, x 3 and y 2 read
    // index 2 * 128 + 3 = 259.
    GLO_ASSERT(x >= 0 && y >= 0 && x < picture.width && y < picture.height);
    return picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                          static_cast<std::size_t>(x)];
}

Thumbnail_t::ImagePtr_t Thumbnail_t::FromPath(const std::wstring& path) {
    if (path.empty()) {
        return ImagePtr_t();
    }
    return ImagePtr_t(new Image_t(path));
}

Thumbnail_t::ImagePtr_t Thumbnail_t::FromPicture(Picture_t picture) {
    return ImagePtr_t(new Image_t(std::move(picture)));
}

bool IsImageLink(const std::wstring& link) {
    if (link.empty()) {
        return false;
    }
    struct stat status {};
    const std::string path = win::HostPath(link).string();
    // c_str() would end at an embedded null and lstat would test a shorter name. lstat reports a
    // symbolic link itself, so S_ISREG rejects it.
    if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    static const std::array<const wchar_t*, 9> extensions{L".BMP", L".ICO", L".GIF",  L".JPEG", L".JPG",
                                                          L".PNG", L".TIFF", L".WMF", L".EMF"};
    const std::wstring extension = glo::ToUpper(glo::SplitPath_t(link).GetExtension(), win::UserDefaultLcid());
    for (const wchar_t* known : extensions) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

}  // namespace wdb
