#pragma once
// The user-data channel: waypoints, proximity waypoints and the waypoint
// category names between a GPS unit and a database, and the unit's user-data
// file. The unit's protocol list says which application protocols it speaks
// and, behind each, which data types; a transfer whose protocol the unit does
// not list sends nothing at all.
//
// Names arrive as narrow text. A name that does not convert strictly in the
// user's ANSI code page is stored after the last packet, converted leniently
// and made free, and the identifier map remembers which database name the
// raw name became, so that later transfers on this channel find it.

#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "IOA_Channel.h"
#include "IOD_Category.h"
#include "IOD_Interfaces.h"
#include "IOD_UnitNames.h"
#include "THR_PhasedProgress.h"
#include "WDB_Database.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace iod {

// Application protocols of the user data.
inline constexpr ioa::ProtocolEntry_t A100{'A', 100};
inline constexpr ioa::ProtocolEntry_t A101{'A', 101};
inline constexpr ioa::ProtocolEntry_t A200{'A', 200};
inline constexpr ioa::ProtocolEntry_t A201{'A', 201};
inline constexpr ioa::ProtocolEntry_t A300{'A', 300};
inline constexpr ioa::ProtocolEntry_t A301{'A', 301};
inline constexpr ioa::ProtocolEntry_t A302{'A', 302};
inline constexpr ioa::ProtocolEntry_t A400{'A', 400};

// Device commands, which are also the completion values of the kinds.
namespace command {
inline constexpr std::uint16_t Proximity = 3;
inline constexpr std::uint16_t Routes = 4;
inline constexpr std::uint16_t Tracks = 6;
inline constexpr std::uint16_t Waypoints = 7;
inline constexpr std::uint16_t Categories = 121;
}  // namespace command

// The messages of a kind with too many records for one upload.
namespace limit {
inline constexpr std::uint32_t Waypoints = 7593;
inline constexpr std::uint32_t Proximity = 7594;
inline constexpr std::uint32_t Routes = 7595;
inline constexpr std::uint32_t Tracks = 7596;
}  // namespace limit

// The most records of one kind an upload may announce.
inline constexpr std::uint32_t MaxSendCount = 32767;

// An upload with more records than the unit can count; the message says
// which kind and what to do.
class SendLimitExceeded_t : public glo::Exception_t {
public:
    SendLimitExceeded_t(const char* file, unsigned line, const std::wstring& userMessage);
    const std::wstring& GetUserMessage() const { return m_userMessage; }

private:
    std::wstring m_userMessage;
};

// A received waypoint held back until its name can be made leniently.
struct PendingWaypoint_t {
    std::string rawName;
    wdb::WaypointId_t key;
    wdb::Waypoint_t record;
};

// A received route held back until its name can be made leniently.
struct PendingRoute_t {
    std::string rawName;
    wdb::RouteId_t key;
    wdb::Route_t route;
};

// A stored waypoint given a free name to make room for a received one.
struct WaypointMove_t {
    wdb::WaypointId_t from;
    wdb::WaypointId_t to;
};

// Stores a waypoint of a received route and returns the key the route's
// point refers to: the stored waypoint's when it holds the same data, else
// the received one's, stored under its own name or (when that name is taken
// by other data) under a free one. A map waypoint (class 8 to 12) in the way
// moves to a free name instead, and moved (when given) says from where to
// where: the database's routes follow it by themselves, routes not yet stored
// must be made to (FollowWaypointMove).
wdb::WaypointId_t StoreRouteWaypoint(wdb::Database_t& database, wdb::WaypointId_t key, const wdb::Waypoint_t& record,
                                     bool storable, std::optional<WaypointMove_t>* moved = nullptr);
// Points of the route that name the moved waypoint (letter case ignored, as
// the database matches them) take its new key.
void FollowWaypointMove(wdb::Route_t& route, const WaypointMove_t& move);

// A received track held back until its name can be made leniently.
struct PendingTrack_t {
    std::string rawName;
    wdb::TrackId_t key;
    wdb::Track_t track;
};

// The key with the first free name of the candidates: with the counter at 0
// the key's name itself (the counter becomes 1), then the name, a blank and
// the counter of three digits at least (the counter goes up by one each).
wdb::TrackId_t MakeFreeTrackName(const wdb::TrackId_t& key, std::uint32_t& counter, const wdb::Database_t& database);

// Narrow text from the unit in the code page: strict (win::Error_t for
// characters the code page lacks) or lenient (they are substituted).
std::wstring DeviceToWide(const std::string& text, glo::CodePage_t codePage, bool lenient);

class Channel_t : public ioa::Channel_t, public glo::NonCopyable_t {
public:
    using Progress_t = thr::PhasedProgress_t<ioa::Phase_t>;
    using IdentifierMap_t = std::map<std::string, std::wstring>;

    explicit Channel_t(iol::Link_t& link);
    ~Channel_t() override;

    // Proximity waypoints (A400), waypoints (A100), category names (A101),
    // with a pause between each, whether the protocols are listed or not.
    void SendWaypoints(const wdb::Database_t& database, Progress_t& progress);
    // The same three downloads, then the waypoints whose names needed the
    // lenient conversion. Waypoints of a locked class are passed over and
    // counted (GetLockedWaypoints).
    void ReceiveWaypoints(wdb::Database_t& database, Progress_t& progress);
    // The waypoints the last ReceiveWaypoints passed over as locked.
    std::uint32_t GetLockedWaypoints() const { return m_lockedWaypoints; }

    // Routes through A200 when listed, else A201.
    void SendRoutes(const wdb::Database_t& database, Progress_t& progress);
    void ReceiveRoutes(wdb::Database_t& database, Progress_t& progress);

    // Tracks as a track log (A300), else with headers (A301); never A302.
    void SendTracks(const wdb::Database_t& database, Progress_t& progress);
    // A track log (A300), else tracks with headers (A301, else A302). Every
    // segment becomes a track of its own; names are made free.
    void ReceiveTracks(wdb::Database_t& database, Progress_t& progress);

    // The unit's user-data file into the local path. A unit that has none
    // (file error 2) ends the operation as complete with nothing written.
    void ReceiveUserDataFile(const std::wstring& localPath, Progress_t& progress);

    // SendLimitExceeded_t with the message of the id when the count is over
    // MaxSendCount; else the records packet with the count.
    void SendRecordCount(std::uint32_t count, std::uint32_t messageId);
    bool SupportsA904() const;

    const IdentifierMap_t& GetIdentifierMap() const { return m_identifiers; }

    // The type selectors: position is that of the protocol's record in the
    // unit's list; the data types follow it. ioa::Exception_t when the list
    // ends or holds another protocol where a data type must follow.
    void SelectWaypointType(std::size_t position, std::unique_ptr<WaypointInterface_t>& type) const;
    void SelectProximityType(std::size_t position, std::unique_ptr<WaypointInterface_t>& type) const;
    void SelectCategoryType(std::size_t position, std::unique_ptr<D120WptCat_t>& type) const;
    void SelectA200RouteTypes(std::size_t position, std::unique_ptr<RouteHeaderInterface_t>& header,
                              std::unique_ptr<WaypointInterface_t>& waypoint) const;
    void SelectA201RouteTypes(std::size_t position, std::unique_ptr<RouteHeaderInterface_t>& header,
                              std::unique_ptr<WaypointInterface_t>& waypoint,
                              std::unique_ptr<RteLinkInterface_t>& link) const;
    void SelectTrackLogType(std::size_t position, std::unique_ptr<TrackPointInterface_t>& point) const;
    void SelectTrackTypes(std::size_t position, std::unique_ptr<TrackHeaderInterface_t>& header,
                          std::unique_ptr<TrackPointInterface_t>& point) const;

    void SendA400Waypoints(const wdb::Database_t& database, Progress_t& progress);
    void SendA100Waypoints(const wdb::Database_t& database, Progress_t& progress);
    void SendA101Categories(Progress_t& progress);
    void ReceiveA400Waypoints(wdb::Database_t& database, Progress_t& progress, std::vector<PendingWaypoint_t>& pending);
    void ReceiveA100Waypoints(wdb::Database_t& database, Progress_t& progress, std::vector<PendingWaypoint_t>& pending);
    void ReceiveA101Categories(Progress_t& progress);
    // Route waypoints, links and the route upload's completion may take the
    // unit this long.
    static constexpr std::uint32_t RouteTimeout = 15000;
    // A200 sends the active route as number 0 (again with its own number
    // when the unit also holds it as a stored route); a route whose number
    // the header cannot hold is left out of the count as well as the send.
    void SendA200Routes(const wdb::Database_t& database, Progress_t& progress, std::size_t position);
    void ReceiveA200Routes(wdb::Database_t& database, Progress_t& progress, std::size_t position);
    void SendA201Routes(const wdb::Database_t& database, Progress_t& progress, std::size_t position);
    void ReceiveA201Routes(wdb::Database_t& database, Progress_t& progress, std::size_t position);
    void StorePendingRoutes(std::vector<PendingRoute_t>& pending, wdb::Database_t& database);

    void SendA300Tracks(const wdb::Database_t& database, Progress_t& progress, std::size_t position);
    void SendA301Tracks(const wdb::Database_t& database, Progress_t& progress, std::size_t position);
    void ReceiveA300Tracks(wdb::Database_t& database, Progress_t& progress, std::size_t position);
    // A301 or A302, as the record at the position says.
    void ReceiveA301Tracks(wdb::Database_t& database, Progress_t& progress, std::size_t position);
    // Stores a track-log segment with points as "Track NNN" (the first such
    // name free) and empties the working track.
    void StoreTrackLog(wdb::Track_t& track, std::uint32_t& counter, wdb::Database_t& database);

    // The waypoints the downloads held back, converted leniently and stored
    // under free names; the identifier map learns each name chosen.
    void StorePendingWaypoints(wdb::Database_t& database, std::vector<PendingWaypoint_t>& pending);

private:
    // The points of the route the unit is sent (all without A904, see .cpp).
    std::vector<wdb::Route_t::Points_t::const_iterator> VisiblePoints(const wdb::Route_t& route,
                                                                       const wdb::Database_t& database,
                                                                       bool a904) const;
    // Fills the waypoint packet of a route point as the unit is sent it.
    void FillRoutePoint(WaypointInterface_t& waypoint, const UnitNames_t& names, const wdb::Route_t& route,
                        wdb::Route_t::Points_t::const_iterator point, const wdb::Database_t& database,
                        bool a904) const;
    // Receives one route waypoint: stored (or found) in the database, its key
    // returned, its data in record; a stored waypoint moved out of its way in
    // moved (the identifier map follows it here, the routes are the caller's).
    wdb::WaypointId_t ReceiveRouteWaypoint(WaypointInterface_t& waypoint, const std::string& routeName,
                                           wdb::Database_t& database, wdb::Waypoint_t& record,
                                           std::optional<WaypointMove_t>& moved);
    // The name a route waypoint of the raw name is stored under.
    std::wstring RouteWaypointName(const std::string& rawName, bool& map) const;
    void StoreReceivedRoute(const std::string& rawName, wdb::RouteId_t key, const wdb::Route_t& route,
                            wdb::Database_t& database, std::vector<PendingRoute_t>& pending);
    void StoreReceivedTrack(const ioa::ProtocolEntry_t& protocol, const std::string& rawName, wdb::TrackId_t key,
                            std::uint32_t& counter, const wdb::Track_t& track, wdb::Database_t& database,
                            std::vector<PendingTrack_t>& pending);
    void InsertReceivedTrack(const ioa::ProtocolEntry_t& protocol, wdb::TrackId_t key, std::uint32_t& counter,
                             const wdb::Track_t& track, wdb::Database_t& database);

    // The position of the protocol's first record, or none.
    std::optional<std::size_t> FindProtocol(const ioa::ProtocolEntry_t& protocol) const;
    // The entry that many places after the protocol's record.
    const ioa::ProtocolEntry_t& DataEntry(std::size_t position, std::size_t offset) const;
    void SelectWaypointLike(const ioa::ProtocolEntry_t& protocol, std::size_t position,
                            std::unique_ptr<WaypointInterface_t>& type) const;
    void SendWaypointKind(const wdb::Database_t& database, Progress_t& progress, const ioa::ProtocolEntry_t& protocol,
                          bool proximity);
    void ReceiveWaypointKind(wdb::Database_t& database, Progress_t& progress, const ioa::ProtocolEntry_t& protocol,
                             std::vector<PendingWaypoint_t>& pending);

    // The unit names of the database's waypoints in the type, made at its
    // first send on this channel.
    const UnitNames_t& UnitNamesFor(WaypointInterface_t& type, const wdb::Database_t& database);

    IdentifierMap_t m_identifiers;
    std::uint32_t m_lockedWaypoints = 0;
    // Per data type, of the database last sent from.
    std::map<std::type_index, UnitNames_t> m_unitNames;
    const wdb::Database_t* m_unitNamesOf = nullptr;
};

}  // namespace iod
