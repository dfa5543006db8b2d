/*
 * Converts images between a unit's packed pixel rows and bitmaps, pixel by pixel in both
 * directions. The raw description is decoded into an ImageDef_t, and CheckImageDef must accept it
 * before its numbers size a buffer or steer a loop. Place then maps a unit pixel to its bitmap
 * position, while the bit helpers fetch and store the values. Up to 8 bits a pixel is a palette
 * index and the entries are colours; above that it is a colour, and the entries are three masks.
 * Nothing is kept between calls, so the caller passes the same description each time.
 */
#include "BIO_Gfx.h"

#include "BIO_Exception.h"
#include "GLO_Exception.h"
#include "IOL_Exception.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace bio {

namespace {

// Put together byte by byte, so neither the alignment of p nor the byte order of the host matters.
// Four bytes must be readable.
std::uint32_t Read32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Write32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Shifting a 32-bit value by 32 is undefined, hence the separate case. Mask(4) is 15 and Mask(0)
// is 0.
std::uint32_t Mask(unsigned bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }

// `count` (at most 32) bits at `bitOffset`, least significant bit first, of a
// row whose bytes the caller has checked.
std::uint32_t GetLsbBits(const std::uint8_t* row, std::uint64_t bitOffset, unsigned count)
{
    const std::uint64_t first = bitOffset / 8;
    const unsigned shift = static_cast<unsigned>(bitOffset % 8);
    // Bytes touched by the field, rounded up. Twelve bits at offset 6 give shift 6 and (6 + 12 +
    // 7) / 8 = 3 bytes, as bits 6 to 17 reach into the third.
    const unsigned bytes = (shift + count + 7) / 8;
    // 64 bits are needed: 32 bits at shift 7 span 39 bits, which is five bytes.
    std::uint64_t acc = 0;
    for (unsigned k = 0; k < bytes; ++k) {
        acc |= static_cast<std::uint64_t>(row[first + k]) << (8 * k);
    }
    return static_cast<std::uint32_t>(acc >> shift) & Mask(count);
}

// The counterpart of GetLsbBits. It only sets bits, so the row must start as zeros and each pixel
// may be written once. The value is masked so that surplus bits cannot reach the next pixel.
void OrLsbBits(std::uint8_t* row, std::uint64_t bitOffset, unsigned count, std::uint32_t value)
{
    const std::uint64_t first = bitOffset / 8;
    const unsigned shift = static_cast<unsigned>(bitOffset % 8);
    const unsigned bytes = (shift + count + 7) / 8;
    const std::uint64_t acc = static_cast<std::uint64_t>(value & Mask(count)) << shift;
    for (unsigned k = 0; k < bytes; ++k) {
        row[first + k] |= static_cast<std::uint8_t>(acc >> (8 * k));
    }
}

// Bitmap pixels of at most 8 bits: most significant bits first in each byte.
std::uint32_t GetMsbBits(const std::uint8_t* row, std::uint64_t bitOffset, unsigned count)
{
    std::uint32_t v = 0;
    // Goes bit by bit because a pixel of 3, 5, 6 or 7 bits may cross a byte boundary. With 4 bits
    // at offset 4, the byte 0x3A gives 0xA.
    for (unsigned k = 0; k < count; ++k) {
        const std::uint64_t bit = bitOffset + k;
        v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

void OrMsbBits(std::uint8_t* row, std::uint64_t bitOffset, unsigned count, std::uint32_t value)
{
    // Pixels of 1, 2, 4 or 8 bits never cross a byte, so one shift will do: for 4 bits, offset 0
    // shifts by 4 and offset 4 by 0. The other widths take the loop below. A count of 0 would
    // divide by zero, but BitmapBitCount gives at least 4.
    if (8 % count == 0) {
        row[bitOffset / 8] |= static_cast<std::uint8_t>((value & Mask(count)) << (8 - count - bitOffset % 8));
        return;
    }
    for (unsigned k = 0; k < count; ++k) {
        if ((value >> (count - 1 - k)) & 1u) {
            const std::uint64_t bit = bitOffset + k;
            row[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
}

// Where a colour component sits in a pixel: its lowest bit and its number of bits. The mask 0xF800
// gives shift 11 and width 5.
struct MaskShape_t {
    unsigned shift = 0;
    unsigned width = 0;
};

MaskShape_t ShapeOf(std::uint32_t mask)
{
    MaskShape_t shape;
    // Without this the search for the lowest set bit would never find one. Width 0 makes the
    // component read and write as 0.
    if (mask == 0) {
        return shape;
    }
    while (((mask >> shape.shift) & 1u) == 0) {
        ++shape.shift;
    }
    // The bound of 32 stops a mask that reaches bit 31 from being shifted by its full width. Only
    // the lowest unbroken run of ones counts.
    while (shape.shift + shape.width < 32 && ((mask >> (shape.shift + shape.width)) & 1u) != 0) {
        ++shape.width;
    }
    return shape;
}

// A component of `width` bits to the top of a byte, and back.
std::uint8_t ToByte(std::uint32_t component, unsigned width)
{
    // The low bits are filled with zeros, not scaled: a full 5-bit component, 31, becomes 248 and
    // not 255. From 10 bits the lowest two are dropped.
    return static_cast<std::uint8_t>(width <= 8 ? component << (8 - width) : component >> (width - 8));
}

std::uint32_t FromByte(std::uint8_t byte, unsigned width)
{
    // Undoes ToByte: 248 at 5 bits is 31 again. Above 8 bits the lost low bits stay zero, so 255
    // at 10 bits gives 1020.
    return width <= 8 ? static_cast<std::uint32_t>(byte) >> (8 - width) : static_cast<std::uint32_t>(byte)
                                                                              << (width - 8);
}

// Bitmap position of unit pixel (i, j).
void Place(const ImageDef_t& def, std::int64_t i, std::int64_t j, std::int64_t& x, std::int64_t& y)
{
    // y counts rows in stored order, and a bitmap of positive height is stored bottom row first.
    // With 2 rows and 3 columns, unit pixel (0, 0) goes to x, y = (0, 1), (0, 0), (2, 0) and (1,
    // 2) for orientations 0 to 3. The default case stands for 3, as CheckImageDef refuses anything
    // larger.
    const std::int64_t r = def.rows;
    const std::int64_t c = def.columns;
    switch (def.orientation) {
    case 0: x = j; y = r - 1 - i; break;
    case 1: x = i; y = j; break;
    case 2: x = c - 1 - j; y = i; break;
    default: x = r - 1 - i; y = c - 1 - j; break;
    }
}

// 1 to 3 bits widen to 4, 4 to 8 stay as they are, and anything deeper becomes 24.
unsigned BitmapBitCount(unsigned bpp) { return bpp < 4 ? 4 : (bpp > 8 ? 24 : bpp); }

// Four bytes per colour up to 8 bits, otherwise three masks of four bytes: 64 bytes at 4 bits, 12
// at 16 bits.
std::uint64_t DeviceEntriesSize(unsigned bpp) { return bpp <= 8 ? 4ull << bpp : 12; }

}  // namespace

// Only decodes, low byte first, and accepts everything. Rows and columns are signed, so 0x8000 and
// above turn negative, which CheckImageDef rejects later.
ImageDef_t ImageDef_t::FromDescription(const ImageDescription_t& d)
{
    ImageDef_t def;
    def.bitsPerPixel = d[1];
    def.orientation = d[2];
    def.rows = static_cast<std::int16_t>(static_cast<std::uint16_t>(d[4] | (d[5] << 8)));
    def.columns = static_cast<std::int16_t>(static_cast<std::uint16_t>(d[6] | (d[7] << 8)));
    def.bytesPerRow = static_cast<std::uint16_t>(d[8] | (d[9] << 8));
    return def;
}

// Written field by field, so the result depends on neither the padding of the struct nor the byte
// order of the host.
std::array<std::uint8_t, BitmapHeaderSize> BitmapInfoHeader_t::ToBytes() const
{
    std::array<std::uint8_t, BitmapHeaderSize> b{};
    Write32(&b[0], biSize);
    Write32(&b[4], static_cast<std::uint32_t>(biWidth));
    Write32(&b[8], static_cast<std::uint32_t>(biHeight));
    b[12] = static_cast<std::uint8_t>(biPlanes);
    b[13] = static_cast<std::uint8_t>(biPlanes >> 8);
    b[14] = static_cast<std::uint8_t>(biBitCount);
    b[15] = static_cast<std::uint8_t>(biBitCount >> 8);
    Write32(&b[16], biCompression);
    Write32(&b[20], biSizeImage);
    Write32(&b[24], static_cast<std::uint32_t>(biXPelsPerMeter));
    Write32(&b[28], static_cast<std::uint32_t>(biYPelsPerMeter));
    Write32(&b[32], biClrUsed);
    Write32(&b[36], biClrImportant);
    return b;
}

BitmapInfoHeader_t BitmapInfoHeader_t::FromBytes(const std::uint8_t* b, std::size_t size)
{
    if (size < BitmapHeaderSize) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    BitmapInfoHeader_t h;
    // Taken as it stands: a longer header has the same first 40 bytes, and the caller must check
    // biSize before using it as an offset.
    h.biSize = Read32(&b[0]);
    h.biWidth = static_cast<std::int32_t>(Read32(&b[4]));
    h.biHeight = static_cast<std::int32_t>(Read32(&b[8]));
    h.biPlanes = static_cast<std::uint16_t>(b[12] | (b[13] << 8));
    h.biBitCount = static_cast<std::uint16_t>(b[14] | (b[15] << 8));
    h.biCompression = Read32(&b[16]);
    h.biSizeImage = Read32(&b[20]);
    h.biXPelsPerMeter = static_cast<std::int32_t>(Read32(&b[24]));
    h.biYPelsPerMeter = static_cast<std::int32_t>(Read32(&b[28]));
    h.biClrUsed = Read32(&b[32]);
    h.biClrImportant = Read32(&b[36]);
    return h;
}

// Bitmap rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits, so (120 + 31)
// / 32 = 4 words or 16 bytes.
std::uint64_t RowSize(std::uint64_t width, unsigned bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// Has to agree with Place: in orientations 1 and 3 x runs over the unit's rows, so the two sides
// change places.
void OrientedSize(const ImageDef_t& def, std::int32_t& width, std::int32_t& height)
{
    const bool swapped = def.orientation == 1 || def.orientation == 3;
    width = swapped ? def.rows : def.columns;
    height = swapped ? def.columns : def.rows;
}

// The conversions index their buffers without further checks and rely on what is established here:
// positive sizes, rows long enough for their pixels and capped totals. An orientation or depth
// beyond the range throws UnsupportedImage_t; contradictory numbers throw iol::Exception_t.
void CheckImageDef(const ImageDef_t& def)
{
    // A pixel is at most one 32-bit word of the unit's rows.
    if (def.orientation > 3 || def.bitsPerPixel > 32) {
        throw UnsupportedImage_t(__FILE__, __LINE__);
    }
    if (def.rows <= 0 || def.columns <= 0 || def.bitsPerPixel == 0) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(def.rows);
    const std::uint64_t columns = static_cast<std::uint64_t>(def.columns);
    // 320 columns of 4 bits need 160 bytes per row. With fewer, the last pixels would be read from
    // the next row or past the buffer.
    if (static_cast<std::uint64_t>(def.bytesPerRow) * 8 < columns * def.bitsPerPixel) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    OrientedSize(def, width, height);
    const std::uint64_t bitmapBytes =
        RowSize(static_cast<std::uint64_t>(width), BitmapBitCount(def.bitsPerPixel)) * static_cast<std::uint64_t>(height);
    // Both sides are capped, because the bitmap can be the larger one: a 1-bit image grows
    // fourfold when it is widened to 4 bits.
    if (rows * def.bytesPerRow > MaxImageBytes || bitmapBytes > MaxImageBytes) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
}

}  // namespace bio

using bio::BitmapInfoHeader_t;
using bio::ImageDef_t;

void bio_GetBitmapHeader(const bio::ImageDescription_t& description, BitmapInfoHeader_t* header,
                         std::uint32_t* imageSize, std::uint32_t* colourTableSize)
{
    // Outputs passed as null are skipped, but the description is checked in any case. An upright
    // 1-bit image of 32 rows and 64 columns gives 4 bits per pixel, rows of 32 bytes, an image
    // size of 1024 and a table of 64.
    const ImageDef_t def = ImageDef_t::FromDescription(description);
    bio::CheckImageDef(def);
    std::int32_t width = 0;
    std::int32_t height = 0;
    bio::OrientedSize(def, width, height);
    const unsigned bitCount = bio::BitmapBitCount(def.bitsPerPixel);
    // CheckImageDef capped it well below 32 bits.
    const auto size =
        static_cast<std::uint32_t>(bio::RowSize(static_cast<std::uint64_t>(width), bitCount) * static_cast<std::uint32_t>(height));
    if (header != nullptr) {
        *header = BitmapInfoHeader_t{};
        header->biWidth = width;
        header->biHeight = height;
        header->biBitCount = static_cast<std::uint16_t>(bitCount);
        header->biSizeImage = size;
    }
    if (imageSize != nullptr) {
        *imageSize = size;
    }
    if (colourTableSize != nullptr) {
        *colourTableSize = bitCount <= 8 ? (4u << bitCount) : 0u;
    }
}

void bio_GetDeviceSizes(const bio::ImageDescription_t& description, std::uint32_t* dataSize,
                        std::uint32_t* colourEntriesSize)
{
    // The data size is at most 32767 * 65535, which still fits 32 bits.
    const ImageDef_t def = ImageDef_t::FromDescription(description);
    bio::CheckImageDef(def);
    if (dataSize != nullptr) {
        *dataSize = static_cast<std::uint32_t>(def.rows) * def.bytesPerRow;
    }
    if (colourEntriesSize != nullptr) {
        *colourEntriesSize = static_cast<std::uint32_t>(bio::DeviceEntriesSize(def.bitsPerPixel));
    }
}

void bio_DeviceToBitmap(const bio::ImageDescription_t& description, const std::vector<std::uint8_t>& data,
                        const std::vector<std::uint8_t>& entries, const BitmapInfoHeader_t& header,
                        std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& colourTable)
{
    const ImageDef_t def = ImageDef_t::FromDescription(description);
    BitmapInfoHeader_t expected;
    std::uint32_t tableSize = 0;
    // This also runs CheckImageDef, so the description is known to be sound from here on. The
    // caller's header must carry the size and depth computed here.
    bio_GetBitmapHeader(description, &expected, nullptr, &tableSize);
    GLO_ASSERT(header.biWidth == expected.biWidth && header.biHeight == expected.biHeight &&
               header.biBitCount == expected.biBitCount);
    const unsigned bpp = def.bitsPerPixel;
    const std::uint64_t rows = static_cast<std::uint64_t>(def.rows);
    // Tested once for the whole image; the loops below read data and entries without looking
    // again.
    if (data.size() < rows * def.bytesPerRow || entries.size() < bio::DeviceEntriesSize(bpp)) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    bio::MaskShape_t shapes[3];
    if (bpp > 8) {
        for (int k = 0; k < 3; ++k) {
            shapes[k] = bio::ShapeOf(bio::Read32(&entries[4 * k]));
        }
    }
    const std::uint64_t rowSize = bio::RowSize(static_cast<std::uint64_t>(header.biWidth), header.biBitCount);
    // The zeros are required, as OrMsbBits only adds bits. They also fill the padding at the end
    // of the rows.
    pixels.assign(expected.biSizeImage, 0);
    // Every depth the program takes (CheckImageDef): indices up to 8 bits,
    // colours through the masks above.
    for (std::int64_t i = 0; i < def.rows; ++i) {
        const std::uint8_t* unitRow = data.data() + static_cast<std::uint64_t>(i) * def.bytesPerRow;
        for (std::int64_t j = 0; j < def.columns; ++j) {
            const std::uint32_t v = bio::GetLsbBits(unitRow, static_cast<std::uint64_t>(j) * bpp, bpp);
            std::int64_t x = 0;
            std::int64_t y = 0;
            bio::Place(def, i, j, x, y);
            std::uint8_t* row = pixels.data() + static_cast<std::uint64_t>(y) * rowSize;
            if (bpp <= 8) {
                bio::OrMsbBits(row, static_cast<std::uint64_t>(x) * header.biBitCount, header.biBitCount, v);
            } else {
                std::uint8_t* p = row + static_cast<std::uint64_t>(x) * 3;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t component = (v >> shapes[k].shift) & bio::Mask(shapes[k].width);
                    // A 24-bit bitmap stores blue, green, red, so the component of the first mask
                    // goes to the third byte.
                    p[2 - k] = bio::ToByte(component, shapes[k].width);
                }
            }
        }
    }
    // The table can have more entries than the image has colours: a 1-bit image fills 2 of 16, and
    // the other 14 stay black.
    colourTable.assign(tableSize, 0);
    if (bpp <= 8) {
        const std::size_t count = std::size_t{1} << bpp;
        for (std::size_t k = 0; k < count && 4 * k + 3 < colourTable.size(); ++k) {
            // Bytes 0 and 2 change places, since bitmap tables keep blue first. The fourth byte
            // stays zero.
            colourTable[4 * k] = entries[4 * k + 2];
            colourTable[4 * k + 1] = entries[4 * k + 1];
            colourTable[4 * k + 2] = entries[4 * k];
        }
    }
}

void bio_BitmapToDevice(const bio::ImageDescription_t& description, std::vector<std::uint8_t>& data,
                        std::vector<std::uint8_t>& entries, const BitmapInfoHeader_t& header,
                        const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& colourTable)
{
    // `entries` works both ways: above 8 bits it brings in the unit's masks, and on return it
    // holds the colours for the unit. An exception during the pixel loop leaves `data` partly
    // filled.
    const ImageDef_t def = ImageDef_t::FromDescription(description);
    bio::CheckImageDef(def);
    const unsigned bpp = def.bitsPerPixel;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bio::OrientedSize(def, width, height);
    const unsigned bc = header.biBitCount;
    // The bitmap's depth need not equal the unit's: an 8-bit bitmap can go to a 4-bit image as
    // long as its indices stay below 16.
    const bool bitCountFits = bpp <= 8 ? (bc >= 1 && bc <= 8) : (bc == 24 || bc == 32);
    if (header.biWidth != width || header.biHeight != height || !bitCountFits || header.biCompression != 0) {
        throw bio::ImageMismatch_t(__FILE__, __LINE__);
    }
    const std::uint64_t rowSize = bio::RowSize(static_cast<std::uint64_t>(width), bc);
    // Extra bytes after the last row are accepted and ignored.
    if (pixels.size() < rowSize * static_cast<std::uint64_t>(height)) {
        throw iol::Exception_t(__FILE__, __LINE__);
    }
    const std::uint64_t entriesSize = bio::DeviceEntriesSize(bpp);
    if (entries.size() < entriesSize) {
        // Entries that are absent count as zero; as masks they give width 0, so their components
        // come out as 0.
        entries.resize(entriesSize, 0);
    }
    bio::MaskShape_t shapes[3];
    if (bpp > 8) {
        for (int k = 0; k < 3; ++k) {
            // The masks have to be read here, before the entries are cleared further down.
            shapes[k] = bio::ShapeOf(bio::Read32(&entries[4 * k]));
        }
    }
    // OrLsbBits needs zeros to start from, and bytes past the last pixel of a row stay zero.
    data.assign(static_cast<std::uint64_t>(def.rows) * def.bytesPerRow, 0);
    const unsigned unitBits = std::min(bpp, 32u);
    for (std::int64_t i = 0; i < def.rows; ++i) {
        std::uint8_t* unitRow = data.data() + static_cast<std::uint64_t>(i) * def.bytesPerRow;
        for (std::int64_t j = 0; j < def.columns; ++j) {
            std::int64_t x = 0;
            std::int64_t y = 0;
            bio::Place(def, i, j, x, y);
            const std::uint8_t* row = pixels.data() + static_cast<std::uint64_t>(y) * rowSize;
            std::uint32_t v = 0;
            if (bpp <= 8) {
                v = bio::GetMsbBits(row, static_cast<std::uint64_t>(x) * bc, bc);
                // An index past the unit's colours would spill into the
                // neighbouring pixel.
                if (v >= (1u << bpp)) {
                    throw bio::ImageMismatch_t(__FILE__, __LINE__);
                }
            } else {
                // Steps of 3 or 4 bytes; the fourth byte of a 32-bit pixel is not used.
                const std::uint8_t* p = row + static_cast<std::uint64_t>(x) * (bc / 8);
                for (int k = 0; k < 3; ++k) {
                    // With the first mask 0xF800, a red byte of 200 becomes 200 >> 3 = 25 and
                    // lands as 25 << 11 = 0xC800.
                    v |= (bio::FromByte(p[2 - k], shapes[k].width) & bio::Mask(shapes[k].width)) << shapes[k].shift;
                }
            }
            bio::OrLsbBits(unitRow, static_cast<std::uint64_t>(j) * bpp, unitBits, v);
        }
    }
    // Only the part this depth uses is cleared; a longer vector keeps its tail. Above 8 bits
    // nothing is filled in afterwards, so the masks are returned as zeros.
    std::fill(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entriesSize), 0);
    if (bpp <= 8) {
        // A bitmap for a 1- or 2-bit image carries 16 entries, of which only
        // the unit's own colours are kept.
        const std::size_t count = std::min<std::size_t>(colourTable.size() / 4, std::size_t{1} << bpp);
        // A table shorter than the unit's palette leaves the remaining colours at zero.
        for (std::size_t k = 0; k < count; ++k) {
            // The reverse of the exchange in bio_DeviceToBitmap, so a table that goes out and
            // comes back keeps its colours.
            entries[4 * k] = colourTable[4 * k + 2];
            entries[4 * k + 1] = colourTable[4 * k + 1];
            entries[4 * k + 2] = colourTable[4 * k];
        }
    }
}
