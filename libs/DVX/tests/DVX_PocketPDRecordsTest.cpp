/*
 * Pins the byte layout of the 24-byte track point and the 60-byte track description by encoding
 * known values, comparing whole arrays and decoding the bytes again. FromHex turns readable hex
 * text into those arrays, and the first three tests share kPoint, two of them patching its text to
 * reach an edge. The tests share no changing state, so their order does not matter.
 */
#include "DVX_PocketPDRecords.h"
#include "GLO_Exception.h"
#include "IOA_TimeData.h"
#include "IOD_Exception.h"
#include "WDB_Key.h"
#include "WDB_Track.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> FromHex(const std::string& text) {
    std::array<std::uint8_t, N> bytes{};
    std::istringstream in(text);
    std::size_t at = 0;
    for (std::string word; in >> word;) {
        // A word beyond the Nth makes at() throw instead of writing past the array; too few words
        // are caught by the count check after the loop.
        bytes.at(at++) = static_cast<std::uint8_t>(std::stoul(word, nullptr, 16));
    }
    EXPECT_EQ(at, N) << text;
    return bytes;
}

// 45 N 90 W, 1000 s after the protocol epoch, 100 m high, no depth, new track.
const char* const kPoint =
    "00 00 00 20  00 00 00 c0  e8 03 00 00  00 00 c8 42  51 59 04 69  01  00 00 00";

TEST(PpdTrackRecords, APointIsTheD301EncodingLittleEndianThenThreeZeros) {
    // Angles are 32-bit fractions of a circle, 2^31 being 180 degrees: 0x20000000 is 45 degrees
    // and -0x40000000 is -90, stored as 00 00 00 c0.
    const wdb::Trackpoint_t point(geo::Position_t(0x20000000, -0x40000000, geo::Altitude_t(100.0)),
                                  ioa::GetProtocolEpoch().AddSeconds(1000));
    EXPECT_EQ(dvx::EncodeTrackPoint(point, true), FromHex<24>(kPoint));
    bool newTrack = false;
    const wdb::Trackpoint_t back = dvx::DecodeTrackPoint(FromHex<24>(kPoint), newTrack);
    EXPECT_TRUE(newTrack);
    EXPECT_EQ(back.GetPosition().GetLatitude(), 0x20000000);
    EXPECT_EQ(back.GetPosition().GetLongitude(), -0x40000000);
    EXPECT_DOUBLE_EQ(back.GetPosition().GetAltitude().Get(), 100.0);
    EXPECT_FALSE(back.GetDepth().IsSet());
    EXPECT_TRUE(back.GetTime().Get() == ioa::GetProtocolEpoch().AddSeconds(1000));

    // Without time or altitude, with a depth of -12.5 m, not starting a track.
    const wdb::Trackpoint_t bare(geo::Position_t(0, 0), glo::Optional_t<glo::Time_t>(), -12.5);
    // The bytes 51 59 04 69 fill whichever of altitude and depth is absent, here the altitude and
    // in kPoint the depth. An absent time is written as four zero bytes.
    EXPECT_EQ(dvx::EncodeTrackPoint(bare, false),
              FromHex<24>("00 00 00 00  00 00 00 00  00 00 00 00  51 59 04 69  00 00 48 c1  00  00 00 00"));
}

TEST(PpdTrackRecords, TimesThatMeanNoneReadAsNone) {
    for (const char* time : {"00 00 00 00", "ff ff ff 7f", "ff ff ff ff"}) {
        std::string hex = kPoint;
        // Eleven characters are four two-digit bytes with three single spaces, so the replacement
        // keeps the record at 24 bytes.
        hex.replace(hex.find("e8 03 00 00"), 11, time);
        bool newTrack = false;
        EXPECT_FALSE(dvx::DecodeTrackPoint(FromHex<24>(hex), newTrack).GetTime().IsSet()) << time;
    }
}

TEST(PpdTrackRecords, APointOutsideTheWorldIsAnInvalidTrack) {
    std::string hex = kPoint;
    hex.replace(0, 11, "00 00 00 60");  // 135 degrees of latitude
    bool newTrack = false;
    try {
        dvx::DecodeTrackPoint(FromHex<24>(hex), newTrack);
        FAIL();
    } catch (const iod::InvalidUserData_t& e) {
        EXPECT_EQ(e.GetKind(), iod::InvalidUserData_t::Track);
    }
}

TEST(PpdTrackRecords, ADescriptionHoldsFlagColourCountAndTheZeroTerminatedName) {
    wdb::Track_t track;
    track.SetDisplayed(true);
    track.SetColor(wdb::ColorRed);
    const auto record = dvx::EncodeTrackDescription(wdb::TrackId_t(L"Ridge"), track, 1234);
    // Byte 0 is the display flag, byte 1 the colour, bytes 4 to 7 the count (1234 is 0x4d2, so d2
    // 04) and bytes 8 to 59 the name.
    EXPECT_EQ(record, FromHex<60>("01 09 00 00  d2 04 00 00  52 69 64 67 65"
                                  " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                  " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(dvx::GetTrackPointCount(record), 1234u);
    wdb::Track_t back;
    EXPECT_EQ(dvx::DecodeTrackDescription(record, back), "Ridge");
    EXPECT_TRUE(back.IsDisplayed());
    EXPECT_EQ(back.GetColor(), wdb::ColorRed);
}

TEST(PpdTrackRecords, LongNamesAreCutToFiftyOneBytesAndReadWhole) {
    const std::wstring name(60, L'x');
    const auto record = dvx::EncodeTrackDescription(wdb::TrackId_t(name), wdb::Track_t(), 0);
    EXPECT_EQ(record[8 + 50], 'x');
    EXPECT_EQ(record[8 + 51], 0);  // the terminator in the field's last byte
    EXPECT_EQ(record[1], 255);     // the default colour
    wdb::Track_t track;
    EXPECT_EQ(dvx::DecodeTrackDescription(record, track), std::string(51, 'x'));

    // A device name that fills the whole field without a zero stays in bounds.
    auto full = record;
    // Overwrites the only terminator, so the decoder has to stop at the end of the 52-byte field:
    // 51 times x, then y.
    full[59] = 'y';
    EXPECT_EQ(dvx::DecodeTrackDescription(full, track), std::string(51, 'x') + "y");
}

TEST(PpdTrackRecords, AnUnknownColourCodeGivesTheDefaultColourAndTheNameTrack) {
    auto record = FromHex<60>("01 20 00 00  05 00 00 00  41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                              " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                              " 00 00 00 00 00 00");
    wdb::Track_t track;
    // Blue is set beforehand to prove that the decoder resets the colour rather than leaving the
    // old one.
    track.SetColor(wdb::ColorBlue);
    EXPECT_EQ(dvx::DecodeTrackDescription(record, track), "Track");
    EXPECT_TRUE(track.IsDisplayed());
    EXPECT_EQ(track.GetColor(), wdb::ColorDefault);
    // Only the colour byte changes, and the stored name A is now returned, so the fallback name
    // depends on the colour code alone.
    record[1] = 255;
    EXPECT_EQ(dvx::DecodeTrackDescription(record, track), "A");
}

}  // namespace
