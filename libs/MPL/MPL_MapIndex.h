#pragma once
// The map index of a product family ("Midx" file): for every map id of the
// family, the product that holds the map and the number of its map set image.
// Indexes are read once per family and never change afterwards; they are
// handed out as shared pointers, so threads may hold and search them at once.

#include "TDB_InstalledProducts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mpl {

struct MapIndexRecord_t {
    std::uint32_t mapId = 0;
    std::uint32_t productId = 0;
    std::uint32_t imageNumber = 0;
};

class MapIndex_t {
public:
    MapIndex_t() = default;
    MapIndex_t(std::uint16_t familyId, std::vector<MapIndexRecord_t> records);

    // 0: none.
    std::uint16_t GetFamilyId() const { return m_familyId; }
    // In ascending order of map id.
    const std::vector<MapIndexRecord_t>& GetRecords() const { return m_records; }
    // The record of the map id, or null.
    const MapIndexRecord_t* Find(std::uint32_t mapId) const;

private:
    std::uint16_t m_familyId = 0;
    std::vector<MapIndexRecord_t> m_records;
};

using MapIndexPtr_t = std::shared_ptr<const MapIndex_t>;

// The image's name: the image number in eight decimal digits.
std::wstring ImageNameOf(std::uint32_t imageNumber);

// Reads an index file: a 14-byte header (the magic "Midx", an unused 16-bit
// value, the record size of at least 12, the record count) and records of
// that size to the end of the file, of which the first 12 bytes are the map
// id, product id and image number (little-endian). A cut last record is
// dropped; product id 2883584 is read as 2883585. tdb::BadProductInstallation_t
// naming the family when the file cannot be opened, has a wrong magic or a
// record size below 12, or holds fewer whole records than it counts.
std::vector<MapIndexRecord_t> ReadMapIndexFile(const std::wstring& path, const std::wstring& familyName);

// Indexes by family, built on first request of each family.
class MapIndexCache_t {
public:
    // The installed family of an id, or null.
    using FamilyLookup_t = std::function<const tdb::Family_t*(std::uint16_t familyId)>;

    // Over the installed families of the process.
    MapIndexCache_t();
    explicit MapIndexCache_t(FamilyLookup_t lookup);

    // Family 0 and a family without index file: an empty index. A family
    // that is not installed: tdb::Exception_t "Looking for Family ID: N".
    // A failed read is not kept: the next request reads again.
    MapIndexPtr_t Load(std::uint16_t familyId);

private:
    FamilyLookup_t m_lookup;
    std::mutex m_lock;
    std::map<std::uint16_t, MapIndexPtr_t> m_indexes;
};

// The process's cache.
MapIndexPtr_t LoadMapIndex(std::uint16_t familyId);

}  // namespace mpl
