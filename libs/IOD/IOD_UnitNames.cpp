#include "IOD_UnitNames.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "IOD_Channel.h"
#include "IOD_Waypoint.h"
#include "WDB_Utilities.h"
#include "WIN_Encoding.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace iod {

namespace {

using Names_t = std::set<std::wstring, UnitNames_t::NameLess_t>;

// The name the unit keeps for the waypoint, as a receive would store it: the
// type writes the record and reads it back.
std::wstring UnitName(WaypointInterface_t& type, const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    type.FromDatabase(key, record);
    auto& packet = dynamic_cast<iol::Packet_t&>(type);
    packet.FromFrame(packet.ToFrame());
    std::string rawName;
    wdb::WaypointId_t readKey;
    wdb::Waypoint_t readRecord = DefaultWaypointRecord();
    type.ToDatabase(rawName, readKey, readRecord);
    return glo::TrimRight(DeviceToWide(rawName, win::UserAnsiCodePage(), true));
}

// How the numbering of one name the unit would keep goes on: the next
// number, and how many of the name's characters go before it. The numbers
// before were taken already, so the next waypoint of that name starts here.
struct Numbering_t {
    std::int32_t next;
    std::uint32_t length;
};
using Numberings_t = std::map<std::wstring, Numbering_t, UnitNames_t::NameLess_t>;

// The first numbered name, made from the name the unit would keep, that the
// unit keeps whole and that is not taken; it is taken then.
std::wstring NumberedName(WaypointInterface_t& type, const wdb::WaypointId_t& key, const wdb::Waypoint_t& record,
                          const std::wstring& unitName, Names_t& taken, Numberings_t& numberings) {
    wdb::WaypointId_t base = key;
    base.SetName(unitName);
    Numbering_t& numbering =
        numberings.try_emplace(unitName, Numbering_t{1, static_cast<std::uint32_t>(unitName.size())}).first->second;
    for (;;) {
        const wdb::WaypointId_t candidate = wdb::NumberedWaypointId(base, numbering.next, numbering.length);
        const std::wstring name = UnitName(type, candidate, record);
        // A character of more bytes than the digits that replace it would
        // push them out: one character less.
        if (numbering.length > 0 && !wdb::KeyNameEqual(name, candidate.GetName())) {
            --numbering.length;
            continue;
        }
        ++numbering.next;
        if (taken.insert(name).second) {
            return candidate.GetName();
        }
    }
}

}  // namespace

UnitNames_t::UnitNames_t(WaypointInterface_t& type, const wdb::Database_t& database) {
    Names_t routed;
    for (const auto& [routeKey, route] : database.GetRoutes()) {
        for (const wdb::RoutePoint_t& point : route.GetPoints()) {
            routed.insert(point.GetKey().GetName());
        }
    }
    struct Cut_t {
        const wdb::WaypointId_t* key;
        const wdb::Waypoint_t* record;
        std::wstring unitName;
    };
    std::vector<Cut_t> cut;
    Names_t taken;
    for (const auto& [key, record] : database.GetWaypoints()) {
        if (key.GetType() != wdb::WaypointType_t::User && routed.count(key.GetName()) == 0) {
            continue;
        }
        std::wstring name;
        try {
            name = UnitName(type, key, record);
        } catch (const glo::Exception_t&) {
            continue;  // the type cannot carry it
        }
        // Database names differ, so one kept whole is never taken yet.
        if (wdb::KeyNameEqual(name, key.GetName())) {
            taken.insert(name);
        } else {
            cut.push_back(Cut_t{&key, &record, std::move(name)});
        }
    }
    Numberings_t numberings;
    for (const Cut_t& item : cut) {
        if (!taken.insert(item.unitName).second) {
            m_renamed.emplace(item.key->GetName(),
                              NumberedName(type, *item.key, *item.record, item.unitName, taken, numberings));
        }
    }
}

wdb::WaypointId_t UnitNames_t::KeyFor(const wdb::WaypointId_t& key) const {
    const auto renamed = m_renamed.find(key.GetName());
    if (renamed == m_renamed.end()) {
        return key;
    }
    wdb::WaypointId_t numbered = key;
    numbered.SetName(renamed->second);
    return numbered;
}

}  // namespace iod
