// Place references of index records turned into name references (string
// offsets of the index, or label offsets of the map when the index has no
// names), the searches by map number in ranges of records, and the
// collections of per-map country records.

#include "MDB_ObjectReads.h"

#include <cstdlib>
#include <cstring>

using namespace mdb::detail;

namespace {

// The most entries a collection gathers: more cannot come from a sound index.
constexpr std::uint64_t kMaxCollected = 1u << 18;

// The codes the comparators below hand to MDB_binary_search: 1 when the key sought is smaller than
// the record, 2 when it is larger, 0 when they match, so Compare(5, 9) is 1. A comparator answers
// 3 when the record could not be read. These are not the -1, 0, 1 of MDB_compare_u32, and the two
// kinds must not be swapped.
int Compare(std::uint32_t a, std::uint32_t b) { return a < b ? 1 : a > b ? 2 : 0; }

// The search of sections 13 and 14 by (map, region or country).
struct NameSearch_t {
    // The caller's key is map and number; string and country are written by NameCompare on a
    // match. They hold a usable answer only after SearchNames has returned MDB_OK.
    const MDB_mdr_type* state = nullptr;
    int section = 14;
    std::uint32_t map = 0;
    std::uint32_t number = 0;
    std::uint32_t string = MDB_NO_STRING;
    std::uint32_t country = 0;
    // Result of the latest record read, kept here because the comparator's return value has room
    // for the order codes only.
    int error = 0;
};

// Compares the key with one record of section 13 or 14. Indices of this search start at 0 while
// records are numbered from 1, hence the +1; MapCompare, in contrast, is given record numbers
// directly.
int NameCompare(void* user, std::int32_t index) {
    auto* search = static_cast<NameSearch_t*>(user);
    std::uint32_t map = 0;
    std::uint32_t number = 0;
    std::uint32_t string = MDB_NO_STRING;
    std::uint32_t country = 0;
    const std::uint32_t n = static_cast<std::uint32_t>(index) + 1;
    if (search->section == 14) {
        MDB_mdr14_record_type record;
        search->error = MDB_mdr14_read_record(search->state, &record, n);
        map = record.map;
        number = record.country;
        string = record.string;
    } else {
        MDB_mdr13_record_type record;
        search->error = MDB_mdr13_read_record(search->state, &record, n);
        map = record.map;
        number = record.region;
        string = record.string;
        country = record.country;
    }
    if (search->error != MDB_OK) {
        return 3;
    }
    // The map number decides first and the region or country number breaks ties, so the records
    // must be sorted by that pair. Key (7, 3) against record (7, 5) ties on 7, then 3 < 5 gives 1.
    int order = Compare(search->map, map);
    if (order == 0) order = Compare(search->number, number);
    if (order == 0) {
        search->string = string;
        search->country = country;
    }
    return order;
}

// Sets the key in the search state, runs the search and leaves the name found in search->string,
// with the region's country number in search->country for section 13. The state belongs to the
// caller and must outlive the call.
int SearchNames(MDB_mdr_type* state, int section, std::uint32_t map, std::uint32_t number, NameSearch_t* search) {
    search->state = state;
    search->section = section;
    search->map = map;
    search->number = number;
    std::int32_t first = 0;
    const std::int32_t count = static_cast<std::int32_t>(state->sections[section].count);
    const std::int32_t matches = MDB_binary_search(NameCompare, search, 0, count, &first);
    if (matches <= 0) {
        return MDB_NONE;
    }
    // Read the first match again: the last probe may have been another.
    search->error = MDB_OK;
    const int order = NameCompare(search, first);
    if (search->error != MDB_OK) {
        return search->error;
    }
    return order == 0 ? MDB_OK : MDB_NONE;
}

// Record n of a section by kind: its map number and value.
int ReadByKind(MDB_mdr_type* state, std::uint32_t kind, std::uint32_t n, std::uint32_t* map, std::uint32_t* value,
               std::uint8_t* mark) {
    *mark = 0;
    // The kind picks the section and which field becomes the value: 1 reads section 5, 3 section
    // 6, 9 section 23 and 10 section 24. The mark is filled for kind 1 and stays 0 for the others.
    // The outputs are copied before the read's result is returned, so a caller has to test that
    // result before using them.
    switch (kind) {
    case 1: {
        MDB_mdr5_record_type r;
        const int rc = MDB_mdr5_read_record(state, &r, n);
        *map = r.map;
        *value = r.city;
        *mark = r.no_entry;
        return rc;
    }
    case 3: {
        MDB_mdr6_record_type r;
        const int rc = MDB_mdr6_read_record(state, &r, n);
        *map = r.map;
        *value = r.postal_code;
        return rc;
    }
    case 9: {
        MDB_mdr23_record_type r;
        const int rc = MDB_mdr23_read_record(state, &r, n);
        *map = r.map;
        *value = r.region;
        return rc;
    }
    case 10: {
        MDB_mdr24_record_type r;
        const int rc = MDB_mdr24_read_record(state, &r, n);
        *map = r.map;
        *value = r.country;
        return rc;
    }
    default: return MDB_FAIL;
    }
}

// State of a search by map number alone. It works on a range of records that is sorted by map, not
// necessarily on a whole section, since map order is needed just inside the range.
struct MapSearch_t {
    MDB_mdr_type* state = nullptr;
    std::uint32_t kind = 0;
    std::uint32_t map = 0;
    int error = 0;
};

int MapCompare(void* user, std::int32_t index) {
    auto* search = static_cast<MapSearch_t*>(user);
    std::uint32_t map = 0;
    std::uint32_t value = 0;
    std::uint8_t mark = 0;
    search->error = ReadByKind(search->state, search->kind, static_cast<std::uint32_t>(index), &map, &value, &mark);
    if (search->error != MDB_OK) {
        return 3;
    }
    return Compare(search->map, map);
}

// The section 24 range [first, end) of section 29 record n, checked
// against section 24.
int CountryRange(MDB_mdr_type* state, std::uint32_t n, const MDB_mdr29_record_type& record, std::uint32_t* first,
                 std::uint32_t* end) {
    // A record stores only where its range starts; the end is the start of the next record's
    // range, and the last record's range runs to the end of section 24. With starts 1, 4 and 8 and
    // ten records in section 24, record 2 covers [4, 8) and record 3 covers [8, 11).
    const std::uint32_t records = state->sections[24].count;
    *first = record.first_per_map;
    *end = records + 1;
    if (n < state->sections[29].count) {
        MDB_mdr29_record_type next;
        const int rc = MDB_mdr29_read_record(state, &next, n + 1);
        if (rc != MDB_OK) {
            return rc;
        }
        *end = next.first_per_map;
    }
    // Record numbers start at 1, so a start of 0 is refused, as are empty or backward ranges and
    // an end past the last record. Callers can therefore compute end - first without wrapping and
    // get at least 1.
    if (*first == 0 || *first >= *end || *end > records + 1) {
        return MDB_FAIL;
    }
    // The range's records must lie in the file before a block is sized by it.
    const MDB_mdr_section_type& s24 = state->sections[24];
    // The last record of the range is number end - 1, so that many records counted from the
    // section's offset must fit. The sum is done in 64 bits so that a large offset or count cannot
    // wrap below the file size.
    if (std::uint64_t(s24.offset) + std::uint64_t(*end - 1) * s24.record_size > state->file_size) {
        return MDB_FAIL;
    }
    return MDB_OK;
}

// The caller provides room for end - first entries. They keep the order of section 24; sorting is
// left to the caller. After a failure the block is partly filled and has to be thrown away.
int ReadEntries(MDB_mdr_type* state, std::uint32_t first, std::uint32_t end, MDB_map_entry_type* entries) {
    for (std::uint32_t i = first; i < end; ++i) {
        MDB_mdr24_record_type r;
        const int rc = MDB_mdr24_read_record(state, &r, i);
        if (rc != MDB_OK) {
            return rc;
        }
        entries[i - first] = MDB_map_entry_type{r.map, r.country, r.label};
    }
    return MDB_OK;
}

// An entry begins with its map number, as the initialiser in ReadEntries shows, so comparing the
// first 32 bits orders entries by map. Entries of the same map compare equal, and qsort leaves
// their order among themselves open.
int CompareEntries(const void* a, const void* b) { return MDB_compare_u32(a, b); }

}  // namespace

// The bytes are copied out, so the pointers need no particular alignment or type. The values are
// compared rather than subtracted, because a difference such as 0xFFFFFFFF - 0 does not fit an
// int.
int MDB_compare_u32(const void* a, const void* b) {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Number 0 means that there is no region and succeeds with both outputs 0. A failed read sets the
// label to MDB_NO_LABEL, which lets a caller tell it from an absent region. The country number is
// the low 14 bits of the place's value.
int MDB_lbl_read_region(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* country,
                        std::uint32_t* label) {
    *country = 0;
    *label = 0;
    if (n == 0) {
        return MDB_OK;
    }
    MDB_place_type place;
    place.number = n;
    place.kind = MDB_PLACE_REGION;
    const int rc = MDB_place_read(work_area, &place);
    if (rc != MDB_OK) {
        *label = MDB_NO_LABEL;
        return rc;
    }
    *label = place.label;
    *country = place.point_or_value & 0x3FFF;
    return MDB_OK;
}

// Follows the same convention as MDB_lbl_read_region: label 0 for no country, MDB_NO_LABEL when
// the read fails.
int MDB_lbl_read_country(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* label) {
    *label = 0;
    if (n == 0) {
        return MDB_OK;
    }
    MDB_place_type place;
    place.number = n;
    place.kind = MDB_PLACE_COUNTRY;
    const int rc = MDB_place_read(work_area, &place);
    *label = rc == MDB_OK ? place.label : MDB_NO_LABEL;
    return rc;
}

int MDB_lbl_resolve_place(MDB_work_area_tag_type* work_area, std::uint32_t place, std::uint32_t* out_country,
                          std::uint32_t* out_region) {
    *out_country = 0;
    *out_region = 0;
    // The low 14 bits are a region number or, with the parent bit set, a country number. For a
    // region, reading it also yields its country, and r then changes its meaning from region to
    // country for the last step. A region without a country ends with r == 0 and a country label
    // of 0.
    std::uint32_t r = place & 0x3FFF;
    if (r != 0 && (place & MDB_PARENT_IS_COUNTRY) == 0) {
        std::uint32_t country = 0;
        const int rc = MDB_lbl_read_region(work_area, r, &country, out_region);
        if (rc != MDB_OK) {
            return rc;
        }
        r = country;
    }
    return r == 0 ? MDB_OK : MDB_lbl_read_country(work_area, r, out_country);
}

// Writes a string offset when the index has names and a label offset of the map otherwise; the
// return value does not tell which. In the index case out_country is left untouched unless the
// search succeeds, so callers set it beforehand.
int MDB_mdr_country_name(std::uint32_t country, std::uint32_t map, MDB_mdr_type* state, std::uint32_t* out_country) {
    if (state->sections[15].size != 0 && state->sections[14].count > 0) {
        NameSearch_t search;
        const int rc = SearchNames(state, 14, map, country, &search);
        if (rc == MDB_OK) *out_country = search.string;
        return rc;
    }
    // Setting the parent bit makes MDB_lbl_resolve_place take the number as a country and skip the
    // region step, so the local region merely receives 0.
    return WithMap(state, map, [&](MDB_work_area_tag_type* area) {
        std::uint32_t region = 0;
        return MDB_lbl_resolve_place(area, country | MDB_PARENT_IS_COUNTRY, out_country, &region);
    });
}

int MDB_mdr_region_name(std::uint32_t map, MDB_mdr_type* state, std::uint32_t region, std::uint32_t* out_region,
                        std::uint32_t* out_country) {
    if (state->sections[15].size != 0 && state->sections[13].count > 0) {
        NameSearch_t search;
        const int rc = SearchNames(state, 13, map, region, &search);
        if (rc != MDB_OK) {
            return rc;
        }
        *out_region = search.string;
        // The region record carries its country's number, which needs a second search in section
        // 14 or, failing that section, the map. The region name is already written here, so it
        // stays set even if the country look-up returns an error or MDB_NONE. Country 0 leaves
        // out_country as the caller set it.
        return search.country == 0 ? MDB_OK : MDB_mdr_country_name(search.country, map, state, out_country);
    }
    return WithMap(state, map, [&](MDB_work_area_tag_type* area) {
        return MDB_lbl_resolve_place(area, region, out_country, out_region);
    });
}

// Resolves a city in one of three ways: from the section 5 record alone, from the map's own city
// data, or from the record's label joined with its list of places. Outputs that a path does not
// reach keep their old values; MDB_mdr_resolve_place clears them first.
int MDB_mdr_city_place(MDB_mdr_type* state, std::uint32_t map, std::uint32_t city, std::uint32_t* out_city,
                       std::uint32_t* out_region, std::uint32_t* out_country, int force) {
    bool read = false;
    MDB_mdr5_record_type record;
    // With this flag of section 11, or when forced, city is a record number of section 5;
    // otherwise it is already the map's own city number and no record is read.
    if ((state->sections[11].flags & 0x10) != 0 || force != 0) {
        const int rc = MDB_mdr5_read_record(state, &record, city);
        if (rc != MDB_OK) {
            return rc;
        }
        read = true;
        // Both flag bits must be set for the record's string and place to be used. The names then
        // come from the index fields, and the map number is taken from the record rather than from
        // the argument.
        if ((state->sections[5].flags & 0xC) == 0xC) {
            *out_city = record.string;
            const std::uint32_t place = record.place;
            if (place == 0) {
                return MDB_OK;
            }
            if ((place & MDB_PARENT_IS_COUNTRY) != 0) {
                return MDB_mdr_country_name(place & 0x3FFF, record.map, state, out_country);
            }
            return MDB_mdr_region_name(record.map, state, place, out_region, out_country);
        }
        // From here on city is the number inside the map, the one MDB_city_names expects.
        city = record.city;
    }
    // Declared before the open so that the early returns below, a failed open included, also close
    // the map. The name look-ups further down may open a map themselves while this one is open,
    // and WithMap pairs that open with a close of its own.
    const MapCloser_t closer{state};
    int rc = mpl::MdbOpenMap(state, map, 0);
    if (rc == MDB_OK && state->open_map == nullptr) {
        rc = MDB_FAIL;
    }
    if (rc != MDB_OK) {
        return rc;
    }
    // The record is consulted only if it was read. Without one, or with no_entry at 0, the map's
    // city entry supplies the three labels; otherwise the city label comes from the record and the
    // region or country has to be found through place_list.
    if (!read || record.no_entry == 0) {
        MDB_city_request_type request;
        request.city = city;
        rc = MDB_city_names(state->open_map, &request, 0);
        if (rc == MDB_OK) {
            *out_city = request.label;
            *out_region = request.region_label;
            *out_country = request.country_label;
        }
    } else {
        *out_city = record.label & 0x3FFFFF;
        // Stays the result when the record has no usable place list, even though the city label
        // has been written by then.
        rc = MDB_FAIL;
        const std::uint32_t p = record.place_list;
        if ((state->sections[5].flags & 0x400) != 0 && p != 0) {
            // If section 28 has records, place_list is a number in it and leads to a region
            // through section 23. Otherwise it is a number in section 29 and leads to a country
            // through section 24.
            if (state->sections[28].count > 0) {
                std::uint32_t first = 0;
                std::uint32_t count = 0;
                rc = MDB_mdr28_map_range(state, p, &first, &count);
                if (rc == MDB_OK) {
                    std::uint32_t value = MDB_NO_LABEL;
                    std::uint8_t mark = 0;
                    std::uint32_t at = 0;
                    std::uint32_t matches = 0;
                    rc = MDB_mdr_search_map_in_range(state, map, first, count, &value, 9, &mark, &at, &matches);
                    // A search without a match succeeds with MDB_NO_LABEL, so the value has to be
                    // tested as well as rc; the region then stays unset and the call still returns
                    // MDB_OK.
                    if (rc == MDB_OK && value != MDB_NO_LABEL) {
                        rc = MDB_mdr_region_name(map, state, value, out_region, out_country);
                    }
                }
            } else {
                MDB_map_entry_type* entries = nullptr;
                std::uint32_t count = 0;
                rc = MDB_mdr29_collect(state, p, &entries, &count);
                if (rc == MDB_OK) {
                    std::uint32_t first = 0;
                    std::uint32_t last = 0;
                    rc = MDB_find_map_range(map, entries, count, &first, &last);
                    if (rc == MDB_OK && first < count) {
                        rc = MDB_mdr_country_name(entries[first].country, map, state, out_country);
                    }
                    // MDB_mdr29_collect hands over the block on success, so it is freed here
                    // whether or not the map was found in it.
                    MDB_free(entries);
                }
            }
        }
    }
    return rc;
}

// Clears the outputs, then tells the kinds of place apart by their marker bits. With city_flag set
// the place is a section 5 record number without markers, so none are tested.
int MDB_mdr_resolve_place(MDB_mdr_type* state, std::uint32_t map, std::uint32_t place, std::uint32_t* out_city,
                          std::uint32_t* out_region, std::uint32_t* out_country, int city_flag) {
    *out_city = 0;
    *out_region = 0;
    *out_country = 0;
    if (city_flag != 0) {
        return MDB_mdr_city_place(state, map, place, out_city, out_region, out_country, 1);
    }
    // The width in bytes of a place field, 2 to 5, taken from two flag bits; the field's top bit
    // marks a city. Flag bits 01 give width 3 and t = 23, so bit 23 is tested and removed. Width 5
    // gives t = 39, outside the 32-bit place, and the t < 32 test avoids an undefined shift.
    const std::uint32_t w = ((state->sections[11].flags >> 2) & 3) + 2;
    const std::uint32_t t = w * 8 - 1;
    if (t < 32 && (place & (1u << t)) != 0) {
        return MDB_mdr_city_place(state, map, place & ~(1u << t), out_city, out_region, out_country, 0);
    }
    // Tested after the city bit, because a city number may itself have this bit set.
    if ((place & MDB_PARENT_IS_COUNTRY) != 0) {
        return MDB_mdr_country_name(place & 0x3FFF, map, state, out_country);
    }
    if (place != 0) {
        return MDB_mdr_region_name(map, state, place, out_region, out_country);
    }
    return MDB_OK;
}

// Finds a map among count records starting at number first, which must be sorted by map. No match
// is not an error: the result is MDB_OK with the value MDB_NO_LABEL and 0 matches. The mark and
// record outputs are written for a kind 1 match alone, and they may be null, as may out_matches.
int MDB_mdr_search_map_in_range(MDB_mdr_type* state, std::uint32_t map, std::uint32_t first, std::uint32_t count,
                                std::uint32_t* out_value, std::uint32_t kind, std::uint8_t* out_mark,
                                std::uint32_t* out_record, std::uint32_t* out_matches) {
    *out_value = MDB_NO_LABEL;
    if (out_matches != nullptr) *out_matches = 0;
    if (kind != 1 && kind != 3 && kind != 9 && kind != 10) {
        return MDB_FAIL;
    }
    if (count == 0) {
        return MDB_OK;
    }
    // The search works with signed 32-bit indices, so the last record number must not exceed
    // 0x7FFFFFFF. The sum is made in 64 bits to keep the test itself from wrapping.
    if (first == 0 || std::uint64_t(first) + count - 1 > 0x7FFFFFFF) {
        return MDB_FAIL;
    }
    MapSearch_t search;
    search.state = state;
    search.kind = kind;
    search.map = map;
    std::int32_t at = 0;
    const std::int32_t matches = MDB_binary_search(MapCompare, &search, static_cast<std::int32_t>(first),
                                                   static_cast<std::int32_t>(first + count - 1), &at);
    if (matches <= 0) {
        // Tells a failed read from a plain miss: the comparator stores MDB_OK after a good probe,
        // so a miss returns MDB_OK.
        return search.error;
    }
    std::uint32_t record_map = 0;
    std::uint32_t value = 0;
    std::uint8_t mark = 0;
    // The comparator keeps only the order, so the first matching record is read again for its
    // value and mark.
    const int rc = ReadByKind(state, kind, static_cast<std::uint32_t>(at), &record_map, &value, &mark);
    if (rc != MDB_OK) {
        return rc;
    }
    *out_value = value;
    // For kind 1 a map may have several records, and the caller gets the first number and how many
    // follow from it. The other kinds report 1 however many were found.
    if (kind == 1) {
        if (out_mark != nullptr) *out_mark = mark;
        if (out_record != nullptr) *out_record = static_cast<std::uint32_t>(at);
        if (out_matches != nullptr) *out_matches = static_cast<std::uint32_t>(matches);
    } else if (out_matches != nullptr) {
        *out_matches = 1;
    }
    return MDB_OK;
}

// The counterpart of CountryRange for sections 28 and 23, giving a start and a count instead of an
// end. With ten records in section 23, a last record starting at 8 gives end 11 and count 3.
int MDB_mdr28_map_range(MDB_mdr_type* state, std::uint32_t n, std::uint32_t* first, std::uint32_t* count) {
    *first = 0;
    *count = 0;
    MDB_mdr28_record_type record;
    int rc = MDB_mdr28_read_record(state, &record, n);
    if (rc != MDB_OK) {
        return rc;
    }
    *first = record.first_per_map;
    std::uint64_t end = std::uint64_t(state->sections[23].count) + 1;
    if (n < state->sections[28].count) {
        MDB_mdr28_record_type next;
        rc = MDB_mdr28_read_record(state, &next, n + 1);
        if (rc != MDB_OK) {
            return rc;
        }
        end = next.first_per_map;
    }
    if (*first == 0 || end <= *first || end > std::uint64_t(state->sections[23].count) + 1) {
        return MDB_FAIL;
    }
    *count = static_cast<std::uint32_t>(end - *first);
    return MDB_OK;
}

// Gives the first and last index of a map's entries, both inclusive. The entries must be in
// ascending map order.
int MDB_find_map_range(std::uint32_t map, const MDB_map_entry_type* entries, std::uint32_t count,
                       std::uint32_t* first, std::uint32_t* last) {
    *first = 0;
    *last = 0;
    if (entries == nullptr || count == 0) {
        return MDB_NONE;
    }
    // Narrows to the first entry whose map is not below the one sought. For maps 2, 5, 5, 9 and
    // map 5 the middles are 2, 1 and 0, low ends at 1, and the walk below extends the range to
    // index 2.
    std::uint32_t low = 0;
    std::uint32_t high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (entries[middle].map < map) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low >= count || entries[low].map != map) {
        return MDB_NONE;
    }
    std::uint32_t end = low;
    while (end + 1 < count && entries[end + 1].map == map) ++end;
    *first = low;
    *last = end;
    return MDB_OK;
}

// Finds the run of section 43 records with the given key, as inclusive record numbers starting at
// 1. The section must be sorted by key. Unlike MDB_mdr_search_map_in_range, a miss is reported as
// MDB_NONE.
int MDB_mdr43_find_range(MDB_mdr_type* state, std::uint32_t key, std::uint32_t* first, std::uint32_t* last) {
    *first = 0;
    *last = 0;
    const std::uint32_t count = state->sections[43].count;
    if (count == 0) {
        return MDB_NONE;
    }
    struct Search_t {
        MDB_mdr_type* state;
        std::uint32_t key;
        int error;
    } search{state, key, 0};
    auto compare = [](void* user, std::int32_t index) -> int {
        auto* s = static_cast<Search_t*>(user);
        MDB_mdr43_record_type record;
        s->error = MDB_mdr43_read_record(s->state, &record, static_cast<std::uint32_t>(index));
        if (s->error != MDB_OK) return 3;
        return Compare(s->key, record.key);
    };
    std::int32_t at = 0;
    const std::int32_t matches =
        MDB_binary_search(compare, &search, 1, static_cast<std::int32_t>(count < 0x7FFFFFFF ? count : 0x7FFFFFFF), &at);
    if (matches <= 0) {
        return search.error != MDB_OK ? search.error : MDB_NONE;
    }
    *first = static_cast<std::uint32_t>(at);
    *last = static_cast<std::uint32_t>(at + matches - 1);
    return MDB_OK;
}

// Joins the section 24 ranges of the section 29 records that share a key. A first pass checks and
// adds up the ranges, a second fills a block of exactly that size. On success the caller owns the
// block and releases it with MDB_free; on failure entries stays null.
int MDB_mdr43_collect(MDB_mdr_type* state, std::uint32_t key, MDB_map_entry_type** entries, std::uint32_t* count) {
    *entries = nullptr;
    *count = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    int rc = MDB_mdr43_find_range(state, key, &first, &last);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint64_t total = 0;
    for (std::uint32_t i = first; i <= last; ++i) {
        MDB_mdr43_record_type group;
        rc = MDB_mdr43_read_record(state, &group, i);
        MDB_mdr29_record_type country;
        if (rc == MDB_OK) rc = MDB_mdr29_read_record(state, &country, group.member);
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        if (rc == MDB_OK) rc = CountryRange(state, group.member, country, &begin, &end);
        if (rc != MDB_OK) {
            return rc;
        }
        total += end - begin;
        // Tested after each addition, so that overlapping or repeated ranges cannot run up an
        // enormous block although each of them fits the file.
        if (total > kMaxCollected) {
            return MDB_FAIL;
        }
    }
    if (total == 0) {
        return MDB_NONE;
    }
    MDB_map_entry_type* block = nullptr;
    if (MDB_alloc(static_cast<std::size_t>(total) * sizeof(MDB_map_entry_type), &block) == nullptr) {
        return MDB_INCOMPLETE;
    }
    std::uint32_t filled = 0;
    for (std::uint32_t i = first; i <= last && rc == MDB_OK; ++i) {
        MDB_mdr43_record_type group;
        rc = MDB_mdr43_read_record(state, &group, i);
        MDB_mdr29_record_type country;
        if (rc == MDB_OK) rc = MDB_mdr29_read_record(state, &country, group.member);
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        if (rc == MDB_OK) rc = CountryRange(state, group.member, country, &begin, &end);
        // The index must read the same the second time.
        if (rc == MDB_OK && filled + std::uint64_t(end - begin) > total) rc = MDB_FAIL;
        if (rc == MDB_OK) rc = ReadEntries(state, begin, end, block + filled);
        filled += end - begin;
    }
    if (rc != MDB_OK || filled != total) {
        MDB_free(block);
        return rc != MDB_OK ? rc : MDB_FAIL;
    }
    // Each range was appended as it stood, so the joined block is not in map order;
    // MDB_find_map_range needs it to be.
    std::qsort(block, filled, sizeof(MDB_map_entry_type), CompareEntries);
    *entries = block;
    *count = filled;
    return MDB_OK;
}

int MDB_mdr29_collect(MDB_mdr_type* state, std::uint32_t n, MDB_map_entry_type** entries, std::uint32_t* count) {
    *entries = nullptr;
    *count = 0;
    MDB_mdr29_record_type record;
    int rc = MDB_mdr29_read_record(state, &record, n);
    if (rc != MDB_OK) {
        return rc;
    }
    // Such a record has no range of its own to use, and its number serves as the key into section
    // 43. MDB_mdr43_collect reads the members' ranges directly instead of calling back here, so
    // records that refer to one another cannot recurse.
    if (record.first_street == 0 && record.second_first_street != 0) {
        return MDB_mdr43_collect(state, n, entries, count);
    }
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    rc = CountryRange(state, n, record, &first, &end);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_map_entry_type* block = nullptr;
    if (MDB_alloc(std::size_t(end - first) * sizeof(MDB_map_entry_type), &block) == nullptr) {
        return MDB_INCOMPLETE;
    }
    // One range is copied without sorting, so a search by map in the result relies on section 24
    // being in map order within the range.
    rc = ReadEntries(state, first, end, block);
    if (rc != MDB_OK) {
        MDB_free(block);
        return rc;
    }
    *entries = block;
    *count = end - first;
    return MDB_OK;
}

// Comparator for a table whose records begin with a 3-byte label offset. It compares the first
// text and, on a tie, the second, answering with the codes of Compare. The probed index is kept in
// the search state.
int MDB_label_pair_compare(void* user, std::int32_t index) {
    auto* search = static_cast<MDB_label_pair_search_type*>(user);
    search->index = index;
    MDB_work_area_tag_type* work_area = search->work_area;
    std::uint8_t entry[3] = {};
    std::uint32_t at = 0;
    // A record shorter than 3 bytes could not hold the label offset read below. Indices start at
    // 0: index 2 with records of 5 bytes lies 10 bytes into the table.
    if (index < 0 || search->record_size < 3 ||
        !Position(search->table_position, static_cast<std::uint32_t>(index), search->record_size, &at)) {
        search->error = MDB_FAIL;
        return 3;
    }
    int rc = ReadWithin(work_area->lbl.file, FileSize(work_area->lbl.file), at, entry, 3);
    if (rc != MDB_OK) {
        search->error = rc;
        return 3;
    }
    std::uint32_t label = MDB_get_u24(entry) & 0x3FFFFF;
    char* text = nullptr;
    constexpr std::uint32_t kText = 151;
    if (MDB_alloc(kText, &text) == nullptr) {
        search->error = MDB_INCOMPLETE;
        return 3;
    }
    // Both texts are counted in text elements, not bytes, and the longer count is used; with the
    // shorter one, a text that is merely the beginning of the other could pass for equal.
    auto compare = [&](const char* key) {
        std::uint32_t units_key = 0;
        std::uint32_t units_text = 0;
        MDB_text_element_count(&work_area->srt, key, &units_key);
        MDB_text_element_count(&work_area->srt, text, &units_text);
        const std::uint32_t n = units_key > units_text ? units_key : units_text;
        return MDB_compare_text(&work_area->srt, key, text, n, 0xFF);
    };
    int answer = 0;
    rc = MDB_get_object_label(work_area, &label, MDB_LABEL_REFERENCE, text, kText, 0x800006);
    if (rc != MDB_OK) {
        answer = 3;
    } else {
        const int order = compare(search->first);
        answer = order < 0 ? 1 : order > 0 ? 2 : 0;
        if (answer == 0 && search->second != nullptr) {
            // The label was passed by address to the first look-up, so it is taken from the entry
            // again before the second.
            label = MDB_get_u24(entry) & 0x3FFFFF;
            rc = MDB_get_object_label(work_area, &label, MDB_LABEL_REFERENCE, text, kText, 0x800000);
            if (rc != MDB_OK) {
                answer = 3;
            } else {
                const int second = compare(search->second);
                answer = second < 0 ? 1 : second > 0 ? 2 : 0;
            }
        }
    }
    // After the allocation there is no early return, so the buffer is released here on success and
    // failure alike.
    MDB_free(text);
    search->error = rc;
    return answer;
}
