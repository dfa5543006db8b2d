/*
 * Feeds hand-written bytes through a bin::stringstream into bin::record_t and bin::oldrecord_t and
 * checks what arrives and which state bits the source is left with. The first format is a
 * four-byte little-endian length, a type byte and the body; the second is the type byte, a
 * two-byte length and the body. The tests build their own streams, so they share no state and may
 * run in any order.
 */
#include "BIN_Record.h"

#include "GLO_Exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

// Built from a pair of iterators, so zero bytes count: Str({1, 0}) has two characters, where a C
// string would stop at the zero.
std::string Str(std::initializer_list<int> values) {
    const auto bytes = Bytes(values);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Record, ReadsLengthTypeAndBody) {
    // The 0xEE after the three body bytes belongs to no record; it shows that reading stops at the
    // stated length and leaves the source short of eof.
    bin::stringstream wire(Bytes({0x03, 0x00, 0x00, 0x00, 0x41, 0x01, 0x02, 0x03, 0xEE}));
    wire.istream::set_codepage(1252);
    bin::record_t record(0);
    wire >> record;
    ASSERT_TRUE(static_cast<bool>(wire));
    EXPECT_FALSE(wire.eof());
    EXPECT_EQ(0x41, record.type());
    EXPECT_EQ(Str({1, 2, 3}), record.str());
    EXPECT_EQ(1252u, record.input_codepage().Get());
    std::uint8_t a = 0, b = 0, c = 0;
    // Taking the last body byte sets eof but is no failure.
    record >> a >> b >> c;
    EXPECT_EQ(3, c);
    EXPECT_TRUE(record.eof());
    EXPECT_TRUE(static_cast<bool>(record));
    // Its write position is after the body.
    record << std::uint8_t{4};
    EXPECT_EQ(Str({1, 2, 3, 4}), record.str());
}

TEST(Record, CutOffBodyLeavesTheSourceBad) {
    bin::stringstream wire(Bytes({0x03, 0x00, 0x00, 0x00, 0x41, 0x01, 0x02}));
    bin::record_t record(0);
    wire >> record;
    EXPECT_TRUE(wire.bad());
    EXPECT_EQ(Str({1, 2}), record.str());

    // A cut before the type byte or inside the length is bad too, and the
    // record stays untouched; only the end of the data before a record is a
    // clean end (failed, not bad).
    const std::vector<std::uint8_t> next = Bytes({0x01, 0x00, 0x00, 0x00, 0x41, 0x09, 0x03, 0x00, 0x00, 0x00});
    // The first record takes 4 + 1 + 1 = 6 bytes. Cut 6 leaves nothing of the second, cuts 7 to 9
    // split its length, and cut 10 leaves the length without a type.
    for (std::size_t cut = 6; cut <= next.size(); ++cut) {
        bin::stringstream wire(
            std::vector<std::uint8_t>(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(cut)));
        bin::record_t record(0);
        wire >> record;
        ASSERT_TRUE(static_cast<bool>(wire)) << cut;
        bin::record_t untouched(7);
        wire >> untouched;
        EXPECT_TRUE(wire.fail()) << cut;
        EXPECT_EQ(wire.bad(), cut != 6) << cut;
        EXPECT_EQ(7, untouched.type()) << cut;
    }
}

TEST(Record, AnImpossibleLengthReservesNothing) {
    // A damaged length field claiming almost 4 GiB before two body bytes.
    bin::stringstream wire(Bytes({0xF0, 0xFF, 0xFF, 0xFF, 0x41, 0x01, 0x02}));
    bin::record_t record(0);
    wire >> record;
    EXPECT_TRUE(wire.bad());
    EXPECT_EQ(Str({1, 2}), record.str());
}

TEST(Record, ReadingAgainReplacesTheBody) {
    // Two records back to back: four bytes of type 1, then one byte of type 2.
    bin::stringstream wire(Bytes({4, 0, 0, 0, 1, 9, 9, 9, 9, 1, 0, 0, 0, 2, 5}));
    bin::record_t record(0);
    wire >> record;
    wire >> record;
    EXPECT_EQ(2, record.type());
    EXPECT_EQ(Str({5}), record.str());
    // One byte remaining shows that the read position was reset along with the body.
    EXPECT_EQ(1, record.remaining());
}

TEST(OldRecord, WritesTypeLengthAndBody) {
    bin::oldrecord_t record(0x57);
    // Two bytes for the number, one for the letter and one for its closing zero make the length 4.
    record << std::uint16_t{0x0201} << "a";
    bin::stringstream out;
    out << record;
    EXPECT_EQ(Str({0x57, 4, 0, 1, 2, 'a', 0}), out.str());

    bin::oldrecord_t back(0);
    out >> back;
    EXPECT_TRUE(static_cast<bool>(out));
    EXPECT_EQ(0x57, back.type());
    std::uint16_t number = 0;
    std::string text;
    back >> number >> text;
    EXPECT_EQ(0x0201, number);
    EXPECT_EQ("a", text);
}

TEST(OldRecord, BodiesStopAt65535Bytes) {
    bin::oldrecord_t largest(1);
    // 65535 is the most a two-byte length can state.
    largest.fill(0xAB, 65535);
    bin::stringstream out;
    out << largest;
    const std::string written = out.str();
    ASSERT_EQ(3u + 65535u, written.size());
    EXPECT_EQ(Str({1, 0xFF, 0xFF}), written.substr(0, 3));

    bin::oldrecord_t tooLarge(1);
    tooLarge.fill(0xAB, 65536);
    bin::stringstream refused;
    EXPECT_THROW(refused << tooLarge, glo::OutOfRange_t);
    // The refusal must come before the header is written, or a reader would find a type and length
    // with no body.
    EXPECT_EQ("", refused.str());
}

TEST(OldRecord, CutOffBodyLeavesTheSourceBad) {
    bin::stringstream wire(Bytes({0x10, 0x05, 0x00, 'a', 'b'}));
    bin::oldrecord_t record(0);
    wire >> record;
    EXPECT_TRUE(wire.bad());
    EXPECT_EQ("ab", record.str());

    bin::stringstream empty;
    empty >> record;
    EXPECT_TRUE(empty.fail());
    EXPECT_FALSE(empty.bad());
}

}  // namespace
