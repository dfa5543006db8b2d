// Code tables built by the fixture parse, and texts and records coded with
// them decode back.

#include "MDB_TestFiles.h"
#include "MPL_IndexFixture.h"
#include "MPL_CodeFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using mdb::test::Bytes_t;
using mdb::test::FileOf;
using mpl::test::BuiltCode_t;
using mpl::test::CodeTable_t;
using mpl::test::MemoryFile_t;

const std::vector<std::string> kTexts = {"MAIN STREET", "MARKET SQUARE", "ELM", "", "STREET MARKET MAIN ELM"};

// Decodes a coded text up to and including its zero.
std::string Decode(const BuiltCode_t& code, const Bytes_t& input, std::uint32_t* consumed = nullptr) {
    // The buffer is larger than the limit of 100 given below, so out[n] is still inside it when
    // the decoder uses its whole limit, and the 0xEE filling shows there whether a byte was
    // written past the end.
    std::uint8_t out[128];
    std::memset(out, 0xEE, sizeof out);
    // A negative limit asks for one text: its magnitude is the room in bytes, and decoding ends
    // after the first zero. The returned count includes that zero, so "ELM" gives 4 and the empty
    // text gives 1.
    const std::uint32_t n = MDB_huff_decode_text(out, -100, code.block.data(), std::uint32_t(code.block.size()),
                                                 input.data(), std::uint32_t(input.size()), nullptr, nullptr,
                                                 consumed);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(0, out[n - 1]) << "ends with its zero";
    EXPECT_EQ(0xEE, out[n]) << "nothing after it";
    return std::string(reinterpret_cast<const char*>(out), n - 1);
}

// The expected length is one more than the number of zero bits below the lowest set bit, and 4
// when the low three bits are clear: 1 gives 1, 2 gives 2, 4 gives 3, 6 gives 2, 0 gives 4. Or-ing
// in 0xF8 sets the upper five bits to show that they do not count.
TEST(HuffmanTest, SizeFieldsTakeTheirLengthFromTheLowBits) {
    const std::uint32_t lengths[8] = {4, 1, 2, 1, 3, 1, 2, 1};
    for (std::uint32_t low = 0; low < 8; ++low) {
        EXPECT_EQ(lengths[low], MDB_size_field_length(static_cast<std::uint8_t>(0xF8 | low)));
    }
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(0x0201u, MDB_read_le(bytes, 2));
    EXPECT_EQ(0x04030201u, MDB_read_le(bytes, 4));
}

TEST(HuffmanTest, TextsDecodeThroughEveryTableForm) {
    for (std::uint32_t lookup : {0u, 1u, 3u, 5u}) {
        for (bool packed : {false, true}) {
            for (std::uint32_t index : {1u, 2u, 3u, 4u}) {
                SCOPED_TRACE("look-up " + std::to_string(lookup) + (packed ? ", packed" : "") + ", index bytes " +
                             std::to_string(index));
                CodeTable_t table = mpl::test::TextCodeTable(kTexts, lookup);
                table.bit_packed = packed;
                table.index_bytes = index;
                // The two widths run against each other, so four rounds take both fields through 1
                // to 4 bytes.
                table.size_field_bytes = 5 - index;
                const BuiltCode_t code = mpl::test::BuildCodeTable(table);
                MDB_huff_table_type parsed;
                ASSERT_EQ(MDB_OK, MDB_huff_parse_table(code.block.data(), std::uint32_t(code.block.size()), &parsed));
                EXPECT_EQ(code.code_width, parsed.code_width);
                EXPECT_EQ(packed ? 1u : 8u, parsed.symbol_mode);
                EXPECT_EQ(index, parsed.index_width);
                // The ranges follow the size field, four single-byte fields and the index field.
                // As the two variable widths add up to 5, the position is 9 in each round: 2 + 4 +
                // 3 for index 3.
                EXPECT_EQ(5 - index + 4 + index, parsed.range_position);
                for (const std::string& text : kTexts) {
                    EXPECT_EQ(text, Decode(code, mpl::test::EncodeText(code, text)));
                }
            }
        }
    }
}

// The window holds the coming bits left-aligned in 32 bits, and codes of one length follow each
// other. For 0x60000000 the last range start not above it is 0x40000000, where the 3-bit codes
// begin; the difference 0x20000000 shifted right by 32 - 3 is 1, so the symbol is the second of
// that length, 'c'.
TEST(HuffmanTest, TheLookUpFindsTheLastRangeAtOrBelowTheWindow) {
    // Lengths 2, 3, 3, 4, 4, 5, 5: codes 00, 010, 011, 1000, 1001, 10100, 10101.
    CodeTable_t table;
    table.symbols = {{'a', 2}, {'b', 3}, {'c', 3}, {'d', 4}, {'e', 4}, {'f', 5}, {'g', 5}};
    table.symbol_width = 16;
    for (std::uint32_t lookup : {0u, 2u}) {
        table.lookup_bits = lookup;
        const BuiltCode_t code = mpl::test::BuildCodeTable(table);
        MDB_huff_table_type parsed;
        ASSERT_EQ(MDB_OK, MDB_huff_parse_table(code.block.data(), std::uint32_t(code.block.size()), &parsed));
        struct Case_t {
            std::uint32_t window;
            std::uint32_t symbol, length;
        } const cases[] = {{0x00000000, 'a', 2}, {0x3FFFFFFF, 'a', 2}, {0x40000000, 'b', 3}, {0x60000000, 'c', 3},
                           {0x80000000, 'd', 4}, {0x90000000, 'e', 4}, {0xA0000000, 'f', 5}, {0xA8000000, 'g', 5}};
        for (const Case_t& c : cases) {
            std::uint32_t symbol = 0;
            std::uint32_t length = 0;
            ASSERT_EQ(MDB_OK, MDB_huff_lookup(&parsed, c.window, &symbol, &length)) << std::hex << c.window;
            EXPECT_EQ(c.symbol, symbol) << std::hex << c.window;
            EXPECT_EQ(c.length, length);
        }
        // Beyond the last code: the last range, and a symbol the table lacks.
        std::uint32_t symbol = 0;
        std::uint32_t length = 0;
        // 0xF0000000 falls into the 5-bit range that starts at 0xA0000000. The difference
        // 0x50000000 shifted right by 27 is 10, ten symbols past 'f', while only 'g' follows 'f'
        // in the table.
        EXPECT_EQ(MDB_FAIL, MDB_huff_lookup(&parsed, 0xF0000000, &symbol, &length));
    }
}

TEST(HuffmanTest, DecodingStopsAtTheZeroTheLimitOrTheInputsEnd) {
    const BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable(kTexts));
    // The length is given because a string built from the bare literal would end at its inner
    // zero. The 9 characters are both words, each with its own zero.
    const std::string two("ELM\0MAIN", 9);
    const Bytes_t input = mpl::test::EncodeText(code, two);
    std::uint8_t out[32] = {};
    std::uint32_t consumed = 0;
    EXPECT_EQ(4u, MDB_huff_decode_text(out, -32, code.block.data(), std::uint32_t(code.block.size()), input.data(),
                                       std::uint32_t(input.size()), nullptr, nullptr, &consumed));
    EXPECT_STREQ("ELM", reinterpret_cast<const char*>(out));
    std::uint32_t bits = 0;
    // The consumed count is in bits and includes the code of the zero, so the sum runs over four
    // characters. The zero is added as a character because it would be lost inside the literal.
    for (char c : std::string("ELM") + '\0') bits += code.codes.at(static_cast<std::uint8_t>(c)).length;
    EXPECT_EQ(bits, consumed) << "later input is left";

    // A positive limit goes on past zeros and stops when full.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(6u, MDB_huff_decode_text(out, 6, code.block.data(), std::uint32_t(code.block.size()), input.data(),
                                       std::uint32_t(input.size()), nullptr, nullptr, nullptr));
    EXPECT_EQ(std::string("ELM\0MA", 6), std::string(reinterpret_cast<char*>(out), 6));
    EXPECT_EQ(0xEE, out[6]);
    EXPECT_EQ(0u, MDB_huff_decode_text(out, 0, code.block.data(), std::uint32_t(code.block.size()), input.data(),
                                       std::uint32_t(input.size()), nullptr, nullptr, nullptr));
    // Input cut inside a code: what is whole decodes.
    const Bytes_t cut(input.begin(), input.begin() + 1);
    const std::uint32_t written = MDB_huff_decode_text(out, -32, code.block.data(), std::uint32_t(code.block.size()),
                                                       cut.data(), 1, nullptr, nullptr, nullptr);
    // Each code takes at least one bit, so a single byte yields 8 symbols at the most, whatever
    // lengths the fixture has assigned.
    EXPECT_LE(written, 8u);
    // Unaligned input decodes as an aligned copy.
    Bytes_t shifted(input.size() + 3);
    // Four successive offsets reach each alignment to 4 bytes wherever the vector's storage
    // starts, and the three spare bytes make room for the last. Clearing out in each round keeps
    // an earlier "ELM" from passing for a new one.
    for (std::size_t offset = 0; offset < 4; ++offset) {
        std::copy(input.begin(), input.end(), shifted.begin() + offset);
        std::memset(out, 0, sizeof out);
        EXPECT_EQ(4u, MDB_huff_decode_text(out, -32, code.block.data(), std::uint32_t(code.block.size()),
                                           shifted.data() + offset, std::uint32_t(input.size()), nullptr, nullptr,
                                           nullptr));
        EXPECT_STREQ("ELM", reinterpret_cast<const char*>(out));
    }
}

// A direct entry finds its symbol from a 3-bit window, and at the input's end the bits 10 followed
// by a zero fill look just like 100, the code of 'x'. The decoder must compare the code's length
// with the number of bits really there before it writes.
TEST(HuffmanTest, ALongDirectCodeAtTheEndWritesNothing) {
    // a = 0, x = 100, y = 101, zero = 110; 'x' is a direct entry of the
    // 3-bit look-up table.
    CodeTable_t table;
    table.symbols = {{'a', 1}, {'x', 3}, {'y', 3}, {0, 3}};
    table.lookup_bits = 3;
    const BuiltCode_t code = mpl::test::BuildCodeTable(table);
    // 100 100 10: x, x, and two bits of a 3-bit code.
    const Bytes_t input = {0x92};
    std::uint8_t out[8] = {};
    EXPECT_EQ(2u, MDB_huff_decode_text(out, 8, code.block.data(), std::uint32_t(code.block.size()), input.data(), 1,
                                       nullptr, nullptr, nullptr));
    EXPECT_EQ(std::string("xx"), std::string(reinterpret_cast<char*>(out)));
    // Resuming with those two bits and no more input keeps them.
    std::uint32_t bits = 0x80000000;
    // The kept bits are left-aligned: 0x80000000 with a count of 2 stands for the bits 10.
    std::uint32_t count = 2;
    EXPECT_EQ(0u, MDB_huff_decode_text(out, 8, code.block.data(), std::uint32_t(code.block.size()), input.data(), 0,
                                       &bits, &count, nullptr));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0x80000000u, bits);
    // With the third bit the code is whole.
    const Bytes_t rest = {0x00};
    // The first bit of the new byte completes 100. The limit of 1 ends the decoding there; the
    // seven zero bits behind it would otherwise come out as 'a', whose code is 0.
    EXPECT_EQ(1u, MDB_huff_decode_text(out, 1, code.block.data(), std::uint32_t(code.block.size()), rest.data(), 1,
                                       &bits, &count, nullptr));
    EXPECT_EQ('x', out[0]);
}

TEST(HuffmanTest, ResumedDecodingGoesOnWhereTheLastInputEnded) {
    const BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable(kTexts, 4));
    const std::string text = "STREET MARKET MAIN ELM";
    // The coded text and the bytes that follow it in its file.
    Bytes_t input = mpl::test::EncodeText(code, text);
    input.resize(input.size() + 8, 0);
    for (std::size_t chunk : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(chunk);
        std::uint8_t out[64] = {};
        std::uint32_t written = 0;
        std::uint32_t bits = 0;
        std::uint32_t count = 0;
        // A short chunk may complete no code at all, so written can still be 0 after a call;
        // testing that first keeps out[written - 1] from reaching before the buffer.
        for (std::size_t at = 0; at < input.size() && (written == 0 || out[written - 1] != 0); at += chunk) {
            const std::uint32_t n = std::uint32_t(std::min(chunk, input.size() - at));
            // The limit stays negative so that the text's zero ends decoding, and its magnitude
            // shrinks with what is written: after 10 bytes it is -54 for the 64-byte buffer. bits
            // and count carry an unfinished code into the next call.
            written += MDB_huff_decode_text(out + written, -std::int32_t(sizeof out - written), code.block.data(),
                                            std::uint32_t(code.block.size()), input.data() + at, n, &bits, &count,
                                            nullptr);
        }
        EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(out)));
    }
}

TEST(HuffmanTest, BitPackedSymbolsFillTheOutputLeastSignificantFirst) {
    CodeTable_t table;
    table.symbols = {{0x1F, 1}, {0x0A, 2}, {0x03, 2}};
    table.bit_packed = true;
    table.symbol_width = 5;
    const BuiltCode_t code = mpl::test::BuildCodeTable(table);
    const Bytes_t input = mpl::test::EncodeSymbols(code, {0x0A, 0x1F, 0x03});
    std::uint8_t out[4] = {};
    EXPECT_EQ(1u, MDB_huff_decode_text(out, 1, code.block.data(), std::uint32_t(code.block.size()), input.data(),
                                       std::uint32_t(input.size()), nullptr, nullptr, nullptr));
    // 0x0A in bits 0-4, 0x1F in bits 5-7 and 0-1 of the next byte.
    EXPECT_EQ(0x0A | 0xE0, out[0]);
    MDB_bits_sink_type sink;
    sink.output = out;
    sink.remaining = 2;
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(1, MDB_bits_put(&sink, 0x0A, 5));
    EXPECT_EQ(1, MDB_bits_put(&sink, 0x1F, 5));
    EXPECT_EQ(0x0A | 0xE0, out[0]);
    EXPECT_EQ(6u, sink.free_bits) << "two bits of the next byte taken";
    EXPECT_EQ(1, MDB_bits_put(&sink, 0x03, 5));
    // After 15 bits one bit is free. The lowest bit of 0x1F still goes into it as 0x80, the other
    // four have no room, and the answer 0 tells that the sink is full. So out[1] is 0x03 | 0x0C |
    // 0x80 = 0x8F.
    EXPECT_EQ(0, MDB_bits_put(&sink, 0x1F, 5)) << "full after the second byte";
    EXPECT_EQ(0x03 | 0x03 << 2 | 0x80, out[1]);
    EXPECT_EQ(0, out[2]);
    // Whole bytes least significant first, stopping after a zero byte.
    sink = MDB_bits_sink_type();
    sink.output = out;
    sink.remaining = 4;
    sink.stop_at_zero = true;
    EXPECT_EQ(1, MDB_bits_put(&sink, 0x4142, 16));
    // The low byte of 0x4300 goes first; it is the zero that ends the output, so 0x43 is not
    // stored. Three of the four bytes are used and remaining ends at 1.
    EXPECT_EQ(0, MDB_bits_put(&sink, 0x4300, 16));
    EXPECT_EQ(1u, sink.remaining);
    EXPECT_EQ((Bytes_t{0x42, 0x41, 0x00}), Bytes_t(out, out + 3));
}

TEST(HuffmanTest, TheBitSourceTakesBigEndianWords) {
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    MDB_bits_source_type source;
    MDB_bits_source_open(&source, bytes, sizeof bytes);
    EXPECT_EQ(0x1u, MDB_bits_take_msb(&source, 4));
    EXPECT_EQ(0x23456u, MDB_bits_take_msb(&source, 20));
    // 24 bits are gone when this call starts, so it takes the last 8 bits of the first four-byte
    // word and 12 bits of the two bytes behind it. Four bits, 0xC, are then left for the call that
    // asks for 32.
    EXPECT_EQ(0x789ABu, MDB_bits_take_msb(&source, 20));
    EXPECT_EQ(0xC0000000u, MDB_bits_take_msb(&source, 32)) << "bytes beyond the input read 0";
}

TEST(HuffmanTest, CodedRecordsReadSymbolsSignsAndNumbers) {
    const BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable({"ABBCCCC"}, 2));
    MDB_huff_table_type parsed;
    ASSERT_EQ(MDB_OK, MDB_huff_parse_table(code.block.data(), std::uint32_t(code.block.size()), &parsed));
    mpl::test::BitPacker_t packer(mpl::test::BitOrder_t::MsbFirst);
    for (char c : std::string("CAB")) {
        packer.Put(code.codes.at(std::uint8_t(c)).code, code.codes.at(std::uint8_t(c)).length);
    }
    // A sign is a single 0 bit for 0; otherwise it is a 1 followed by 0 for +1 or by 1 for -1.
    packer.Put(0, 1).Put(2, 2).Put(3, 2);  // signs 0, +1, -1
    // As in the size fields, the lowest set bit of the first byte tells how many bytes a number
    // has. 0x03 drops one bit and leaves 1. 0x02 drops two, leaves 0 and adds 0x01 << 6 = 64.
    // Three- and four-byte numbers both drop three bits, so 0x08 leaves 1, and the rest, high byte
    // first, is shifted by 5.
    packer.Put(0x03, 8).Put(0x02, 8).Put(0x01, 8);  // numbers 1 and 64
    packer.Put(0x04, 8).Put(0x0201, 16);  // 0 + 0x0201 << 5
    packer.Put(0x08, 8).Put(0x010203, 24);  // 1 + 0x010203 << 5
    const Bytes_t bits = packer.Bytes();
    for (std::uint32_t window : {1u, 3u, 4096u}) {
        SCOPED_TRACE(window);
        MDB_coded_reader_type reader;
        ASSERT_EQ(MDB_OK, MDB_bitbuf_open(FileOf(bits, window), 0, 0, &reader.bits));
        MDB_bitbuf_to_msb(&reader.bits);
        // The allowance is the exact number of packed bits, without any padding of the last byte,
        // so the reader has to stop at the record's end even where the file still holds bits.
        reader.allowed = std::uint32_t(packer.BitCount());
        reader.table = &parsed;
        std::uint32_t symbol = 0;
        for (char c : std::string("CAB")) {
            ASSERT_EQ(MDB_OK, MDB_huff_read_symbol(&reader, &symbol));
            EXPECT_EQ(std::uint32_t(std::uint8_t(c)), symbol);
        }
        std::int32_t sign = 9;
        for (std::int32_t expected : {0, 1, -1}) {
            ASSERT_EQ(MDB_OK, MDB_bits_read_sign(&reader, &sign));
            EXPECT_EQ(expected, sign);
        }
        std::uint32_t value = 0;
        for (std::uint32_t expected : {1u, 64u, 0x0201u << 5, 1u + (0x010203u << 5)}) {
            ASSERT_EQ(MDB_OK, MDB_bits_read_varnum(&reader, &value));
            EXPECT_EQ(expected, value);
        }
        // Taking exactly the last allowed bit does not set ended; a read that asks for more does.
        EXPECT_FALSE(reader.ended);
        EXPECT_EQ(MDB_FAIL, MDB_bits_read_varnum(&reader, &value)) << "no bits allowed beyond the record";
        EXPECT_TRUE(reader.ended);
        EXPECT_EQ(MDB_FAIL, MDB_huff_read_symbol(&reader, &symbol));
    }
    EXPECT_EQ(0, MemoryFile_t::LiveCount());
    MDB_coded_reader_type none;
    std::uint32_t symbol = 0;
    EXPECT_EQ(MDB_FAIL, MDB_huff_read_symbol(&none, &symbol));
}

TEST(HuffmanTest, DamagedTablesDecodeNothingAndReadNothingOutside) {
    const BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable(kTexts, 3));
    const Bytes_t input = mpl::test::EncodeText(code, "MAIN");
    // With the widths used here the block has its size field at 0, look-up width at 1, code width
    // at 2, range count at 3, symbol width at 4 and the ranges from 6. A range takes 3 bytes, with
    // its length at +1 and its symbol index at +2. Where parses is true the header still passes,
    // and the decoder's own checks must keep it inside the block.
    struct Case_t {
        const char* name;
        std::function<void(Bytes_t&)> damage;
        bool parses;
    } const cases[] = {
        {"code width 0", [](Bytes_t& b) { b[2] = 0; }, false},
        {"code width 33", [](Bytes_t& b) { b[2] = 33; }, false},
        {"symbol width 0", [](Bytes_t& b) { b[4] = 0; }, false},
        {"look-up wider than the codes", [](Bytes_t& b) { b[1] = 0x0F; }, false},
        {"more ranges than the block", [](Bytes_t& b) { b[3] = 200; }, false},
        {"cut", [](Bytes_t& b) { b.resize(b.size() / 2); }, false},
        {"a look-up entry naming range 31", [](Bytes_t& b) { for (std::size_t i = 0; i < b.size(); ++i) if (i > 12) b[i] |= 0x3E; }, true},
        {"range lengths of 0", [](Bytes_t& b) { b[6 + 1] = 0; b[6 + 3 + 1] = 0; }, true},
        {"symbol indexes past the table", [](Bytes_t& b) { b[6 + 2] = 0xFF; b[6 + 5] = 0xFF; }, true},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes_t block = code.block;
        c.damage(block);
        // An exact heap block: a read outside it is an address error.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[block.size()]);
        std::memcpy(exact.get(), block.data(), block.size());
        MDB_huff_table_type parsed;
        EXPECT_EQ(c.parses ? MDB_OK : MDB_FAIL, MDB_huff_parse_table(exact.get(), std::uint32_t(block.size()), &parsed));
        std::uint8_t out[16];
        // The decoder gets the raw block rather than parsed, so it must refuse a damaged header by
        // itself.
        const std::uint32_t n = MDB_huff_decode_text(out, -16, exact.get(), std::uint32_t(block.size()), input.data(),
                                                     std::uint32_t(input.size()), nullptr, nullptr, nullptr);
        EXPECT_LE(n, 16u);
        if (!c.parses) {
            EXPECT_EQ(0u, n);
        }
    }
    std::uint8_t out[4];
    EXPECT_EQ(0u, MDB_huff_decode_text(out, 4, nullptr, 0, input.data(), 1, nullptr, nullptr, nullptr));
}

TEST(HuffmanTest, CodedIndexStringsDecodeWithSection16) {
    const std::vector<std::string> names = {"MAIN STREET", "ELM", "MARKET SQUARE"};
    const BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable(names, 4));
    mpl::test::Mdr_t mdr;
    std::vector<std::uint32_t> offsets;
    for (const std::string& name : names) {
        offsets.push_back(std::uint32_t(mdr.strings.size()));
        const Bytes_t coded = mpl::test::EncodeText(code, name);
        mdr.strings.insert(mdr.strings.end(), coded.begin(), coded.end());
    }
    mdr.string_encoding = 1;
    mdr.code_table = code.block;
    mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, 7));
    database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
    MDB_mdr_type state;
    ASSERT_EQ(MDB_OK, MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)));
    EXPECT_EQ(1, state.sections[15].encoding);
    // The table's memory belongs to the caller: it is allocated with the size the state reports
    // before the load, and released before the state is closed.
    MDB_alloc(MDB_mdr16_size(&state), &state.section16);
    ASSERT_EQ(MDB_OK, MDB_mdr16_load(&state));
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint8_t coded[64] = {};
        // How long a coded text is shows only while decoding, so a full buffer is read, or what is
        // left of section 15 for texts near its end. The decoder stops at the text's zero and
        // leaves the codes of the next one alone.
        const std::uint32_t length = std::min<std::uint32_t>(sizeof coded, state.sections[15].size - offsets[i]);
        ASSERT_EQ(MDB_OK, MDB_read_at(state.file, state.sections[15].offset + offsets[i], coded, length));
        char text[32] = {};
        MDB_huff_decode_text(reinterpret_cast<std::uint8_t*>(text), -32, state.section16, MDB_mdr16_size(&state),
                             coded, length, nullptr, nullptr, nullptr);
        EXPECT_EQ(names[i], text);
    }
    MDB_free(state.section16);
    MDB_mdr_close(&state);
    EXPECT_EQ(0, MemoryFile_t::LiveCount());
}

}  // namespace
