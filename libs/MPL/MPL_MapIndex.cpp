#include "MPL_MapIndex.h"

#include "TDB_Exception.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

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

// The whole file, when it is a regular file this user can read: opened
// without waiting, for a pipe in its place would stop its reader for good.
bool ReadRegularFile(const std::wstring& path, std::string& bytes) {
    const int fd = ::open(win::HostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (read) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            read = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return read;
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
    std::string bytes;
    if (!ReadRegularFile(path, bytes)) {
        BadIndex(__FILE__, __LINE__, familyName, L"Couldn't open index file: " + path + L"\n");
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint32_t recordSize = bytes.size() >= HeaderSize ? U32(data + 6) : 0;
    if (bytes.size() < HeaderSize || data[0] != 'M' || data[1] != 'i' || data[2] != 'd' || data[3] != 'x' ||
        recordSize < MinRecordSize) {
        BadIndex(__FILE__, __LINE__, familyName, L"Bad index file: " + path + L"\n");
    }
    std::vector<MapIndexRecord_t> records;
    records.reserve(std::min(U32(data + 10), MaxReserved));
    // Records step by the stored size; bytes beyond the first 12 are skipped.
    for (std::size_t at = HeaderSize; bytes.size() - at >= MinRecordSize;) {
        MapIndexRecord_t record{U32(data + at), U32(data + at + 4), U32(data + at + 8)};
        if (record.productId == 0x2C0000) {
            record.productId = 0x2C0001;
        }
        records.push_back(record);
        if (bytes.size() - at < recordSize) {
            break;
        }
        at += recordSize;
    }
    // The stored count says how many records the file was written with: one
    // that holds fewer whole records was cut short, and the maps it lost would
    // go without their ids (and the family without its index and traffic
    // subfiles) in every map set.
    if (records.size() < U32(data + 10)) {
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
