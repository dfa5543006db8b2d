// The second version's cities: section 5 records that point straight at a
// bit-packed list of their streets in section 20 (offsets into the street
// range of their state or country), the city numbers and place tables the
// later steps read, the cities' prefix group and the city name filter.

#include "MDR_BloomFilter.h"
#include "MDR_SecondVersion.h"
#include "MDR_Trimmer.h"
#include "impl/MDR_Bits.h"

#include <cstring>
#include <optional>
#include <tuple>

namespace mdr {

namespace {

// A name as bytes (the filters hash bytes), in the form the flags ask for.
std::string Name(MDB_mdr_type& state, std::uint32_t string, std::uint32_t flags) {
    // One byte more than the length passed to the reader, and the last byte is zeroed after the
    // call, so the text ends inside the buffer even when the reader fills it.
    char buffer[152] = {};
    if (MDB_mdr_get_item_name(&state, &string, MDB_ITEM_STRING, buffer, 151, flags | MDB_LBL_NARROW) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    buffer[151] = 0;
    return buffer;
}

// A kept city between the two loops.
struct V2City_t {
    std::uint32_t map = 0;
    // Record number in the source's section 5; the second loop uses it to tie repeated cities to
    // the new number of their primary record.
    std::uint32_t source = 0;
    // The number as read, with the no-label mark in the field's top bit.
    std::uint32_t city = 0;
    // 1-based index into m_places; it stays 1 when no place record is looked up or found.
    std::uint32_t place = 1;
    // Bit 23: the first of a run of equal places.
    std::uint32_t label = 0;
    // Byte offset in section 20, or the repeated city's source number.
    std::uint32_t streets = 0;
    std::uint8_t value = 0;
    // A primary city owns a street list in section 20; any other record refers to a primary one
    // instead.
    bool primary = false;
    bool second = false;
    std::uint32_t section42 = 0;
};

}  // namespace

// Linear search that accepts only records with flag bit 0x80. Without regions, the region argument
// is ignored and the all-ones key is matched instead, so the country alone decides. The index
// counts from 0; callers that store it in a record add 1.
std::optional<std::size_t> Trimmer_t::FindPlace(std::uint32_t region, std::uint32_t country) const {
    const std::uint32_t key = m_noRegions ? 0xFFFFFFFFu : region;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        const PlaceRecord_t& place = m_places[i];
        if (place.region_key == key && place.country_key == country && (place.flag_byte & 0x80) != 0) {
            return i;
        }
    }
    return std::nullopt;
}

// For callers that cannot go on without a place; FindPlace is the form for those that can.
std::size_t Trimmer_t::FindPlaceRecord(std::uint32_t region, std::uint32_t country) const {
    const auto found = FindPlace(region, country);
    if (!found) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return *found;
}

// Works in two loops because the width of a street offset depends on the final size of section 20.
// The first loop writes the street lists from position on and gathers the records; the second
// writes section 5 directly behind them. Answers the bytes of section 20 and hands back those of
// section 5; the name filter that follows is in neither figure.
std::uint32_t Trimmer_t::WriteV2Cities(std::uint32_t position, std::uint32_t& section5) {
    section5 = 0;
    BloomFilter_t filter(23);
    const std::uint32_t f = Old32(95);
    const std::uint32_t count42 = SourceCount(42);
    const bool has42 = (f & 0x2000) != 0 && count42 != 0;
    // The reader takes a lone section 42 record without bytes.
    const unsigned width42 = has42 && count42 > 1 ? ReaderBytes(count42) : 0;
    std::vector<std::uint32_t> kept;
    CollectRecordList(kept, 3, 0);
    // The kept section 20 records may already have been collected by an earlier step; the list is
    // released before returning in either case.
    if (!m_temp.c) {
        m_temp.c = std::make_unique<std::vector<std::uint32_t>>();
        CollectRecordList(*m_temp.c, 5, 0);
    }
    const std::uint8_t prefixLength =
        static_cast<std::uint8_t>(PrefixLengthForCount(static_cast<std::uint32_t>(kept.size())) * (m_wideSort ? 2 : 1));
    const unsigned placeWidth = ReaderBytes(static_cast<std::uint32_t>(m_places.size()));
    // Bits 0 and 1 (city width less one), 0x200 and 0x1000 are taken over from the source. Bits 5
    // to 7 start at zero, since the number of the prefix group is only known after the first loop.
    SetNew32(95, (f & 3) | 0x10 | (f & 0x200) | 0xC00 | (f & 0x1000) | (has42 ? 0x2000 : 0));
    SetNew32(296, 0x60000);
    m_cityNumbers.clear();
    // The flags are already in the new header and the old city numbers are gone, so an empty
    // selection leaves no stale state; no filter is written.
    if (kept.empty()) {
        m_temp.c.reset();
        return 0;
    }
    // The multimaps are filled here but must have been created by the caller's earlier steps.
    if (!m_noCountries) Check(m_temp.d != nullptr, __FILE__, __LINE__);
    if (!m_noRegions) Check(m_temp.e != nullptr, __FILE__, __LINE__);
    // The kept street numbers that the place ranges refer to: a street's position in this list is
    // its new number, so it must be the list the ranges were computed from.
    const std::vector<std::uint32_t>* placeStreets = m_noRegions ? m_temp.o.get() : m_temp.h.get();

    // Country groups: a city of a group's country counts for its members.
    std::multimap<std::uint32_t, std::uint32_t> partners;
    for (std::uint32_t n = 1; n <= SourceCount(43); ++n) {
        MDB_mdr43_record_type pair;
        MDB_mdr29_record_type group, member;
        if (MDB_mdr43_read_record(&m_state, &pair, n) != MDB_OK ||
            MDB_mdr29_read_record(&m_state, &group, pair.key) != MDB_OK ||
            MDB_mdr29_read_record(&m_state, &member, pair.member) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Keyed by the group's string, so one group can have several members.
        partners.emplace(group.string, member.string);
    }

    const std::uint32_t cityWidth = (f & 3) + 1;
    // Decides whether m_cityNumbers maps a source record to its new record number or to the city
    // number it already carries.
    const bool renumber = (New32(177) & 0x10) != 0;
    const std::vector<std::uint32_t>& kept20 = *m_temp.c;
    std::vector<V2City_t> entries;
    entries.reserve(kept.size());
    Section17Group_t group;
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> runPlace{~0u, ~0u, ~0u};
    std::uint8_t runValue = 0xFF;
    bool runPrimary = false;
    std::pair<std::uint32_t, std::uint32_t> namedRun{~0u, ~0u};
    std::size_t cursor20 = 0;
    std::uint32_t size20 = 0;
    for (std::size_t x = 0; x < kept.size(); ++x) {
        const std::uint32_t r = kept[x];
        MDB_mdr5_record_type record;
        if (MDB_mdr5_read_record(&m_state, &record, r) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        V2City_t entry;
        // A result of 0 means the map is not kept, which contradicts the record list, so the trim
        // stops.
        entry.map = NewMapNumber(record.map);
        if (entry.map == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        entry.source = r;
        // The mark takes the top bit of the field as written: with a city width of 2 bytes it is
        // 0x8000.
        entry.city = record.city | (record.no_entry != 0 ? 1u << (cityWidth * 8 - 1) : 0u);
        // Drops the source's run bit, which is worked out afresh below because the record that
        // started a run may not have been kept. A label of 0x812345 becomes 0x012345 and gets
        // 0x800000 back only if it opens a run here.
        entry.label = record.label & 0x3FFFFF;
        entry.value = record.value;
        entry.primary = record.primary_mark != 0;
        entry.second = record.second_mark != 0;
        entry.section42 = record.section42;
        m_cityNumbers[r] = renumber ? static_cast<std::uint32_t>(x + 1) : record.city;

        std::uint32_t cityKey = 0, region = 0, country = 0;
        // A city without an entry is resolved through its place field, any other through its own
        // record number.
        const int rc = record.no_entry != 0
                           ? MDB_mdr_resolve_place(&m_state, record.map, record.place, &cityKey, &region, &country, 0)
                           : MDB_mdr_resolve_place(&m_state, record.map, r, &cityKey, &region, &country, 1);
        if (rc != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Adjacent records of one city and country would add the same names again, so they are
        // skipped. Cities without an entry add no names.
        if (record.no_entry == 0 && std::make_pair(cityKey, country) != namedRun) {
            const std::string qualifier = Name(m_state, country, 0x80);
            const std::string full = Name(m_state, cityKey, 0x900000);
            const std::string plain = Name(m_state, cityKey, 0x800000);
            filter.AddName(plain, qualifier);
            // The second form is added only when it differs, qualified by the same country name.
            if (full != plain) filter.AddName(full, qualifier);
        }
        const auto place = std::make_tuple(cityKey, region, country);
        // A record that continues a run shares the street offset (or primary reference) and place
        // of the one before it. It writes no street list and adds nothing to the country, region
        // and prefix tables.
        if (place == runPlace && entry.value == runValue && entry.primary == runPrimary) {
            entry.streets = entries.back().streets;
            entry.place = entries.back().place;
            entries.push_back(entry);
            continue;
        }
        entry.label |= 0x800000;
        runPlace = place;
        runValue = entry.value;
        runPrimary = entry.primary;
        if (record.no_entry == 0) namedRun = {cityKey, country};
        // Each pass through the loop appends exactly one entry, so this equals the record's number
        // in the new section 5.
        const std::uint32_t number = static_cast<std::uint32_t>(x + 1);
        if (!m_noCountries) {
            m_temp.d->emplace(country, number);
            const auto [from, to] = partners.equal_range(country);
            // The city is also listed under every member of its country's group, besides the
            // country itself.
            for (auto it = from; it != to; ++it) m_temp.d->emplace(it->second, number);
        }
        if (!m_noRegions) m_temp.e->emplace(std::make_pair(country, region), number);
        // A prefix entry is made only where the prefix changes, and holds the first number that
        // has it. With length 2 and runs starting at Bergen (1), Bern (4) and Bonn (6), the
        // entries are Be with 1 and Bo with 6.
        if (!m_wideSort && prefixLength != 0) {
            const std::string name = Name(m_state, cityKey, 0x800000);
            if (group.entries.empty() ||
                MDB_compare_text(&m_state.sort, name.c_str(),
                                 reinterpret_cast<const char*>(group.entries.back().prefix.data()), prefixLength,
                                 0) != 0) {
                Section17Entry_t prefix;
                std::strncpy(reinterpret_cast<char*>(prefix.prefix.data()), name.c_str(),
                             std::min<std::size_t>(prefixLength, prefix.prefix.size()));
                prefix.value = number;
                group.entries.push_back(prefix);
            }
        }
        const std::uint32_t streetField = record.streets;
        if (!entry.primary) {
            // Holds the source number of the primary record for now; it is replaced by the new
            // number once all records are written.
            entry.streets = record.primary;
            const std::uint32_t key = m_noRegions ? country : region;
            if (const auto found = key != 0 ? FindPlace(region, country) : std::nullopt) {
                entry.place = static_cast<std::uint32_t>(*found + 1);
            }
            entries.push_back(entry);
            continue;
        }
        const PlaceRecord_t* owner = nullptr;
        // Street offsets are relative to the range of a state or country, so a city with streets
        // but no such place cannot be written.
        if ((record.place | record.place_list) != 0 && (m_noRegions ? country : region) != 0) {
            const std::size_t index = FindPlaceRecord(region, country);
            entry.place = static_cast<std::uint32_t>(index + 1);
            owner = &m_places[index];
        } else if (streetField != 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // A city without streets takes the current end of section 20, which is also where the next
        // list will start.
        entry.streets = size20;
        if (streetField != 0) {
            size20 += WriteCityStreets(r, streetField, *owner, placeStreets, kept20, cursor20, position + size20);
        }
        entries.push_back(entry);
    }

    if (!group.entries.empty()) {
        // The group number has three bits in the flags, so at most seven groups fit; group 3, for
        // example, is stored as 0x60.
        if (m_section17.size() >= 7) {
            throw Exception_t(__FILE__, __LINE__);
        }
        group.flags = MakeGroupFlags(static_cast<std::uint32_t>(kept.size()), prefixLength, prefixLength);
        group.second = 0;
        group.kind = 255;
        AddSection17Group(std::move(group));
        SetNew32(95, New32(95) | static_cast<std::uint32_t>(m_section17.size()) << 5);
    }

    const unsigned streetWidth = ReaderBytes(size20);
    std::map<std::uint32_t, std::uint32_t> newNumbers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> patches;
    std::vector<std::uint8_t> out;
    const std::uint32_t start = position + size20;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const V2City_t& entry = entries[i];
        if (entry.primary) newNumbers[entry.source] = static_cast<std::uint32_t>(i + 1);
        out.clear();
        AppendLe(out, entry.map, m_newMapWidth);
        AppendLe(out, entry.city, cityWidth);
        AppendLe(out, entry.label, 3);
        if (!entry.primary) {
            // The field starts after the map, city and label: with widths 1, 2 and 3 it lies 6
            // bytes into the record.
            patches.push_back({start + section5 + static_cast<std::uint32_t>(out.size()), entry.streets});
        }
        AppendLe(out, entry.streets, streetWidth);
        AppendLe(out, entry.place, placeWidth);
        if ((f & 0x1000) != 0) {
            // The value keeps its low six bits; a primary city with value 5 gives 0x85.
            out.push_back(static_cast<std::uint8_t>((entry.value & 0x3F) | (entry.primary ? 0x80 : 0) |
                                                    (entry.second ? 0x40 : 0)));
        }
        if (width42 != 0) AppendLe(out, entry.section42, width42);
        // Only the first record needs a position; the others continue from the last write.
        WriteOutput(i == 0 ? std::int64_t(start) : -1, out.data(), static_cast<std::uint32_t>(out.size()));
        // All widths are fixed before the loop, so the first record's size holds for the whole
        // section.
        if (i == 0) SetNew16(93, static_cast<std::uint32_t>(out.size()));
        section5 += static_cast<std::uint32_t>(out.size());
        ReportProgressIfChanged(start + section5);
    }
    // Done after the loop because a repeated city can come before its primary record. A reference
    // whose primary was not kept becomes 0.
    for (const auto& [at, source] : patches) {
        const auto found = newNumbers.find(source);
        out.clear();
        AppendLe(out, found == newNumbers.end() ? 0 : found->second, streetWidth);
        WriteOutput(at, out.data(), static_cast<std::uint32_t>(out.size()));
    }
    m_temp.c.reset();
    WriteFilter(filter, 668, start + section5);
    return size20;
}

// Writes the kept streets of one city as offsets into the place's street range, street_count_bits
// bits each, and answers the bytes used. The cursor is shared by all cities and only moves
// forward, so cities must come in the order of their street lists.
std::uint32_t Trimmer_t::WriteCityStreets(std::uint32_t city, std::uint32_t first, const PlaceRecord_t& place,
                                          const std::vector<std::uint32_t>* streets,
                                          const std::vector<std::uint32_t>& kept20, std::size_t& cursor,
                                          std::uint32_t position) {
    // The city's streets run up to those of the next city that starts a
    // run with streets of its own.
    std::uint32_t end = SourceCount(20) + 1;
    for (std::uint32_t n = city + 1; n <= SourceCount(5); ++n) {
        MDB_mdr5_record_type next;
        if (MDB_mdr5_read_record(&m_state, &next, n) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Cities that continue a run or have no streets do not end the list. If none is found, it
        // runs to the end of section 20.
        if ((next.label & 0x800000) != 0 && next.streets != 0) {
            end = next.streets;
            break;
        }
    }
    while (cursor < kept20.size() && kept20[cursor] < first) {
        ++cursor;
    }
    BitWriter_t bits;
    std::uint32_t written = 0;
    // Writes the whole bytes gathered (all bytes once padded).
    const auto flush = [&](bool all) {
        ByteWindow_t& window = bits.Bytes();
        // Unless all is set, an unfinished last byte stays in the window: of 8189 bits, 1023 bytes
        // are written and 5 bits remain.
        const std::size_t whole = all ? window.Held() : static_cast<std::size_t>(bits.TotalBits() / 8 - window.Dropped());
        if (whole == 0) return;
        WriteOutput(position + written, window.Data(), static_cast<std::uint32_t>(whole));
        written += static_cast<std::uint32_t>(whole);
        window.Drop(whole);
    };
    std::uint32_t previous = 0, previousMarks = ~0u;
    for (; cursor < kept20.size() && kept20[cursor] < end; ++cursor) {
        MDB_street_record_type record, street;
        if (MDB_mdr20_read_record(&m_state, &record, kept20[cursor]) != MDB_OK ||
            MDB_mdr_read_street_record(&m_state, &street, kept20[cursor], 1, 0, nullptr) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Only neighbours are compared, so a street is skipped when both its number and its marks
        // equal those of the record before.
        if (record.referenced == previous && record.marks == previousMarks) {
            continue;
        }
        previous = record.referenced;
        previousMarks = record.marks;
        Check(streets != nullptr && !streets->empty(), __FILE__, __LINE__);
        const SearchResult_t found = FindInSortedList(*streets, record.referenced);
        Check(found.found, __FILE__, __LINE__);
        // With a first street of 101 and a count of 50, positions 101 to 150 pass, and 103 is
        // stored as 2. The sum is taken in 64 bits so that it cannot wrap.
        if (found.position < place.new_first_street ||
            found.position >= std::uint64_t(place.new_first_street) + place.new_street_count) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Keeps the buffered bits within 1024 bytes by writing out the finished bytes before the
        // next offset is added.
        if (bits.TotalBits() - 8 * bits.Bytes().Dropped() + place.street_count_bits > 8192) {
            flush(false);
        }
        bits.Put(found.position - place.new_first_street, place.street_count_bits);
    }
    // Lists are addressed by byte offset, so each ends on a whole byte: three offsets of 6 bits
    // take 18 bits and fill 3 bytes.
    bits.Pad();
    flush(true);
    return written;
}

}  // namespace mdr
