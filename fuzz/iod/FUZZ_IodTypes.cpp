// Every data type the factories make, decoding a unit's record: the first
// byte picks the type (see kTypes), the rest is the frame's data. A record
// that decodes is turned into database items, those back into a frame, and
// that frame must decode again. Damaged records may only raise the bad-frame,
// locked-waypoint and invalid-user-data errors.
#include "FUZZ_Support.h"

#include "IOD_Exception.h"
#include "IOD_TypeFactory.h"
#include "IOD_Waypoint.h"
#include "IOL_Exception.h"
#include "WIN_Utilities.h"

#include <iterator>
#include <memory>
#include <string>

namespace {

// Selects the factory and the conversion in the switch at the end. The type number alone does not
// say which factory takes it.
enum Family_t { Waypoint, RouteHeader, RouteLink, TrackPoint, TrackHeader };

// One row of the table the first input byte indexes. Rows are read in place, so their order
// decides which type a stored input reaches.
struct Type_t {
    Family_t family;
    // Read for waypoints alone, whose factory also takes the application protocol; the other
    // families leave it 0.
    std::uint16_t application;
    std::uint16_t number;
    // Whether the unit's protocol list names A904. D109 stands in the table twice, differing only
    // in this flag.
    bool a904;
};

// The same order as seeds.py.
constexpr Type_t kTypes[] = {
    {Waypoint, 100, 100, false},  {Waypoint, 100, 101, false},  {Waypoint, 100, 102, false},
    {Waypoint, 100, 103, false},  {Waypoint, 100, 104, false},  {Waypoint, 200, 105, false},
    {Waypoint, 200, 106, false},  {Waypoint, 100, 107, false},  {Waypoint, 100, 108, false},
    {Waypoint, 100, 109, false},  {Waypoint, 100, 109, true},   {Waypoint, 100, 110, false},
    {Waypoint, 100, 150, false},  {Waypoint, 100, 151, false},  {Waypoint, 100, 152, false},
    {Waypoint, 100, 154, false},  {Waypoint, 100, 155, false},  {Waypoint, 400, 400, false},
    {Waypoint, 400, 403, false},  {RouteHeader, 0, 200, false}, {RouteHeader, 0, 201, false},
    {RouteHeader, 0, 202, false}, {RouteLink, 0, 210, false},   {TrackPoint, 0, 300, false},
    {TrackPoint, 0, 301, false},  {TrackPoint, 0, 302, false},  {TrackPoint, 0, 303, false},
    {TrackPoint, 0, 304, false},  {TrackHeader, 0, 310, false}, {TrackHeader, 0, 311, false},
    {TrackHeader, 0, 312, false},
};

// Decodes; false when the record was refused as damaged.
bool Decode(iol::Packet_t& packet, const iol::Frame_t& frame) {
    try {
        packet.FromFrame(frame);
        return true;
    } catch (const iol::BadFrame_t&) {
    } catch (const iod::WaypointLocked_t&) {
    }
    return false;
}

// The frame of the database items made from the decoded record must decode
// in turn (D106 sends map classes as 255, which no unit sends back).
void Redecode(iol::Packet_t& packet, const Type_t& type) {
    // Both calls run outside any handler, so an exception from writing, or from the strict read
    // below, leaves the fuzz target and counts as a failure.
    const iol::Frame_t frame = packet.ToFrame();
    if (type.number == 106) {
        // The result is dropped: a refusal is accepted for this type, while any other exception
        // still escapes.
        Decode(packet, frame);
    } else {
        packet.FromFrame(frame);
    }
}

// Takes one record through decode, database items and a second packet object. Refusal by the
// decoder or by ToDatabase ends the run quietly; from FromDatabase on, every exception is a
// failure.
void RunWaypoint(const Type_t& type, const iol::Frame_t& data) {
    const ioa::Protocols_t protocols(type.a904 ? std::vector<ioa::ProtocolEntry_t>{{'A', 904}}
                                               : std::vector<ioa::ProtocolEntry_t>{});
    const ioa::ProtocolEntry_t application{'A', type.application};
    auto in = iod::CreateWaypointType(application, {'D', type.number}, protocols);
    auto& packet = dynamic_cast<iol::Packet_t&>(*in);
    // The frame passed in carries id 0, so its data is put into a new frame with the id this type
    // expects.
    if (!Decode(packet, iol::Frame_t(packet.GetPacketId(), data.GetData()))) {
        return;
    }
    // The answers are not checked; these calls only have to survive whatever values the damaged
    // record left.
    in->IsStorable();
    wdb::Path_t path;
    in->FillLegPath(path);
    std::string rawName;
    wdb::WaypointId_t key;
    // Starting from the default record gives defined values to fields that ToDatabase may leave
    // alone.
    wdb::Waypoint_t record = iod::DefaultWaypointRecord();
    try {
        in->ToDatabase(rawName, key, record);
    } catch (const iod::InvalidUserData_t&) {
        return;
    }
    // ToDatabase returns the name as raw bytes apart from the key, so it must be widened and set
    // before FromDatabase uses the key.
    key.SetName(iod::ToWideName(rawName));
    // A fresh object, so the second frame can only hold what passed through key and record, not
    // leftovers of the decoded one.
    auto out = iod::CreateWaypointType(application, {'D', type.number}, protocols);
    out->FromDatabase(key, record);
    Redecode(dynamic_cast<iol::Packet_t&>(*out), type);
}

// The waypoint sequence for the other families: the caller's convert moves the items from in to
// out. The reference casts throw std::bad_cast if a made type is not also a packet.
template <typename Interface, typename Create, typename Convert>
void RunOther(Create create, const Type_t& type, const iol::Frame_t& data, Convert convert) {
    std::unique_ptr<Interface> in = create(ioa::ProtocolEntry_t{'D', type.number});
    auto& packet = dynamic_cast<iol::Packet_t&>(*in);
    if (!Decode(packet, iol::Frame_t(packet.GetPacketId(), data.GetData()))) {
        return;
    }
    std::unique_ptr<Interface> out = create(ioa::ProtocolEntry_t{'D', type.number});
    try {
        convert(*in, *out);
    } catch (const iod::InvalidUserData_t&) {
        return;
    } catch (const iod::TrackPositionUnknown_t&) {
        return;
    }
    Redecode(dynamic_cast<iol::Packet_t&>(*out), type);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The name of tracks without one is a text of the program's own table.
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The table has 31 rows, so byte 40 gives row 9, D109 without A904, and byte 41 gives row 10,
    // D109 with it.
    const Type_t& type = kTypes[data[0] % std::size(kTypes)];
    // The id is a placeholder, replaced before decoding. A one-byte input gives an empty record.
    const iol::Frame_t frame(0, data + 1, size - 1);
    switch (type.family) {
    case Waypoint: RunWaypoint(type, frame); break;
    case RouteHeader:
        RunOther<iod::RouteHeaderInterface_t>(iod::CreateRouteHeaderType, type, frame, [](auto& in, auto& out) {
            std::string rawName;
            wdb::RouteId_t key;
            bool routeZero = false;
            in.ToDatabase(rawName, key, routeZero);
            key.SetName(iod::ToWideName(rawName));
            // The flag goes back as a route number: 0 for route zero, otherwise 1 whatever number
            // the unit sent.
            out.FromDatabase(key, routeZero ? 0 : 1);
        });
        break;
    case RouteLink:
        RunOther<iod::RteLinkInterface_t>(iod::CreateRouteLinkType, type, frame, [](auto& in, auto& out) {
            wdb::Path_t path;
            in.ToDatabase(path);
            out.FromDatabase(path);
        });
        break;
    case TrackPoint:
        RunOther<iod::TrackPointInterface_t>(iod::CreateTrackPointType, type, frame, [](auto& in, auto& out) {
            wdb::Trackpoint_t point;
            bool newSegment = false;
            // The segment start travels beside the point, so it has to be handed back separately.
            in.ToDatabase(point, newSegment);
            out.FromDatabase(point, newSegment);
        });
        break;
    case TrackHeader:
        RunOther<iod::TrackHeaderInterface_t>(iod::CreateTrackHeaderType, type, frame, [](auto& in, auto& out) {
            std::string rawName;
            wdb::TrackId_t key;
            wdb::Track_t track;
            in.ToDatabase(rawName, key, track);
            key.SetName(iod::ToWideName(rawName));
            out.FromDatabase(key, track);
        });
        break;
    }
    return 0;
}
