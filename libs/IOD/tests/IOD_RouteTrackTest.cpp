/*
 * Compares route headers, route links, track points and track headers with hand-built frames, and
 * the database objects read back from those frames. An object is filled by FromDatabase and turned
 * into bytes by Sent, or filled by Receive and read out by ToDatabase. Objects from the factories
 * reach the packet interface through a dynamic_cast. Output variables often start with values
 * opposite to the expected ones, so that one left unwritten by ToDatabase shows up.
 */
#include "IOD_Exception.h"
#include "IOD_Route.h"
#include "IOD_Track.h"
#include "IOD_TypeFactory.h"

#include "IOD_TestSupport.h"
#include "IOL_Exception.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace iodtest;

template <typename Type>
Bytes_t Sent(const Type& type) {
    const iol::Frame_t frame = type.ToFrame();
    EXPECT_EQ(type.GetPacketId(), frame.GetId());
    return frame.GetData();
}

template <typename Type>
void Receive(Type& type, const Bytes_t& wire) {
    type.FromFrame(iol::Frame_t(type.GetPacketId(), wire));
}

// ------------------------------------------------------------- route headers

TEST(IodRouteHeaders, DatabaseToFrameAndBack) {
    struct Case_t {
        const char* what;
        std::uint16_t type;
        std::wstring name;
        std::uint32_t number;
        Bytes_t wire;
        std::string rawName;
        bool routeZero;
    };
    // D200 carries just the number, D202 just the name, D201 both. Number 0 marks route zero in
    // D200 and D201; D202 has no number on the wire and reports false even for 0.
    const Case_t cases[] = {
        {"D200", 200, L"TO THE LAKE", 7, {7}, "", false},
        {"D200 route 0", 200, L"", 0, {0}, "", true},
        {"D201", 201, L"TO THE LAKE", 12, Join({{12}, Padded("TO THE LAKE", 20)}), "TO THE LAKE", false},
        {"D201 route 0", 201, L"ACTIVE", 0, Join({{0}, Padded("ACTIVE", 20)}), "ACTIVE", true},
        {"D202", 202, L"TO THE LAKE", 0, Z("TO THE LAKE"), "TO THE LAKE", false},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = iod::CreateRouteHeaderType({'D', c.type});
        out->FromDatabase(wdb::RouteId_t(c.name, false), c.number);
        auto& packet = dynamic_cast<iol::Packet_t&>(*out);
        EXPECT_EQ(Hex(c.wire), Hex(Sent(packet)));
        auto in = iod::CreateRouteHeaderType({'D', c.type});
        Receive(dynamic_cast<iol::Packet_t&>(*in), c.wire);
        std::string rawName = "old";
        wdb::RouteId_t key(L"old", true);
        bool routeZero = !c.routeZero;
        in->ToDatabase(rawName, key, routeZero);
        EXPECT_EQ(c.rawName, rawName);
        EXPECT_EQ(c.routeZero, routeZero);
        // The unit's name is handed over as raw bytes in rawName; the name in the key is cleared,
        // not filled.
        EXPECT_EQ(L"", key.GetName());
        // A name from the unit names the route; without one it is named automatically.
        EXPECT_EQ(c.rawName.empty(), key.IsAutoName());
    }
}

TEST(IodRouteHeaders, NumbersAndTexts) {
    iod::D200RteHdr_t d200;
    // The number is one byte on the wire, so 255 is the last that passes. 256 has to throw,
    // because cut to a byte it would become 0 and mean route zero.
    EXPECT_THROW(d200.FromDatabase(wdb::RouteId_t(), 256), glo::OutOfRange_t);
    d200.FromDatabase(wdb::RouteId_t(), 255);
    EXPECT_EQ(Hex({255}), Hex(Sent(d200)));
    iod::D201RteHdr_t d201;
    EXPECT_THROW(d201.FromDatabase(wdb::RouteId_t(), 300), glo::OutOfRange_t);
    iod::D202RteHdr_t d202;
    d202.FromDatabase(wdb::RouteId_t(L"r", false), 300);  // the number plays no part

    d201.FromDatabase(wdb::RouteId_t(L"over the hills and far", false), 1);
    EXPECT_EQ(Hex(Join({{1}, Padded("OVER THE HILLS AND F", 20)})), Hex(Sent(d201)));
    Receive(d201, Join({{3}, Padded("LAKE__", 20)}));
    EXPECT_EQ(L"LAKE", d201.GetComment());

    d202.FromDatabase(wdb::RouteId_t(std::wstring(70, L'x'), false), 0);
    EXPECT_EQ(Hex(Z(std::string(63, 'X'))), Hex(Sent(d202)));

    EXPECT_THROW(Receive(d201, Padded("", 20)), iol::BadFrame_t);  // one byte short
    EXPECT_THROW(Receive(d202, {'A', 'B'}), iol::BadFrame_t);
    EXPECT_THROW(Receive(d200, {}), iol::BadFrame_t);
}

// ---------------------------------------------------------------- route link

TEST(IodRouteLink, DatabaseToFrameAndBackWithItsNumbersCrossed) {
    wdb::Path_t path;
    path.SetType(static_cast<wdb::Path_t::Type_t>(2));
    path.SetDirection(wdb::Path_t::DirectionThroughPositions);
    path.SetValue16(0x42);
    // Names and wire order run against each other: the second number is written first, as subclass
    // value 1. Two different patterns make a swap visible, which equal numbers would hide.
    path.SetSecondNumber(0x11111111);  // subclass value 1
    path.SetFirstNumber(0x22222222);   // subclass value 2
    path.SetBlock({1, 2, 3, 4, 5, 6, 7, 8});
    path.SetText(L"Ferry lane");
    const Bytes_t wire =
        Join({U16(2), {1}, {0x42}, U32(0x11111111), U32(0x22222222), {1, 2, 3, 4, 5, 6, 7, 8}, Z("Ferry lane")});

    auto out = iod::CreateRouteLinkType({'D', 210});
    out->FromDatabase(path);
    EXPECT_EQ(Hex(wire), Hex(Sent(dynamic_cast<iol::Packet_t&>(*out))));
    EXPECT_EQ(98, dynamic_cast<iol::Packet_t&>(*out).GetPacketId());

    iod::D210RteLink_t in;
    Receive(in, wire);
    wdb::Path_t back;
    // The frame brings no points, so ToDatabase has to empty these; otherwise points of an earlier
    // path would stay with the new link.
    back.SetPoints({geo::Position_t(1, 1), geo::Position_t(2, 2)});
    in.ToDatabase(back);
    EXPECT_EQ(path.GetType(), back.GetType());
    EXPECT_EQ(path.GetDirection(), back.GetDirection());
    EXPECT_EQ(0x42, back.GetValue16());
    EXPECT_EQ(0x11111111u, back.GetSecondNumber());
    EXPECT_EQ(0x22222222u, back.GetFirstNumber());
    EXPECT_EQ(path.GetBlock(), back.GetBlock());
    EXPECT_EQ(L"Ferry lane", back.GetText());
    EXPECT_TRUE(back.GetPoints().empty());
}

TEST(IodRouteLink, DefaultsClassesAndWideValues) {
    // This is what a link sends before anything is put into it. In the patches below, offsets 0
    // and 1 are the two bytes of the class, low byte first, and offset 2 is the direction.
    const Bytes_t defaultLink = Join({U16(3), {0}, {0}, U32(0), U32(0xFFFFFFFF), Repeat(0xFF, 8), Z("")});
    iod::D210RteLink_t link;
    EXPECT_EQ(Hex(defaultLink), Hex(Sent(link)));

    wdb::Path_t wide;
    // 300 does not fit into the single byte that the frame has for this value, and the type set
    // next is TypeThroughPositions. For this path the plain default link goes out, without the
    // text and without the number 5.
    wide.SetValue16(300);
    wide.SetType(wdb::Path_t::TypeThroughPositions);
    wide.SetText(L"gone");
    wide.SetSecondNumber(5);
    link.FromDatabase(wide);
    EXPECT_EQ(Hex(defaultLink), Hex(Sent(link)));

    Receive(link, Patch(defaultLink, 0, 255));  // passes, no path type: the default's
    wdb::Path_t path;
    link.ToDatabase(path);
    EXPECT_EQ(wdb::Path_t::TypeDirect, path.GetType());
    EXPECT_THROW(Receive(link, Patch(defaultLink, 0, 4)), iol::BadFrame_t);
    // The changed high byte turns class 3 into 0x0103 = 259. A check of the low byte alone would
    // let it through.
    EXPECT_THROW(Receive(link, Patch(defaultLink, 1, 1)), iol::BadFrame_t);  // class 0x0103
    EXPECT_THROW(Receive(link, Patch(defaultLink, 2, 3)), iol::BadFrame_t);  // direction 3
    EXPECT_THROW(Receive(link, Slice(defaultLink, 0, defaultLink.size() - 1)), iol::BadFrame_t);
}

// --------------------------------------------------------------- track points

wdb::Trackpoint_t Point(const glo::Optional_t<double>& altitude, const glo::Optional_t<double>& depth,
                        const glo::Optional_t<double>& temperature) {
    geo::Position_t position(Latitude, Longitude);
    // Assigns an altitude only if there is one, so that a point without it stays different from a
    // point at height 0.
    if (altitude.IsSet()) {
        position.AssignAltitude(altitude.Get());
    }
    return wdb::Trackpoint_t(position, glo::Time_t(2005, 6, 7, 8, 9, 10), depth, temperature);
}

// Compares the optionals themselves and not their contents: an unset value has to match an unset
// value, and Get() is not called on one.
void ExpectSamePoint(const wdb::Trackpoint_t& expected, const wdb::Trackpoint_t& actual) {
    EXPECT_TRUE(expected.GetPosition() == actual.GetPosition());
    EXPECT_EQ(expected.GetPosition().GetAltitude(), actual.GetPosition().GetAltitude());
    EXPECT_EQ(expected.GetTime(), actual.GetTime());
    EXPECT_EQ(expected.GetDepth(), actual.GetDepth());
    EXPECT_EQ(expected.GetTemperature(), actual.GetTemperature());
}

// Seconds from 31 December 1989 to the time used in Point(): 5637 days and 08:09:10, so 5637 *
// 86400 + 29350 = 487066150.
constexpr std::uint32_t kTime2005 = 487066150;
const Bytes_t kPositionAndTime = Join({S32(Latitude), S32(Longitude), U32(kTime2005)});

TEST(IodTrackPoints, DatabaseToFrameAndBack) {
    struct Case_t {
        const char* what;
        std::uint16_t type;
        wdb::Trackpoint_t point;
        bool newSegment;
        Bytes_t wire;
        wdb::Trackpoint_t back;
        bool backSegment;
    };
    const wdb::Trackpoint_t full = Point(250.0, 12.0, 21.5);
    const wdb::Trackpoint_t bare = Point({}, {}, {});
    // The last two columns show what survives the trip. D300 loses altitude, depth and
    // temperature, and D301 loses the temperature. D303 and D304 keep just the altitude and have
    // no segment flag, so a point sent with true comes back with false.
    const Case_t cases[] = {
        {"D300", 300, full, true, Join({kPositionAndTime, {1}}), bare, true},
        {"D301", 301, full, false, Join({kPositionAndTime, F32(250.0f), F32(12.0f), {0}}), Point(250.0, 12.0, {}), false},
        {"D301 absent", 301, bare, true, Join({kPositionAndTime, Absent(), Absent(), {1}}), bare, true},
        {"D302", 302, full, true, Join({kPositionAndTime, F32(250.0f), F32(12.0f), F32(21.5f), {1}}), full, true},
        {"D303", 303, full, true, Join({kPositionAndTime, F32(250.0f), {0}}), Point(250.0, {}, {}), false},
        {"D304", 304, full, true, Join({kPositionAndTime, F32(250.0f), Absent(), {0}, {255}, {0}}),
         Point(250.0, {}, {}), false},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = iod::CreateTrackPointType({'D', c.type});
        out->FromDatabase(c.point, c.newSegment);
        EXPECT_EQ(Hex(c.wire), Hex(Sent(dynamic_cast<iol::Packet_t&>(*out))));
        auto in = iod::CreateTrackPointType({'D', c.type});
        Receive(dynamic_cast<iol::Packet_t&>(*in), c.wire);
        wdb::Trackpoint_t point;
        bool newSegment = !c.backSegment;
        in->ToDatabase(point, newSegment);
        ExpectSamePoint(c.back, point);
        EXPECT_EQ(c.backSegment, newSegment);
    }
}

TEST(IodTrackPoints, TimesAndSegmentBytes) {
    // A point without a time goes out with 0, and 0 comes back as no time.
    iod::D300TrkPt_t d300;
    d300.FromDatabase(wdb::Trackpoint_t(geo::Position_t(1, 2)), false);
    EXPECT_EQ(Hex(Join({S32(1), S32(2), U32(0), {0}})), Hex(Sent(d300)));
    // A time before the epoch goes out as 0, the same as no time. It lies behind the two 4-byte
    // coordinates, at bytes 8 to 11.
    d300.FromDatabase(wdb::Trackpoint_t(geo::Position_t(1, 2), glo::Time_t(1989, 12, 30, 0, 0, 0)), false);
    EXPECT_EQ(Hex(U32(0)), Hex(Slice(Sent(d300), 8, 12)));
    // The first three values stand for no time. 0xF0000000 is a count of roughly 127 years, beyond
    // what the database can hold, and is dropped as well.
    for (const std::uint32_t none : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xF0000000u}) {
        Receive(d300, Join({S32(1), S32(2), U32(none), {7}}));
        wdb::Trackpoint_t point;
        bool newSegment = false;
        d300.ToDatabase(point, newSegment);
        EXPECT_FALSE(point.GetTime().IsSet()) << none;
        EXPECT_TRUE(newSegment);  // any byte but 0
    }
}

TEST(IodTrackPoints, PositionOutOfRange) {
    // Twelve bytes with an impossible latitude. The 13 zeros added later make 25, enough for D302,
    // the longest layout here, while shorter ones ignore the rest. Receive therefore succeeds, and
    // the error appears only in ToDatabase.
    const Bytes_t bad = Join({S32(0x7FFFFFFF), S32(0), U32(1)});
    for (const std::uint16_t type : {300, 301, 302}) {
        auto point = iod::CreateTrackPointType({'D', type});
        Receive(dynamic_cast<iol::Packet_t&>(*point), Join({bad, Repeat(0, 13)}));
        wdb::Trackpoint_t out;
        // Starts as true and has to be false afterwards although ToDatabase throws: the segment
        // flag is written before the exception leaves, so it can be used even when the point
        // cannot.
        bool newSegment = true;
        // A try block in place of EXPECT_THROW, because the kind held by the exception is checked
        // too. ADD_FAILURE covers the case that nothing is thrown.
        try {
            point->ToDatabase(out, newSegment);
            ADD_FAILURE() << type;
        } catch (const iod::InvalidUserData_t& e) {
            EXPECT_EQ(iod::InvalidUserData_t::Track, e.GetKind());
        }
        EXPECT_FALSE(newSegment);
    }
    // D303 and D304 report a bad position with a different exception, which carries the segment
    // flag itself.
    for (const std::uint16_t type : {303, 304}) {
        auto point = iod::CreateTrackPointType({'D', type});
        Receive(dynamic_cast<iol::Packet_t&>(*point), Join({bad, Repeat(0, 13)}));
        wdb::Trackpoint_t out;
        bool newSegment = true;
        try {
            point->ToDatabase(out, newSegment);
            ADD_FAILURE() << type;
        } catch (const iod::TrackPositionUnknown_t& e) {
            EXPECT_FALSE(e.IsNewSegment());
        }
    }
}

TEST(IodTrackPoints, LayoutSizes) {
    const std::pair<std::uint16_t, std::size_t> sizes[] = {{300, 13}, {301, 21}, {302, 25}, {303, 17}, {304, 23}};
    for (const auto& [type, size] : sizes) {
        auto point = iod::CreateTrackPointType({'D', type});
        auto& packet = dynamic_cast<iol::Packet_t&>(*point);
        EXPECT_EQ(size, Sent(packet).size()) << type;
        EXPECT_EQ(34, packet.GetPacketId());
        // One byte too few is refused, but extra bytes at the end are ignored. Zero-filled frames
        // are enough because only the length is tested.
        EXPECT_THROW(Receive(packet, Bytes_t(size - 1, 0)), iol::BadFrame_t) << type;
        EXPECT_NO_THROW(Receive(packet, Bytes_t(size + 3, 0))) << type;
    }
}

// -------------------------------------------------------------- track headers

TEST(IodTrackHeaders, DatabaseToFrameAndBack) {
    struct Case_t {
        const char* what;
        std::uint16_t type;
        wdb::Color_t color;
        Bytes_t wire;
    };
    // Flag, colour and name follow one another. The default colour is 255 in both layouts; 16 for
    // transparent is a D312 code that D310 refuses in the next test.
    const Case_t cases[] = {
        {"D310", 310, wdb::ColorDarkBlue, Join({{1}, {4}, Z("Morning walk")})},
        {"D310 default colour", 310, wdb::ColorDefault, Join({{1}, {255}, Z("Morning walk")})},
        {"D312", 312, wdb::ColorTransparent, Join({{1}, {16}, Z("Morning walk")})},
        {"D312 default colour", 312, wdb::ColorDefault, Join({{1}, {255}, Z("Morning walk")})},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        wdb::Track_t track;
        track.SetDisplayed(true);
        track.SetColor(c.color);
        auto out = iod::CreateTrackHeaderType({'D', c.type});
        out->FromDatabase(wdb::TrackId_t(L"Morning walk"), track);
        EXPECT_EQ(Hex(c.wire), Hex(Sent(dynamic_cast<iol::Packet_t&>(*out))));
        auto in = iod::CreateTrackHeaderType({'D', c.type});
        Receive(dynamic_cast<iol::Packet_t&>(*in), c.wire);
        std::string rawName;
        wdb::TrackId_t key(L"old");
        wdb::Track_t back;
        back.SetDisplayed(false);
        in->ToDatabase(rawName, key, back);
        EXPECT_EQ("Morning walk", rawName);
        EXPECT_EQ(L"", key.GetName());
        EXPECT_TRUE(back.IsDisplayed());
        EXPECT_EQ(c.color, back.GetColor());
    }
}

TEST(IodTrackHeaders, ColoursNamesAndIndexes) {
    // The program's own texts, as the program selects them at start.
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    iod::D310TrkHdr_t d310;
    // A new D310 sends colour 255, while a new D312 below sends 0. The two also treat colour 20
    // differently: D310 refuses the frame, D312 reads it as the default colour.
    EXPECT_EQ(Hex(Join({{0}, {255}, Z("")})), Hex(Sent(d310)));
    EXPECT_THROW(Receive(d310, Join({{1}, {20}, Z("T")})), iol::BadFrame_t);
    EXPECT_THROW(Receive(d310, Join({{1}, {16}, Z("T")})), iol::BadFrame_t);
    iod::D312TrkHdr_t d312;
    EXPECT_EQ(Hex(Join({{0}, {0}, Z("")})), Hex(Sent(d312)));
    Receive(d312, Join({{0}, {20}, Z("")}));
    std::string rawName;
    wdb::TrackId_t key;
    wdb::Track_t track;
    d312.ToDatabase(rawName, key, track);
    EXPECT_EQ(wdb::ColorDefault, track.GetColor());
    EXPECT_FALSE(track.IsDisplayed());
    EXPECT_EQ("Track", rawName);  // string 7576

    // A flag of 2 counts as displayed. The empty name is replaced by a text from the resources,
    // which is why the resource module has to be set at the top of the test.
    Receive(d310, Join({{2}, {0}, Z("")}));
    d310.ToDatabase(rawName, key, track);
    EXPECT_EQ("Track", rawName);
    EXPECT_TRUE(track.IsDisplayed());
    EXPECT_EQ(wdb::ColorBlack, track.GetColor());

    // D311 holds nothing but a 16-bit index. The name given to it is ignored and 0 is sent; a
    // received index becomes the raw name in decimal digits, up to 65535.
    iod::D311TrkHdr_t d311;
    d311.FromDatabase(wdb::TrackId_t(L"ignored"), wdb::Track_t());
    EXPECT_EQ(Hex(U16(0)), Hex(Sent(d311)));
    Receive(d311, U16(7));
    d311.ToDatabase(rawName, key, track);
    EXPECT_EQ("7", rawName);
    Receive(d311, U16(65535));
    d311.ToDatabase(rawName, key, track);
    EXPECT_EQ("65535", rawName);
    EXPECT_THROW(Receive(d311, {7}), iol::BadFrame_t);
    EXPECT_THROW(Receive(d310, {1, 4}), iol::BadFrame_t);  // no zero byte
}

}  // namespace
