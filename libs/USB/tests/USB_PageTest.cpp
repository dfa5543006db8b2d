#include "BIN_MemStream.h"
#include "GLO_Exception.h"
#include "USB_Buffer.h"
#include "USB_CardGeometry.h"
#include "USB_Exception.h"
#include "USB_Page.h"
#include "USB_Page2048.h"
#include "USB_Page512.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 16 MB cards of 512-byte pages (0x73) and 128 MB cards of 2048-byte pages (0xF1).
const usb::CardGeometry_t k512 = usb::ChipTableGeometry(5);
const usb::CardGeometry_t k2048 = usb::ChipTableGeometry(12);
const usb::CardGeometry_t k256 = usb::ChipTableGeometry(1);

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    }
    return bytes;
}

// A raw page (data and spare) encoded for the given page number.
Bytes Encoded(usb::Page_t& page, unsigned number, unsigned seed = 1) {
    Bytes raw = Pattern(page.GetRawSize(), seed);
    page.SetCounter(number);
    page.EncodeSpare(raw.data());
    return raw;
}

std::uint32_t LittleEndian(const std::uint8_t* p, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

TEST(PageCodes, BitTableAndCrcKnownAnswers) {
    const auto& t = usb::PageBitTable();
    EXPECT_EQ(t[0x00], 0);
    EXPECT_EQ(t[0x01], 1);    // bit 0 alone: numbers 0, odd
    EXPECT_EQ(t[0x80], 15);   // bit 7: 2 * 7 + 1
    EXPECT_EQ(t[0x03], 2);    // bits 0 and 1: 2 * 1, even
    EXPECT_EQ(t[0xFF], 0);
    const char check[] = "123456789";
    EXPECT_EQ(usb::Crc16(reinterpret_cast<const std::uint8_t*>(check), 9), 0x6F91);
}

TEST(PageCodes, EncodedSparesFollowTheLayouts) {
    usb::Page512_t page512(k512);
    Bytes raw = Encoded(page512, 0x123456);
    const std::uint8_t* spare = raw.data() + 512;
    EXPECT_EQ(LittleEndian(spare, 3), 0x123456u);
    EXPECT_TRUE(std::all_of(spare + 3, spare + 12, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(usb::Crc16(raw.data(), 526), 0);  // the stored CRC closes the run
    EXPECT_EQ(LittleEndian(spare + 14, 2), usb::Page512_t::Code(raw.data(), 512, spare, 14));
    EXPECT_FALSE(page512.HasError(raw.data()));

    usb::Page512_t page256(k256);  // 8 spare bytes: CRC at 4, code at 6
    raw = Encoded(page256, 3);
    EXPECT_EQ(raw.size(), 264u);
    EXPECT_EQ(usb::Crc16(raw.data(), 262), 0);
    EXPECT_EQ(LittleEndian(raw.data() + 262, 2), usb::Page512_t::Code(raw.data(), 256, raw.data() + 256, 6));

    usb::Page2048_t page2048(k2048);
    raw = Encoded(page2048, 77);
    spare = raw.data() + 2048;
    EXPECT_EQ(LittleEndian(spare, 4), 77u | 1u << 24);
    for (unsigned chunk = 0; chunk < 128; ++chunk) {
        std::uint8_t folded = 0;
        for (unsigned i = 0; i < 16; ++i) {
            folded ^= raw[16 * chunk + i];
        }
        EXPECT_EQ(spare[4 + chunk / 8] >> (chunk % 8) & 1, usb::PageBitTable()[folded] & 1) << chunk;
    }
    EXPECT_TRUE(std::all_of(spare + 20, spare + 60, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(LittleEndian(spare + 60, 4), usb::Page2048_t::Code(raw.data(), 2048, spare, 60));

    usb::CardGeometry_t small = k512;
    small.spareSize = 7;  // too small to format: left alone
    usb::Page512_t unformatted(small);
    raw.assign(519, 0xAB);
    unformatted.EncodeSpare(raw.data());
    EXPECT_EQ(raw, Bytes(519, 0xAB));
}

// One flipped bit: the syndrome names byte and bit, and the page is repaired.
TEST(PageCodes, SingleBitSyndromesAreKnownAndRepaired) {
    struct Case {
        bool large;
        std::size_t byte;  // into the raw page
        unsigned bit;
        std::uint32_t syndrome;
    };
    const Case cases[] = {
        {false, 0, 0, 0xC001}, {false, 1, 3, 0xC016}, {false, 512 + 13, 2, 0x60D5}, {true, 2047, 6, 0xC0007FFC},
    };
    for (const Case& c : cases) {
        usb::Page512_t small(k512);
        usb::Page2048_t large(k2048);
        usb::Page_t& page = c.large ? static_cast<usb::Page_t&>(large) : small;
        const Bytes good = Encoded(page, 9);
        Bytes raw = good;
        raw[c.byte] ^= static_cast<std::uint8_t>(1u << c.bit);
        const std::uint8_t* spare = raw.data() + page.GetPageSize();
        const std::uint32_t syndrome =
            c.large ? usb::Page2048_t::Code(raw.data(), 2048, spare, 60) ^ LittleEndian(spare + 60, 4)
                    : usb::Page512_t::Code(raw.data(), 512, spare, 14) ^ LittleEndian(spare + 14, 2);
        EXPECT_EQ(syndrome, c.syndrome) << c.byte;
        EXPECT_TRUE(page.HasError(raw.data()));
        page.CheckPage(raw.data());
        EXPECT_EQ(raw, good) << c.byte;
    }
}

TEST(PageCodes, PagesBeyondRepairRaiseWithTheirPageNumber) {
    usb::Page512_t page(k512);
    const Bytes good = Encoded(page, 6);
    auto expectCorrupt = [&](Bytes raw, const std::wstring& message) {
        try {
            page.CheckPage(raw.data());
            ADD_FAILURE() << "accepted";
        } catch (const usb::PageCorrupted_t& e) {
            EXPECT_EQ(e.GetMessage(), message);
            EXPECT_EQ(e.GetPage(), 6u);
        }
    };
    Bytes twoBits = good;
    twoBits[10] ^= 0x01;
    twoBits[300] ^= 0x40;
    expectCorrupt(twoBits, L"Data card is corrupted at page 0x6");

    // Clean, but another page's: page 5 read where 6 was expected.
    page.SetCounter(5);
    Bytes other = Encoded(page, 5);
    page.SetCounter(6);
    expectCorrupt(other, L"Data card is corrupted at page 0x6");

    // Data changed and the code made to fit: the stale CRC still gives it away.
    Bytes recoded = good;
    recoded[100] ^= 0x21;
    const std::uint16_t code = usb::Page512_t::Code(recoded.data(), 512, recoded.data() + 512, 14);
    recoded[526] = static_cast<std::uint8_t>(code);
    recoded[527] = static_cast<std::uint8_t>(code >> 8);
    expectCorrupt(recoded, L"Data card is corrupted at page 0x6");

    usb::Page2048_t large(k2048);
    Bytes raw = Encoded(large, 0x1A2B);
    raw[5] ^= 0x10;
    raw[2000] ^= 0x02;
    try {
        large.CheckPage(raw.data());
        ADD_FAILURE() << "accepted";
    } catch (const usb::PageCorrupted_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Data card is corrupted at page 0x1a2b");
    }
}

std::vector<std::uint32_t> g_traced;
void RecordTrace(std::uint32_t page) { g_traced.push_back(page); }

TEST(PageCodes, ErasedPagesAndTheProgrammedPageZeroPassUnchecked) {
    usb::Page512_t page(k512);
    g_traced.clear();
    usb::SetPageTraceWriter(&RecordTrace);
    Bytes erased(528, 0xFF);
    page.SetCounter(40);
    EXPECT_NO_THROW(page.CheckPage(erased.data()));  // no page number to match

    Bytes programmed = Pattern(528, 3);  // garbage spare
    std::memcpy(programmed.data(), usb::ProgrammedPageMagic, usb::ProgrammedPageMagicSize);
    const Bytes asRead = programmed;
    page.SetCounter(0);
    EXPECT_NO_THROW(page.CheckPage(programmed.data()));
    EXPECT_EQ(programmed, asRead);
    EXPECT_EQ(g_traced, std::vector<std::uint32_t>{0});
    // Anywhere but page 0 the same bytes are damage.
    page.SetCounter(1);
    EXPECT_THROW(page.CheckPage(programmed.data()), usb::PageCorrupted_t);
    EXPECT_EQ(g_traced.size(), 1u);
    usb::SetPageTraceWriter(nullptr);

    usb::CardGeometry_t small = k512;
    small.spareSize = 4;
    usb::Page512_t unformatted(small);
    Bytes anything = Pattern(516, 9);
    EXPECT_NO_THROW(unformatted.CheckPage(anything.data()));
}

TEST(PageCodes, TheTableLengthMustBeWholePages) {
    usb::CardGeometry_t g = k2048;
    g.bbtLength = 1024;  // half a page
    EXPECT_THROW(usb::Page2048_t{g}, glo::Assert_t);
    g.bbtLength = 4096;
    EXPECT_NO_THROW(usb::Page2048_t{g});
}

TEST(PageCodes, OnlyPageSizesWithAFormatGetACodec) {
    // Every exponent a geometry can carry: 256- and 512-byte pages share a
    // format, 2048-byte pages have their own, and no other size (a NOR
    // chip's 0 among them) is coded in either.
    for (unsigned exponent = 0; exponent <= 255; ++exponent) {
        usb::CardGeometry_t g = exponent == 11 ? k2048 : exponent == 8 ? k256 : k512;
        g.pageSizeExponent = static_cast<std::uint8_t>(exponent);
        g.bbtOffset = 0;
        g.bbtLength = exponent < 32 ? std::uint32_t{1} << exponent : 512;
        if (exponent == 8 || exponent == 9 || exponent == 11) {
            const std::unique_ptr<usb::Page_t> page = usb::MakePage(g);
            EXPECT_EQ(page->GetPageSize(), 1u << exponent);
            EXPECT_EQ(dynamic_cast<usb::Page2048_t*>(page.get()) != nullptr, exponent == 11) << exponent;
            EXPECT_EQ(dynamic_cast<usb::Page512_t*>(page.get()) != nullptr, exponent != 11) << exponent;
            continue;
        }
        try {
            usb::MakePage(g);
            ADD_FAILURE() << exponent;
        } catch (const usb::PageSizeUnknown_t& e) {
            EXPECT_EQ(e.GetPageSizeExponent(), exponent);
            EXPECT_EQ(e.GetMessage(), L"No page format for pages of 2^" + std::to_wstring(exponent) + L" bytes");
        }
    }
    // The transfer buffer of a NOR chip, as a data card on a NOR card would
    // make it: one of the driver's failures.
    EXPECT_THROW(usb::TransferBuffer_t(usb::ChipTableGeometry(20), 0x10000), usb::Exception_t);
}

TEST(TransferBuffer, MemoryFillsPadPagesAndDrainsThemBack) {
    usb::TransferBuffer_t buffer(k512, 0x10000);
    EXPECT_EQ(buffer.GetUnit(), 0xFFC0u);
    const Bytes data = Pattern(100, 5);
    buffer.SetPageCounter(12);
    EXPECT_EQ(buffer.FillFromMemory(data.data(), 100, 0), 100u);
    EXPECT_EQ(buffer.GetPending(), 528u);
    EXPECT_EQ(buffer.GetPageCounter(), 13u);

    // Drained again as the card would give it back: one page, 100 bytes, then 0xFF.
    buffer.SetPageCounter(12);
    Bytes out(512, 0);
    EXPECT_EQ(buffer.DrainToMemory(out.data(), 512, 0), 512u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 100, out.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(buffer.GetPending(), 0u);

    // A fill stops at the unit: 124 raw pages of 528 bytes.
    const Bytes big = Pattern(200 * 512, 1);
    buffer.SetPageCounter(0);
    EXPECT_EQ(buffer.FillFromMemory(big.data(), static_cast<std::uint32_t>(big.size()), 0), 124u * 512);
    EXPECT_EQ(buffer.GetPending(), 0xFFC0u);
}

TEST(TransferBuffer, StreamFillsStopAtTheStreamsEndAndMaskedPagesReadAsZeros) {
    usb::TransferBuffer_t buffer(k512, 0xFFC0);
    const Bytes data = Pattern(1300, 2);  // two pages and a short third
    bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(buffer.FillFromStream(in, 10), 3u);
    EXPECT_EQ(buffer.FillFromStream(in, 10), 0u);  // at the end, not failed
    EXPECT_EQ(buffer.GetPending(), 3u * 528);

    // Page 1 lies in the table area (offset 512, 512 bytes): zeros when masked.
    buffer.SetPageCounter(0);
    buffer.SetMask(true);
    Bytes copy(1536, 0xEE);
    bin::omemstream out(copy.data(), static_cast<std::uint32_t>(copy.size()));
    EXPECT_EQ(buffer.DrainToStream(out), 1536u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 512, copy.begin()));
    EXPECT_TRUE(std::all_of(copy.begin() + 512, copy.begin() + 1024, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(data.begin() + 1024, data.end(), copy.begin() + 1024));

    // A stream that cannot take the page is a failure, not a success.
    buffer.SetPageCounter(0);
    bin::imemstream again(data.data(), 512);
    buffer.FillFromStream(again, 1);
    buffer.SetPageCounter(0);
    Bytes tiny(10);
    bin::omemstream full(tiny.data(), 10);
    EXPECT_THROW(buffer.DrainToStream(full), glo::Exception_t);
}

}  // namespace
