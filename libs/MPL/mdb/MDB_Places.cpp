// Place records of the label subfile: countries, regions and cities with
// their language variants, the resolution of a city into its own, its
// region's and its country's labels, the records of label section 9, and the
// label of a point's properties record in label section 6.

#include "MDB_Reads.h"

using namespace mdb::detail;

namespace {

// Record n of a label section (n already checked): its bytes, zero beyond
// what the file holds.
int ReadPlaceRecord(MDB_work_area_tag_type* work_area, const MDB_lbl_section_type& section, std::uint32_t index,
                    std::uint32_t skip, std::uint8_t* bytes, std::uint32_t length) {
    // The index counts from 0 here, while place numbers count from 1, so callers pass number - 1
    // after their table check. Both sums are checked, and a position that does not fit 32 bits
    // ends in MDB_FAIL before the file is touched.
    std::uint32_t position = 0;
    if (!Position(section.position, index, section.record_size, &position) ||
        !Position(position, 1, skip, &position)) {
        return MDB_FAIL;
    }
    // All length bytes must lie in the file: a record that runs past its end gives MDB_FAIL, not a
    // shortened record. FileSize answers 0 when the size cannot be had, which makes the read fail
    // as well.
    return ReadWithin(work_area->lbl.file, FileSize(work_area->lbl.file), position, bytes, length);
}

// The outputs a read starts from.
void ClearPlace(MDB_place_type* place) {
    // Kind and number are inputs and stay as the caller set them; everything else is reset, so a
    // read that stops early leaves no values of an earlier record behind.
    place->variant_flags = 0;
    place->language = 0;
    place->group_position = 0;
    place->label = MDB_NO_LABEL;
    // For a region this field holds the number of its country, where 0 means none. For the other
    // kinds the absent value is MDB_NO_LABEL.
    place->point_or_value = place->kind == MDB_PLACE_REGION ? 0 : MDB_NO_LABEL;
    place->parent = 0;
}

// Numbers start at 1. Number 0 means no place and fails the test, which also keeps the number - 1
// of the callers from wrapping.
bool InTable(const MDB_lbl_section_type& section, std::uint32_t number) {
    return number >= 1 && number <= section.count;
}

// Up to count steps in one direction: 0 at the end of the group, or the
// failure of a read.
int WalkGroup(MDB_work_area_tag_type* work_area, MDB_place_type* place, int forward, std::uint32_t count) {
    // A step changes the place only when it succeeds, so when the walk ends the place is the last
    // record that could be read in that direction. The count caps the walk at the size of the
    // table, whatever the group marks in the file say.
    for (std::uint32_t i = 0; i < count; ++i) {
        const int rc = MDB_place_step(work_area, place, forward);
        if (rc == MDB_NONE) {
            return MDB_OK;
        }
        if (rc != MDB_OK) {
            return rc;
        }
    }
    return MDB_OK;
}

// Section 4 holds the cities, 3 the regions and 2 the countries. An unknown kind gives 0, and a
// walk with that limit does not move.
std::uint32_t TableCount(const MDB_work_area_tag_type* work_area, std::uint8_t kind) {
    switch (kind) {
    case MDB_PLACE_CITY: return work_area->lbl.sections[4].count;
    case MDB_PLACE_REGION: return work_area->lbl.sections[3].count;
    case MDB_PLACE_COUNTRY: return work_area->lbl.sections[2].count;
    default: return 0;
    }
}

// Reads a place and picks its record in the language.
int PickPlace(MDB_work_area_tag_type* work_area, std::uint8_t kind, std::uint32_t number, std::uint8_t language,
              MDB_place_type* place) {
    *place = MDB_place_type();
    // The record has to be read before a language is picked, because the pick walks by the group
    // position that the read fills in. Language 0 is passed on and stands for the current
    // language.
    place->kind = kind;
    place->number = number;
    const int rc = MDB_place_read(work_area, place);
    return rc != MDB_OK ? rc : MDB_place_pick_language(work_area, place, language);
}

}  // namespace

// Reads the five basic bytes of a city and, when bit 0 of the flags is set, the two bytes of
// extension behind them. The basic part gives either a label or a point, never both; the other one
// keeps its MDB_NO_LABEL from ClearPlace, and MDB_city_names relies on that to tell the two forms
// apart.
int MDB_place_read_city(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint32_t flags) {
    ClearPlace(place);
    const MDB_lbl_section_type& section = work_area->lbl.sections[4];
    if (!InTable(section, place->number)) {
        return MDB_NONE;
    }
    std::uint8_t b[5] = {};
    int rc = ReadPlaceRecord(work_area, section, place->number - 1, 0, b, sizeof b);
    if (rc != MDB_OK) {
        return rc;
    }
    // The top bit of the parent word says how the first three bytes are to be read. It is taken
    // off before the parent is stored.
    std::uint32_t parent = MDB_get_u16(b + 3);
    const bool byPoint = (parent & 0x8000u) != 0;
    if (byPoint) {
        parent &= 0x7FFFu;
        // The subdivision goes into the high 16 bits and the point index into the low ones. Bytes
        // 05 34 12 give 0x12340005, which is index 5 in subdivision 0x1234.
        place->point_or_value = (std::uint32_t(MDB_get_u16(b + 1)) << 16) + b[0];
    } else {
        place->label = MDB_get_u24(b) & 0x3FFFFFu;
    }
    place->parent = parent;
    if ((flags & 1) == 0) {
        return MDB_OK;
    }
    // Bits 0 to 5 of the extension are the language, 6 and 7 the variant flags, 14 and 15 the
    // place in the group. Bits 8 to 13 matter only for a city given by a point.
    std::uint8_t e[2] = {};
    rc = ReadPlaceRecord(work_area, section, place->number - 1, sizeof b, e, sizeof e);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t extension = MDB_get_u16(e);
    place->language = static_cast<std::uint8_t>(extension & 0x3F);
    place->variant_flags = static_cast<std::uint8_t>((extension >> 6) & 3);
    place->group_position = static_cast<std::uint8_t>(extension >> 14);
    if (!byPoint) {
        return MDB_OK;
    }
    // The extension holds the point index's bits 8 to 12; the index word
    // has 12 of them.
    const std::uint32_t index = (extension & 0x1F00u) | (place->point_or_value & 0xFFFu);
    // With 0x12340005 from the basic part and an extension of 0x2300, the index becomes 0x300 |
    // 0x005 = 0x305 and the value 0x12340305; bit 13 then adds 0x8000, giving 0x12348305. An
    // extension with bit 12 set makes the index larger than 0xFFF, and the call answers MDB_FAIL
    // with the basic index left in place.
    if (index <= 0xFFFu) {
        place->point_or_value = (place->point_or_value & ~0xFFFu) | index;
    } else {
        rc = MDB_FAIL;
    }
    if ((extension & 0x2000u) != 0) {
        place->point_or_value |= 0x8000u;
    }
    return rc;
}

// A region record is two bytes of country number, three bytes that share the label and the group
// position, and one byte of language and variant flags if bit 0 of the flags is set.
int MDB_place_read_region(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint32_t flags) {
    ClearPlace(place);
    const MDB_lbl_section_type& section = work_area->lbl.sections[3];
    if (!InTable(section, place->number)) {
        return MDB_NONE;
    }
    std::uint8_t b[6] = {};
    const std::uint32_t length = (flags & 1) != 0 ? 6 : 5;
    const int rc = ReadPlaceRecord(work_area, section, (place->number & 0x3FFFu) - 1, 0, b, length);
    if (rc != MDB_OK) {
        return rc;
    }
    place->point_or_value = MDB_get_u16(b);
    // The low 22 bits are the label and the top two the group position: 0x400123 is label 0x123 at
    // group position 1.
    const std::uint32_t field = MDB_get_u24(b + 2);
    place->label = field & 0x3FFFFFu;
    place->group_position = static_cast<std::uint8_t>(field >> 22);
    if ((flags & 1) != 0) {
        // One byte carries both: 0x87 is language 7 with variant flags 2.
        place->language = b[5] & 0x3F;
        place->variant_flags = static_cast<std::uint8_t>(b[5] >> 6);
    }
    return MDB_OK;
}

// A country record starts with the three bytes of label and group position. Bit 0 of the flags
// adds a language byte, bit 1 a number whose width follows from a word of section 28. The number
// moves up by one byte when the language byte is present, hence the extension in its offset.
int MDB_place_read_country(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint32_t flags) {
    ClearPlace(place);
    const MDB_lbl_section_type& section = work_area->lbl.sections[2];
    if (!InTable(section, place->number)) {
        return MDB_NONE;
    }
    const std::uint32_t valueBytes = (flags & 2) != 0 ? BytesFor(work_area->lbl.sections[28].words[1]) : 0;
    const std::uint32_t extension = flags & 1;
    // Eight bytes are enough for the longest form: 3 for the label, 1 for the language and up to 4
    // for the number.
    std::uint8_t b[8] = {};
    const int rc =
        ReadPlaceRecord(work_area, section, (place->number & 0x3FFFu) - 1, 0, b, 3 + extension + valueBytes);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t field = MDB_get_u24(b);
    place->label = field & 0x3FFFFFu;
    place->group_position = static_cast<std::uint8_t>(field >> 22);
    if (extension != 0) {
        place->language = b[3] & 0x3F;
        place->variant_flags = static_cast<std::uint8_t>(b[3] >> 6);
    }
    if (valueBytes != 0) {
        const std::uint32_t value = Le(b + 3 + extension, valueBytes);
        // The number is stored plus one, so that 0 can mean none: a stored 5 becomes 4, a stored 0
        // becomes MDB_NO_LABEL.
        place->point_or_value = value > 0 ? value - 1 : MDB_NO_LABEL;
    }
    return MDB_OK;
}

// Each section carries its own flags for the optional parts of its records, so the reader for a
// kind must get the flags of the same section. An unknown kind is MDB_FAIL, while a number outside
// the table is MDB_NONE.
int MDB_place_read(MDB_work_area_tag_type* work_area, MDB_place_type* place) {
    const MDB_lbl_info_type& lbl = work_area->lbl;
    switch (place->kind) {
    case MDB_PLACE_CITY: return MDB_place_read_city(work_area, place, lbl.sections[4].flags);
    case MDB_PLACE_REGION: return MDB_place_read_region(work_area, place, lbl.sections[3].flags);
    case MDB_PLACE_COUNTRY: return MDB_place_read_country(work_area, place, lbl.sections[2].flags);
    default: return MDB_FAIL;
    }
}

int MDB_place_step(MDB_work_area_tag_type* work_area, MDB_place_type* place, int forward) {
    // The variants of a place are neighbouring records. The mark in the current record says
    // whether the group goes on in the wanted direction, so the place must have been read before
    // it is stepped.
    const std::uint8_t group = place->group_position;
    const bool open = forward != 0 ? (group == MDB_GROUP_FIRST || group == MDB_GROUP_INSIDE)
                                   : (group == MDB_GROUP_INSIDE || group == MDB_GROUP_LAST);
    if (!open) {
        return MDB_NONE;
    }
    // The neighbour is read into a copy, and the caller's place is replaced only on MDB_OK.
    // WalkGroup and the language pick depend on this to stay on a valid record when a step fails.
    MDB_place_type next = *place;
    if (forward != 0) {
        ++next.number;
    } else if (next.number > 0) {
        --next.number;
    }
    const int rc = MDB_place_read(work_area, &next);
    if (rc == MDB_OK) {
        *place = next;
    }
    return rc;
}

// Despite the name, the argument chooses the end: nonzero walks to the first record of the group,
// 0 to the last.
int MDB_place_first_of_group(MDB_work_area_tag_type* work_area, MDB_place_type* place, int backward) {
    return WalkGroup(work_area, place, backward == 0, TableCount(work_area, place->kind));
}

int MDB_place_pick_language(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint8_t language) {
    // Language 0 asks for the language currently set in the library.
    const std::uint8_t wanted = language != 0 ? language : mpl::MdbGetLanguage();
    // The number a caller holds may point at any variant, so the search first goes back to the
    // start of the group. It then looks at every variant in order and takes the first match.
    int rc = MDB_place_first_of_group(work_area, place, 1);
    if (rc != MDB_OK) {
        return rc;
    }
    // Kept as the answer when no variant has the language. The caller then gets the first record
    // and MDB_OK, not MDB_NONE.
    const MDB_place_type first = *place;
    const std::uint32_t count = TableCount(work_area, place->kind);
    for (std::uint32_t i = 0; i <= count; ++i) {
        if (place->language == wanted) {
            return MDB_OK;
        }
        rc = MDB_place_step(work_area, place, 1);
        if (rc == MDB_NONE) {
            break;
        }
        if (rc != MDB_OK) {
            return rc;
        }
    }
    *place = first;
    return MDB_OK;
}

// Follows the links from city to region to country first, then picks the language variant of each
// place whose output is wanted. Null outputs are skipped. A region or country label is left
// untouched when the city has none, so callers must preset those.
int MDB_place_resolve_city(MDB_work_area_tag_type* work_area, std::uint32_t city, std::uint32_t* city_point,
                           std::uint32_t* city_label, std::uint32_t* region_label, std::uint32_t* country_label,
                           std::uint8_t language) {
    MDB_place_type place;
    place.kind = MDB_PLACE_CITY;
    place.number = city;
    int rc = MDB_place_read(work_area, &place);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint32_t region = 0;
    std::uint32_t country = 0;
    // The low 14 bits are a number in either the region or the country table, and a flag in the
    // same word says which. A city directly under a country gets no region label.
    const std::uint32_t parent = place.parent & 0x3FFFu;
    if (parent != 0) {
        if ((place.parent & MDB_PARENT_IS_COUNTRY) != 0) {
            country = parent;
        } else {
            region = parent;
            MDB_place_type r;
            r.kind = MDB_PLACE_REGION;
            r.number = region;
            rc = MDB_place_read(work_area, &r);
            if (rc != MDB_OK) {
                return rc;
            }
            // For a region this field is the number of its country, so the country is found
            // through the region.
            country = r.point_or_value;
        }
        // The record is read only to see that the country exists. A number outside the table ends
        // the call with MDB_NONE before any output is written.
        MDB_place_type c;
        c.kind = MDB_PLACE_COUNTRY;
        c.number = country;
        rc = MDB_place_read(work_area, &c);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    if (city_point != nullptr || city_label != nullptr) {
        rc = MDB_place_pick_language(work_area, &place, language);
        if (rc != MDB_OK) {
            return rc;
        }
        if (city_point != nullptr) *city_point = place.point_or_value;
        if (city_label != nullptr) *city_label = place.label;
    }
    MDB_place_type picked;
    if (region_label != nullptr && region != 0) {
        rc = PickPlace(work_area, MDB_PLACE_REGION, region, language, &picked);
        if (rc != MDB_OK) {
            return rc;
        }
        *region_label = picked.label;
    }
    if (country_label != nullptr && country != 0) {
        rc = PickPlace(work_area, MDB_PLACE_COUNTRY, country, language, &picked);
        if (rc != MDB_OK) {
            return rc;
        }
        *country_label = picked.label;
    }
    return MDB_OK;
}

int MDB_city_names(MDB_work_area_tag_type* work_area, MDB_city_request_type* request, int current_language) {
    // The region and country labels start at 0, since the resolution does not write them for a
    // city without a region or country.
    request->point = MDB_NO_LABEL;
    request->label = MDB_NO_LABEL;
    request->region_label = 0;
    request->country_label = 0;
    MDB_place_type city;
    city.kind = MDB_PLACE_CITY;
    city.number = request->city;
    int rc = MDB_place_read(work_area, &city);
    if (rc != MDB_OK) {
        return rc;
    }
    request->label = city.label;
    request->point = city.point_or_value;
    // With the current language the city's own label and point are replaced by those of the
    // matching variant. Otherwise they stay those of the record asked for, and region and country
    // are looked up in the language of that record.
    if (current_language != 0) {
        rc = MDB_place_resolve_city(work_area, request->city, &request->point, &request->label, &request->region_label,
                                    &request->country_label, 0);
    } else {
        rc = MDB_place_resolve_city(work_area, request->city, nullptr, nullptr, &request->region_label,
                                    &request->country_label, city.language);
    }
    // Done when a label was found, or when there is no point to take one from.
    if (rc != MDB_OK || request->label != MDB_NO_LABEL || request->point == MDB_NO_LABEL) {
        return rc;
    }
    // A city given by a point is named by the point.
    MDB_object_type point;
    point.subdivision = static_cast<std::uint16_t>(request->point >> 16);
    point.index = static_cast<std::uint16_t>(request->point);
    rc = MDB_point_fetch(work_area, &point, nullptr);
    // Only the label and the extra position of the point are used below, so its coordinates are
    // released at once, before the result is tested and on failure too.
    MDB_points_free(&point.points);
    if (rc != MDB_OK) {
        return rc;
    }
    if (point.label != MDB_NO_LABEL) {
        request->label = point.label;
        return MDB_OK;
    }
    // A point without a label of its own may still have one in its properties record in section 6.
    // If there is none either, MDB_NONE goes back and the label stays MDB_NO_LABEL.
    std::uint32_t label = MDB_NO_LABEL;
    rc = MDB_lbl_point_label(work_area, point.extra_position, &label);
    if (rc == MDB_OK) {
        request->label = label;
    }
    return rc;
}

int MDB_lbl9_read_record(MDB_work_area_tag_type* work_area, MDB_lbl9_record_type* record) {
    const MDB_lbl_section_type& section = work_area->lbl.sections[9];
    const std::uint32_t n = record->number;
    if (!InTable(section, n)) {
        return MDB_NONE;
    }
    // A record stores only where its run begins, so its length comes from the start of the next
    // record. That is why 12 bytes are read, two records of six; the last record has no successor
    // and is read alone.
    const bool last = n == section.count;
    std::uint8_t b[12] = {};
    const int rc = ReadPlaceRecord(work_area, section, n - 1, 0, b, last ? 6 : 12);
    if (rc != MDB_OK) {
        return rc;
    }
    record->label = MDB_get_u24(b) & 0x3FFFFFu;
    record->first = MDB_get_u24(b + 3) & 0x3FFFFFu;
    // The run of the last record ends with section 11. If that section has 20 entries and the run
    // begins at 18, the count is 21 - 18 = 3. For an earlier record with first 10 and a successor
    // starting at 14 it is 4.
    const std::uint32_t next = last ? work_area->lbl.sections[11].count + 1 : MDB_get_u24(b + 9) & 0x3FFFFFu;
    record->count = static_cast<std::uint16_t>(next - record->first);
    return MDB_OK;
}

int MDB_lbl_point_label(MDB_work_area_tag_type* work_area, std::uint32_t reference, std::uint32_t* label) {
    *label = MDB_NO_LABEL;
    const MDB_lbl_section_type& section = work_area->lbl.sections[6];
    const std::uint32_t shift = section.words[0];
    // Shifting a 32-bit reference by more than 31 is taken as out of reach, except for reference
    // 0, which is offset 0 under any shift.
    if (reference == MDB_NO_LABEL || (shift > 31 && reference != 0)) {
        return MDB_NONE;
    }
    // The reference counts units of 2^shift bytes: reference 5 with shift 2 is offset 20. The
    // 64-bit product loses no bits, so the comparison with the section size sees the true offset.
    const std::uint64_t offset = shift > 31 ? 0 : std::uint64_t(reference) << shift;
    if (offset >= section.size) {
        return MDB_NONE;
    }
    std::uint8_t b[3] = {};
    std::uint32_t position = 0;
    if (!Position(section.position, 1, offset, &position)) {
        return MDB_FAIL;
    }
    const int rc = ReadWithin(work_area->lbl.file, FileSize(work_area->lbl.file), position, b, sizeof b);
    if (rc == MDB_OK) {
        *label = MDB_get_u24(b) & 0x3FFFFFu;
    }
    return rc;
}
