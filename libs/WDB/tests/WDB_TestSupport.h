#pragma once
// Small builders of records, a journal and a listener that write down what
// the database tells them, as text lines in the order they came.

#include "JNL_Journal.h"
#include "WDB_Database.h"

#include <string>
#include <vector>

namespace wdb::test {

// An ordinary waypoint at the position (semicircles).
Waypoint_t MakeWaypoint(std::int32_t latitude = 0, std::int32_t longitude = 0);

// A key of the name and class, otherwise the ordinary waypoint's fields.
WaypointId_t Key(const std::wstring& name, WaypointType_t::Type_t type = WaypointType_t::User);

// A route through the named points (default paths).
Route_t MakeRoute(const std::vector<WaypointId_t>& points);

// Inserts waypoints at distinct positions.
void AddWaypoints(Database_t& database, const std::vector<WaypointId_t>& keys);

// The database's content as text lines: waypoints (full key, position,
// comment), routes (key, flag, point names), tracks (name, point count), the
// active route, maps and the volume description. Two databases with the same
// snapshot hold the same data for these tests.
std::vector<std::string> Snapshot(const Database_t& database);

// The message of the exception the action raises, or "(nothing thrown)".
template <typename Exception_t, typename Action_t>
std::wstring MessageOf(Action_t action) {
    try {
        action();
    } catch (const Exception_t& e) {
        return e.GetMessage();
    }
    return L"(nothing thrown)";
}

// One line per action: "Start", "Complete", or the action's name and its
// key's name ("WptInsert A", "RteChangeKey Trip > Tour").
std::string DescribeAction(const jrnl::Action_t& action);

// A journal that also writes down each action appended to it.
class RecordingJournal_t : private jrnl::JournalObserver_t, public jrnl::Journal_t {
public:
    RecordingJournal_t() : jrnl::Journal_t(this) {}

    // What was appended, oldest first; the test may empty it.
    std::vector<std::string> lines;

private:
    void JournalChanged(jrnl::Journal_t& journal) override;

    std::size_t m_size = 0;
};

class RecordingListener_t : public Listener_t {
public:
    void MapInserted(const Map_t& map) override { Add("MapInserted", map); }
    void MapErased(const Map_t& map) override { Add("MapErased", map); }
    void MapsCleared() override { lines.push_back("MapsCleared"); }
    void Route0Cleared() override { lines.push_back("Route0Cleared"); }
    void Route0Erased() override { lines.push_back("Route0Erased"); }
    void Route0Inserted(const Route0Entry_t& entry) override { Add("Route0Inserted", entry.GetRoute()); }
    void VolumeNameRefreshed() override { lines.push_back("VolumeNameRefreshed"); }
    void VolumeUpdated(const Volume_t& volume) override;
    void RouteKeyChanged(const RouteId_t& oldKey, const RouteId_t& newKey) override {
        Add("RouteKeyChanged", oldKey, newKey);
    }
    void RoutesCleared() override { lines.push_back("RoutesCleared"); }
    void RouteErased(const RouteId_t& key) override { Add("RouteErased", key); }
    void RouteInserted(const RouteId_t& key, const Route_t&) override { Add("RouteInserted", key); }
    void RouteUpdated(const RouteId_t& key, const Route_t&) override { Add("RouteUpdated", key); }
    void TracksCleared() override { lines.push_back("TracksCleared"); }
    void TrackErased(const TrackId_t& key) override { Add("TrackErased", key); }
    void TrackInserted(const TrackId_t& key, const Track_t&) override { Add("TrackInserted", key); }
    void WaypointKeyChanged(const WaypointId_t& oldKey, const WaypointId_t& newKey) override {
        Add("WaypointKeyChanged", oldKey, newKey);
    }
    void WaypointsCleared() override { lines.push_back("WaypointsCleared"); }
    void WaypointErased(const WaypointId_t& key) override { Add("WaypointErased", key); }
    void WaypointInserted(const WaypointId_t& key, const Waypoint_t&) override { Add("WaypointInserted", key); }
    void WaypointUpdated(const WaypointId_t& key, const Waypoint_t&) override { Add("WaypointUpdated", key); }
    void TransactionStarted() override { lines.push_back("Started"); }
    void TransactionCompleted(const std::uint32_t& bits) override {
        lines.push_back("Completed " + std::to_string(bits));
    }

    // The lines without the transaction notifications.
    std::vector<std::string> Changes() const;

    std::vector<std::string> lines;

private:
    void Add(const char* what, const Key_t& key);
    void Add(const char* what, const Key_t& oldKey, const Key_t& newKey);
};

}  // namespace wdb::test
