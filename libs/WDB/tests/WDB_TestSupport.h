#pragma once
// Small builders of records, a journal and a listener that write down what
// the database tells them, as text lines in the order they came.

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

class RecordingJournal_t : public JournalIntf_t {
public:
    bool IsTransactionOpen() const override { return !lines.empty() && lines.back() != "Complete"; }
    void RecordStartTransaction(Database_t&) override { lines.push_back("Start"); }
    void RecordTransactionComplete() override { lines.push_back("Complete"); }
    void RecordWaypointInserted(Database_t&, const WaypointId_t& key) override { Add("WptInsert", key); }
    void RecordWaypointErased(Database_t&, const WaypointId_t& key, const Waypoint_t&) override {
        Add("WptErase", key);
    }
    void RecordWaypointUpdated(Database_t&, const WaypointId_t& key, const Waypoint_t&) override {
        Add("WptUpdate", key);
    }
    void RecordWaypointKeyChanged(Database_t&, const WaypointId_t& oldKey, const WaypointId_t& newKey) override {
        Add("WptChangeKey", oldKey, newKey);
    }
    void RecordRouteInserted(Database_t&, const RouteId_t& key) override { Add("RteInsert", key); }
    void RecordRouteErased(Database_t&, const RouteId_t& key, const Route_t&) override { Add("RteErase", key); }
    void RecordRouteKeyChanged(Database_t&, const RouteId_t& oldKey, const RouteId_t& newKey) override {
        Add("RteChangeKey", oldKey, newKey);
    }
    void RecordTrackInserted(Database_t&, const TrackId_t& key) override { Add("TrkInsert", key); }
    void RecordTrackErased(Database_t&, const TrackId_t& key, const Track_t&) override { Add("TrkErase", key); }

    std::vector<std::string> lines;

private:
    void Add(const char* what, const Key_t& key);
    void Add(const char* what, const Key_t& oldKey, const Key_t& newKey);
};

class RecordingListener_t : public Listener_t {
public:
    void Route0Cleared() override { lines.push_back("Route0Cleared"); }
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
