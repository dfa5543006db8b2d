// unity: alone (file-local names that another source of its target defines too)
#include "BIN_MemStream.h"
#include "BIN_StringStream.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

std::string Str(std::initializer_list<int> values) {
    const auto bytes = Bytes(values);
    return std::string(bytes.begin(), bytes.end());
}

// The same input rules hold for the growable buffer and a borrowed range.
class MemoryInputTest : public ::testing::TestWithParam<bool> {
protected:
    // The bytes are copied into the fixture first because the imemstream only borrows its range.
    // The returned reference is good until the next call or the end of the test.
    bin::istream& Over(const std::vector<std::uint8_t>& bytes) {
        m_data = bytes;
        if (GetParam()) {
            m_string = std::make_unique<bin::stringstream>(m_data);
            return *m_string;
        }
        m_memory = std::make_unique<bin::imemstream>(m_data.data(), static_cast<std::uint32_t>(m_data.size()));
        return *m_memory;
    }

private:
    // Declared before the streams, so it is destroyed after them and the borrowed range outlives
    // its reader.
    std::vector<std::uint8_t> m_data;
    std::unique_ptr<bin::stringstream> m_string;
    std::unique_ptr<bin::imemstream> m_memory;
};

// Reading the last byte sets eof at once. good() is then false, but the stream still converts to
// true, since only fail or bad make it false.
TEST_P(MemoryInputTest, EofAloneIsNoFailure) {
    bin::istream& in = Over(Bytes({0x78, 0x56, 0x34, 0x12}));
    std::uint32_t value = 0;
    in >> value;
    EXPECT_EQ(0x12345678u, value);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(static_cast<bool>(in));
    EXPECT_FALSE(in.good());

    // The 99 is a marker: a failed extraction must leave its target alone.
    std::uint8_t byte = 99;
    in >> byte;
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.bad());
    EXPECT_TRUE(!in);
    EXPECT_EQ(99, byte);
}

TEST_P(MemoryInputTest, AReadPastTheEndCopiesNothing) {
    bin::istream& in = Over(Bytes({1, 2, 3, 4}));
    std::array<std::uint8_t, 5> buffer = {9, 9, 9, 9, 9};
    // Five bytes are asked of four. The read is all or nothing, so neither the buffer nor the read
    // position changes.
    in.read(buffer.data(), 5);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(9, buffer[0]);
    EXPECT_EQ(0, in.tellg());
    EXPECT_EQ(4, in.remaining());
}

TEST_P(MemoryInputTest, ZeroLengthReadsAndSeeksToTheEnd) {
    bin::istream& in = Over(Bytes({1, 2, 3, 4}));
    in.read(nullptr, 0);
    EXPECT_TRUE(in.good());

    // Seeking exactly to the end, 4 of 4 bytes, is allowed and does not set eof by itself;
    // position 5 below is a failure.
    in.seekg(4);
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(-1, in.peek());
    EXPECT_EQ(0, in.remaining());
    in.read(nullptr, 0);  // at the end: now eof, still not failed
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());

    in.clear();
    in.seekg(5);
    EXPECT_TRUE(in.fail());
    in.clear();
    in.seekg(1);
    EXPECT_EQ(2, in.peek());
    // Only three bytes are left after position 1, so skipping ten stops at the end. That is eof
    // without failure, and tellg() still gives 4 rather than -1.
    in.ignore(10);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(4, in.tellg());
}

TEST_P(MemoryInputTest, StringsEndAtTheirZeroByte) {
    bin::istream& in = Over(Bytes({'a', 'b', 0, 'c', 'd'}));
    std::string text = "kept";
    in >> text;
    EXPECT_EQ("ab", text);
    in >> text;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ("ab", text);
}

TEST_P(MemoryInputTest, NumbersAreLittleEndian) {
    // In order these are -2 in two bytes, 0x1234, -1 in four bytes, a 64-bit value with only its
    // lowest and highest bits set, 1.5 as an IEEE double (0x3FF8 on top), and a non-zero byte that
    // reads as true.
    bin::istream& in = Over(Bytes({0xFE, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0x80,
                                   0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 2}));
    std::int16_t s16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t s32 = 0;
    std::uint64_t u64 = 0;
    double real = 0;
    bool flag = false;
    in >> s16 >> u16 >> s32 >> u64 >> real >> flag;
    EXPECT_TRUE(static_cast<bool>(in));
    EXPECT_EQ(-2, s16);
    EXPECT_EQ(0x1234, u16);
    EXPECT_EQ(-1, s32);
    EXPECT_EQ(0x8000000000000001u, u64);
    EXPECT_EQ(1.5, real);
    EXPECT_TRUE(flag);
}

// The parameter picks the stream class in Over: true is the growable buffer, false the borrowed
// range. The lambda gives the test names a readable ending.
INSTANTIATE_TEST_SUITE_P(Streams, MemoryInputTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "stringstream" : "imemstream"; });

TEST(StringStream, WritesLittleEndianAndGrowsWithZeros) {
    bin::stringstream out;
    // Seeking past the end of an empty buffer is allowed here, and the gap is filled with zeros by
    // the write that follows. The total is 10 + 1 + 1 + 2 + 4 + 4 + 3 = 25 bytes, the string
    // counting its closing zero.
    out.seekp(10);
    out << true << std::uint8_t{0xAB} << std::int16_t{-2} << std::uint32_t{0x01020304} << 1.5f << "hi";
    EXPECT_EQ(std::string(10, '\0') + Str({1, 0xAB, 0xFE, 0xFF, 4, 3, 2, 1, 0, 0, 0xC0, 0x3F, 'h', 'i', 0}),
              out.str());
    EXPECT_EQ(25, out.tellp());

    // Writes land at the write position; the buffer never shrinks.
    out.seekp(0);
    out << std::uint16_t{0x0102};
    EXPECT_EQ(25u, out.str().size());
    EXPECT_EQ(Str({2, 1}), out.str().substr(0, 2));

    bin::stringstream fromBytes(Bytes({5}));
    EXPECT_EQ(1, fromBytes.remaining());
    fromBytes << std::uint8_t{6};  // writes start at the first byte
    EXPECT_EQ(Str({6}), fromBytes.str());

    bin::stringstream bytes;
    const std::vector<std::uint8_t> range = Bytes({7, 8, 9});
    bin::WriteBytes(range.begin(), range.end(), bytes);
    bytes.fill(0xEE, 2);
    EXPECT_EQ(Str({7, 8, 9, 0xEE, 0xEE}), bytes.str());
}

TEST(StringStream, ReadsomeTakesWhatRemains) {
    bin::stringstream in(Bytes({1, 2, 3}));
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(2u, in.readsome(buffer.data(), 2));
    // Only one of the eight bytes asked for is left. It lands at the start of the buffer passed
    // in, so buffer[0] changes from 1 to 3.
    EXPECT_EQ(1u, in.readsome(buffer.data(), 8));
    EXPECT_EQ(3, buffer[0]);
    EXPECT_EQ(1u, in.gcount());
    EXPECT_EQ(0u, in.readsome(buffer.data(), 8));  // at eof: the read fails
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(0u, in.gcount());
}

// Input and output have separate code pages, and without one a wide string is refused in either
// direction.
TEST(StringStream, WideStringsNeedACodePage) {
    bin::stringstream stream;
    EXPECT_THROW(stream << std::wstring(L"x"), glo::Assert_t);
    std::wstring text;
    EXPECT_THROW(stream >> text, glo::Assert_t);

    // The manipulator sets the page for writing only, so reading needs its own call below. In page
    // 1252 the two special letters take one byte each.
    stream << bin::setcodepage(1252) << L"Gr\u00fc\u00dfe";
    EXPECT_EQ(Str({'G', 'r', 0xFC, 0xDF, 'e', 0}), stream.str());
    stream.istream::set_codepage(1252);
    stream >> text;
    EXPECT_EQ(L"Gr\u00fc\u00dfe", text);

    bin::stringstream both;
    // Called on the stringstream itself, this serves both directions. Page 65001 is UTF-8, where
    // the letter takes two bytes.
    both.set_codepage(65001);
    both << L"\u00e9";
    both >> text;
    EXPECT_EQ(L"\u00e9", text);
}

TEST(StateBits, SetResetAndClear) {
    bin::stringstream s;
    // 0x80 is not a state bit and must be dropped instead of being stored.
    s.setstate(bin::ios::eofbit | 0x80);
    EXPECT_EQ(bin::ios::eofbit, s.rdstate());
    s.setstate(bin::ios::badbit);
    EXPECT_TRUE(s.fail());
    // A failed stream reports -1 as its position.
    EXPECT_EQ(-1, s.tellg());
    s.resetstate(bin::ios::badbit);
    EXPECT_FALSE(s.fail());
    // clear() replaces the whole state where setstate() adds to it: the eofbit set at the start is
    // gone afterwards.
    s.clear(bin::ios::failbit | 0x10);
    EXPECT_EQ(bin::ios::failbit, s.rdstate());
    s.clear();
    EXPECT_TRUE(s.good());
}

TEST(MemoryStreams, CarryTheirEnd) {
    std::array<std::uint8_t, 4> memory = {1, 2, 3, 4};
    bin::omemstream out(memory.data(), 4);
    out << std::uint16_t{0xBBAA};
    EXPECT_EQ(2, out.tellp());
    // Position 2 plus four bytes would be 6 in a range of 4. The write is refused whole, so the
    // bytes 3 and 4 stay.
    out << std::uint32_t{0};  // would run past the range
    EXPECT_TRUE(out.fail());
    EXPECT_EQ((std::array<std::uint8_t, 4>{0xAA, 0xBB, 3, 4}), memory);
    out.clear();
    // A fixed range cannot grow, so seeking past its end fails, unlike the stringstream, which
    // fills the gap.
    out.seekp(5);
    EXPECT_TRUE(out.fail());
    out.clear();
    out.seekp(3);
    out << std::uint8_t{9};
    EXPECT_EQ(9, memory[3]);

    // A reader of a range never looks beyond it.
    bin::imemstream in(memory.data(), 2);
    // The array holds four bytes, but the reader was given two, so a four-byte read must fail and
    // leave the 7.
    std::uint32_t value = 7;
    in >> value;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(7u, value);
    EXPECT_EQ(2, bin::imemstream(memory.data(), 2).remaining());
}

}  // namespace
