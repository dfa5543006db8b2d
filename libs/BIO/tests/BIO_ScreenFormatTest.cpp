/*
 * Checks the screen format rows, the colour tables and the numbered raw conversions through direct
 * calls, with no unit or link involved. A product id leads to a format, and that format names a
 * packet layout, a colour depth, a colour table and a conversion. Formats and conversions depend
 * on their arguments alone, but the writable colour tables are shared state, so the test that sets
 * an entry resets them before and after. Expected bytes are written out by hand, except in the
 * crop test, which derives them from the input pattern.
 */
#include "BIO_Gfx.h"
#include "GLO_Exception.h"
#include "IOL_Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BioScreenFormat, TableHoldsEveryProductOnce)
{
    // The rows are counted before they are keyed by product: an id listed twice would collapse
    // into one entry of a keyed table, whereas here it leaves the set smaller than the 109 rows.
    const auto& rows = bio::GetScreenFormatRows();
    EXPECT_EQ(rows.size(), 109u);
    std::set<std::uint16_t> ids;
    for (const auto& row : rows) {
        ids.insert(row.first);
    }
    EXPECT_EQ(ids.size(), 109u);
    const auto& table = bio::GetScreenFormatTable();
    EXPECT_EQ(table.size(), 109u);
    EXPECT_EQ(table.at(101).packetLayout, 1u);
    EXPECT_EQ(table.at(101).colourTable, bio::ColourTable_t::B);

    const bio::ScreenFormat_t* p95 = bio::FindScreenFormat(95);
    ASSERT_NE(p95, nullptr);
    EXPECT_EQ(p95->colourBits, 1u);
    EXPECT_EQ(p95->rawConversion, 0u);
    for (std::uint16_t id : {282, 283, 314}) {
        ASSERT_NE(bio::FindScreenFormat(id), nullptr);
        EXPECT_EQ(bio::FindScreenFormat(id)->rawConversion, 6u);
        EXPECT_EQ(bio::FindScreenFormat(id)->packetLayout, 2u);
    }
    const bio::ScreenFormat_t* p365 = bio::FindScreenFormat(365);
    ASSERT_NE(p365, nullptr);
    EXPECT_EQ(p365->packetLayout, 3u);
    EXPECT_EQ(p365->colourBits, 8u);
    EXPECT_EQ(p365->colourTable, bio::ColourTable_t::F);
    EXPECT_EQ(bio::FindScreenFormat(306)->rawConversion, 2u);
    EXPECT_EQ(bio::FindScreenFormat(113)->rawConversion, 1u);
    // A product without a row gives a null pointer, not a default format, so a caller has to test
    // the result before using it.
    EXPECT_EQ(bio::FindScreenFormat(1), nullptr);
    EXPECT_EQ(bio::FindScreenFormat(400), nullptr);
}

TEST(BioScreenFormat, FixedTablesVerbatimAndWritableOnesCopied)
{
    EXPECT_EQ(bio::GetColourTable(bio::ColourTable_t::A), (Bytes{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bio::GetColourTable(bio::ColourTable_t::B).size(), 16u);
    const Bytes c = bio::GetColourTable(bio::ColourTable_t::C);
    ASSERT_EQ(c.size(), 64u);
    // An entry takes four bytes, so entry k starts at byte 4k: bytes 4 to 7 here are entry 1, and
    // bytes 40 to 43 of table D below are entry 10.
    EXPECT_EQ(Bytes(c.begin() + 4, c.begin() + 8), (Bytes{0, 0, 0x80, 0}));
    EXPECT_EQ(Bytes(c.end() - 4, c.end()), (Bytes{0xFF, 0xFF, 0xFF, 0}));
    const Bytes d = bio::GetColourTable(bio::ColourTable_t::D);
    ASSERT_EQ(d.size(), 64u);
    EXPECT_EQ(Bytes(d.begin() + 40, d.begin() + 44), (Bytes{0xFF, 0x80, 0x80, 0}));

    // Entries set by other code in the same process would show up in these comparisons. After the
    // reset, table F reads as 1024 zero bytes, which is 256 entries of four.
    bio::ResetWritableColourTables();
    EXPECT_EQ(bio::GetColourTable(bio::ColourTable_t::F), Bytes(1024, 0));
    Bytes copy = bio::GetColourTable(bio::ColourTable_t::E);
    bio::SetColourEntry(bio::ColourTable_t::E, 15, {1, 2, 3, 0});
    EXPECT_EQ(copy, Bytes(64, 0));  // a copy taken before stays as it was
    const Bytes e = bio::GetColourTable(bio::ColourTable_t::E);
    EXPECT_EQ(Bytes(e.end() - 4, e.end()), (Bytes{1, 2, 3, 0}));
    // Table E holds 64 / 4 = 16 entries, so 15 is the last index taken and 16 the first refused.
    // Table C is fixed and refuses even index 0.
    EXPECT_THROW(bio::SetColourEntry(bio::ColourTable_t::E, 16, {0, 0, 0, 0}), glo::Assert_t);
    EXPECT_THROW(bio::SetColourEntry(bio::ColourTable_t::C, 0, {0, 0, 0, 0}), glo::Assert_t);
    bio::ResetWritableColourTables();
}

TEST(BioScreenFormat, RawConversions)
{
    // Each value equals its own index, so the output reads as the order of source positions: the
    // four even ones, then the four odd ones.
    Bytes b = {0, 1, 2, 3, 4, 5, 6, 7};
    bio::RawConvert(1, b);
    EXPECT_EQ(b, (Bytes{0, 2, 4, 6, 1, 3, 5, 7}));
    // The two halves of each byte change places: 0x12 becomes 0x21.
    b = {0x12, 0xAB};
    bio::RawConvert(2, b);
    EXPECT_EQ(b, (Bytes{0x21, 0xBA}));
    // Conversion 3 clears the last 28 bytes: of 30, bytes 0 and 1 stay and 2 to 29 become 0.
    b = Bytes(30, 0xFF);
    bio::RawConvert(3, b);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[29], 0);
    // Bits are reversed within each byte and the bytes keep their places: 0xC0, the top two bits,
    // becomes 0x03.
    b = {0x01, 0x80, 0xC0};
    bio::RawConvert(5, b);
    EXPECT_EQ(b, (Bytes{0x80, 0x01, 0x03}));
    // Conversion 6 reverses the whole buffer as one string of bits, so byte order turns round too.
    // This pair reads the same both ways; the three bytes below do not: 0x0C comes first, as 0x30.
    b = {0x01, 0x80};
    bio::RawConvert(6, b);
    EXPECT_EQ(b, (Bytes{0x01, 0x80}));
    b = {0x01, 0x02, 0x0C};
    bio::RawConvert(6, b);
    EXPECT_EQ(b, (Bytes{0x30, 0x40, 0x80}));
    b = {9, 8};
    bio::RawConvert(0, b);
    EXPECT_EQ(b, (Bytes{9, 8}));
}

TEST(BioScreenFormat, CropKeepsTheVisibleWindowWithHalvesSwapped)
{
    // The value row ^ k differs between neighbouring rows and columns, so a window cut one place
    // off would give other bytes.
    Bytes screen(256 * 204);
    for (std::size_t row = 0; row < 256; ++row) {
        for (std::size_t k = 0; k < 204; ++k) {
            screen[row * 204 + k] = static_cast<std::uint8_t>(row ^ k);
        }
    }
    const Bytes in = screen;
    bio::RawConvert(4, screen);
    ASSERT_EQ(screen.size(), in.size());
    // Output row 0 is input row 19; output row 233 is input row 252.
    for (std::size_t out : {0u, 233u}) {
        const std::size_t row = out + 19;
        for (std::size_t k = 0; k < 44; ++k) {
            EXPECT_EQ(screen[out * 204 + k], 0);
        }
        // Output column 44 holds input column 42, and 203 holds 201, a shift of two. For output
        // row 0 the source is 19 ^ 42 = 0x39, stored with its halves swapped as 0x93.
        EXPECT_EQ(screen[out * 204 + 44], static_cast<std::uint8_t>(((row ^ 42) >> 4) | ((row ^ 42) << 4)));
        EXPECT_EQ(screen[out * 204 + 203], static_cast<std::uint8_t>(((row ^ 201) >> 4) | ((row ^ 201) << 4)));
    }
    // The window fills 234 rows. The 22 rows below it are zeroed, so the buffer keeps its full 256
    // * 204 bytes.
    for (std::size_t k = 234 * 204; k < screen.size(); ++k) {
        ASSERT_EQ(screen[k], 0) << k;
    }
}

TEST(BioScreenFormat, ShortBuffersRaiseACommunicationsError)
{
    // Each buffer just misses what its conversion needs: one byte under the full screen, 27 where
    // 28 are cleared, and 6 where bytes are taken in eights.
    Bytes crop(256 * 204 - 1);
    EXPECT_THROW(bio::RawConvert(4, crop), iol::Exception_t);
    Bytes tail(27);
    EXPECT_THROW(bio::RawConvert(3, tail), glo::CommunicationsError_t);
    Bytes odd(6);
    EXPECT_THROW(bio::RawConvert(1, odd), iol::Exception_t);
    EXPECT_THROW(bio::RawConvert(7, odd), iol::Exception_t);
    EXPECT_EQ(odd.size(), 6u);
}

}  // namespace
