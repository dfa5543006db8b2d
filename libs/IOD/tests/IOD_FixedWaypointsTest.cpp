/*
 * Drives the waypoint layouts in both directions: a database key and record go through
 * SendWaypoint to bytes, and bytes go through ReceiveWaypoint to a key, a raw name and a record.
 * Expected frames are joined from typed pieces, while tests of single fields take a valid frame
 * and change one byte at a known offset with Patch. Many layouts share the opening part built by
 * D100Part, so their later offsets follow from its length. Further tests cover refused codes,
 * classes that drop fields, and database values for which a layout has no code.
 */
#include "IOD_Exception.h"
#include "IOD_FixedWaypoints.h"
#include "IOD_TypeFactory.h"

#include "IOD_TestSupport.h"
#include "IOL_Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace iodtest;
using T = wdb::WaypointType_t;

// Starts from the shared Record(), so a test states just the fields in which it differs. A fill
// function that assigns a whole record must do so first, or it wipes out the fields set before.
wdb::Waypoint_t Make(const std::function<void(wdb::Waypoint_t&)>& fill) {
    wdb::Waypoint_t record = Record();
    fill(record);
    return record;
}

wdb::WaypointId_t CountryKey(const std::wstring& name, T::Type_t type, const std::wstring& country) {
    wdb::WaypointId_t key = Key(name, type);
    key.SetCountryCode(country);
    return key;
}

const Bytes_t kPosition = Join({S32(Latitude), S32(Longitude)});

// The D100 part: identifier, position, unused 0, comment.
Bytes_t D100Part(const std::string& identifier, const std::string& comment) {
    // 6 + 8 + 4 + 40 = 58 bytes, so whatever a layout adds after this part starts at offset 58. A
    // proximity distance there fills 58 to 61, and the next field begins at 62.
    return Join({Padded(identifier, 6), kPosition, U32(0), Padded(comment, 40)});
}

const wdb::Waypoint_t kGate = Make([](wdb::Waypoint_t& r) {
    r.SetComment(L"GATE 4");
    r.SetProximityDistance(25.0);
});

TEST(IodFixedWaypoints, DatabaseToFrameAndBack) {
    const wdb::Waypoint_t gateSymbol150 = Make([](wdb::Waypoint_t& r) {
        r = kGate;
        r.SetSymbol(static_cast<wdb::Symbol_t>(150));
    });
    // Leaves the proximity distance out because D103 does not carry it. Symbol 8 goes out as byte
    // 2 and the symbol-only display as byte 1.
    const wdb::Waypoint_t gate103 = Make([](wdb::Waypoint_t& r) {
        r.SetComment(L"GATE 4");
        r.SetSymbol(static_cast<wdb::Symbol_t>(8));
        r.SetDisplayMode(wdb::DisplaySymbolOnly);
    });
    // The class byte is coded per layout: a VOR is 1 in D151 but 3 in D155, and a user waypoint is
    // 2 in D151 but 4 in D155. In D151, D152, D154 and D155 it is the second of the two single
    // bytes after the country code, at 58 + 4 + 30 + 24 + 2 + 2 + 2 + 1 = 123.
    const std::vector<WaypointCase_t> cases = {
        {"D100", 100, Key(L"WPT001"), Make([](wdb::Waypoint_t& r) { r.SetComment(L"GATE 4"); }),
         D100Part("WPT001", "GATE 4")},
        {"D101", 101, Key(L"WPT001"), gateSymbol150, Join({D100Part("WPT001", "GATE 4"), F32(25.0f), U8(181)})},
        {"D102", 102, Key(L"WPT001"), kGate, Join({D100Part("WPT001", "GATE 4"), F32(25.0f), U16(8284)})},
        {"D103", 103, Key(L"WPT001"), gate103, Join({D100Part("WPT001", "GATE 4"), U8(2), U8(1)})},
        {"D104", 104, Key(L"A B C"), Make([](wdb::Waypoint_t& r) {
             r = kGate;
             r.SetDisplayMode(wdb::DisplaySymbolAndComment);
         }),
         Join({D100Part("A B C", "GATE 4"), F32(25.0f), U16(8284), U8(5)})},
        {"D105", 105, Key(L"LAKE VIEW"), Record(), Join({kPosition, U16(8284), Z("LAKE VIEW")})},
        {"D106", 106, Key(L"CAMP"), Record(),
         Join({U8(0), U32(0xFFFFFFFF), U16(0), U8(255), U32(0xFFFFFFFF), U16(0), kPosition, U16(8284), Z("CAMP"),
               Z("")})},
        {"D107", 107, Key(L"WPT001"), Make([&](wdb::Waypoint_t& r) {
             r = gate103;
             r.SetProximityDistance(0.5);
             r.SetColor(wdb::ColorRed);
         }),
         Join({D100Part("WPT001", "GATE 4"), U8(2), U8(1), F32(0.5f), U8(1)})},
        {"D150 airport", 150, CountryKey(L"KSEA", T::Airport, L"US"), Make([](wdb::Waypoint_t& r) {
             r.SetPosition(geo::Position_t(Latitude, Longitude, 433.0));
             r.SetCity(L"SEATTLE");
             r.SetState(L"WA");
             r.SetFacility(L"SEA TAC");
             r.SetComment(L"INTL");
         }),
         Join({Padded("KSEA", 6), Padded("US", 2), U8(0), kPosition, S16(433), Padded("SEATTLE", 24), Padded("WA", 2),
               Padded("SEA TAC", 30), Padded("INTL", 40)})},
        {"D151 VOR", 151, CountryKey(L"SEA", T::Vor, L"US"), Make([](wdb::Waypoint_t& r) {
             r.SetComment(L"VORTAC");
             r.SetProximityDistance(1852.0);
             r.SetFacility(L"SEATTLE VOR");
             r.SetCity(L"SEATTLE");
             r.SetState(L"WA");
         }),
         Join({D100Part("SEA", "VORTAC"), F32(1852.0f), Padded("SEATTLE VOR", 30), Padded("SEATTLE", 24),
               Padded("WA", 2), S16(0), Padded("US", 2), U8(0), U8(1)})},
        {"D152 NDB", 152, CountryKey(L"BF", T::Ndb, L"US"), Make([](wdb::Waypoint_t& r) {
             r.SetComment(L"NDB");
             r.SetProximityDistance(100.0);
             r.SetCity(L"BOEING");
         }),
         Join({D100Part("BF", "NDB"), F32(100.0f), Padded("", 30), Padded("BOEING", 24), Padded("", 2), S16(0),
               Padded("US", 2), U8(0), U8(2)})},
        {"D154 airport", 154, CountryKey(L"KBFI", T::Airport, L"US"), Make([](wdb::Waypoint_t& r) {
             r.SetPosition(geo::Position_t(Latitude, Longitude, -12.0));
             r.SetComment(L"FIELD");
             r.SetProximityDistance(1.0);
             r.SetFacility(L"BOEING FIELD");
             r.SetSymbol(static_cast<wdb::Symbol_t>(107));
         }),
         Join({D100Part("KBFI", "FIELD"), F32(1.0f), Padded("BOEING FIELD", 30), Padded("", 24), Padded("", 2), S16(-12),
               Padded("US", 2), U8(0), U8(0), U16(16384)})},
        {"D155 user", 155, Key(L"MY WPT"), Make([](wdb::Waypoint_t& r) {
             r.SetComment(L"HOME");
             r.SetProximityDistance(2.0);
         }),
         Join({D100Part("MY WPT", "HOME"), F32(2.0f), Padded("", 30), Padded("", 24), Padded("", 2), S16(0),
               Padded("", 2), U8(0), U8(4), U16(8284), U8(3)})},
        WaypointCase_t{"D400", 400, Key(L"PRX1"), kGate, Join({D100Part("PRX1", "GATE 4"), F32(25.0f)})}.For(A400),
        WaypointCase_t{"D403", 403, Key(L"PRX1"), Make([&](wdb::Waypoint_t& r) {
                           r = gate103;
                           r.SetProximityDistance(250.0);
                       }),
                       Join({D100Part("PRX1", "GATE 4"), U8(2), U8(1), F32(250.0f)})}
            .For(A400),
    };
    for (const WaypointCase_t& c : cases) {
        CheckWaypointRoundTrip(c);
    }
}

TEST(IodFixedWaypoints, LayoutsHaveTheirSizes) {
    // Each size is the sum of the layout's fields. D104 has the 58 bytes, a 4-byte distance, a
    // 2-byte symbol and a display byte, 65 in all; D107 reaches the same 65 with symbol, display,
    // distance and colour.
    const std::pair<std::uint16_t, std::size_t> sizes[] = {{100, 58},  {101, 63},  {102, 64},  {103, 60},
                                                           {104, 65},  {107, 65},  {150, 115}, {151, 124},
                                                           {152, 124}, {154, 126}, {155, 127}, {400, 62},
                                                           {403, 64}};
    for (const auto& [type, size] : sizes) {
        EXPECT_EQ(size, SendWaypoint(type, Key(L"A"), Record()).size()) << type;
    }
    // D105 varies with its name: position 8, symbol 2 and the zero byte make 11 for an empty one.
    // Eighty letters are cut to 63, which gives 8 + 2 + 64 = 74.
    EXPECT_EQ(11u, SendWaypoint(105, Key(L""), Record()).size());
    EXPECT_EQ(74u, SendWaypoint(105, Key(std::wstring(80, L'x')), Record()).size());
}

TEST(IodFixedWaypoints, IdentifiersLoseTheirSpacesExceptInD104AndD155) {
    const wdb::WaypointId_t spaced = Key(L"a b c");
    // Spaces are taken out before the field is padded, so the freed bytes turn up as blanks at the
    // end.
    EXPECT_EQ(Hex(Padded("ABC", 6)), Hex(Slice(SendWaypoint(100, spaced, Record()), 0, 6)));
    for (const std::uint16_t type : {104, 155}) {
        const Bytes_t wire = SendWaypoint(type, spaced, Record());
        EXPECT_EQ(Hex(Padded("A B C", 6)), Hex(Slice(wire, 0, 6))) << type;
        EXPECT_EQ("A B C", ReceiveWaypoint(type, wire).rawName);
    }
    // Received names lose inner spaces as well. The name field of a finished frame is replaced by
    // hand, because sending would already have dropped the space.
    for (const std::uint16_t type : {101, 102, 103, 107, 151, 152, 154}) {
        const Bytes_t wire = Join({Padded("A B", 6), Slice(SendWaypoint(type, Key(L"X"), Record()), 6)});
        EXPECT_EQ("AB", ReceiveWaypoint(type, wire).rawName) << type;
    }
    const Bytes_t padded = Join({Padded("WPT_  ", 6), Slice(SendWaypoint(100, Key(L"X"), Record()), 6)});
    EXPECT_EQ("WPT", ReceiveWaypoint(100, padded).rawName);
}

TEST(IodFixedWaypoints, EnumeratedBytesAndLockedClasses) {
    const Bytes_t d103 = SendWaypoint(103, Key(L"A"), Record());
    const Bytes_t d104 = SendWaypoint(104, Key(L"A"), Record());
    const Bytes_t d107 = SendWaypoint(107, Key(L"A"), Record());
    const Bytes_t d150 = SendWaypoint(150, Key(L"A"), Record());
    const Bytes_t d151 = SendWaypoint(151, Key(L"A"), Record());
    const Bytes_t d152 = SendWaypoint(152, Key(L"A"), Record());
    const Bytes_t d154 = SendWaypoint(154, Key(L"A"), Record());
    const Bytes_t d155 = SendWaypoint(155, Key(L"A"), Record());
    // Locked is not the same as damaged: the record is complete and its class code is known, but
    // the waypoint is refused with an exception of its own.
    enum Outcome_t { Good, Bad, Locked };
    struct Case_t {
        const char* what;
        std::uint16_t type;
        Bytes_t wire;
        Outcome_t outcome;
    };
    // Offsets follow from the field widths: the D104 display is at 58 + 4 + 2 = 64, the D107
    // colour at 58 + 1 + 1 + 4 = 64, the D150 class at 6 + 2 = 8. Neighbouring values test both
    // sides of a limit; in D154, 9 is locked and 10 is refused as unknown. The last frame keeps
    // 125 of 126 bytes, which cuts the symbol in half, so the whole record has to be read before
    // the lock is reported.
    const Case_t cases[] = {
        {"D103 symbol 15", 103, Patch(d103, 58, 15), Good},
        {"D103 symbol 16", 103, Patch(d103, 58, 16), Bad},
        {"D103 display 3", 103, Patch(d103, 59, 3), Bad},
        {"D104 display 2", 104, Patch(d104, 64, 2), Bad},
        {"D104 display 5", 104, Patch(d104, 64, 5), Good},
        {"D107 colour 3", 107, Patch(d107, 64, 3), Good},
        {"D107 colour 4", 107, Patch(d107, 64, 4), Bad},
        {"D150 class 6", 150, Patch(d150, 8, 6), Good},
        {"D150 class 7", 150, Patch(d150, 8, 7), Bad},
        {"D151 class 3", 151, Patch(d151, 123, 3), Locked},
        {"D151 class 4", 151, Patch(d151, 123, 4), Bad},
        {"D152 class 5", 152, Patch(d152, 123, 5), Locked},
        {"D152 class 6", 152, Patch(d152, 123, 6), Bad},
        {"D154 class 9", 154, Patch(d154, 123, 9), Locked},
        {"D154 class 10", 154, Patch(d154, 123, 10), Bad},
        {"D155 class 5", 155, Patch(d155, 123, 5), Locked},
        {"D155 display 2", 155, Patch(d155, 126, 2), Bad},
        // A locked class in a record that is cut short is a bad frame.
        {"D154 class 9, no symbol", 154, Slice(Patch(d154, 123, 9), 0, 125), Bad},
    };
    for (const Case_t& c : cases) {
        switch (c.outcome) {
        case Good: EXPECT_NO_THROW(ReceiveWaypoint(c.type, c.wire)) << c.what; break;
        case Bad: EXPECT_THROW(ReceiveWaypoint(c.type, c.wire), iol::BadFrame_t) << c.what; break;
        case Locked: EXPECT_THROW(ReceiveWaypoint(c.type, c.wire), iod::WaypointLocked_t) << c.what; break;
        }
    }
    // Display 0 is accepted in D104 and D155 and read as symbol and name, unlike the 2 refused
    // above.
    EXPECT_EQ(wdb::DisplaySymbolAndName, ReceiveWaypoint(104, Patch(d104, 64, 0)).record.GetDisplayMode());
    EXPECT_EQ(wdb::DisplaySymbolAndName, ReceiveWaypoint(155, Patch(d155, 126, 0)).record.GetDisplayMode());
}

TEST(IodFixedWaypoints, D101SendsSixteenBitSymbolsAsWaypoint) {
    const wdb::Waypoint_t flag = Record();  // symbol 141, code 8284
    // Offset 62 is the symbol byte, behind the 58 bytes and the distance. The code 8284 does not
    // fit into one byte, so 18 is sent in its place.
    EXPECT_EQ(18, SendWaypoint(101, Key(L"A"), flag).at(62));
    EXPECT_EQ(wdb::SymbolWaypoint, ReceiveWaypoint(101, Patch(SendWaypoint(101, Key(L"A"), flag), 62, 20)).record.GetSymbol());
}

TEST(IodFixedWaypoints, ProximityIsAPlainFloat) {
    for (const std::uint16_t type : {101, 400, 403}) {
        const Bytes_t wire = SendWaypoint(type, Key(L"A"), Record());
        // D403 has its symbol and display bytes before the distance, which moves it from 58 to 60.
        const std::size_t at = type == 403 ? 60 : 58;
        EXPECT_EQ(Hex(F32(0.0f)), Hex(Slice(wire, at, at + 4))) << type;
        const Received_t back = ReceiveWaypoint(type, wire);
        // A received 0 is a set distance of zero, not a missing one, as these layouts have no
        // marker for absence. ASSERT ends the test before Get() is called on an unset value.
        ASSERT_TRUE(back.record.GetProximityDistance().IsSet()) << type;
        EXPECT_EQ(0.0, back.record.GetProximityDistance().Get());
    }
    // 1.0e25 is an ordinary number here.
    const Bytes_t d400 = Join({D100Part("A", ""), Absent()});
    // The f suffix matters: the float nearest to 1.0e25 is not equal to the double 1.0e25, so a
    // double literal would not match the value read back.
    EXPECT_EQ(1.0e25f, ReceiveWaypoint(400, d400).record.GetProximityDistance().Get());
}

TEST(IodFixedWaypoints, ClassRuleClearsWhatTheClassDoesNotCarry) {
    // D150 user waypoint (class 4): city, state, name and country code go,
    // the altitude becomes 0.
    const Bytes_t d150 = Join({Padded("HOME", 6), Padded("US", 2), U8(4), kPosition, S16(100), Padded("SEATTLE", 24),
                               Padded("WA", 2), Padded("NAME", 30), Padded("NOTE", 40)});
    // The frame fills city, state, name, country code and altitude, so whatever is missing from
    // the result was removed because of the class. The comment does not depend on the class and
    // stays.
    const Received_t user = ReceiveWaypoint(150, d150);
    EXPECT_EQ(T::User, user.key.GetType());
    EXPECT_EQ(L"", user.key.GetCountryCode());
    EXPECT_EQ(L"", user.record.GetCity());
    EXPECT_EQ(L"", user.record.GetState());
    EXPECT_EQ(L"", user.record.GetFacility());
    EXPECT_EQ(L"NOTE", user.record.GetComment());
    EXPECT_FALSE(user.record.GetPosition().GetAltitude().IsSet());
    // A VOR (class 3) keeps city and name but not the altitude.
    const Received_t vor = ReceiveWaypoint(150, Patch(d150, 8, 3));
    EXPECT_EQ(T::Vor, vor.key.GetType());
    EXPECT_EQ(L"SEATTLE", vor.record.GetCity());
    EXPECT_FALSE(vor.record.GetPosition().GetAltitude().IsSet());
    const Received_t airport = ReceiveWaypoint(150, Patch(d150, 8, 0));
    EXPECT_EQ(100.0, airport.record.GetPosition().GetAltitude().Get());

    // D154 class 8 becomes a user waypoint that is not storable.
    auto d154 = iod::CreateWaypointType(A100, {'D', 154}, ioa::Protocols_t());
    // Sends an airport and then turns its class byte into 8. The frame still holds the country
    // code US, which the conversion has to clear.
    const Bytes_t wire154 = Patch(SendWaypoint(154, CountryKey(L"A", T::Airport, L"US"), Record()), 123, 8);
    // The factory returns a waypoint interface, so FromFrame is reached through a cast to
    // iol::Packet_t; the reference form throws if the object is no packet. IsStorable and
    // ToDatabase depend on the frame decoded here, so this comes first.
    dynamic_cast<iol::Packet_t&>(*d154).FromFrame(iol::Frame_t(35, wire154));
    EXPECT_FALSE(d154->IsStorable());
    std::string raw;
    wdb::WaypointId_t key;
    wdb::Waypoint_t record = Record();
    d154->ToDatabase(raw, key, record);
    EXPECT_EQ(T::User, key.GetType());
    EXPECT_EQ(L"", key.GetCountryCode());
    // Uses a new object for each class, so nothing can carry over from the frame before. Classes 0
    // to 4 are storable; 5 to 7 below are not, like 8 above.
    for (const std::uint8_t storable : {0, 1, 2, 3, 4}) {
        iod::D154Wpt_t type(A100);
        type.FromFrame(iol::Frame_t(35, Patch(wire154, 123, storable)));
        EXPECT_TRUE(type.IsStorable()) << int(storable);
    }
    for (const std::uint8_t notStorable : {5, 6, 7}) {
        iod::D154Wpt_t type(A100);
        type.FromFrame(iol::Frame_t(35, Patch(wire154, 123, notStorable)));
        EXPECT_FALSE(type.IsStorable()) << int(notStorable);
    }

    // D151: an empty comment takes the name; a user waypoint has no altitude.
    const Bytes_t d151 = Join({D100Part("SEA", ""), F32(0.0f), Padded("SEATTLE VOR", 30), Padded("", 24),
                               Padded("", 2), S16(0), Padded("US", 2), U8(0), U8(1)});
    EXPECT_EQ(L"SEATTLE VOR", ReceiveWaypoint(151, d151).record.GetComment());
    const Bytes_t d151Airport = Join({D100Part("SEA", "X"), F32(0.0f), Padded("", 30), Padded("", 24), Padded("", 2),
                                      S16(120), Padded("US", 2), U8(0), U8(0)});
    EXPECT_EQ(120.0, ReceiveWaypoint(151, d151Airport).record.GetPosition().GetAltitude().Get());
    EXPECT_FALSE(ReceiveWaypoint(151, Patch(d151Airport, 123, 2)).record.GetPosition().GetAltitude().IsSet());
}

TEST(IodFixedWaypoints, ClassesFromTheDatabase) {
    struct Case_t {
        std::uint16_t type;
        T::Type_t databaseClass;
        std::uint8_t code;
    };
    // A database class without a code in the layout goes out as that layout's user class. An NDB
    // is 2 in D151, where that means user, but has its own code in D152; a map point is 4 in D150.
    const Case_t cases[] = {
        {150, T::MapPoint, 4}, {151, T::Ndb, 2},  {151, T::Airport, 0},  {152, T::MapArea, 4},
        {155, T::Vor, 3},      {154, T::User, 4}, {154, T::AirportNdb, 4}, {154, T::Vor, 3},
    };
    for (const Case_t& c : cases) {
        const Bytes_t wire = SendWaypoint(c.type, Key(L"A", c.databaseClass), Record());
        EXPECT_EQ(c.code, wire.at(c.type == 150 ? 8 : 123)) << c.type << " " << c.databaseClass;
    }
    // The altitude goes out truncated toward zero, held to 16 bits.
    const std::pair<double, std::int16_t> altitudes[] = {{12.9, 12}, {-12.9, -12}, {40000.0, 32767}, {-40000.0, -32768}};
    for (const auto& [altitude, wire] : altitudes) {
        const wdb::Waypoint_t record = Make([&, altitude = altitude](wdb::Waypoint_t& r) { r.SetPosition(geo::Position_t(1, 2, altitude)); });
        const Bytes_t d150 = SendWaypoint(150, Key(L"A", T::Airport), record);
        // The altitude lies behind name, country code, class and position, at 6 + 2 + 1 + 8 = 17.
        // 40000 is held at 32767 instead of wrapping to a negative height.
        EXPECT_EQ(Hex(S16(wire)), Hex(Slice(d150, 17, 19))) << altitude;
    }
}

TEST(IodFixedWaypoints, D106ClassesAndLinks) {
    // Offset 0 is the waypoint class and offset 7 the link class, behind a 4-byte and a 2-byte
    // subclass field; the loops below patch these two. The numbers 1 to 4 differ so that swapped
    // fields would show.
    const Bytes_t d106 = Join({U8(0), U32(1), U16(2), U8(160), U32(3), U16(4), kPosition, U16(8284), Z("MAP"), Z("LINK")});
    struct Case_t {
        std::uint8_t code;
        T::Type_t type;
        std::uint16_t subclassShort;
    };
    // The frame carries 2 in its 16-bit subclass field, but the value expected in the key depends
    // on the class code: 41 for 130, 32 for 145 and 0 for the others.
    const Case_t classes[] = {{0, T::User, 0},          {129, T::MapPoint, 0},    {130, T::MapPoint, 41},
                              {131, T::MapArea, 0},     {144, T::MapAddress, 0},  {145, T::MapPoint, 32},
                              {146, T::MapAddress, 0},  {147, T::MapLine, 0},     {148, T::MapIntersection, 0}};
    for (const Case_t& c : classes) {
        const Received_t back = ReceiveWaypoint(106, Patch(d106, 0, c.code));
        EXPECT_EQ(c.type, back.key.GetType()) << int(c.code);
        EXPECT_EQ(c.subclassShort, back.key.GetSubclassShort()) << int(c.code);
    }
    for (const std::uint8_t bad : {1, 128, 132, 143, 149, 255}) {
        EXPECT_THROW(ReceiveWaypoint(106, Patch(d106, 0, bad)), iol::BadFrame_t) << int(bad);
    }

    struct Link_t {
        std::uint8_t code;
        std::uint32_t type;
        wdb::Path_t::Direction_t direction;
    };
    // From 160 to 167, each group of four codes is one path type and the low two bits give the
    // direction: 0 and 1 default, 2 through positions, 3 Direction2. So 166 = 164 + 2 is type 2
    // through positions. 255 stands apart as type 3.
    const Link_t links[] = {{160, 1, wdb::Path_t::DirectionDefault}, {161, 1, wdb::Path_t::DirectionDefault},
                            {162, 1, wdb::Path_t::DirectionThroughPositions}, {163, 1, wdb::Path_t::Direction2},
                            {164, 2, wdb::Path_t::DirectionDefault}, {165, 2, wdb::Path_t::DirectionDefault},
                            {166, 2, wdb::Path_t::DirectionThroughPositions}, {167, 2, wdb::Path_t::Direction2},
                            {255, 3, wdb::Path_t::DirectionDefault}};
    for (const Link_t& link : links) {
        iod::D106Wpt_t type(A200);
        type.FromFrame(iol::Frame_t(30, Patch(d106, 7, link.code)));
        wdb::Path_t path;
        // A leftover text that FillLegPath has to replace with an empty one.
        path.SetText(L"old");
        type.FillLegPath(path);
        EXPECT_EQ(link.type, path.GetType()) << int(link.code);
        EXPECT_EQ(link.direction, path.GetDirection()) << int(link.code);
        EXPECT_EQ(L"", path.GetText());
    }
    EXPECT_THROW(ReceiveWaypoint(106, Patch(d106, 7, 159)), iol::BadFrame_t);
    EXPECT_THROW(ReceiveWaypoint(106, Patch(d106, 7, 168)), iol::BadFrame_t);

    // From the database: map classes go out as 255; the subclass and the link
    // identifier received before stay.
    iod::D106Wpt_t type(A200);
    // Receiving first gives the object a subclass and a link to keep. FromDatabase then replaces
    // class, position, symbol and name, so LINK and the numbers 1 to 4 turn up again in the
    // outgoing frame.
    type.FromFrame(iol::Frame_t(30, d106));
    type.FromDatabase(Key(L"POI", T::MapLine), Record());
    EXPECT_EQ(Hex(Join({U8(255), U32(1), U16(2), U8(160), U32(3), U16(4), kPosition, U16(8284), Z("POI"), Z("LINK")})),
              Hex(type.ToFrame().GetData()));
    type.FromDatabase(Key(L"POI", T::Airport), Record());
    EXPECT_EQ(0, type.ToFrame().GetData().at(0));
}

TEST(IodFixedWaypoints, SymbolsAndDisplaysWithoutACode) {
    // D103 has no code for the default flag: 0 (its first symbol).
    EXPECT_EQ(0, SendWaypoint(103, Key(L"A"), Record()).at(58));
    const wdb::Waypoint_t picture = Make([](wdb::Waypoint_t& r) { r.SetDisplayMode(wdb::DisplayPicture); });
    // A display mode without a code falls back differently per layout: to 0 in D103, but to 3 in
    // D104 and D155.
    EXPECT_EQ(0, SendWaypoint(103, Key(L"A"), picture).at(59));
    EXPECT_EQ(3, SendWaypoint(104, Key(L"A"), picture).at(64));
    EXPECT_EQ(3, SendWaypoint(155, Key(L"A"), picture).at(126));
    // Yellow has no code in D107, which accepts 0 to 3, and goes out as 0.
    EXPECT_EQ(0, SendWaypoint(107, Key(L"A"), Make([](wdb::Waypoint_t& r) { r.SetColor(wdb::ColorYellow); })).at(64));
}

TEST(IodFixedWaypoints, PositionOutOfRangeIsInvalidUserData) {
    // The frame has its full 58 bytes, so the layout is in order; it is the latitude that cannot
    // be a position. That is reported as InvalidUserData_t, not as BadFrame_t.
    const Bytes_t d100 = Join({Padded("A", 6), S32(-0x7FFFFFFF), S32(0), U32(0), Padded("", 40)});
    EXPECT_THROW(ReceiveWaypoint(100, d100), iod::InvalidUserData_t);
}

}  // namespace
