// The kept maps: the new section 1, the new map numbers in source order, the
// per-map headers of the kept maps, and the per-map lists of record numbers
// through which every pass finds the records of the kept maps.

#include "MDR_Trimmer.h"

#include <algorithm>

namespace mdr {

namespace {

// Header offset of a list's offset field by list kind; the count follows at
// + 4 (kind 1 has the count of kind 0).
constexpr std::uint32_t kListOffset[] = {2, 10, 14, 22, 30, 38, 46, 54, 62};
// The list width (index into the widths) of each list kind.
constexpr unsigned kListWidth[] = {0, 0, 2, 1, 3, 4, 5, 6, 7};
// Sections of the list widths: size and record size fields in the header.
constexpr std::uint32_t kWidthSection[8][2] = {{171, 175}, {89, 93},   {117, 121}, {103, 107},
                                               {290, 294}, {304, 308}, {318, 322}, {516, 520}};
// The list kinds summed into the totals (sections 5, 6, 7, 11, 20, 21, 22, 35).
constexpr unsigned kTotalKind[] = {3, 4, 2, 0, 5, 6, 7, 8};
constexpr std::uint32_t kHeaderBytes = 72;
constexpr std::uint32_t kExtraBytes = 10;

std::uint32_t Saturated(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFF)); }

}  // namespace

std::uint32_t Trimmer_t::WriteMapTable(const Selection_t& selection, std::uint32_t position, bool count_only) {
    (void)position;
    const std::uint32_t recordSize = Old16(37);
    const std::uint32_t count = recordSize == 0 ? 0 : Old32(33) / recordSize;
    const std::uint32_t offset = Old32(29);
    m_oldMapWidth = BytesForValue(count);
    SetNew32(39, New32(39) & ~0x1u);
    SetNew16(37, 4);
    // A table left from another selection would keep maps this one drops.
    m_keptMaps.clear();
    m_perMap.clear();
    m_perMapExtra.clear();
    m_perMap.reserve(std::min<std::size_t>(selection.size(), count));
    m_perMapExtra.reserve(m_perMap.capacity());
    // A record shorter than an identifier and a header position cannot
    // lead to the map's lists.
    if (count > 0 && recordSize < 8) {
        throw Exception_t(__FILE__, __LINE__);
    }
    Selection_t wanted(selection);
    std::sort(wanted.begin(), wanted.end());

    std::uint32_t written = 0;
    for (std::uint32_t i = 1; i <= count; ++i) {
        std::uint8_t record[12] = {};
        const std::uint32_t used = recordSize >= 12 ? 12 : 8;
        ReadSource(std::int64_t(offset) + std::int64_t(i - 1) * recordSize, record, used);
        const std::uint32_t id = MDB_get_le(record, 4);
        if (!std::binary_search(wanted.begin(), wanted.end(), id)) {
            continue;
        }
        // Grown with the maps read, so no damaged count sizes it.
        if (m_keptMaps.size() <= i) {
            m_keptMaps.resize(std::size_t(i) + 1, 0);
        }
        m_keptMaps[i] = static_cast<std::uint32_t>(m_perMap.size()) + 1;
        PerMapRecord_t map;
        map.source_map = i;
        map.header_position = MDB_get_le(record + 4, 4);
        std::uint8_t length[2] = {};
        ReadSource(map.header_position, length, 2);
        // Only the first 72 bytes carry lists.
        ReadSource(map.header_position, map.header.data(), std::min<std::uint32_t>(MDB_get_le(length, 2), kHeaderBytes));
        m_perMap.push_back(map);

        PerMapExtra_t extra;
        if (recordSize >= 12) {
            extra.extra_position = MDB_get_le(record + 8, 4);
            ReadSource(extra.extra_position, length, 2);
            ReadSource(extra.extra_position, extra.extra.data(), std::min<std::uint32_t>(MDB_get_le(length, 2), kExtraBytes));
        }
        m_perMapExtra.push_back(extra);
        if (!count_only) {
            WriteOutput(-1, record, 4);
            written += 4;
        }
    }
    // An identifier missing from the source, or selected twice.
    Check(m_perMap.size() == selection.size(), __FILE__, __LINE__);
    m_newMapWidth = BytesForValue(static_cast<std::uint32_t>(m_perMap.size()));
    return written;
}

void Trimmer_t::ComputeListWidths() {
    for (std::size_t i = 0; i < m_listWidths.size(); ++i) {
        const std::uint32_t size = Old32(kWidthSection[i][0]);
        const std::uint32_t recordSize = Old16(kWidthSection[i][1]);
        m_listWidths[i] = BytesForValue(size == 0 || recordSize == 0 ? 0 : size / recordSize);
    }
    m_widthsReady = true;
}

void Trimmer_t::SumListCounts() {
    std::array<std::uint64_t, 8> totals = {};
    for (const PerMapRecord_t& map : m_perMap) {
        for (std::size_t i = 0; i < totals.size(); ++i) {
            const unsigned kind = kTotalKind[i];
            totals[i] += map.Word(kListOffset[kind == 1 ? 0 : kind] + 4);
        }
    }
    for (std::size_t i = 0; i < totals.size(); ++i) {
        m_listTotals[i] = Saturated(totals[i]);
    }
    for (std::size_t i = 0; i < m_totalWidths.size(); ++i) {
        m_totalWidths[i] = BytesForValue(m_listTotals[4 + i]);
    }
}

void Trimmer_t::CollectRecordList(std::vector<std::uint32_t>& result, unsigned kind, std::uint32_t map) {
    if (!m_widthsReady) {
        ComputeListWidths();
    }
    Check(map <= m_perMap.size(), __FILE__, __LINE__);
    Check(kind <= 8, __FILE__, __LINE__);
    result.clear();
    const std::size_t first = map == 0 ? 0 : map - 1;
    const std::size_t last = map == 0 ? m_perMap.size() : map;
    const std::uint32_t width = m_listWidths[kListWidth[kind]];

    struct List_t {
        std::uint64_t position;
        std::uint32_t count;
    };
    std::vector<List_t> lists;
    std::uint64_t total = 0;
    for (std::size_t i = first; i < last; ++i) {
        const PerMapRecord_t& record = m_perMap[i];
        const std::uint32_t count = record.Word(kListOffset[kind == 1 ? 0 : kind] + 4);
        lists.push_back({std::uint64_t(record.header_position) + record.Word(kListOffset[kind]), count});
        total += count;
        if (kind == 7 && m_perMapExtra[i].extra_position != 0) {
            const PerMapExtra_t& extra = m_perMapExtra[i];
            const std::uint32_t offset = MDB_get_le(extra.extra.data() + 2, 4);
            lists.push_back({std::uint64_t(extra.extra_position) + offset, MDB_get_le(extra.extra.data() + 6, 4)});
        }
    }
    if (width == 0) {
        return;
    }
    // The counts come from the file: room for what the file can hold.
    result.reserve(std::min<std::uint64_t>(total, m_state.file_size / width));
    const std::uint32_t chunkBytes = width * (4096 / width);
    std::vector<std::uint8_t> chunk(chunkBytes);
    for (const List_t& list : lists) {
        const std::uint64_t bytes = std::uint64_t(list.count) * width;
        if (bytes > m_state.file_size) {
            throw Exception_t(__FILE__, __LINE__);
        }
        for (std::uint64_t done = 0; done < bytes;) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkBytes, bytes - done));
            const std::uint64_t at = list.position + done;
            ReadSource(std::int64_t(at), chunk.data(), n);
            for (std::uint32_t j = 0; j < n; j += width) {
                result.push_back(MDB_get_le(chunk.data() + j, width));
            }
            done += n;
        }
    }
    std::sort(result.begin(), result.end());
}

bool Trimmer_t::IsMapKept(std::uint32_t source_map) const { return NewMapNumber(source_map) != 0; }

std::uint32_t Trimmer_t::NewMapNumber(std::uint32_t source_map) const {
    return source_map < m_keptMaps.size() ? m_keptMaps[source_map] : 0;
}

std::uint32_t Trimmer_t::NewCityNumber(std::uint32_t source_city) const {
    const auto found = m_cityNumbers.find(source_city);
    Check(found != m_cityNumbers.end(), __FILE__, __LINE__);
    return found->second;
}

}  // namespace mdr
