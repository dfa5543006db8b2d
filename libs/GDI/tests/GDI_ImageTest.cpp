// Images: the colour key at 8 and 24 bits, scaling into a box, images from
// binary streams with their sizes checked first, resource bitmaps with their
// palettes, and the object selector.

#include "BIN_MemStream.h"
#include "GDI_Bitmap.h"
#include "GDI_Exception.h"
#include "GDI_ImageUtils.h"
#include "GDI_ObjectSelector.h"
#include "GLO_String.h"
#include "TUI_TestApplication.h"
#include "WIN_Error.h"
#include "WIN_Library.h"
#include "WIN_Utilities.h"
#include "impl/GDI_ImageRules.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;
using Rgb_t = std::array<std::uint8_t, 3>;

// Appends the low 16 bits with the low byte first, the byte order of a BMP header: 0x1234 becomes
// 34 12. Higher bits are dropped by the casts.
void Put16(Bytes_t& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 40000 (0x9C40) becomes 40 9C 00 00.
void Put32(Bytes_t& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A ".bmp" of 24 bits (pixels given as colours) or of 8 bits (pixels given as
// palette indexes), rows top to bottom; the header may claim another size.
Bytes_t Bmp(int width, int height, int bits, const std::vector<Rgb_t>& palette,
            const std::vector<std::uint8_t>& indexes, const std::vector<Rgb_t>& colours, int claimedWidth = 0,
            int claimedHeight = 0) {
    // Rounds a row up to a multiple of 4 bytes: five pixels of 8 bits take 8 bytes. Dividing the
    // bits by 8 is exact because the tests use only 8 and 24 bits.
    const int rowSize = (width * bits / 8 + 3) / 4 * 4;
    Bytes_t pixels;
    for (int y = height - 1; y >= 0; --y) {  // bottom-up
        Bytes_t row;
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                row.push_back(indexes[y * width + x]);
            } else {
                const Rgb_t& c = colours[y * width + x];
                // BMP stores a pixel as blue, green, red.
                row.insert(row.end(), {c[2], c[1], c[0]});
            }
        }
        row.resize(rowSize, 0);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    Bytes_t table;
    for (const Rgb_t& c : palette) {
        // A colour table entry is four bytes: blue, green, red and a zero.
        table.insert(table.end(), {c[2], c[1], c[0], 0});
    }
    // The pixels start after the 14-byte file header, the 40-byte information header and the
    // table: 54 without a palette, 54 + 20 = 74 with five colours.
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(table.size());
    Bytes_t file = {'B', 'M'};
    // This is the true length even when another size is claimed; a claim changes only the width
    // and height fields below.
    Put32(file, offset + static_cast<std::uint32_t>(pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    Put32(file, 40);
    // A claim of 0 stands for the true size.
    Put32(file, static_cast<std::uint32_t>(claimedWidth != 0 ? claimedWidth : width));
    Put32(file, static_cast<std::uint32_t>(claimedHeight != 0 ? claimedHeight : height));
    Put16(file, 1);
    Put16(file, static_cast<std::uint32_t>(bits));
    // Compression 0 means plain rows, the case in which BmpHoldsItsPixels compares the file's
    // length with the header.
    Put32(file, 0);
    Put32(file, static_cast<std::uint32_t>(pixels.size()));
    Put32(file, 2835);
    Put32(file, 2835);
    // The used-colour count, which is 0 for the 24-bit files as they pass no palette.
    Put32(file, static_cast<std::uint32_t>(palette.size()));
    Put32(file, 0);
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

std::wstring WriteFile(const std::string& name, const Bytes_t& bytes) {
    const std::filesystem::path folder = GDI_TEST_BINARY_DIR;
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // test opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.wstring();
}

// Saves as PNG because that format keeps the alpha channel. A failed save is reported, and the
// test goes on.
std::wstring WritePng(const std::string& name, const QImage& image) {
    const std::filesystem::path path = std::filesystem::path(GDI_TEST_BINARY_DIR) / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path.wstring();
}

// Packs a colour the way GetPixel returns it. The unsigned parameters let an alpha of 255 be
// shifted by 24 without signed overflow.
constexpr std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

class Images : public testing::Test {
protected:
    // Runs once before the first test of the suite; the Bitmaps fixture inherits it.
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
};

// The colours differ from the key by one step in red or in green, so the exact rule for 16 bits
// and more must clear just the first pixel.
TEST_F(Images, At24BitsOnlyExactMagentaBecomesTransparent) {
    const std::vector<Rgb_t> colours = {{255, 0, 255}, {254, 0, 255}, {10, 20, 30}, {255, 1, 255}};
    const gdi::ImagePtr_t image = gdi::LoadImage(WriteFile("key24.bmp", Bmp(2, 2, 24, {}, {}, colours)));
    ASSERT_NE(image.GetUnchecked(), nullptr);
    // The file has 24 bits, but keying returns an ARGB copy.
    EXPECT_EQ(image->GetBitsPerPixel(), 32);
    EXPECT_TRUE(image->HasAlphaChannel());
    // A key pixel becomes 0 as a whole, so its colour is gone along with its alpha.
    EXPECT_EQ(image->GetPixel(0, 0), 0u);
    EXPECT_EQ(image->GetPixel(1, 0), Argb(255, 254, 0, 255));
    EXPECT_EQ(image->GetPixel(0, 1), Argb(255, 10, 20, 30));
    EXPECT_EQ(image->GetPixel(1, 1), Argb(255, 255, 1, 255));
}

// A palette image takes the looser rule: red from 224, green up to 2, blue from 158. The entries
// lie on both sides of these limits.
TEST_F(Images, At8BitsAPaletteKeyThatIsSlightlyOffIsTransparentToo) {
    const std::vector<Rgb_t> palette = {{230, 1, 200}, {223, 1, 200}, {255, 0, 255}, {224, 3, 158}, {0, 128, 0}};
    const gdi::ImagePtr_t image =
        gdi::LoadImage(WriteFile("key8.bmp", Bmp(5, 1, 8, palette, {0, 1, 2, 3, 4}, {})));
    ASSERT_NE(image.GetUnchecked(), nullptr);
    EXPECT_EQ(image->GetBitsPerPixel(), 32);
    EXPECT_EQ(image->GetPixel(0, 0), 0u);                       // red 230, green 1, blue 200
    EXPECT_EQ(image->GetPixel(1, 0), Argb(255, 223, 1, 200));  // red below 224
    EXPECT_EQ(image->GetPixel(2, 0), 0u);
    // Red 224 and blue 158 are exactly at their limits, so green alone keeps this pixel opaque.
    EXPECT_EQ(image->GetPixel(3, 0), Argb(255, 224, 3, 158));  // green above 2
    EXPECT_EQ(image->GetPixel(4, 0), Argb(255, 0, 128, 0));
}

// LoadImage returns early for an image with alpha, so the magenta pixel is not keyed, and the
// half-transparent one keeps its colour values unmultiplied.
TEST_F(Images, AnImageWithAlphaComesAsLoaded) {
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, Argb(255, 255, 0, 255));  // magenta stays
    argb.setPixel(1, 0, Argb(128, 1, 2, 3));
    const gdi::ImagePtr_t image = gdi::LoadImage(WritePng("alpha.png", argb));
    ASSERT_NE(image.GetUnchecked(), nullptr);
    EXPECT_EQ(image->GetPixel(0, 0), Argb(255, 255, 0, 255));
    EXPECT_EQ(image->GetPixel(1, 0), Argb(128, 1, 2, 3));
}

// A missing file and one without an image header both give a null pointer. LoadImageScaled demands
// an image and asserts instead.
TEST_F(Images, WhatCannotBeLoadedIsNone) {
    EXPECT_EQ(gdi::LoadImage(L"/nonexistent/picture.bmp").GetUnchecked(), nullptr);
    EXPECT_EQ(gdi::LoadImage(WriteFile("garbage.bmp", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}))
                  .GetUnchecked(),
              nullptr);
    EXPECT_THROW(gdi::LoadImageScaled(L"/nonexistent/picture.bmp", 128, 128), glo::Assert_t);
}

// The claim makes 1600000000 pixels against a limit of 33554432, so Decode returns at its first
// check, before it compares rows.
TEST_F(Images, AHeaderPromisingAHugeImageIsRefusedBeforeDecoding) {
    // 40000 × 40000 pixels claimed over a file of a few bytes.
    const Bytes_t file = Bmp(1, 1, 24, {}, {}, {{1, 2, 3}}, 40000, 40000);
    EXPECT_EQ(gdi::LoadImage(WriteFile("huge.bmp", file)).GetUnchecked(), nullptr);
}

// A plain ".bmp" cut short of the rows its header promises is damaged: it
// loads as none, from a file or a stream, instead of as millions of blank
// rows; only the last row's padding may be missing.
TEST_F(Images, ABitmapCutShortOfItsRowsIsNone) {
    // The whole file has 54 + 2 × 12 = 78 bytes. The check asks for 54 + 12 + 9 = 75, since the
    // last row may lack its 3 bytes of padding.
    const Bytes_t whole = Bmp(3, 2, 24, {}, {}, std::vector<Rgb_t>(6, Rgb_t{9, 8, 7}));
    const Bytes_t unpadded(whole.begin(), whole.end() - 3);  // rows of 9 bytes padded to 12
    // At 74 bytes the last row lacks one byte of its pixels.
    const Bytes_t cut(whole.begin(), whole.end() - 4);
    // 3 × 4194347 is 12583041 pixels, which is under the pixel limit, so the check of the rows has
    // to refuse this one.
    const Bytes_t tall = Bmp(3, 1, 24, {}, {}, std::vector<Rgb_t>(3, Rgb_t{9, 8, 7}), 3, 4194347);
    struct Case_t {
        const char* name;
        // Refers to the vectors above, which outlive the loop.
        const Bytes_t& file;
        bool loads;
    };
    for (const Case_t& c : {Case_t{"whole.bmp", whole, true}, Case_t{"unpadded.bmp", unpadded, true},
                            Case_t{"cut.bmp", cut, false}, Case_t{"tall.bmp", tall, false}}) {
        EXPECT_EQ(gdi::LoadImage(WriteFile(c.name, c.file)).GetUnchecked() != nullptr, c.loads) << c.name;
        Bytes_t counted;
        // The count is the file's real length, so the stream itself is complete and only the image
        // check decides the outcome.
        Put32(counted, static_cast<std::uint32_t>(c.file.size()));
        counted.insert(counted.end(), c.file.begin(), c.file.end());
        bin::imemstream in(counted.data(), static_cast<std::uint32_t>(counted.size()));
        EXPECT_EQ(gdi::LoadImageFromStream(in).GetUnchecked() != nullptr, c.loads) << c.name << " in a stream";
    }
}

// Pure arithmetic, so it needs neither the fixture nor an application.
TEST(ScaledSize, KeepsTheAspectRatioInsideTheBox) {
    struct Case_t {
        int width, height, boxWidth, boxHeight;
        gdi::impl::ImageSize_t expected;
    };
    // A ratio above 1 fixes the width: 300 × 200 has 1.5, and 128 / 1.5 is cut to 85. Otherwise
    // the height is fixed: 100 × 200 has 0.5, which gives 64 wide. A square takes this second way
    // too. For 1000 × 3 the height comes to 0.38, is cut to 0 and then raised to 1.
    const std::vector<Case_t> cases = {
        {200, 100, 128, 128, {128, 64}},
        {100, 200, 128, 128, {64, 128}},
        {100, 50, 128, 128, {100, 50}},
        {128, 128, 128, 128, {128, 128}},
        {300, 300, 128, 128, {128, 128}},
        {1000, 3, 128, 128, {128, 1}},  // a sliver keeps one row
        {300, 200, 128, 128, {128, 85}},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(gdi::impl::ScaledSize(c.width, c.height, c.boxWidth, c.boxHeight), c.expected)
            << c.width << " x " << c.height;
    }
}

TEST_F(Images, LoadImageScaledScalesWhatDoesNotFit) {
    std::vector<Rgb_t> colours(200 * 100, Rgb_t{0, 0, 200});
    // One key pixel in the corner, so the image being scaled mixes transparent and opaque pixels.
    colours[0] = {255, 0, 255};
    const gdi::ImagePtr_t wide = gdi::LoadImageScaled(WriteFile("wide.bmp", Bmp(200, 100, 24, {}, {}, colours)), 128, 128);
    // The ratio is 2, so the width becomes 128 and the height 128 / 2 = 64.
    EXPECT_EQ(wide->GetWidth(), 128);
    EXPECT_EQ(wide->GetHeight(), 64);
    EXPECT_EQ(wide->GetBitsPerPixel(), 32);
    const gdi::ImagePtr_t small = gdi::LoadImageScaled(
        WriteFile("small.bmp", Bmp(100, 50, 24, {}, {}, std::vector<Rgb_t>(5000, Rgb_t{1, 1, 1}))), 128, 128);
    // Both sides are within the box, so the size stays.
    EXPECT_EQ(small->GetWidth(), 100);
    EXPECT_EQ(small->GetHeight(), 50);
}

// Puts a count before the bytes as LoadImageFromStream reads it. The count is a parameter of its
// own so that a test can state one that does not match the bytes.
Bytes_t Counted(std::uint32_t count, const Bytes_t& bytes) {
    Bytes_t all;
    Put32(all, count);
    all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

TEST_F(Images, FromAStreamTheByteCountComesFirst) {
    // Every pixel has the key colour, so keying would show at once.
    const Bytes_t bmp = Bmp(3, 2, 24, {}, {}, std::vector<Rgb_t>(6, Rgb_t{255, 0, 255}));
    Bytes_t data = Counted(static_cast<std::uint32_t>(bmp.size()), bmp);
    data.push_back(0x5A);  // the next record
    bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
    const gdi::ImagePtr_t image = gdi::LoadImageFromStream(in);
    ASSERT_NE(image.GetUnchecked(), nullptr);
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(image->GetPixel(0, 0), Argb(255, 255, 0, 255));  // no colour key here
    // The marker is next, which proves that exactly the counted bytes were consumed.
    EXPECT_EQ(in.get(), 0x5A);
    EXPECT_FALSE(in.fail());

    // A count of 0 returns before any image byte is read, so the three bytes stay unread and the
    // stream stays good.
    const Bytes_t none = Counted(0, {1, 2, 3});
    bin::imemstream empty(none.data(), static_cast<std::uint32_t>(none.size()));
    EXPECT_EQ(gdi::LoadImageFromStream(empty).GetUnchecked(), nullptr);
    EXPECT_TRUE(empty.good());
}

// The loop stops at the first failed read, by which time it has gathered the complete BMP; that is
// decoded although the stream has failed.
TEST_F(Images, ACountPromisingMoreBytesGivesTheImageReadAndAFailedStream) {
    const Bytes_t bmp = Bmp(3, 2, 24, {}, {}, std::vector<Rgb_t>(6, Rgb_t{9, 8, 7}));
    const Bytes_t data = Counted(static_cast<std::uint32_t>(bmp.size()) + 100, bmp);
    bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
    const gdi::ImagePtr_t image = gdi::LoadImageFromStream(in);
    ASSERT_NE(image.GetUnchecked(), nullptr);
    EXPECT_EQ(image->GetPixel(2, 1), Argb(255, 9, 8, 7));
    EXPECT_TRUE(in.fail());
}

// Covers both limits. The first count is one byte over MaxEncodedImageBytes, so the image is
// passed over; the second count is true and small, but the header inside claims too many pixels.
TEST_F(Images, AStreamImageTooLargeToHoldIsSkippedWithoutReading) {
    Bytes_t data = Counted(gdi::MaxEncodedImageBytes + 1, {});
    bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(gdi::LoadImageFromStream(in).GetUnchecked(), nullptr);
    const Bytes_t huge = Bmp(1, 1, 24, {}, {}, {{1, 2, 3}}, 40000, 40000);
    const Bytes_t counted = Counted(static_cast<std::uint32_t>(huge.size()), huge);
    bin::imemstream claim(counted.data(), static_cast<std::uint32_t>(counted.size()));
    EXPECT_EQ(gdi::LoadImageFromStream(claim).GetUnchecked(), nullptr);
}

// ------------------------------------------------------------- bitmaps

class Bitmaps : public Images {
protected:
    void SetUp() override {
        // The member keeps the library object alive for the whole test, because its handle is what
        // the resource lookups are given.
        m_library = std::make_unique<win::Library_t>(glo::NarrowToWide(GDI_TEST_RESOURCES, glo::Utf8CodePage, false));
        ASSERT_TRUE(win::SetResourceModule(m_library->GetHandle()));
    }
    // Runs before the fixture's members are destroyed, so the resource module is reset while the
    // library object still exists.
    void TearDown() override { win::SetResourceModule(nullptr); }

private:
    std::unique_ptr<win::Library_t> m_library;
};

TEST_F(Bitmaps, APaletteBitmapBringsItsUsedColours) {
    gdi::Bitmap_t bitmap;
    EXPECT_FALSE(bitmap.IsLoaded());
    bitmap.Load(60101);
    EXPECT_EQ(bitmap.GetWidth(), 8);
    EXPECT_EQ(bitmap.GetHeight(), 4);
    // The palette holds just the used colours, in table order. The second one would count as a key
    // colour at 8 bits, yet stays opaque because Bitmap_t applies no colour key.
    EXPECT_EQ(bitmap.GetPalette(), (std::vector<std::uint32_t>{Argb(255, 255, 0, 0), Argb(255, 230, 1, 200),
                                                               Argb(255, 0, 0, 255)}));
    gdi::Bitmap_t deep;
    deep.Load(60102);
    // 6 × 6 × 6 colours, the cube that Load takes for a bitmap deeper than 8 bits.
    EXPECT_EQ(deep.GetPalette().size(), 216u);  // halftone

    QImage target(20, 10, QImage::Format_ARGB32);
    // Cleared to 0 so that a pixel outside the drawn area can be told apart.
    target.fill(0);
    QPainter painter(&target);
    bitmap.Draw(painter, 2, 3);
    // Ends the painting before the target is read, and leaves the painter inactive for the last
    // check.
    painter.end();
    // An 8 × 4 bitmap at 2, 3 covers columns 2 to 9 and rows 3 to 6. The two corners must match
    // the source, and column 10 is the first one outside.
    EXPECT_EQ(target.pixel(2, 3), bitmap.GetImage().pixel(0, 0));
    EXPECT_EQ(target.pixel(9, 6), bitmap.GetImage().pixel(7, 3));
    EXPECT_EQ(target.pixel(10, 6), 0u);
    EXPECT_THROW(bitmap.Draw(painter, 0, 0), gdi::RenderFailed_t);  // no longer painting
}

TEST_F(Bitmaps, AMissingResourceIsARenderFailureWithItsCode) {
    gdi::Bitmap_t bitmap;
    try {
        bitmap.Load(60199);
        FAIL() << "no exception";
    } catch (const gdi::RenderFailed_t& e) {
        EXPECT_TRUE(e.GetMessage().empty());
        // The loader's code has passed through the last error into the sub-id as decimal text.
        EXPECT_EQ(e.GetSubId(), "1814");
        // Only the end is compared, as the folder in front depends on the build.
        EXPECT_TRUE(std::string(e.GetFile()).ends_with("GDI_Bitmap.cpp"));
    }
    EXPECT_FALSE(bitmap.IsLoaded());
}

// ------------------------------------------------------------- selector

TEST_F(Images, TheSelectorPutsBackWhatWasSelectedBeforeItsFirstSelection) {
    QImage target(4, 4, QImage::Format_ARGB32);
    QPainter painter(&target);
    const QPen original(Qt::green);
    painter.setPen(original);
    {
        gdi::ObjectSelector_t selector(painter);
        // Only this first call saves the green pen; the blue selection must not replace it with
        // red.
        selector.Select(QPen(Qt::red));
        selector.Select(QPen(Qt::blue));
        EXPECT_EQ(painter.pen().color(), QColor(Qt::blue));
    }
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    {
        gdi::ObjectSelector_t selector(painter);
        selector.Select(QBrush(Qt::yellow));
    }
    // The painter had no brush at first, and that state is put back like any other.
    EXPECT_EQ(painter.brush().style(), Qt::NoBrush);
    painter.end();
    // Constructing a selector on an ended painter is allowed, as it only keeps the reference;
    // Select is what throws.
    gdi::ObjectSelector_t idle(painter);
    // A known code is set so that the sub-id can be compared. The selector sets none of its own
    // for an inactive painter.
    win::SetLastError(6);
    try {
        idle.Select(QPen(Qt::red));
        FAIL() << "no exception";
    } catch (const gdi::RenderFailed_t& e) {
        EXPECT_EQ(e.GetSubId(), "6");
    }
}

}  // namespace
