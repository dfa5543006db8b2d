/*
 * Exchanges waypoints, categories, routes and tracks between a database and a unit, and fetches
 * one user-data file. A transfer finds its protocol in the unit's list, creates the record types
 * named by the entries behind it, and then runs through count, records and completion, with a
 * command first when receiving. Received names that do not convert strictly are held back until
 * the others have theirs. ReceiveWaypoints fills m_identifiers, which later route receives use to
 * find such waypoints, so waypoints come before routes. A cancel, glo::Terminate_t, makes the
 * transfer tell the unit before it is passed on.
 */
#include "IOD_Channel.h"

#include "GEO_Leg.h"
#include "GLO_String.h"
#include "IOA_Exception.h"
#include "IOA_Packet.h"
#include "IOA_Vftp.h"
#include "IOD_Exception.h"
#include "IOD_TypeFactory.h"
#include "IOD_Waypoint.h"
#include "IOL_Exception.h"
#include "WDB_WaypointCategoryNames.h"
#include "WIN_Encoding.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <algorithm>

namespace iod {

namespace {

constexpr ioa::ProtocolEntry_t A904{'A', 904};
// Sending requires exactly this many names, and receiving reads no more than this many.
constexpr std::size_t CategoryCount = 16;

// The record interfaces and iol::Packet_t are separate bases, so only a dynamic cast gets from one
// to the other. A type that is no packet ends in std::bad_cast.
iol::Packet_t& AsPacket(WaypointInterface_t& type) { return dynamic_cast<iol::Packet_t&>(type); }

// A received waypoint whose name the database has already is the same
// waypoint when the names are equal (a proximity waypoint comes again among
// the waypoints) or the data are: it keeps the stored one. A name that
// differs only in letter case names another waypoint of the unit, which
// takes a free name as held-back waypoints do.
void StoreReceivedWaypoint(wdb::Database_t& database, wdb::WaypointId_t key, const wdb::Waypoint_t& record) {
    const auto existing = database.FindWaypoint(key.GetName());
    if (existing == database.GetWaypoints().end()) {
        database.InsertWaypoint(key, record);
        return;
    }
    // With "HOME" stored, a second "HOME" is dropped whatever its data, and "Home" is dropped when
    // its data are the same. "Home" with other data goes on to get a free name.
    if (existing->first.GetName() == key.GetName() || existing->second == record) {
        return;
    }
    // The key is this function's own copy, so the caller does not learn of the new name.
    database.MakeUniqueWaypointId(key);
    database.InsertWaypoint(key, record);
}

// A name from the unit as the database keeps it.
std::wstring DatabaseName(const std::string& rawName, bool lenient) {
    // Strict conversion throws win::Error_t for bytes the code page cannot take, and the receivers
    // use that as the sign to hold a record back. The lenient one is for the second attempt. Raw
    // names that differ only in what is trimmed at the end become the same name.
    return glo::TrimRight(DeviceToWide(rawName, win::UserAnsiCodePage(), lenient));
}

}  // namespace

// The base gets an empty text; what the user is to read is kept apart in m_userMessage.
SendLimitExceeded_t::SendLimitExceeded_t(const char* file, unsigned line, const std::wstring& userMessage)
    : glo::Exception_t(file, line, std::wstring()), m_userMessage(userMessage) {}

std::wstring DeviceToWide(const std::string& text, glo::CodePage_t codePage, bool lenient) {
    return glo::NarrowToWide(text, codePage, lenient);
}

Channel_t::Channel_t(iol::Link_t& link) : ioa::Channel_t(link) {}

Channel_t::~Channel_t() = default;

// ------------------------------------------------------------ framing

std::optional<std::size_t> Channel_t::FindProtocol(const ioa::ProtocolEntry_t& protocol) const {
    // Gives the index, not just yes or no, because the data types of a protocol are the entries
    // that follow it. The first match counts.
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == protocol) {
            return i;
        }
    }
    return std::nullopt;
}

const ioa::ProtocolEntry_t& Channel_t::DataEntry(std::size_t position, std::size_t offset) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    // A list that ends, or goes on with another protocol, before the data
    // type lacks it alike; the unit's list is outside data, so this is an
    // error of the unit, never a failed check.
    if (position + offset >= entries.size() || entries[position + offset].tag != 'D') {
        throw ioa::Exception_t(__FILE__, __LINE__);
    }
    return entries[position + offset];
}

void Channel_t::SendRecordCount(std::uint32_t count, std::uint32_t messageId) {
    // Checked while the count still has 32 bits: cast to 16 first, 65537 records would be
    // announced as 1. Nothing has been sent when this throws, so the unit needs no abort.
    if (count > MaxSendCount) {
        throw SendLimitExceeded_t(__FILE__, __LINE__, win::ResourceString_t(messageId, __FILE__, __LINE__).GetText());
    }
    GetLink().SendPacket(ioa::RecordsPacket_t(static_cast<std::uint16_t>(count)), GetLink().GetTimeout());
}

bool Channel_t::SupportsA904() const { return GetProtocols().Supports(A904); }

void Channel_t::SelectWaypointLike(const ioa::ProtocolEntry_t& protocol, std::size_t position,
                                   std::unique_ptr<WaypointInterface_t>& type) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    // The position has to come from FindProtocol on the same list; another value is an error of
    // the program, not of the unit.
    GLO_ASSERT(position < entries.size() && entries[position] == protocol);
    type = CreateWaypointType(protocol, DataEntry(position, 1), GetProtocols());
}

void Channel_t::SelectWaypointType(std::size_t position, std::unique_ptr<WaypointInterface_t>& type) const {
    SelectWaypointLike(A100, position, type);
}

void Channel_t::SelectProximityType(std::size_t position, std::unique_ptr<WaypointInterface_t>& type) const {
    SelectWaypointLike(A400, position, type);
}

void Channel_t::SelectCategoryType(std::size_t position, std::unique_ptr<D120WptCat_t>& type) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    GLO_ASSERT(position < entries.size() && entries[position] == A101);
    // Another data type here is reported as DataTypeNotFound_t, while a missing one has already
    // thrown from DataEntry.
    if (!(DataEntry(position, 1) == ioa::ProtocolEntry_t{'D', 120})) {
        throw ioa::DataTypeNotFound_t(__FILE__, __LINE__);
    }
    type = std::make_unique<D120WptCat_t>();
}

// ------------------------------------------------------------ waypoints

void Channel_t::SendWaypoints(const wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    SendA400Waypoints(database, progress);
    Pause();
    SendA100Waypoints(database, progress);
    Pause();
    SendA101Categories(progress);
}

// Proximity waypoints come first, so that the same waypoints met again in the full list are
// recognised by name and dropped. Both lists share the held-back records.
void Channel_t::ReceiveWaypoints(wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    // Raw names of an earlier download must not lead this one's route points to old waypoints.
    m_identifiers.clear();
    m_lockedWaypoints = 0;
    std::vector<PendingWaypoint_t> pending;
    ReceiveA400Waypoints(database, progress, pending);
    Pause();
    ReceiveA100Waypoints(database, progress, pending);
    Pause();
    ReceiveA101Categories(progress);
    // Runs after both lists, so that a leniently converted name never takes a name that a strictly
    // converted waypoint still needs. If a transfer above throws, the held-back waypoints are not
    // stored.
    StorePendingWaypoints(database, pending);
}

void Channel_t::SendA400Waypoints(const wdb::Database_t& database, Progress_t& progress) {
    SendWaypointKind(database, progress, A400, true);
}

void Channel_t::SendA100Waypoints(const wdb::Database_t& database, Progress_t& progress) {
    SendWaypointKind(database, progress, A100, false);
}

// Goes through the waypoints twice with the same test, once to count and once to send, so that the
// unit gets as many records as it was told. A waypoint with a proximity distance is sent in both
// kinds.
void Channel_t::SendWaypointKind(const wdb::Database_t& database, Progress_t& progress,
                                 const ioa::ProtocolEntry_t& protocol, bool proximity) {
    const std::optional<std::size_t> position = FindProtocol(protocol);
    if (!position) {
        return;
    }
    // The database keeps its waypoints in name order, the order they go in.
    auto wanted = [proximity](const wdb::Database_t::Waypoints_t::value_type& item) {
        return item.first.GetType() == wdb::WaypointType_t::User &&
               (!proximity || item.second.GetProximityDistance().IsSet());
    };
    std::uint32_t count = 0;
    for (const auto& item : database.GetWaypoints()) {
        count += wanted(item) ? 1 : 0;
    }
    // Left before a type is created or a packet goes out: with nothing to send the unit hears
    // nothing, and a missing data type does not matter.
    if (count == 0) {
        return;
    }
    std::unique_ptr<WaypointInterface_t> type;
    if (proximity) {
        SelectProximityType(*position, type);
    } else {
        SelectWaypointType(*position, type);
    }
    const UnitNames_t& names = UnitNamesFor(*type, database);
    try {
        progress.SetPhase(proximity ? ioa::Phase_t::ProximityWaypoints : ioa::Phase_t::Waypoints, count);
        SendRecordCount(count, proximity ? limit::Proximity : limit::Waypoints);
        for (const auto& item : database.GetWaypoints()) {
            if (!wanted(item)) {
                continue;
            }
            progress.Advance(1);
            // One type object serves for all records, filled anew before each packet. The key
            // carries the name the unit is to see, which can differ from the database's.
            type->FromDatabase(names.KeyFor(item.first), item.second);
            GetLink().SendPacket(AsPacket(*type), GetLink().GetTimeout());
        }
        SendTransferComplete(proximity ? command::Proximity : command::Waypoints);
    } catch (const glo::Terminate_t&) {
        // Only a cancel is answered with an abort here. Errors of the link or of the data pass
        // through as they are.
        AbortTransfer();
        throw;
    }
}

// Keeps one table for each record class, found by the object's dynamic type, so that routes sent
// with the same class as the waypoints use the same unit names. The tables go by the database's
// address and are dropped when another one is passed; changes made within the same database do not
// rebuild them. The returned reference holds until that happens.
const UnitNames_t& Channel_t::UnitNamesFor(WaypointInterface_t& type, const wdb::Database_t& database) {
    if (m_unitNamesOf != &database) {
        m_unitNames.clear();
        m_unitNamesOf = &database;
    }
    const std::type_index kind(typeid(type));
    auto found = m_unitNames.find(kind);
    if (found == m_unitNames.end()) {
        found = m_unitNames.emplace(kind, UnitNames_t(type, database)).first;
    }
    return found->second;
}

void Channel_t::SendA101Categories(Progress_t& progress) {
    const std::optional<std::size_t> position = FindProtocol(A101);
    if (!position) {
        return;
    }
    std::unique_ptr<D120WptCat_t> type;
    SelectCategoryType(*position, type);
    try {
        progress.SetPhase(ioa::Phase_t::WaypointCategories, CategoryCount);
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
        GLO_ASSERT(names.size() == CategoryCount);
        SendRecordCount(CategoryCount, limit::Waypoints);
        // Empty names are sent too, because a category is known by its place: leaving out the
        // third name would move the fourth into its place.
        for (const std::wstring& name : names) {
            progress.Advance(1);
            type->SetName(name);
            GetLink().SendPacket(*type, GetLink().GetTimeout());
        }
        SendTransferComplete(command::Categories);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::ReceiveA400Waypoints(wdb::Database_t& database, Progress_t& progress,
                                     std::vector<PendingWaypoint_t>& pending) {
    ReceiveWaypointKind(database, progress, A400, pending);
}

void Channel_t::ReceiveA100Waypoints(wdb::Database_t& database, Progress_t& progress,
                                     std::vector<PendingWaypoint_t>& pending) {
    ReceiveWaypointKind(database, progress, A100, pending);
}

// Reads exactly the announced number of records. Each ends in one of three ways: stored or
// recognised as known, held back in pending because of its name, or counted as locked.
void Channel_t::ReceiveWaypointKind(wdb::Database_t& database, Progress_t& progress,
                                    const ioa::ProtocolEntry_t& protocol, std::vector<PendingWaypoint_t>& pending) {
    const std::optional<std::size_t> position = FindProtocol(protocol);
    if (!position) {
        return;
    }
    const bool proximity = protocol == A400;
    std::unique_ptr<WaypointInterface_t> type;
    if (proximity) {
        SelectProximityType(*position, type);
    } else {
        SelectWaypointType(*position, type);
    }
    const std::uint16_t kind = proximity ? command::Proximity : command::Waypoints;
    try {
        SendCommand(kind);
        const std::uint16_t count = ReceiveRecordCount({AsPacket(*type).GetPacketId()});
        progress.SetPhase(proximity ? ioa::Phase_t::ProximityWaypoints : ioa::Phase_t::Waypoints, count);
        for (std::uint16_t i = 0; i < count; ++i) {
            std::string rawName;
            wdb::WaypointId_t key;
            // Made anew for each record, so that a field the type does not carry has its default
            // and not the value of the waypoint before.
            wdb::Waypoint_t record = DefaultWaypointRecord();
            try {
                // A locked class shows when the packet is read or converted.
                GetLink().GetPacket(AsPacket(*type), GetLink().GetTimeout());
                type->ToDatabase(rawName, key, record);
            } catch (const InvalidUserData_t&) {
                // The type gives the raw name before anything can fail.
                throw InvalidUserData_t(__FILE__, __LINE__, InvalidUserData_t::Waypoint, rawName);
            } catch (const WaypointLocked_t&) {
                // Passed over as a route passes it over, and told by count.
                ++m_lockedWaypoints;
                progress.Advance(1);
                // The locked packet has used up one of the announced records, so the loop counts
                // it and stays in step with the unit.
                continue;
            }
            // The raw name is kept with the record, since the second attempt must convert the same
            // bytes again and route points are matched by them.
            try {
                key.SetName(DatabaseName(rawName, false));
                StoreReceivedWaypoint(database, key, record);
            } catch (const win::Error_t&) {
                pending.push_back(PendingWaypoint_t{rawName, key, record});
            }
            progress.Advance(1);
        }
        WaitTransferComplete(kind, {AsPacket(*type).GetPacketId()});
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::ReceiveA101Categories(Progress_t& progress) {
    const std::optional<std::size_t> position = FindProtocol(A101);
    if (!position) {
        return;
    }
    std::unique_ptr<D120WptCat_t> type;
    SelectCategoryType(*position, type);
    try {
        SendCommand(command::Categories);
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
        GLO_ASSERT(names.size() == CategoryCount);
        const std::uint16_t announced = ReceiveRecordCount({type->GetPacketId()});
        // A unit that announces 20 has 16 read here, and the wait for the completion takes the
        // other 4. With 5 announced, categories 5 to 15 keep the names they have.
        const std::size_t count = std::min<std::size_t>(announced, CategoryCount);
        progress.SetPhase(ioa::Phase_t::WaypointCategories, static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            GetLink().GetPacket(*type, GetLink().GetTimeout());
            // The index is the record's place in the transfer. An empty name changes nothing, so
            // the category keeps its earlier one.
            type->ToDatabase(i);
            progress.Advance(1);
        }
        // Names beyond the sixteenth pass unread on the way to the completion.
        WaitTransferComplete(command::Categories);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::StorePendingWaypoints(wdb::Database_t& database, std::vector<PendingWaypoint_t>& pending) {
    for (const PendingWaypoint_t& item : pending) {
        wdb::WaypointId_t key = item.key;
        key.SetName(DatabaseName(item.rawName, true));
        // Unlike the first attempt, equal data do not count here: a name in use leads straight to
        // a free one, so a held-back waypoint is stored in any case.
        if (database.FindWaypoint(key.GetName()) != database.GetWaypoints().end()) {
            database.MakeUniqueWaypointId(key);
        }
        // Entered after the name is final, because a route point with the same raw bytes must find
        // the waypoint under the name it really got. When a raw name comes twice, the first entry
        // stays.
        m_identifiers.emplace(item.rawName, key.GetName());
        database.InsertWaypoint(key, item.record);
    }
    pending.clear();
}

// ------------------------------------------------------------ routes

namespace {

iol::Packet_t& AsPacket(RouteHeaderInterface_t& type) { return dynamic_cast<iol::Packet_t&>(type); }
iol::Packet_t& AsPacket(RteLinkInterface_t& type) { return dynamic_cast<iol::Packet_t&>(type); }

// Depends on the order of the enumeration: all values from MapPoint to Class13 have to be map
// classes.
bool IsMapClass(wdb::WaypointType_t::Type_t type) {
    return type >= wdb::WaypointType_t::MapPoint && type <= wdb::WaypointType_t::Class13;
}

// Route points whose subclass block starts with 31 or 33 get their own key
// and leg only on a unit with A904.
bool HasSpecialBlock(const wdb::WaypointId_t& key) {
    // The test for empty must stand first, as a key without a subclass block has no first byte.
    const wdb::WaypointId_t::SubclassBytes_t& block = key.GetSubclassBytes();
    return !block.empty() && (block[0] == 31 || block[0] == 33);
}

// Neither key ordering before the other means that whatever the order compares is equal; the names
// are compared on top of that, exactly.
bool SameKey(const wdb::WaypointId_t& a, const wdb::WaypointId_t& b) {
    return a.GetName() == b.GetName() && !(a < b) && !(b < a);
}

// The leg's path points along the great circle between the two waypoints.
void FillGreatCircle(wdb::Path_t& path, const geo::Position_t& from, const geo::Position_t& to) {
    std::vector<geo::Position_t> points;
    geo::DensifyGreatCircle(geo::PositionPair_t(from, to), points);
    path.SetPoints(points);
}

// Appends a received point with its leg; with fromPrevious, the leg from the
// route's last point (when it has one) follows the great circle from that
// point's waypoint to the position the new one is at.
void AppendReceivedRoutePoint(wdb::Route_t& route, const wdb::WaypointId_t& stored, const geo::Position_t& to,
                              wdb::Path_t leg, bool fromPrevious, const wdb::Database_t& database) {
    // The first point of a route has no point before it, so its leg stays as it was passed.
    if (fromPrevious && !route.GetPoints().empty()) {
        const auto from = database.FindWaypoint(route.GetPoints().back().GetKey().GetName());
        // The last point's waypoint was stored when that point was received. This holds only if
        // renamings have been followed in the route before this call, or the name would lead
        // nowhere or to another waypoint.
        GLO_ASSERT(from != database.GetWaypoints().end());
        FillGreatCircle(leg, from->second.GetPosition(), to);
    }
    route.AppendPoint(wdb::RoutePoint_t(stored, wdb::Path_t()), leg);
}

}  // namespace

// Gives the points that used a renamed waypoint its new key. It has to reach each route not yet in
// the database, since the old name now belongs to different data.
void FollowWaypointMove(wdb::Route_t& route, const WaypointMove_t& move) {
    for (wdb::RoutePoint_t& point : route.GetPoints()) {
        if (wdb::KeyNameEqual(point.GetKey().GetName(), move.from.GetName())) {
            point.SetKey(move.to);
        }
    }
}

// Returns the key the waypoint has afterwards, which the route point must use in place of the
// received one. A free name is taken as it is, and an identical waypoint is used again. For a name
// in use by other data either the received waypoint or the stored one is renamed; moved is set
// only in the second case, so callers pass it in empty.
wdb::WaypointId_t StoreRouteWaypoint(wdb::Database_t& database, wdb::WaypointId_t key, const wdb::Waypoint_t& record,
                                     bool storable, std::optional<WaypointMove_t>* moved) {
    const auto existing = database.FindWaypoint(key.GetName());
    if (existing == database.GetWaypoints().end()) {
        database.InsertWaypoint(key, record);
        return key;
    }
    if (SameKey(existing->first, key) && existing->second == record) {
        return existing->first;
    }
    // A waypoint that cannot be stored as the user's own, or is a map object, does not push out
    // the one that has the name; it is the one to give way.
    if (!storable || IsMapClass(key.GetType())) {
        database.MakeUniqueWaypointId(key);
        database.InsertWaypoint(key, record);
        return key;
    }
    // The stored waypoint is a map object and the received one is not, so the received one gets
    // the name. If "Lake" is a stored map point, it moves to a free name, and the arriving user
    // waypoint is stored as "Lake".
    if (existing->first.GetType() >= wdb::WaypointType_t::MapPoint &&
        existing->first.GetType() <= wdb::WaypointType_t::MapLine) {
        // A copy, because the change below replaces the key it is taken from, and moved has to
        // report it afterwards.
        const wdb::WaypointId_t old = existing->first;
        wdb::WaypointId_t free = old;
        database.MakeUniqueWaypointId(free);
        // Must come before the insert, which needs the name to be free.
        database.ChangeWaypointKey(old, free);
        if (moved != nullptr) {
            *moved = WaypointMove_t{old, free};
        }
        database.InsertWaypoint(key, record);
        return key;
    }
    // The stored waypoint stays; the received one, whose data differ, takes a
    // free name so that the route does not point at other data.
    database.MakeUniqueWaypointId(key);
    database.InsertWaypoint(key, record);
    return key;
}

void Channel_t::SelectA201RouteTypes(std::size_t position, std::unique_ptr<RouteHeaderInterface_t>& header,
                                     std::unique_ptr<WaypointInterface_t>& waypoint,
                                     std::unique_ptr<RteLinkInterface_t>& link) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    GLO_ASSERT(position < entries.size() && entries[position] == A201);
    header = CreateRouteHeaderType(DataEntry(position, 1));
    waypoint = CreateWaypointType(A201, DataEntry(position, 2), GetProtocols());
    link = CreateRouteLinkType(DataEntry(position, 3));
}

std::vector<wdb::Route_t::Points_t::const_iterator> Channel_t::VisiblePoints(const wdb::Route_t& route,
                                                                             const wdb::Database_t& database,
                                                                             bool a904) const {
    std::vector<wdb::Route_t::Points_t::const_iterator> visible;
    for (auto point = route.GetPoints().begin(); point != route.GetPoints().end(); ++point) {
        // The first point stays whatever it is. A later one is left out if its block is special,
        // the unit lacks A904 and it has no note. Of A, X (block 31, no note) and B (block 31,
        // with a note), A and B are sent. The result is empty only for a route without points, and
        // its iterators point into the route, which must not change while they are in use.
        if (!visible.empty() && !a904 && HasSpecialBlock(point->GetKey()) &&
            route.GetPointWaypoint(point, database).GetNote().empty()) {
            continue;
        }
        visible.push_back(point);
    }
    return visible;
}

void Channel_t::SendRoutes(const wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    // A200 is preferred when the unit lists both protocols. With neither, the call ends without a
    // packet.
    if (const std::optional<std::size_t> position = FindProtocol(A200)) {
        SendA200Routes(database, progress, *position);
    } else if (const std::optional<std::size_t> position201 = FindProtocol(A201)) {
        SendA201Routes(database, progress, *position201);
    }
}

void Channel_t::ReceiveRoutes(wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    if (const std::optional<std::size_t> position = FindProtocol(A200)) {
        ReceiveA200Routes(database, progress, *position);
    } else if (const std::optional<std::size_t> position201 = FindProtocol(A201)) {
        ReceiveA201Routes(database, progress, *position201);
    }
}

void Channel_t::FillRoutePoint(WaypointInterface_t& waypoint, const UnitNames_t& names, const wdb::Route_t& route,
                               wdb::Route_t::Points_t::const_iterator point, const wdb::Database_t& database,
                               bool a904) const {
    wdb::WaypointId_t key = names.KeyFor(point->GetKey());
    // Other points go out with eight bytes of 0xFF in place of their subclass, so the unit does
    // not get a block that only A904 makes use of.
    if (!(a904 && HasSpecialBlock(key))) {
        key.SetSubclassBytes(wdb::WaypointId_t::SubclassBytes_t(8, 0xFF));
    }
    waypoint.FromDatabase(key, route.GetPointWaypoint(point, database));
}

// Converts the record just read, stores it and returns the key for the route point. The caller
// gets the position through record, and through moved a renaming it has to carry over to the
// routes it still holds.
wdb::WaypointId_t Channel_t::ReceiveRouteWaypoint(WaypointInterface_t& waypoint, const std::string& routeName,
                                                  wdb::Database_t& database, wdb::Waypoint_t& record,
                                                  std::optional<WaypointMove_t>& moved) {
    std::string pointName;
    wdb::WaypointId_t key;
    try {
        waypoint.ToDatabase(pointName, key, record);
    } catch (const InvalidUserData_t&) {
        // Names the route, where a plain waypoint transfer names the waypoint itself.
        throw InvalidUserData_t(__FILE__, __LINE__, InvalidUserData_t::Route, routeName);
    } catch (const WaypointLocked_t&) {
        // The name came before the class was read: the user is told which.
        throw WaypointLocked_t(__FILE__, __LINE__, pointName);
    }
    bool map = false;
    key.SetName(RouteWaypointName(pointName, map));
    const wdb::WaypointId_t stored = StoreRouteWaypoint(database, key, record, waypoint.IsStorable(), &moved);
    if (moved) {
        // The old name belongs to the new waypoint now: a raw name that led
        // to the one that moved must follow it, or its next route point
        // would make a second copy of it.
        for (auto& [rawName, name] : m_identifiers) {
            if (wdb::KeyNameEqual(name, moved->from.GetName())) {
                name = moved->to.GetName();
            }
        }
    }
    // The name was converted leniently for the first time, so the raw bytes are remembered and the
    // next point with them finds this waypoint. It must follow the loop above: the stored waypoint
    // may have just taken the old name, and the loop would send this entry to the one that moved.
    if (map) {
        m_identifiers.emplace(pointName, stored.GetName());
    }
    return stored;
}

void Channel_t::SelectA200RouteTypes(std::size_t position, std::unique_ptr<RouteHeaderInterface_t>& header,
                                     std::unique_ptr<WaypointInterface_t>& waypoint) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    GLO_ASSERT(position < entries.size() && entries[position] == A200);
    header = CreateRouteHeaderType(DataEntry(position, 1));
    waypoint = CreateWaypointType(A200, DataEntry(position, 2), GetProtocols());
}

// Works in three steps: order and number the routes, drop those whose header cannot be filled and
// count the rest, then send. The count must be final before the first record goes out.
void Channel_t::SendA200Routes(const wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    const wdb::Database_t::Routes_t& routes = database.GetRoutes();
    if (routes.empty()) {
        return;
    }
    std::unique_ptr<RouteHeaderInterface_t> header;
    std::unique_ptr<WaypointInterface_t> waypoint;
    SelectA200RouteTypes(position, header, waypoint);
    const UnitNames_t& names = UnitNamesFor(*waypoint, database);
    const bool a904 = SupportsA904();

    // The routes in the order they go, with their numbers.
    using Entry_t = std::pair<wdb::Database_t::Routes_t::const_iterator, std::uint32_t>;
    std::vector<Entry_t> plan;
    auto active = routes.end();
    bool alsoStored = false;
    // The active route goes first, as number 0. It is sent a second time under a number of its own
    // only if the unit is to have it among the stored routes too.
    if (!database.GetRoute0List().empty()) {
        const wdb::Route0Entry_t& entry = database.GetRoute0List().front();
        active = database.FindRoute(entry.GetRoute().GetName());
        GLO_ASSERT(active != routes.end());
        alsoStored = entry.IsAlsoStored();
        plan.emplace_back(active, 0);
    }
    std::uint32_t number = 1;
    // With routes A, B and C and B active, the plan is B 0, A 1, C 2. If B is also stored it is B
    // 0, A 1, B 2, C 3.
    for (auto route = routes.begin(); route != routes.end(); ++route) {
        if (route != active || alsoStored) {
            plan.emplace_back(route, number++);
        }
    }
    // A number the header cannot hold leaves the route out of the count as
    // well, so that the unit gets as many records as it was told.
    std::vector<std::pair<Entry_t, std::vector<wdb::Route_t::Points_t::const_iterator>>> sendable;
    std::uint32_t count = 0;
    for (const Entry_t& entry : plan) {
        try {
            // A trial run: only whether the number fits matters, and the header is filled again
            // before it is sent.
            header->FromDatabase(entry.first->first, entry.second);
        } catch (const glo::OutOfRange_t&) {
            continue;
        }
        auto visible = VisiblePoints(entry.first->second, database, a904);
        // One record for the header and one for each point, so routes with 2 and 3 visible points
        // announce 3 + 4 = 7.
        count += 1 + static_cast<std::uint32_t>(visible.size());
        sendable.emplace_back(entry, std::move(visible));
    }
    try {
        progress.SetPhase(ioa::Phase_t::Routes, count);
        SendRecordCount(count, limit::Routes);
        for (const auto& [entry, visible] : sendable) {
            // The trial loop left the header with the last route's data.
            header->FromDatabase(entry.first->first, entry.second);
            GetLink().SendPacket(AsPacket(*header), GetLink().GetTimeout());
            for (const auto point : visible) {
                FillRoutePoint(*waypoint, names, entry.first->second, point, database, a904);
                GetLink().SendPacket(AsPacket(*waypoint), RouteTimeout);
                progress.Advance(1);
            }
            progress.Advance(1);
        }
        GetLink().SendPacket(ioa::TransferCompletePacket_t(command::Routes), RouteTimeout);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

// Collects all routes first and inserts them only after the completion, because the active route
// can come a second time as a stored one, and the two have to be compared. The route waypoints,
// however, go into the database as they arrive.
void Channel_t::ReceiveA200Routes(wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    std::unique_ptr<RouteHeaderInterface_t> header;
    std::unique_ptr<WaypointInterface_t> waypoint;
    SelectA200RouteTypes(position, header, waypoint);
    // Received routes by raw name (byte order), then the route-zero flag.
    using Received_t = std::multimap<std::pair<std::string, bool>, std::pair<wdb::RouteId_t, wdb::Route_t>>;
    Received_t received;
    std::optional<std::pair<std::string, bool>> activeKey;
    try {
        SendCommand(command::Routes);
        std::uint32_t count = ReceiveRecordCount({AsPacket(*header).GetPacketId(), AsPacket(*waypoint).GetPacketId()});
        progress.SetPhase(ioa::Phase_t::Routes, count);
        if (count > 0) {
            std::string rawName;
            wdb::RouteId_t key;
            bool routeZero = false;
            wdb::Route_t route;
            // Takes over the header just read and begins an empty route. The flag is part of the
            // key, so the active route and a stored one of the same name stay apart.
            auto start = [&] {
                key = wdb::RouteId_t();
                header->ToDatabase(rawName, key, routeZero);
                route = wdb::Route_t();
                if (routeZero) {
                    activeKey = std::make_pair(rawName, true);
                }
            };
            GetLink().GetPacket(AsPacket(*header), GetLink().GetTimeout());
            start();
            while (true) {
                progress.Advance(1);
                // Each packet counts, headers as well. With 3 announced, the first header leaves
                // 2, the next packet 1, and the third ends the loop. The locked cases go on to the
                // top of the loop and so are counted too.
                if (--count == 0) {
                    break;
                }
                std::size_t which = 0;
                try {
                    which = GetLink().GetAnyPacket({&AsPacket(*header), &AsPacket(*waypoint)}, RouteTimeout);
                } catch (const WaypointLocked_t&) {
                    continue;  // locked when read: passed over as below
                }
                if (which == 0) {
                    // The next header shows that the route is finished. It must be put away before
                    // start() overwrites its name, key and points.
                    received.emplace(std::make_pair(rawName, routeZero), std::make_pair(key, route));
                    start();
                    continue;
                }
                wdb::Waypoint_t record = DefaultWaypointRecord();
                wdb::WaypointId_t stored;
                std::optional<WaypointMove_t> moved;
                try {
                    stored = ReceiveRouteWaypoint(*waypoint, rawName, database, record, moved);
                } catch (const WaypointLocked_t&) {
                    continue;  // a locked waypoint is passed over
                }
                if (moved) {
                    // Every route of this download is still held here.
                    FollowWaypointMove(route, *moved);
                    for (auto& entry : received) {
                        FollowWaypointMove(entry.second.second, *moved);
                    }
                }
                wdb::Path_t leg;
                try {
                    waypoint->FillLegPath(leg);
                } catch (glo::Exception_t& error) {
                    // Adds which route and waypoint the leg belongs to; the same exception then
                    // goes on.
                    error.AppendMessage(L"\n" + key.Describe() + L"\n" + stored.Describe());
                    throw;
                }
                // A200 has no link records, so each leg after the first point is drawn as a great
                // circle.
                AppendReceivedRoutePoint(route, stored, record.GetPosition(), leg, true, database);
            }
            // No header follows the last route, so it is put away here.
            received.emplace(std::make_pair(rawName, routeZero), std::make_pair(key, route));
        }
        WaitTransferComplete(command::Routes, {AsPacket(*header).GetPacketId(), AsPacket(*waypoint).GetPacketId()});
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }

    auto insertRoute = [&database](wdb::RouteId_t& key, const wdb::Route_t& route) {
        // A name taken already is made free rather than refused.
        if (!key.IsAutoName() && database.FindRoute(key.GetName()) != database.GetRoutes().end()) {
            database.MakeUniqueRouteId(key);
        }
        database.InsertRoute(key, route);
    };
    if (activeKey) {
        const auto active = received.find(*activeKey);
        GLO_ASSERT(active != received.end());
        bool duplicate = false;
        // Looks among the stored routes with the same raw name for one with equal content. If
        // there is one, it is removed and the active route is marked as also stored, instead of
        // the route being kept twice.
        const auto [first, last] = received.equal_range(std::make_pair(activeKey->first, false));
        for (auto stored = first; stored != last; ++stored) {
            if (stored->second.second == active->second.second) {
                received.erase(stored);
                duplicate = true;
                // The iterator is no longer valid after the erase, so the loop must end here. The
                // one to the active route still is.
                break;
            }
        }
        if (!active->second.second.GetPoints().empty()) {
            wdb::RouteId_t key = active->second.first;
            if (!key.IsAutoName()) {
                // Converted leniently at once, without waiting for the other routes, since the
                // entry for the active route needs its final name now.
                key.SetName(DatabaseName(active->first.first, true));
            }
            insertRoute(key, active->second.second);
            database.InsertRoute0(wdb::Route0Entry_t(key, duplicate));
        }
        // Taken out so that the loop below does not insert it a second time.
        received.erase(active);
    }
    std::vector<PendingRoute_t> pending;
    for (auto& [name, item] : received) {
        if (item.second.GetPoints().empty()) {
            continue;
        }
        wdb::RouteId_t key = item.first;
        if (!key.IsAutoName()) {
            try {
                key.SetName(DatabaseName(name.first, false));
            } catch (const win::Error_t&) {
                // Held back until the routes with strictly converted names have taken theirs.
                pending.push_back(PendingRoute_t{name.first, key, item.second});
                continue;
            }
        }
        insertRoute(key, item.second);
    }
    StorePendingRoutes(pending, database);
}

void Channel_t::SendA201Routes(const wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    if (database.GetRoutes().empty()) {
        return;
    }
    std::unique_ptr<RouteHeaderInterface_t> header;
    std::unique_ptr<WaypointInterface_t> waypoint;
    std::unique_ptr<RteLinkInterface_t> link;
    SelectA201RouteTypes(position, header, waypoint, link);
    const UnitNames_t& names = UnitNamesFor(*waypoint, database);
    const bool a904 = SupportsA904();
    std::uint32_t count = 0;
    for (const auto& [key, route] : database.GetRoutes()) {
        const std::size_t visible = VisiblePoints(route, database, a904).size();
        // A route with n points makes one header, n waypoints and n - 1 links: 3 points give 6
        // records. A route without points is the header alone, and needs its own case because 2 *
        // 0 - 1 would wrap round in an unsigned type.
        count += 1 + (visible > 0 ? static_cast<std::uint32_t>(2 * visible - 1) : 0);
    }
    try {
        progress.SetPhase(ioa::Phase_t::Routes, count);
        SendRecordCount(count, limit::Routes);
        std::uint32_t number = 0;
        for (const auto& [key, route] : database.GetRoutes()) {
            header->FromDatabase(key, number++);
            GetLink().SendPacket(AsPacket(*header), GetLink().GetTimeout());
            // The same arguments as in the count above, so the records sent match the number
            // announced.
            const auto visible = VisiblePoints(route, database, a904);
            for (std::size_t i = 0; i < visible.size(); ++i) {
                const auto point = visible[i];
                const bool own = a904 && HasSpecialBlock(point->GetKey());
                FillRoutePoint(*waypoint, names, route, point, database, a904);
                GetLink().SendPacket(AsPacket(*waypoint), RouteTimeout);
                progress.Advance(1);
                // No link after the last point, because a link must have a waypoint on either
                // side.
                if (i + 1 < visible.size()) {
                    // Only a point whose special block goes out as its own also sends its path;
                    // the other links get an empty one.
                    link->FromDatabase(own ? point->GetPath() : wdb::Path_t());
                    GetLink().SendPacket(AsPacket(*link), RouteTimeout);
                    progress.Advance(1);
                }
            }
            progress.Advance(1);
        }
        GetLink().SendPacket(ioa::TransferCompletePacket_t(command::Routes), RouteTimeout);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

// Tries the strict conversion, then the names remembered for these raw bytes, and then the lenient
// conversion. Only the last sets map, which asks the caller to remember the bytes once the stored
// name is known.
std::wstring Channel_t::RouteWaypointName(const std::string& rawName, bool& map) const {
    map = false;
    try {
        return DatabaseName(rawName, false);
    } catch (const win::Error_t&) {
        const auto mapped = m_identifiers.find(rawName);
        if (mapped != m_identifiers.end()) {
            return mapped->second;
        }
        map = true;
        return DatabaseName(rawName, true);
    }
}

void Channel_t::StoreReceivedRoute(const std::string& rawName, wdb::RouteId_t key, const wdb::Route_t& route,
                                   wdb::Database_t& database, std::vector<PendingRoute_t>& pending) {
    // A header without points leaves no route behind.
    if (route.GetPoints().empty()) {
        return;
    }
    try {
        key.SetName(DatabaseName(rawName, false));
    } catch (const win::Error_t&) {
        pending.push_back(PendingRoute_t{rawName, key, route});
        return;
    }
    // The route came with a name from the unit, so the key must not count as automatically named.
    // A name in use is then replaced by a free one, and the route is kept.
    key.SetAutoName(false);
    if (database.FindRoute(key.GetName()) != database.GetRoutes().end()) {
        database.MakeUniqueRouteId(key);
    }
    database.InsertRoute(key, route);
}

void Channel_t::StorePendingRoutes(std::vector<PendingRoute_t>& pending, wdb::Database_t& database) {
    for (PendingRoute_t& item : pending) {
        // Lenient, so that a name with bytes that do not convert still gives one to store the
        // route under.
        item.key.SetName(DatabaseName(item.rawName, true));
        item.key.SetAutoName(false);
        if (database.FindRoute(item.key.GetName()) != database.GetRoutes().end()) {
            database.MakeUniqueRouteId(item.key);
        }
        database.InsertRoute(item.key, item.route);
    }
    pending.clear();
}

// Stores each route as soon as the next header shows that it is complete, unlike the A200 receive.
// A transfer that fails later therefore leaves the earlier routes in the database.
void Channel_t::ReceiveA201Routes(wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    std::unique_ptr<RouteHeaderInterface_t> header;
    std::unique_ptr<WaypointInterface_t> waypoint;
    std::unique_ptr<RteLinkInterface_t> link;
    SelectA201RouteTypes(position, header, waypoint, link);
    try {
        SendCommand(command::Routes);
        std::uint32_t count = ReceiveRecordCount(
            {AsPacket(*header).GetPacketId(), AsPacket(*waypoint).GetPacketId(), AsPacket(*link).GetPacketId()});
        progress.SetPhase(ioa::Phase_t::Routes, count);
        std::vector<PendingRoute_t> pending;
        if (count > 0) {
            std::string rawName;
            wdb::RouteId_t key;
            bool routeZero = false;
            wdb::Route_t route;
            wdb::Path_t leg;
            // The order the records must keep: after a header comes a waypoint or the next header,
            // after a waypoint a link or a header, and after a link only a waypoint. For each step
            // only the packets that fit are offered to the link.
            enum { AfterHeader, AfterWaypoint, AfterLink } state = AfterHeader;
            GetLink().GetPacket(AsPacket(*header), GetLink().GetTimeout());
            header->ToDatabase(rawName, key, routeZero);
            for (;;) {
                progress.Advance(1);
                // The first header was read before the loop and is counted in the first pass, so
                // the loop reads one packet fewer than announced.
                if (--count == 0) {
                    break;
                }
                std::vector<iol::Packet_t*> allowed;
                if (state == AfterHeader) {
                    allowed = {&AsPacket(*header), &AsPacket(*waypoint)};
                } else if (state == AfterWaypoint) {
                    allowed = {&AsPacket(*header), &AsPacket(*link)};
                } else {
                    allowed = {&AsPacket(*waypoint)};
                }
                iol::Packet_t* got = nullptr;
                try {
                    got = allowed[GetLink().GetAnyPacket(allowed, RouteTimeout)];
                } catch (const WaypointLocked_t&) {
                    // Locked when read: the whole record was read, and its
                    // conversion gives the name before it meets the class.
                    std::string pointName;
                    try {
                        wdb::WaypointId_t ignoredKey;
                        wdb::Waypoint_t ignoredRecord = DefaultWaypointRecord();
                        waypoint->ToDatabase(pointName, ignoredKey, ignoredRecord);
                    } catch (const glo::Exception_t&) {
                    }
                    throw WaypointLocked_t(__FILE__, __LINE__, pointName);
                }
                // Each type object is a single packet, so comparing addresses tells which one was
                // filled.
                if (got == &AsPacket(*header)) {
                    // Must run before the header is converted below, which overwrites the name and
                    // key of the finished route.
                    StoreReceivedRoute(rawName, key, route, database, pending);
                    route = wdb::Route_t();
                    key = wdb::RouteId_t();
                    header->ToDatabase(rawName, key, routeZero);
                    // A leg belongs to one route only, so nothing of it passes into the next.
                    leg = wdb::Path_t();
                    state = AfterHeader;
                } else if (got == &AsPacket(*link)) {
                    link->ToDatabase(leg);
                    state = AfterLink;
                } else {
                    wdb::Waypoint_t record = DefaultWaypointRecord();
                    std::optional<WaypointMove_t> moved;
                    const wdb::WaypointId_t stored =
                        ReceiveRouteWaypoint(*waypoint, rawName, database, record, moved);
                    if (moved) {
                        // Stored routes follow in the database; these are not there yet.
                        FollowWaypointMove(route, *moved);
                        for (PendingRoute_t& item : pending) {
                            FollowWaypointMove(item.route, *moved);
                        }
                    }
                    // The great circle is drawn only when a link came before this waypoint. The
                    // state must be read before it is set below.
                    AppendReceivedRoutePoint(route, stored, record.GetPosition(), leg, state == AfterLink, database);
                    leg = wdb::Path_t();
                    state = AfterWaypoint;
                }
            }
            StoreReceivedRoute(rawName, key, route, database, pending);
        }
        WaitTransferComplete(command::Routes, {AsPacket(*header).GetPacketId(), AsPacket(*waypoint).GetPacketId(),
                                                AsPacket(*link).GetPacketId()});
        // Only after the completion: if the wait throws, the held-back routes are not stored.
        StorePendingRoutes(pending, database);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

// ------------------------------------------------------------ tracks

namespace {

constexpr std::uint32_t TrackNameResource = 7576;

iol::Packet_t& AsPacket(TrackPointInterface_t& type) { return dynamic_cast<iol::Packet_t&>(type); }
iol::Packet_t& AsPacket(TrackHeaderInterface_t& type) { return dynamic_cast<iol::Packet_t&>(type); }

// The counter in decimal, three digits at least.
std::wstring Numbered(const std::wstring& name, std::uint32_t counter) {
    // 7 becomes "007" and 1234 stays "1234", so names sort in number order up to 999.
    std::wstring digits = std::to_wstring(counter);
    if (digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), L'0');
    }
    return name + L" " + digits;
}

bool HasTrack(const wdb::Database_t& database, const std::wstring& name) {
    return database.FindTrack(name) != database.GetTracks().end();
}

}  // namespace

// The counter belongs to the caller and lives through all segments of one track. Starting at 0,
// "Trip" is tried first, then "Trip 001", "Trip 002" and so on, and each call goes on from the
// number the last one reached. If "Trip" is already taken, the first segment becomes "Trip 001".
wdb::TrackId_t MakeFreeTrackName(const wdb::TrackId_t& key, std::uint32_t& counter, const wdb::Database_t& database) {
    wdb::TrackId_t free = key;
    for (;;) {
        if (counter == 0) {
            counter = 1;
            free.SetName(key.GetName());
        } else {
            free.SetName(Numbered(key.GetName(), counter));
            ++counter;
        }
        if (!HasTrack(database, free.GetName())) {
            return free;
        }
    }
}

void Channel_t::SelectTrackLogType(std::size_t position, std::unique_ptr<TrackPointInterface_t>& point) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    GLO_ASSERT(position < entries.size() && entries[position] == A300);
    point = CreateTrackPointType(DataEntry(position, 1));
}

void Channel_t::SelectTrackTypes(std::size_t position, std::unique_ptr<TrackHeaderInterface_t>& header,
                                 std::unique_ptr<TrackPointInterface_t>& point) const {
    const std::vector<ioa::ProtocolEntry_t>& entries = GetProtocols().GetEntries();
    GLO_ASSERT(position < entries.size() && (entries[position] == A301 || entries[position] == A302));
    // The header type stands directly behind the protocol and the point type after it, for A301
    // and A302 alike.
    header = CreateTrackHeaderType(DataEntry(position, 1));
    point = CreateTrackPointType(DataEntry(position, 2));
}

void Channel_t::SendTracks(const wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    // A302 is not looked for here: a unit that lists only that is sent no tracks, though they can
    // be received from it.
    if (const std::optional<std::size_t> position = FindProtocol(A300)) {
        SendA300Tracks(database, progress, *position);
    } else if (const std::optional<std::size_t> position301 = FindProtocol(A301)) {
        SendA301Tracks(database, progress, *position301);
    }
}

void Channel_t::ReceiveTracks(wdb::Database_t& database, Progress_t& progress) {
    CheckCommandProtocol();
    if (const std::optional<std::size_t> position = FindProtocol(A300)) {
        ReceiveA300Tracks(database, progress, *position);
    } else if (const std::optional<std::size_t> position301 = FindProtocol(A301)) {
        ReceiveA301Tracks(database, progress, *position301);
    } else if (const std::optional<std::size_t> position302 = FindProtocol(A302)) {
        // The same exchange as A301; the two differ only in how a name in use is treated when the
        // track is stored.
        ReceiveA301Tracks(database, progress, *position302);
    }
}

// A300 has no header records. Track names are not sent, and only the mark on a track's first point
// keeps it apart from the one before.
void Channel_t::SendA300Tracks(const wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    std::unique_ptr<TrackPointInterface_t> point;
    SelectTrackLogType(position, point);
    std::uint32_t count = 0;
    for (const auto& [key, track] : database.GetTracks()) {
        count += track.GetPointCount();
    }
    if (count == 0) {
        return;
    }
    try {
        progress.SetPhase(ioa::Phase_t::Tracks, count);
        SendRecordCount(count, limit::Tracks);
        for (const auto& [key, track] : database.GetTracks()) {
            bool first = true;
            // A track without points sends nothing and adds nothing to the count.
            for (const wdb::Trackpoint_t& item : track) {
                point->FromDatabase(item, first);
                first = false;
                GetLink().SendPacket(AsPacket(*point), GetLink().GetTimeout());
                progress.Advance(1);
            }
        }
        SendTransferComplete(command::Tracks);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::SendA301Tracks(const wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    std::uint32_t count = 0;
    for (const auto& [key, track] : database.GetTracks()) {
        // One more than its points for the header, so a track without points still counts as one
        // record and is sent.
        count += 1 + track.GetPointCount();
    }
    if (count == 0) {
        return;
    }
    std::unique_ptr<TrackHeaderInterface_t> header;
    std::unique_ptr<TrackPointInterface_t> point;
    SelectTrackTypes(position, header, point);
    try {
        progress.SetPhase(ioa::Phase_t::Tracks, count);
        SendRecordCount(count, limit::Tracks);
        for (const auto& [key, track] : database.GetTracks()) {
            header->FromDatabase(key, track);
            GetLink().SendPacket(AsPacket(*header), GetLink().GetTimeout());
            progress.Advance(1);
            // The points' own mark is set as well, though a header has already announced the
            // track.
            bool first = true;
            for (const wdb::Trackpoint_t& item : track) {
                point->FromDatabase(item, first);
                first = false;
                GetLink().SendPacket(AsPacket(*point), GetLink().GetTimeout());
                progress.Advance(1);
            }
        }
        SendTransferComplete(command::Tracks);
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

// Ends a segment of the log: stores it under the next free number and empties the track for the
// points that follow. An empty segment returns before it can use up a number.
void Channel_t::StoreTrackLog(wdb::Track_t& track, std::uint32_t& counter, wdb::Database_t& database) {
    if (track.GetPointCount() == 0) {
        return;
    }
    // A name the database has already is passed over rather than ending the
    // receive: the log's tracks would otherwise be lost.
    const std::wstring base = win::ResourceString_t(TrackNameResource, __FILE__, __LINE__).GetText();
    wdb::TrackId_t key;
    // The counter goes up before each try and is not reset between segments. If 001 is already in
    // the database, the first segment gets 002 and the second starts at 003.
    do {
        ++counter;
        key.SetName(Numbered(base, counter));
    } while (HasTrack(database, key.GetName()));
    database.InsertTrack(key, track);
    track.ClearPoints();
}

void Channel_t::ReceiveA300Tracks(wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    std::unique_ptr<TrackPointInterface_t> point;
    SelectTrackLogType(position, point);
    try {
        SendCommand(command::Tracks);
        const std::uint16_t count = ReceiveRecordCount({AsPacket(*point).GetPacketId()});
        progress.SetPhase(ioa::Phase_t::Tracks, count);
        wdb::Track_t track;
        std::uint32_t counter = 0;
        for (std::uint16_t i = 0; i < count; ++i) {
            GetLink().GetPacket(AsPacket(*point), GetLink().GetTimeout());
            wdb::Trackpoint_t item;
            bool newSegment = false;
            try {
                point->ToDatabase(item, newSegment);
                // The mark belongs to the new point, so what has been gathered is stored before
                // that point is added. A mark on the very first point finds an empty track and
                // stores nothing.
                if (newSegment) {
                    StoreTrackLog(track, counter, database);
                }
                track.AppendTrackpoint(item);
            } catch (const InvalidUserData_t&) {
                throw InvalidUserData_t(__FILE__, __LINE__, InvalidUserData_t::ActiveTrackLog);
            } catch (const TrackPositionUnknown_t& unknown) {
                // A point of unknown position is dropped; its segment mark still counts.
                if (unknown.IsNewSegment()) {
                    StoreTrackLog(track, counter, database);
                }
            }
            progress.Advance(1);
        }
        // The last segment has no mark behind it and is stored here.
        StoreTrackLog(track, counter, database);
        WaitTransferComplete(command::Tracks, {AsPacket(*point).GetPacketId()});
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

void Channel_t::InsertReceivedTrack(const ioa::ProtocolEntry_t& protocol, wdb::TrackId_t key, std::uint32_t& counter,
                                    const wdb::Track_t& track, wdb::Database_t& database) {
    GLO_ASSERT(protocol.tag == 'A');
    if (protocol == A301) {
        // The segments of one A301 track share a name, so they are numbered through the caller's
        // counter.
        database.InsertTrack(MakeFreeTrackName(key, counter, database), track);
    } else if (protocol == A302) {
        // A name the database has already is made free rather than ending
        // the receive.
        if (HasTrack(database, key.GetName())) {
            database.MakeUniqueTrackId(key);
        }
        database.InsertTrack(key, track);
    } else {
        throw ioa::Exception_t(__FILE__, __LINE__);
    }
}

// Converts the name strictly or holds the track back with a copy of its points, as the caller
// clears its own track right after this call.
void Channel_t::StoreReceivedTrack(const ioa::ProtocolEntry_t& protocol, const std::string& rawName,
                                   wdb::TrackId_t key, std::uint32_t& counter, const wdb::Track_t& track,
                                   wdb::Database_t& database, std::vector<PendingTrack_t>& pending) {
    try {
        key.SetName(DatabaseName(rawName, false));
    } catch (const win::Error_t&) {
        pending.push_back(PendingTrack_t{rawName, key, track});
        return;
    }
    InsertReceivedTrack(protocol, key, counter, track, database);
}

void Channel_t::ReceiveA301Tracks(wdb::Database_t& database, Progress_t& progress, std::size_t position) {
    // Kept as a copy, since it decides later how names in use are treated.
    const ioa::ProtocolEntry_t protocol = GetProtocols().GetEntries().at(position);
    std::unique_ptr<TrackHeaderInterface_t> header;
    std::unique_ptr<TrackPointInterface_t> point;
    SelectTrackTypes(position, header, point);
    try {
        SendCommand(command::Tracks);
        std::uint32_t count = ReceiveRecordCount({AsPacket(*header).GetPacketId(), AsPacket(*point).GetPacketId()});
        progress.SetPhase(ioa::Phase_t::Tracks, count);
        if (count > 0) {
            std::vector<PendingTrack_t> pending;
            std::string rawName;
            wdb::TrackId_t key;
            wdb::Track_t track;
            std::uint32_t counter = 0;
            GetLink().GetPacket(AsPacket(*header), GetLink().GetTimeout());
            // The header also writes into the track, so what it sets there is in place before the
            // first point is added.
            header->ToDatabase(rawName, key, track);
            // Only the points are cleared: name, key and counter stay, because more segments of
            // the same track can follow without a new header.
            auto endSegment = [&] {
                if (track.GetPointCount() > 0) {
                    StoreReceivedTrack(protocol, rawName, key, counter, track, database, pending);
                    track.ClearPoints();
                }
            };
            for (;;) {
                progress.Advance(1);
                if (--count == 0) {
                    // The last segment must be ended before the held-back tracks are handled, as
                    // it may be one of them itself.
                    endSegment();
                    for (PendingTrack_t& item : pending) {
                        item.key.SetName(DatabaseName(item.rawName, true));
                        if (protocol == A302 && HasTrack(database, item.key.GetName())) {
                            database.MakeUniqueTrackId(item.key);
                        }
                        // Starts at 0 for each held-back track, so the plain name is tried first.
                        // Of two A301 segments held back as "Trip", the first becomes "Trip" and
                        // the second "Trip 001".
                        std::uint32_t fresh = 0;
                        InsertReceivedTrack(protocol, item.key, fresh, item.track, database);
                    }
                    break;
                }
                const std::size_t which =
                    GetLink().GetAnyPacket({&AsPacket(*header), &AsPacket(*point)}, GetLink().GetTimeout());
                if (which == 0) {
                    // The order matters: the finished segment still needs the old counter and
                    // name, and only then do the new header's values replace them.
                    endSegment();
                    counter = 0;
                    header->ToDatabase(rawName, key, track);
                    continue;
                }
                wdb::Trackpoint_t item;
                bool newSegment = false;
                try {
                    point->ToDatabase(item, newSegment);
                    // As with A300, the mark ends the segment before this point is added, so each
                    // segment becomes a track of its own.
                    if (newSegment) {
                        endSegment();
                    }
                    track.AppendTrackpoint(item);
                } catch (const InvalidUserData_t&) {
                    throw InvalidUserData_t(__FILE__, __LINE__, InvalidUserData_t::Track, rawName);
                } catch (const TrackPositionUnknown_t& unknown) {
                    // The point is dropped for want of a position, but its mark must still part
                    // the points before it from those after.
                    if (unknown.IsNewSegment()) {
                        endSegment();
                    }
                }
            }
        }
        WaitTransferComplete(command::Tracks, {AsPacket(*header).GetPacketId(), AsPacket(*point).GetPacketId()});
    } catch (const glo::Terminate_t&) {
        AbortTransfer();
        throw;
    }
}

// ------------------------------------------------------------ user-data file

void Channel_t::ReceiveUserDataFile(const std::wstring& localPath, Progress_t& progress) {
    ioa::VftpDescriptor_t descriptor;
    descriptor.firstSelector = 0;
    descriptor.secondSelector = 10;
    descriptor.fileName = L"CHARTBAY.CBX";
    try {
        ReceiveDeviceFile(descriptor, localPath);
    } catch (const ioa::VftpTransferError_t& error) {
        // Code 2 is the only one taken as a result; other codes go on to the caller.
        if (error.GetCode() != 2) {
            throw;
        }
        // The unit has no user data: nothing to fetch, and nothing is left to do.
        progress.SetPosition(progress.GetTotal());
    } catch (const iol::Abort_t&) {
        // Tells the unit that the file exchange is over before the abort is passed on.
        GetLink().SendPacket(ioa::VftpError_t(0, std::wstring()), GetLink().GetTimeout());
        throw;
    } catch (const glo::Terminate_t&) {
        // Cancelled like every other transfer: otherwise the unit would go
        // on sending the file into the next exchange.
        AbortTransfer();
        throw;
    }
}

}  // namespace iod
