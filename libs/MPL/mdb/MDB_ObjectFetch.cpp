// One object of a subdivision by its index: extended points, standard and
// extended polylines and polygons, and the points of the point sections.
// Each fetch reads forward from where the previous one stopped, so a caller
// walking a section in index order reads every record once; any other index
// restarts at the section's start.

#include "MDB_ObjectReads.h"

#include <algorithm>

using namespace mdb::detail;

namespace {

// Marks a label, property slot or extra position that the record does not supply. A label of 0
// differs from it: that comes from a record whose label reads as 0.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Makes the object's subdivision current and its sections split.
int Prepare(MDB_work_area_tag_type* work_area, std::uint16_t subdivision, bool extended) {
    // Each of the three steps runs only when the work area is not yet in the needed state, so
    // repeated fetches from one subdivision skip them. Subdivision 0 goes through the select call
    // every time, even when 0 is the current number.
    int rc = MDB_OK;
    if (work_area->tre.current_subdivision != subdivision || subdivision == 0) {
        rc = MDB_subdiv_select(work_area, subdivision, extended ? 1 : 0);
    } else if (extended && work_area->objects.subdiv.ext_loaded == 0) {
        // The subdivision may have been made current by a fetch of standard objects, which does
        // not ask for the extended offsets. Only these are then added.
        rc = MDB_subdiv_load_ext_offsets(work_area, subdivision);
    }
    // Splitting comes last because it works on the subdivision selected above. The split_for check
    // keeps it from being repeated for each fetch.
    if (rc == MDB_OK && work_area->objects.subdiv.split_for != subdivision) {
        rc = MDB_subdiv_split_sections(work_area);
    }
    return rc;
}

// Indexes count from 1, so next_index names the record that begins at position. The two must
// always move together.
void Restart(MDB_section_state_type* state) {
    state->next_index = 1;
    state->position = state->start;
}

// The start the polyline and polygon fetches share: the subdivision current
// and split, 3 for an empty section, and the states restarted unless the
// requested record is the next one.
int Start(MDB_work_area_tag_type* work_area, MDB_section_state_type* section, MDB_section_state_type* precision,
          const MDB_object_type* object, bool extended, std::uint32_t* requested) {
    const int rc = Prepare(work_area, object->subdivision, extended);
    if (rc != MDB_OK) {
        return rc;
    }
    *requested = object->index & MDB_INDEX_MASK;
    // Index 0 after masking names no object, and an empty section has none. Neither case disturbs
    // the read states.
    if (section->length == 0 || *requested == 0) {
        return MDB_NONE;
    }
    // After a fetch of record n, next_index is n + 1. With next_index 6, a request for 6 reads on,
    // while 5, or 9, starts again at record 1. The precision state restarts along with the
    // section, because its entries run parallel to the records and one left behind would refine
    // the wrong object.
    if (*requested != section->next_index) {
        Restart(section);
        Restart(precision);
    }
    return MDB_OK;
}

// The sum is taken in 64 bits so that start plus length cannot wrap around and hide the end.
bool AtEnd(const MDB_section_state_type& state) {
    return std::uint64_t(state.position) >= std::uint64_t(state.start) + state.length;
}

void ResetProps(MDB_object_props_type* props, std::uint8_t object_class) {
    props->object_class = object_class;
    std::fill(std::begin(props->slots), std::end(props->slots), kNone);
    // Slot 7 uses 0 rather than kNone for "absent": MDB_ext_point_fetch takes any other value
    // there as a replacement type and subtype.
    props->slots[7] = 0;
}

// A record's s16 longitude and latitude deltas from the centre.
void RecordPoint(const MDB_subdiv_type& subdiv, const std::uint8_t* deltas, std::int32_t* latitude,
                 std::int32_t* longitude) {
    *longitude = Coordinate(subdiv.centre_longitude, static_cast<std::int16_t>(MDB_get_u16(deltas)), subdiv.bits);
    *latitude = Coordinate(subdiv.centre_latitude, static_cast<std::int16_t>(MDB_get_u16(deltas + 2)), subdiv.bits);
}

// A single point is its own bounding box, with no width or height.
void SetPointBox(MDB_object_type* object, std::int32_t latitude, std::int32_t longitude) {
    object->north = object->south = latitude;
    object->east = object->west = longitude;
}

// The precision bits of point n of a packed array: corrections of k + 1
// bits each, longitude first, added at bit 8 - k.
int RefinePoint(MDB_work_area_tag_type* work_area, std::uint32_t base, std::uint32_t n, std::int32_t* latitude,
                std::int32_t* longitude) {
    const std::uint32_t k = work_area->objects.subdiv.precision_bits;
    // Each point takes 2k + 2 bits and n counts from 1. With k = 1 and n = 4 the bit offset is 12,
    // so reading starts in byte 1 with a shift of 4.
    const std::uint64_t bit = std::uint64_t(2 * k + 2) * (n - 1);
    std::uint32_t at = 0;
    if (!PrecisionPosition(work_area, std::uint64_t(base) + bit / 8, &at)) {
        return MDB_FAIL;
    }
    const std::uint32_t shift = static_cast<std::uint32_t>(bit % 8);
    // Rounds up to the whole bytes that hold the shifted field. For k = 1 and shift 4 this is (4 +
    // 4 + 7) / 8 = 1 byte. The offset is even, so shift is at most 6, and even k = 8 needs only 24
    // bits, within the four-byte buffer.
    const std::uint32_t count = (shift + 2 * k + 2 + 7) / 8;
    std::uint8_t bytes[4] = {};
    const int rc = ReadWithin(work_area->rgn.file, RgnSize(work_area), at, bytes, count);
    if (rc != MDB_OK) {
        return rc;
    }
    // After the shift the longitude correction sits in the lowest k + 1 bits and the latitude
    // correction directly above it.
    const std::uint32_t bits = Le(bytes, count) >> shift;
    const std::uint32_t mask = (1u << (k + 1)) - 1;
    const auto correction = [k, mask](std::uint32_t v) {
        const std::uint32_t sign = 1u << k;
        // Sign extension of a k + 1 bit value. With k = 2 the sign bit is 4: 3 becomes 7 - 4 = 3,
        // and 7 becomes 3 - 4 = -1. The unsigned type makes the wrap and the later left shift of a
        // negative value well defined. The shift by 8 - k needs k to be no more than 8.
        return ((v & mask) ^ sign) - sign;
    };
    *longitude = Add(*longitude, correction(bits) << (8 - k));
    *latitude = Add(*latitude, correction(bits >> (k + 1)) << (8 - k));
    return MDB_OK;
}

// Refines a decoded point list with the precision entry of M bytes at the
// position: the number of points refined, the list cut to them when the
// entry ended one point early.
std::uint32_t RefineList(MDB_work_area_tag_type* work_area, MDB_object_type* object, std::uint32_t position,
                         std::uint32_t m) {
    const MDB_subdiv_type& subdiv = work_area->objects.subdiv;
    MDB_coord_stream_type state;
    state.work_area = work_area;
    state.position = position;
    state.remaining = m;
    std::uint32_t handled = 0;
    // The low two bits of this extension byte choose how the precision entries are encoded, for
    // the whole region and not for each object.
    switch (work_area->rgn.extension[2] & 3) {
    case 0:
        // This form is decoded with the combined number of bits, whereas the fixed form below is
        // given the precision bits alone.
        state.shift_bits = static_cast<std::uint8_t>(subdiv.bits + subdiv.precision_bits);
        handled = MDB_coord_stream_decode(&state, &object->points, 0, 1);
        // One point too many in the first decoding is dropped, so that no unrefined point stays at
        // the end of the list. With five points decoded and four refined, the count becomes 4.
        if (handled + 1 == object->points.count) {
            object->points.count = handled;
        }
        break;
    case 1:
        state.shift_bits = subdiv.precision_bits;
        handled = MDB_precision_fixed_refine(&state, &object->points);
        break;
    // Returning the point count instead of 0 matters, since the fetches treat 0 as an incomplete
    // object. The box from the first decoding also stays valid, because the points did not move.
    default: return object->points.count;  // an encoding this reader does not know: left as decoded
    }
    // Refined points can lie outside the earlier box, so the box is replaced by the one gathered
    // during refinement.
    if (handled > 0) {
        object->north = state.north;
        object->east = state.east;
        object->south = state.south;
        object->west = state.west;
    }
    return handled;
}

// Decodes a coordinate stream into the object's points and box: 0, or 2
// when it gives no point.
int DecodeStream(MDB_work_area_tag_type* work_area, MDB_object_type* object, std::uint32_t position,
                 std::uint32_t size, std::uint8_t flags, std::int32_t latitude, std::int32_t longitude) {
    MDB_coord_stream_type state;
    state.work_area = work_area;
    state.position = position;
    state.remaining = size;
    // Only the subdivision's own bits apply here. Any precision is added afterwards by RefineList.
    state.shift_bits = work_area->objects.subdiv.bits;
    state.flags = flags;
    state.start_latitude = latitude;
    state.start_longitude = longitude;
    const std::uint32_t n = MDB_coord_stream_decode(&state, &object->points, 1, 0);
    // Running out of memory counts as incomplete even if some points were stored, so a shortened
    // shape is not passed off as whole. The box and has_extra_bits are then left unset by this
    // call.
    if (n == 0 || state.out_of_memory != 0) {
        return MDB_INCOMPLETE;
    }
    object->north = state.north;
    object->east = state.east;
    object->south = state.south;
    object->west = state.west;
    object->has_extra_bits = state.has_extra_bits;
    return MDB_OK;
}

// The precision entry at the state's position: its bytes' start and count.
int PrecisionEntry(MDB_work_area_tag_type* work_area, std::uint32_t offset, std::uint32_t* start, std::uint32_t* m,
                   std::uint32_t* next_offset) {
    std::uint32_t at = 0;
    if (!PrecisionPosition(work_area, offset, &at)) {
        return MDB_FAIL;
    }
    // Kept because reading the length moves the file position on, and the number of bytes it took
    // is needed for next_offset.
    const std::uint32_t first = at;
    const std::uint32_t size = RgnSize(work_area);
    const int rc = ReadVarintWithin(work_area->rgn.file, size, &at, m);
    if (rc != MDB_OK) {
        return rc;
    }
    // Checked in 64 bits before the results are handed out, so a large length cannot wrap past the
    // region's size. The start and next offset are written only on success.
    if (std::uint64_t(at) + *m > size) {
        return MDB_FAIL;
    }
    *start = at;
    *next_offset = offset + (at - first) + *m;
    // The next offset covers both the length field and the entry's bytes, and stays in the
    // caller's offset terms, not file positions. An entry at offset 40 with a one-byte length of 5
    // gives 46.
    return MDB_OK;
}

// The 3-byte label of an extended record: 0 when bit 22 or 23 is set.
std::uint32_t ExtendedLabel(const std::uint8_t* bytes) {
    // Either of the two top bits voids the whole label: 0x001234 is returned as it is, while
    // 0x401234 gives 0.
    const std::uint32_t label = MDB_get_u24(bytes);
    return (label & 0xC00000u) != 0 ? 0 : label;
}

// An extended record's label field (subtype bit 5): read into the object
// for the requested record, stepped over for the others.
int ReadLabel(MDB_work_area_tag_type* work_area, std::uint8_t subtype, bool wanted, std::uint32_t* position,
              MDB_object_type* object) {
    if ((subtype & 0x20) == 0) {
        return MDB_OK;
    }
    // Unwanted records skip the read but still advance by 3, since the fields that follow are
    // found only through this position. If the read fails, the position stays where it was.
    if (wanted) {
        std::uint8_t label[3] = {};
        const int rc = ReadWithin(work_area->rgn.file, RgnSize(work_area), *position, label, sizeof label);
        if (rc != MDB_OK) {
            return rc;
        }
        object->label = ExtendedLabel(label);
    }
    *position += 3;
    return MDB_OK;
}

}  // namespace

// A null filter accepts every type. The condition before the question mark is the whole "or"
// expression, so the result is exactly 1 or 0.
int MDB_filter_accepts(const mpl::MapFilter_t* filter, std::uint16_t type, std::uint8_t subtype) {
    return filter == nullptr || filter->Includes(type, subtype) ? 1 : 0;
}

// ------------------------------------------------------- standard objects

int MDB_object_fetch_std(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                         MDB_object_type* object, std::uint16_t points_wanted, MDB_section_state_type* precision) {
    std::uint32_t requested = 0;
    int rc = Start(work_area, section, precision, object, false, &requested);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint8_t header[10] = {};
    StdRecord_t record;
    // Start leaves next_index either equal to the request or at 1, so the loop runs at least once
    // and the header is filled. It ends with the header and record of the last step, which is the
    // requested one. The loop depends on StepStdRecord to advance next_index.
    while (section->next_index <= requested) {
        // An index beyond the section does not read what follows it.
        if (AtEnd(*section)) {
            return MDB_NONE;
        }
        rc = StepStdRecord(work_area, section, precision, header, &record);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    const MDB_subdiv_type& subdiv = work_area->objects.subdiv;
    // The kind is told by the address of the section state, so callers must pass the work area's
    // own polygon state. A copy of it would be handled as a polyline.
    const bool polygon = section == &work_area->objects.sections[MDB_SEC_POLYGONS];
    // Bit 7 of the first byte is not part of the type: 0x8A gives type 0x0A.
    object->type = header[0] & 0x7F;
    object->subtype = 0;
    object->label = MDB_get_u24(header + 1);
    if (polygon) {
        ResetProps(&object->properties, 0);
    } else {
        // The third and fourth slots are the caller's.
        const std::uint32_t third = object->properties.slots[2];
        // Both values have to be saved first, because ResetProps fills all the slots.
        const std::uint32_t fourth = object->properties.slots[3];
        ResetProps(&object->properties, 2);
        object->properties.slots[2] = third;
        object->properties.slots[3] = fourth;
    }
    object->has_extra_bits = 0;
    object->points.count = 0;
    // Bit 15 is not part of the number. 0 asks for the attributes alone, 1 for the record's own
    // point, and 2 or more for the whole stream, however many points it holds. With 0 the point
    // list is emptied but the box keeps its earlier values.
    const std::uint32_t wanted = points_wanted & 0x7FFFu;
    if (wanted == 0) {
        return MDB_OK;
    }
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    RecordPoint(subdiv, header + 4, &latitude, &longitude);
    if (wanted >= 2) {
        std::uint8_t flags = 0;
        // The label's two top bits together announce an extra bit in a polyline's stream. The
        // decoder must be told even when the caller does not want those bits, or it would read
        // them as coordinates. KEEP_EXTRA is added only on request.
        if (!polygon && (object->label & 0xC00000u) == 0xC00000u) {
            flags = MDB_coord_stream_type::EXTRA_BIT |
                    ((points_wanted & MDB_KEEP_EXTRA_BITS) != 0 ? MDB_coord_stream_type::KEEP_EXTRA : 0);
        }
        rc = DecodeStream(work_area, object, record.start + record.header_size, record.stream_size, flags,
                          latitude, longitude);
        if (rc != MDB_OK) {
            return rc;
        }
    } else {
        if (MDB_points_append(&object->points, latitude, longitude) != MDB_OK) {
            return MDB_INCOMPLETE;
        }
        SetPointBox(object, latitude, longitude);
    }
    if (subdiv.precision_bits != 0) {
        std::uint32_t start = 0;
        std::uint32_t m = 0;
        std::uint32_t next = 0;
        // The entry is located from the offset noted for this record while stepping, not from the
        // precision state, which belongs to the walk.
        rc = PrecisionEntry(work_area, record.precision, &start, &m, &next);
        if (rc != MDB_OK) {
            return rc;
        }
        // No refined point means the object would be left at its coarse position, so it is
        // reported as incomplete.
        if (RefineList(work_area, object, start, m) == 0) {
            return MDB_INCOMPLETE;
        }
    }
    return MDB_OK;
}

// ------------------------------------------------------- extended objects

int MDB_object_fetch_ext(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                         MDB_object_type* object, std::uint16_t points_wanted, MDB_object_extra_type* extra,
                         MDB_section_state_type* precision, int is_polygon) {
    std::uint32_t requested = 0;
    int rc = Start(work_area, section, precision, object, true, &requested);
    if (rc != MDB_OK) {
        return rc;
    }
    const MDB_subdiv_type& subdiv = work_area->objects.subdiv;
    const int kind = is_polygon != 0 ? MDB_EXT_POLYGONS : MDB_EXT_LINES;
    const std::uint8_t extraClass = is_polygon != 0 ? MDB_CLASS_EXT_POLYGON : MDB_CLASS_EXT_POLYLINE;
    // Four bits of the region's flags, bits 1 to 4. Zero means a plain coordinate stream with a
    // separate precision entry; any other value sends the geometry to the Huffman decoder.
    const std::uint32_t coding = (work_area->rgn.flags >> 1) & 15;
    const std::uint32_t k = subdiv.precision_bits;
    const std::uint32_t size = RgnSize(work_area);
    const fil::FilePtr_t& file = work_area->rgn.file;

    std::uint32_t streamStart = 0;
    std::uint32_t streamLength = 0;
    std::uint8_t head[6] = {};
    std::uint32_t precisionStart = 0;
    std::uint32_t precisionBytes = 0;
    // Records vary in length, so each one before the request has to be walked field by field. The
    // object and extra are filled only for the requested record, which is the last one walked, so
    // head and the precision variables describe it after the loop.
    while (section->next_index <= requested) {
        if (AtEnd(*section)) {
            return MDB_NONE;
        }
        // Has to be worked out before next_index is advanced at the bottom of the loop.
        const bool wantedRecord = section->next_index == requested;
        std::uint32_t start = 0;
        if (!ExtendedPosition(work_area, kind, section->position, &start)) {
            return MDB_FAIL;
        }
        rc = ReadWithin(file, size, start, head, sizeof head);
        if (rc != MDB_OK) {
            return rc;
        }
        std::uint32_t p = start + sizeof head;
        std::uint32_t length = 0;
        rc = ReadVarintWithin(file, size, &p, &length);
        if (rc != MDB_OK) {
            return rc;
        }
        // The stream must end within the region. This makes the later addition of length to the
        // position unable to wrap.
        if (std::uint64_t(p) + length > size) {
            return MDB_FAIL;
        }
        // The type byte is moved into a range for its kind: 5 becomes 0x85 for a polygon and 0x45
        // for a polyline.
        const std::uint16_t type = static_cast<std::uint16_t>(head[0] + (is_polygon != 0 ? 0x80 : 0x40));
        // The low five bits are the subtype and the upper three tell which fields follow: 0x20 a
        // label, 0x80 extra data, 0x40 properties. A byte of 0xA3 is subtype 3 with a label and
        // extra data.
        const std::uint8_t subtype = head[1] & 0x1F;
        if (wantedRecord) {
            streamStart = p;
            streamLength = length;
            object->type = type;
            object->subtype = subtype;
            object->label = 0;
            ResetProps(&object->properties, is_polygon != 0 ? 0 : 2);
        }
        p += length;
        // From here the optional fields follow in fixed order: label, extra data, properties,
        // trailer. Each call moves the position past its field, so leaving one out or swapping two
        // would misplace everything after it, including the next record.
        rc = ReadLabel(work_area, head[1], wantedRecord, &p, object);
        if (rc != MDB_OK) return rc;
        if ((head[1] & 0x80) != 0) {
            // A null destination is passed for the records on the way, so their data does not end
            // up in the caller's extra while the position still moves on.
            rc = MDB_extra_read(work_area, extraClass, type, subtype, &p, wantedRecord ? extra : nullptr);
            if (rc != MDB_OK) return rc;
        }
        if ((head[1] & 0x40) != 0) {
            rc = MDB_props_read(work_area, kind, &p, wantedRecord ? &object->properties : nullptr);
            if (rc != MDB_OK) return rc;
        }
        MDB_skip_trailer(work_area, kind, &p);
        // The precision entry of every record is stepped over, whatever the
        // points wanted, so that the next fetch finds its own.
        if (coding == 0 && k != 0) {
            std::uint32_t next = 0;
            rc = PrecisionEntry(work_area, precision->position, &precisionStart, &precisionBytes, &next);
            if (rc != MDB_OK) return rc;
            // The precision state moves only after everything that can fail for this record has
            // succeeded. Section and precision therefore advance together, and a failed fetch
            // leaves both at the same record.
            precision->position = next;
            ++precision->next_index;
        }
        ++section->next_index;
        // The position is kept as a section offset while p and start are file positions, so only
        // their difference, the record's full length, may be added.
        section->position += p - start;
    }

    object->points.count = 0;
    object->has_extra_bits = 0;
    const std::uint32_t wanted = points_wanted & 0x7FFFu;
    if (wanted == 0) {
        return MDB_OK;
    }
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    RecordPoint(subdiv, head + 2, &latitude, &longitude);
    // With Huffman coding the record's own point goes into the list first and the decoder then
    // continues from the object. With a plain stream this branch serves only a request for one
    // point.
    if (coding != 0 || wanted == 1) {
        if (MDB_points_append(&object->points, latitude, longitude) != MDB_OK) {
            return MDB_INCOMPLETE;
        }
        SetPointBox(object, latitude, longitude);
        // A single point without precision bits is already complete. With precision bits the
        // decoder is needed even for one point, because it is also given k and there is no
        // separate entry to refine from.
        if (coding != 0 && (wanted >= 2 || k > 0)) {
            rc = MDB_huff_geometry_decode(work_area, streamStart, subdiv.bits, k, streamLength, object, points_wanted,
                                          is_polygon);
            if (rc != MDB_OK) return rc;
        }
    } else {
        // Unlike for standard polylines, the caller has no say in keeping the extra bits here:
        // polygons keep them and polylines do not.
        rc = DecodeStream(work_area, object, streamStart, streamLength,
                          MDB_coord_stream_type::EXTRA_DESCRIPTOR |
                              (is_polygon != 0 ? MDB_coord_stream_type::KEEP_EXTRA : 0),
                          latitude, longitude);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    // Restricted to plain streams, since the precision entry was located in the loop only for
    // them.
    if (coding == 0 && k != 0 && RefineList(work_area, object, precisionStart, precisionBytes) == 0) {
        return MDB_INCOMPLETE;
    }
    return MDB_OK;
}

int MDB_ext_point_fetch(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* extra) {
    int rc = Prepare(work_area, object->subdivision, true);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_rgn_objects_type& objects = work_area->objects;
    MDB_section_state_type& section = objects.ext[MDB_EXT_POINTS];
    MDB_section_state_type& precision = objects.precision[MDB_PREC_EXT_POINTS];
    MDB_group_state_type& group = objects.group;
    const std::uint32_t requested = object->index & MDB_INDEX_MASK;
    if (requested == 0) {
        return MDB_NONE;
    }
    // An open group belongs to the old place in the section. Left open, it would hand out its
    // members under the wrong indexes, so it is closed along with the restart, and the record
    // counter goes back to 0 with the section.
    if (requested != section.next_index) {
        Restart(&section);
        Restart(&precision);
        CloseGroup(work_area);
        objects.ext_point_counter = 0;
    }
    const MDB_subdiv_type& subdiv = objects.subdiv;
    const std::uint32_t size = RgnSize(work_area);
    const fil::FilePtr_t& file = work_area->rgn.file;
    // Set when the region lets a point's properties replace its type and subtype, which is applied
    // further down.
    const bool replaces = (work_area->rgn.extended[MDB_EXT_POINTS][4] & (1u << 5)) != 0;
    while (section.next_index <= requested) {
        ResetProps(&object->properties, 4);
        // While a group is open, each index is one of its members and no new record is read. The
        // section position stays on the group's record until the last member is taken, and only
        // then moves on by the length saved at opening.
        if (group.open != 0) {
            rc = MDB_group_next(work_area, object, extra);
            if (rc != MDB_OK) return rc;
            ++section.next_index;
            if (group.open == 0) {
                section.position += group.record_length;
                CloseGroup(work_area);
            }
            continue;
        }
        if (AtEnd(section)) {
            return MDB_NONE;
        }
        std::uint32_t start = 0;
        if (!ExtendedPosition(work_area, MDB_EXT_POINTS, section.position, &start)) {
            return MDB_FAIL;
        }
        std::uint8_t head[6] = {};
        rc = ReadWithin(file, size, start, head, sizeof head);
        if (rc != MDB_OK) return rc;
        // Counts records, while next_index counts points, and a group is one record with several
        // points. After a plain record and a group of three, the next record has index 5 but
        // counter 3, and the precision array is addressed by the counter.
        ++objects.ext_point_counter;
        const bool wantedRecord = section.next_index == requested;
        const bool isGroup = head[0] == 10;
        const std::uint16_t type = static_cast<std::uint16_t>(0x100 + head[0]);
        const std::uint8_t subtype = head[1] & 0x1F;
        // A group's type and position are needed even if its first index is not the requested one,
        // because the object is handed to MDB_group_open and a later member may be wanted.
        if (wantedRecord || isGroup) {
            object->type = type;
            object->subtype = subtype;
            object->label = 0;
            RecordPoint(subdiv, head + 2, &object->north, &object->east);
        }
        std::uint32_t p = start + sizeof head;
        rc = ReadLabel(work_area, head[1], wantedRecord, &p, object);
        if (rc != MDB_OK) return rc;
        std::uint32_t extraPosition = 0;
        const bool hasExtra = (head[1] & 0x80) != 0;
        if (hasExtra) {
            // Saved before the read moves p on: it is stored in the object for some types, and a
            // group is opened from it.
            extraPosition = p;
            // A group's own extra data is only stepped over here. The caller's extra is passed to
            // MDB_group_open instead.
            rc = MDB_extra_read(work_area, MDB_CLASS_EXT_POINT, type, subtype, &p,
                                wantedRecord && !isGroup ? extra : nullptr);
            if (rc != MDB_OK) return rc;
            // For these types the label comes from the extra data and replaces one read from the
            // label field. Without a caller's extra it becomes kNone, and extra_position still
            // tells where the data lies.
            if (wantedRecord && ((type >= 0x10B && type <= 0x111) || type == 0x114)) {
                object->extra_position = extraPosition;
                object->label = extra != nullptr ? MDB_extra_u32(extra, 0) : kNone;
            }
        }
        if ((head[1] & 0x40) != 0) {
            rc = MDB_props_read(work_area, MDB_EXT_POINTS, &p, wantedRecord ? &object->properties : nullptr);
            if (rc != MDB_OK) return rc;
            const std::uint32_t code = object->properties.slots[7];
            // Slot 7 was reset to 0, so a nonzero value came from the record. The low byte is the
            // type and the five bits from bit 8 the subtype: 0x0305 gives type 0x105 and subtype
            // 3.
            if (wantedRecord && replaces && code != 0) {
                object->type = static_cast<std::uint16_t>(0x100 + (code & 0xFF));
                object->subtype = (code >> 8) & 0x1F;
            }
        }
        MDB_skip_trailer(work_area, MDB_EXT_POINTS, &p);
        const std::uint32_t length = p - start;
        // Points passed over need no refining, since RefinePoint finds each correction directly
        // from the counter.
        if (subdiv.precision_bits != 0 && (wantedRecord || isGroup)) {
            rc = RefinePoint(work_area, subdiv.precision_offset[MDB_PREC_EXT_POINTS], objects.ext_point_counter,
                             &object->north, &object->east);
            if (rc != MDB_OK) return rc;
        }
        if (!isGroup) {
            ++section.next_index;
            section.position += length;
            continue;
        }
        // A group is opened from its extra data, so a group record without any cannot be used.
        if (!hasExtra) {
            return MDB_FAIL;
        }
        rc = MDB_group_open(work_area, object, extra, extraPosition);
        if (rc != MDB_OK) return rc;
        // With next_index 4 and three members the group covers 4 to 6: a request for 7 skips it, a
        // request for 6 goes on inside it. A group of zero members is also skipped, without using
        // up an index.
        if (requested >= section.next_index + group.count) {
            // The whole group lies before the requested index.
            section.next_index += group.count;
            section.position += length;
            CloseGroup(work_area);
        } else {
            // Opening accounts for the first member, so only the later ones go through
            // MDB_group_next. If the group is still open, its length is kept for the move past it;
            // a group already finished is passed at once.
            ++section.next_index;
            if (group.open != 0) {
                group.record_length = length;
            } else {
                section.position += length;
                CloseGroup(work_area);
            }
        }
    }
    // North and east held the position during the loop; the box is completed from them at the end.
    object->south = object->north;
    object->west = object->east;
    return MDB_OK;
}

// ------------------------------------------------------------------- points

int MDB_point_fetch(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* extra) {
    // The filter lives in the work area, so one left by an earlier search would otherwise still
    // reject points here. It stays cleared after this call.
    work_area->search.active_type_filter = nullptr;
    return MDB_point_fetch_filtered(work_area, object, extra);
}

int MDB_point_fetch_filtered(MDB_work_area_tag_type* work_area, MDB_object_type* object,
                             MDB_object_extra_type* extra) {
    // Set before anything can fail, so that no values from an earlier point survive an early
    // return. The property class is passed back in and so is kept.
    object->label = kNone;
    ResetProps(&object->properties, object->properties.object_class);
    object->extra_position = kNone;
    object->group_value = 0;
    object->group_member_value = 0xFFFF;
    if (extra != nullptr) {
        *extra = MDB_object_extra_type();
    }
    const bool extended = (object->index & MDB_INDEX_EXTENDED) != 0;
    int rc = Prepare(work_area, object->subdivision, extended);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_rgn_objects_type& objects = work_area->objects;
    if (extended) {
        if (objects.ext[MDB_EXT_POINTS].length == 0) {
            return MDB_NONE;
        }
        return MDB_ext_point_fetch(work_area, object, extra);
    }
    MDB_section_state_type& indexed = objects.sections[MDB_SEC_INDEXED_POINTS];
    MDB_section_state_type& plain = objects.sections[MDB_SEC_POINTS];
    const std::uint32_t index = object->index & MDB_INDEX_MASK;
    if ((indexed.length == 0 && plain.length == 0) || index == 0) {
        return MDB_NONE;
    }
    // The indexed points take the first m indexes and the plain points follow. A section of 40
    // bytes gives m = 5, so index 6 is the first plain record.
    const std::uint32_t m = indexed.length / 8;
    const std::uint32_t size = RgnSize(work_area);
    const fil::FilePtr_t& file = work_area->rgn.file;
    std::uint8_t r[9] = {};
    std::uint8_t subtype = 0;
    if (index <= m) {
        std::uint32_t at = 0;
        // Indexed records are all 8 bytes long, so the address follows directly from the index and
        // nothing has to be walked: index 3 lies 16 bytes after the start.
        if (!BlockPosition(work_area, std::uint64_t(indexed.start) + 8u * (index - 1), &at)) {
            return MDB_FAIL;
        }
        rc = ReadWithin(file, size, at, r, 8);
        if (rc != MDB_OK) return rc;
        indexed.next_index = index + 1;
        indexed.position = indexed.start + 8 * index;
        if (index == 1) {
            Restart(&plain);
        }
        object->label = MDB_get_u24(r + 1) & 0x3FFFFF;
    } else {
        // Plain records are 8 or 9 bytes long and can only be reached in order. With m = 5 and
        // plain.next_index 3, index 8 reads on and any other index restarts.
        if (index != m + plain.next_index) {
            Restart(&plain);
        }
        while (index >= m + plain.next_index) {
            // An index beyond the section does not read what follows it.
            if (AtEnd(plain)) {
                return MDB_NONE;
            }
            std::uint32_t at = 0;
            if (!BlockPosition(work_area, plain.position, &at)) {
                return MDB_FAIL;
            }
            std::uint32_t got = 0;
            // Whether a ninth byte exists is known only after reading the fourth, and a last
            // record of 8 bytes may end right at the region's end. So up to 9 bytes are asked for
            // and the number received is checked against the real size.
            rc = ReadUpTo(file, size, at, r, sizeof r, &got);
            const std::uint32_t recordSize = (r[3] & 0x80) != 0 ? 9 : 8;
            if (rc == MDB_OK && got < recordSize) rc = MDB_FAIL;
            if (rc != MDB_OK) return rc;
            ++plain.next_index;
            plain.position += recordSize;
        }
        // Bit 7 of the fourth byte announces the ninth, whose low six bits are the subtype.
        // Without it the subtype is 0.
        subtype = (r[3] & 0x80) != 0 ? (r[8] & 0x3F) : 0;
        const std::uint32_t field = MDB_get_u24(r + 1);
        // Bit 22 tells whether the low 22 bits are an extra position or a label: 0x400123 gives
        // extra_position 0x123 and leaves the label at kNone.
        if ((field & 0x400000u) != 0) {
            object->extra_position = field & 0x3FFFFF;
        } else {
            object->label = field & 0x3FFFFF;
        }
    }
    const MDB_subdiv_type& subdiv = objects.subdiv;
    object->type = r[0];
    object->subtype = subtype;
    RecordPoint(subdiv, r + 4, &object->north, &object->east);
    if (subdiv.precision_bits != 0) {
        // The correction is looked up by the overall index, so one packed array runs through the
        // indexed points and on into the plain ones.
        rc = RefinePoint(work_area, subdiv.precision_offset[MDB_PREC_POINTS], index, &object->north, &object->east);
        if (rc != MDB_OK) return rc;
    }
    object->south = object->north;
    object->west = object->east;
    // The filter is asked last, when the object is already filled in. A rejected point returns the
    // same code as a missing one, so a caller cannot tell the two apart by the result alone.
    if (MDB_filter_accepts(work_area->search.active_type_filter, object->type, object->subtype) == 0) {
        return MDB_NONE;
    }
    return MDB_OK;
}
