// The sort subfile: selecting a sort description, the character records
// with their weights, contractions and expansions, and the multi-level
// comparison of texts built on them. Nothing is cached: every record is read
// through the hooks when it is needed.

#include "MDB_Reads.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace mdb::detail;

namespace {

// The common header part, then two directory blocks of eight bytes starting at byte 21: 21 + 2 * 8
// = 37.
constexpr std::uint32_t kSortHeaderSize = 37;
constexpr std::uint32_t kDirectoryRecordSize = 16;
// Take() reads its last field at bytes 84 to 87, so a full copy covers every field it uses.
constexpr std::uint32_t kDescriptionSize = 92;
// A weight unit holds the fields of five levels, 64 bits at the most.
constexpr std::uint32_t kUnitBytes = 8;
// A unit count is stored as three bits plus one, in character records as well as in contraction
// entries, so it cannot pass 8.
constexpr std::uint32_t kMaxUnits = 8;
constexpr std::uint32_t kMaxLevels = 5;
// A contraction's string is 2 to 9 bytes.
constexpr std::uint32_t kMaxContraction = 9;

// Values of flag bits 10 to 12. The field can also hold 4 to 7, which have no name here: such a
// mode is not kModeSingle, so the multi-byte rules apply, but Analyze() then looks its characters
// up byte by byte.
enum : std::uint32_t {
    kModeSingle = 0,
    kModeDoubleByCode = 1,
    kModeDoubleRedirect = 2,
    kModeUtf8 = 3,
};

const std::uint8_t* Bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// Most functions of the interface go through this test, so a null description is accepted there
// and treated like one without an open file.
bool IsOpen(const MDB_srt_info_type* sort) { return sort != nullptr && mpl::MdbFileIsOpen(sort->file); }

std::uint32_t Mode(const MDB_srt_info_type& sort) { return (sort.flags >> 10) & 7; }

// The low three bits hold the count less one: 0 means one level, 2 means three. Values 4 to 7 all
// give five, which keeps a level number inside the width table of LevelWidth().
std::uint32_t Levels(const MDB_srt_info_type& sort) { return std::min((sort.flags & 7) + 1, kMaxLevels); }

// Where this is false, each byte is one element of one unit and callers can step without reading
// the file. Expansions count here because they change the number of units, though not where an
// element ends.
bool MultiByteRules(const MDB_srt_info_type* sort) {
    return IsOpen(sort) && (Mode(*sort) != kModeSingle || sort->contraction_size > 0 || sort->expansion_size > 0);
}

// Only the first byte of a pair is judged. A second byte may lie in the same range, so whether a
// byte leads depends on where the element before it ended.
bool IsLeadByte(std::uint16_t code_page, std::uint8_t byte) {
    switch (code_page) {
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    default: return false;
    }
}

bool DoubleByteMode(const MDB_srt_info_type& sort) {
    return Mode(sort) == kModeDoubleByCode || Mode(sort) == kModeDoubleRedirect;
}

// These code points have no record in the tables. Analyze() sends them past the look-up and
// LevelUnits() computes their weights from the code itself.
bool IsIdeograph(std::uint32_t code_point) {
    return (code_point >= 0x4E00 && code_point <= 0x9FBB) || (code_point >= 0x3400 && code_point <= 0x4DBF) ||
           (code_point >= 0x20000 && code_point <= 0x2A6D6);
}

// The width of level k's field in a weight unit.
std::uint32_t LevelWidth(std::uint32_t flags, std::uint32_t k) {
    // Together 16 + 10 + 6 + 16 + 16 = 64 bits, exactly one unit of kUnitBytes. A wider entry
    // would push the last level out of the unit.
    static const std::uint32_t wide[kMaxLevels] = {16, 10, 6, 16, 16};
    // This flag is tested first and overrides 0x100 and 0x200.
    if ((flags & 0x4000) != 0) {
        return wide[k];
    }
    // In this layout the widest unit is 16 + 4 * 8 = 48 bits and the narrowest 8 + 4 * 4 = 24.
    if (k == 0) {
        return (flags & 0x100) != 0 ? 16 : 8;
    }
    return (flags & 0x200) != 0 ? 8 : 4;
}

// Level k's field of a weight unit: the fields lie one after the other from
// bit 0 up, level 0 first.
std::uint32_t LevelField(std::uint32_t flags, const std::uint8_t (&unit)[kUnitBytes], std::uint32_t k) {
    // With flag 0x4000 and k = 2, the field starts at bit 16 + 10 = 26, which is byte 3, bit 2.
    // Its 6 bits end inside that byte, so one byte is read, shifted right by 2 and masked with
    // 0x3F.
    std::uint32_t bit = 0;
    for (std::uint32_t i = 0; i < k; ++i) {
        bit += LevelWidth(flags, i);
    }
    const std::uint32_t width = LevelWidth(flags, k);
    const std::uint32_t first = bit / 8;
    const std::uint32_t shift = bit % 8;
    // Rounded up to whole bytes, counting the bits skipped in the first one. The second bound
    // keeps the read inside the unit.
    const std::uint32_t bytes = std::min<std::uint32_t>((shift + width + 7) / 8, kUnitBytes - first);
    return (Le(unit + first, bytes) >> shift) & ((1u << width) - 1u);
}

// Bytes of a contraction pointer: as many as the contraction data's size
// needs (the format has no size beyond three bytes).
std::uint32_t PointerWidth(std::uint32_t contraction_size) {
    // Zero is more than a small size: it tells ReadRecordAt() that the records carry no pointer at
    // all, so the weight unit follows the flag byte directly.
    if (contraction_size == 0) return 0;
    if (contraction_size < 0x100) return 1;
    if (contraction_size < 0x10000) return 2;
    return 3;
}

// A sum past 32 bits becomes the highest position instead of wrapping round to a low one that
// would point at unrelated data.
std::uint32_t Saturated(std::uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(value); }

// A character record of a description.
struct Record_t {
    // Bit 2 says the character starts contractions, bit 3 that it can be the second of one, bits 4
    // to 6 hold the unit count less one, and bit 7 marks a lead byte that redirects to another
    // description.
    std::uint8_t flags = 0;
    // The start of its contraction list, when it has one.
    bool has_list = false;
    // Absolute position in the file, meaningful only with has_list.
    std::uint32_t list = 0;
    std::uint32_t units = 1;
    // With one unit this is the weight itself. With more, its level 0 field is the number of an
    // expansion, see RecordUnits(). In a redirecting record that field is the number of a
    // description.
    std::uint8_t unit[kUnitBytes] = {};
};

int ReadRecordAt(const MDB_srt_info_type& sort, std::uint32_t position, Record_t* record) {
    const std::uint32_t width = PointerWidth(sort.contraction_size);
    // Sized for the widest pointer. The layout is one flag byte, a pointer of 0 to 3 bytes, then
    // the unit, so the unit's place depends on the size of the contraction data.
    std::uint8_t bytes[1 + 3 + kUnitBytes];
    const int rc = ReadUpTo(sort.file, sort.file_size, position, bytes, 1 + width + kUnitBytes);
    if (rc != MDB_OK) {
        return rc;
    }
    *record = Record_t();
    record->flags = bytes[0];
    record->units = ((bytes[0] >> 4) & 7) + 1;
    // Without contraction data there is no pointer to follow, whatever the flag bit says.
    record->has_list = (bytes[0] & 4) != 0 && width > 0;
    record->list = Saturated(std::uint64_t(sort.contraction_position) + Le(bytes + 1, width));
    std::memcpy(record->unit, bytes + 1 + width, kUnitBytes);
    return MDB_OK;
}

// The record of a single-byte code (1 to 255).
int LookupByte(const MDB_srt_info_type& sort, std::uint8_t code, Record_t* record) {
    std::uint32_t position = 0;
    // The table starts with code 1, so code 65 is record 64. Zero is refused first, because code -
    // 1u would wrap to 0xFFFFFFFF.
    if (code == 0 || !Position(sort.char_table_position, code - 1u, sort.char_record_size, &position)) {
        return MDB_FAIL;
    }
    return ReadRecordAt(sort, position, record);
}

// The record of a code point of the UTF-8 mode (not an ideograph).
int LookupCodePoint(const MDB_srt_info_type& sort, std::uint32_t code_point, Record_t* record) {
    // Codes up to 254 share the single-byte table. 255 already goes by the page table, as record
    // 0xFF of page 0.
    if (code_point <= 254) {
        return LookupByte(sort, static_cast<std::uint8_t>(code_point), record);
    }
    const std::uint32_t page = code_point >> 8;
    std::uint32_t entry_position = 0;
    // The page table covers first_page to last_page only. With first_page 1, code point 0x0416 has
    // page 4 and so uses entry 3, then record 0x16 of that page. The range test comes before the
    // subtraction, which would otherwise wrap.
    if (page < sort.first_page || page > sort.last_page ||
        !Position(sort.page_table_position, page - sort.first_page, sort.page_record_size, &entry_position)) {
        return MDB_FAIL;
    }
    std::uint8_t entry[4];
    int rc = ReadUpTo(sort.file, sort.file_size, entry_position, entry, sizeof entry);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint32_t position = 0;
    // The entry holds an offset from unicode_position. The sum is made in 64 bits since two 32-bit
    // values may exceed 32.
    if (!Position(std::uint64_t(MDB_get_u32(entry)) + sort.unicode_position, code_point & 0xFF,
                  sort.unicode_record_size, &position)) {
        return MDB_FAIL;
    }
    return ReadRecordAt(sort, position, record);
}

// Reads one weight unit at a position.
int ReadUnit(const MDB_srt_info_type& sort, std::uint32_t position, std::uint8_t (&unit)[kUnitBytes]) {
    // A unit_size above 8 reads only the first 8 bytes. The distance from one unit to the next is
    // still the full unit_size, which the callers use for their positions.
    return ReadUpTo(sort.file, sort.file_size, position, unit,
                    std::min<std::uint32_t>(sort.unit_size, kUnitBytes));
}

// The weight units of an element and the description whose flags give
// their fields.
struct Units_t {
    std::uint32_t count = 0;
    std::uint8_t unit[kMaxUnits][kUnitBytes] = {};
};

// A character record's own units: its one unit, or its expansion.
int RecordUnits(const MDB_srt_info_type& sort, const Record_t& record, Units_t* units) {
    // The count is set before anything is read. On failure the units may be partly filled, so they
    // must not be used unless the result is MDB_OK.
    units->count = record.units;
    if (record.units == 1) {
        std::memcpy(units->unit[0], record.unit, kUnitBytes);
        return MDB_OK;
    }
    // With several units the record has no room for them, and its level 0 field is a number
    // counted from 1 into the expansion table. A record of 3 units with field 5 takes the units at
    // indexes 4, 5 and 6; field 0 names no expansion and fails.
    const std::uint32_t expansion = LevelField(sort.flags, record.unit, 0);
    std::uint32_t position = 0;
    if (expansion == 0 || !Position(sort.expansion_position, expansion - 1, sort.unit_size, &position)) {
        return MDB_FAIL;
    }
    for (std::uint32_t i = 0; i < record.units; ++i) {
        std::uint32_t at = 0;
        if (!Position(position, i, sort.unit_size, &at)) {
            return MDB_FAIL;
        }
        const int rc = ReadUnit(sort, at, units->unit[i]);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    return MDB_OK;
}

// Filled completely only when MatchContraction() returns true; after false its contents are not to
// be used.
struct Contraction_t {
    std::uint32_t length = 0;
    Units_t units;
};

// Finds the contraction of a character's list that the text begins with.
// first_length is the length of the element's first character (1, or 2 for
// a redirected double-byte one).
bool MatchContraction(const MDB_srt_info_type& sort, const Record_t& first, const std::uint8_t* text,
                      std::uint32_t first_length, Contraction_t* match) {
    if (!first.has_list || text[first_length] == 0) {
        return false;
    }
    Record_t second;
    // Checking the second character's flag first avoids reading the list for the pairs that start
    // no contraction. It is always looked up as a single byte, in the same description as the
    // list.
    if (LookupByte(sort, text[first_length], &second) != MDB_OK || (second.flags & 8) == 0) {
        return false;
    }
    const bool lead = IsLeadByte(sort.code_page, text[0]);
    // The walk stops at the end of the contraction data even when the list has no closing entry.
    const std::uint64_t end = std::uint64_t(sort.contraction_position) + sort.contraction_size;
    std::uint64_t position = first.list;
    while (position < end) {
        std::uint8_t entry[1 + kMaxContraction];
        if (ReadUpTo(sort.file, sort.file_size, static_cast<std::uint32_t>(position), entry, sizeof entry) !=
            MDB_OK) {
            return false;
        }
        // Byte 0x09 gives a string of 1 + 2 = 3 bytes and 1 + 1 = 2 units. With a unit_size of 4
        // the next entry then begins 1 + 3 + 2 * 4 = 12 bytes further on.
        const std::uint32_t length = ((entry[0] >> 3) & 7) + 2;
        const std::uint32_t units = (entry[0] & 7) + 1;
        const std::uint8_t* string = entry + 1;
        // A list has no count: it is the run of entries whose string begins with this character.
        // After a lead byte the character is two bytes long, so both must agree. The first entry
        // of another character ends the search.
        if (string[0] != text[0] || (lead && string[1] != text[1])) {
            return false;
        }
        bool equal = true;
        for (std::uint32_t i = 0; i < length && equal; ++i) {
            // The test for zero stops the loop at the end of the text, so a string longer than the
            // remaining text neither matches nor reads past the end.
            equal = text[i] != 0 && text[i] == string[i];
        }
        const std::uint64_t unit_start = position + 1 + length;
        // The first match wins. Where one string begins another, the order of the entries in the
        // file decides which of them is found.
        if (equal) {
            match->length = length;
            match->units.count = units;
            for (std::uint32_t i = 0; i < units; ++i) {
                std::uint32_t at = 0;
                if (!Position(unit_start, i, sort.unit_size, &at) || ReadUnit(sort, at, match->units.unit[i]) != MDB_OK) {
                    return false;
                }
            }
            return true;
        }
        // An entry takes at least three bytes, so the position grows on each round and the loop
        // ends.
        position = unit_start + std::uint64_t(units) * sort.unit_size;
    }
    return false;
}

// The sub-description a lead byte's record redirects to.
bool Redirect(const MDB_srt_info_type& sort, std::uint8_t lead, MDB_srt_info_type* sub) {
    Record_t record;
    // Without the redirect bit the level 0 field is not a description number, and the caller falls
    // back to weighing the two bytes by their code.
    if (LookupByte(sort, lead, &record) != MDB_OK || (record.flags & 0x80) == 0) {
        return false;
    }
    *sub = MDB_srt_info_type();
    // MDB_srt_load_description() needs an open file in the record it fills, and a file_size other
    // than 0 saves it from asking for the size again.
    sub->file = sort.file;
    sub->file_size = sort.file_size;
    // The number counts from 0 in the second directory. Header, directory record and description
    // are read again for each redirected character, which makes this the costliest path of a
    // comparison.
    return MDB_srt_load_description(sub, LevelField(sort.flags, record.unit, 0), 1) == MDB_OK;
}

// ---------------------------------------------------------------- elements

// How an element weighs.
enum class Weight_t { Units, Ideograph, DoubleByte };

// The result of Analyze(). The stepping functions use next and step_units; Walk_t uses next,
// failed and the weight fields.
struct Element_t {
    // Beyond the element's own start on every path of Analyze(), so a loop that follows it makes
    // progress.
    const std::uint8_t* next = nullptr;
    // Its unit count when stepping.
    std::uint32_t step_units = 1;
    Weight_t weight = Weight_t::Units;
    // The code point of an ideograph, or the ready weight of a double-byte character. Not used
    // with Weight_t::Units.
    std::uint32_t code = 0;
    // With Weight_t::Units: the units and the flags that lay out their
    // fields; a failed look-up leaves failed set.
    Units_t units;
    // A redirected character has its units laid out by the sub-description, whose field widths may
    // differ from those of the main one.
    std::uint32_t flags = 0;
    bool failed = false;
};

// The element at p (not at the text's end). With weights, its weight units
// are looked up as well.
void Analyze(const MDB_srt_info_type& sort, const std::uint8_t* p, bool weights, Element_t* e) {
    *e = Element_t();
    // These defaults hold for a byte whose look-up fails: it is one byte long and steps as one
    // unit.
    e->next = p + 1;
    e->flags = sort.flags;
    const std::uint32_t mode = Mode(sort);
    const bool rules = mode != kModeSingle || sort.contraction_size > 0 || sort.expansion_size > 0;
    Record_t record;

    if (mode == kModeUtf8) {
        const MDB_utf8_type utf8 = MDB_utf8_decode(reinterpret_cast<const char*>(p));
        // A byte that starts no sequence is an element of its own and weighs
        // as that byte of the single-byte table.
        const std::uint32_t code = utf8.error ? p[0] : utf8.code_point;
        e->next = p + (utf8.error ? 1 : utf8.length);
        if (!utf8.error && IsIdeograph(code)) {
            // Matches the two weights that LevelUnits() gives for an ideograph at each level.
            e->step_units = 2;
            e->weight = Weight_t::Ideograph;
            e->code = code;
            return;
        }
        const int rc = utf8.error ? LookupByte(sort, p[0], &record) : LookupCodePoint(sort, code, &record);
        e->step_units = rc == MDB_OK ? record.units : 1;
        if (weights) {
            // RecordUnits() runs only when the look-up succeeded, since the record is not valid
            // otherwise. This mode returns here without trying contractions.
            e->failed = rc != MDB_OK || RecordUnits(sort, record, &e->units) != MDB_OK;
        }
        return;
    }

    if (DoubleByteMode(sort) && IsLeadByte(sort.code_page, p[0])) {
        // A lead byte at the text's end stands alone.
        e->next = p[1] == 0 ? p + 1 : p + 2;
        e->weight = Weight_t::DoubleByte;
        // Bytes 0x88 0x9F give 0xFF889F. A field of a weight unit has at most 16 bits, so
        // characters weighed by code sort after those weighed by a record, and among themselves in
        // byte order.
        e->code = 0xFF0000u + (std::uint32_t(p[0]) << 8) + p[1];
        MDB_srt_info_type sub;
        // The order of the tests matters: sub is filled only when all of them pass. Each failure,
        // like a missing record of the second byte below, leaves the weight by code set above.
        if (mode != kModeDoubleRedirect || p[1] == 0 || !Redirect(sort, p[0], &sub)) {
            return;
        }
        if (LookupByte(sub, p[1], &record) != MDB_OK) {
            return;
        }
        e->weight = Weight_t::Units;
        e->flags = sub.flags;
        Contraction_t match;
        // The first character is two bytes long here, so the third byte of the element is the one
        // checked for the second-character flag, in the sub-description.
        if (MatchContraction(sub, record, p, 2, &match)) {
            e->next = p + match.length;
            e->step_units = match.units.count;
            e->units = match.units;
            return;
        }
        e->step_units = record.units;
        // An expansion costs extra reads, and stepping needs only its count, which the record
        // already holds.
        if (weights) {
            e->failed = RecordUnits(sub, record, &e->units) != MDB_OK;
        }
        return;
    }

    // Also reached in the double-byte modes, for bytes that are no lead bytes.
    const int rc = LookupByte(sort, p[0], &record);
    if (rc != MDB_OK) {
        e->failed = true;
        return;
    }
    Contraction_t match;
    // A match replaces the character's own units completely; the weights of the single characters
    // play no part.
    if (sort.contraction_size > 0 && MatchContraction(sort, record, p, 1, &match)) {
        e->next = p + match.length;
        e->step_units = match.units.count;
        e->units = match.units;
        return;
    }
    // A character whose contractions do not match steps as one unit but
    // weighs with all of its own.
    e->step_units = !rules ? 1 : record.has_list ? 1 : record.units;
    if (weights) {
        e->failed = RecordUnits(sort, record, &e->units) != MDB_OK;
    }
}

// The level-k units an element contributes; zero fields are dropped.
std::uint32_t LevelUnits(const Element_t& e, std::uint32_t k, std::uint32_t (&out)[kMaxUnits]) {
    switch (e.weight) {
    case Weight_t::Ideograph:
        if (k == 0) {
            // The implicit weights of the Unicode Collation Algorithm. Bit 15 and above go into
            // the first unit and the low 15 bits into the second: 0x4E00 gives 0xFB40, 0xCE00 and
            // 0x9FBB gives 0xFB41, 0x9FBB, so code order is kept. The other ranges start from
            // 0xFB80 and follow: 0x3400 gives 0xFB80, 0xB400.
            out[0] = (e.code <= 0x9FBB && e.code >= 0x4E00 ? 0xFB40u : 0xFB80u) + (e.code >> 15);
            out[1] = (e.code & 0xFFFF) | 0x8000;
        } else {
            // The same for all ideographs, so two of them can differ at level 0 only.
            out[0] = out[1] = k == 1 ? 0x20 : 0x02;
        }
        return 2;
    case Weight_t::DoubleByte:
        // The same value is returned for each level.
        out[0] = e.code;
        return 1;
    case Weight_t::Units: break;
    }
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < e.units.count && i < kMaxUnits; ++i) {
        const std::uint32_t field = LevelField(e.flags, e.units.unit[i], k);
        if (field != 0) {
            out[n++] = field;
        }
    }
    return n;
}

// One text's walk through one level: forward from its start, or backward
// from the last of its first n elements to its start. Going backward, the
// elements' starts are found once, stepping forward as the previous-element
// rule does.
class Walk_t {
public:
    // Only the backward walk uses n. The forward walk reads on for as long as it is asked, and the
    // loop in CompareLevel() limits it.
    Walk_t(const MDB_srt_info_type& sort, const std::uint8_t* text, std::uint32_t n, std::uint32_t level,
           bool backward)
        : m_sort(sort), m_text(text), m_level(level), m_backward(backward) {
        if (backward) {
            const auto* start = reinterpret_cast<const char*>(text);
            // The end is found first, because a backward walk must start at the last of the
            // elements being compared and not at the end of the text.
            const char* end = MDB_text_skip_elements(&sort, start, n);
            for (const char* p = start; p < end;) {
                m_starts.push_back(p - start);
                const char* next = MDB_srt_next_element(&sort, p, nullptr);
                p = next > p ? next : p + 1;
            }
        }
    }

    // Units left over from the current element count as not ended. A text whose remaining elements
    // have no units at this level is not ended either, although Next() then gives 0.
    bool Ended() const { return m_next == m_count && AtEnd(); }

    // The next unit; 0 at the end of the text. False when a look-up failed.
    bool Next(std::uint32_t* unit) {
        // Loops because an element may have no unit at this level. Such an element is passed over
        // and takes no place among the compared units.
        while (m_next == m_count) {
            if (AtEnd()) {
                *unit = 0;
                return true;
            }
            const std::ptrdiff_t at = m_backward ? m_starts.back() : m_cursor;
            Element_t e;
            Analyze(m_sort, m_text + at, true, &e);
            if (e.failed) {
                // Returned before the cursor or the list of starts moves, so the walk stays at the
                // element that failed.
                return false;
            }
            m_count = LevelUnits(e, m_level, m_units);
            m_next = 0;
            if (m_backward) {
                m_starts.pop_back();
            } else {
                m_cursor = e.next - m_text;
            }
        }
        *unit = m_units[m_next++];
        return true;
    }

private:
    bool AtEnd() const { return m_backward ? m_starts.empty() : m_text[m_cursor] == 0; }

    // Held by reference: the description must outlive the walk and stay unchanged during it.
    const MDB_srt_info_type& m_sort;
    const std::uint8_t* m_text;
    std::uint32_t m_level;
    bool m_backward;
    std::ptrdiff_t m_cursor = 0;
    // Byte offsets from m_text in ascending order, used from the back and removed one by one;
    // empty means the backward walk is done.
    std::vector<std::ptrdiff_t> m_starts;
    std::uint32_t m_units[kMaxUnits] = {};
    std::uint32_t m_count = 0;
    std::uint32_t m_next = 0;
};

// Here n limits the number of weight units compared. An element that expands to three units uses
// up three rounds of the loop.
int CompareLevel(const MDB_srt_info_type& sort, const std::uint8_t* text1, const std::uint8_t* text2,
                 std::uint32_t n, std::uint32_t level) {
    // Bits 3 to 7 of the flags hold the direction of levels 0 to 4: level 1 runs backward when bit
    // 4 (0x10) is set.
    const bool backward = (sort.flags & (8u << level)) != 0;
    Walk_t walk1(sort, text1, n, level, backward);
    Walk_t walk2(sort, text2, n, level, backward);
    int result = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (walk1.Ended()) {
            return walk2.Ended() ? 0 : -1;
        }
        if (walk2.Ended()) {
            result = 1;
        }
        std::uint32_t unit1 = 0;
        std::uint32_t unit2 = 0;
        // There is no error value to return: a failed look-up ends this level with the result
        // reached so far.
        if (!walk1.Next(&unit1) || !walk2.Next(&unit2)) {
            return result;
        }
        if (unit1 != unit2) {
            // The 0 that stands for the end of a text is lower than any unit, since zero fields
            // were dropped, so a text that is the beginning of another sorts before it.
            return unit1 < unit2 ? -1 : 1;
        }
    }
    return result;
}

// Works like strncmp with the results fixed to -1, 0 and 1. The bytes are unsigned, so 0x80 and
// above sort after ASCII.
int CompareBytes(const std::uint8_t* text1, const std::uint8_t* text2, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (text1[i] != text2[i]) {
            return text1[i] < text2[i] ? -1 : 1;
        }
        if (text1[i] == 0) {
            break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- selection

struct SortHeader_t {
    // Index 0 is the directory searched first by MDB_srt_select(), index 1 the one that redirected
    // lead bytes use.
    std::uint16_t count[2] = {};
    std::uint32_t position[2] = {};
    std::uint16_t record_size[2] = {};
};

int ReadSortHeader(const fil::FilePtr_t& file, std::uint32_t size, SortHeader_t* header) {
    std::uint16_t length = 0;
    int rc = ReadU16Within(file, size, 0, &length);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint8_t bytes[kSortHeaderSize] = {};
    // The first two bytes give the header's length. A shorter header leaves the rest of the buffer
    // zero: one of 29 bytes ends before the second directory, whose count is then 0.
    rc = ReadWithin(file, size, 0, bytes, std::min<std::uint32_t>(length, sizeof bytes));
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_common_header_type common;
    MDB_decode_common_header(bytes, sizeof bytes, &common);
    if (MDB_check_common_header(&common, "VORLIX SRT", false) != MDB_OK) {
        return MDB_FAIL;
    }
    for (int d = 0; d < 2; ++d) {
        header->count[d] = MDB_get_u16(bytes + 21 + 8 * d);
        header->position[d] = MDB_get_u32(bytes + 23 + 8 * d);
        header->record_size[d] = MDB_get_u16(bytes + 27 + 8 * d);
    }
    return MDB_OK;
}

struct Description_t {
    std::uint32_t position = 0;
    std::uint8_t directory[kDirectoryRecordSize] = {};
    std::uint8_t bytes[kDescriptionSize] = {};
};

// Directory record i of directory d and the description it names.
int ReadDescription(const fil::FilePtr_t& file, std::uint32_t size, const SortHeader_t& header, int d,
                    std::uint32_t i, Description_t* description) {
    *description = Description_t();
    std::uint32_t position = 0;
    if (!Position(header.position[d], i, header.record_size[d], &position)) {
        return MDB_FAIL;
    }
    // A record may be longer than the 16 bytes wanted, and the full record_size is still the
    // distance between records. A shorter one leaves zeros behind its end.
    int rc = ReadWithin(file, size, position, description->directory,
                        std::min<std::uint32_t>(header.record_size[d], kDirectoryRecordSize));
    if (rc != MDB_OK) {
        return rc;
    }
    description->position = MDB_get_u32(description->directory + 8);
    std::uint16_t length = 0;
    rc = ReadU16Within(file, size, description->position, &length);
    if (rc != MDB_OK) {
        return rc;
    }
    // Each description begins with its own length. Fields beyond it stay zero: one of 48 bytes has
    // no contraction size and therefore no contractions.
    return ReadWithin(file, size, description->position, description->bytes,
                      std::min<std::uint32_t>(length, kDescriptionSize));
}

void Take(MDB_srt_info_type* sort, std::uint32_t size, const Description_t& description, bool directory1) {
    const std::uint8_t* d = description.bytes;
    const std::uint32_t e = description.position;
    // Offsets in a description count from its own start; they are turned into file positions once,
    // here.
    const auto absolute = [e, d](std::uint32_t offset) { return Saturated(std::uint64_t(e) + MDB_get_u32(d + offset)); };
    // The file is moved out before the record is cleared and put back afterwards, since the record
    // being filled is the one that holds it.
    fil::FilePtr_t file = std::move(sort->file);
    mpl::MdbClearSortRecord(sort);
    sort->file = std::move(file);
    sort->file_size = size;
    sort->description_position = e;
    sort->sort_id = MDB_get_u16(d + 2);
    sort->sort_version = MDB_get_u16(d + 4);
    sort->code_page = MDB_get_u16(d + 6);
    // Descriptions of the second directory keep a code page of 0, for which IsLeadByte() answers
    // false.
    if (sort->code_page == 0 && directory1) {
        sort->code_page = 1252;
    }
    sort->flags = MDB_get_u32(d + 8);
    sort->char_table_position = absolute(12);
    sort->char_record_size = MDB_get_u32(d + 20);
    sort->expansion_position = absolute(28);
    sort->expansion_size = MDB_get_u32(d + 32);
    sort->unit_size = MDB_get_u32(d + 36);
    sort->contraction_position = absolute(44);
    sort->contraction_size = MDB_get_u32(d + 48);
    sort->first_page = MDB_get_u32(d + 52);
    sort->last_page = MDB_get_u32(d + 56);
    sort->page_table_position = absolute(60);
    sort->page_record_size = MDB_get_u32(d + 68);
    sort->unicode_position = absolute(76);
    sort->unicode_record_size = MDB_get_u32(d + 84);
    sort->directory_words[0] = MDB_get_u32(description.directory);
    sort->directory_words[1] = MDB_get_u32(description.directory + 4);
}

}  // namespace

// ---------------------------------------------------------------- interface

int MDB_srt_select(MDB_srt_info_type* sort, std::uint16_t sort_id, std::uint16_t lowest_version) {
    if (!IsOpen(sort)) {
        return MDB_FAIL;
    }
    // Asked afresh because sort->file_size is not set until Take() has run.
    const std::uint32_t size = FileSize(sort->file);
    SortHeader_t header;
    int rc = ReadSortHeader(sort->file, size, &header);
    if (rc != MDB_OK) {
        return rc;
    }
    for (int d = 0; d < 2; ++d) {
        for (std::uint32_t i = 0; i < header.count[d]; ++i) {
            Description_t description;
            rc = ReadDescription(sort->file, size, header, d, i, &description);
            if (rc != MDB_OK) {
                // A description that cannot be read ends the search, even if a later one might
                // match.
                return rc;
            }
            // The first match in file order is taken, the first directory before the second. The
            // version is a lower bound, so a newer description is accepted too.
            if (MDB_get_u16(description.bytes + 2) == sort_id &&
                MDB_get_u16(description.bytes + 4) >= lowest_version) {
                Take(sort, size, description, d == 0);
                return MDB_OK;
            }
        }
    }
    // Tells a file without a fitting description apart from one that could not be read.
    return MDB_NONE;
}

// n counts from 0. The record is changed only after all reads have succeeded, so on failure the
// description loaded before stays in place.
int MDB_srt_load_description(MDB_srt_info_type* sort, std::uint32_t n, int directory2) {
    if (!IsOpen(sort)) {
        return MDB_FAIL;
    }
    const std::uint32_t size = sort->file_size != 0 ? sort->file_size : FileSize(sort->file);
    SortHeader_t header;
    int rc = ReadSortHeader(sort->file, size, &header);
    if (rc != MDB_OK) {
        return rc;
    }
    const int d = directory2 != 0 ? 1 : 0;
    if (n >= header.count[d]) {
        return MDB_NONE;
    }
    Description_t description;
    rc = ReadDescription(sort->file, size, header, d, n, &description);
    if (rc != MDB_OK) {
        return rc;
    }
    Take(sort, size, description, d == 0);
    return MDB_OK;
}

int MDB_srt_open(MDB_work_area_tag_type* work_area, const char* subfile_name) {
    // The old file is closed before the new one is tried, so after a failure the work area has no
    // sort description and texts compare by their bytes.
    mpl::MdbFileClose(&work_area->srt.file);
    mpl::MdbClearSortRecord(&work_area->srt);
    int rc = mpl::MdbOpenSubfile(work_area->image, &work_area->srt.file, subfile_name);
    if (rc != MDB_OK) {
        return rc;
    }
    // The label's sort id and version must be filled in before this call. The version's top bit is
    // no part of the number and is masked off.
    rc = MDB_srt_select(&work_area->srt, work_area->lbl.sort_id, work_area->lbl.sort_version & 0x7FFF);
    if (rc != MDB_OK) {
        mpl::MdbFileClose(&work_area->srt.file);
        mpl::MdbClearSortRecord(&work_area->srt);
    }
    return rc;
}

int MDB_open_srt(MDB_work_area_tag_type* work_area) {
    // No sort name is no error, and nothing is opened.
    if (work_area->sort_name[0] == '\0') {
        return MDB_OK;
    }
    // Room for ten characters of the name, the four of the extension and the closing zero, so
    // sort_name must not be longer than ten.
    char name[11 + 4] = {};
    std::strcpy(name, work_area->sort_name);
    std::strcat(name, ".SRT");
    return MDB_srt_open(work_area, name);
}

MDB_utf8_type MDB_utf8_decode(const char* text) {
    MDB_utf8_type result;
    const std::uint8_t* p = Bytes(text);
    if (p[0] == 0) {
        return result;
    }
    std::uint32_t length = 0;
    std::uint32_t code = 0;
    // The first byte fixes the length and gives the highest bits, each further byte adds six. 0xE4
    // 0xB8 0x80 gives 4, then 0x138, then 0x4E00.
    if (p[0] < 0x80) {
        length = 1;
        code = p[0];
    } else if ((p[0] & 0xE0) == 0xC0) {
        length = 2;
        code = p[0] & 0x1F;
    } else if ((p[0] & 0xF0) == 0xE0) {
        length = 3;
        code = p[0] & 0x0F;
    } else if ((p[0] & 0xF8) == 0xF0) {
        length = 4;
        code = p[0] & 0x07;
    } else {
        // A continuation byte in first place, or 0xF8 and above. The length of 1 lets the caller
        // go on with the next byte.
        result.length = 1;
        result.error = true;
        return result;
    }
    for (std::uint32_t i = 1; i < length; ++i) {
        // The text's zero is no continuation byte: a cut sequence stops there.
        if ((p[i] & 0xC0) != 0x80) {
            // Only the first byte is given up, not the whole sequence, so a valid character right
            // behind a broken one is still found.
            result.length = 1;
            result.error = true;
            return result;
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    result.code_point = code;
    result.length = length;
    return result;
}

const char* MDB_srt_next_element(const MDB_srt_info_type* sort, const char* position, std::uint32_t* unit_count) {
    const std::uint8_t* p = Bytes(position);
    // At the end of the text the position does not move, so callers have to test for the zero
    // themselves or compare the result with what they passed in.
    if (p[0] == 0) {
        if (unit_count != nullptr) *unit_count = 0;
        return position;
    }
    if (!MultiByteRules(sort)) {
        if (unit_count != nullptr) *unit_count = 1;
        return position + 1;
    }
    Element_t e;
    // Called without weights, as only the length and the count are wanted.
    Analyze(*sort, p, false, &e);
    if (unit_count != nullptr) *unit_count = e.step_units;
    return position + (e.next - p);
}

const char* MDB_srt_prev_element(const MDB_srt_info_type* sort, const char* start, const char* position) {
    if (!MultiByteRules(sort) || position <= start) {
        // Nothing is checked against start: from start itself the result lies one byte before the
        // text and must be compared, not read.
        return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(position) - 1);
    }
    // Elements cannot be recognised going backward, because a second byte may look like a lead
    // byte. The walk therefore starts at the beginning each time, and its cost grows with the
    // distance.
    const char* element = start;
    for (;;) {
        const char* next = MDB_srt_next_element(sort, element, nullptr);
        // With elements at offsets 0, 2 and 3, position 3 gives 2, and position 1, inside the
        // first element, gives 0. An unmoved next means the text ended before position.
        if (next >= position || next == element) {
            return element;
        }
        element = next;
    }
}

// The two results differ only under the multi-byte rules, where one element may count for several
// units.
std::uint32_t MDB_text_element_count(const MDB_srt_info_type* sort, const char* text, std::uint32_t* unit_total) {
    if (!MultiByteRules(sort)) {
        const auto length = static_cast<std::uint32_t>(std::strlen(text));
        if (unit_total != nullptr) *unit_total = length;
        return length;
    }
    std::uint32_t count = 0;
    std::uint32_t total = 0;
    for (const char* p = text; *p != '\0';) {
        std::uint32_t units = 0;
        p = MDB_srt_next_element(sort, p, &units);
        ++count;
        total += units;
    }
    if (unit_total != nullptr) *unit_total = total;
    return count;
}

const char* MDB_text_skip_elements(const MDB_srt_info_type* sort, const char* text, std::uint32_t n) {
    // Expansions are left out of this test on purpose: they add units but do not move element
    // boundaries, so counting bytes gives the same answer without reading the file.
    if (!IsOpen(sort) || (Mode(*sort) == kModeSingle && sort->contraction_size == 0)) {
        std::uint32_t i = 0;
        while (i < n && text[i] != '\0') {
            ++i;
        }
        return text + i;
    }
    const char* p = text;
    // An n beyond the text gives the position of its closing zero.
    for (std::uint32_t i = 0; i < n && *p != '\0'; ++i) {
        p = MDB_srt_next_element(sort, p, nullptr);
    }
    return p;
}

std::uint32_t MDB_text_byte_length(const MDB_srt_info_type* sort, const char* text, std::uint32_t n) {
    return static_cast<std::uint32_t>(MDB_text_skip_elements(sort, text, n) - text);
}

int MDB_compare_text(const MDB_srt_info_type* sort, const char* text1, const char* text2, std::uint32_t n,
                     std::uint32_t highest_level) {
    const std::uint8_t* a = Bytes(text1);
    const std::uint8_t* b = Bytes(text2);
    if (!IsOpen(sort)) {
        // Without a description n counts bytes and highest_level has no effect.
        return CompareBytes(a, b, n);
    }
    const std::uint32_t levels = Levels(*sort);
    // A later level decides only when all earlier ones are equal over the whole compared length.
    for (std::uint32_t k = 0; k <= highest_level && k < levels; ++k) {
        const int result = CompareLevel(*sort, a, b, n, k);
        if (result != 0) {
            return result;
        }
    }
    // Asking for more levels than the description has adds the bytes as a last one. With three
    // levels, highest_level 3 compares levels 0 to 2 and then bytes, while 2 stops with 0.
    return highest_level >= levels ? CompareBytes(a, b, n) : 0;
}

std::uint8_t MDB_srt_fold_char(const MDB_srt_info_type* sort, std::uint8_t c) {
    // For code page 1252 everything up to Z (90) stays as it is without reading the file.
    if (!IsOpen(sort) || c < 32 || (sort->code_page == 1252 && c < 91)) {
        return c;
    }
    Record_t record;
    // With several units the level 0 field is an expansion number and no weight to compare.
    if (LookupByte(*sort, c, &record) != MDB_OK || record.units > 1) {
        return c;
    }
    const std::uint32_t weight = LevelField(sort->flags, record.unit, 0);
    // The lowest code with the same level 0 weight represents the group: if a (97) and A (65) are
    // the lowest that share one, a becomes 65. The search reads a record per code tried.
    for (std::uint32_t code = 1; code < c; ++code) {
        if (code == 30 || code == 31) {
            continue;
        }
        Record_t candidate;
        if (LookupByte(*sort, static_cast<std::uint8_t>(code), &candidate) != MDB_OK) {
            return c;
        }
        if (LevelField(sort->flags, candidate.unit, 0) == weight) {
            return static_cast<std::uint8_t>(code);
        }
    }
    return c;
}
