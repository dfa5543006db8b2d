#pragma once
// The names waypoints go to a unit under. A data type cuts a name longer than
// it holds (some also upper-case it or drop its blanks), and two waypoints
// whose names come out alike would be one waypoint on the unit, the other's
// data lost. So the waypoints a send may carry (the user waypoints and every
// waypoint a route names) get their unit names together: first those the
// type keeps as they are, then the others under the name the type makes of
// theirs while that is free, else numbered as the database numbers received
// names (wdb::NumberedWaypointId) until the unit keeps the name whole and it
// is free. Nothing but the database and the type decides, so a waypoint goes
// under one name in its waypoint record and in its routes, in every send.

#include "IOD_Interfaces.h"
#include "WDB_Database.h"

#include <map>
#include <string>

namespace iod {

class UnitNames_t {
public:
    // The type writes and reads the names; its fields are left changed. A
    // waypoint the type cannot carry keeps its name (its send fails there).
    UnitNames_t(WaypointInterface_t& type, const wdb::Database_t& database);

    // The key to fill the type from for the waypoint: the key itself, or a
    // copy under the waypoint's numbered name.
    wdb::WaypointId_t KeyFor(const wdb::WaypointId_t& key) const;

    // Names as the database orders and matches them.
    struct NameLess_t {
        bool operator()(const std::wstring& a, const std::wstring& b) const { return wdb::KeyNameLess(a, b); }
    };

private:
    // Database name to the numbered name, for the renamed ones only.
    std::map<std::wstring, std::wstring, NameLess_t> m_renamed;
};

}  // namespace iod
