// The name filter: sizes, the hash, the cells that words, whole names and
// qualifiers mark, and what a second addition leaves alone.

#include "MDR_BloomFilter.h"
#include "MDR_Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

using mdr::BloomFilter_t;

// A copy, so that a later AddName on the filter does not change it. The braces pick the vector's
// iterator constructor, as pointers do not convert to bytes.
std::vector<std::uint8_t> CellsOf(const BloomFilter_t& filter) {
    return {filter.Cells(), filter.Cells() + filter.ByteCount()};
}

// The marked cells: (masked hash, cell value).
std::vector<std::pair<std::uint32_t, std::uint8_t>> Marked(const BloomFilter_t& filter) {
    // Filled in ascending hash order, so an expected list has to be sorted before it is compared.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> marked;
    for (std::uint32_t h = 0; h <= filter.Mask(); ++h) {
        if (filter.Cell(h) != 0) {
            marked.push_back({h, filter.Cell(h)});
        }
    }
    return marked;
}

TEST(BloomFilterTest, SizesFollowTheBitCount) {
    // Cells take four bits, two to a byte: 17 bits give 131072 cells in 65536 bytes, and 1 bit
    // gives two cells in one byte. A bit count of 0 stands for 23.
    const struct {
        std::uint32_t bits, mask, bytes;
    } cases[] = {{17, 0x1FFFF, 65536}, {23, 0x7FFFFF, 4194304}, {0, 0x7FFFFF, 4194304}, {1, 1, 1}, {4, 15, 8}};
    for (const auto& c : cases) {
        BloomFilter_t filter(c.bits);
        EXPECT_EQ(c.mask, filter.Mask()) << c.bits;
        EXPECT_EQ(c.bytes, filter.ByteCount()) << c.bits;
        EXPECT_EQ(c.bits == 0 ? 23u : c.bits, filter.BitCount());
        const auto cells = CellsOf(filter);
        EXPECT_EQ(std::vector<std::uint8_t>(c.bytes, 0), cells);
    }
    try {
        BloomFilter_t filter(33);
        FAIL() << "33 bits accepted";
    } catch (const mdr::Exception_t& e) {
        EXPECT_STREQ("Bloom filter bit size is too large", e.what());
    }
}

TEST(BloomFilterTest, HashIsTheStringHashMasked) {
    // The hash starts at 5381 and takes h * 33 + byte for each character, so the empty string
    // gives the start value itself.
    EXPECT_EQ(0x0B885C8Bu, BloomFilter_t::FullHash("abc"));
    EXPECT_EQ(5381u, BloomFilter_t::FullHash(""));
    // Bytes above 0x7F count as unsigned.
    EXPECT_EQ(5381u * 33 + 0xE9, BloomFilter_t::FullHash("\xE9"));
    BloomFilter_t city(23), state(17);
    // The low 23 or 17 bits of 0x0B885C8B.
    EXPECT_EQ(0x085C8Bu, city.Hash("abc"));
    EXPECT_EQ(0x5C8Bu, state.Hash("abc"));
    // Half the hash is the byte index and its parity picks the nibble: odd hashes use shift 0,
    // even ones shift 4.
    EXPECT_EQ(std::make_pair(0x2E45u, 0u), state.Locate(0x5C8B));
    EXPECT_EQ(std::make_pair(0x2E45u, 4u), state.Locate(0x5C8A));

    state.AddName("abc", "");
    // Odd hash: the low nibble of byte 0x2E45 holds level 3.
    EXPECT_EQ(0x03, state.Cells()[0x2E45]);
}

TEST(BloomFilterTest, WordsMarkRunningAndWholeCells) {
    BloomFilter_t hyphen(17), space(17), reversed(17);
    EXPECT_EQ(2, hyphen.AddName("SAINT-DENIS", ""));
    EXPECT_EQ(2, space.AddName("SAINT DENIS", ""));
    // Word hashes are combined by XOR, so the order of words does not change the whole name's
    // cell; only the running cell of the first word differs.
    reversed.AddName("DENIS SAINT", "");
    EXPECT_EQ(CellsOf(hyphen), CellsOf(space));

    const std::uint32_t saint = hyphen.Hash("SAINT"), denis = hyphen.Hash("DENIS");
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = [&] {
        // The first word's running value is marked 1 and the whole name 3.
        std::vector<std::pair<std::uint32_t, std::uint8_t>> cells{{saint, 1}, {saint ^ denis, 3}};
        std::sort(cells.begin(), cells.end());
        return cells;
    }();
    EXPECT_EQ(expected, Marked(space));
    EXPECT_EQ(3, reversed.Cell(saint ^ denis));
    EXPECT_EQ(1, reversed.Cell(denis));
    EXPECT_EQ(0, reversed.Cell(saint));
}

TEST(BloomFilterTest, DelimitersCountAndCutEveryWord) {
    BloomFilter_t filter(17);
    // Comma and space each cut, so an empty word lies between them. It is counted but leaves the
    // running value alone, which is why only two cells are marked.
    EXPECT_EQ(3, filter.AddName("A, B", ""));
    const std::uint32_t a = filter.Hash("A"), b = filter.Hash("B");
    EXPECT_EQ(2u, Marked(filter).size());
    EXPECT_EQ(1, filter.Cell(a));
    EXPECT_EQ(3, filter.Cell(a ^ b));

    // Each of the nine delimiters cuts; a zero byte does not.
    for (const char d : std::string(",\x20-'/.&\\\"")) {
        BloomFilter_t cut(17);
        EXPECT_EQ(2, cut.AddName(std::string("A") + d + "B", "")) << d;
        EXPECT_EQ(3, cut.Cell(a ^ b)) << d;
    }
    BloomFilter_t other(17);
    EXPECT_EQ(1, other.AddName("A+B", ""));
    EXPECT_EQ(3, other.Cell(other.Hash("A+B")));

    // A trailing delimiter: the last word's running cell is raised to 3.
    BloomFilter_t trailing(17);
    EXPECT_EQ(2, trailing.AddName("A.", ""));
    EXPECT_EQ(3, trailing.Cell(a));
    EXPECT_EQ(1u, Marked(trailing).size());

    BloomFilter_t empty(17);
    EXPECT_EQ(1, empty.AddName("", ""));
    // With no word to add, the combined value stays 0, not the 5381 that hashing an empty string
    // gives.
    EXPECT_EQ(3, empty.Cell(0));
}

TEST(BloomFilterTest, QualifierBitAndRepeatedNames) {
    BloomFilter_t filter(17);
    filter.AddName("SAINT DENIS", "FR");
    const std::uint32_t whole = filter.Hash("SAINT") ^ filter.Hash("DENIS");
    // The qualifier's hash is XORed onto the whole name's. Only bit 4 is tested, as the cell's low
    // bits belong to the name levels.
    EXPECT_EQ(4, filter.Cell(whole ^ filter.Hash("FR")) & 4);
    const auto once = CellsOf(filter);
    filter.AddName("SAINT DENIS", "FR");
    EXPECT_EQ(once, CellsOf(filter));

    // A running value that meets another name's whole cell keeps it at 3.
    BloomFilter_t levels(17);
    levels.AddName("SAINT", "");
    levels.AddName("SAINT DENIS", "");
    EXPECT_EQ(3, levels.Cell(levels.Hash("SAINT")));

    BloomFilter_t plain(17);
    plain.AddName("SAINT DENIS", "");
    for (std::uint32_t h = 0; h <= plain.Mask(); ++h) {
        // Without a qualifier the upper two bits of every cell stay clear. ASSERT ends the test at
        // the first bad cell instead of reporting up to 131072 of them.
        ASSERT_EQ(0, plain.Cell(h) & 0xC) << h;
    }
}

TEST(BloomFilterTest, WriteGivesTheCellsAsTheyAre) {
    BloomFilter_t filter(5);
    filter.AddName("abc", "x");
    std::ostringstream out;
    // 5 bits are 32 cells, so 16 bytes. The length is given explicitly below because the cells
    // contain zero bytes.
    EXPECT_EQ(16u, filter.Write(out));
    const std::string bytes = out.str();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(filter.Cells()), 16), bytes);
}

}  // namespace
