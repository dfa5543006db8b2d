/*
 * Gives each reversible change of the database a small value class that can be recorded, copied
 * and undone without knowing the journal's workings. The operations in WDB_Database.cpp build an
 * action on the spot and hand it to the journal, between an opening and a closing marker. Undo
 * goes through the same public operations as any other change, so it also notifies listeners, and
 * the order of undoing matters: newest first, because routes need their waypoints and the active
 * route needs its route.
 */
#pragma once
// The journal actions of the database: each holds the database it belongs to
// (not owned) and what reversing one change needs; Undo performs the
// reversing operation.

#include "JNL_Journal.h"
#include "WDB_Broadcaster.h"
#include "WDB_Key.h"
#include "WDB_Route.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"

#include <memory>

namespace wdb {

// A forward declaration is enough, since only pointers and references are used here; the Undo
// bodies that call the database are in WDB_Actions.cpp.
class Database_t;

// The common part: the database and the copy that Clone makes.
template <typename Derived>
class DatabaseAction_t : public jrnl::Action_t {
public:
    // The cast holds only if a class names itself as the template argument, as in WptInsert_t :
    // DatabaseAction_t<WptInsert_t>; with another class named, the wrong type would be copied.
    std::unique_ptr<jrnl::Action_t> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    Database_t& GetDatabase() const { return *m_database; }

protected:
    explicit DatabaseAction_t(Database_t& database) : m_database(&database) {}

private:
    // Clones share this pointer, so the database must outlive them as well.
    Database_t* m_database;
};

// Opening marker; its undo completes the transaction, which reports the bits
// of the reversing operations.
class StartTransaction_t : public DatabaseAction_t<StartTransaction_t> {
public:
    explicit StartTransaction_t(Database_t& database) : DatabaseAction_t(database) {}
    void Undo() override;
    bool IsStartTransaction() const override { return true; }
};

// Closing marker: holds nothing and undoes nothing.
class TransactionComplete_t : public jrnl::Action_t {
public:
    void Undo() override {}
    bool IsTransactionComplete() const override { return true; }
    // Written out because this class has no database and so does not derive from DatabaseAction_t,
    // which supplies Clone to the others.
    std::unique_ptr<jrnl::Action_t> Clone() const override { return std::make_unique<TransactionComplete_t>(*this); }
};

// The key is enough to undo an insertion. EraseWaypoint leaves a waypoint that a route uses, so
// routes added later have to be undone first.
class WptInsert_t : public DatabaseAction_t<WptInsert_t> {
public:
    WptInsert_t(Database_t& database, const WaypointId_t& key) : DatabaseAction_t(database), m_key(key) {}
    void Undo() override;
    const WaypointId_t& GetKey() const { return m_key; }

private:
    WaypointId_t m_key;
};

// Keeps a full copy of the record, because the stored one is gone once the waypoint is erased.
class WptErase_t : public DatabaseAction_t<WptErase_t> {
public:
    WptErase_t(Database_t& database, const WaypointId_t& key, const Waypoint_t& waypoint)
        : DatabaseAction_t(database), m_key(key), m_waypoint(waypoint) {}
    void Undo() override;
    const WaypointId_t& GetKey() const { return m_key; }

private:
    WaypointId_t m_key;
    Waypoint_t m_waypoint;
};

class WptUpdate_t : public DatabaseAction_t<WptUpdate_t> {
public:
    // The record before the update.
    WptUpdate_t(Database_t& database, const WaypointId_t& key, const Waypoint_t& before)
        : DatabaseAction_t(database), m_key(key), m_before(before) {}
    void Undo() override;
    const WaypointId_t& GetKey() const { return m_key; }

private:
    WaypointId_t m_key;
    Waypoint_t m_before;
};

// Undo passes the keys in reverse. The record itself is not needed: renaming carries it over and
// rewrites the points of the routes that use it.
class WptChangeKey_t : public DatabaseAction_t<WptChangeKey_t> {
public:
    WptChangeKey_t(Database_t& database, const WaypointId_t& oldKey, const WaypointId_t& newKey)
        : DatabaseAction_t(database), m_oldKey(oldKey), m_newKey(newKey) {}
    void Undo() override;
    const WaypointId_t& GetOldKey() const { return m_oldKey; }
    const WaypointId_t& GetNewKey() const { return m_newKey; }

private:
    WaypointId_t m_oldKey;
    WaypointId_t m_newKey;
};

// The key is the one the route was stored under, after any automatic naming, so undo finds it by
// name.
class RteInsert_t : public DatabaseAction_t<RteInsert_t> {
public:
    RteInsert_t(Database_t& database, const RouteId_t& key) : DatabaseAction_t(database), m_key(key) {}
    void Undo() override;
    const RouteId_t& GetKey() const { return m_key; }

private:
    RouteId_t m_key;
};

// InsertRoute refuses points without a waypoint. Waypoints erased along with the route are
// journalled after this action, so undoing newest first brings them back before it.
class RteErase_t : public DatabaseAction_t<RteErase_t> {
public:
    RteErase_t(Database_t& database, const RouteId_t& key, const Route_t& route)
        : DatabaseAction_t(database), m_key(key), m_route(route) {}
    void Undo() override;
    const RouteId_t& GetKey() const { return m_key; }

private:
    RouteId_t m_key;
    Route_t m_route;
};

class RteChangeKey_t : public DatabaseAction_t<RteChangeKey_t> {
public:
    RteChangeKey_t(Database_t& database, const RouteId_t& oldKey, const RouteId_t& newKey)
        : DatabaseAction_t(database), m_oldKey(oldKey), m_newKey(newKey) {}
    void Undo() override;
    const RouteId_t& GetOldKey() const { return m_oldKey; }
    const RouteId_t& GetNewKey() const { return m_newKey; }

private:
    RouteId_t m_oldKey;
    RouteId_t m_newKey;
};

// Needs no key, since the database holds at most one active route.
class Rt0Insert_t : public DatabaseAction_t<Rt0Insert_t> {
public:
    explicit Rt0Insert_t(Database_t& database) : DatabaseAction_t(database) {}
    void Undo() override;
};

class Rt0Erase_t : public DatabaseAction_t<Rt0Erase_t> {
public:
    Rt0Erase_t(Database_t& database, const Route0Entry_t& entry) : DatabaseAction_t(database), m_entry(entry) {}
    void Undo() override;
    const Route0Entry_t& GetEntry() const { return m_entry; }

private:
    Route0Entry_t m_entry;
};

class TrkInsert_t : public DatabaseAction_t<TrkInsert_t> {
public:
    TrkInsert_t(Database_t& database, const TrackId_t& key) : DatabaseAction_t(database), m_key(key) {}
    void Undo() override;
    const TrackId_t& GetKey() const { return m_key; }

private:
    TrackId_t m_key;
};

class TrkErase_t : public DatabaseAction_t<TrkErase_t> {
public:
    TrkErase_t(Database_t& database, const TrackId_t& key, const Track_t& track)
        : DatabaseAction_t(database), m_key(key), m_track(track) {}
    void Undo() override;
    const TrackId_t& GetKey() const { return m_key; }

private:
    TrackId_t m_key;
    Track_t m_track;
};

// A map is its own key in the database's set, so the whole record is held even for an insertion.
class MapInsert_t : public DatabaseAction_t<MapInsert_t> {
public:
    MapInsert_t(Database_t& database, const Map_t& map) : DatabaseAction_t(database), m_map(map) {}
    void Undo() override;
    const Map_t& GetMap() const { return m_map; }

private:
    Map_t m_map;
};

class MapErase_t : public DatabaseAction_t<MapErase_t> {
public:
    MapErase_t(Database_t& database, const Map_t& map) : DatabaseAction_t(database), m_map(map) {}
    void Undo() override;
    const Map_t& GetMap() const { return m_map; }

private:
    Map_t m_map;
};

// If the saved description has autoName set, UpdateVolume makes the name anew from the maps
// present at the time of the undo and ignores the saved text.
class VolUpdate_t : public DatabaseAction_t<VolUpdate_t> {
public:
    // The description before the update.
    VolUpdate_t(Database_t& database, const Volume_t& before) : DatabaseAction_t(database), m_before(before) {}
    void Undo() override;
    const Volume_t& GetVolume() const { return m_before; }

private:
    Volume_t m_before;
};

}  // namespace wdb
