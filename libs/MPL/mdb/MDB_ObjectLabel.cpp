// The text of any map object: its label found by the object's kind, chosen
// among a road's labels, read and formatted, the type's name when it has
// none, prefixes and suffixes, and the delivery into the caller's buffer,
// narrow or as UTF-16 units, always cut to the buffer.

#include "MDB_ObjectReads.h"

#include <algorithm>
#include <cstring>

using namespace mdb::detail;

namespace {

// Texts are built in the caller's buffer when it holds at least this many
// bytes, else in a scratch buffer of this size.
constexpr std::uint32_t kScratch = 152;
// The longest exit prefix put in front of a text.
constexpr std::uint32_t kMaxPrefix = 74;
// The one map whose texts carry a trailing code.
constexpr std::uint32_t kCutMap = 0x200181;
// These are compared with the label reference the lookup ends on, not with an object type, so any
// kind of object whose label is one of them is affected.
constexpr std::uint32_t kCutLabels[] = {1420, 4636, 4706, 4827, 5320};

// A length bounded by the field: it returns size when no terminator is found and never reads
// text[size], so it also works on text that fills its buffer.
std::uint32_t LabelFieldLength(const char* text, std::uint32_t size) {
    std::uint32_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    return n;
}

// Extra read options that follow from the type alone. They can only be added once the lookup has
// settled type and subtype; kinds that keep the preset type 0xFFFF get none.
std::uint32_t PerTypeOptions(int kind, std::uint32_t type, std::uint32_t subtype) {
    if (kind == MDB_LABEL_POINT) {
        switch (type) {
        case 99: return 0x100;
        case 98: return 0x1000;
        case 101: return 0x2000;
        case 100:
        case 102: return 0x200;
        default: return 0;
        }
    }
    if (kind == MDB_LABEL_POLYLINE || kind == MDB_LABEL_ROAD_ITEM) {
        // Type 73 is split by subtype: 0 to 2 go with types 32-34, 3 to 5 with types 35-37. A
        // polyline of type 73, subtype 4 gets 0x1000; subtype 6 gets nothing.
        if ((type >= 32 && type <= 34) || (type == 73 && subtype <= 2)) return 0x100;
        if ((type >= 35 && type <= 37) || (type == 73 && subtype >= 3 && subtype <= 5)) return 0x1000;
    }
    return 0;
}

// The road's labels as its record gives them: its first label, or, when the
// road has language-coded labels, the one the label choice prefers.
int RoadLabel(MDB_work_area_tag_type* work_area, std::uint32_t road, std::uint32_t* label) {
    std::uint32_t labels[4] = {MDB_NO_LABEL, MDB_NO_LABEL, MDB_NO_LABEL, MDB_NO_LABEL};
    MDB_road_type record;
    record.reference = road;
    // A failed read returns before *label is written, so the caller must have preset it.
    int rc = MDB_road_read(work_area, &record, 0, nullptr, 0);
    if (rc != MDB_OK) {
        return rc;
    }
    for (int i = 0; i < 4; ++i) labels[i] = record.labels[i].label;
    *label = labels[0];
    bool coded = false;
    // One non-zero language among the record's entries is enough to hand the choice to
    // MDB_road_pick_label, whose result then replaces the first label and whose return code
    // becomes this function's.
    for (std::uint8_t language : record.language) coded = coded || language != 0;
    if (coded) {
        std::uint32_t holder = road;
        std::uint32_t index = 0;
        rc = MDB_road_pick_label(work_area, &holder, label, &index, 1, 1);
    }
    return rc;
}

}  // namespace

// Postal codes are numbered from 1. Number 0 succeeds with label 0, while a number past the table
// gives MDB_NONE and leaves MDB_NO_LABEL.
int MDB_lbl_postal_code_label(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* label) {
    const MDB_lbl_section_type& section = work_area->lbl.sections[8];
    if (n == 0) {
        *label = 0;
        return MDB_OK;
    }
    *label = MDB_NO_LABEL;
    // Three bytes are read per record, so a shorter record size cannot hold a label.
    if (n > section.count || section.record_size < 3) {
        return MDB_NONE;
    }
    std::uint32_t at = 0;
    if (!Position(section.position, n - 1, section.record_size, &at)) {
        return MDB_FAIL;
    }
    std::uint8_t b[3] = {};
    const int rc = ReadWithin(work_area->lbl.file, FileSize(work_area->lbl.file), at, b, 3);
    // The label is the low 22 bits of the three bytes; the top two bits are dropped, so 0xC01234
    // gives 0x1234.
    if (rc == MDB_OK) {
        *label = MDB_get_u24(b) & 0x3FFFFF;
    }
    return rc;
}

// Finds the road behind an entry of the second net section. The entry counts units of
// 2^section2_byte bytes: entry 5 with a shift of 1 lies at offset 10. The road is the low 22 bits
// of the three bytes that follow the first two.
int MDB_net2_read_road(MDB_work_area_tag_type* work_area, std::uint32_t entry, std::uint32_t* road) {
    *road = MDB_NO_LABEL;
    const MDB_net_info_type& net = work_area->net;
    const std::uint32_t shift = net.section2_byte;
    // A shift above 31 is accepted only for entry 0, whose offset is 0 whatever the shift. Up to
    // 31, a 32-bit entry shifted in 64 bits cannot overflow.
    if (entry == MDB_NO_LABEL || (shift > 31 && entry != 0)) {
        return MDB_NONE;
    }
    const std::uint64_t offset = shift > 31 ? 0 : std::uint64_t(entry) << shift;
    if (offset >= net.section2.size) {
        return MDB_NONE;
    }
    std::uint32_t at = 0;
    if (!Position(net.section2.position, 1, offset, &at)) {
        return MDB_FAIL;
    }
    std::uint8_t b[5] = {};
    const int rc = ReadWithin(net.file, FileSize(net.file), at, b, 5);
    if (rc == MDB_OK) {
        *road = MDB_get_u24(b + 2) & 0x3FFFFF;
    }
    return rc;
}

// Works in stages: resolve the label, read its text, fall back to the type's name, edit the text,
// then deliver it. The object must be of the type its kind is cast to below. For most kinds the
// label found is stored back in the object, so a later call with the same object can skip the
// lookup.
int MDB_get_object_label(MDB_work_area_tag_type* work_area, void* object, int kind, void* buffer,
                         std::uint32_t size, std::uint32_t options) {
    std::uint32_t type = 0xFFFF;
    std::uint32_t subtype = 255;
    std::uint32_t label = MDB_NO_LABEL;
    int rc = MDB_OK;
    // A polyline of types 32-34 with neither index nor road is a bare type.
    bool bare = false;

    // The object's label by its kind.
    switch (kind) {
    case MDB_LABEL_POLYGON: {
        auto* polygon = static_cast<MDB_object_type*>(object);
        type = polygon->type;
        subtype = polygon->subtype;
        // A polygon that already carries a label is not fetched, and its type and subtype are
        // taken as the caller set them.
        if (polygon->label == MDB_NO_LABEL) {
            rc = MDB_polygon_fetch(work_area, polygon, 0, nullptr);
            type = polygon->type;
            subtype = polygon->subtype;
        }
        label = polygon->label;
        break;
    }
    case MDB_LABEL_LBL9: {
        auto* record = static_cast<MDB_lbl9_record_type*>(object);
        if (record->number != MDB_NO_LABEL) {
            rc = MDB_lbl9_read_record(work_area, record);
            if (rc == MDB_OK) label = record->label;
        }
        break;
    }
    case MDB_LABEL_POLYLINE: {
        auto* line = static_cast<MDB_line_type*>(object);
        MDB_object_type& o = line->object;
        if (o.index == MDB_INDEX_UNKNOWN) {
            // The index is unknown but the road is known: the road's first polyline stands in for
            // the line. Success is judged by the reference, which stays MDB_NO_LABEL when nothing
            // was found.
            if (work_area->nod.section5.size == 0 && line->road != MDB_NO_LABEL) {
                std::uint32_t reference = MDB_NO_LABEL;
                MDB_road_first_polyline(work_area, line->road, &reference);
                if (reference != MDB_NO_LABEL) {
                    // The reference packs the subdivision in the high 16 bits and the index in the
                    // low 16: 0x00120034 is index 0x34 in subdivision 0x12.
                    o.index = static_cast<std::uint16_t>(reference & 0xFFFF);
                    o.subdivision = static_cast<std::uint16_t>(reference >> 16);
                    // The caller's road and label are kept across the fetch, so they win over
                    // whatever it stores in the line.
                    const std::uint32_t road = line->road;
                    const std::uint32_t known = o.label;
                    rc = MDB_polyline_fetch(work_area, line, 0, nullptr);
                    line->road = road;
                    if (known != MDB_NO_LABEL) o.label = known;
                }
            }
        } else if (line->road == MDB_NO_LABEL && o.label == MDB_NO_LABEL) {
            rc = MDB_polyline_fetch(work_area, line, 0, nullptr);
        }
        type = o.type;
        subtype = o.subtype;
        // Tested after the lookup above, which may have filled in the index. A bare line gets no
        // type name later.
        bare = o.index == MDB_INDEX_UNKNOWN && line->road == MDB_NO_LABEL && type >= 32 && type <= 34;
        if (rc == MDB_OK && o.label == MDB_NO_LABEL && line->road != MDB_NO_LABEL) {
            std::uint32_t chosen = MDB_NO_LABEL;
            // Three ways to choose a road's label, in order of precedence: the explicit pick, the
            // language-aware choice when a language is set, and otherwise the record's first
            // label.
            if ((options & MDB_OBJ_PICK_ROAD_LABEL) != 0) {
                std::uint32_t holder = line->road;
                std::uint32_t index = 0;
                rc = MDB_road_pick_label(work_area, &holder, &chosen, &index, 1, 0);
            } else if ((options & MDB_OBJ_USER_LANGUAGE) != 0 && mpl::MdbGetLanguage() != 0) {
                rc = RoadLabel(work_area, line->road, &chosen);
            } else {
                MDB_road_type record;
                record.reference = line->road;
                rc = MDB_road_read(work_area, &record, 0, nullptr, 0);
                chosen = record.labels[0].label;
            }
            if (rc == MDB_OK) o.label = chosen;
        }
        label = o.label;
        break;
    }
    case MDB_LABEL_ROAD_ITEM: {
        auto* item = static_cast<MDB_road_item_type*>(object);
        if (item->label == MDB_NO_LABEL) {
            rc = RoadLabel(work_area, item->road, &item->label);
            // RoadLabel may have stored the first label before its later pick failed, so the field
            // is reset.
            if (rc != MDB_OK) item->label = MDB_NO_LABEL;
        }
        label = item->label;
        type = item->type;
        subtype = item->subtype;
        break;
    }
    case MDB_LABEL_POINT: {
        auto* point = static_cast<MDB_object_type*>(object);
        // Taken before the fetch, so it reflects the index the caller passed. An extended point
        // gets its label from the fetch alone; others can still get it through extra_position.
        const bool extended = (point->index & MDB_INDEX_EXTENDED) != 0;
        if (point->index != MDB_INDEX_UNKNOWN && point->label == MDB_NO_LABEL &&
            (extended || point->extra_position == MDB_NO_LABEL)) {
            rc = MDB_point_fetch(work_area, point, nullptr);
        }
        if (rc == MDB_OK && point->label == MDB_NO_LABEL && !extended) {
            rc = MDB_lbl_point_label(work_area, point->extra_position, &point->label);
        }
        label = point->label;
        type = point->type;
        subtype = point->subtype;
        break;
    }
    case MDB_LABEL_REFERENCE:
        label = *static_cast<const std::uint32_t*>(object);
        break;
    case MDB_LABEL_POSTAL_CODE:
        rc = MDB_lbl_postal_code_label(work_area, *static_cast<const std::uint32_t*>(object), &label);
        break;
    case MDB_LABEL_NET_ENTRY: {
        auto* entry = static_cast<MDB_net_entry_type*>(object);
        if (entry->label == MDB_NO_LABEL) {
            // Two steps, entry to road and road to label. The road stays in the entry and is used
            // again below when a type name is needed.
            rc = MDB_net2_read_road(work_area, entry->entry, &entry->road);
            if (rc == MDB_OK) {
                rc = MDB_road_labels(work_area, entry->road, entry->entry, 0, &entry->label, nullptr);
                if (rc != MDB_OK) entry->label = MDB_NO_LABEL;
            }
        }
        label = entry->label;
        break;
    }
    default: break;
    }

    // Without a buffer the call only resolves the label and fills in the object.
    if (buffer == nullptr || size == 0) {
        return rc;
    }
    auto* out = static_cast<char*>(buffer);
    // Two zero bytes make the result empty both as narrow text and as a 16-bit unit.
    out[0] = '\0';
    if (size > 1) out[1] = '\0';

    options |= PerTypeOptions(kind, type, subtype);
    const bool attached = (options & MDB_LBL_ATTACHED) != 0;
    // Only the masked bits and bit 0 survive here, so the later steps test the saved flag to tell
    // attached text apart.
    if (attached) {
        options = (options & 0xA00000u) | 1u;
    }

    // The working buffer.
    char scratch[kScratch];
    // A 200-byte buffer is worked on in place; a 40-byte one gets its text from the 152-byte
    // scratch, so prefixes and suffixes are applied before the text is cut.
    const bool own = size >= kScratch;
    char* text = own ? out : scratch;
    const std::uint32_t capacity = own ? size : kScratch;
    std::memset(text, 0, std::min<std::uint32_t>(capacity, 2));
    std::uint32_t code_page = work_area->lbl.code_page;

    if (rc == MDB_OK && label != MDB_NO_LABEL) {
        // Unattached text is read narrow because the steps below work on single bytes. The flag is
        // not stored in options, so the caller's choice still decides the widening at the end.
        rc = MDB_lbl_read_text(work_area, label, text, capacity, options | (attached ? 0u : std::uint32_t(MDB_LBL_NARROW)));
        if (rc != MDB_OK) {
            text[0] = '\0';
        }
    }
    text[capacity - 1] = '\0';

    // The type's name for an object without text.
    if (rc == MDB_OK && text[0] == '\0' && (options & (MDB_OBJ_TYPE_NAME | MDB_OBJ_LINE_TYPE_NAME)) != 0) {
        // 0xFF marks a kind that has no type name; such an object keeps an empty text.
        std::uint8_t code = 0xFF;
        switch (kind) {
        case MDB_LABEL_POLYGON:
            code = 0;
            if (type < 128) subtype = 0;
            break;
        // A net entry has no type of its own, so it borrows that of its road's first polyline and
        // goes on as a line. If that fetch fails, the return code is untouched and the preset type
        // remains.
        case MDB_LABEL_NET_ENTRY: {
            auto* entry = static_cast<MDB_net_entry_type*>(object);
            std::uint32_t reference = MDB_NO_LABEL;
            MDB_road_first_polyline(work_area, entry->road, &reference);
            if (reference != MDB_NO_LABEL) {
                MDB_line_type line;
                line.object.index = static_cast<std::uint16_t>(reference & 0xFFFF);
                line.object.subdivision = static_cast<std::uint16_t>(reference >> 16);
                if (MDB_polyline_fetch(work_area, &line, 0, nullptr) == MDB_OK) {
                    type = line.object.type;
                    subtype = line.object.subtype;
                }
                MDB_points_free(&line.object.points);
            }
            [[fallthrough]];
        }
        case MDB_LABEL_POLYLINE:
        case MDB_LABEL_ROAD_ITEM:
            code = 2;
            if (type < 64) subtype = 0;
            break;
        case MDB_LABEL_POINT: code = 4; break;
        default: break;
        }
        const bool line_kind = code == 2;
        // MDB_OBJ_LINE_TYPE_NAME alone names only lines of type 8 or 9; MDB_OBJ_TYPE_NAME covers
        // every kind that has a code.
        const bool wanted = (options & MDB_OBJ_TYPE_NAME) != 0 ||
                            ((options & MDB_OBJ_LINE_TYPE_NAME) != 0 && line_kind && (type == 8 || type == 9));
        if (code != 0xFF && wanted && !bare) {
            // The name may come in another code page than the map's. The steps below compare
            // code_page with the map's to decide whether they apply.
            code_page = mpl::MdbGetTypeLabel(work_area, code, static_cast<std::int32_t>(type),
                                             static_cast<std::int32_t>(subtype), text, capacity);
            text[capacity - 1] = '\0';
        } else {
            text[0] = '\0';
        }
    }

    // The exit prefix of exit points, and no trailing blanks.
    if (rc == MDB_OK && !attached) {
        if (kind == MDB_LABEL_POINT && type >= 32 && type <= 39 && (options & MDB_LBL_NO_LEADING) == 0) {
            const char* prefix = mpl::MdbGetShieldPrefix(32, 0);
            const std::uint32_t p = LabelFieldLength(prefix, kMaxPrefix);
            const std::uint32_t n = LabelFieldLength(text, capacity);
            // The prefix goes in only if it fits whole with the text and terminator: 3 and 10
            // bytes need 14. The text, terminator included, must be moved up before the prefix is
            // copied over its old place.
            if (p > 0 && p + n + 1 <= capacity) {
                std::memmove(text + p, text, n + 1);
                std::memcpy(text, prefix, p);
            }
        }
        if (code_page == work_area->lbl.code_page) {
            std::uint32_t n = LabelFieldLength(text, capacity);
            while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
        }
    }

    // One map's texts end before a trailing code.
    if (rc == MDB_OK && !attached && work_area->map_number == kCutMap &&
        std::find(std::begin(kCutLabels), std::end(kCutLabels), label) != std::end(kCutLabels)) {
        const std::uint32_t n = LabelFieldLength(text, capacity);
        for (std::uint32_t c = 0; c < n; ++c) {
            // Only the first capital C is tested, and before the case conversion below can alter
            // it. In "Main C123:x" it is at 5 with the colon at 9, so the text is cut at 4 and
            // leaves "Main".
            if (text[c] != 'C') continue;
            if (c + 4 < n && text[c + 4] == ':') {
                text[c == 0 ? 0 : c - 1] = '\0';
            }
            break;
        }
    }

    if (rc == MDB_OK && !attached && (options & MDB_OBJ_CONVERT) != 0) {
        mpl::MdbToMixedCase(code_page, text);
    }
    // No direction is added when the text is in the program's code page and the map uses a
    // different one.
    if (rc == MDB_OK && !attached && kind == MDB_LABEL_POLYLINE && (options & MDB_OBJ_DIRECTION) != 0 &&
        !(code_page == mpl::MdbProgramCodePage() && work_area->lbl.code_page != code_page)) {
        MDB_label_add_direction(work_area, static_cast<MDB_line_type*>(object), text, capacity, code_page);
    }
    // Folding needs text in the map's own code page, an open sort file and bits 10 to 12 of its
    // flags all zero. The unsigned cast keeps bytes above 127 from turning negative.
    if (rc == MDB_OK && !attached && (options & MDB_OBJ_FOLD) != 0 && code_page == work_area->lbl.code_page &&
        mpl::MdbFileIsOpen(work_area->srt.file) && ((work_area->srt.flags >> 10) & 7) == 0) {
        for (std::uint32_t i = 0; i < capacity && text[i] != '\0'; ++i) {
            text[i] = static_cast<char>(MDB_srt_fold_char(&work_area->srt, static_cast<std::uint8_t>(text[i])));
        }
    }

    if (rc != MDB_OK) {
        out[0] = '\0';
        if (size > 1) out[1] = '\0';
        return rc;
    }

    // Delivery: at most size bytes with the terminator.
    const std::uint32_t unit = attached ? 1 : 0;
    // Attached text has one leading byte that is counted without being looked at, so a zero there
    // does not end the text. "Main" needs 5 bytes; with a size of 3 it is delivered as "Ma".
    std::uint32_t n = unit + LabelFieldLength(text + std::min(unit, capacity - 1), capacity - unit) + 1;
    if (n > size) {
        n = size;
    }
    if (!own) {
        std::memcpy(out, text, n);
    }
    out[n - 1] = '\0';
    // Widening happens in place in the caller's buffer, after the terminator is set, and leaves
    // the leading byte of attached text as it is.
    if ((options & MDB_LBL_NARROW) == 0 && size > unit) {
        mpl::MdbToWide(out + unit, size - unit, code_page);
    }
    return MDB_OK;
}
