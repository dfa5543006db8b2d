// The second version's place level: the kept states or countries get their
// new street ranges and bit-list ranges, their street-name prefix data, the
// place records of sections 28 and 29 behind the per-map sections 23 and 24
// with the state and country name filters, and the country pairs of
// section 43.

#include "MDR_BloomFilter.h"
#include "MDR_SecondVersion.h"
#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>

namespace mdr {

namespace {

// A name through the reader's item names: a string offset, in the form the
// flags ask for, always as bytes: the filters hash the bytes a reader types,
// and a wide form would end the name after its first letter.
bool FetchName(MDB_mdr_type& state, std::uint32_t string, std::uint32_t flags, std::string& name) {
    char buffer[152] = {};
    // On failure `name` keeps its old value, so callers must test the result before using it. The
    // call is told of 151 bytes while the buffer holds 152, which leaves the last byte for the
    // terminator set below.
    if (MDB_mdr_get_item_name(&state, &string, MDB_ITEM_STRING, buffer, 151, flags | MDB_LBL_NARROW) != MDB_OK) {
        return false;
    }
    buffer[151] = 0;
    name = buffer;
    return true;
}

// Appends a kept state's (country key, region key) to the region key list,
// held as pairs or as two words in turn.
template <typename List_t>
void AppendKeyPair(List_t& list, std::uint32_t country, std::uint32_t region) {
    // The choice is made at compile time from the list's element type, so only the branch that
    // compiles for that type is instantiated. Both forms keep the country ahead of the region.
    if constexpr (std::is_same_v<typename List_t::value_type, std::uint32_t>) {
        list.push_back(country);
        list.push_back(region);
    } else {
        list.emplace_back(country, region);
    }
}

// Counts the entries of a kept list from the cursor on that lie below end.
std::uint32_t CountBelow(const std::vector<std::uint32_t>& list, std::size_t& cursor, std::uint64_t end) {
    // The list must be ascending, and callers must ask for their ranges in ascending order,
    // because the cursor never moves back. There is no lower bound: whatever lies between the
    // cursor and `end` counts. With the list {3, 4, 9}, cursor 0 and end 9, the result is 2 and
    // the cursor stops at 2, ready for the next range. `end` has 64 bits so that a first number
    // plus a count cannot wrap.
    std::uint32_t count = 0;
    while (cursor < list.size() && list[cursor] < end) {
        ++cursor;
        ++count;
    }
    return count;
}

}  // namespace

// The width is taken from the largest zero-based index, n - 1, so 5 entries ask BitsFor about 4.
// Counts of 0 and 1 still give one bit, which also keeps n - 1 from wrapping at zero.
std::uint8_t BitsForCount(std::uint32_t n) {
    return n <= 1 ? 1 : static_cast<std::uint8_t>(BitsFor(n - 1));
}

// Packs the prefix layout into one word: bit 0 marks that prefixes exist, bits 1-2 hold the index
// width less 1, bits 3-7 the whole entry size less 2, and bits 8-11 the prefix length less 1.
// Length 4 with index width 2 gives 1 + (1 << 1) + (4 << 3) + (3 << 8) = 0x323. A length of 0
// returns before the index width is looked at, so that width need not be set for places without
// prefixes.
std::uint16_t PlacePrefixWord(std::uint8_t prefix_length, std::uint8_t index_width) {
    if (prefix_length == 0) {
        return 0;
    }
    return static_cast<std::uint16_t>(1u | ((index_width - 1u) & 3) << 1 | ((prefix_length + index_width - 2u) & 31) << 3 |
                                      ((prefix_length - 1u) & 15) << 8);
}

// A field is at least one byte wide, even when its largest value is 0.
std::uint8_t ReaderBytes(std::uint32_t value) { return std::max<std::uint8_t>(1, BytesForValue(value)); }

// ---------------------------------------------------------------- renumbering

void Trimmer_t::RenumberCountryPlaces() {
    if (m_places.empty()) {
        SetNew32(640, 0);
        return;
    }
    Check(m_temp.o && m_temp.r, __FILE__, __LINE__);
    const std::vector<std::uint32_t>& streets = *m_temp.o;
    // The second ranges lie first in the kept list: one cursor runs on
    // from them into the first ranges.
    std::size_t cursor = 0;
    std::uint32_t secondTotal = 0;
    for (PlaceRecord_t& place : m_places) {
        if (place.second_first_street == 0) {
            continue;
        }
        // Positions in the new lists are one-based, so that 0 can stand for no range. The start is
        // noted before CountBelow moves the cursor. For kept streets {2, 5, 11} and a second range
        // of 5 streets from 1, the end is 6: the place gets start 1 and count 2, and the next
        // range starts at 3.
        place.new_second_first_street = static_cast<std::uint32_t>(cursor + 1);
        const std::uint32_t count =
            CountBelow(streets, cursor, std::uint64_t(place.second_first_street) + place.second_street_count);
        place.new_second_street_count = count;
        // The start was set before the count was known, so it is taken back when none of the
        // range's streets were kept.
        if (count == 0) {
            place.new_second_first_street = 0;
        }
        secondTotal += count;
    }
    SetNew32(640, secondTotal);
    // The cursor is handed on rather than reset: the first ranges are numbered in the same list,
    // straight after the last second range.
    RenumberPlaceRanges(streets, *m_temp.r, cursor);
}

void Trimmer_t::RenumberStatePlaces() {
    if (m_places.empty()) {
        return;
    }
    Check(m_temp.h && m_temp.q, __FILE__, __LINE__);
    // States have no second ranges here, so their first ranges start at the head of the kept list.
    std::size_t cursor = 0;
    RenumberPlaceRanges(*m_temp.h, *m_temp.q, cursor);
}

// Turns source ranges into ranges over the kept lists, for streets and for list entries. It relies
// on m_places being in the order of the source ranges, since both cursors only run forward. The
// street cursor belongs to the caller, as countries have already used up part of the list; the
// list cursor starts at 0.
void Trimmer_t::RenumberPlaceRanges(const std::vector<std::uint32_t>& streets, const std::vector<std::uint32_t>& lists,
                                    std::size_t& cursor) {
    std::map<std::uint32_t, std::uint32_t> primaries;
    std::size_t listCursor = 0;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        PlaceRecord_t& place = m_places[i];
        // Only places without a parent go into the map, keyed by source number with their
        // one-based position among the kept places as the value.
        if (place.parent_number == 0) {
            primaries[place.source_number] = static_cast<std::uint32_t>(i + 1);
        }
        place.new_first_street = 0;
        place.new_street_count = 0;
        if (place.street_count != 0) {
            const std::uint32_t first = static_cast<std::uint32_t>(cursor + 1);
            const std::uint32_t count =
                CountBelow(streets, cursor, std::uint64_t(place.first_street) + place.street_count);
            // An emptied range keeps start 0 and leaves street_count_bits as it was.
            if (count != 0) {
                place.new_first_street = first;
                place.street_count_bits = BitsForCount(count);
            }
            place.new_street_count = count;
        }
        place.new_first_list_entry = 0;
        place.new_list_entry_count = 0;
        // A place without list entries is passed over and leaves the list cursor where it is.
        if (place.list_entry_count != 0) {
            const std::uint32_t first = static_cast<std::uint32_t>(listCursor + 1);
            const std::uint32_t count =
                CountBelow(lists, listCursor, std::uint64_t(place.first_list_entry) + place.list_entry_count);
            place.new_first_list_entry = count != 0 ? first : 0;
            place.new_list_entry_count = count;
        }
    }
    // Parents are looked up in a second pass because a parent may stand after its child in
    // m_places. Index 0 means the parent was not kept; the place writers refuse a place that lacks
    // the 0x80 flag and has no parent index.
    for (PlaceRecord_t& place : m_places) {
        if (place.parent_number != 0) {
            const auto found = primaries.find(place.parent_number);
            place.parent_index = found == primaries.end() ? 0 : found->second;
        }
    }
}

// ------------------------------------------------------- street prefix data

std::uint32_t Trimmer_t::BuildStreetPrefixes() {
    // Needs the renumbered street ranges, so it must run after the renumbering, and before the
    // place writers, which store the offsets, lengths and index widths set here. The result is the
    // size in bytes of the prefix data for all kept places.
    const bool countries = m_noRegions;
    const std::vector<std::uint32_t>* streets = countries ? m_temp.o.get() : m_temp.h.get();
    Section17Group_t group;
    std::uint32_t total = 0;
    for (PlaceRecord_t& place : m_places) {
        std::uint32_t first = place.new_first_street, count = place.new_street_count;
        // A place whose first range is empty gets its prefixes from its second range instead.
        if (count == 0 && place.new_second_street_count != 0) {
            first = place.new_second_first_street;
            count = place.new_second_street_count;
        }
        const std::uint8_t length = PrefixLengthForCount(count);
        place.prefix_length = 0;
        // The offset is set even for places that get no entries. Offsets therefore never fall from
        // one place to the next, and the writers can size the offset field from the last place
        // alone.
        place.prefix_offset = total;
        place.prefix_entry_count = 0;
        if (count == 0 || m_wideSort || first == 0) {
            continue;
        }
        // The sum is taken in 64 bits so that a large count cannot wrap past the bounds check.
        // `first` is one-based and known to be nonzero here.
        Check(streets != nullptr && std::uint64_t(first) + count - 1 <= streets->size(), __FILE__, __LINE__);
        std::uint32_t entries = 0;
        std::array<std::uint8_t, 16> last = {};
        for (std::uint32_t k = 0; k < count; ++k) {
            MDB_street_record_type record;
            if (ReadStreetStyleRecord(m_state, &record, (*streets)[first - 1 + k], countries ? 7 : 6) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            char name[152] = {};
            if (MDB_mdr_get_item_name(&m_state, &record, MDB_ITEM_STREET_PART, name, 151, 0x800006) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            name[151] = 0;
            // An entry is made only where the prefix differs from the last one stored, under the
            // map set's own sort. The first street is forced in because `last` is still all zeros.
            // With length 2 and prefixes Aa, Ab, Ab, Ba that the sort tells apart, the entries
            // carry the values 0, 1 and 3.
            if (k == 0 ||
                MDB_compare_text(&m_state.sort, name, reinterpret_cast<const char*>(last.data()), length, 0) != 0) {
                Section17Entry_t entry;
                // strncpy pads a short name with zeros but adds no terminator when the name fills
                // the prefix, which is why the comparison above is given the length.
                std::strncpy(reinterpret_cast<char*>(entry.prefix.data()), name, length);
                // The value is the street's zero-based place within this range, not its number in
                // the section.
                entry.value = k;
                last = entry.prefix;
                group.entries.push_back(entry);
                ++entries;
            }
        }
        place.prefix_length = length;
        // The largest value an entry can hold is count - 1, so 256 streets need room for 255 only.
        place.prefix_index_width = ReaderBytes(count - 1);
        place.prefix_entry_count = entries;
        // Each entry takes its index and its prefix: 3 entries with a 1-byte index and length 4
        // add 15 bytes.
        total += entries * (place.prefix_index_width + length);
    }
    // The entries of all places share one group, and without entries no group is made and the
    // header stays untouched.
    if (!group.entries.empty()) {
        group.flags = 0x8000;
        group.second = 1;
        group.kind = countries ? 7 : 6;
        AddSection17Group(std::move(group));
        // The size is read after the group is added. The number is ORed into the header word, so
        // its bits there must still be clear.
        const std::uint32_t number = static_cast<std::uint32_t>(m_section17.size());
        if (countries) {
            SetNew32(324, New32(324) | number << 18);
        } else {
            SetNew32(310, New32(310) | number << 13);
        }
    }
    return total;
}

// ------------------------------------------------------ states and countries

std::uint32_t Trimmer_t::WriteFilter(const BloomFilter_t& filter, std::uint32_t descriptor, std::uint32_t at) {
    // Only the low five bits of the third descriptor word change, and they hold the bit count less
    // 1: 17 is stored as 16. The first word takes the filter's offset and the second its size in
    // bytes.
    SetNew32(descriptor + 8, (New32(descriptor + 8) & ~0x1Fu) | ((filter.BitCount() - 1) & 0x1F));
    SetNew32(descriptor, at);
    WriteOutput(at, filter.Cells(), filter.ByteCount());
    SetNew32(descriptor + 4, filter.ByteCount());
    // The delimiters are written once, behind whichever filter comes first, and a nonzero word at
    // 704 marks that as done. Their bytes are not part of the returned size.
    if (New32(704) == 0) {
        SetNew32(704, at + filter.ByteCount());
        WriteOutput(-1, kFilterDelimiters, sizeof kFilterDelimiters);
    }
    return filter.ByteCount();
}

// Reads the new header, so section 35's words must be set before the places are written. A record
// size of 0 would divide by zero and is taken as no records, giving a width of one byte.
std::uint32_t Trimmer_t::ListEntryWidth() const {
    // The width the index reader gives the field: that of section 35's
    // record count in the new header.
    const std::uint32_t recordBits = New16(520);
    return ReaderBytes(recordBits == 0 ? 0 : New32(516) / recordBits);
}

// Finds the first kept per-map record in the source range from `first` up to but not including
// `end`, and returns its one-based position. For kept {2, 5, 9}, first 4 and end 9, the result is
// 2. A kept place without any kept per-map record breaks the trimming rules and throws.
std::uint32_t Trimmer_t::FirstPerMapPosition(const std::vector<std::uint32_t>& kept, std::uint32_t first,
                                             std::uint32_t end) const {
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (kept[k] >= first && kept[k] < end) {
            return static_cast<std::uint32_t>(k + 1);
        }
    }
    throw Assert_t(__FILE__, __LINE__);
}

// Lays out the per-map records at `position`, the place records right behind them, then the name
// filter. The result holds the byte sizes of the first two only. Street ranges, parent indexes and
// prefix data must be ready beforehand. Without per-map records or kept places, neither place
// records nor a filter are written.
std::pair<std::uint32_t, std::uint32_t> Trimmer_t::WriteV2States(std::uint32_t position) {
    BloomFilter_t filter(17);
    const std::uint32_t perMap = m_temp.i && !m_temp.i->empty() ? WriteRegionsPerMap(position) : 0;
    ReportProgress(position + perMap);
    if (perMap == 0 || m_places.empty()) {
        return {perMap, 0};
    }
    Check(m_temp.i && m_temp.h && m_temp.q && m_temp.e && m_temp.l, __FILE__, __LINE__);
    const std::vector<std::uint32_t>& perMapList = *m_temp.i;
    const auto& cities = *m_temp.e;
    const std::uint32_t sourceFlags = Old32(408);
    const bool flagByte = (sourceFlags & 0x40) != 0;
    const std::uint32_t places = static_cast<std::uint32_t>(m_places.size());
    const unsigned perMapWidth = ReaderBytes(static_cast<std::uint32_t>(perMapList.size()));
    // One field holds either a first street or a parent's index, so with the flag byte present it
    // must be wide enough for both the street count and the place count.
    const unsigned streetWidth =
        std::max<unsigned>(ReaderBytes(static_cast<std::uint32_t>(m_temp.h->size())), flagByte ? ReaderBytes(places) : 1);
    std::uint32_t largestCity = 0;
    for (const auto& entry : cities) largestCity = std::max(largestCity, entry.second);
    // The shared width is only ever raised, so a wider value set earlier still holds.
    m_recordWidths[1] = std::max<std::uint8_t>(m_recordWidths[1], ReaderBytes(largestCity));
    const unsigned cityWidth = m_recordWidths[1];
    const unsigned prefixWidth = ReaderBytes(m_places.back().prefix_offset);
    // The width goes into two bits of the header flags, so 4 bytes could not be expressed.
    if (prefixWidth > 3) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const unsigned listWidth = m_temp.q->empty() ? 0 : ListEntryWidth();
    const std::uint32_t count42 = SourceCount(42);
    const bool has42 = (sourceFlags & 0x100) != 0 && count42 != 0;
    // With a single section 42 record the field takes no bytes, though the 0x100 flag is still set
    // below.
    const unsigned width42 = has42 && count42 > 1 ? ReaderBytes(count42) : 0;
    const std::uint32_t count23 = m_state.sections[23].count;

    std::uint32_t runningCity = 1;
    std::uint32_t global = 0;
    std::vector<std::uint8_t> out;
    for (const PlaceRecord_t& place : m_places) {
        MDB_mdr28_record_type record, next;
        if (MDB_mdr28_read_record(&m_state, &record, place.source_number) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // A place's per-map records run up to those of the next source place, whether that one was
        // kept or not. The last source place runs to the end of section 23.
        std::uint32_t end = count23 + 1;
        if (place.source_number < SourceCount(28)) {
            if (MDB_mdr28_read_record(&m_state, &next, place.source_number + 1) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            end = next.first_per_map;
        }
        out.clear();
        AppendLe(out, FirstPerMapPosition(perMapList, record.first_per_map, end), perMapWidth);
        const bool primary = (place.flag_byte & 0x80) != 0;
        // For a place without the 0x80 flag the street field carries its parent's index, and 0
        // would point at nothing.
        if (!primary) Check(place.parent_index >= 1, __FILE__, __LINE__);
        AppendLe(out, primary ? place.new_first_street : place.parent_index, streetWidth);

        MDB_mdr23_record_type perMapRecord;
        // The place record is traced to its country and region through its first source per-map
        // record, whether or not that record was kept.
        Check(MDB_mdr23_read_record(&m_state, &perMapRecord, record.first_per_map) == MDB_OK, __FILE__, __LINE__);
        std::uint32_t city = 0, region = 0, country = 0;
        Check(MDB_mdr_resolve_place(&m_state, perMapRecord.map, perMapRecord.region, &city, &region, &country, 0) ==
                  MDB_OK,
              __FILE__, __LINE__);
        const auto key = std::make_pair(country, region);
        const std::uint32_t k = static_cast<std::uint32_t>(cities.count(key));
        // The field holds the one-based position of the place's first city, or 0 if it has none.
        // City counts of 3, 0 and 2 give 1, 0 and 4.
        AppendLe(out, k != 0 ? runningCity : 0, cityWidth);
        runningCity += k;
        // A pair is added for places without cities too, so that the key list stays in step with
        // the place records.
        AppendKeyPair(*m_temp.l, country, region);
        AppendLe(out, place.prefix_offset, prefixWidth);
        AppendLe(out, PlacePrefixWord(place.prefix_length, place.prefix_index_width), 2);
        if (flagByte) out.push_back(place.flag_byte);
        if (listWidth != 0) AppendLe(out, place.new_first_list_entry, listWidth);
        if (width42 != 0) AppendLe(out, place.section42, width42);
        // Only the first record names its position; -1 lets the others follow on from it.
        WriteOutput(global == 0 ? std::int64_t(position) + perMap : -1, out.data(),
                    static_cast<std::uint32_t>(out.size()));
        // The field widths are fixed before the loop, so the first record's size holds for all of
        // them.
        if (global == 0) SetNew16(406, static_cast<std::uint32_t>(out.size()));
        global += static_cast<std::uint32_t>(out.size());

        std::string sorted, plain, qualifier, second;
        if (!FetchName(m_state, region, 0x100000, sorted) || !FetchName(m_state, region, 0, plain) ||
            !FetchName(m_state, country, 0x80, qualifier) || !FetchName(m_state, region, 0x10, second)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // State names enter the filter together with their country's name. The sorted form is
        // added only when it differs from the plain one, and the second form only when it is not
        // empty.
        filter.AddName(plain, qualifier);
        if (sorted != plain) filter.AddName(sorted, qualifier);
        if (!second.empty()) filter.AddName(second, qualifier);
    }
    ReportProgress(position + perMap + global);
    // The flags must match the optional fields written above, or a reader would take the record
    // apart wrongly. A prefix offset width of 2 adds 0x10.
    SetNew32(408, 0x26 | (prefixWidth & 3) << 3 | (has42 ? 0x100 : 0) | (flagByte ? 0x40 : 0) |
                      (listWidth != 0 ? 0x80 : 0));
    WriteFilter(filter, 680, position + perMap + global);
    return {perMap, global};
}

// Works like WriteV2States, with per-map records, place records and filter in that order and only
// the first two sizes returned. The differences are the second street range, city counts taken for
// primary places only, and city keys kept one per place.
std::pair<std::uint32_t, std::uint32_t> Trimmer_t::WriteV2Countries(std::uint32_t position) {
    BloomFilter_t filter(17);
    const std::uint32_t perMap = m_temp.m && !m_temp.m->empty() ? WriteCountriesPerMap(position) : 0;
    ReportProgress(position + perMap);
    if (perMap == 0 || m_places.empty()) {
        return {perMap, 0};
    }
    Check(m_temp.m && m_temp.o && m_temp.r && m_temp.p, __FILE__, __LINE__);
    const std::vector<std::uint32_t>& perMapList = *m_temp.m;
    const std::vector<std::uint32_t>& streets = *m_temp.o;
    const std::uint32_t sourceFlags = Old32(422);
    const bool flagByte = (sourceFlags & 0x80) != 0;
    const std::uint32_t places = static_cast<std::uint32_t>(m_places.size());
    const unsigned perMapWidth = ReaderBytes(static_cast<std::uint32_t>(perMapList.size()));
    const unsigned streetWidth =
        std::max<unsigned>(ReaderBytes(static_cast<std::uint32_t>(streets.size())), flagByte ? ReaderBytes(places) : 1);
    const unsigned listWidth = m_temp.r->empty() ? 0 : ListEntryWidth();
    if (m_temp.d) {
        std::uint32_t total = 0;
        for (const PlaceRecord_t& place : m_places) {
            // Only places with the 0x80 flag are summed, matching the loop below, where only they
            // move the running city number on.
            if ((place.flag_byte & 0x80) != 0) total += static_cast<std::uint32_t>(m_temp.d->count(place.country_key));
        }
        m_recordWidths[0] = std::max<std::uint8_t>(m_recordWidths[0], ReaderBytes(total));
    }
    const unsigned cityWidth = std::max<std::uint8_t>(1, m_recordWidths[0]);
    const unsigned prefixWidth = ReaderBytes(m_places.back().prefix_offset);
    if (prefixWidth > 3) {
        throw Exception_t(__FILE__, __LINE__);
    }
    // The second ranges lie at the front of the kept streets, up to the
    // source's count of them.
    const bool secondStreets = !streets.empty() && streets.front() <= Old32(640);
    const std::uint32_t count24 = m_state.sections[24].count;

    std::uint32_t runningCity = 1;
    std::uint32_t global = 0;
    std::vector<std::uint8_t> out;
    for (const PlaceRecord_t& place : m_places) {
        MDB_mdr29_record_type record, next;
        if (MDB_mdr29_read_record(&m_state, &record, place.source_number) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        std::uint32_t end = count24 + 1;
        if (place.source_number < SourceCount(29)) {
            if (MDB_mdr29_read_record(&m_state, &next, place.source_number + 1) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            end = next.first_per_map;
        }
        out.clear();
        AppendLe(out, FirstPerMapPosition(perMapList, record.first_per_map, end), perMapWidth);
        const bool primary = (place.flag_byte & 0x80) != 0;
        if (!primary) Check(place.parent_index >= 1, __FILE__, __LINE__);
        AppendLe(out, primary ? place.new_first_street : place.parent_index, streetWidth);
        const std::uint32_t k = m_temp.d ? static_cast<std::uint32_t>(m_temp.d->count(place.country_key)) : 0;
        // A primary country with 2 cities, then a child, then a primary with 3 get city positions
        // 1, 0 and 3.
        if (primary && k != 0) {
            AppendLe(out, runningCity, cityWidth);
            runningCity += k;
            m_temp.p->push_back(place.country_key);
        } else {
            AppendLe(out, 0, cityWidth);
            // The filler keeps the key list at one entry per place record, so positions in both
            // agree.
            m_temp.p->push_back(0xFFFFFFFFu);
        }
        AppendLe(out, place.prefix_offset, prefixWidth);
        AppendLe(out, PlacePrefixWord(place.prefix_length, place.prefix_index_width), 2);
        if (flagByte) out.push_back(place.flag_byte);
        if (listWidth != 0) AppendLe(out, place.new_first_list_entry, listWidth);
        // The reader gives this field the width of section 22's count.
        if (secondStreets) AppendLe(out, place.new_second_first_street, ReaderBytes(static_cast<std::uint32_t>(streets.size())));
        WriteOutput(global == 0 ? std::int64_t(position) + perMap : -1, out.data(),
                    static_cast<std::uint32_t>(out.size()));
        if (global == 0) SetNew16(420, static_cast<std::uint32_t>(out.size()));
        global += static_cast<std::uint32_t>(out.size());

        std::string sorted, plain, second;
        if (!FetchName(m_state, record.string, 0x100000, sorted) || !FetchName(m_state, record.string, 0, plain) ||
            !FetchName(m_state, record.string, 0x80, second)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Here the record's own 0x80 form serves as the qualifier, and if it is not empty it is
        // also added as a name in its own right.
        filter.AddName(plain, second);
        if (sorted != plain) filter.AddName(sorted, second);
        if (!second.empty()) filter.AddName(second, second);
    }
    ReportProgress(position + perMap + global);
    // The bits differ from those of the state section: the prefix width sits one bit higher, and
    // the flag byte, list field and second range are marked by 0x80, 0x100 and 0x200.
    SetNew32(422, 0x46 | (prefixWidth & 3) << 4 | (flagByte ? 0x80 : 0) | (listWidth != 0 ? 0x100 : 0) |
                      (secondStreets ? 0x200 : 0));
    WriteFilter(filter, 692, position + perMap + global);
    return {perMap, global};
}

// ------------------------------------------------------------ country pairs

std::uint32_t Trimmer_t::WriteCountryPairs(std::uint32_t position) {
    const std::uint32_t count = SourceCount(43);
    const unsigned width = ReaderBytes(static_cast<std::uint32_t>(m_places.size()));
    // The record size is set before the early return, so the header describes the section even
    // when it holds no pairs.
    SetNew32(652, 2 * width);
    SetNew32(656, 3);
    if (count == 0 || m_places.empty()) {
        return 0;
    }
    std::map<std::uint32_t, std::uint32_t> indexes;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        // Pairs name countries by source number; the map turns these into one-based positions
        // among the kept places.
        indexes[m_places[i].source_number] = static_cast<std::uint32_t>(i + 1);
    }
    std::uint32_t written = 0;
    std::vector<std::uint8_t> out;
    for (std::uint32_t n = 1; n <= count; ++n) {
        MDB_mdr43_record_type record;
        if (MDB_mdr43_read_record(&m_state, &record, n) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const auto group = indexes.find(record.key), member = indexes.find(record.member);
        // A pair survives only if both its countries were kept. With source countries 2 and 5
        // kept, the pair (5, 2) becomes (2, 1), while (5, 3) is dropped.
        if (group == indexes.end() || member == indexes.end()) {
            continue;
        }
        out.clear();
        AppendLe(out, group->second, width);
        AppendLe(out, member->second, width);
        // The position is given with the first pair that is written, which need not be the first
        // in the source.
        WriteOutput(written == 0 ? std::int64_t(position) : -1, out.data(), static_cast<std::uint32_t>(out.size()));
        written += static_cast<std::uint32_t>(out.size());
    }
    return written;
}

}  // namespace mdr
