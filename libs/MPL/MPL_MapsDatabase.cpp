/*
 * Picks the map that serves a position and resolution from a table with one entry per map of a
 * database. FindMap fills the table on first use through BuildMapTable, which takes the names from
 * the derived class's GetMapNames and, when there are several, opens each map for its box and
 * range. ChooseMap then walks the table and lets ChooseRange settle between maps that cover the
 * same point. Calls share the table under m_tableLock.
 */
#include "MPL_MapsDatabase.h"

#include "MPL_Map.h"

namespace mpl {

ResolutionRange_t ChooseRange(const ResolutionRange_t& c, const ResolutionRange_t& b, std::uint8_t r) {
    const bool cHolds = c.low <= r && r <= c.high;
    const bool bHolds = b.low <= r && r <= b.high;
    if (cHolds && bHolds) {
        return c.high >= b.high ? c : b;
    }
    if (cHolds) {
        return c;
    }
    if (bHolds) {
        return b;
    }
    if (r > c.high && r > b.high) {
        return c.high >= b.high ? c : b;
    }
    if (r < c.low && r < b.low) {
        return c.low < b.low ? c : b;
    }
    // Here one range lies below r and the other above it, and the one above wins: for r = 15,
    // 18..20 is taken over 10..12.
    return c.low > b.low ? c : b;
}

namespace {

bool Covers(const geo::Box_t& box, const MapsDatabaseIntf_t::Position_t& position) {
    return !box.IsEmpty() && box.GetSouth() <= position.first && position.first <= box.GetNorth() &&
           box.ContainsLongitude(position.second);
}

}  // namespace

const std::wstring& ChooseMap(const std::vector<MapEntry_t>& table, const MapsDatabaseIntf_t::Position_t& position,
                              std::uint8_t resolution) {
    GLO_ASSERT(!table.empty());
    // The entry of a one-map table has an empty box, which Covers refuses, so it is returned
    // without a look at the position.
    if (table.size() == 1) {
        return table.front().name;
    }
    const MapEntry_t* answer = &table.front();
    const ResolutionRange_t* best = nullptr;
    for (const MapEntry_t& entry : table) {
        if (!Covers(entry.box, position)) {
            continue;
        }
        if (best == nullptr) {
            answer = &entry;
            best = &entry.range;
            continue;
        }
        const ResolutionRange_t chosen = ChooseRange(entry.range, *best, resolution);
        // Compared by value, so an entry whose range equals the best one takes over even where
        // ChooseRange returned its second argument.
        if (chosen == entry.range) {
            answer = &entry;
            best = &entry.range;
        }
    }
    return answer->name;
}

std::vector<MapEntry_t> MapsDatabaseImpl_t::BuildMapTable(std::uint32_t productId) const {
    const std::vector<std::wstring> names = GetMapNames();
    std::vector<MapEntry_t> table;
    if (names.size() == 1) {
        table.push_back(MapEntry_t{names.front(), geo::Box_t(), ResolutionRange_t()});
        return table;
    }
    const MapsDatabasePtr_t self(this);
    for (const std::wstring& name : names) {
        Map_t map(productId, self, name, std::wstring());
        const MDB_map_info_type& info = map.GetMapInfo();
        MapEntry_t entry;
        entry.name = name;
        entry.box = ToBox(info);
        // The last level gives low and the first gives high: resolutions 24, 20, 18 make the range
        // 18..24. A map without levels keeps 0..0.
        const std::uint8_t levels = info.level_count;
        if (levels > 0) {
            entry.range.low = info.level_resolutions[levels - 1];
            entry.range.high = info.level_resolutions[0];
        }
        table.push_back(std::move(entry));
        map.Close();
    }
    return table;
}

std::wstring MapsDatabaseImpl_t::FindMap(std::uint32_t productId, const Position_t& position,
                                         std::uint8_t resolution) const {
    // Held while the maps are opened too. std::mutex is not recursive, so nothing reached from
    // BuildMapTable may call FindMap on this object.
    std::lock_guard<std::mutex> guard(m_tableLock);
    if (m_mapTable.empty()) {
        m_mapTable = BuildMapTable(productId);
    }
    // ChooseMap returns a reference into the table; the name is copied out before the guard lets
    // go.
    return ChooseMap(m_mapTable, position, resolution);
}

std::wstring NoMapsMessage(const std::wstring& databaseName) {
    return L"No maps found in image.\nImage: " + databaseName + L"\n";
}

}  // namespace mpl
