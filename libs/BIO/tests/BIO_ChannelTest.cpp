// The image channel against the simulated unit.
#include "BIO_Channel.h"
#include "BIO_Exception.h"
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "IOL_Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out the 16-byte image description: bits per pixel in byte 1, orientation in byte 2, then
// rows, columns and bytes per row as 16-bit values, low byte first. Bytes 0, 3 and 15 are set to
// nonzero values so that the list test, which compares the whole array, notices if they are lost.
std::array<std::uint8_t, 16> Description(unsigned bpp, unsigned orientation, int rows, int columns,
                                         unsigned bytesPerRow)
{
    std::array<std::uint8_t, 16> d{};
    d[0] = 0xA5;
    d[1] = static_cast<std::uint8_t>(bpp);
    d[2] = static_cast<std::uint8_t>(orientation);
    d[3] = 0x5A;
    d[4] = static_cast<std::uint8_t>(rows);
    d[5] = static_cast<std::uint8_t>(static_cast<unsigned>(rows) >> 8);
    d[6] = static_cast<std::uint8_t>(columns);
    d[7] = static_cast<std::uint8_t>(static_cast<unsigned>(columns) >> 8);
    d[8] = static_cast<std::uint8_t>(bytesPerRow);
    d[9] = static_cast<std::uint8_t>(bytesPerRow >> 8);
    d[15] = 0x77;
    return d;
}

// Builds an image whose content depends only on its arguments, so a test can make the same one
// twice and compare.
gpssim::SimImage_t MakeImage(std::uint16_t id, unsigned bpp, unsigned orientation, int rows, int columns)
{
    gpssim::SimImage_t image;
    image.id = id;
    image.category = 1;
    image.name = "image " + std::to_string(id);
    // Rows are padded to whole 32-bit words: 13 columns of 1 bit take 4 bytes, 60 columns of 2
    // bits take 16.
    const unsigned bytesPerRow = 4 * ((columns * bpp + 31) / 32);
    image.description = Description(bpp, orientation, rows, columns, bytesPerRow);
    if (bpp <= 8) {
        // One four-byte entry per pixel value. The products wrap at 256, but the odd factors keep
        // all entries different even with 256 of them.
        for (unsigned k = 0; k < (1u << bpp); ++k) {
            image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(k * 3), static_cast<std::uint8_t>(k * 5),
                                                       static_cast<std::uint8_t>(k * 7), 0});
        }
    } else {
        // Deeper images hold three 32-bit masks here instead of colours, low byte first: 0xF800,
        // 0x07E0 and 0x001F, the 5-6-5 split.
        image.palette = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    }
    // Pixels only where the row has them, so that a round trip keeps the
    // padding zero.
    image.pixels.assign(static_cast<std::size_t>(rows) * bytesPerRow, 0);
    std::uint32_t seed = id;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            // Relies on unsigned arithmetic wrapping. The value is taken from bit 9 upward because
            // the lowest bits of such a generator repeat after very few steps.
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t v = (seed >> 9) & ((1u << bpp) - 1u);
            const unsigned bit = static_cast<unsigned>(j) * bpp;
            // Packs the value lowest bit first, counting upward from the low bit of the row's
            // first byte. At 4 bits per pixel, column 3 starts at bit 12, the high half of byte 1.
            for (unsigned k = 0; k < bpp; ++k) {
                if ((v >> k) & 1u) {
                    image.pixels[i * bytesPerRow + (bit + k) / 8] |= static_cast<std::uint8_t>(1u << ((bit + k) % 8));
                }
            }
        }
    }
    return image;
}

// Records each step so a test can see the pieces.
class RecordingProgress_t : public thr::Progress_t {
public:
    RecordingProgress_t() : thr::Progress_t(0xFFFFFFFFu) {}
    // Still forwards to the base class, so that GetPosition gives the total the round-trip test
    // compares.
    void Advance(std::uint32_t delta) override
    {
        steps.push_back(delta);
        thr::Progress_t::Advance(delta);
    }
    std::vector<std::uint32_t> steps;
};

// Members are constructed before the constructor body, so the device folder exists when CreateUnit
// runs. The channel is not a member: each test makes its own, after putting its first images on
// the unit.
class BioChannel : public ::testing::Test {
protected:
    BioChannel() { gpssim::CreateUnit("unit", gpssim::DefaultUnit(), false); }

    // Fetches a fresh list on every call. A missing id is recorded as a failure but does not stop
    // the test, which goes on with a default image.
    bio::Image_t Find(bio::Channel_t& channel, std::uint16_t id)
    {
        for (const bio::Image_t& image : channel.GetImageList()) {
            if (image.imageId == id) {
                return image;
            }
        }
        ADD_FAILURE() << "no image " << id;
        return {};
    }

    std::filesystem::path Entry() const { return gpssim::EntryPath("unit"); }

    // Declared first, so it outlives the link; the event must likewise come before the link that
    // is built from it.
    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
};

TEST_F(BioChannel, ListNamesImagesAndTheirCategories)
{
    gpssim::PutImageCategory(Entry(), 1, "Start-up");
    gpssim::PutImageCategory(Entry(), 2, "Symbols");
    gpssim::SimImage_t first = MakeImage(5, 4, 0, 3, 3);
    gpssim::SimImage_t second = MakeImage(9, 8, 1, 2, 2);
    // The list shows this flag inverted: 1 on the unit is expected back as false, and the
    // untouched default of the first image as true.
    second.flag = 1;
    second.category = 3;  // a category the unit does not name
    gpssim::PutImage(Entry(), first);
    gpssim::PutImage(Entry(), second);

    bio::Channel_t channel(link);
    const bio::ImageList_t list = channel.GetImageList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].imageId, 5);
    EXPECT_TRUE(list[0].flag);
    EXPECT_EQ(list[0].name, L"image 5");
    EXPECT_EQ(list[0].category, 1);
    EXPECT_EQ(list[0].categoryName, L"Start-up");
    EXPECT_EQ(list[0].description, first.description);
    EXPECT_FALSE(list[1].flag);
    EXPECT_EQ(list[1].categoryName, L"");
}

TEST_F(BioChannel, UnitWithoutCategoriesGivesEmptyCategoryNames)
{
    gpssim::PutImage(Entry(), MakeImage(5, 4, 0, 3, 3));
    bio::Channel_t channel(link);
    const bio::ImageList_t list = channel.GetImageList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].categoryName, L"");
}

TEST_F(BioChannel, OrientationAboveThreeIsUnsupported)
{
    gpssim::SimImage_t image = MakeImage(5, 4, 0, 3, 3);
    // Byte 2 is the orientation, for which 0 to 3 are accepted. The listing itself throws, so one
    // such image is enough to fail the whole list.
    image.description[2] = 4;
    gpssim::PutImage(Entry(), image);
    bio::Channel_t channel(link);
    EXPECT_THROW(channel.GetImageList(), bio::UnsupportedImage_t);
}

TEST_F(BioChannel, ImageReadAndWrittenBackIsByteIdenticalOnTheUnit)
{
    // Covers each of the depths 1, 2, 4, 8 and 16 and all four orientations, with widths that
    // leave padding in several of the rows. The loop pairs list and array by index, so it needs
    // the list in the order of these ids.
    const gpssim::SimImage_t images[] = {
        MakeImage(1, 1, 0, 9, 13), MakeImage(2, 2, 1, 100, 60), MakeImage(3, 4, 2, 17, 30),
        MakeImage(4, 8, 3, 11, 21), MakeImage(5, 16, 1, 24, 32),
    };
    for (const auto& image : images) {
        gpssim::PutImage(Entry(), image);
    }
    bio::Channel_t channel(link);
    const bio::ImageList_t list = channel.GetImageList();
    ASSERT_EQ(list.size(), std::size(images));
    for (std::size_t n = 0; n < list.size(); ++n) {
        const gpssim::SimImage_t& original = images[n];
        const bio::Image_t& image = list[n];
        Bytes info;
        Bytes bits;
        RecordingProgress_t read;
        channel.GetImage(image, info, bits, read);
        // Progress counts the bytes of the unit's pixels, not those of the bitmap made from them.
        EXPECT_EQ(read.GetPosition(), original.pixels.size()) << original.id;
        // CheckImage returns the size of the colour table, which is whatever follows the 40-byte
        // header in info.
        EXPECT_EQ(bio::Channel_t::CheckImage(image.description, info), info.size() - 40);

        // The unit forgets the image's pixels; writing restores them.
        gpssim::SimImage_t blank = original;
        std::fill(blank.pixels.begin(), blank.pixels.end(), 0);
        // Only real palettes are cleared; for the 16-bit image these bytes are the colour masks
        // and stay in place.
        if (original.description[1] <= 8) {
            std::fill(blank.palette.begin(), blank.palette.end(), 0);
        }
        gpssim::PutImage(Entry(), blank);
        RecordingProgress_t written;
        channel.PutImage(image, info, bits, written);
        const auto kept = gpssim::ReadImage(Entry(), original.id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->pixels, original.pixels) << original.id;
        EXPECT_EQ(kept->palette, original.palette) << original.id;
    }
}

TEST_F(BioChannel, WritingSendsPiecesOfAtMost496Bytes)
{
    // 8 bits, 30 rows of 40 bytes: 1200 bytes.
    gpssim::PutImage(Entry(), MakeImage(7, 8, 0, 30, 40));
    bio::Channel_t channel(link);
    const bio::Image_t image = Find(channel, 7);
    Bytes info;
    Bytes bits;
    RecordingProgress_t read;
    channel.GetImage(image, info, bits, read);
    // Reading advances in other steps than writing: three of 400 here, against 496, 496 and the
    // remaining 208 of the 1200 bytes below.
    EXPECT_EQ(read.steps, (std::vector<std::uint32_t>{400, 400, 400}));
    RecordingProgress_t written;
    channel.PutImage(image, info, bits, written);
    EXPECT_EQ(written.steps, (std::vector<std::uint32_t>{496, 496, 208}));
}

TEST_F(BioChannel, UnitSendingMoreThanTheImageHoldsFails)
{
    gpssim::SimImage_t image = MakeImage(7, 8, 0, 3, 4);
    // The description still promises 3 rows of 4 bytes, so this thirteenth byte is one more than
    // the image can hold.
    image.pixels.push_back(0xEE);
    gpssim::PutImage(Entry(), image);
    bio::Channel_t channel(link);
    const bio::Image_t listed = Find(channel, 7);
    Bytes info;
    Bytes bits;
    RecordingProgress_t read;
    EXPECT_THROW(channel.GetImage(listed, info, bits, read), iol::Exception_t);
    // The transfer was given back: the next one starts cleanly.
    gpssim::PutImage(Entry(), MakeImage(7, 8, 0, 3, 4));
    // Uses the same channel and the entry listed earlier, which still fits because the replacement
    // has the same id and size.
    channel.GetImage(listed, info, bits, read);
    EXPECT_EQ(bits.size(), 12u);
}

// Two kinds of failure are told apart: ImageMismatch_t when the header does not suit the unit's
// image, InvalidBitmap_t when the length of the info does not fit its own header.
TEST(BioCheckImage, RulesInOrder)
{
    // Makes a bitmap header followed by a zeroed colour table of the given number of bytes; only
    // the table's size matters to these checks.
    const auto info = [](std::int32_t width, std::int32_t height, unsigned bitCount, std::size_t table,
                         std::uint32_t compression = 0) {
        bio::BitmapInfoHeader_t h;
        h.biWidth = width;
        h.biHeight = height;
        h.biBitCount = static_cast<std::uint16_t>(bitCount);
        h.biCompression = compression;
        const auto bytes = h.ToBytes();
        Bytes out(bytes.begin(), bytes.end());
        out.resize(out.size() + table, 0);
        return out;
    };
    const auto four = Description(4, 0, 20, 30, 16);
    const auto eight = Description(8, 0, 20, 30, 32);
    // With orientation 1 the sides swap: 100 rows of 60 columns need a bitmap 100 wide and 60
    // high, so the 60 by 100 one below is refused.
    const auto rotated = Description(8, 1, 100, 60, 60);
    const auto deep = Description(16, 0, 20, 30, 60);
    // The table holds four bytes per colour, hence 64 for 16 colours and 1024 for 256. A 16-bit
    // image takes 24-bit or 32-bit bitmaps, which have no table.
    EXPECT_EQ(bio::Channel_t::CheckImage(four, info(30, 20, 4, 64)), 64u);
    EXPECT_EQ(bio::Channel_t::CheckImage(rotated, info(100, 60, 8, 1024)), 1024u);
    EXPECT_EQ(bio::Channel_t::CheckImage(deep, info(30, 20, 24, 0)), 0u);
    EXPECT_EQ(bio::Channel_t::CheckImage(deep, info(30, 20, 32, 0)), 0u);
    EXPECT_THROW(bio::Channel_t::CheckImage(four, info(30, 20, 4, 64, 1)), bio::ImageMismatch_t);
    EXPECT_THROW(bio::Channel_t::CheckImage(four, info(30, 20, 24, 0)), bio::ImageMismatch_t);
    EXPECT_THROW(bio::Channel_t::CheckImage(deep, info(30, 20, 8, 1024)), bio::ImageMismatch_t);
    EXPECT_THROW(bio::Channel_t::CheckImage(rotated, info(60, 100, 8, 1024)), bio::ImageMismatch_t);
    // Size and depth suit the image, but an 8-bit bitmap needs 1024 bytes of table and has 64.
    EXPECT_THROW(bio::Channel_t::CheckImage(eight, info(30, 20, 8, 64)), bio::InvalidBitmap_t);
    EXPECT_THROW(bio::Channel_t::CheckImage(deep, info(30, 20, 24, 4)), bio::InvalidBitmap_t);
    // One byte short of the 40-byte header.
    EXPECT_THROW(bio::Channel_t::CheckImage(four, Bytes(39, 0)), bio::InvalidBitmap_t);
}

}  // namespace
