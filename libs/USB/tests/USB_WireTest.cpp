/*
 * Pins down the exact bytes of the USB blocks, the text of the hex dump and the refusals of the
 * status check, each against values written out by hand. Blocks for the driver are expected low
 * byte first and blocks for the programmer high byte first, so the two orders must not be mixed
 * when a case is added. Encoded blocks are arrays of differing sizes; one helper turns them into
 * vectors so that they compare with brace lists.
 */
#include "GLO_Exception.h"
#include "USB_Bytes.h"
#include "USB_Exception.h"
#include "impl/USB_WireBlocks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>
#include <vector>

namespace {

using usb::impl::EncodeEraseBlock;
using usb::impl::EncodeTransferBlock;
using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& block) {
    return Bytes(block.begin(), block.end());
}

TEST(SwapBytes32, ReversesTheByteOrder) {
    // As a static_assert this also requires SwapBytes32 to be constexpr; a wrong result stops the
    // build, not the test run.
    static_assert(usb::SwapBytes32(0x426C4B65) == 0x654B6C42);
    EXPECT_EQ(usb::SwapBytes32(0x00000001), 0x01000000u);
    EXPECT_EQ(usb::SwapBytes32(usb::SwapBytes32(0xDEADBEEF)), 0xDEADBEEFu);
}

TEST(WireBlocks, DriverBlocksAreLittleEndian) {
    EXPECT_EQ(ToBytes(usb::impl::EncodePipeBlock(0)), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(ToBytes(usb::impl::EncodePipeBlock(1)), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(ToBytes(usb::impl::EncodeVendorRequest(1, 0x82, 0, 0)), (Bytes{1, 2, 0, 0, 0x82, 0, 0, 0, 0, 0}));
    // The last two arguments are 16-bit words sent low byte first: 0x1234 becomes 34 12 and 0xABCD
    // becomes CD AB.
    EXPECT_EQ(ToBytes(usb::impl::EncodeVendorRequest(0, 0x86, 0x1234, 0xABCD)),
              (Bytes{0, 2, 0, 0, 0x86, 0, 0x34, 0x12, 0xCD, 0xAB}));
}

TEST(WireBlocks, ProgrammerBlocksAreBigEndian) {
    EXPECT_EQ(ToBytes(EncodeTransferBlock(0, 4, 0, 0)), (Bytes{0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The address-like arguments take four bytes, high byte first: 0x4000 becomes 00 00 40 00 and
    // 0x80000200 becomes 80 00 02 00.
    EXPECT_EQ(ToBytes(EncodeTransferBlock(1, 3, 0x4000, 0x80000200)),
              (Bytes{0x01, 0x03, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x02, 0x00}));
    EXPECT_EQ(ToBytes(EncodeEraseBlock(2, 3, 0x01020304, 0x1016, 0x20000)),
              (Bytes{0x02, 0x03, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x10, 0x16, 0x00, 0x02, 0x00, 0x00}));
    const usb::impl::Status_t status =
        usb::impl::DecodeStatusBlock({'B', 'l', 'K', 'e', 0, 0, 0, 1, 0x00, 0x01, 0x02, 0x03});
    EXPECT_EQ(status.magic, 0x426C4B65u);
    EXPECT_EQ(status.chip, 1u);
    EXPECT_EQ(status.sequence, 0x010203u);
}

std::wstring Dump(const Bytes& bytes) {
    std::wostringstream out;
    usb::HexDump(bytes.data(), bytes.data() + bytes.size(), out);
    return out.str();
}

TEST(HexDump, SixteenBytesALineWithOffsets) {
    EXPECT_EQ(Dump({}), L"");
    // Each missing byte is padded with three blanks, so a short line is as long as a full one: 4
    // bytes shown and 12 * 3 blanks.
    EXPECT_EQ(Dump({0x01, 0x41, 0x01, 0x00}), L"0000: 01 41 01 00 " + std::wstring(12 * 3, L' ') + L"  \n");
    Bytes seventeen(17);
    for (std::size_t i = 0; i < seventeen.size(); ++i) {
        // The cast wraps the last value: 0xF0 + 16 is 0x100 and is stored as 00, the lone byte of
        // the second line.
        seventeen[i] = static_cast<std::uint8_t>(0xF0 + i);
    }
    EXPECT_EQ(Dump(seventeen),
              L"0000: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff   \n"
              L"0010: 00 " + std::wstring(15 * 3, L' ') + L"  \n");
    EXPECT_EQ(Dump(Bytes(16, 0xAB)).size(), 6u + 16 * 3 + 3);
    // The stream is left as it was found.
    std::wostringstream out;
    const Bytes one{0x0A};
    usb::HexDump(one.data(), one.data() + 1, out);
    // If the dump left the stream in hexadecimal, this 10 would come out as "a" and the comparison
    // would fail.
    out << 10;
    EXPECT_EQ(out.str().substr(out.str().size() - 2), L"10");
}

}  // namespace

namespace {

// Any other block is the programmer's wrong answer: a failed exchange (a
// communication failure), with an empty message.
TEST(StatusBlock, OnlyAWholeBlockWithMagicChipAndSequencePasses) {
    const usb::impl::StatusBlock_t good{'B', 'l', 'K', 'e', 0, 0, 0, 2, 0, 0, 0, 7};
    EXPECT_NO_THROW(usb::impl::CheckStatusBlock(good, 12, 2, 7));
    // True just for the exact type usb::Exception_t with an empty message; a derived type gives
    // false, and an unrelated exception escapes and fails the test.
    auto fails = [](const usb::impl::StatusBlock_t& block, std::uint32_t received, std::uint32_t chip,
                    std::uint32_t sequence) {
        try {
            usb::impl::CheckStatusBlock(block, received, chip, sequence);
        } catch (const glo::CommunicationsError_t& e) {
            return typeid(e) == typeid(usb::Exception_t) && e.GetMessage().empty();
        }
        return false;
    };
    EXPECT_TRUE(fails(good, 11, 2, 7));
    EXPECT_TRUE(fails(good, 0, 2, 7));
    EXPECT_TRUE(fails(good, 12, 0, 7));
    EXPECT_TRUE(fails(good, 12, 2, 6));
    for (unsigned bit = 0; bit < 32; ++bit) {
        usb::impl::StatusBlock_t bad = good;
        // Bit 0 lies in the last magic byte and bit 31 in the first; bit 9, for example, flips
        // mask 0x02 in byte 2.
        bad[3 - bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_TRUE(fails(bad, 12, 2, 7)) << bit;
    }
}

}  // namespace
