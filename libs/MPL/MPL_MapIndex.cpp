#include "MPL_MapIndex.h"

#include "TDB_Exception.h"
#include "WIN_HostPath.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace mpl {

namespace {

constexpr std::size_t HeaderSize = 14;
constexpr std::uint32_t MinRecordSize = 12;
// Room reserved from the stored count at most: the count is not trusted.
constexpr std::uint32_t MaxReserved = 1u << 16;

std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

[[noreturn]] void BadIndex(const char* file, unsigned line, const std::wstring& familyName,
                           const std::wstring& message) {
    tdb::BadProductInstallation_t error(file, line, familyName);
    error.AppendMessage(message);
    throw error;
}

}  // namespace

MapIndex_t::MapIndex_t(std::uint16_t familyId, std::vector<MapIndexRecord_t> records)
    : m_familyId(familyId), m_records(std::move(records)) {}

const MapIndexRecord_t* MapIndex_t::Find(std::uint32_t mapId) const {
    const auto found = std::lower_bound(m_records.begin(), m_records.end(), mapId,
                                        [](const MapIndexRecord_t& r, std::uint32_t id) { return r.mapId < id; });
    return found != m_records.end() && found->mapId == mapId ? &*found : nullptr;
}

std::wstring ImageNameOf(std::uint32_t imageNumber) {
    wchar_t name[16];
    std::swprintf(name, 16, L"%08u", static_cast<unsigned>(imageNumber));
    return name;
}

std::vector<MapIndexRecord_t> ReadMapIndexFile(const std::wstring& path, const std::wstring& familyName) {
    std::ifstream in(win::HostPath(path), std::ios::binary);
    if (!in) {
        BadIndex(__FILE__, __LINE__, familyName, L"Couldn't open index file: " + path + L"\n");
    }
    std::array<std::uint8_t, HeaderSize> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    const bool whole = static_cast<std::size_t>(in.gcount()) == header.size();
    const std::uint32_t recordSize = U32(&header[6]);
    if (!whole || header[0] != 'M' || header[1] != 'i' || header[2] != 'd' || header[3] != 'x' ||
        recordSize < MinRecordSize) {
        BadIndex(__FILE__, __LINE__, familyName, L"Bad index file: " + path + L"\n");
    }
    std::vector<MapIndexRecord_t> records;
    records.reserve(std::min(U32(&header[10]), MaxReserved));
    // Records step by the stored size; bytes beyond the first 12 are skipped.
    std::array<std::uint8_t, MinRecordSize> bytes{};
    for (;;) {
        in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        if (static_cast<std::size_t>(in.gcount()) != bytes.size()) {
            break;
        }
        MapIndexRecord_t record{U32(&bytes[0]), U32(&bytes[4]), U32(&bytes[8])};
        if (record.productId == 0x2C0000) {
            record.productId = 0x2C0001;
        }
        records.push_back(record);
        if (recordSize > MinRecordSize && !in.ignore(recordSize - MinRecordSize)) {
            break;
        }
    }
    // The stored count says how many records the file was written with: one
    // that holds fewer whole records was cut short, and the maps it lost would
    // go without their ids (and the family without its index and traffic
    // subfiles) in every map set.
    if (records.size() < U32(&header[10])) {
        BadIndex(__FILE__, __LINE__, familyName, L"Index file cut short: " + path + L"\n");
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const MapIndexRecord_t& a, const MapIndexRecord_t& b) { return a.mapId < b.mapId; });
    return records;
}

MapIndexCache_t::MapIndexCache_t()
    : m_lookup([](std::uint16_t familyId) {
          return tdb::InstalledProducts_t::Instance().GetFamilies().FindFamily(familyId);
      }) {}

MapIndexCache_t::MapIndexCache_t(FamilyLookup_t lookup) : m_lookup(std::move(lookup)) {}

MapIndexPtr_t MapIndexCache_t::Load(std::uint16_t familyId) {
    if (familyId == 0) {
        static const MapIndexPtr_t empty = std::make_shared<const MapIndex_t>();
        return empty;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    const auto cached = m_indexes.find(familyId);
    if (cached != m_indexes.end()) {
        return cached->second;
    }
    const tdb::Family_t* family = m_lookup(familyId);
    if (family == nullptr) {
        throw tdb::Exception_t(__FILE__, __LINE__, L"Looking for Family ID: " + std::to_wstring(familyId));
    }
    std::vector<MapIndexRecord_t> records;
    if (family->GetIndexFilePath().IsSet()) {
        records = ReadMapIndexFile(family->GetIndexFilePath().Get(), family->GetName());
    }
    MapIndexPtr_t index = std::make_shared<const MapIndex_t>(familyId, std::move(records));
    m_indexes.emplace(familyId, index);
    return index;
}

MapIndexPtr_t LoadMapIndex(std::uint16_t familyId) {
    static MapIndexCache_t cache;
    return cache.Load(familyId);
}

}  // namespace mpl
