#pragma once
// Conversions between a unit's own pixel layout and device-independent
// bitmaps, and the table of how each product sends its screen.
//
// Unit side: rows of bytesPerRow bytes, pixel (r, c) at bit offset c * bpp of
// row r counted from the least significant bit of the row's first
// little-endian word upward; a colour table of red, green, blue, unused
// entries, or three little-endian colour masks (red, green, blue) above 8 bits.
// Bitmap side: a 40-byte information header, RGBQUAD colour table, bottom-up
// rows padded to 32 bits, pixels packed most significant bits first.
//
// Every size is taken from the checks here before anything is allocated: a
// description or a header from outside can ask for no more than
// MaxImageBytes of pixels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace bio {

// The unit's 16-byte image description, as received.
using ImageDescription_t = std::array<std::uint8_t, 16>;

// The fields of the description the conversions use.
struct ImageDef_t {
    std::uint8_t bitsPerPixel = 0;
    std::uint8_t orientation = 0;
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    std::uint16_t bytesPerRow = 0;

    static ImageDef_t FromDescription(const ImageDescription_t& description);
};

inline constexpr std::size_t BitmapHeaderSize = 40;
// The information headers a bitmap may begin with: the 40-byte one the
// program writes and the longer ones (52, 56, 108 and 124 bytes) whose first
// 40 bytes are its fields.
constexpr bool IsKnownHeaderSize(std::uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}
// Neither the unit's buffer nor a bitmap's pixels may be larger. Units have
// screens and images of a few hundred kilobytes.
inline constexpr std::uint64_t MaxImageBytes = 64u * 1024u * 1024u;

struct BitmapInfoHeader_t {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    std::array<std::uint8_t, BitmapHeaderSize> ToBytes() const;
    // Reads the first 40 bytes; iol::Exception_t when there are fewer.
    static BitmapInfoHeader_t FromBytes(const std::uint8_t* data, std::size_t size);
};

// Bytes of one bitmap row of the given width and bit count, padded to 32 bits.
// Computed in 64 bits so that no caller cuts it.
std::uint64_t RowSize(std::uint64_t width, unsigned bitCount);

// Raises iol::Exception_t for a description whose rows or columns are not
// positive, whose bits per pixel are 0, whose rows are too short for their
// pixels, or whose buffer or bitmap would exceed MaxImageBytes;
// bio::UnsupportedImage_t for an orientation above 3 or more than 32 bits per
// pixel.
void CheckImageDef(const ImageDef_t& def);

// Bitmap width and height of a unit image in the given orientation.
void OrientedSize(const ImageDef_t& def, std::int32_t& width, std::int32_t& height);

// The colour tables of the screen formats.
enum class ColourTable_t { A, B, C, D, E, F };

struct ScreenFormat_t {
    unsigned packetLayout = 0;  // 0..3
    unsigned colourBits = 0;    // 1, 2, 4 or 8
    ColourTable_t colourTable = ColourTable_t::A;
    unsigned rawConversion = 0;  // 0 none, 1..6
};

// Product id to screen format; a product not in it has no screen download.
// The rows sorted by product id, and the same as a map (the products whose
// screens and images the program can transfer are its keys).
const std::vector<std::pair<std::uint16_t, ScreenFormat_t>>& GetScreenFormatRows();
const std::map<std::uint16_t, ScreenFormat_t>& GetScreenFormatTable();
const ScreenFormat_t* FindScreenFormat(std::uint16_t productId);

// A copy of a colour table as RGBQUAD bytes (blue, green, red, 0). Tables E
// and F are shared by all products that name them and change with every
// screenshot; a transfer works on its own copy.
std::vector<std::uint8_t> GetColourTable(ColourTable_t table);
// Replaces entry `index` of table E or F (glo::Assert_t for any other table
// or an index past its end).
void SetColourEntry(ColourTable_t table, std::size_t index, const std::array<std::uint8_t, 4>& rgbQuad);
// Zeroes tables E and F, as at program start.
void ResetWritableColourTables();

// Rewrites a screen buffer in place (its length unchanged). Raises
// iol::Exception_t when the buffer is too short for the conversion (4: fewer
// than 256 rows of 204 bytes; 3: fewer than 28 bytes; 1: not a multiple of
// 4) or the number is not 0..6.
void RawConvert(unsigned number, std::vector<std::uint8_t>& buffer);

}  // namespace bio

// Header of the bitmap for a unit image; any output may be null.
// Raises as bio::CheckImageDef.
void bio_GetBitmapHeader(const bio::ImageDescription_t& description, bio::BitmapInfoHeader_t* header,
                         std::uint32_t* imageSize, std::uint32_t* colourTableSize);

// Sizes of the unit's image data and colour entries.
void bio_GetDeviceSizes(const bio::ImageDescription_t& description, std::uint32_t* dataSize,
                        std::uint32_t* colourEntriesSize);

// Unit image to bitmap. `data` holds at least the device data size and
// `entries` the colour entries size (iol::Exception_t otherwise); `header`
// is the one bio_GetBitmapHeader gives. `pixels` and `colourTable` are
// resized to the header's image size and colour table size.
void bio_DeviceToBitmap(const bio::ImageDescription_t& description, const std::vector<std::uint8_t>& data,
                        const std::vector<std::uint8_t>& entries, const bio::BitmapInfoHeader_t& header,
                        std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& colourTable);

// Bitmap to unit image. `entries` holds the unit's colour entries (the masks
// are used above 8 bits) and is replaced by the bitmap's colour table in the
// unit's layout (three zero entries above 8 bits). `data` is resized to the
// device data size. bio::ImageMismatch_t when the bitmap does not fit the
// image or a pixel names a colour the unit does not have; iol::Exception_t
// when the pixels are fewer than the header promises.
void bio_BitmapToDevice(const bio::ImageDescription_t& description, std::vector<std::uint8_t>& data,
                        std::vector<std::uint8_t>& entries, const bio::BitmapInfoHeader_t& header,
                        const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& colourTable);
