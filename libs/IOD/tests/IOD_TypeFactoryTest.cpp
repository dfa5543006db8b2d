/*
 * Checks how the factory functions turn a protocol entry into a data type object, and how waypoint
 * objects treat frames. The number picks the class within one family, the application protocol
 * picks a waypoint's packet id, and the unit's protocol list can change the class. The frame tests
 * take valid bytes from an object, alter their length, content or packet id, and read them back.
 */
#include "IOD_FixedWaypoints.h"
#include "IOD_Route.h"
#include "IOD_Track.h"
#include "IOD_TypeFactory.h"
#include "IOD_Waypoint.h"

#include "IOA_Exception.h"
#include "IOD_TestSupport.h"
#include "IOL_Exception.h"

#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>
#include <vector>

namespace {

using namespace iodtest;

const ioa::Protocols_t kPlain({{'A', 100}, {'D', 109}});
// Differs from kPlain only in A904, so a different class for the same D109 entry comes from that
// alone.
const ioa::Protocols_t kWithA904({{'A', 100}, {'D', 109}, {'A', 904}});

TEST(IodTypeFactory, NamesTheClassOfEachNumber) {
    const std::pair<std::uint16_t, std::type_index> waypoints[] = {
        {100, typeid(iod::D100Wpt_t)}, {101, typeid(iod::D101Wpt_t)}, {102, typeid(iod::D102Wpt_t)},
        {103, typeid(iod::D103Wpt_t)}, {104, typeid(iod::D104Wpt_t)}, {105, typeid(iod::D105Wpt_t)},
        {106, typeid(iod::D106Wpt_t)}, {107, typeid(iod::D107Wpt_t)}, {108, typeid(iod::D108Wpt_t)},
        {109, typeid(iod::D109Wpt_t)}, {110, typeid(iod::D110Wpt_t)}, {150, typeid(iod::D150Wpt_t)},
        {151, typeid(iod::D151Wpt_t)}, {152, typeid(iod::D152Wpt_t)}, {154, typeid(iod::D154Wpt_t)},
        {155, typeid(iod::D155Wpt_t)}, {400, typeid(iod::D400Prx_t)}, {403, typeid(iod::D403Prx_t)},
    };
    for (const auto& [number, type] : waypoints) {
        const auto made = iod::CreateWaypointType(A100, {'D', number}, kPlain);
        // typeid on the dereferenced pointer gives the class of the object itself, not of the
        // interface it is held by.
        EXPECT_EQ(type, std::type_index(typeid(*made))) << number;
    }
    EXPECT_EQ(std::type_index(typeid(iod::D109BWpt_t)),
              std::type_index(typeid(*iod::CreateWaypointType(A100, {'D', 109}, kWithA904))));

    const std::pair<std::uint16_t, std::type_index> headers[] = {
        {200, typeid(iod::D200RteHdr_t)}, {201, typeid(iod::D201RteHdr_t)}, {202, typeid(iod::D202RteHdr_t)}};
    for (const auto& [number, type] : headers) {
        EXPECT_EQ(type, std::type_index(typeid(*iod::CreateRouteHeaderType({'D', number})))) << number;
    }
    EXPECT_EQ(std::type_index(typeid(iod::D210RteLink_t)),
              std::type_index(typeid(*iod::CreateRouteLinkType({'D', 210}))));
    const std::pair<std::uint16_t, std::type_index> points[] = {
        {300, typeid(iod::D300TrkPt_t)}, {301, typeid(iod::D301TrkPt_t)}, {302, typeid(iod::D302TrkPt_t)},
        {303, typeid(iod::D303TrkPt_t)}, {304, typeid(iod::D304TrkPt_t)}};
    for (const auto& [number, type] : points) {
        EXPECT_EQ(type, std::type_index(typeid(*iod::CreateTrackPointType({'D', number})))) << number;
    }
    const std::pair<std::uint16_t, std::type_index> trackHeaders[] = {
        {310, typeid(iod::D310TrkHdr_t)}, {311, typeid(iod::D311TrkHdr_t)}, {312, typeid(iod::D312TrkHdr_t)}};
    for (const auto& [number, type] : trackHeaders) {
        EXPECT_EQ(type, std::type_index(typeid(*iod::CreateTrackHeaderType({'D', number})))) << number;
    }
}

TEST(IodTypeFactory, UnknownNumbersAndWrongTags) {
    // 153 lies in the gap between 152 and 154, 99 and 111 lie just outside 100 to 110, and 311 and
    // 200 belong to other families: a number known elsewhere is still refused here.
    for (const std::uint16_t number : {153, 311, 99, 111, 200}) {
        EXPECT_THROW(iod::CreateWaypointType(A100, {'D', number}, kPlain), ioa::DataTypeNotFound_t) << number;
    }
    EXPECT_THROW(iod::CreateRouteHeaderType({'D', 203}), ioa::DataTypeNotFound_t);
    EXPECT_THROW(iod::CreateRouteLinkType({'D', 211}), ioa::DataTypeNotFound_t);
    EXPECT_THROW(iod::CreateTrackPointType({'D', 305}), ioa::DataTypeNotFound_t);
    EXPECT_THROW(iod::CreateTrackHeaderType({'D', 313}), ioa::DataTypeNotFound_t);

    // A wrong tag is a failed assertion, not an unknown data type, even where the number would
    // fit. The last two calls check the application: A300 and a D tag are refused although D100
    // itself is fine.
    EXPECT_THROW(iod::CreateWaypointType(A100, {'A', 100}, kPlain), glo::Assert_t);
    EXPECT_THROW(iod::CreateTrackHeaderType({'A', 311}), glo::Assert_t);
    EXPECT_THROW(iod::CreateWaypointType({'A', 300}, {'D', 100}, kPlain), glo::Assert_t);
    EXPECT_THROW(iod::CreateWaypointType({'D', 100}, {'D', 100}, kPlain), glo::Assert_t);
}

TEST(IodTypeFactory, WaypointPacketIdComesFromTheApplicationProtocol) {
    // The data type stays D100 throughout, so the differing ids can come only from the application
    // protocol.
    const std::pair<ioa::ProtocolEntry_t, std::uint16_t> ids[] = {{A100, 35}, {A200, 30}, {A201, 30}, {A400, 19}};
    for (const auto& [application, id] : ids) {
        const auto made = iod::CreateWaypointType(application, {'D', 100}, kPlain);
        EXPECT_EQ(id, dynamic_cast<iol::Packet_t&>(*made).GetPacketId()) << application.number;
    }
    // The header functions take no application protocol; these ids depend on the data type alone.
    EXPECT_EQ(29, dynamic_cast<iol::Packet_t&>(*iod::CreateRouteHeaderType({'D', 202})).GetPacketId());
    EXPECT_EQ(99, dynamic_cast<iol::Packet_t&>(*iod::CreateTrackHeaderType({'D', 311})).GetPacketId());
}

// The frame of every waypoint type: one byte short is a bad frame; extra
// bytes are ignored; another packet id fails the check.
TEST(IodTypeFactory, FramesOfEveryWaypointType) {
    for (const std::uint16_t number : {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 150, 151, 152, 154, 155,
                                       400, 403}) {
        const auto type = iod::CreateWaypointType(A100, {'D', number}, kPlain);
        auto& packet = dynamic_cast<iol::Packet_t&>(*type);
        // The frame of a newly made object gives the right length for each type, so the test needs
        // no table of sizes.
        const Bytes_t wire = packet.ToFrame().GetData();
        EXPECT_NO_THROW(packet.FromFrame(iol::Frame_t(35, Join({wire, {1, 2, 3}})))) << number;
        EXPECT_THROW(packet.FromFrame(iol::Frame_t(35, Slice(wire, 0, wire.size() - 1))), iol::BadFrame_t) << number;
        EXPECT_THROW(packet.FromFrame(iol::Frame_t(34, wire)), glo::Assert_t) << number;
    }
    // The bad frame carries the frame.
    iod::D400Prx_t d400(A400);
    // The content of the exception matters here, which EXPECT_THROW would not show; FAIL covers
    // the case that nothing is thrown.
    try {
        d400.FromFrame(iol::Frame_t(19, Bytes_t(61, 0x20)));
        FAIL();
    } catch (const iol::BadFrame_t& e) {
        EXPECT_EQ(61u, e.GetFrame().GetSize());
        EXPECT_EQ(19, e.GetFrame().GetId());
    }
}

TEST(IodTypeFactory, AbsentFloatInAD109FrameLeavesTheFieldAbsent) {
    wdb::Waypoint_t record = Record();
    record.SetDepth(3.0);
    record.SetProximityDistance(4.0);
    const Bytes_t wire = SendWaypoint(109, Key(L"A"), record);
    // Bytes 36 to 39 hold the depth: 24 bytes come before the position, then 8 of position and 4
    // of altitude. Depth was sent as 3.0, so its absence can come only from the replaced bytes;
    // the proximity distance right after them still reads 4.0.
    const Bytes_t absent = Join({Slice(wire, 0, 36), Absent(), Slice(wire, 40)});
    const Received_t back = ReceiveWaypoint(109, absent);
    EXPECT_FALSE(back.record.GetDepth().IsSet());
    EXPECT_EQ(4.0, back.record.GetProximityDistance().Get());
}

}  // namespace
