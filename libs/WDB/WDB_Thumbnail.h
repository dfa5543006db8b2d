#pragma once
// Thumbnails of the pictures that waypoint links name. A link counts as a
// picture only when it names a local regular file (never a link, FIFO or
// device) with a picture's extension. The picture is decoded on first use,
// bounded in file size and in the memory the decoder may take, and scaled to
// fit 128 x 128 pixels. Records share one decoded picture through
// glo::SmartPtr_t.

#include "GLO_SmartPtr.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace wdb {

// Decoded pixels, 0xAARRGGBB (not premultiplied), row by row.
struct Picture_t {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class Thumbnail_t {
public:
    static constexpr int MaxSide = 128;
    // Larger files are not decoded.
    static constexpr std::uint64_t MaxFileBytes = 32u * 1024u * 1024u;
    // What the decoder may allocate for a picture, in megabytes: 16 million
    // pixels decoded at full size (a JPEG decodes scaled down instead).
    static constexpr int DecoderAllocationLimitMb = 64;

    class Image_t : public glo::RefCounter_t {
    public:
        explicit Image_t(const std::wstring& path);
        // A picture decoded already (from a record file); no path.
        explicit Image_t(Picture_t picture);
        ~Image_t() override;

        const std::wstring& GetPath() const { return m_path; }

        // The first of these decodes the picture; a file that cannot be read
        // or decoded gives no pixels (IsLoaded false, size 0 x 0).
        bool IsLoaded() const;
        int GetWidth() const;
        int GetHeight() const;
        // glo::Assert_t outside the picture.
        std::uint32_t GetPixel(int x, int y) const;

    private:
        const Picture_t& Decoded() const;

        std::wstring m_path;
        mutable std::once_flag m_decoded;
        mutable Picture_t m_picture;
    };

    using ImagePtr_t = glo::SmartPtr_t<Image_t>;

    // Null for an empty path, else a thumbnail that decodes the file when
    // first asked.
    static ImagePtr_t FromPath(const std::wstring& path);
    static ImagePtr_t FromPicture(Picture_t picture);
};

// The link names an existing local regular file whose extension, upper-cased
// in the user's locale, is one of .BMP .ICO .GIF .JPEG .JPG .PNG .TIFF .WMF
// .EMF.
bool IsImageLink(const std::wstring& link);

// Reads the file (a regular file of at most Thumbnail_t::MaxFileBytes, opened
// without following a link) and decodes it scaled to fit the box, keeping its
// aspect ratio; a picture that fits keeps its size. An empty picture when the
// file cannot be read or decoded within the allocation limit.
Picture_t DecodePictureFile(const std::wstring& path, int maxWidth, int maxHeight);
// The same for the bytes of a picture file in memory.
Picture_t DecodePictureBytes(const std::vector<std::uint8_t>& bytes, int maxWidth, int maxHeight);

}  // namespace wdb
