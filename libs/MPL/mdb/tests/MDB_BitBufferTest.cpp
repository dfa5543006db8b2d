/*
 * Checks the MDB_bitbuf readers, which take bit fields, variable-length numbers, kind and value
 * pairs and byte runs from a file in three orders: least significant bit first, most significant
 * bit first, and backward from a last byte towards lower offsets. Typically BitPacker_t builds a
 * stream, FileOf serves it through windows of a given size, an open call positions the buffer, and
 * the reads must return the items in the order they were put. The same data runs through several
 * window sizes because a word may straddle a refill. Before byte-aligned items the caller itself
 * adjusts bit_count to drop a partly used byte.
 */
#include "MDB_TestFiles.h"
#include "MPL_Fixture.h"
#include "UTL_bit_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using mdb::test::Bytes_t;
using mdb::test::FileOf;
using mdb::test::WindowSizes;
using mpl::test::BitOrder_t;
using mpl::test::BitPacker_t;

// The odd start value makes a read that stores nothing visible in the caller's comparison. EXPECT
// is used because the ASSERT macros return without a value and so do not compile in a function
// that returns one.
std::uint32_t ReadBits(MDB_bit_buffer_type& buffer, std::uint32_t n) {
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(MDB_OK, MDB_bitbuf_read_bits(&buffer, &value, n));
    return value;
}

// ------------------------------------------------------------ the examples

TEST(BitBufferTest, ByteExamplesReadAlikeThroughEveryWindow) {
    for (std::uint32_t window : WindowSizes) {
        SCOPED_TRACE(window);
        MDB_bit_buffer_type buffer;
        // 0x0D is 00001101 in binary: the low three bits 101 give 5. The next seven bits are the
        // remaining 00001 and two zeros from the second byte, which gives 1.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x0D, 0x00}, window), 0, 0, &buffer));
        EXPECT_EQ(5u, ReadBits(buffer, 3));
        EXPECT_EQ(1u, ReadBits(buffer, 7));

        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x78, 0x56, 0x34, 0x12}, window), 0, 0, &buffer));
        EXPECT_EQ(0x12345678u, ReadBits(buffer, 32));
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x78, 0x56, 0x34, 0x12}, window), 0, 0, &buffer));
        // Switches a freshly opened buffer to most significant bit first, before anything is read.
        // The same four bytes then give 0x78563412, where the default order gave 0x12345678.
        MDB_bitbuf_to_msb(&buffer);
        std::uint32_t value = 0;
        EXPECT_EQ(MDB_OK, MDB_bitbuf_read_bits_msb(&buffer, &value, 32));
        EXPECT_EQ(0x78563412u, value);

        // The low bits of a number's first byte tell its length. 0x0B is 1011: the final 1 means
        // one byte, and the bits above it give 5. The next two bytes form 0x0106, whose low bits
        // 10 mean two bytes; 0x0106 >> 2 is 65.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x0B, 0x06, 0x01}, window), 0, 0, &buffer));
        EXPECT_EQ(MDB_OK, MDB_bitbuf_read_varnum(&buffer, &value));
        EXPECT_EQ(5u, value);
        EXPECT_EQ(MDB_OK, MDB_bitbuf_read_varnum(&buffer, &value));
        EXPECT_EQ(65u, value);

        std::uint32_t kind = 0;
        std::uint32_t width = 0;
        // 0x2A is 00101010: bit 0 clear means a one-byte pair, bits 1 and 2 hold kind 1 and the
        // upper five bits hold value 5. The width answered is the number of bits of the kind, here
        // 2.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x2A}, window), 0, 0, &buffer));
        EXPECT_EQ(MDB_OK, MDB_bitbuf_read_pair(&buffer, &value, &kind, &width));
        EXPECT_EQ((std::vector<std::uint32_t>{1, 5, 2}), (std::vector<std::uint32_t>{kind, value, width}));
    }
}

// Pins the packer to the bytes that the reader's examples use, so that the round trips further
// down do not merely show a packer and a reader that agree on a wrong format.
TEST(BitBufferTest, FixturePackerWritesTheExampleBytes) {
    EXPECT_EQ((Bytes_t{0x0D, 0x00}), BitPacker_t().Put(5, 3).Put(1, 7).Bytes());
    // The second argument sets the number of bytes.
    EXPECT_EQ((Bytes_t{0x06, 0x01}), BitPacker_t().Varnum(65, 2).Bytes());
    EXPECT_EQ((Bytes_t{0x0B}), BitPacker_t().Varnum(5).Bytes());
    EXPECT_EQ((Bytes_t{0x2A}), BitPacker_t().Pair(1, 5).Bytes());
    // Backward, the first item lands in the last byte: the single 1 goes to bit 7 and makes 0x80,
    // the seven zeros fill that byte, and the eight-bit 1 becomes the 0x01 in front of it.
    EXPECT_EQ((Bytes_t{0x01, 0x80}), BitPacker_t(BitOrder_t::Backward).Put(1, 1).Put(0, 7).Put(1, 8).Bytes());
}

// A refill that serves a window of 3 bytes, then one of 100 (the context
// points at the bytes).
void SplitRefill(MDB_bit_buffer_type* buffer) {
    const auto* bytes = reinterpret_cast<const Bytes_t*>(buffer->context);
    // limit is an offset in the stream, not a length: the first window covers offsets 0 to 2 and
    // the second 3 to 102.
    const std::uint32_t end = buffer->position < 3 ? 3 : 103;
    // A null cursor is how a refill reports that no data is left.
    if (buffer->position >= bytes->size()) {
        buffer->cursor = nullptr;
        return;
    }
    buffer->cursor = bytes->data() + buffer->position;
    buffer->limit = end;
}

TEST(BitBufferTest, WordAcrossARefillEqualsTheWordOfOneWindow) {
    Bytes_t bytes(103);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
    }
    MDB_bit_buffer_type split;
    // The file may be empty here because SplitRefill takes its bytes from the context. That is the
    // address of the local vector, which must outlive the reads.
    ASSERT_EQ(MDB_OK, MDB_bitbuf_open_with(fil::FilePtr_t(), 0, 0, SplitRefill,
                                           reinterpret_cast<std::uintptr_t>(&bytes), &split));
    MDB_bit_buffer_type whole;
    ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf(bytes), 0, 0, &whole));
    // The first word already straddles the windows: bytes 0 to 2 come from the first one and byte
    // 3 from the second.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ReadBits(whole, 32), ReadBits(split, 32));
    }
    // Five words of four bytes were taken, so position must be 20; bytes counted twice or lost at
    // the window change would show here.
    EXPECT_EQ(20u, split.position);
}

TEST(BitBufferTest, TheFirstWordPastTheEndReadsZerosAndTheNextFails) {
    for (std::uint32_t window : WindowSizes) {
        SCOPED_TRACE(window);
        MDB_bit_buffer_type buffer;
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0xAA, 0xBB}, window), 0, 0, &buffer));
        // The two missing bytes count as zeros and the read still succeeds. Only the next read,
        // which needs a word that starts past the end, fails.
        EXPECT_EQ(0xBBAAu, ReadBits(buffer, 32));
        std::uint32_t value = 0;
        EXPECT_EQ(MDB_FAIL, MDB_bitbuf_read_bits(&buffer, &value, 1));

        // The same in the other two orders.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0xAA, 0xBB}, window), 0, 0, &buffer));
        MDB_bitbuf_to_msb(&buffer);
        EXPECT_EQ(MDB_OK, MDB_bitbuf_read_bits_msb(&buffer, &value, 32));
        // With the most significant bit first the real bytes come at the top, so the zeros fill
        // the low half.
        EXPECT_EQ(0xAABB0000u, value);
        EXPECT_EQ(MDB_FAIL, MDB_bitbuf_read_bits_msb(&buffer, &value, 1));

        // Starts at offset 1 and goes down: 0xBB is read first and 0xAA second, then the stream
        // ends below offset 0.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(FileOf({0xAA, 0xBB}, window), 1, 0, &buffer));
        EXPECT_EQ(MDB_OK, MDB_bitbuf_back_read_bits(&buffer, &value, 32));
        EXPECT_EQ(0xBBAA0000u, value);
        EXPECT_EQ(MDB_FAIL, MDB_bitbuf_back_read_bits(&buffer, &value, 1));
    }
}

TEST(BitBufferTest, BackwardReadsEachByteFromBit7Down) {
    for (std::uint32_t window : WindowSizes) {
        SCOPED_TRACE(window);
        MDB_bit_buffer_type buffer;
        // 0x80 at offset 1 is read first and gives a 1 from bit 7. Fourteen zeros follow, and the
        // last bit read is bit 0 of 0x01.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(FileOf({0x01, 0x80}, window), 1, 0, &buffer));
        std::vector<std::uint32_t> bits;
        for (int i = 0; i < 16; ++i) {
            std::uint32_t bit = 0;
            ASSERT_EQ(MDB_OK, MDB_bitbuf_back_read_bits(&buffer, &bit, 1));
            bits.push_back(bit);
        }
        EXPECT_EQ((std::vector<std::uint32_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), bits);
    }
}

TEST(BitBufferTest, PushBackDropsThePartialByteAndGoesOnAtTheWholeOne) {
    for (std::uint32_t window : WindowSizes) {
        SCOPED_TRACE(window);
        MDB_bit_buffer_type buffer;
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x11, 0x22, 0x33, 0x44, 0x55}, window), 0, 0, &buffer));
        // The first word is 0x44332211. Its low 20 bits are 0x32211, which leaves 12: the upper
        // half of 0x33 and all of 0x44.
        EXPECT_EQ(0x32211u, ReadBits(buffer, 20));
        ASSERT_EQ(12u, buffer.bit_count);
        // The four bits left of 0x33 are given up and the five pushed bits go in front of 0x44.
        // The reads that follow must therefore give 0x15, 0x44 and 0x55, with no trace of 0x33.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_push_back(&buffer, 0x15, 5));
        EXPECT_EQ(0x15u, ReadBits(buffer, 5));
        EXPECT_EQ(0x44u, ReadBits(buffer, 8));
        EXPECT_EQ(0x55u, ReadBits(buffer, 8));

        // A full 32-bit value, and n outside 1 to 32 changing nothing.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x11, 0x22, 0x33, 0x44, 0x55}, window), 0, 0, &buffer));
        EXPECT_EQ(0x11u, ReadBits(buffer, 8));
        // A width of 33 answers MDB_OK all the same, so the unchanged bit_count is what shows that
        // nothing was pushed.
        EXPECT_EQ(MDB_OK, MDB_bitbuf_push_back(&buffer, 0x12345678, 33));
        EXPECT_EQ(24u, buffer.bit_count);
        // 24 unread bits and 32 pushed ones are more than one 32-bit word holds, yet the stream
        // must go on at 0x22 once the pushed value is used up.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_push_back(&buffer, 0x87654321, 32));
        EXPECT_EQ(0x87654321u, ReadBits(buffer, 32));
        EXPECT_EQ(0x22u, ReadBits(buffer, 8));
    }
}

TEST(BitBufferTest, BytesFollowTheWordThenTheWindowsAndStopAtTheEnd) {
    Bytes_t bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    for (std::uint32_t window : WindowSizes) {
        SCOPED_TRACE(window);
        MDB_bit_buffer_type buffer;
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf(bytes, window), 0, 0, &buffer));
        // Three bits of byte 0 are used and 29 of the word remain. Clearing the low three bits of
        // the count makes it 24, so the byte read below starts at byte 1.
        ReadBits(buffer, 3);
        buffer.bit_count &= ~7u;  // drop the partial byte, as users do
        Bytes_t read(30);
        ASSERT_EQ(MDB_OK, MDB_bitbuf_read_bytes(&buffer, read.data(), 30));
        EXPECT_EQ(Bytes_t(bytes.begin() + 1, bytes.begin() + 31), read);

        // Only 9 of the 40 bytes are left. The read fails but still delivers those 9, and the 0xEE
        // filler shows that nothing is written after them.
        Bytes_t rest(20, 0xEE);
        EXPECT_EQ(MDB_FAIL, MDB_bitbuf_read_bytes(&buffer, rest.data(), 20));
        EXPECT_EQ(Bytes_t(bytes.begin() + 31, bytes.end()), Bytes_t(rest.begin(), rest.begin() + 9));
        EXPECT_EQ(0xEE, rest[9]);

        // The backward run mirrors this: 8 bits use up byte 39, the 30 bytes then arrive in
        // descending order of offset, and again 9 are left for a request of 20.
        ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(FileOf(bytes, window), 39, 0, &buffer));
        std::uint32_t value = 0;
        ASSERT_EQ(MDB_OK, MDB_bitbuf_back_read_bits(&buffer, &value, 8));
        ASSERT_EQ(MDB_OK, MDB_bitbuf_back_read_bytes(&buffer, read.data(), 30));
        EXPECT_EQ(Bytes_t(bytes.rbegin() + 1, bytes.rbegin() + 31), read);
        EXPECT_EQ(MDB_FAIL, MDB_bitbuf_back_read_bytes(&buffer, rest.data(), 20));
    }
}

TEST(BitBufferTest, OpensOutsideTheDataFail) {
    MDB_bit_buffer_type buffer;
    // With three bytes the last valid offset is 2, so an open at 3 fails in either direction
    // rather than giving an empty stream.
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_open(FileOf({1, 2, 3}), 3, 0, &buffer));
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_open(FileOf({1, 2, 3}), 0x80000000u, 0, &buffer));
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_open(fil::FilePtr_t(), 0, 0, &buffer));
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_back_open(FileOf({1, 2, 3}), 3, 0, &buffer));
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_back_open(FileOf({1, 2, 3}), 0xFFFFFFFFu, 0, &buffer));

    // Reading down from byte 0 ends below it.
    ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(FileOf({0xC3}, 1), 0, 2, &buffer));
    // 0xC3 is 11000011. The open skipped the two leading ones, so the six bits left, 000011, read
    // as 3.
    std::uint32_t value = 0;
    EXPECT_EQ(MDB_OK, MDB_bitbuf_back_read_bits(&buffer, &value, 6));
    EXPECT_EQ(0x03u, value);
    Bytes_t byte(1);
    // These 24 bits complete the first 32-bit word with the zeros that stand for missing bytes, so
    // they still succeed; the byte read after them has nothing left and fails.
    EXPECT_EQ(MDB_OK, MDB_bitbuf_back_read_bits(&buffer, &value, 24));
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_back_read_bytes(&buffer, byte.data(), 1));
}

// ------------------------------------------------- numbers and pair headers

struct Coded_t {
    std::uint32_t value;
    std::uint32_t form;  // bytes of a number; kind of a pair
};

TEST(BitBufferTest, NumbersAndPairsOfEveryFormReadInBothDirections) {
    // One to four bytes hold 7, 14, 21 and 29 bits of value, and the entries sit on both sides of
    // those limits. 65 in two bytes matches its size, but 300 in four is longer than needed and
    // must read back too.
    const Coded_t numbers[] = {{0, 1}, {127, 1}, {65, 2}, {16383, 2}, {16384, 3}, {(1u << 21) - 1, 3},
                               {1u << 21, 4}, {(1u << 29) - 1, 4}, {300, 4}};
    // One byte holds a kind below 4 and a value below 32, two bytes 64 and 256, three bytes 1024
    // and 4096. {32, 1} outgrows one byte by its value alone, {7, 64} needs three for its kind and
    // {256, 5} three for its value.
    const Coded_t pairs[] = {{31, 3}, {0, 0}, {255, 63}, {32, 1}, {4095, 1023}, {7, 64}, {256, 5}};
    for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::Backward}) {
        BitPacker_t packer(order);
        for (const Coded_t& number : numbers) {
            packer.Varnum(number.value, number.form);
        }
        for (const Coded_t& pair : pairs) {
            packer.Pair(pair.form, pair.value);
        }
        const Bytes_t bytes = packer.Bytes();
        for (std::uint32_t window : WindowSizes) {
            SCOPED_TRACE(window);
            const bool back = order == BitOrder_t::Backward;
            MDB_bit_buffer_type buffer;
            // The backward packer places its first item at the end of the stream, so the backward
            // open starts at the last byte.
            ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_open(FileOf(bytes, window), std::uint32_t(bytes.size() - 1), 0,
                                                          &buffer)
                                   : MDB_bitbuf_open(FileOf(bytes, window), 0, 0, &buffer));
            for (const Coded_t& number : numbers) {
                std::uint32_t value = 0;
                ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_read_varnum(&buffer, &value)
                                       : MDB_bitbuf_read_varnum(&buffer, &value));
                EXPECT_EQ(number.value, value);
            }
            if (!back) {
                buffer.bit_count &= ~7u;
            }
            for (const Coded_t& pair : pairs) {
                std::uint32_t value = 0;
                std::uint32_t kind = 0;
                std::uint32_t width = 0;
                ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_read_pair(&buffer, &value, &kind, &width)
                                       : MDB_bitbuf_read_pair(&buffer, &value, &kind, &width));
                EXPECT_EQ(pair.value, value);
                EXPECT_EQ(pair.form, kind);
                // The width follows from the smallest form that holds both numbers, which is the
                // one the packer is expected to choose.
                EXPECT_EQ(pair.form < 4 && pair.value < 32 ? 2u : pair.form < 64 && pair.value < 256 ? 6u : 10u,
                          width);
            }
        }
    }
}

TEST(BitBufferTest, APairCutShortAnswersFailure) {
    MDB_bit_buffer_type buffer;
    std::uint32_t value = 9;
    std::uint32_t kind = 9;
    std::uint32_t width = 9;
    // After the last pair, the first byte fails: the outputs are those of a 0.
    ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x2A}), 0, 0, &buffer));
    ASSERT_EQ(MDB_OK, MDB_bitbuf_read_pair(&buffer, &value, &kind, &width));
    // The missing byte counts as 0, which decodes as a one-byte pair: kind 0, value 0, width 2.
    // The outputs are therefore overwritten even on failure, and a caller has to look at the
    // result code.
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_read_pair(&buffer, &value, &kind, &width));
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 2}), (std::vector<std::uint32_t>{kind, value, width}));
    // A three-byte pair of one byte.
    ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf({0x03}), 0, 0, &buffer));
    // The low bits 11 announce three bytes. The width of 10 is already set from them when the
    // missing bytes make the read fail.
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_read_pair(&buffer, &value, &kind, &width));
    EXPECT_EQ(10u, width);
    // Backward, 0x03 at offset 1 is the first byte and 0x07 the second, so just the third is
    // missing.
    ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(FileOf({0x07, 0x03}), 1, 0, &buffer));
    EXPECT_EQ(MDB_FAIL, MDB_bitbuf_back_read_pair(&buffer, &value, &kind, &width));
    EXPECT_EQ(10u, width);
}

// ------------------------------------------------------------ random fields

struct Field_t {
    std::uint32_t value;
    unsigned bits;
};

std::vector<Field_t> RandomFields(std::mt19937& random, std::size_t count) {
    std::vector<Field_t> fields;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned bits = 1 + random() % 32;
        // Values are cut to their width so that they can be compared whole after reading. A width
        // of 32 is handled apart because shifting a 32-bit 1 by 32 is undefined.
        fields.push_back({bits == 32 ? std::uint32_t(random()) : std::uint32_t(random()) & ((1u << bits) - 1), bits});
    }
    return fields;
}

// The stream with unrelated bytes before and after it, so that it starts and
// ends inside windows.
Bytes_t Embedded(const Bytes_t& stream, std::size_t before, std::size_t after) {
    Bytes_t bytes(before, 0xA5);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    bytes.insert(bytes.end(), after, 0x5A);
    return bytes;
}

// The seed is fixed, so a failing round can be repeated. Each stream is built by the fixture's
// packer and, in the two forward orders, also by UTL::bit_buffer, whose bytes must be identical.
TEST(BitBufferTest, RandomFieldsWrittenByBothWritersReadBackInEveryOrderAndWindow) {
    std::mt19937 random(20090615);
    for (int round = 0; round < 6; ++round) {
        const std::vector<Field_t> fields = RandomFields(random, 60);
        const std::size_t before = random() % 23;
        for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::MsbFirst, BitOrder_t::Backward}) {
            BitPacker_t packer(order);
            for (const Field_t& field : fields) {
                packer.Put(field.value, field.bits);
            }
            const Bytes_t stream = packer.Bytes();

            if (order != BitOrder_t::Backward) {
                Bytes_t written;
                UTL::bit_buffer<Bytes_t> writer(written, false, order == BitOrder_t::MsbFirst);
                std::size_t begun = 0;
                for (const Field_t& field : fields) {
                    begun += writer.Write(field.value, field.bits);
                }
                // A non-zero argument pads with zeros, which is what the packer leaves in its last
                // byte. If 13 bits were written, three zeros follow; padding begins no byte, so
                // the sum still equals the stream size.
                begun += writer.Pad(1);
                EXPECT_EQ(stream, written);
                EXPECT_EQ(stream.size(), begun);
            }

            for (std::uint32_t window : WindowSizes) {
                SCOPED_TRACE(testing::Message() << "round " << round << " order " << int(order) << " window "
                                                << window);
                // The filler differs from zero, so a reader that starts early or runs past the
                // stream gets wrong bits instead of harmless zeros.
                const fil::FilePtr_t file = FileOf(Embedded(stream, before, 5), window);
                MDB_bit_buffer_type buffer;
                std::uint32_t value = 0;
                if (order == BitOrder_t::Backward) {
                    // The stream occupies offsets before to before + size - 1, and reading
                    // backward begins at the last of them.
                    ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(file, std::uint32_t(before + stream.size() - 1), 0, &buffer));
                } else {
                    ASSERT_EQ(MDB_OK, MDB_bitbuf_open(file, std::uint32_t(before), 0, &buffer));
                }
                // The order must be switched after the open and before the first field.
                if (order == BitOrder_t::MsbFirst) {
                    MDB_bitbuf_to_msb(&buffer);
                }
                for (const Field_t& field : fields) {
                    const int rc = order == BitOrder_t::LsbFirst   ? MDB_bitbuf_read_bits(&buffer, &value, field.bits)
                                   : order == BitOrder_t::MsbFirst ? MDB_bitbuf_read_bits_msb(&buffer, &value, field.bits)
                                                                   : MDB_bitbuf_back_read_bits(&buffer, &value, field.bits);
                    // ASSERT stops at the first bad field, since one wrong width would shift every
                    // field behind it.
                    ASSERT_EQ(MDB_OK, rc);
                    ASSERT_EQ(field.value, value);
                }
            }
        }
    }
}

TEST(BitBufferTest, SkipBitsDropTheFirstBitsInEachOrder) {
    std::mt19937 random(7);
    const std::vector<Field_t> fields = RandomFields(random, 10);
    // The widths lie around the edges of a byte and of a 32-bit word; 32 skips the whole first
    // word.
    for (unsigned skip : {1u, 7u, 8u, 31u, 32u}) {
        for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::Backward}) {
            BitPacker_t packer(order);
            // Gives a run of skip ones: for 7, the shift by 25 leaves 0x7F. A bit too few skipped
            // would bring a one into the first field. skip must not be 0, as the shift would then
            // be by 32.
            packer.Put(0xFFFFFFFF >> (32 - skip), skip);
            for (const Field_t& field : fields) {
                packer.Put(field.value, field.bits);
            }
            const Bytes_t stream = packer.Bytes();
            MDB_bit_buffer_type buffer;
            const bool back = order == BitOrder_t::Backward;
            // A window of 3 bytes is shorter than a word, so loading one needs a refill.
            ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_open(FileOf(stream, 3), std::uint32_t(stream.size() - 1), skip, &buffer)
                                   : MDB_bitbuf_open(FileOf(stream, 3), 0, skip, &buffer));
            for (const Field_t& field : fields) {
                std::uint32_t value = 0;
                ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_read_bits(&buffer, &value, field.bits)
                                       : MDB_bitbuf_read_bits(&buffer, &value, field.bits));
                ASSERT_EQ(field.value, value) << "skip " << skip;
            }
        }
    }
}

// Records of mixed kinds, as the subfiles hold them: bit fields, numbers,
// byte-aligned pair headers and byte runs. A byte-aligned item drops the
// rest of a partial byte, as the readers of the subfiles do.
TEST(BitBufferTest, MixedRecordsReadBackForwardAndBackward) {
    std::mt19937 random(31);
    struct Item_t {
        int kind;  // 0 bits, 1 number, 2 pair, 3 bytes
        // For bits, a is the value and b its width; for a number, a is the value; for a pair, a is
        // the kind and b the value.
        std::uint32_t a;
        std::uint32_t b;
        Bytes_t bytes;
    };
    std::vector<Item_t> items;
    for (int i = 0; i < 120; ++i) {
        const int kind = int(random() % 4);
        Item_t item{kind, 0, 0, {}};
        if (kind == 0) {
            item.b = 1 + random() % 32;
            // The width is 1 to 32, so the shift stays within 0 to 31 and leaves exactly as many
            // bits as the field has.
            item.a = std::uint32_t(random()) >> (32 - item.b);
        } else if (kind == 1) {
            // A shift of 3 to 31 leaves at most 29 bits, the most that a four-byte number holds,
            // and makes short numbers as likely as long ones.
            item.a = std::uint32_t(random()) >> (3 + random() % 29);
        } else if (kind == 2) {
            // These are the full ranges of a three-byte pair, 10 bits of kind and 12 of value.
            item.a = random() % 1024;
            item.b = random() % 4096;
        } else {
            // A run may be empty. It still aligns the stream, so the reading loop has to align for
            // it as well.
            item.bytes.resize(random() % 12);
            for (auto& byte : item.bytes) {
                byte = static_cast<std::uint8_t>(random());
            }
        }
        items.push_back(item);
    }
    for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::Backward}) {
        const bool back = order == BitOrder_t::Backward;
        BitPacker_t packer(order);
        for (const Item_t& item : items) {
            if (item.kind == 0) {
                packer.Put(item.a, item.b);
            } else if (item.kind == 1) {
                // Backward numbers are read by bytes, forward ones by bits.
                if (back) {
                    packer.Align();
                }
                packer.Varnum(item.a);
            } else {
                // The packer aligns at exactly the places where the reading loop adjusts
                // bit_count; if the two differ, the items after that point are misread.
                packer.Align();
                item.kind == 2 ? packer.Pair(item.a, item.b) : packer.PutBytes(item.bytes);
            }
        }
        const Bytes_t stream = packer.Bytes();
        for (std::uint32_t window : WindowSizes) {
            SCOPED_TRACE(testing::Message() << "backward " << back << " window " << window);
            MDB_bit_buffer_type buffer;
            const fil::FilePtr_t file = FileOf(Embedded(stream, 9, 2), window);
            ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_open(file, std::uint32_t(9 + stream.size() - 1), 0, &buffer)
                                   : MDB_bitbuf_open(file, 9, 0, &buffer));
            for (const Item_t& item : items) {
                std::uint32_t value = 0;
                if (item.kind == 0) {
                    ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_read_bits(&buffer, &value, item.b)
                                           : MDB_bitbuf_read_bits(&buffer, &value, item.b));
                    ASSERT_EQ(item.a, value);
                    continue;
                }
                if (item.kind == 1) {
                    if (back) {
                        // The count is rounded up here but down in the forward case: backward it
                        // grows as bits are used, so 13 used bits become 16 and the other three
                        // are dropped.
                        buffer.bit_count = (buffer.bit_count + 7) & ~7u;
                    }
                    ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_read_varnum(&buffer, &value)
                                           : MDB_bitbuf_read_varnum(&buffer, &value));
                    ASSERT_EQ(item.a, value);
                    continue;
                }
                // Byte-aligned items: drop the rest of a partial byte.
                buffer.bit_count = back ? (buffer.bit_count + 7) & ~7u : buffer.bit_count & ~7u;
                if (item.kind == 2) {
                    std::uint32_t kind = 0;
                    std::uint32_t width = 0;
                    ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_read_pair(&buffer, &value, &kind, &width)
                                           : MDB_bitbuf_read_pair(&buffer, &value, &kind, &width));
                    ASSERT_EQ(item.a, kind);
                    ASSERT_EQ(item.b, value);
                } else {
                    // The backward reader must return a run in the order it was given to the
                    // packer, so no reversal is needed before the comparison.
                    Bytes_t read(item.bytes.size());
                    ASSERT_EQ(MDB_OK, back ? MDB_bitbuf_back_read_bytes(&buffer, read.data(), std::uint32_t(read.size()))
                                           : MDB_bitbuf_read_bytes(&buffer, read.data(), std::uint32_t(read.size())));
                    ASSERT_EQ(item.bytes, read);
                }
            }
        }
    }
}

}  // namespace
