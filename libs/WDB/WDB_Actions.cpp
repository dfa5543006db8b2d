/*
 * Carries out the undo of each journal action by calling the opposite operation of the database it
 * was recorded for, with the keys and records saved at that time.
 */
#include "WDB_Actions.h"

#include "WDB_Database.h"

namespace wdb {

void StartTransaction_t::Undo() { GetDatabase().CompleteTransaction(); }

void WptInsert_t::Undo() { GetDatabase().EraseWaypoint(m_key); }

void WptErase_t::Undo() { GetDatabase().InsertWaypoint(m_key, m_waypoint); }

void WptUpdate_t::Undo() { GetDatabase().UpdateWaypoint(m_key, m_before); }

void WptChangeKey_t::Undo() { GetDatabase().ChangeWaypointKey(m_newKey, m_oldKey); }

void RteInsert_t::Undo() { GetDatabase().EraseRoute(m_key); }

void RteErase_t::Undo() {
    // InsertRoute writes the final key back through its reference, so it gets a copy and the
    // recorded key stays unchanged.
    RouteId_t key(m_key);
    GetDatabase().InsertRoute(key, m_route);
}

void RteChangeKey_t::Undo() {
    // A copy for the same reason: ChangeRouteKey overwrites its second key.
    RouteId_t oldKey(m_oldKey);
    GetDatabase().ChangeRouteKey(m_newKey, oldKey);
}

void Rt0Insert_t::Undo() { GetDatabase().EraseRoute0(); }

void Rt0Erase_t::Undo() { GetDatabase().InsertRoute0(m_entry); }

void TrkInsert_t::Undo() { GetDatabase().EraseTrack(m_key); }

void TrkErase_t::Undo() { GetDatabase().InsertTrack(m_key, m_track); }

void MapInsert_t::Undo() { GetDatabase().EraseMap(m_map); }

void MapErase_t::Undo() { GetDatabase().InsertMap(m_map); }

void VolUpdate_t::Undo() { GetDatabase().UpdateVolume(m_before); }

}  // namespace wdb
