// The names of index items: from the index's own string section (plain or
// coded) or from the label subfile of the item's map, which is opened for
// the look-up and closed again on every path; and the members of the coded
// groups of a map's label subfile.

#include "MDB_ObjectReads.h"

#include <cstring>

using namespace mdb::detail;

namespace {

// Coded string-section texts are read from at most this many bytes.
constexpr std::uint32_t kPackedBytes = 151;
// The members of a coded group record.
constexpr std::uint32_t kMaxMembers = 256;

// Stops at size when no terminator is found, so the result can equal size. Callers that write a
// terminator at the result have to test for that first.
std::uint32_t Length(const char* text, std::uint32_t size) {
    std::uint32_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    return n;
}

bool SectionEmpty(const MDB_mdr_type* state, int n) { return state->sections[n].size == 0; }

}  // namespace

// ----------------------------------------------------------- coded groups

int MDB_lbl_decode_coded_group(MDB_work_area_tag_type* work_area, std::uint32_t record_offset,
                               std::uint16_t member, std::uint32_t* position, std::uint32_t* postal_code,
                               std::uint8_t* group_mark, void* buffer, std::uint32_t size, std::uint32_t flags,
                               MDB_coded_member_type* out_member) {
    // The optional results are cleared before the first failure can return, so a caller that sees
    // an error reads zeros from them. The position pair is different: it stays untouched until the
    // coordinates have been worked out.
    if (group_mark != nullptr) *group_mark = 0;
    if (postal_code != nullptr) *postal_code = 0;
    if (out_member != nullptr) *out_member = MDB_coded_member_type();
    // Label section 23 keeps its offset, size and flags as three words.
    const MDB_lbl_section_type& descriptor = work_area->lbl.sections[23];
    struct {
        std::uint32_t position, size;
    } const section{descriptor.words[0], descriptor.words[1]};
    const std::uint32_t section_flags = descriptor.words[2];
    // Besides refusing a bad offset, this test keeps section.size - record_offset above zero,
    // which the bit limit below relies on.
    if (record_offset >= section.size) {
        return MDB_FAIL;
    }
    // Zero-filled and far longer than the seven characters a three-bit count can ask for, so the
    // member's code ends in a zero whatever is read into it.
    char code[kPackedBytes] = {};
    MDB_huff_table_type table;
    // Bits 0 to 2 of the section flags pick the code table and bits 3 to 5 give the characters per
    // member. Flags of 0x1A mean table 2 and three characters. The same table number has to be
    // handed back when the table is freed.
    const std::uint32_t table_number = section_flags & 7;
    int rc = MDB_huff_open_table(work_area, table_number, &table);
    // This is the last plain return before the end. Once the table is open, a failure must leave
    // through the block below, or MDB_huff_free_table would be skipped.
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint32_t start = 0;
    MDB_coded_reader_type reader;
    reader.table = &table;
    // The reader's limit is the rest of the section in bits, so 10 remaining bytes allow 80 bits.
    // Multiplying more than 0x1FFFFFFF bytes by 8 would overflow 32 bits, so the limit is pinned
    // to the largest value instead.
    reader.allowed = (section.size - record_offset) > 0x1FFFFFFF ? 0xFFFFFFFFu : (section.size - record_offset) * 8;
    bool open = Position(section.position, 1, record_offset, &start) &&
                MDB_bitbuf_open(work_area->lbl.file, start, 0, &reader.bits) == MDB_OK;
    // A failure to position or open is only remembered in the flag here; the block below turns it
    // into MDB_FAIL, so the table is still freed.
    if (open) {
        MDB_bitbuf_to_msb(&reader.bits);
    }
    // Bits taken into the window but not yet handed out are subtracted, which leaves the distance
    // from the record's start. Padding and extra_position both depend on it.
    auto used = [&]() { return reader.consumed - reader.window_bits; };
    auto bits = [&](std::uint32_t n, std::uint32_t* value) { return MDB_coded_read_bits(&reader, n, value); };
    // Moves on to the next byte boundary. After 13 bits the remainder is 5, so 3 more are read and
    // the reader stands at bit 16; on a boundary nothing is read.
    auto pad = [&]() -> int {
        const std::uint32_t r = used() % 8;
        std::uint32_t ignored = 0;
        return r == 0 ? MDB_OK : bits(8 - r, &ignored);
    };
    // A delta: a symbol times 256, signed by the axis' sign or its own bit.
    auto delta = [&](std::int32_t sign, std::int32_t* value) -> int {
        // A symbol of 3 gives 768. With an axis sign of zero the direction is a bit of its own in
        // the stream, and that bit exists only for a delta other than zero; reading it for a zero
        // delta would shift everything that follows.
        std::uint32_t symbol = 0;
        int result = MDB_huff_read_symbol(&reader, &symbol);
        if (result != MDB_OK) return result;
        *value = static_cast<std::int32_t>(symbol * 256u);
        if (*value != 0) {
            if (sign != 0) {
                *value *= sign;
            } else {
                std::uint32_t negative = 0;
                result = bits(1, &negative);
                if (negative != 0) *value = -*value;
            }
        }
        return result;
    };
    std::uint32_t postal = 0;
    std::uint32_t count = 0;
    // The loop body runs once. It is a loop so that break can leave from any depth of the parsing
    // and still reach the label text and the freeing of the table.
    do {
        if (!open) {
            rc = MDB_FAIL;
            break;
        }
        std::uint32_t mark = 0;
        std::uint32_t symbol = 0;
        rc = bits(1, &mark);
        if (rc == MDB_OK) rc = MDB_huff_read_symbol(&reader, &symbol);
        if (rc != MDB_OK) break;
        if (group_mark != nullptr) *group_mark = static_cast<std::uint8_t>(mark);
        // The stream holds the member count less one, so a group has at least one member. Symbols
        // up to 255 are accepted, and the wanted member must lie below the count.
        count = symbol + 1;
        if (symbol >= kMaxMembers || member >= count) {
            rc = MDB_FAIL;
            break;
        }
        const std::uint32_t postal_count = work_area->lbl.sections[8].count;
        if (postal_count == 0) {
            rc = MDB_FAIL;
            break;
        }
        // Finds how many bits hold the largest zero-based postal number. With 1000 postal codes
        // the largest is 999 and k becomes 10; with a single code one bit is still read. The bound
        // of 32 keeps the shift defined.
        std::uint32_t k = 1;
        while (k < 32 && ((postal_count - 1) >> k) != 0) ++k;
        rc = bits(k, &postal);
        if (rc != MDB_OK) break;
        // Numbers are zero-based in the stream and one-based for callers. The value is stored at
        // once, so it stays set even if a later step fails.
        if (postal_code != nullptr) *postal_code = postal + 1;
        if ((section_flags & 0xC0) != 0) {
            rc = MDB_FAIL;
            break;
        }
        const std::uint32_t characters = (section_flags >> 3) & 7;
        // The codes of all members are read although one is kept, because the coordinates follow
        // them in the same bit stream and can't be reached otherwise.
        for (std::uint32_t i = 0; i < count && rc == MDB_OK; ++i) {
            for (std::uint32_t c = 0; c < characters && rc == MDB_OK; ++c) {
                std::uint32_t value = 0;
                char character = 0;
                rc = bits(6, &value);
                if (rc == MDB_OK) rc = MDB_lbl_6bit_char(value, &character);
                if (rc == MDB_OK && i == member) code[c] = character;
            }
        }
        if (rc != MDB_OK) break;
        rc = pad();
        std::uint32_t base[2] = {};
        std::int32_t signs[2] = {};
        // The second coordinate comes first in the stream. Both are 24-bit values scaled by 256 in
        // unsigned arithmetic, so a base of 0xFFFFFF becomes 0xFFFFFF00, which is -256 when read
        // as signed.
        if (rc == MDB_OK) rc = bits(24, &base[0]);
        if (rc == MDB_OK) rc = bits(24, &base[1]);
        if (rc == MDB_OK) rc = MDB_bits_read_sign(&reader, &signs[0]);
        if (rc == MDB_OK) rc = MDB_bits_read_sign(&reader, &signs[1]);
        if (rc != MDB_OK) break;
        std::uint32_t second = base[0] * 256u;
        std::uint32_t first = base[1] * 256u;
        // A caller that wants neither coordinates nor member data is finished here with success,
        // and the deltas are left unread.
        if (position == nullptr && out_member == nullptr) break;
        // Deltas chain from member to member: member 0 sits at the base, member 2 at the base plus
        // the first two deltas. Those behind the wanted member are read but not added, since the
        // extra data starts after the last one.
        for (std::uint32_t i = 1; i < count && rc == MDB_OK; ++i) {
            std::int32_t d2 = 0;
            std::int32_t d1 = 0;
            rc = delta(signs[0], &d2);
            if (rc == MDB_OK) rc = delta(signs[1], &d1);
            if (rc == MDB_OK && i <= member) {
                second += static_cast<std::uint32_t>(d2);
                first += static_cast<std::uint32_t>(d1);
            }
        }
        if (rc != MDB_OK) break;
        if (position != nullptr) {
            position[0] = first;
            position[1] = second;
        }
        rc = pad();
        // Without flag 0x100 the group has no extra data, and out_member then keeps its cleared
        // state, coordinates included. Callers that need the coordinates in that case have to pass
        // position.
        if (rc != MDB_OK || out_member == nullptr || (section_flags & 0x100) == 0) break;
        // The padding just before makes the bit count a multiple of 8, so the division is exact
        // and the result is a file offset.
        out_member->extra_position = start + used() / 8;
        out_member->first = first;
        out_member->second = second;
        std::uint32_t ignored = 0;
        rc = bits(24, &ignored);
        std::uint32_t width = 0;
        // With flag 0x1000 each member has its own entry count, 4 or 8 bits wide depending on flag
        // 0x2000. Without it each member has exactly one entry.
        if (rc == MDB_OK && (section_flags & 0x1000) != 0) {
            rc = bits((section_flags & 0x2000) != 0 ? 8 : 4, &width);
        }
        for (std::uint32_t i = 0; i <= member && rc == MDB_OK; ++i) {
            std::uint32_t entries = 1;
            if ((section_flags & 0x1000) != 0) rc = bits(width, &entries);
            if (rc != MDB_OK) break;
            // Entries differ in length, so those of the earlier members have to be walked one by
            // one to find where the wanted member's begin.
            if (i < member) {
                for (std::uint32_t e = 0; e < entries && rc == MDB_OK; ++e) {
                    std::uint32_t length = 0;
                    rc = MDB_bits_read_varnum(&reader, &length);
                    // Skipped in bytes; the record's allowed bits bound it.
                    for (std::uint32_t b = 0; b < length && rc == MDB_OK; ++b) rc = bits(8, &ignored);
                }
                continue;
            }
            out_member->entries = entries;
            // No entries is a valid result: the count of zero is reported and the value fields
            // stay cleared.
            if (entries == 0) break;
            // The length is read to get past it. Only the member's first entry is decoded, and the
            // optional fields must be taken in this order because each flag decides whether its
            // bits are there at all.
            std::uint32_t length = 0;
            rc = MDB_bits_read_varnum(&reader, &length);
            if (rc == MDB_OK && (section_flags & 0x200) != 0) rc = bits(22, &out_member->value_a);
            if (rc == MDB_OK && (section_flags & 0x400) != 0) rc = bits(22, &out_member->value_b);
            if (rc == MDB_OK && (section_flags & 0x800) != 0) {
                std::int32_t d2 = 0;
                std::int32_t d1 = 0;
                // A sign of zero makes each delta carry its own sign bit. The shift applies to the
                // coordinates in out_member; the pair already stored through position keeps the
                // unshifted ones.
                rc = delta(0, &d2);
                if (rc == MDB_OK) rc = delta(0, &d1);
                out_member->first += static_cast<std::uint32_t>(d1);
                out_member->second += static_cast<std::uint32_t>(d2);
            }
        }
    } while (false);

    if (rc == MDB_OK && buffer != nullptr && size > 0) {
        std::uint32_t number = postal + 1;
        // The name is the postal code's label with the member's code appended: a label of 1012 and
        // a code of AB give 1012AB. The label is fetched narrow whatever the caller asked for,
        // because the code is appended byte by byte; the wide form is made afterwards.
        rc = MDB_get_object_label(work_area, &number, MDB_LABEL_POSTAL_CODE, buffer, size, flags | MDB_LBL_NARROW);
        if (rc == MDB_OK) {
            auto* text = static_cast<char*>(buffer);
            std::uint32_t n = Length(text, size);
            for (std::uint32_t c = 0; code[c] != '\0' && n + 1 < size; ++c) text[n++] = code[c];
            text[n < size ? n : size - 1] = '\0';
            text[size - 1] = '\0';
            if ((flags & MDB_LBL_NARROW) == 0) {
                mpl::MdbToWide(buffer, size, work_area->lbl.code_page);
            }
        }
    }
    // Reached by every path since the table was opened, including those where the reader itself
    // could not be opened.
    MDB_huff_free_table(&table, table_number);
    return rc;
}

// ------------------------------------------------------- string section

int MDB_mdr_fetch_packed_string(std::uint16_t size, std::uint32_t string, MDB_mdr_type* state, void* buffer) {
    // The coded form needs section 16 in memory, as it holds the table the text is decoded with.
    // Without it, or with an offset outside section 15, nothing is read and the buffer stays as it
    // was.
    const MDB_mdr_section_type& s15 = state->sections[15];
    if (string >= s15.size || state->section16 == nullptr) {
        return MDB_FAIL;
    }
    // The end of the coded text isn't known beforehand, so as many bytes as the output has are
    // read, clipped at the section's end. With a section of 1000 bytes, string 990 and size 64,
    // ten bytes are read.
    std::uint32_t n = size;
    if (std::uint64_t(string) + size > s15.size) {
        n = static_cast<std::uint16_t>(s15.size - string);
    }
    std::uint8_t coded[kPackedBytes] = {};
    const std::uint32_t count = n < kPackedBytes ? n : kPackedBytes;
    std::uint32_t at = 0;
    if (!Position(s15.offset, 1, string, &at)) {
        return MDB_FAIL;
    }
    const int rc = ReadWithin(state->file, state->file_size, at, coded, count);
    if (rc != MDB_OK) {
        return rc;
    }
    // The result reports the file read; how many characters came out isn't passed on.
    // MDB_mdr_fetch_string therefore zeroes the buffer beforehand and sets a terminator
    // afterwards.
    MDB_huff_decode_text(static_cast<std::uint8_t*>(buffer), -static_cast<std::int32_t>(size), state->section16,
                         MDB_mdr16_size(state), coded, count, nullptr, nullptr, nullptr);
    return rc;
}

int MDB_mdr_fetch_string(std::uint16_t size, std::uint32_t string, MDB_mdr_type* state, void* buffer,
                         std::uint32_t flags) {
    // A missing string is told apart from an error by MDB_NONE, and the buffer isn't touched.
    // MDB_mdr_get_item_name has already emptied it by then.
    if (string == MDB_NO_STRING) {
        return MDB_NONE;
    }
    if (size == 0) {
        return MDB_FAIL;
    }
    auto* text = static_cast<char*>(buffer);
    const MDB_mdr_section_type& s15 = state->sections[15];
    std::uint32_t length = size;
    int rc = MDB_OK;
    if (s15.encoding == 0) {
        // A plain text is read as a full buffer from its offset and ends at its zero byte. Near
        // the section's end the read shrinks to what is left, which is at least one byte because
        // string lies below the section's size.
        if (std::uint64_t(string) + size > s15.size) {
            if (string >= s15.size) {
                return MDB_FAIL;
            }
            length = s15.size - string;
        }
        std::uint32_t at = 0;
        if (!Position(s15.offset, 1, string, &at)) {
            return MDB_FAIL;
        }
        rc = ReadWithin(state->file, state->file_size, at, text, length);
    } else if (s15.encoding == 1) {
        std::memset(text, 0, size);
        rc = MDB_mdr_fetch_packed_string(size, string, state, buffer);
    } else {
        return MDB_FAIL;
    }
    if (rc != MDB_OK) {
        // A failed read may have filled part of the buffer, so the text is emptied before the
        // error goes back.
        text[0] = '\0';
        return rc;
    }
    // The last byte read is given up for the terminator, so a name that fills the buffer loses its
    // final character instead of running on.
    text[length - 1] = '\0';
    const std::uint32_t n = Length(text, length);
    // Bytes 8 to 26 and 127 become blanks. Bytes 1 to 6 and 27 to 31 have to survive, because the
    // formatting below still needs them as shield codes and part markers.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t c = static_cast<std::uint8_t>(text[i]);
        if ((c >= 8 && c <= 26) || c == 127) text[i] = ' ';
    }
    if ((flags & MDB_OBJ_FOLD) != 0 && mpl::MdbFileIsOpen(state->sort.file) && (state->sort.flags & 0x1C00) == 0) {
        for (std::uint32_t i = 0; i < n; ++i) {
            text[i] = static_cast<char>(MDB_srt_fold_char(&state->sort, static_cast<std::uint8_t>(text[i])));
        }
    }
    // Formatting gets the number of bytes read and not the buffer's size, so a shield prefix near
    // the section's end has only that much room.
    rc = MDB_lbl_format_text(&state->sort, text, length, flags);
    if (rc != MDB_OK) {
        return rc;
    }
    // The UTF-16 form may use the caller's whole buffer, not only the bytes
    // read, which are fewer near the section's end.
    if ((flags & MDB_LBL_NARROW) == 0) {
        mpl::MdbToWide(text, size, state->code_page);
    }
    return MDB_OK;
}

int MDB_mdr_fetch_map_label(MDB_mdr_type* state, std::uint32_t* item, void* buffer, std::uint16_t size,
                            std::uint32_t flags) {
    return WithMap(state, item[0], [&](MDB_work_area_tag_type* map) {
        // The label number is cut to 22 bits in the caller's own item, so the item changes. Code
        // that holds a record it wants to keep goes through MapLabel.
        item[1] &= 0x3FFFFF;
        return MDB_get_object_label(map, &item[1], MDB_LABEL_REFERENCE, buffer, size, flags);
    });
}

// ------------------------------------------------------------ item names

namespace {

// Builds a temporary item, because MDB_mdr_fetch_map_label masks the label in place and the
// records passed in here are const.
int MapLabel(MDB_mdr_type* state, std::uint32_t map, std::uint32_t label, void* buffer, std::uint16_t size,
             std::uint32_t flags) {
    std::uint32_t item[2] = {map, label};
    return MDB_mdr_fetch_map_label(state, item, buffer, size, flags);
}

// The item is a record number, which is first resolved to its final record. Flag 0x2 of section 11
// tells whether that record points into the index's strings or at a label of a map.
int NameFromMdr11(MDB_mdr_type* state, const std::uint32_t* n, void* buffer, std::uint16_t size,
                  std::uint32_t flags) {
    MDB_mdr11_record_type record;
    const int rc = MDB_mdr11_read_final_record(state, &record, *n);
    if (rc != MDB_OK) {
        return rc;
    }
    if ((state->sections[11].flags & 0x2) != 0) {
        return MDB_mdr_fetch_string(size, record.string, state, buffer, flags);
    }
    return WithMap(state, record.map, [&](MDB_work_area_tag_type* map) {
        auto* text = static_cast<char*>(buffer);
        // This mask keeps the top bit beside the 22-bit number, unlike MDB_mdr_fetch_map_label.
        // MDB_lbl_read_text delivers narrow text, so the wide form is made here, while the map and
        // its code page are still at hand.
        const int result = MDB_lbl_read_text(map, record.label & 0x803FFFFFu, text, size, flags);
        if (result == MDB_OK && (flags & MDB_LBL_NARROW) == 0) {
            mpl::MdbToWide(buffer, size, map->lbl.code_page);
        }
        return result;
    });
}

int NameFromMdr5(MDB_mdr_type* state, const MDB_mdr5_record_type* city, void* buffer, std::uint16_t size,
                 std::uint32_t flags) {
    if ((state->sections[5].flags & 0x8) != 0) {
        return MDB_mdr_fetch_string(size, city->string, state, buffer, flags);
    }
    return MapLabel(state, city->map, city->label, buffer, size, flags);
}

int NameFromMdr7(MDB_mdr_type* state, const MDB_street_record_type* street, std::uint32_t kind, void* buffer,
                 std::uint16_t size, std::uint32_t flags) {
    // The street's extra value is a byte count at the front of its name. It applies only to the
    // street-part kind: either those bytes are dropped, or they are kept behind the leading part.
    // When both are asked for, dropping wins.
    const std::uint32_t part = street->extra;
    const bool drop = kind == MDB_ITEM_STREET_PART && (flags & MDB_LBL_NO_LEADING) != 0 && part > 0;
    const bool keep = (flags & MDB_LBL_SHIELD_MARK) != 0;
    // The name parts are cut in the narrow text; the UTF-16 form comes last.
    const std::uint32_t fetch_flags = drop || keep ? flags | MDB_LBL_NARROW : flags;
    int rc = (state->sections[7].flags & 0x1) != 0
                 ? MDB_mdr_fetch_string(size, street->string, state, buffer, fetch_flags)
                 : MapLabel(state, street->map, street->label, buffer, size, fetch_flags);
    if (rc != MDB_OK || !(drop || keep)) {
        return rc;
    }
    auto* text = static_cast<char*>(buffer);
    if (drop) {
        if (size < part) return MDB_FAIL;
        // With a count of 4, The Mall becomes Mall. The bytes freed at the end are zeroed, so no
        // remainder of the old tail is left behind the shortened name.
        std::memmove(text, text + part, size - part);
        std::memset(text + (size - part), 0, part);
        text[size - 1] = '\0';
    } else {
        if (size < part) return MDB_FAIL;
        std::uint32_t n = Length(text, size);
        // Keeps the text up to its leading marker. A 0x1E turns into a blank that is kept; a 0x1B
        // is removed and the text closes up, the moved bytes including the terminator. Without a
        // marker the cut stays at zero.
        std::uint32_t cut = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (text[i] == 0x1E) {
                text[i] = ' ';
                cut = i + 1;
                break;
            }
            if (text[i] == 0x1B) {
                std::memmove(text + i, text + i + 1, n - i);
                --n;
                cut = i;
                break;
            }
        }
        // For a street part the cut moves on by the byte count. N, 0x1E, Main with a count of 2
        // gives a cut of 2 + 2 and the text N Ma; for a whole street only N and its blank remain.
        if (kind == MDB_ITEM_STREET_PART) {
            cut += part;
            if (cut >= size) return MDB_FAIL;
        }
        text[cut] = '\0';
    }
    if ((flags & MDB_LBL_NARROW) == 0) {
        mpl::MdbToWide(buffer, size, state->code_page);
    }
    return MDB_OK;
}

int NameFromMdr6(MDB_mdr_type* state, const MDB_mdr6_record_type* postal, void* buffer, std::uint16_t size,
                 std::uint32_t flags) {
    if ((state->sections[6].flags & 0x4) != 0) {
        return MDB_mdr_fetch_string(size, postal->string, state, buffer, flags);
    }
    // The record has a postal code number and not a label, so the map is used twice: once to
    // translate the number, then again in MapLabel to read the text.
    std::uint32_t label = 0;
    const int rc = WithMap(state, postal->map, [&](MDB_work_area_tag_type* map) {
        return MDB_lbl_postal_code_label(map, postal->postal_code, &label);
    });
    if (rc != MDB_OK) {
        return rc;
    }
    return MapLabel(state, postal->map, label, buffer, size, flags);
}

int NameFromMdr28(MDB_mdr_type* state, const MDB_mdr28_record_type* region, void* buffer, std::uint16_t size,
                  std::uint32_t flags) {
    if ((state->sections[28].flags & 0x1) != 0) {
        return MDB_mdr_fetch_string(size, region->string, state, buffer, flags);
    }
    // A region without a string of its own borrows the label of its first per-map record in
    // section 23, which names both the map and the label.
    MDB_mdr23_record_type record;
    const int rc = MDB_mdr23_read_record(state, &record, region->first_per_map);
    if (rc != MDB_OK) {
        return rc;
    }
    return MapLabel(state, record.map, record.label, buffer, size, flags);
}

int NameFromMdr29(MDB_mdr_type* state, const MDB_mdr29_record_type* country, void* buffer, std::uint16_t size,
                  std::uint32_t flags) {
    if ((state->sections[29].flags & 0x1) != 0) {
        return MDB_mdr_fetch_string(size, country->string, state, buffer, flags);
    }
    // Same detour as for regions, through section 24.
    MDB_mdr24_record_type record;
    const int rc = MDB_mdr24_read_record(state, &record, country->first_per_map);
    if (rc != MDB_OK) {
        return rc;
    }
    return MapLabel(state, record.map, record.label, buffer, size, flags);
}

int NameFromMdr35(MDB_mdr_type* state, const MDB_coded_item_type* item, void* buffer, std::uint16_t size,
                  std::uint32_t flags) {
    if ((state->sections[35].flags & 0x1) != 0) {
        return MDB_mdr_fetch_string(size, item->string, state, buffer, flags);
    }
    // No position and no member data are requested, so the decoder stops after the group's base
    // coordinates. The postal number and the mark are taken and dropped; only the text counts
    // here.
    return WithMap(state, item->map, [&](MDB_work_area_tag_type* map) {
        std::uint32_t postal = 0;
        std::uint8_t mark = 0;
        return MDB_lbl_decode_coded_group(map, item->record_offset, static_cast<std::uint16_t>(item->member),
                                          nullptr, &postal, &mark, buffer, size, flags, nullptr);
    });
}

}  // namespace

// The kind decides which record type item points to, and nothing checks that the two agree. The
// section flags of each kind then choose between the index's strings and a map's label.
int MDB_mdr_get_item_name(MDB_mdr_type* state, void* item, std::uint32_t kind, void* buffer, std::uint16_t size,
                          std::uint32_t flags) {
    if (state == nullptr || item == nullptr || buffer == nullptr || size == 0) {
        return MDB_FAIL;
    }
    // Emptied first, so that results such as MDB_NONE, which return without writing, leave an
    // empty text and not the caller's old bytes.
    static_cast<char*>(buffer)[0] = '\0';
    switch (kind) {
    case MDB_ITEM_POINT: return NameFromMdr11(state, static_cast<const std::uint32_t*>(item), buffer, size, flags);
    case MDB_ITEM_CITY:
        return NameFromMdr5(state, static_cast<const MDB_mdr5_record_type*>(item), buffer, size, flags);
    case MDB_ITEM_STREET:
    case MDB_ITEM_STREET_PART:
        return NameFromMdr7(state, static_cast<const MDB_street_record_type*>(item), kind, buffer, size, flags);
    case MDB_ITEM_POSTAL:
        return NameFromMdr6(state, static_cast<const MDB_mdr6_record_type*>(item), buffer, size, flags);
    case MDB_ITEM_REGION_NAME:
        // These two kinds take their name from the string section alone, with no map to fall back
        // on, so an index without that section fails at once.
        if (SectionEmpty(state, 15)) return MDB_FAIL;
        return MDB_mdr_fetch_string(size, static_cast<const MDB_mdr13_record_type*>(item)->string, state, buffer,
                                    flags);
    case MDB_ITEM_COUNTRY_NAME:
        if (SectionEmpty(state, 15)) return MDB_FAIL;
        return MDB_mdr_fetch_string(size, static_cast<const MDB_mdr14_record_type*>(item)->string, state, buffer,
                                    flags);
    case MDB_ITEM_STRING:
        return MDB_mdr_fetch_string(size, *static_cast<const std::uint32_t*>(item), state, buffer, flags);
    // The item must be writable here, because its label number is masked in place.
    case MDB_ITEM_MAP_LABEL:
        return MDB_mdr_fetch_map_label(state, static_cast<std::uint32_t*>(item), buffer, size, flags);
    case MDB_ITEM_REGION:
        return NameFromMdr28(state, static_cast<const MDB_mdr28_record_type*>(item), buffer, size, flags);
    case MDB_ITEM_COUNTRY:
        return NameFromMdr29(state, static_cast<const MDB_mdr29_record_type*>(item), buffer, size, flags);
    case MDB_ITEM_CODED:
        return NameFromMdr35(state, static_cast<const MDB_coded_item_type*>(item), buffer, size, flags);
    default: return MDB_FAIL;
    }
}
