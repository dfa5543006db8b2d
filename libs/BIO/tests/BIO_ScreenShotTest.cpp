// Screenshots from the simulated unit, and damaged screen packets.
#include "BIO_Gfx.h"
#include "BIO_ScreenDecoder.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "IOL_Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test describes a screen, puts it on the simulated unit with Plug, and takes the shot with
// Shoot, which leaves its results in info, bits and progress. The link is built from the abort
// event, so abort has to stay declared ahead of it.
class BioScreenShot : public ::testing::Test {
protected:
    // A shot can write the unit's colours into the shared tables, so they are cleared on both
    // sides of a test; otherwise the outcome would depend on the order the tests run in.
    BioScreenShot() { bio::ResetWritableColourTables(); }
    ~BioScreenShot() override { bio::ResetWritableColourTables(); }

    // The product id selects the format used to decode the screen, so the screen's layout and
    // depth have to agree with that product's row. The unit is created first because the screen is
    // stored under its entry.
    void Plug(std::uint16_t productId, const gpssim::SimScreen_t& screen)
    {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.productId = productId;
        gpssim::CreateUnit("unit", entry, true);
        gpssim::PutScreen(gpssim::EntryPath("unit"), screen);
    }

    // Returns false when the product has no screen download. Failures on the way come out as
    // exceptions, which the tests check for themselves.
    bool Shoot()
    {
        ioa::Channel_t channel(link);
        return bio::GetScreenShot(channel, info, bits, progress);
    }

    // The info header takes the first 40 bytes of info; the colour entries follow directly after
    // it.
    bio::BitmapInfoHeader_t Header() const { return bio::BitmapInfoHeader_t::FromBytes(info.data(), info.size()); }

    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
    thr::Progress_t progress{0};
    Bytes info;
    Bytes bits;
};

TEST_F(BioScreenShot, ProductWithoutScreenDownloadSendsNothing)
{
    gpssim::SimScreen_t screen;
    Plug(1000, screen);
    EXPECT_FALSE(Shoot());
    EXPECT_TRUE(info.empty());
}

TEST_F(BioScreenShot, TwoColourUnitGivesOneBitBitmapMirroredInItsRows)
{
    gpssim::SimScreen_t screen;
    screen.layout = 0;
    screen.bytesPerRow = 4;
    screen.bitsPerPixel = 1;
    screen.pixelsPerRow = 16;
    screen.rows = 2;
    // A row has four bytes, of which 16 one-bit pixels fill two. The lowest bit comes first, so
    // 0x01 in byte 0 is column 0 of row 0, and 0x80 in byte 5 is column 15 of row 1.
    screen.raw = {0x01, 0, 0, 0, 0, 0x80, 0, 0};  // (0, 0) and (1, 15)
    // Eight bytes in pieces of three arrive as 3, 3 and 2, so pieces do not line up with rows.
    screen.pieceSize = 3;
    Plug(95, screen);
    ASSERT_TRUE(Shoot());
    const auto h = Header();
    EXPECT_EQ(h.biWidth, 16);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biBitCount, 1);
    // Table A has eight bytes, which makes two colours of four bytes each. A size of 0 in
    // biSizeImage is what the bitmap format allows for uncompressed data.
    EXPECT_EQ(h.biClrUsed, 2u);
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(Bytes(info.begin() + 40, info.end()), bio::GetColourTable(bio::ColourTable_t::A));
    // Row 0 of the bits is raw row 0, its pixel 0 at the last column.
    EXPECT_EQ(bits, (Bytes{0x00, 0x01, 0, 0, 0x80, 0x00, 0, 0}));
    // Progress counts raw screen bytes: 2 rows of 4 make 8.
    EXPECT_EQ(progress.GetTotal(), 8u);
    EXPECT_EQ(progress.GetPosition(), 8u);
}

TEST_F(BioScreenShot, FullHeaderSwapsAndFillsTheSharedColours)
{
    // Product 144: layout 3, 8 colour bits, table F. Flag 0 = 1 swaps the
    // bitmap's sides; the pieces come last to first.
    gpssim::SimScreen_t screen;
    screen.layout = 3;
    screen.flags = {1, 0, 0, 0};
    screen.bytesPerRow = 4;
    screen.bitsPerPixel = 8;
    screen.pixelsPerRow = 4;
    screen.rows = 3;
    screen.raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The unit sends three bytes for a colour and the tables hold four, so each triple gains a
    // zero: the second one lands at bytes 4 to 7.
    screen.colours = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    // Twelve bytes in fives give pieces of 5, 5 and 2. Sent last to first, they come out right
    // only if each is stored at the offset it carries.
    screen.pieceSize = 5;
    screen.backwards = true;
    Plug(144, screen);
    ASSERT_TRUE(Shoot());
    const auto h = Header();
    // The raw screen is 4 pixels wide and 3 rows high, so the swapped bitmap is 3 wide and 4 high.
    // Each of its rows holds three pixels and one byte of padding.
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, 4);
    EXPECT_EQ(h.biBitCount, 8);
    ASSERT_EQ(info.size(), 40u + 1024u);
    EXPECT_EQ(Bytes(info.begin() + 40, info.begin() + 48), (Bytes{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}));
    // The received colours go to the shared table F as well as to this bitmap's own info.
    const Bytes shared = bio::GetColourTable(bio::ColourTable_t::F);
    EXPECT_EQ(Bytes(shared.begin(), shared.begin() + 8), (Bytes{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}));
    // Flags 1/0: raw (i, j) at bitmap row j, column i; rows of 4 bytes.
    EXPECT_EQ(bits, (Bytes{1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 0}));
}

TEST_F(BioScreenShot, TranslationTableAndRawConversion)
{
    // Product 282: layout 2, 4 colour bits (8-bit bitmap), conversion 6.
    gpssim::SimScreen_t screen;
    screen.layout = 2;
    screen.flags = {0, 1, 0, 0};
    screen.bytesPerRow = 4;
    screen.bitsPerPixel = 4;
    screen.pixelsPerRow = 2;
    screen.rows = 1;
    for (std::size_t k = 0; k < 16; ++k) {
        // Pixel value k is replaced by 15 - k, so a pixel that missed the translation shows at
        // once.
        screen.translation[k] = static_cast<std::uint8_t>(15 - k);
    }
    // Reversed bit by bit: the last byte 0x84 becomes the first, 0x21:
    // pixels 1 and 2, translated to 14 and 13.
    screen.raw = {0, 0, 0, 0x84};
    Plug(282, screen);
    ASSERT_TRUE(Shoot());
    // Each four-bit pixel takes a whole byte of the bitmap, and the two-pixel row is padded to
    // four bytes.
    EXPECT_EQ(bits, (Bytes{14, 13, 0, 0}));
}

TEST_F(BioScreenShot, MissingPieceNeverCompletes)
{
    gpssim::SimScreen_t screen;
    screen.bytesPerRow = 4;
    screen.bitsPerPixel = 2;
    screen.pixelsPerRow = 16;
    screen.rows = 4;
    screen.raw.assign(16, 0x1B);
    screen.pieceSize = 4;
    // Twelve of the sixteen bytes arrive. The shot must wait for the rest until the link's timeout
    // ends it, not hand back a partial bitmap.
    screen.leaveOut = 1;
    Plug(48, screen);
    link.SetTimeout(300);
    EXPECT_THROW(Shoot(), glo::Timeout_t);
}

TEST(BioScreenDecoder, DamagedPacketsRaiseACommunicationsError)
{
    const bio::ScreenFormat_t layout0{0, 2, bio::ColourTable_t::B, 0};
    // tag 0; flags; bytes per row 4, 2 bits, 16 pixels, 2 rows
    const Bytes good = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 16, 0, 2, 0};
    struct Case {
        const char* what;
        Bytes header;
        Bytes packet;
    };
    // A packet is a two-byte tag, a four-byte offset and data, low byte first. The screen has 2 *
    // 4 = 8 bytes, so three bytes at offset 6 run to 9. One byte at 0xFFFFFFFF would end at 0 if
    // the sum were kept in 32 bits. Sixteen pixels of two bits need four bytes a row, so three are
    // too few. The last case sends five colours to a table of four.
    const Case cases[] = {
        {"header cut short", Bytes(good.begin(), good.end() - 1), {}},
        {"first tag not 0", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 16, 0, 2, 0}, {}},
        {"flag 2", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 16, 0, 2, 0}, {}},
        {"rows too short", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 16, 0, 2, 0}, {}},
        {"no rows", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 16, 0, 0, 0}, {}},
        {"data past the end", good, {1, 0, 6, 0, 0, 0, 1, 2, 3}},
        {"offset past the end", good, {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
        {"no offset", good, {1, 0, 0, 0}},
        {"colour fragment", good, {2, 0, 0, 0, 0, 0, 1, 2}},
        {"more colours than the table", good, {2, 0, 0, 0, 0, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        // A new decoder for each case keeps one case's header and bytes out of the next. Start and
        // Take share one block: damaged headers should fail in Start, and the others need a good
        // header to get as far as Take.
        bio::ScreenDecoder_t decoder(layout0);
        std::uint32_t data = 0;
        EXPECT_THROW(
            {
                decoder.Start(c.header);
                decoder.Take(c.packet, data);
            },
            iol::Exception_t)
            << c.what;
    }
    // A tag the decoder does not know is passed over without an error and adds nothing to the data
    // count.
    bio::ScreenDecoder_t decoder(layout0);
    decoder.Start(good);
    std::uint32_t data = 0;
    EXPECT_FALSE(decoder.Take({9, 0}, data));  // an unknown tag, however short
    EXPECT_EQ(data, 0u);
}

}  // namespace
