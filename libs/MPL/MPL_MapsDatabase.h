#pragma once
// What the three kinds of maps database (map set image, map card, folder
// bundle) share: the table of their maps with each map's box and resolution
// range, and the search for the map that covers a position.

#include "GEO_Box.h"
#include "MPL_MapsDatabaseIntf.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mpl {

// The range of resolutions (bits) a map is drawn at.
struct ResolutionRange_t {
    std::uint8_t low = 0;
    std::uint8_t high = 0;

    friend bool operator==(const ResolutionRange_t& a, const ResolutionRange_t& b) {
        return a.low == b.low && a.high == b.high;
    }
};

// Of a candidate range and the best range so far, the one that suits the
// resolution better.
ResolutionRange_t ChooseRange(const ResolutionRange_t& candidate, const ResolutionRange_t& best,
                              std::uint8_t resolution);

struct MapEntry_t {
    std::wstring name;
    // Empty in the table of a database with one map.
    geo::Box_t box;
    ResolutionRange_t range;
};

// The map of the table to use at a position and resolution: the only one of
// a table of one; else, among the maps whose box holds the position, the one
// whose range suits the resolution best (the later one of equal ranges);
// else the first. The table must not be empty.
const std::wstring& ChooseMap(const std::vector<MapEntry_t>& table, const MapsDatabaseIntf_t::Position_t& position,
                              std::uint8_t resolution);

class MapsDatabaseImpl_t : public MapsDatabaseIntf_t {
public:
    // Builds the map table on first use: with more than one map, each map is
    // opened once for its box and levels. The table is kept only when every
    // map could be read, so a failure is met again by the next call instead
    // of leaving a partial table behind.
    std::wstring FindMap(std::uint32_t productId, const Position_t& position, std::uint8_t resolution) const override;

protected:
    MapsDatabaseImpl_t() = default;

private:
    std::vector<MapEntry_t> BuildMapTable(std::uint32_t productId) const;

    mutable std::mutex m_tableLock;
    mutable std::vector<MapEntry_t> m_mapTable;
};

// The message of a database without maps.
std::wstring NoMapsMessage(const std::wstring& databaseName);

}  // namespace mpl
