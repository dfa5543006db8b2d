// The city pass (section 5) with the tables it fills for the passes after
// it, and the postal code pass (section 6).

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace mdr {

// Rewrites each kept record with its new map number, copies the item number bytes unchanged and
// drops whatever follows them. With an old map width of 2, an item width of 2 and a new map width
// of 1, a 7-byte source record becomes 3 bytes. Answers the bytes written.
std::uint32_t Trimmer_t::WriteSection6(std::uint32_t position) {
    std::vector<std::uint32_t> kept;
    CollectRecordList(kept, 4, 0);
    const MDB_mdr_section_type& source = m_state.sections[6];
    const std::uint32_t itemWidth = (Old32(109) & 3) + 1;
    // Set before the early return, so the header holds the new record size even when no postal
    // code is kept.
    SetNew16(107, m_newMapWidth + itemWidth);
    if (kept.empty()) {
        return 0;
    }
    const std::uint32_t recordSize = source.record_size;
    // Records hold at most a map number, an item number and a string offset.
    if (recordSize > 12 || recordSize < m_oldMapWidth + itemWidth) {
        throw Exception_t(__FILE__, __LINE__);
    }
    std::uint8_t record[12];
    std::uint32_t written = 0;
    std::vector<std::uint8_t> out;
    for (std::uint32_t r : kept) {
        // Record numbers count from 1; a zero would wrap in the r - 1 of the offset.
        if (r == 0 || r > source.count) {
            throw Exception_t(__FILE__, __LINE__);
        }
        ReadSource(std::int64_t(source.offset) + std::int64_t(r - 1) * recordSize, record, recordSize);
        const std::uint32_t newMap = NewMapNumber(MDB_get_le(record, m_oldMapWidth));
        if (newMap == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        out.clear();
        AppendLe(out, newMap, m_newMapWidth);
        out.insert(out.end(), record + m_oldMapWidth, record + m_oldMapWidth + itemWidth);
        WriteOutput(position + written, out.data(), static_cast<std::uint32_t>(out.size()));
        written += static_cast<std::uint32_t>(out.size());
    }
    return written;
}

// Writes the cities of one place back to back and answers their bytes. The four fields have to add
// up to the record size that WriteCities puts in the header: with widths of 2 for map, city and
// section 20, plus 3 for the label, 9 bytes.
std::uint32_t Trimmer_t::WriteCityGroup(const std::vector<CityEntry_t>& entries, std::int64_t position,
                                        unsigned city_width) {
    const std::uint32_t w20 = m_totalWidths[0];
    Check(m_newMapWidth <= 4, __FILE__, __LINE__);
    Check(city_width <= 4, __FILE__, __LINE__);
    Check(w20 <= 4, __FILE__, __LINE__);
    std::uint32_t written = 0;
    std::vector<std::uint8_t> out;
    for (const CityEntry_t& entry : entries) {
        out.clear();
        AppendLe(out, entry.map, m_newMapWidth);
        AppendLe(out, entry.city, city_width);
        AppendLe(out, entry.label, 3);
        AppendLe(out, entry.section20, w20);
        // Only the first record can carry a position; the later ones pass -1, so no other output
        // may come between them.
        WriteOutput(written == 0 ? position : -1, out.data(), static_cast<std::uint32_t>(out.size()));
        written += static_cast<std::uint32_t>(out.size());
    }
    return written;
}

// Walks the kept cities in order and holds back those of one place in a pending group, because
// their section 20 values can be settled only when the next place is known. On the way it fills
// the city, country and region tables and collects the name prefixes for a section 17 group.
std::uint32_t Trimmer_t::WriteCities(std::uint32_t position) {
    const std::uint32_t sourceFlags = Old32(95);
    Check((sourceFlags & 0x8) != 0 || SourceCount(5) == 0, __FILE__, __LINE__);
    SetNew32(95, New32(95) | 0x10);
    std::vector<std::uint32_t> kept;
    CollectRecordList(kept, 3, 0);
    const unsigned cityWidth = (sourceFlags & 3) + 1;
    const std::uint32_t w20 = m_totalWidths[0];
    SetNew16(93, m_newMapWidth + w20 + cityWidth + 3);
    // The flag announces a section 20 value in the records, so it goes when that field has no
    // width.
    if (w20 == 0) {
        SetNew32(95, New32(95) & ~0x100u);
    }
    m_cityNumbers.clear();
    if (!m_temp.f) throw Exception_t(__FILE__, __LINE__);
    if (!m_noCountries && !m_temp.d) throw Exception_t(__FILE__, __LINE__);
    if (!m_noRegions && !m_temp.e) throw Exception_t(__FILE__, __LINE__);
    if (kept.empty()) {
        return 0;
    }
    // Where a source section 5 flag says it, the cities have no entry flag
    // byte to hold bit 3; the pass needs it.
    Check((sourceFlags & 0x8) != 0, __FILE__, __LINE__);
    static const std::vector<std::uint32_t> kNone;
    const std::vector<std::uint32_t>& kept20 = m_temp.c ? *m_temp.c : kNone;
    const bool renumber = (New32(177) & 0x10) != 0;
    // Values chosen to differ from a real place, so that the first city opens a group.
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> lastPlace{~0u, ~0u, ~0u};
    std::size_t j = 0;
    std::vector<CityEntry_t> pending;
    Section17Group_t group;
    std::int64_t p = position;
    std::uint32_t written = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::uint32_t r = kept[i];
        const std::uint32_t number = static_cast<std::uint32_t>(i + 1);
        MDB_mdr5_record_type record;
        if (MDB_mdr5_read_record(&m_state, &record, r) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        if (Old32(290) != 0) {
            m_temp.f->push_back(record.streets);
        }
        const std::uint32_t newMap = NewMapNumber(record.map);
        if (newMap == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Keyed by the source record number, while the running number counts kept cities only: if
        // records 2 and 5 are kept, 5 maps to 2 when renumbering.
        m_cityNumbers[r] = renumber ? number : record.city;
        std::uint32_t city = 0, region = 0, country = 0;
        if (MDB_mdr_resolve_place(&m_state, record.map, r, &city, &region, &country, 1) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        if (!m_wideSort) {
            char name[152] = {};
            // The name call gets a pointer to its number, so it works on a copy; city itself is
            // still needed for the comparison of places below.
            std::uint32_t string = city;
            if (MDB_mdr_get_item_name(&m_state, &string, MDB_ITEM_STRING, name, 151, 0x800000) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            name[151] = 0;
            // Only the last prefix is compared, which relies on the cities coming in name order.
            // Aachen, Aalen and Bonn as cities 1 to 3 give the entries "Aa" with 1 and "Bo" with
            // 3.
            if (group.entries.empty() ||
                MDB_compare_text(&m_state.sort, name, reinterpret_cast<const char*>(group.entries.back().prefix.data()),
                                 2, 0) != 0) {
                Section17Entry_t entry;
                // The first two bytes, or fewer of a shorter name; the
                // rest of the prefix stays zero.
                std::memcpy(entry.prefix.data(), name, std::min<std::size_t>(std::strlen(name), 2));
                entry.value = number;
                group.entries.push_back(entry);
            }
        }
        std::uint32_t section20 = 0;
        if ((sourceFlags & 0x100) != 0 && record.streets != 0) {
            // Finds the first kept entry at or after the city's first street and stores its place
            // counted from 1: with 4, 9 and 12 kept, 5 gives 2, and 13 gives 0 for none. The index
            // never moves back, so the street values must not fall from one city to the next.
            while (j < kept20.size() && kept20[j] < record.streets) {
                ++j;
            }
            section20 = j < kept20.size() ? static_cast<std::uint32_t>(j + 1) : 0;
        }
        std::uint32_t label = record.label & 0x3FFFFF;
        const auto place = std::make_tuple(city, region, country);
        if (place != lastPlace) {
            // The low 22 bits hold the label; this bit marks the first city of a place. The
            // country and region tables are likewise offered only the number of a city that opens
            // a group.
            label |= 0x800000;
            lastPlace = place;
            if (!m_noCountries) m_temp.d->emplace(country, number);
            if (!m_noRegions) m_temp.e->emplace(std::make_pair(country, region), number);
            if (!pending.empty()) {
                // A group whose streets begin where the next group's do has
                // no kept streets of its own.
                if (pending.front().section20 == section20) {
                    for (CityEntry_t& entry : pending) {
                        Check(entry.section20 == section20, __FILE__, __LINE__);
                        entry.section20 = 0;
                    }
                }
                written += WriteCityGroup(pending, p, cityWidth);
                // Only the first group written starts at the section's position; the following
                // ones continue behind it.
                p = -1;
                pending.clear();
            }
        }
        // Added after the flush above, so a city that opens a new place is not written with the
        // old group.
        pending.push_back({newMap, record.city, label, static_cast<std::uint16_t>(record.place), section20});
        ReportProgressIfChanged(position + written);
    }
    // The last group has no successor to compare with, so its section 20 values are written as
    // found.
    written += WriteCityGroup(pending, p, cityWidth);
    if (!group.entries.empty()) {
        group.flags = MakeGroupFlags(static_cast<std::uint32_t>(kept.size()), 2, 2);
        group.second = 0;
        group.kind = 255;
        AddSection17Group(std::move(group));
        // Read after the group was added, so the number counts from 1: with two groups in the
        // list, 2 << 5 sets 0x40.
        SetNew32(95, New32(95) | (static_cast<std::uint32_t>(m_section17.size()) << 5));
    }
    return written;
}

}  // namespace mdr
