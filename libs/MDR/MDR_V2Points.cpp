// The second version's point sections: the first-version point passes when
// the index keeps that layout (point flag 12), else the reduced form: the
// points of the first type group only, section 9 as one group, section 10
// with one entry per written point, section 11 without string offsets and
// extra numbers, and the label references of section 34.

#include "MDR_SecondVersion.h"
#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <cstring>
#include <map>
#include <optional>

namespace mdr {

// A written point's section 10 entry.
struct V2Entry_t {
    // Copied from the source entry's type byte; with a fixed type of 1 it forms the key that
    // WriteV2TypeIndex keeps.
    std::uint8_t subtype = 0;
    // The point's new number, from 1 in the order of writing.
    std::uint32_t number = 0;
    // True where a run of points with equal subtype and equal string offset begins; it becomes the
    // top bit of the number field in section 10.
    bool mark = false;
};

// The reduced form's pass over the points: the record layout of section 11
// in the source and in the new index, and what the records leave for the
// sections after them.
struct V2PointPass_t {
    // Decodes the flags into field widths, where 0 means the field is absent. The place field
    // takes bits 2 and 3 plus 2, so 2 to 5 bytes: flags 0x1 give 2, flags 0xD give 5. The chain
    // and extra widths are three-bit values of up to 7 bytes.
    explicit V2PointPass_t(std::uint32_t flags, std::uint32_t string_width, std::uint32_t old_map_width,
                           std::uint32_t new_map_width)
        : f(flags),
          positionWidth((f & 0x100) ? 4 : 3),
          labelWidth((f & 0x200) ? 4 : 3),
          placeWidth((f & 0x1) ? ((f >> 2) & 3) + 2 : 0),
          stringWidth((f & 0x2) ? string_width : 0),
          flagWidth((f & 0x400) ? 1 : 0),
          chainWidth((f >> 14) & 7),
          extraWidth((f >> 17) & 7),
          oldMapWidth(old_map_width),
          newMapWidth(new_map_width) {}

    // The string and extra widths are left out here, which is what makes a new record shorter than
    // its source. With flags 0x303, one-byte map numbers and a three-byte string field, the source
    // fields take 1 + 4 + 4 + 2 + 3 = 14 bytes and the new record 11.
    std::uint32_t NewSize() const {
        return newMapWidth + positionWidth + labelWidth + placeWidth + flagWidth + chainWidth;
    }
    // The least size a source record may have; WriteV2Points checks it before any field is read at
    // the offsets below.
    std::uint32_t SourceFields() const {
        return oldMapWidth + positionWidth + labelWidth + placeWidth + stringWidth + flagWidth + chainWidth +
               extraWidth;
    }
    // Where the fields lie in a source record (s) and a new one (n).
    std::uint32_t SourceLabel() const { return oldMapWidth + positionWidth; }
    // Each offset adds the width of the field before it, so an absent field takes no room. The
    // order must stay the same as in the two size sums above.
    std::uint32_t SourcePlace() const { return SourceLabel() + labelWidth; }
    std::uint32_t SourceString() const { return SourcePlace() + placeWidth; }
    std::uint32_t SourceFlag() const { return SourceString() + stringWidth; }
    std::uint32_t NewLabel() const { return newMapWidth + positionWidth; }
    std::uint32_t NewPlace() const { return NewLabel() + labelWidth; }
    std::uint32_t NewFlag() const { return NewPlace() + placeWidth; }
    std::uint32_t NewChain() const { return NewFlag() + flagWidth; }

    // Declared before the widths because members are initialized in declaration order and the
    // widths are computed from it.
    const std::uint32_t f;
    const std::uint32_t positionWidth, labelWidth, placeWidth, stringWidth, flagWidth, chainWidth, extraWidth;
    const std::uint32_t oldMapWidth, newMapWidth;

    // Where the new records start.
    std::uint32_t start = 0;
    // Name prefixes gathered while the records are written, then moved into section 17 by
    // WriteV2Points; nothing may use the group after that.
    Section17Group_t group;
    // Source record numbers of section 34. An element's place in the list, from 1, is the number
    // written into the label, so the order must not change and duplicates stay separate.
    std::vector<std::uint32_t> labels34;
    // One element per finished point. Its size plus 1 is the number of the point being written, so
    // an element is added only after its record is out.
    std::vector<V2Entry_t> entries;
    // Chain targets and the chain fields that wait for them, keyed by
    // (source map, source record).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> targets;
    // The values are output positions of chain fields already written as 0, to be patched when
    // their target gets its number.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> pending;
    std::uint32_t previousString = 0;
    std::uint8_t previousSubtype = 0;
};

// Runs the reduced form in a fixed order: the records of section 11 first, since they fill the
// entries and labels from which sections 9, 10 and 34 are then written. Position moves forward
// past each section.
void Trimmer_t::WriteV2Points(std::uint32_t& position) {
    if (m_pointFlag12) {
        WritePointPass(position);
        return;
    }
    V2PointPass_t pass(Old32(177), m_stringWidth, m_oldMapWidth, m_newMapWidth);
    // With both a flag byte and label references the record's layout is
    // not known: refused rather than written wrongly.
    if ((pass.f & 0xC00) == 0xC00) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::optional<std::uint32_t> end = FirstTypeGroupEnd();
    if (!end) {
        // Nothing to write: all four sections become empty at the same position, which does not
        // move.
        for (int section : {11, 9, 10, 34}) SetSection(section, position, 0);
        return;
    }
    const MDB_mdr_section_type& source = m_state.sections[11];
    // The records must hold every field the flags announce, since the fields are read at computed
    // offsets from a buffer of just this size. More than 64 bytes is refused as well.
    if (source.record_size < pass.SourceFields() || source.record_size > 64) {
        throw Exception_t(__FILE__, __LINE__);
    }
    // The list of kept points. WriteV2PointRecords looks up each point in it and the prefix group
    // takes its size, so it is released only at the end.
    if (!m_temp.s) m_temp.s = std::make_unique<std::vector<std::uint32_t>>();
    m_temp.s->clear();
    CollectRecordList(*m_temp.s, 0, 0);
    SetNew16(175, pass.NewSize());
    // Must be set before the first record, as each record's position is counted from it.
    pass.start = position;
    WriteV2PointRecords(pass, *end);
    const std::uint32_t count = static_cast<std::uint32_t>(pass.entries.size());
    const std::uint32_t size11 = count * pass.NewSize();
    SetSection(11, pass.start, size11);
    position = pass.start + size11;
    if (count == 0) {
        m_temp.s.reset();
        return;
    }
    if (!pass.group.entries.empty()) {
        // The group's number is ORed in from bit 5 on. With seven groups held the next would be
        // number 8, which needs a fourth bit, so it is refused. The first group of all gives 1 <<
        // 5 = 0x20.
        if (m_section17.size() >= 7) {
            throw Exception_t(__FILE__, __LINE__);
        }
        pass.group.flags = MakeGroupFlags(static_cast<std::uint32_t>(m_temp.s->size()), 4, 4);
        pass.group.second = 0;
        pass.group.kind = 255;
        AddSection17Group(std::move(pass.group));
        SetNew32(177, New32(177) | static_cast<std::uint32_t>(m_section17.size()) << 5);
    }
    ReportProgress(position);
    WriteV2TypeIndex(pass, position);
    WriteV2LabelReferences(pass, position);
    m_temp.s.reset();
}

// Gives the first section 10 entry number past the group, an exclusive bound, or nothing when
// section 9 is empty or does not begin with type 1. A second group's start is that bound; with a
// single group it is the point count plus 1, so 5 points give 6.
std::optional<std::uint32_t> Trimmer_t::FirstTypeGroupEnd() {
    // Only the points of a first group of type 1 are written.
    MDB_mdr_entry_type first;
    if (SourceCount(9) == 0) {
        return std::nullopt;
    }
    if (MDB_mdr9_read_record(&m_state, &first, 1) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (first.byte != 1) {
        return std::nullopt;
    }
    if (SourceCount(9) < 2) {
        return m_state.sections[11].count + 1;
    }
    MDB_mdr_entry_type second;
    if (MDB_mdr9_read_record(&m_state, &second, 2) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return second.number;
}

// Walks the kept section 10 entries rather than the points themselves, so the new numbers follow
// the order of the type index. Stopping at the first entry at or past the end relies on the
// collected list being ascending.
void Trimmer_t::WriteV2PointRecords(V2PointPass_t& pass, std::uint32_t end) {
    const MDB_mdr_section_type& source = m_state.sections[11];
    std::vector<std::uint32_t> kept10;
    CollectRecordList(kept10, 1, 0);
    const std::vector<std::uint32_t>& kept = *m_temp.s;
    // The top bit of a section 10 number field is a mark, so the width is taken from twice the
    // count: 127 points fit one byte with mask 0x7F, 128 need two with mask 0x7FFF. A width of 0
    // is handled apart because 8 * 0 - 1 wraps and would give a mask of all bits.
    const std::uint32_t pointWidth = static_cast<std::uint32_t>(BytesForValue(2 * source.count));
    const std::uint32_t pointMask = pointWidth == 0 ? 0 : LowMask(8 * pointWidth - 1);
    std::vector<std::uint8_t> in(source.record_size), out(pass.NewSize());
    for (const std::uint32_t e : kept10) {
        if (e >= end) {
            break;
        }
        MDB_mdr_entry_type entry10;
        if (MDB_mdr10_read_record(&m_state, &entry10, e) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const std::uint32_t point = entry10.number & pointMask;
        // Checked before the point number, which counts from 1, is turned into a file offset.
        Check(!kept.empty() && FindInSortedList(kept, point).found, __FILE__, __LINE__);
        ReadSource(std::int64_t(source.offset) + std::int64_t(point - 1) * source.record_size, in.data(),
                   source.record_size);
        const std::uint32_t string = WriteV2PointRecord(pass, point, in, out);
        // The same number WriteV2PointRecord used, because the entry is not added until below.
        const std::uint32_t number = static_cast<std::uint32_t>(pass.entries.size() + 1);
        // Compares string offsets, not names. Subtypes 1, 1, 2 with one shared string give marks
        // on the first and third point. Without a string field the offset is 0 throughout and only
        // the subtype starts a run.
        const bool mark = pass.entries.empty() || entry10.byte != pass.previousSubtype || string != pass.previousString;
        pass.entries.push_back({entry10.byte, number, mark});
        pass.previousSubtype = entry10.byte;
        pass.previousString = string;
    }
}

// Builds the new record in the reused buffer out, writes it at its final position and returns the
// source string offset, from which the caller decides the run mark.
std::uint32_t Trimmer_t::WriteV2PointRecord(V2PointPass_t& pass, std::uint32_t point, const std::vector<std::uint8_t>& in,
                                            std::vector<std::uint8_t>& out) {
    const std::uint32_t number = static_cast<std::uint32_t>(pass.entries.size() + 1);
    const std::uint32_t sourceMap = MDB_get_le(in.data(), pass.oldMapWidth);
    const std::uint32_t newMap = NewMapNumber(sourceMap);
    // A map without a new number is not in the output, so a point that belongs to one is an error.
    if (newMap == 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    std::fill(out.begin(), out.end(), 0);
    StoreLe(out.data(), newMap, pass.newMapWidth);
    std::memcpy(out.data() + pass.newMapWidth, in.data() + pass.oldMapWidth, pass.positionWidth);
    if (pass.placeWidth != 0) {
        // A city reference takes the city's new number.
        std::uint64_t place = 0;
        // Gathered in 64 bits because the field can be 5 bytes wide, more than MDB_get_le's 32-bit
        // result is used for here.
        for (std::uint32_t b = 0; b < pass.placeWidth; ++b) place |= std::uint64_t(in[pass.SourcePlace() + b]) << (8 * b);
        const std::uint32_t top = 8 * pass.placeWidth - 1;
        const std::uint64_t below = place & ((std::uint64_t(1) << top) - 1);
        // Flag 0x10 lets the top bit say that the rest is a city number. In a two-byte field
        // 0x8004 holds city 4; if its new number is 3, 0x8003 is written. A value without the top
        // bit, such as 0x0042, or with nothing below it is copied as it stands.
        if ((pass.f & 0x10) != 0 && ((place >> top) & 1) != 0 && below != 0) {
            if (below > 0xFFFFFFFFu) {
                throw Exception_t(__FILE__, __LINE__);
            }
            place = (std::uint64_t(1) << top) |
                    (NewCityNumber(static_cast<std::uint32_t>(below)) & ((std::uint64_t(1) << top) - 1));
        }
        for (std::uint32_t b = 0; b < pass.placeWidth; ++b) {
            out[pass.NewPlace() + b] = static_cast<std::uint8_t>(place >> (8 * b));
        }
    }
    const std::uint32_t string = pass.stringWidth != 0 ? MDB_get_le(in.data() + pass.SourceString(), pass.stringWidth) : 0;
    if (!m_wideSort && pass.stringWidth != 0) {
        AddV2PointPrefix(pass, string, number);
    }
    std::uint32_t label = MDB_get_le(in.data() + pass.SourceLabel(), pass.labelWidth);
    // The second highest bit of the label: bit 22 for three bytes, bit 30 for four. It and the bit
    // above it survive the renumbering, so the first reference, 0x400005, becomes 0x400001 and
    // source record 5 is noted for section 34.
    const std::uint32_t labelBit = 8 * pass.labelWidth - 2;
    if (pass.flagWidth != 0) {
        out[pass.NewFlag()] = in[pass.SourceFlag()];
    } else if ((pass.f & 0x800) != 0 && ((label >> labelBit) & 1) != 0) {
        // A label through section 34: renumbered among the kept ones.
        const std::uint32_t v = label & LowMask(labelBit);
        if (v == 0 || v > SourceCount(34)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        pass.labels34.push_back(v);
        label = (label & ~LowMask(labelBit)) | (static_cast<std::uint32_t>(pass.labels34.size()) & LowMask(labelBit));
    }
    StoreLe(out.data() + pass.NewLabel(), label, pass.labelWidth);
    const std::uint32_t at = pass.start + (number - 1) * pass.NewSize();
    // Linked before the record goes out, since the link gives the value of its last field. Any
    // patches made there touch only records written earlier.
    if (pass.chainWidth != 0) {
        StoreLe(out.data() + pass.NewChain(), LinkV2PointChain(pass, sourceMap, point, number, at), pass.chainWidth);
    }
    WriteOutput(at, out.data(), pass.NewSize());
    ReportProgressIfChanged(at + pass.NewSize());
    return string;
}

// Adds an entry only when the name's first four characters differ from the last entry's under the
// index's sort. Points 1 to 3 named Aachen, Aachener and Berlin give Aach with value 1 and Berl
// with value 3.
void Trimmer_t::AddV2PointPrefix(V2PointPass_t& pass, std::uint32_t string, std::uint32_t number) {
    std::uint32_t item = string;
    char name[152] = {};
    if (MDB_mdr_get_item_name(&m_state, &item, MDB_ITEM_STRING, name, 151, 0x800000) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    // Ends the name whatever the call left in the buffer, because strlen runs over it below.
    name[151] = 0;
    if (pass.group.entries.empty() ||
        MDB_compare_text(&m_state.sort, name, reinterpret_cast<const char*>(pass.group.entries.back().prefix.data()), 4,
                         0) != 0) {
        Section17Entry_t prefix;
        std::memcpy(prefix.prefix.data(), name, std::min<std::size_t>(std::strlen(name), 4));
        prefix.value = number;
        pass.group.entries.push_back(prefix);
    }
}

// Returns the new number of the point this one chains to, or 0 when there is none or it is not
// written yet. If source point 7 chains to 9 of the same map and they become 1 and 2, the first
// record goes out with 0 and is patched to 2 when point 9 arrives. A target that never arrives
// leaves the 0.
std::uint32_t Trimmer_t::LinkV2PointChain(V2PointPass_t& pass, std::uint32_t source_map, std::uint32_t point,
                                          std::uint32_t number, std::uint32_t at) {
    MDB_mdr11_record_type record;
    if (MDB_mdr11_read_record(&m_state, &record, point, 0) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    // Fields written before this point was: patched now.
    const auto self = std::make_pair(source_map, point);
    // Noted before the chain is looked up, so a point chained to itself resolves at once.
    pass.targets[self] = number;
    const auto waiting = pass.pending.find(self);
    if (waiting != pass.pending.end()) {
        std::uint8_t field[4] = {};
        // A number has at most four bytes; in a wider chain field the rest is already zero from
        // the first write.
        StoreLe(field, number, std::min<std::uint32_t>(pass.chainWidth, 4));
        for (const std::uint32_t fieldAt : waiting->second) {
            WriteOutput(fieldAt, field, std::min<std::uint32_t>(pass.chainWidth, 4));
        }
        pass.pending.erase(waiting);
    }
    if (record.chain == 0) {
        return 0;
    }
    const auto key = std::make_pair(source_map, record.chain);
    const auto target = pass.targets.find(key);
    if (target != pass.targets.end()) {
        return target->second;
    }
    pass.pending[key].push_back(at + pass.NewChain());
    return 0;
}

// Needs at least one point, which WriteV2Points ensures by returning early on an empty pass.
void Trimmer_t::WriteV2TypeIndex(const V2PointPass_t& pass, std::uint32_t& position) {
    // Section 9: one group of type 1 from the first point on.
    const std::uint32_t count = static_cast<std::uint32_t>(pass.entries.size());
    // Wide enough for any point number, though the one record stores 1. At most 4 bytes, it fits
    // record9 behind the type byte.
    const std::uint32_t k = BytesForValue(count);
    std::uint8_t record9[5] = {1};
    StoreLe(record9 + 1, 1, k);
    WriteOutput(position, record9, k + 1);
    SetNew16(149, k + 1);
    SetSection(9, position, k + 1);
    position += k + 1;

    // Section 10: the written points with the mark of a new run.
    const std::uint32_t w = BytesForValue(2 * count);
    // Doubling the count keeps this bit clear of all point numbers. With 100 points the width is 1
    // and the mark 0x80, so a marked point 1 is stored as 0x81; with 200 points it takes two bytes
    // and becomes 0x8001.
    const std::uint32_t mark = 1u << (8 * w - 1);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(count) * (w + 1));
    for (const V2Entry_t& entry : pass.entries) {
        const TypeKey_t key = MapTypeKey(1, entry.subtype, false);
        Check(key.table != 0xFF, __FILE__, __LINE__);
        // Registers the type of each written point as kept, after the check that the key has a
        // table.
        KeepType(key);
        bytes.push_back(entry.subtype);
        std::uint8_t field[4] = {};
        StoreLe(field, entry.number | (entry.mark ? mark : 0), w);
        bytes.insert(bytes.end(), field, field + w);
    }
    WriteOutput(position, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    SetSection(10, position, static_cast<std::uint32_t>(bytes.size()));
    position += static_cast<std::uint32_t>(bytes.size());
    ReportProgress(position);
}

void Trimmer_t::WriteV2LabelReferences(const V2PointPass_t& pass, std::uint32_t& position) {
    // Section 34: the label references, in the order the points named them.
    const std::uint32_t size34 = Old16(506);
    // Record size and flags are carried over even when no label refers to the section.
    SetNew16(506, size34);
    SetNew32(508, Old32(508));
    std::uint32_t size = 0;
    if (!pass.labels34.empty()) {
        // A record must fit the 18-byte buffer below, and a size of 0 would give the references
        // nothing to point at.
        if (size34 >= 19 || size34 == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        std::uint8_t record[18];
        // Record n written here is the one that labels numbered n name, so the list is neither
        // sorted nor freed of duplicates.
        for (const std::uint32_t v : pass.labels34) {
            ReadSource(std::int64_t(m_state.sections[34].offset) + std::int64_t(v - 1) * size34, record, size34);
            WriteOutput(position + size, record, size34);
            size += size34;
        }
    }
    SetSection(34, position, size);
    position += size;
    ReportProgress(position);
}

}  // namespace mdr
