/*
 * Checks how positions, boxes and position lists are decoded from binary records. Wire_t builds
 * the bytes by hand, a bin::stringstream holds them, and a wdb::RecordStream_t reads from that
 * stream under a given format version. Damaged or short input is reported through the state of the
 * underlying stream, so the tests look at both the stream and the target. A failed read leaves a
 * position or list as it was, whereas a box is assigned even then.
 */
#include "GEO_RecordStream.h"

#include "BIN_StringStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

// Writes the record layouts byte by byte, little-endian.
class Wire_t {
public:
    // The lowest byte goes first: -200 is 0xFFFFFF38 and is written as 38 FF FF FF. Returning the
    // object lets a whole record be chained in one expression.
    Wire_t& Int(std::int32_t value) {
        for (int i = 0; i < 4; ++i) {
            m_bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
        }
        return *this;
    }
    Wire_t& Byte(std::uint8_t value) {
        m_bytes.push_back(value);
        return *this;
    }
    // The bit pattern is written without any numeric conversion: -12.5 is 0xC029000000000000, so
    // six zero bytes come first, then 29 and C0.
    Wire_t& Double(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i) {
            m_bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
        return *this;
    }
    // The closing zero is the altitude flag, so no altitude follows and the record takes nine
    // bytes in version 102.
    Wire_t& Position(std::int32_t latitude, std::int32_t longitude) { return Int(latitude).Int(longitude).Byte(0); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

TEST(PositionRecord, AltitudeBytesDependOnTheVersion) {
    // auto copies the vector here; a reference would dangle once the temporary Wire_t ends with
    // the statement. The 0x55 is a spare byte, so that reading 17 bytes does not use up the data.
    const auto bytes = Wire_t().Int(100).Int(-200).Byte(0).Double(1234.0).Byte(0x55).Bytes();
    for (std::int32_t version : {101, 102}) {
        bin::stringstream stream(bytes);
        wdb::RecordStream_t in(stream, version);
        geo::Position_t position(5, 5, 9.0);
        in >> position;
        ASSERT_TRUE(static_cast<bool>(stream));
        // Before version 102 the eight altitude bytes are present even with a zero flag: 4 + 4 + 1
        // + 8 = 17. From 102 on they are left out, which gives 9.
        EXPECT_EQ(version < 102 ? 17 : 9, stream.tellg()) << version;
        EXPECT_EQ(geo::Position_t(100, -200), position);
        // The target started with an altitude of 9.0, so a zero flag must clear it and not merely
        // skip it.
        EXPECT_FALSE(position.GetAltitude().IsSet());
    }

    bin::stringstream withAltitude(Wire_t().Int(1 << 30).Int(7).Byte(1).Double(-12.5).Bytes());
    wdb::RecordStream_t in(withAltitude, 102);
    geo::Position_t position;
    in >> position;
    EXPECT_TRUE(static_cast<bool>(withAltitude));
    EXPECT_TRUE(withAltitude.eof());  // the position ends with the data and is whole
    EXPECT_EQ(geo::Position_t(1 << 30, 7, -12.5), position);
}

TEST(PositionRecord, BadLatitudeAndShortDataLeaveThePosition) {
    const geo::Position_t before(3, 4);
    {
        // All nine bytes are present, so it is the latitude, one unit past the pole, that turns
        // the stream bad.
        bin::stringstream stream(Wire_t().Position((1 << 30) + 1, 0).Bytes());
        wdb::RecordStream_t in(stream, 102);
        geo::Position_t position = before;
        in >> position;
        EXPECT_TRUE(stream.bad());
        EXPECT_EQ(before, position);
    }
    {
        // Cut after the longitude: the missing flag fails the stream.
        bin::stringstream stream(Wire_t().Int(1).Int(2).Bytes());
        wdb::RecordStream_t in(stream, 102);
        geo::Position_t position = before;
        in >> position;
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(before, position);
    }
    {
        // The flag promises an eight-byte altitude, but only four bytes follow.
        bin::stringstream stream(Wire_t().Int(1).Int(2).Byte(1).Int(0).Bytes());
        wdb::RecordStream_t in(stream, 102);
        geo::Position_t position = before;
        in >> position;
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(before, position);
    }
}

TEST(BoxRecord, EmptyFlagOrTwoCorners) {
    // An empty box is a single flag byte of 1. The second record has flag 0, followed by the
    // north-east and then the south-west corner.
    bin::stringstream stream(Wire_t().Byte(1).Byte(0).Position(20, 30).Position(10, -30).Bytes());
    wdb::RecordStream_t in(stream, 102);
    // The box starts out non-empty, so that IsEmpty proves the first read replaced it.
    geo::Box_t box(1, 0, 1, 0);
    in >> box;
    EXPECT_TRUE(box.IsEmpty());
    in >> box;
    ASSERT_TRUE(static_cast<bool>(stream));
    EXPECT_EQ(20, box.GetNorth());
    EXPECT_EQ(30, box.GetEast());
    EXPECT_EQ(10, box.GetSouth());
    EXPECT_EQ(-30, box.GetWest());

    // Cut inside the second corner: the stream fails, and the box is assigned
    // all the same (the caller tests the stream).
    bin::stringstream cut(Wire_t().Byte(0).Position(20, 30).Int(10).Bytes());
    wdb::RecordStream_t cutIn(cut, 102);
    geo::Box_t partial;
    cutIn >> partial;
    EXPECT_TRUE(cut.fail());
    EXPECT_FALSE(partial.IsEmpty());
    EXPECT_EQ(20, partial.GetNorth());
}

TEST(PositionList, ReplacedOnlyWhenWhole) {
    // The blocks below share this list, and each failure check relies on what an earlier block
    // left in it.
    std::vector<geo::Position_t> list = {geo::Position_t(9, 9)};
    {
        bin::stringstream stream(Wire_t().Int(2).Position(1, 2).Position(3, 4).Bytes());
        wdb::RecordStream_t in(stream, 102);
        geo::ReadPositions(in, list);
        ASSERT_EQ(2u, list.size());
        EXPECT_EQ(geo::Position_t(3, 4), list[1]);
    }
    {
        // The count says three but two positions follow, so the two that were read must not reach
        // the list.
        bin::stringstream stream(Wire_t().Int(3).Position(5, 6).Position(7, 8).Bytes());
        wdb::RecordStream_t in(stream, 102);
        geo::ReadPositions(in, list);
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(geo::Position_t(1, 2), list[0]);
    }
    {
        // A count from a damaged file: nothing near it is reserved.
        bin::stringstream stream(Wire_t().Int(-1).Position(5, 6).Bytes());
        wdb::RecordStream_t in(stream, 102);
        geo::ReadPositions(in, list);
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(2u, list.size());
    }
    {
        // A count of zero is a whole record, so it empties the list, unlike the failed reads
        // above.
        bin::stringstream stream(Wire_t().Int(0).Bytes());
        wdb::RecordStream_t in(stream, 102);
        geo::ReadPositions(in, list);
        EXPECT_TRUE(list.empty());
    }
}

}  // namespace
