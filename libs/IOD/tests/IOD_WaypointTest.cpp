// unity: alone (file-local names that another source of its target defines too)
#include "IOD_Exception.h"
#include "IOD_TypeFactory.h"
#include "IOD_Waypoint.h"

#include "IOD_TestSupport.h"
#include "IOL_Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace iodtest;
using T = wdb::WaypointType_t;

// 2005-06-07 08:09:10 UTC in device seconds (python3: calendar.timegm).
constexpr std::uint32_t kTime2005 = 487066150;

// Starts from Record() and lets the caller change it, so constants and table rows are built in one
// expression and name only what differs from the default.
wdb::Waypoint_t Make(const std::function<void(wdb::Waypoint_t&)>& fill) {
    wdb::Waypoint_t record = Record();
    fill(record);
    return record;
}

wdb::WaypointId_t MakeKey(const std::wstring& name, T::Type_t type, const std::function<void(wdb::WaypointId_t&)>& fill) {
    wdb::WaypointId_t key = Key(name, type);
    fill(key);
    return key;
}

// Latitude, then longitude, low byte first: 0x12345678 goes out as 78 56 34 12 and -0x01020304 as
// FC FC FD FE.
const Bytes_t kPosition = Join({S32(Latitude), S32(Longitude)});
// The 16 bytes sent for a key whose subclass fields were not set.
const Bytes_t kNoSubclass = Join({U32(0), U32(0xFFFFFFFF), Repeat(0xFF, 8)});

// A user waypoint with everything a user waypoint keeps.
wdb::Waypoint_t UserRecord() {
    return Make([](wdb::Waypoint_t& r) {
        r.SetPosition(geo::Position_t(Latitude, Longitude, 123.5));
        r.SetComment(L"Near the gate");
        r.SetProximityDistance(50.0);
        r.SetDisplayMode(wdb::DisplaySymbolAndComment);
        r.SetColor(wdb::ColorRed);
        r.SetDepth(7.25);
        r.SetState(L"BY");
        // D109 and D110 carry whole seconds, so 90.4 appears as U32(90) in their wires; the D108
        // wire has no such field.
        r.SetEstimatedTimeEnRoute(90.4);
    });
}

const wdb::WaypointId_t kUserKey = MakeKey(L"Home base", T::User, [](wdb::WaypointId_t& k) { k.SetCountryCode(L"DE"); });
// Order on the wire: altitude, depth, proximity distance, then two bytes of state and two of
// country. The country comes from the key, the rest from the record.
const Bytes_t kUserFloatsAndRegion = Join({F32(123.5f), F32(7.25f), F32(50.0f), Padded("BY", 2), Padded("DE", 2)});
// Order of the texts: name, comment, facility, city, street address, cross road. An empty text
// still takes its zero byte, or the ones after it would shift.
const Bytes_t kUserTexts = Join({Z("Home base"), Z("Near the gate"), Z(""), Z(""), Z(""), Z("")});

// A map address: subclass, device attribute and street address stay.
const wdb::WaypointId_t kAddressKey = MakeKey(L"Shop", T::MapAddress, [](wdb::WaypointId_t& k) {
    // Together with device attribute 0x15 of kAddressRecord this makes the D109 word 0xA923: 0x15
    // << 11 is 0xA800, and 0x123 goes into the low 11 bits.
    k.SetSubclassShort(0x123);
    k.SetSubclassA(0x01020304);
    k.SetSubclassB(0x0A0B0C0D);
    k.SetSubclassBytes({1, 2, 3, 4, 5, 6, 7, 8});
});
const wdb::Waypoint_t kAddressRecord = Make([](wdb::Waypoint_t& r) {
    r.SetDeviceAttribute(0x15);
    r.SetStreetAddress(L"Main St 1\nTown");
    // This symbol goes out as code 18; records that leave the symbol alone send 8284.
    r.SetSymbol(wdb::SymbolWaypoint);
});
const Bytes_t kAddressSubclass = Join({U32(0x01020304), U32(0x0A0B0C0D), {1, 2, 3, 4, 5, 6, 7, 8}});
const Bytes_t kAbsentFloatsNoRegion = Join({Absent(), Absent(), Absent(), Padded("", 2), Padded("", 2)});
const Bytes_t kAddressTexts = Join({Z("Shop"), Z(""), Z(""), Z(""), Z("Main St 1\nTown"), Z("")});

TEST(IodNewWaypoints, DatabaseToFrameAndBack) {
    // D108 opens with class, colour, display and attribute, a byte each. D109 and D110 open with
    // 1, the class, colour and display packed into one byte, and the attribute. Red with symbol
    // and comment is thus 9 and 2 in D108, but 2 << 5 | 9 = 0x49 in D109.
    const std::vector<WaypointCase_t> cases = {
        {"D108 user", 108, kUserKey, UserRecord(),
         Join({{0, 9, 2, 0x60}, U16(8284), {0, 0}, kNoSubclass, kPosition, kUserFloatsAndRegion, kUserTexts})},
        {"D108 map intersection", 108,
         MakeKey(L"Corner", T::MapIntersection, [](wdb::WaypointId_t& k) { k.SetSubclassShort(0x42); }),
         Make([](wdb::Waypoint_t& r) {
             // D108 gives the device attribute a byte of its own, so 0x99 survives whole; D109 has
             // only five bits for it.
             r.SetDeviceAttribute(0x99);
             r.SetCrossRoad(L"Elm St");
             r.SetColor(wdb::ColorWhite);
             r.SetDisplayMode(wdb::DisplaySymbolOnly);
         }),
         Join({{130, 15, 1, 0x60}, U16(8284), {0x42, 0x99}, kNoSubclass, kPosition, kAbsentFloatsNoRegion, Z("Corner"),
               Z(""), Z(""), Z(""), Z(""), Z("Elm St")})},
        {"D109 user", 109, kUserKey, UserRecord(),
         Join({{1, 0, 0x49, 0x70}, U16(8284), U16(0), kNoSubclass, kPosition, kUserFloatsAndRegion, U32(90),
               kUserTexts})},
        {"D109 map address", 109, kAddressKey, kAddressRecord,
         Join({{1, 131, 0x1F, 0x70}, U16(18), U16(0xA923), kAddressSubclass, kPosition, kAbsentFloatsNoRegion, U32(0),
               kAddressTexts})},
        WaypointCase_t{"D109B map address with a last number", 109,
         MakeKey(L"Shop", T::MapAddress,
                 [](wdb::WaypointId_t& k) {
                     k.SetSubclassShort(0x123);
                     k.SetSubclassA(0x01020304);
                     k.SetSubclassBytes({1, 2, 3, 4, 5, 6, 7, 8});
                     // D109B sends the last number in the four bytes where D109 sends SubclassB,
                     // so this key sets no SubclassB.
                     k.SetLastNumber(0x77);
                 }),
         kAddressRecord,
         Join({{1, 131, 0x1F, 0x70}, U16(18), U16(0xA923), U32(0x01020304), U32(0x77), {1, 2, 3, 4, 5, 6, 7, 8},
               kPosition, kAbsentFloatsNoRegion, U32(0), kAddressTexts})}
            .WithA904(),
        {"D110 user with time, temperature and categories", 110, kUserKey, Make([](wdb::Waypoint_t& r) {
             // Replaces the whole record, so it has to come before the other setters.
             r = UserRecord();
             r.SetColor(wdb::ColorTransparent);
             r.SetTemperature(-4.5);
             r.SetTime(glo::Time_t(2005, 6, 7, 8, 9, 10));
             r.SetCategories(0x8001);
         }),
         Join({{1, 0, 0x50, 0x80}, U16(8284), U16(0), kNoSubclass, kPosition, kUserFloatsAndRegion, U32(90),
               F32(-4.5f), U32(kTime2005), U16(0x8001), kUserTexts})},
        {"D110 airport", 110, MakeKey(L"EDDM", T::Airport, [](wdb::WaypointId_t& k) { k.SetCountryCode(L"DE"); }),
         Make([](wdb::Waypoint_t& r) {
             r.SetFacility(L"Aerodrome");
             r.SetCity(L"Springfield");
             // D110 sends the default colour as black, so a record left at the default would come
             // back different; the Class13 case below shows this with BackAs.
             r.SetColor(wdb::ColorBlack);
             r.SetDisplayMode(wdb::DisplaySymbolOnly);
         }),
         Join({{1, 64, 0x20, 0x80}, U16(8284), U16(0), kNoSubclass, kPosition, Absent(), Absent(), Absent(),
               Padded("", 2), Padded("DE", 2), U32(0), Absent(), U32(0xFFFFFFFF), U16(0), Z("EDDM"), Z(""),
               Z("Aerodrome"), Z("Springfield"), Z(""), Z("")})},
        WaypointCase_t{"D110 class 1", 110, Key(L"Thirteen", T::Class13), Record(),
         Join({{1, 1, 0x00, 0x80}, U16(8284), U16(0), kNoSubclass, kPosition, kAbsentFloatsNoRegion, U32(0),
               Absent(), U32(0xFFFFFFFF), U16(0), Z("Thirteen"), Z(""), Z(""), Z(""), Z(""), Z("")})}
            .BackAs(Make([](wdb::Waypoint_t& r) { r.SetColor(wdb::ColorBlack); })),
    };
    for (const WaypointCase_t& c : cases) {
        CheckWaypointRoundTrip(c);
    }
}

// The display-and-colour byte: colour in bits 0-4, display in bits 5-6.
TEST(IodNewWaypoints, DisplayAndColourByteIsCheckedInD109AndRepairedInD110) {
    // Both frames are valid as sent, so each outcome below comes from byte 2 alone.
    const Bytes_t d109 = SendWaypoint(109, Key(L"A"), Record());
    const Bytes_t d110 = SendWaypoint(110, Key(L"A"), Record());

    const Received_t colour31 = ReceiveWaypoint(109, Patch(d109, 2, 0x1F));
    EXPECT_EQ(wdb::ColorDefault, colour31.record.GetColor());
    EXPECT_EQ(wdb::DisplaySymbolAndName, colour31.record.GetDisplayMode());
    // 0x10 is colour 16, which D110 uses for transparent and D109 refuses. 0x60 on the next line
    // is colour 0 with display 3, refused for its display.
    EXPECT_THROW(ReceiveWaypoint(109, Patch(d109, 2, 0x10)), iol::BadFrame_t);
    EXPECT_THROW(ReceiveWaypoint(109, Patch(d109, 2, 0x60)), iol::BadFrame_t);

    // 0x14 is colour 20 with display 0. D110 turns the unknown colour into black and keeps the
    // frame.
    const Received_t repaired = ReceiveWaypoint(110, Patch(d110, 2, 0x14));
    EXPECT_EQ(wdb::ColorBlack, repaired.record.GetColor());
    EXPECT_EQ(wdb::DisplaySymbolAndName, repaired.record.GetDisplayMode());
    // Colour and display are repaired separately: the valid colour stays while the display falls
    // back.
    const Received_t display3 = ReceiveWaypoint(110, Patch(d110, 2, 0x70));  // colour 16, display 3
    EXPECT_EQ(wdb::ColorTransparent, display3.record.GetColor());
    EXPECT_EQ(wdb::DisplaySymbolAndName, display3.record.GetDisplayMode());
}

// Malformed unit data is a bad frame, reported as a bad unit record.
TEST(IodNewWaypoints, MarkerBytesAndEnumeratedValuesRefuseTheFrame) {
    const Bytes_t d108 = SendWaypoint(108, Key(L"A"), Record());
    const Bytes_t d109 = SendWaypoint(109, Key(L"A"), Record());
    const Bytes_t d110 = SendWaypoint(110, Key(L"A"), Record());
    struct Case_t {
        const char* what;
        std::uint16_t type;
        Bytes_t wire;
        bool good;
    };
    // Offsets depend on the type: D108 has class, colour and display at 0, 1 and 2, while D109 and
    // D110 have the class at 1, after the leading byte. Several rows sit on either side of a
    // limit, such as D108 colours 15 and 16 or D109 classes 132 and 133. Class 1 is good in D110
    // but not in D109.
    const Case_t cases[] = {
        {"D109 attribute 0x7F", 109, Patch(d109, 3, 0x7F), true},
        {"D109 attribute 0x60", 109, Patch(d109, 3, 0x60), false},
        {"D109 first byte 2", 109, Patch(d109, 0, 0x02), false},
        {"D110 attribute 0x81", 110, Patch(d110, 3, 0x81), false},
        {"D110 first byte 0", 110, Patch(d110, 0, 0x00), false},
        {"D108 attribute not checked", 108, Patch(d108, 3, 0x00), true},
        {"D108 class 255", 108, Patch(d108, 0, 255), true},
        {"D108 class 71", 108, Patch(d108, 0, 71), false},
        {"D108 colour 15", 108, Patch(d108, 1, 15), true},
        {"D108 colour 16", 108, Patch(d108, 1, 16), false},
        {"D108 display 3", 108, Patch(d108, 2, 3), false},
        {"D109 class 132", 109, Patch(d109, 1, 132), true},
        {"D109 class 1", 109, Patch(d109, 1, 1), false},
        {"D109 class 133", 109, Patch(d109, 1, 133), false},
        {"D110 class 1", 110, Patch(d110, 1, 1), true},
        {"D110 class 63", 110, Patch(d110, 1, 63), false},
    };
    for (const Case_t& c : cases) {
        if (c.good) {
            EXPECT_NO_THROW(ReceiveWaypoint(c.type, c.wire)) << c.what;
        } else {
            EXPECT_THROW(ReceiveWaypoint(c.type, c.wire), iol::BadFrame_t) << c.what;
        }
    }
    // Class 255 has no database class: a user waypoint.
    EXPECT_EQ(T::User, ReceiveWaypoint(109, Patch(d109, 1, 255)).key.GetType());
    EXPECT_EQ(T::User, ReceiveWaypoint(110, Patch(d110, 1, 255)).key.GetType());
    EXPECT_EQ(T::User, ReceiveWaypoint(108, Patch(d108, 0, 255)).key.GetType());
}

TEST(IodNewWaypoints, UnknownSymbolCodeBecomesWaypoint) {
    const Bytes_t d109 = SendWaypoint(109, Key(L"A"), Record());
    // Bytes 4 and 5 are the symbol code, low byte first. Both are replaced because the frame as
    // sent holds 8284, which is 0x205C; the result is code 20.
    EXPECT_EQ(wdb::SymbolWaypoint, ReceiveWaypoint(109, Patch(Patch(d109, 4, 20), 5, 0)).record.GetSymbol());
}

TEST(IodNewWaypoints, TransparentGoesOutInEachTypesOwnCode) {
    const wdb::Waypoint_t transparent = Make([](wdb::Waypoint_t& r) { r.SetColor(wdb::ColorTransparent); });
    EXPECT_EQ(255, SendWaypoint(108, Key(L"A"), transparent).at(1));
    // The mask drops the display bits. 31 is also the D109 code that reads back as the default
    // colour, so transparent does not survive a D109 round trip.
    EXPECT_EQ(31, SendWaypoint(109, Key(L"A"), transparent).at(2) & 0x1F);
    EXPECT_EQ(16, SendWaypoint(110, Key(L"A"), transparent).at(2) & 0x1F);
}

TEST(IodNewWaypoints, DisplayModesWithoutACodeGoOutAsSymbolAndName) {
    for (const wdb::DisplayMode_t mode : {wdb::DisplayMode3, wdb::DisplayPicture}) {
        const wdb::Waypoint_t record = Make([&](wdb::Waypoint_t& r) { r.SetDisplayMode(mode); });
        for (const std::uint16_t type : {108, 109, 110}) {
            const Bytes_t wire = SendWaypoint(type, Key(L"A"), record);
            // D108 has a byte for the display alone; in the other two the shift drops the five
            // colour bits.
            const std::uint8_t display = type == 108 ? wire.at(2) : wire.at(2) >> 5;
            EXPECT_EQ(0, display) << type;
            EXPECT_EQ(wdb::DisplaySymbolAndName, ReceiveWaypoint(type, wire).record.GetDisplayMode()) << type;
        }
    }
}

TEST(IodNewWaypoints, EstimatedTimeEnRouteIsRoundedHalfAwayFromZero) {
    // A negative time, or one beyond 32 bits such as 5.0e9 against a largest value of 4294967295,
    // goes out as all ones instead of wrapping.
    const std::pair<double, std::uint32_t> cases[] = {
        {12.5, 13}, {12.4, 12}, {0.0, 0}, {-3.0, 0xFFFFFFFF}, {5.0e9, 0xFFFFFFFF}};
    for (const auto& [seconds, wire] : cases) {
        const wdb::Waypoint_t record = Make([&, seconds = seconds](wdb::Waypoint_t& r) { r.SetEstimatedTimeEnRoute(seconds); });
        const Bytes_t d109 = SendWaypoint(109, Key(L"A"), record);
        // The time starts at 48: 32 bytes up to the end of the position, 12 of floats, 4 of state
        // and country.
        EXPECT_EQ(Hex(U32(wire)), Hex(Slice(d109, 48, 52))) << seconds;
    }
}

TEST(IodNewWaypoints, D110TimeBeforeTheEpochGoesOutAsNone) {
    // Device time zero is 1989-12-31 00:00 UTC, as kTime2005 implies, so this date is one day too
    // early for an unsigned count.
    const wdb::Waypoint_t record = Make([](wdb::Waypoint_t& r) { r.SetTime(glo::Time_t(1989, 12, 30, 0, 0, 0)); });
    const Bytes_t d110 = SendWaypoint(110, Key(L"A"), record);
    // In D110 the temperature follows the time en route at 52, which puts the time at 56.
    EXPECT_EQ(Hex(U32(0xFFFFFFFF)), Hex(Slice(d110, 56, 60)));
    EXPECT_FALSE(ReceiveWaypoint(110, d110).record.GetTime().IsSet());
    // A received time the database cannot hold is no time, not a failed transfer.
    const Bytes_t late = Join({Slice(d110, 0, 56), U32(0xF0000000), Slice(d110, 60)});
    EXPECT_FALSE(ReceiveWaypoint(110, late).record.GetTime().IsSet());
}

TEST(IodNewWaypoints, NormalizeKeepsWhatTheClassCarries) {
    // Each text is longer than its limit, so the size that comes back tells cutting from dropping:
    // a cross road of 60 returns as 50 for a map intersection and as 0 for the other classes.
    const wdb::Waypoint_t full = Make([](wdb::Waypoint_t& r) {
        r.SetComment(std::wstring(60, L'c'));
        r.SetFacility(std::wstring(40, L'f'));
        r.SetCity(std::wstring(30, L'y'));
        r.SetStreetAddress(std::wstring(60, L's'));
        r.SetCrossRoad(std::wstring(60, L'x'));
    });
    struct Case_t {
        T::Type_t type;
        std::size_t comment, facility, city, address, crossRoad;
    };
    // The numbers are the sizes expected back; zero means the class does not carry that text. The
    // texts are ASCII, so characters and bytes count the same.
    const Case_t cases[] = {
        {T::User, 50, 0, 0, 0, 0},         {T::Airport, 0, 30, 24, 0, 0}, {T::AirportNdb, 0, 30, 24, 0, 0},
        {T::MapPoint, 0, 0, 0, 0, 0},      {T::MapAddress, 0, 0, 0, 50, 0}, {T::MapIntersection, 0, 0, 0, 0, 50},
    };
    for (const Case_t& c : cases) {
        for (const std::uint16_t type : {108, 109, 110}) {
            const Received_t back = ReceiveWaypoint(type, SendWaypoint(type, Key(std::wstring(60, L'n'), c.type), full));
            EXPECT_EQ(c.type, back.key.GetType());
            EXPECT_EQ(50u, back.rawName.size()) << type;
            EXPECT_EQ(c.comment, back.record.GetComment().size()) << type << " " << c.type;
            EXPECT_EQ(c.facility, back.record.GetFacility().size()) << type << " " << c.type;
            EXPECT_EQ(c.city, back.record.GetCity().size()) << type << " " << c.type;
            EXPECT_EQ(c.address, back.record.GetStreetAddress().size()) << type << " " << c.type;
            EXPECT_EQ(c.crossRoad, back.record.GetCrossRoad().size()) << type << " " << c.type;
        }
    }
    // The identifier is cut to 50 bytes, never inside a character.
    const Received_t umlauts = ReceiveWaypoint(109, SendWaypoint(109, Key(std::wstring(30, L'ä')), Record()));
    // ä takes two bytes in UTF-8, so 25 of the 30 fill the limit exactly.
    EXPECT_EQ(50u, umlauts.rawName.size());
    // The leading letter shifts the pairs: 1 + 24 * 2 = 49, and one more ä would end at byte 51,
    // so it is left out whole.
    const Received_t odd = ReceiveWaypoint(109, SendWaypoint(109, Key(L"a" + std::wstring(30, L'ä')), Record()));
    EXPECT_EQ(49u, odd.rawName.size());
}

TEST(IodNewWaypoints, D108SendsAWideSubclassAsAPlainUserWaypoint) {
    // D108 has one byte for the short subclass, and 300 does not fit. The waypoint then goes out
    // with class 0 and no subclass: position, altitude, depth, name and comment stay, while
    // country, facility, city and device attribute are dropped.
    const wdb::WaypointId_t key = MakeKey(L"Far", T::MapPoint, [](wdb::WaypointId_t& k) {
        k.SetSubclassShort(300);
        k.SetSubclassA(7);
        k.SetCountryCode(L"FR");
    });
    const wdb::Waypoint_t record = Make([](wdb::Waypoint_t& r) {
        r.SetPosition(geo::Position_t(Latitude, Longitude, 10.0));
        r.SetComment(L"kept");
        r.SetFacility(L"gone");
        r.SetCity(L"gone too");
        r.SetDeviceAttribute(3);
        r.SetDepth(2.0);
    });
    EXPECT_EQ(Hex(Join({{0, 255, 0, 0x60}, U16(8284), {0, 0}, kNoSubclass, kPosition, F32(10.0f), F32(2.0f), Absent(),
                        Padded("", 2), Padded("", 2), Z("Far"), Z("kept"), Z(""), Z(""), Z(""), Z("")})),
              Hex(SendWaypoint(108, key, record)));
}

TEST(IodNewWaypoints, SubclassWordPartsAreMaskedToTheirWidths) {
    // The word has 11 bits for the subclass and five for the attribute. 0x0C00 is cut to 0x400 and
    // attribute 0x21 to 1, and 1 << 11 | 0x400 gives 0x0C00 again. The word alone therefore looks
    // unchanged; the values read back show the cut.
    const wdb::WaypointId_t key = MakeKey(L"Wide", T::MapPoint, [](wdb::WaypointId_t& k) { k.SetSubclassShort(0x0C00); });
    const wdb::Waypoint_t record = Make([](wdb::Waypoint_t& r) { r.SetDeviceAttribute(0x21); });
    for (const std::uint16_t type : {109, 110}) {
        const Bytes_t wire = SendWaypoint(type, key, record);
        EXPECT_EQ(Hex(U16(0x0C00)), Hex(Slice(wire, 6, 8))) << type;
        const Received_t back = ReceiveWaypoint(type, wire);
        EXPECT_EQ(0x400, back.key.GetSubclassShort());
        EXPECT_EQ(1, back.record.GetDeviceAttribute());
    }
}

TEST(IodNewWaypoints, PositionOutOfRangeIsInvalidUserData) {
    const Bytes_t d109 = SendWaypoint(109, Key(L"A"), Record());
    // Bytes 24 to 27 are the latitude; the rest of the frame stays valid. The refusal is therefore
    // about the value, and comes as InvalidUserData_t instead of BadFrame_t.
    const Bytes_t bad = Join({Slice(d109, 0, 24), S32(0x7FFFFFFF), Slice(d109, 28)});
    try {
        ReceiveWaypoint(109, bad);
        FAIL() << "no exception";
    } catch (const iod::InvalidUserData_t& e) {
        EXPECT_EQ(iod::InvalidUserData_t::Waypoint, e.GetKind());
        // The exception carries an empty raw name, although the frame itself names the waypoint A.
        EXPECT_EQ("", e.GetRawName());
    }
}

// The Pocket PC transfers use the types on streams of their own.
TEST(IodNewWaypoints, ReadAndWriteWorkOnPlainStreams) {
    // No Frame_t is involved here, but the constructor still takes an application protocol.
    iod::D110Wpt_t out(A100);
    out.FromDatabase(kUserKey, UserRecord());
    bin::stringstream stream;
    out.Write(stream);
    iod::D110Wpt_t in(A100);
    in.Read(stream);
    EXPECT_TRUE(stream);
    // These are the type's own fields, before any ToDatabase call: the identifier is still narrow
    // text, while the comment is already wide.
    EXPECT_EQ("Home base", in.GetFields().identifier);
    EXPECT_EQ(L"Near the gate", in.GetFields().comment);
}

}  // namespace
