// unity: alone (file-local names that another source of its target defines too)
#include "UTL_bit_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Checks how a bit writer packs fields of any width up to 32 bits into a byte vector. A case lists
// its writes, the bytes each one begins, and the vector expected after padding. Each case runs on
// a writer and on a counting one that must report the same figures without touching its vector.
struct Write_t {
    std::uint32_t value;
    std::uint32_t bits;
    // Counts the bytes this write starts; bits that fit into a byte already begun add nothing.
    int begun;
};

struct Case_t {
    const char* name;
    std::vector<Write_t> writes;
    int padBegun;
    Bytes_t bytes;  // after the pad with zeros
};

TEST(BitWriterTest, FieldsGoLeastSignificantBitFirst) {
    // In the third case 5 fills bits 0 to 2 and the 1 lands in bit 3, giving 5 + 8 = 0x0D. The
    // field's last two bits begin the second byte.
    const Case_t cases[] = {
        {"nothing", {{0xFF, 0, 0}}, 0, {}},
        {"one byte", {{0x1AB, 8, 1}}, 0, {0xAB}},
        {"3 bits of 5 and 7 bits of 1", {{5, 3, 1}, {1, 7, 1}}, 0, {0x0D, 0x00}},
        {"32 bits", {{0x12345678, 32, 4}}, 0, {0x78, 0x56, 0x34, 0x12}},
        {"bits above the width are dropped", {{0xFF, 3, 1}, {0, 5, 0}}, 0, {0x07}},
        {"a field across three bytes", {{1, 1, 1}, {0xFFFF, 16, 2}}, 0, {0xFF, 0xFF, 0x01}},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes_t bytes;
        Bytes_t untouched{0x99};
        UTL::bit_buffer<Bytes_t> writer(bytes);
        UTL::bit_buffer<Bytes_t> counter(untouched, true);
        std::uint32_t total = 0;
        for (const Write_t& write : c.writes) {
            EXPECT_EQ(write.begun, writer.Write(write.value, write.bits));
            EXPECT_EQ(write.begun, counter.Write(write.value, write.bits));
            total += write.bits;
        }
        EXPECT_EQ(c.padBegun, writer.Pad(1));
        EXPECT_EQ(c.padBegun, counter.Pad(1));
        EXPECT_EQ(c.bytes, bytes);
        // The total includes the padding, so 10 written bits count as 16.
        EXPECT_EQ((total + 7) / 8 * 8, writer.GetTotalBits());
        EXPECT_EQ(writer.GetTotalBits(), counter.GetTotalBits());
        EXPECT_EQ(Bytes_t{0x99}, untouched);
    }
}

TEST(BitWriterTest, PadFillsTheRestOfTheByteWithOnesOrZeros) {
    Bytes_t bytes;
    UTL::bit_buffer<Bytes_t> writer(bytes);
    writer.Write(0, 2);
    EXPECT_EQ(0, writer.Pad(0));
    // Two zero bits and six ones above them give 0xFC: an argument of 0 pads with ones, and 1 pads
    // with zeros.
    EXPECT_EQ(Bytes_t{0xFC}, bytes);
    // On a byte boundary padding adds nothing.
    EXPECT_EQ(0, writer.Pad(0));
    EXPECT_EQ(1, writer.Write(1, 1));
    writer.Pad(1);
    EXPECT_EQ((Bytes_t{0xFC, 0x01}), bytes);
    EXPECT_EQ(16u, writer.GetTotalBits());
}

TEST(BitWriterTest, MostSignificantFirstFillsBytesFromTheTop) {
    Bytes_t bytes;
    UTL::bit_buffer<Bytes_t> writer(bytes, false, true);
    EXPECT_EQ(1, writer.Write(5, 3));
    EXPECT_EQ(1, writer.Write(0x1FF, 9));
    writer.Pad(0);
    // The bits 101 and five ones make 0xBF. The other four ones take the top of the next byte, and
    // the padding fills the rest with ones.
    EXPECT_EQ((Bytes_t{0xBF, 0xFF}), bytes);
}

}  // namespace
