// unity: alone (file-local names that another source of its target defines too)
#include "BIO_Exception.h"
#include "BIO_Gfx.h"
#include "IOL_Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A description laid out as the unit sends it.
bio::ImageDescription_t Description(unsigned bpp, unsigned orientation, int rows, int columns, unsigned bytesPerRow)
{
    // Value-initialised, so the bytes not set below stay 0. The 16-bit fields are stored low byte
    // first: 320 columns become 0x40, 0x01.
    bio::ImageDescription_t d{};
    d[1] = static_cast<std::uint8_t>(bpp);
    d[2] = static_cast<std::uint8_t>(orientation);
    d[4] = static_cast<std::uint8_t>(rows);
    // The cast to unsigned keeps the two's complement bits of a negative count: -5 rows are stored
    // as 0xFB, 0xFF, which lets the damaged cases carry a sign.
    d[5] = static_cast<std::uint8_t>(static_cast<unsigned>(rows) >> 8);
    d[6] = static_cast<std::uint8_t>(columns);
    d[7] = static_cast<std::uint8_t>(static_cast<unsigned>(columns) >> 8);
    d[8] = static_cast<std::uint8_t>(bytesPerRow);
    d[9] = static_cast<std::uint8_t>(bytesPerRow >> 8);
    return d;
}

// One description and the header expected from it. An odd orientation swaps the sides, so rows
// become the width. The image size is the height times a row padded to 4 bytes: 100 pixels of 4
// bits take 50 bytes, stored as 52.
struct HeaderCase {
    unsigned bpp;
    unsigned orientation;
    int rows;
    int columns;
    std::int32_t width;
    std::int32_t height;
    unsigned bitCount;
    std::uint32_t imageSize;
    // Four bytes for each colour of the bitmap's depth, not the unit's: 1 and 2 bits are widened
    // to 4, giving 16 * 4 = 64. A 24-bit bitmap has no table.
    std::uint32_t tableSize;
};

TEST(BioGfx, BitmapHeaderFollowsDepthAndOrientation)
{
    const HeaderCase cases[] = {
        {2, 0, 100, 60, 60, 100, 4, 32 * 100, 64},
        {2, 1, 100, 60, 100, 60, 4, 52 * 60, 64},
        {1, 3, 10, 7, 10, 7, 4, 8 * 7, 64},
        {8, 2, 5, 3, 3, 5, 8, 4 * 5, 1024},
        {6, 0, 2, 5, 5, 2, 6, 4 * 2, 256},
        {16, 0, 240, 320, 320, 240, 24, 960 * 240, 0},
    };
    for (const HeaderCase& c : cases) {
        // The unit's rows are padded to 32 bits as well: 60 columns of 2 bits are 120 bits, hence
        // 16 bytes.
        const auto d = Description(c.bpp, c.orientation, c.rows, c.columns, 4 * ((c.columns * c.bpp + 31) / 32));
        bio::BitmapInfoHeader_t h;
        std::uint32_t size = 0;
        std::uint32_t table = 0;
        bio_GetBitmapHeader(d, &h, &size, &table);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, c.width) << c.bpp << "/" << c.orientation;
        EXPECT_EQ(h.biHeight, c.height);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bitCount);
        EXPECT_EQ(h.biSizeImage, c.imageSize);
        EXPECT_EQ(size, c.imageSize);
        EXPECT_EQ(table, c.tableSize);
        // Each output is optional; a call with none of them serves as a plain check of the
        // description, which the next test relies on.
        bio_GetBitmapHeader(d, nullptr, nullptr, nullptr);
    }
}

TEST(BioGfx, DamagedDescriptionsRaiseBeforeAnyAllocation)
{
    // Rows and columns are signed; a row must hold its pixels; the buffer
    // and the bitmap stay under the cap.
    const bio::ImageDescription_t bad[] = {
        Description(4, 0, 0, 10, 8),      Description(4, 0, 10, -1, 8),  Description(4, 0, -5, 10, 8),
        Description(0, 0, 10, 10, 8),     Description(16, 0, 10, 10, 16), Description(16, 0, 32767, 2000, 4000),
        Description(16, 1, 32767, 32767, 65532),
    };
    // Reading the header and writing to the unit must both refuse the same descriptions, so
    // neither can be reached with sizes the other would reject.
    for (const auto& d : bad) {
        EXPECT_THROW(bio_GetBitmapHeader(d, nullptr, nullptr, nullptr), iol::Exception_t);
        Bytes data;
        Bytes entries(12, 0);
        EXPECT_THROW(bio_BitmapToDevice(d, data, entries, bio::BitmapInfoHeader_t{}, Bytes{}, Bytes{}),
                     iol::Exception_t);
    }
    // Orientations run from 0 to 3. Here the sizes are sound (10 pixels of 4 bits fit in 8 bytes),
    // so only the orientation can be the cause, and it has its own exception type.
    EXPECT_THROW(bio_GetBitmapHeader(Description(4, 4, 10, 10, 8), nullptr, nullptr, nullptr),
                 bio::UnsupportedImage_t);
}

TEST(BioGfx, DeviceSizes)
{
    std::uint32_t data = 0;
    std::uint32_t entries = 0;
    bio_GetDeviceSizes(Description(2, 0, 100, 60, 16), &data, &entries);
    // The buffer is rows times bytes per row, 100 * 16. The entries are 4 bytes for each of the
    // unit's four colours, not for the bitmap's sixteen.
    EXPECT_EQ(data, 1600u);
    EXPECT_EQ(entries, 16u);
    bio_GetDeviceSizes(Description(16, 0, 240, 320, 640), &data, &entries);
    EXPECT_EQ(data, 240u * 640u);
    // Above 8 bits the entries are three 4-byte colour masks instead of a palette.
    EXPECT_EQ(entries, 12u);
}

TEST(BioGfx, TwoBitImageKeepsTheUnitColoursFirst)
{
    const auto d = Description(2, 0, 100, 60, 16);
    bio::BitmapInfoHeader_t h;
    bio_GetBitmapHeader(d, &h, nullptr, nullptr);
    Bytes data(1600, 0);
    Bytes entries = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    Bytes pixels;
    Bytes table;
    bio_DeviceToBitmap(d, data, entries, h, pixels, table);
    ASSERT_EQ(table.size(), 64u);
    // Red and blue change places in each entry, since a bitmap stores blue first: 1, 2, 3 becomes
    // 3, 2, 1.
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 8), (Bytes{3, 2, 1, 0, 6, 5, 4, 0}));
    // Colours 4 to 15 exist only because the bitmap is 4 bits deep; no 2-bit pixel can name them,
    // and they are left black.
    EXPECT_EQ(Bytes(table.begin() + 16, table.end()), Bytes(48, 0));
    EXPECT_EQ(pixels.size(), 3200u);
}

TEST(BioGfx, OneBitRowsLandBottomUpMostSignificantFirst)
{
    const auto d = Description(1, 0, 2, 3, 4);
    Bytes data = {0x05, 0, 0, 0, 0x02, 0, 0, 0};  // row 0: 1 0 1; row 1: 0 1 0
    Bytes entries(8, 0);
    bio::BitmapInfoHeader_t h;
    bio_GetBitmapHeader(d, &h, nullptr, nullptr);
    Bytes pixels;
    Bytes table;
    bio_DeviceToBitmap(d, data, entries, h, pixels, table);
    ASSERT_EQ(pixels.size(), 8u);
    // The last stored row is the unit's first.
    EXPECT_EQ(pixels[4], 0x10);
    // The unit's lowest bit is the leftmost pixel, while a bitmap puts the left pixel in the high
    // half of a byte. Row 1 0 1 therefore gives 0x10 for the first two pixels and 0x10 for the
    // third with its padding.
    EXPECT_EQ(pixels[5], 0x10);
    EXPECT_EQ(pixels[0], 0x01);
    EXPECT_EQ(pixels[1], 0x00);
}

TEST(BioGfx, FiveSixFiveThroughBothWays)
{
    const auto d = Description(16, 0, 1, 2, 4);
    // The masks for red, green and blue, low byte first: 0xF800, 0x07E0 and 0x001F.
    Bytes entries = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    Bytes data = {0xFF, 0xFF, 0x00, 0x00};
    bio::BitmapInfoHeader_t h;
    bio_GetBitmapHeader(d, &h, nullptr, nullptr);
    Bytes pixels;
    Bytes table;
    bio_DeviceToBitmap(d, data, entries, h, pixels, table);
    ASSERT_EQ(pixels.size(), 8u);
    // Each channel is shifted up and its low bits stay 0, so white reads F8 FC F8 rather than FF
    // FF FF. The last two of the 8 bytes are row padding.
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 6), (Bytes{0xF8, 0xFC, 0xF8, 0, 0, 0}));
    EXPECT_TRUE(table.empty());

    // White and a pure red, written from 24 bits; the odd column goes to the
    // upper half of the word.
    Bytes white = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0, 0};
    Bytes out;
    Bytes unitEntries = entries;
    bio_BitmapToDevice(d, out, unitEntries, h, white, Bytes{});
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0x00, 0xF8}));
    // Writing direct colour leaves the entries zeroed, so the call overwrites the masks it was
    // handed.
    EXPECT_EQ(unitEntries, Bytes(12, 0));

    // The same from a 32-bit bitmap.
    bio::BitmapInfoHeader_t h32 = h;
    // Two 32-bit pixels take 8 bytes, the same as the padded 24-bit row, so the image size copied
    // from h still holds.
    h32.biBitCount = 32;
    Bytes white32 = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00};
    // The call above cleared the masks, so they are put back before the next one.
    unitEntries = entries;
    bio_BitmapToDevice(d, out, unitEntries, h32, white32, Bytes{});
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0x00, 0xF8}));
}

TEST(BioGfx, EveryOrientationRoundTripsTheUnitBuffer)
{
    for (unsigned bpp : {1u, 2u, 4u, 8u, 16u}) {
        for (unsigned o = 0; o < 4; ++o) {
            const int rows = 5;
            const int columns = 7;
            const unsigned bytesPerRow = 4 * ((columns * bpp + 31) / 32);
            const auto d = Description(bpp, o, rows, columns, bytesPerRow);
            Bytes data(rows * bytesPerRow, 0);
            // Seeded afresh for each combination, so a failing depth and orientation gives the
            // same pixels again.
            std::uint32_t seed = 12345;
            for (int i = 0; i < rows; ++i) {
                for (int j = 0; j < columns; ++j) {
                    seed = seed * 1103515245u + 12345u;
                    // The value is taken from bit 8 upwards because the lowest bit of this
                    // generator merely alternates: multiplier and increment are both odd.
                    std::uint32_t v = (seed >> 8) & ((1u << bpp) - 1u);
                    const unsigned bit = j * bpp;
                    for (unsigned k = 0; k < bpp; ++k) {
                        if ((v >> k) & 1u) {
                            // Pixels fill each byte from its lowest bit. At 2 bits, column 5
                            // starts at bit 10, which is bit 2 of byte 1. Padding bits stay 0, and
                            // the comparison of whole buffers below needs them to come back as 0.
                            data[i * bytesPerRow + (bit + k) / 8] |= static_cast<std::uint8_t>(1u << ((bit + k) % 8));
                        }
                    }
                }
            }
            Bytes entries(bpp <= 8 ? (4u << bpp) : 12u, 0);
            if (bpp > 8) {
                entries = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
            } else {
                for (std::size_t k = 0; k < entries.size(); ++k) {
                    // The fourth byte of an entry is the reserved one of a bitmap colour and stays
                    // 0; the other three vary, so swapped channels would show.
                    entries[k] = (k % 4 == 3) ? 0 : static_cast<std::uint8_t>(k * 7);
                }
            }
            bio::BitmapInfoHeader_t h;
            bio_GetBitmapHeader(d, &h, nullptr, nullptr);
            Bytes pixels;
            Bytes table;
            bio_DeviceToBitmap(d, data, entries, h, pixels, table);
            Bytes back;
            Bytes backEntries = entries;
            bio_BitmapToDevice(d, back, backEntries, h, pixels, table);
            EXPECT_EQ(back, data) << "bpp " << bpp << " orientation " << o;
            // Only palettes survive the round trip; for 16 bits the masks come back as zeros.
            if (bpp <= 8) {
                EXPECT_EQ(backEntries, entries) << "bpp " << bpp;
            }
        }
    }
}

TEST(BioGfx, OrientationOnePlacesUnitRowsAsBitmapColumns)
{
    // Unit 2 rows x 3 columns, 8 bits; orientation 1: x = i, y = j.
    const auto d = Description(8, 1, 2, 3, 4);
    Bytes data = {1, 2, 3, 0, 4, 5, 6, 0};
    Bytes entries(1024, 0);
    bio::BitmapInfoHeader_t h;
    bio_GetBitmapHeader(d, &h, nullptr, nullptr);
    Bytes pixels;
    Bytes table;
    bio_DeviceToBitmap(d, data, entries, h, pixels, table);
    // The bitmap is 2 wide and 3 high, each row padded to 4 bytes. Its first stored row is the
    // unit's column 0, the values 1 and 4.
    EXPECT_EQ(pixels, (Bytes{1, 4, 0, 0, 2, 5, 0, 0, 3, 6, 0, 0}));
}

TEST(BioGfx, WritingRejectsBitmapsThatDoNotFit)
{
    const auto d = Description(2, 0, 2, 3, 4);
    bio::BitmapInfoHeader_t h;
    bio_GetBitmapHeader(d, &h, nullptr, nullptr);
    Bytes entries(16, 0);
    Bytes out;
    // Index 4 names a colour a 2-bit unit lacks.
    Bytes pixels = {0x40, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_THROW(bio_BitmapToDevice(d, out, entries, h, pixels, Bytes(64, 0)), bio::ImageMismatch_t);
    // Fewer pixels than the header promises.
    EXPECT_THROW(bio_BitmapToDevice(d, out, entries, h, Bytes(7, 0), Bytes(64, 0)), iol::Exception_t);
    bio::BitmapInfoHeader_t wide = h;
    // Four 4-bit pixels still fit in a 4-byte row, so 8 bytes remain enough and only the width is
    // wrong.
    wide.biWidth = 4;
    EXPECT_THROW(bio_BitmapToDevice(d, out, entries, wide, Bytes(8, 0), Bytes(64, 0)), bio::ImageMismatch_t);
    bio::BitmapInfoHeader_t deep = h;
    // The 24 bytes passed are two rows of 9 bytes padded to 12, so the depth is refused and not a
    // lack of pixels.
    deep.biBitCount = 24;
    EXPECT_THROW(bio_BitmapToDevice(d, out, entries, deep, Bytes(24, 0), Bytes{}), bio::ImageMismatch_t);
}

TEST(BioGfx, HeaderBytesRoundTrip)
{
    bio::BitmapInfoHeader_t h;
    h.biWidth = 320;
    h.biHeight = -240;
    h.biBitCount = 24;
    h.biSizeImage = 0x12345678;
    const auto bytes = h.ToBytes();
    // biSize was not set above: a new header already carries its own length of 40.
    EXPECT_EQ(bytes[0], 40);
    EXPECT_EQ(bytes[4], 0x40);
    EXPECT_EQ(bytes[5], 0x01);
    // Byte 11 is the top byte of the height at offset 8; -240 is 0xFFFFFF10, so the sign must
    // reach it.
    EXPECT_EQ(bytes[11], 0xFF);
    const auto back = bio::BitmapInfoHeader_t::FromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(back.biHeight, -240);
    EXPECT_EQ(back.biSizeImage, 0x12345678u);
    // One byte short of a whole header is refused rather than read in part.
    EXPECT_THROW(bio::BitmapInfoHeader_t::FromBytes(bytes.data(), 39), iol::Exception_t);
}

}  // namespace
