// Regions and countries: which per-map and global records the kept maps
// keep (sections 23, 24, 28, 29), the records rewritten with new numbers
// into the kept lists, and the place sub-indices that follow them: cities by
// country and by region, regions by country (sections 25, 26, 27) and the
// second version's bit lists 37 and 38 over the kept section 35 records.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>

namespace mdr {

namespace {

// A field that the reader sizes by a count takes at least one byte.
unsigned FieldWidth(std::uint64_t count) {
    // Capped before the narrowing, since a count of 0x100000000 would otherwise become 0 and get a
    // one-byte field.
    const std::uint32_t value = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
    return std::max<unsigned>(1, BytesForValue(value));
}

// The 1-based position of the first entry of an ascending list at or above
// the value, searched from the cursor on; 0 when none. The cursor stays
// where the search stopped.
std::uint32_t SearchOn(const std::vector<std::uint32_t>& list, std::size_t& cursor, std::uint32_t value) {
    // The search never goes back, so callers must ask for ascending values. With {3, 7, 9} and the
    // cursor at 0, the value 5 moves the cursor to 1 and answers 2; the value 10 then moves it to
    // 3, past the end, and answers 0.
    cursor = static_cast<std::size_t>(std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(cursor), list.end(),
                                                       value) -
                                      list.begin());
    return cursor < list.size() ? static_cast<std::uint32_t>(cursor + 1) : 0;
}

// The street-count start of a street-bearing record after count earlier
// street-bearing records: 1 plus their entries of the street-count list.
std::uint32_t StreetCountStart(const std::vector<std::uint32_t>& counts, std::uint32_t count, const char* file,
                               int line) {
    // With counts {4, 2, 5} and two earlier street-bearing records the start is 1 + 4 + 2 = 7.
    // Asking for more records than the list has entries fails the check rather than reading past
    // its end.
    Check(count <= counts.size(), file, line);
    std::uint64_t sum = 1;
    for (std::uint32_t i = 0; i < count; ++i) sum += counts[i];
    return static_cast<std::uint32_t>(sum);
}

// The width of the street-count start field: enough for the largest start
// the list can give, 0 without a list.
unsigned StreetCountWidth(const std::vector<std::uint32_t>& counts) {
    if (counts.empty()) {
        return 0;
    }
    std::uint64_t sum = 1;
    // The last count is left out because no record starts after it. For {200, 100, 50} the largest
    // start is 301, which needs two bytes.
    for (std::size_t i = 0; i + 1 < counts.size(); ++i) sum += counts[i];
    return FieldWidth(sum);
}

// The places of a place section (28 regions, 29 countries) that kept maps
// still hold: the numbers of the per-map records (section 23, 24) of kept
// maps go into kept; each place record whose run of per-map records, up to
// the next place's first, takes in a kept one goes to take(n, record), which
// answers MDB_OK to go on. A read's failure code ends it.
template <typename PerMap_t, typename Place_t, typename IsMapKept_t, typename Take_t>
int CollectKeptPlaces(const MDB_mdr_type& state, int perMapSection,
                      int (*readPerMap)(const MDB_mdr_type*, PerMap_t*, std::uint32_t), int placeSection,
                      int (*readPlace)(const MDB_mdr_type*, Place_t*, std::uint32_t), const IsMapKept_t& isMapKept,
                      std::vector<std::uint32_t>& kept, const Take_t& take) {
    const std::uint32_t perMapCount = state.sections[perMapSection].count;
    const std::uint32_t placeCount = state.sections[placeSection].count;
    for (std::uint32_t n = 1; n <= perMapCount; ++n) {
        PerMap_t record;
        const int rc = readPerMap(&state, &record, n);
        if (rc != MDB_OK) return rc;
        // Numbers are added in ascending order, which the binary searches here and in
        // PlaceEntryRun_t::Begin depend on.
        if (isMapKept(record.map)) kept.push_back(n);
    }
    Place_t next;
    // Reads run one place ahead: the record fetched to find where a run ends becomes the current
    // record of the next round, so no place is read twice.
    if (placeCount > 0) {
        const int rc = readPlace(&state, &next, 1);
        if (rc != MDB_OK) return rc;
    }
    for (std::uint32_t n = 1; n <= placeCount; ++n) {
        const Place_t record = next;
        // The last place's run goes on to the end of the per-map section. The sum is 64-bit so
        // that the largest possible count does not wrap to 0.
        std::uint64_t end = std::uint64_t(perMapCount) + 1;
        if (n < placeCount) {
            const int rc = readPlace(&state, &next, n + 1);
            if (rc != MDB_OK) return rc;
            end = next.first_per_map;
        }
        const auto first = std::lower_bound(kept.begin(), kept.end(), record.first_per_map);
        // The run is half open. For a place starting at 4 with the next at 7, kept records {2, 5,
        // 8} give 5 and the place stays; {2, 8} give 8 and it is passed over.
        if (first == kept.end() || *first >= end) {
            continue;
        }
        const int rc = take(n, record);
        if (rc != MDB_OK) return rc;
    }
    return MDB_OK;
}

// The entries of the kept place records of section 28 or 29 as they are
// built, and what they are built from: the kept per-map records (of
// perMapCount in the source) and the kept streets, searched when the records
// list streets, the street-count list (unused with a wide sort).
struct PlaceEntryRun_t {
    // The lists are held by reference and must outlive the run. Both callers fill the struct by
    // position in braces, so a change in the order of the fields must be made there as well.
    const std::vector<std::uint32_t>& keptPerMap;
    const std::vector<std::uint32_t>& keptStreets;
    bool streets;
    const std::vector<std::uint32_t>& counts;
    bool wideSort;
    std::uint32_t perMapCount;
    std::uint32_t placeCount;
    std::vector<PlaceEntry_t> entries = {};
    std::size_t streetCursor = 0;
    // How many entries before the latest one still have a first street; it selects how far
    // StreetCountStart sums.
    std::uint32_t streetBearing = 0;

    // Place record n's entry, begun: its first kept per-map record and first
    // kept street, with the street-count start; a first street the entry
    // before shares is taken from that one. Answers the source number of the
    // first kept per-map record.
    template <typename Place_t>
    std::uint32_t Begin(const MDB_mdr_type& state, int (*read)(const MDB_mdr_type*, Place_t*, std::uint32_t),
                        std::uint32_t n, PlaceEntry_t& entry) {
        Place_t record, next;
        if (read(&state, &record, n) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
        std::uint64_t end = std::uint64_t(perMapCount) + 1;
        if (n < placeCount) {
            if (read(&state, &next, n + 1) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
            end = next.first_per_map;
        }
        const auto first = std::lower_bound(keptPerMap.begin(), keptPerMap.end(), record.first_per_map);
        // Holds for numbers that CollectKeptPlaces handed to take, as long as the list of kept
        // per-map records is still the one built with them.
        Check(first != keptPerMap.end() && *first < end, __FILE__, __LINE__);
        entry.first_per_map = static_cast<std::uint32_t>(first - keptPerMap.begin() + 1);
        // A source record without streets is not searched for, so it leaves the cursor alone. A
        // record whose streets were all dropped lands on the first kept street of a later place,
        // which the comparison below sorts out.
        if (streets && record.first_street != 0) {
            entry.first_street = SearchOn(keptStreets, streetCursor, record.first_street);
        }
        if (!entries.empty()) {
            PlaceEntry_t& held = entries.back();
            // Two entries landing on the same kept street means the earlier one kept none of its
            // own, so it gives the street up. For first streets 1, 1 and 4, the first entry is
            // cleared, the second starts at count 1, and the third at 1 + counts[0]. Entries that
            // were cleared do not add to streetBearing.
            if (entry.first_street == held.first_street) {
                held.first_street = 0;
                held.street_count_start = 0;
            } else if (held.first_street != 0) {
                ++streetBearing;
            }
        }
        if (entry.first_street != 0 && !wideSort) {
            entry.street_count_start =
                entries.empty() ? 1 : StreetCountStart(counts, streetBearing, __FILE__, __LINE__);
        }
        return *first;
    }
};

}  // namespace

// ------------------------------------------------------------- collection

int Trimmer_t::CollectRegions(bool place_records) {
    // The caller must have allocated both lists: i receives the kept section 23 numbers, j the
    // numbers of the section 28 regions that survive. With place_records, m_places is rebuilt as
    // well, replacing what CollectCountries may have put there. A failing read returns its code
    // and leaves the lists partly filled.
    Check(m_temp.i && m_temp.j, __FILE__, __LINE__);
    if (place_records) m_places.clear();
    m_temp.i->clear();
    m_temp.j->clear();
    const auto isMapKept = [this](std::uint32_t map) { return IsMapKept(map); };
    const int status = CollectKeptPlaces(
        m_state, 23, &MDB_mdr23_read_record, 28, &MDB_mdr28_read_record, isMapKept, *m_temp.i,
        [&](std::uint32_t n, const MDB_mdr28_record_type& record) -> int {
            m_temp.j->push_back(n);
            // One entry is added for each kept region, 0 included, in step with j. The list is
            // optional and, unlike i and j, is not cleared here.
            if (m_temp.f) m_temp.f->push_back(record.first_street);
            if (!place_records) return MDB_OK;
            PlaceRecord_t place;
            place.source_number = n;
            MDB_mdr23_record_type perMap;
            // The keys come from the region's first per-map record in the source, even if that
            // record's map is dropped. WriteRegionSections resolves them from the first kept one
            // instead.
            int rc = MDB_mdr23_read_record(&m_state, &perMap, record.first_per_map);
            if (rc != MDB_OK) return rc;
            std::uint32_t city = 0;
            rc = MDB_mdr_resolve_place(&m_state, perMap.map, perMap.region, &city, &place.region_key,
                                       &place.country_key, 0);
            if (rc != MDB_OK) return rc;
            std::uint32_t country = 0, ignored = 0;
            rc = MDB_mdr_resolve_place(&m_state, perMap.map, perMap.country | MDB_PARENT_IS_COUNTRY, &ignored,
                                       &ignored, &country, 0);
            if (rc != MDB_OK) return rc;
            // The country is resolved a second time through its own number, and the two answers
            // must agree. A per-map country of 0 is exempt from the comparison.
            if (perMap.country != 0 && country != place.country_key) {
                throw Exception_t(__FILE__, __LINE__);
            }
            place.first_street = record.first_street;
            place.first_list_entry = record.first_city;
            // Bit 7 and bit 6 take the two marks and the low six bits the value: a set first mark,
            // a clear second mark and the value 5 give 0x85.
            place.flag_byte = static_cast<std::uint8_t>((record.primary_mark != 0 ? 0x80 : 0) |
                                                        (record.second_mark != 0 ? 0x40 : 0) | (record.value & 0x3F));
            place.parent_number = record.primary;
            place.section42 = record.section42;
            m_places.push_back(place);
            return MDB_OK;
        });
    if (status != MDB_OK) return status;
    if (place_records) {
        // Only possible once m_places is complete, since it fills in the lengths of the records
        // already there.
        MeasurePlaceRanges(28);
    }
    return MDB_OK;
}

// The counterpart of CollectRegions over sections 24 and 29, with m and n in place of i and j.
// Countries also carry a second first street, which goes to the optional list g and into the place
// record.
int Trimmer_t::CollectCountries(bool place_records) {
    Check(m_temp.m && m_temp.n, __FILE__, __LINE__);
    if (place_records) m_places.clear();
    m_temp.m->clear();
    m_temp.n->clear();
    const auto isMapKept = [this](std::uint32_t map) { return IsMapKept(map); };
    const int status = CollectKeptPlaces(
        m_state, 24, &MDB_mdr24_read_record, 29, &MDB_mdr29_read_record, isMapKept, *m_temp.m,
        [&](std::uint32_t n, const MDB_mdr29_record_type& record) -> int {
            m_temp.n->push_back(n);
            if (m_temp.f) m_temp.f->push_back(record.first_street);
            if (m_temp.g) m_temp.g->push_back(record.second_first_street);
            if (!place_records) return MDB_OK;
            PlaceRecord_t place;
            place.source_number = n;
            // A country entry has no region to resolve, so the key is set to all ones rather than
            // to a number.
            place.region_key = 0xFFFFFFFFu;
            MDB_mdr24_record_type perMap;
            int rc = MDB_mdr24_read_record(&m_state, &perMap, record.first_per_map);
            if (rc != MDB_OK) return rc;
            std::uint32_t ignored = 0;
            rc = MDB_mdr_resolve_place(&m_state, perMap.map, perMap.country | MDB_PARENT_IS_COUNTRY, &ignored,
                                       &ignored, &place.country_key, 0);
            if (rc != MDB_OK) return rc;
            place.first_street = record.first_street;
            place.second_first_street = record.second_first_street;
            place.first_list_entry = record.first_city;
            place.flag_byte = static_cast<std::uint8_t>((record.primary_mark != 0 ? 0x80 : 0) |
                                                        (record.second_mark != 0 ? 0x40 : 0) | (record.value & 0x3F));
            place.parent_number = record.primary;
            m_places.push_back(place);
            return MDB_OK;
        });
    if (status != MDB_OK) return status;
    if (place_records) {
        MeasurePlaceRanges(29);
    }
    return MDB_OK;
}

// The lengths of the place records' street and list ranges: each up to the
// start of the next record of the source section that has one, or to the
// end of its list.
void Trimmer_t::MeasurePlaceRanges(int section) {
    const bool regions = section == 28;
    const std::uint32_t count = m_state.sections[section].count;
    const std::uint32_t streets = m_state.sections[regions ? 21 : 22].count;
    const std::uint32_t listBits = regions ? Old16(548) : Old16(562);
    // The list's size is stored in bits, so dividing by the entry width gives the entries; a width
    // of 0 counts as an empty list and avoids dividing by zero. These are the fields WriteBitList
    // reads through its descriptors 540 and 554.
    const std::uint32_t listEntries = listBits == 0 ? 0 : Old32(regions ? 544 : 558) / listBits;
    for (PlaceRecord_t& place : m_places) {
        std::uint32_t streetEnd = 0, secondEnd = 0, listEnd = 0;
        // The search walks the source section, not m_places, because a dropped place ends the
        // range before it just as a kept one does. It stops once the needed ends are found; the
        // second street end matters for countries only.
        for (std::uint32_t n = place.source_number + 1; n <= count && (streetEnd == 0 || listEnd == 0 ||
                                                                        (!regions && secondEnd == 0));
             ++n) {
            std::uint32_t first = 0, second = 0, list = 0;
            if (regions) {
                MDB_mdr28_record_type record;
                if (MDB_mdr28_read_record(&m_state, &record, n) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
                first = record.first_street;
                list = record.first_city;
            } else {
                MDB_mdr29_record_type record;
                if (MDB_mdr29_read_record(&m_state, &record, n) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
                first = record.first_street;
                second = record.second_first_street;
                list = record.first_city;
            }
            // A first number of 0 means the record has no range of its own, so the search goes on
            // to a later record.
            if (streetEnd == 0 && first != 0) streetEnd = first;
            if (secondEnd == 0 && second != 0) secondEnd = second;
            if (listEnd == 0 && list != 0) listEnd = list;
        }
        // With start 5 and end 9 the length is 4. With no later start and a total of 12, the range
        // runs to 13 and the length is 8. A missing start, or an end at or before the start, gives
        // 0.
        const auto length = [](std::uint32_t start, std::uint32_t end, std::uint32_t total) {
            if (start == 0) return 0u;
            const std::uint64_t stop = end != 0 ? end : std::uint64_t(total) + 1;
            return stop > start ? static_cast<std::uint32_t>(stop - start) : 0u;
        };
        place.street_count = length(place.first_street, streetEnd, streets);
        place.second_street_count = length(place.second_first_street, secondEnd, streets);
        place.list_entry_count = length(place.first_list_entry, listEnd, listEntries);
    }
}

// ------------------------------------------------------- per-map records

std::uint32_t Trimmer_t::WriteRegionsPerMap(std::uint32_t position) {
    // Relies on CollectRegions having filled i. Records are written in that order, with the map
    // renumbered and the region and country numbers kept, since those are looked up together with
    // the map.
    Check(m_temp.i != nullptr, __FILE__, __LINE__);
    const std::uint32_t source = m_state.sections[23].record_size;
    // Guards the unsigned subtraction that follows. A 10-byte record whose map number shrinks from
    // 2 bytes to 1 becomes 9 bytes.
    Check(source + m_newMapWidth >= m_oldMapWidth, __FILE__, __LINE__);
    const std::uint32_t recordSize = source + m_newMapWidth - m_oldMapWidth;
    // A record holds at least the map number, both place numbers and the
    // label.
    if (recordSize < m_newMapWidth + 7u) {
        throw Exception_t(__FILE__, __LINE__);
    }
    SetNew16(336, recordSize);
    std::pair<std::uint32_t, std::uint32_t> last{0, 0};
    std::uint32_t written = 0;
    std::vector<std::uint8_t> out;
    for (std::uint32_t n : *m_temp.i) {
        MDB_mdr23_record_type record;
        if (MDB_mdr23_read_record(&m_state, &record, n) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
        std::uint32_t city = 0, region = 0, country = 0;
        if (MDB_mdr_resolve_place(&m_state, record.map, record.region, &city, &region, &country, 0) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        std::uint32_t label = record.label & 0x3FFFFF;
        // The top label bit marks the first record of a run with equal keys. It is worked out
        // afresh because the record that carried it may have been dropped: keys (4,1), (4,1),
        // (5,1) mark the first and third records.
        if (std::make_pair(region, country) != last) {
            label |= 0x800000;
            last = {region, country};
        }
        out.clear();
        AppendLe(out, NewMapNumber(record.map), m_newMapWidth);
        AppendLe(out, record.region, 2);
        AppendLe(out, record.country, 2);
        AppendLe(out, label, 3);
        // A record longer than the four fields is filled up with zeros; the source's further bytes
        // are not carried over.
        out.resize(recordSize, 0);
        // Only the first record names an offset; the rest pass -1 and count on following directly
        // after the write before.
        WriteOutput(written == 0 ? std::int64_t(position) : -1, out.data(), recordSize);
        written += recordSize;
        ReportProgressIfChanged(position + written);
    }
    // WriteCitiesByRegion takes its entry width from here, so it has to come after this method.
    m_recordWidths[1] = static_cast<std::uint8_t>(FieldWidth(m_temp.e ? m_temp.e->size() : 0));
    return written;
}

std::uint32_t Trimmer_t::WriteCountriesPerMap(std::uint32_t position) {
    Check(m_temp.m != nullptr, __FILE__, __LINE__);
    const std::uint32_t source = m_state.sections[24].record_size;
    Check(source + m_newMapWidth >= m_oldMapWidth, __FILE__, __LINE__);
    // The same size change as for regions; the minimum below is the map number, 2 bytes of country
    // and 3 of label.
    const std::uint32_t recordSize = source + m_newMapWidth - m_oldMapWidth;
    if (recordSize < m_newMapWidth + 5u) {
        throw Exception_t(__FILE__, __LINE__);
    }
    SetNew16(350, recordSize);
    std::uint32_t last = 0;
    std::uint32_t written = 0;
    std::vector<std::uint8_t> out;
    for (std::uint32_t n : *m_temp.m) {
        MDB_mdr24_record_type record;
        if (MDB_mdr24_read_record(&m_state, &record, n) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
        std::uint32_t city = 0, region = 0, country = 0;
        if (MDB_mdr_resolve_place(&m_state, record.map, record.country | MDB_PARENT_IS_COUNTRY, &city, &region,
                                  &country, 0) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        std::uint32_t label = record.label & 0x3FFFFF;
        // Here the run is decided by the resolved country alone, not by the number stored in the
        // record, which belongs to its map.
        if (country != last) {
            label |= 0x800000;
            last = country;
        }
        out.clear();
        AppendLe(out, NewMapNumber(record.map), m_newMapWidth);
        AppendLe(out, record.country, 2);
        AppendLe(out, label, 3);
        out.resize(recordSize, 0);
        WriteOutput(written == 0 ? std::int64_t(position) : -1, out.data(), recordSize);
        written += recordSize;
        ReportProgressIfChanged(position + written);
    }
    // Read back by WriteCitiesByCountry as the width of its entries.
    m_recordWidths[0] = static_cast<std::uint8_t>(FieldWidth(m_temp.d ? m_temp.d->size() : 0));
    return written;
}

// --------------------------------------------------------- global records

void Trimmer_t::WriteRegionSections(std::uint32_t position, std::uint32_t& per_map, std::uint32_t& global) {
    // Zeroed first so that an early return reports two empty sections. The global records go
    // directly after the per-map ones. Run this before WriteCountrySections, which counts a
    // country's regions in the table k filled here.
    per_map = global = 0;
    if (m_noRegions || m_state.sections[23].count == 0) {
        return;
    }
    Check(m_temp.i && m_temp.j && m_temp.l && m_temp.b, __FILE__, __LINE__);
    per_map = WriteRegionsPerMap(position);
    const std::vector<std::uint32_t>& kept23 = *m_temp.i;
    const std::vector<std::uint32_t>& counts = *m_temp.b;
    std::vector<std::uint32_t> kept21;
    CollectRecordList(kept21, 6, 0);
    const bool streets = (Old32(408) & 0x2) != 0;
    const unsigned w1 = FieldWidth(kept23.size());
    // A width of 0 leaves the street field out when the source flag says the records list no
    // streets.
    const unsigned w2 = streets ? FieldWidth(kept21.size()) : 0;
    const unsigned w4 = m_wideSort ? 0 : StreetCountWidth(counts);
    // The reader takes the street-count start's width from two flag bits.
    if (w4 > 3) {
        throw Exception_t(__FILE__, __LINE__);
    }
    PlaceEntryRun_t run{kept23, kept21, streets, counts, m_wideSort, m_state.sections[23].count,
                        m_state.sections[28].count};
    // The running 1-based start of each region's cities in the list that WriteCitiesByRegion
    // writes. Regions with 3, 0 and 2 cities get 1, no start and 4.
    std::uint32_t nextCity = 1;
    for (std::uint32_t n : *m_temp.j) {
        PlaceEntry_t entry;
        const std::uint32_t first = run.Begin(m_state, &MDB_mdr28_read_record, n, entry);
        // The region's keys, as its first kept per-map record resolves them.
        MDB_mdr23_record_type perMap;
        if (MDB_mdr23_read_record(&m_state, &perMap, first) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
        std::uint32_t city = 0, region = 0, country = 0;
        if (MDB_mdr_resolve_place(&m_state, perMap.map, perMap.region, &city, &region, &country, 0) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const std::pair<std::uint32_t, std::uint32_t> key{country, region};
        const std::size_t cities = m_temp.e ? m_temp.e->count(key) : 0;
        if (cities != 0) {
            entry.first_city = nextCity;
            nextCity += static_cast<std::uint32_t>(cities);
        }
        run.entries.push_back(entry);
        // Keys are kept in the order of the records, also for regions without cities.
        // WriteCitiesByRegion walks them in this order, and the first_city values are right only
        // if it does.
        m_temp.l->push_back(key);
        // The size is taken after the push, so the region's new number is 1-based. Filed under its
        // country, it later feeds WriteRegionsByCountry.
        if (!m_noCountries && m_temp.k) {
            m_temp.k->emplace(country, static_cast<std::uint32_t>(run.entries.size()));
        }
        ReportProgressIfChanged(position + per_map);
    }
    // The two width bits are cleared and then set, leaving the other bits of the new flags alone;
    // a width of 2 sets 0x10.
    SetNew32(408, (New32(408) & ~(0x3u << 3)) | (w4 << 3));
    // The records wait until the loop is over because Begin may still clear the street of the
    // entry before.
    if (!run.entries.empty()) {
        global = WriteRegionRecords(run.entries, position + per_map, w1, w2, w4);
    }
}

void Trimmer_t::WriteCountrySections(std::uint32_t position, std::uint32_t& per_map, std::uint32_t& global) {
    // Must follow CollectCountries, and WriteRegionSections when there are regions, as table k
    // gives both the width set below and the number of regions per country.
    per_map = global = 0;
    if (m_noCountries || m_state.sections[29].count == 0) {
        return;
    }
    Check(m_temp.m && m_temp.n && m_temp.p && m_temp.b, __FILE__, __LINE__);
    per_map = WriteCountriesPerMap(position);
    if (!m_noRegions) {
        m_recordWidths[2] = static_cast<std::uint8_t>(FieldWidth(m_temp.k ? m_temp.k->size() : 0));
    }
    const std::vector<std::uint32_t>& kept24 = *m_temp.m;
    const std::vector<std::uint32_t>& counts = *m_temp.b;
    std::vector<std::uint32_t> kept22;
    CollectRecordList(kept22, 7, 0);
    const bool streets = (Old32(422) & 0x2) != 0;
    const unsigned w1 = FieldWidth(kept24.size());
    const unsigned w2 = streets ? FieldWidth(kept22.size()) : 0;
    const unsigned w5 = m_wideSort ? 0 : StreetCountWidth(counts);
    // The width has only two flag bits here as well, so 3 bytes is the most the header can
    // express.
    if (w5 > 3) {
        throw Exception_t(__FILE__, __LINE__);
    }
    PlaceEntryRun_t run{kept24, kept22, streets, counts, m_wideSort, m_state.sections[24].count,
                        m_state.sections[29].count};
    std::uint32_t nextCity = 1, nextRegion = 1;
    for (std::uint32_t n : *m_temp.n) {
        PlaceEntry_t entry;
        const std::uint32_t first = run.Begin(m_state, &MDB_mdr29_read_record, n, entry);
        MDB_mdr24_record_type perMap;
        if (MDB_mdr24_read_record(&m_state, &perMap, first) != MDB_OK) throw Exception_t(__FILE__, __LINE__);
        std::uint32_t city = 0, region = 0, country = 0;
        if (MDB_mdr_resolve_place(&m_state, perMap.map, perMap.country | MDB_PARENT_IS_COUNTRY, &city, &region,
                                  &country, 0) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const std::size_t cities = m_temp.d ? m_temp.d->count(country) : 0;
        if (cities != 0) {
            entry.first_city = nextCity;
            nextCity += static_cast<std::uint32_t>(cities);
        }
        // Region starts are counted like city starts: countries with 2 and 3 regions get 1 and 3,
        // matching the order in which WriteRegionsByCountry lists them.
        if (!m_noRegions) {
            const std::size_t regions = m_temp.k ? m_temp.k->count(country) : 0;
            if (regions != 0) {
                entry.first_region = nextRegion;
                nextRegion += static_cast<std::uint32_t>(regions);
            }
        }
        run.entries.push_back(entry);
        // This order drives both lists by country, so it has to stay in step with the entries.
        m_temp.p->push_back(country);
        ReportProgressIfChanged(position + per_map);
    }
    // The country flags hold the width one bit higher than the region flags do, in bits 4 and 5; a
    // width of 2 sets 0x20.
    SetNew32(422, (New32(422) & ~(0x3u << 4)) | (w5 << 4));
    if (!run.entries.empty()) {
        global = WriteCountryRecords(run.entries, position + per_map, w1, w2, w5);
    }
}

// --------------------------------------------------------- sub-indices

namespace {

// The values of a multimap under each key in turn, each in width bytes.
template <typename Key_t>
std::vector<std::uint8_t> ListByKeys(const std::vector<Key_t>& keys, const std::multimap<Key_t, std::uint32_t>* table,
                                     unsigned width) {
    // Output follows the order of the keys, not that of the table, and values under one key keep
    // their insertion order. Keys {7, 3} with 7 holding 2 and 5, and 3 holding 1, give 2, 5, 1. A
    // key without values adds nothing.
    std::vector<std::uint8_t> out;
    if (table == nullptr) {
        return out;
    }
    for (const Key_t& key : keys) {
        const auto [begin, end] = table->equal_range(key);
        for (auto it = begin; it != end; ++it) AppendLe(out, it->second, width);
    }
    return out;
}

}  // namespace

// Comes after WriteCountrySections, which leaves the key order in p and the width in
// m_recordWidths.
std::uint32_t Trimmer_t::WriteCitiesByCountry(std::uint32_t position) {
    if (m_noCountries) {
        return 0;
    }
    static const std::vector<std::uint32_t> kNone;
    const unsigned width = m_recordWidths[0];
    const std::vector<std::uint8_t> out = ListByKeys(m_temp.p ? *m_temp.p : kNone, m_temp.d.get(), width);
    SetNew16(364, width);
    // The width and the flag are set even when the list turns out empty; only a trim without
    // countries leaves them untouched.
    SetNew32(422, New32(422) | 0x4);
    if (!out.empty()) WriteOutput(position, out.data(), static_cast<std::uint32_t>(out.size()));
    return static_cast<std::uint32_t>(out.size());
}

// Needs both kinds of place: the regions come from table k of WriteRegionSections, the country
// order from p of WriteCountrySections.
std::uint32_t Trimmer_t::WriteRegionsByCountry(std::uint32_t position) {
    if (m_noCountries || m_noRegions) {
        return 0;
    }
    static const std::vector<std::uint32_t> kNone;
    const unsigned width = m_recordWidths[2];
    const std::vector<std::uint8_t> out = ListByKeys(m_temp.p ? *m_temp.p : kNone, m_temp.k.get(), width);
    SetNew16(378, width);
    SetNew32(422, New32(422) | 0x8);
    if (!out.empty()) WriteOutput(position, out.data(), static_cast<std::uint32_t>(out.size()));
    return static_cast<std::uint32_t>(out.size());
}

// Uses the keys that WriteRegionSections stored in l. They pair country with region in that order,
// and table e must be keyed the same way for the lookups to match.
std::uint32_t Trimmer_t::WriteCitiesByRegion(std::uint32_t position) {
    if (m_noRegions) {
        return 0;
    }
    static const std::vector<std::pair<std::uint32_t, std::uint32_t>> kNone;
    const unsigned width = m_recordWidths[1];
    const std::vector<std::uint8_t> out = ListByKeys(m_temp.l ? *m_temp.l : kNone, m_temp.e.get(), width);
    SetNew16(392, width);
    SetNew32(408, New32(408) | 0x4);
    if (!out.empty()) WriteOutput(position, out.data(), static_cast<std::uint32_t>(out.size()));
    return static_cast<std::uint32_t>(out.size());
}

// The entries of a bit list that name kept section 35 records, renumbered
// to the records' new numbers; the size in bits.
std::uint32_t Trimmer_t::WriteBitList(std::uint32_t position, std::uint32_t descriptor, bool absent,
                                      std::vector<std::uint32_t>& kept) {
    // Without kept section 35 records no entry could survive, so it returns before changing the
    // descriptor. The list t is the one WritePackedSection35 collects, so that method goes first.
    if (absent || !m_temp.t || m_temp.t->empty()) {
        return 0;
    }
    const std::vector<std::uint32_t>& renumbered = *m_temp.t;
    const unsigned w = BitsFor(renumbered.size());
    SetNew16(descriptor + 8, w);
    const unsigned sourceBits = Old16(descriptor + 8);
    // The descriptor holds a byte offset, then a size in bits at +4 and the entry width at +8. A
    // list of 100 bits with 12-bit entries has 8 entries, and the last 4 bits are ignored.
    const std::uint32_t count = sourceBits == 0 ? 0 : Old32(descriptor + 4) / sourceBits;
    // Entries wider than a record number are damage.
    if (sourceBits > 32 && count > 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    BitReader_t reader;
    if (count > 0 && !reader.Open(m_indexFile, std::uint64_t(Old32(descriptor)) * 8)) {
        throw Exception_t(__FILE__, __LINE__);
    }
    BitWriter_t writer;
    ByteWindow_t& bytes = writer.Bytes();
    for (std::uint32_t i = 1; i <= count; ++i) {
        std::uint64_t value = 0;
        if (!reader.Read(value, sourceBits)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const SearchResult_t found = FindInSortedList(renumbered, static_cast<std::uint32_t>(value));
        if (!found.found) {
            continue;
        }
        // The entry's 1-based source position is noted in step with the output, so the place of a
        // number in kept is also the entry's place in the new list.
        kept.push_back(i);
        writer.Put(found.position, w);
        // Out 512 bytes at a time once 513 whole bytes are held.
        while (writer.TotalBits() - bytes.Dropped() * 8 >= 4104) {
            WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(), 512);
            bytes.Drop(512);
        }
        ReportProgressIfChanged(position + static_cast<std::uint32_t>(bytes.Dropped()));
    }
    // Taken before the last byte is filled up, because the size in the answer is in bits.
    const std::uint64_t bits = writer.TotalBits();
    writer.Pad();
    if (bytes.Held() > 0) {
        WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(),
                    static_cast<std::uint32_t>(bytes.Held()));
    }
    return static_cast<std::uint32_t>(bits);
}

std::uint32_t Trimmer_t::WriteBitList38(std::uint32_t position) {
    std::vector<std::uint32_t> local;
    // The local list only stands in when the caller has not allocated r; the positions gathered in
    // it are then dropped on return.
    return WriteBitList(position, 554, m_noCountries, m_temp.r ? *m_temp.r : local);
}

std::uint32_t Trimmer_t::WriteBitList37(std::uint32_t position) {
    std::vector<std::uint32_t> local;
    // Works like WriteBitList38, but for regions, with the kept positions going to q.
    return WriteBitList(position, 540, m_noRegions, m_temp.q ? *m_temp.q : local);
}

}  // namespace mdr
