#pragma once
// What a database tells the journal attached to it. Each call names one
// change with what reversing it needs; the journal turns it into an undoable
// action. The transaction markers bracket a batch: the database asks for an
// opening marker only when no transaction is open, and for a closing one only
// when one is.

#include "WDB_Key.h"

namespace wdb {

class Database_t;
class Route_t;
class Track_t;
class Waypoint_t;

class JournalIntf_t {
public:
    virtual ~JournalIntf_t() = default;

    // True when the journal holds actions and the newest is no closing marker.
    virtual bool IsTransactionOpen() const = 0;

    virtual void RecordStartTransaction(Database_t& database) = 0;
    virtual void RecordTransactionComplete() = 0;

    virtual void RecordWaypointInserted(Database_t& database, const WaypointId_t& key) = 0;
    virtual void RecordWaypointErased(Database_t& database, const WaypointId_t& key, const Waypoint_t& waypoint) = 0;
    // The record before the update.
    virtual void RecordWaypointUpdated(Database_t& database, const WaypointId_t& key, const Waypoint_t& before) = 0;
    virtual void RecordWaypointKeyChanged(Database_t& database, const WaypointId_t& oldKey,
                                          const WaypointId_t& newKey) = 0;
    virtual void RecordRouteInserted(Database_t& database, const RouteId_t& key) = 0;
    virtual void RecordRouteErased(Database_t& database, const RouteId_t& key, const Route_t& route) = 0;
    virtual void RecordRouteKeyChanged(Database_t& database, const RouteId_t& oldKey, const RouteId_t& newKey) = 0;
    virtual void RecordTrackInserted(Database_t& database, const TrackId_t& key) = 0;
    virtual void RecordTrackErased(Database_t& database, const TrackId_t& key, const Track_t& track) = 0;
};

}  // namespace wdb
