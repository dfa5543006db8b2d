// The point records pass (section 11) with the label references it copies
// into section 34 and the name-prefix group it adds to section 17.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <cstring>

namespace mdr {

namespace {

// Where each field of a section 11 record lies, in the source and in the
// new record (which has no string offset and the new map width).
struct PointLayout_t {
    // These are widths in bytes, not offsets. An absent field has width 0, so offsets and record
    // sizes can be plain sums without special cases.
    std::uint32_t position = 0, label = 0, place = 0, flag = 0, chain = 0, extra = 0;
    bool has_place = false, has_string = false, has_flag = false;
    std::uint32_t string_width = 0;
    std::uint32_t source_size = 0, new_size = 0;
    // Offsets of the fields after the map number, from the record's start.
    std::uint32_t source_after_map = 0;
};

// Flags 0x4301, for example, give a 4-byte position, a 4-byte label, a 2-byte place and a 1-byte
// chain, with no string, flag or extra field. The place width runs from 2 to 5, and chain and
// extra from 0 to 7.
PointLayout_t PointLayout(std::uint32_t flags, std::uint32_t string_width) {
    PointLayout_t l;
    l.position = (flags & 0x100) ? 4 : 3;
    l.label = (flags & 0x200) ? 4 : 3;
    l.has_place = (flags & 0x1) != 0;
    l.place = l.has_place ? ((flags >> 2) & 3) + 2 : 0;
    l.has_string = (flags & 0x2) != 0;
    l.string_width = l.has_string ? string_width : 0;
    l.has_flag = (flags & 0x400) != 0;
    l.flag = l.has_flag ? 1 : 0;
    l.chain = (flags >> 14) & 7;
    l.extra = (flags >> 17) & 7;
    return l;
}

}  // namespace

// Collects the kept points, then rewrites each source record at its fixed new place, renumbering
// map, city, label reference and chain on the way. Returns the bytes of section 11 only; the
// section 34 records written behind it are counted in header field 502 alone.
std::uint32_t Trimmer_t::WritePoiRecords(std::uint32_t position) {
    if (m_secondVersion && !m_pointFlag12) {
        throw Exception_t(__FILE__, __LINE__);
    }
    Check(m_temp.s != nullptr, __FILE__, __LINE__);
    std::vector<std::uint32_t>& kept = *m_temp.s;
    // kept refers to the shared list in m_temp.s, so what is collected here is also what the
    // prefix and type index passes later number by.
    CollectRecordList(kept, 0, 0);

    const MDB_mdr_section_type& source = m_state.sections[11];
    const std::uint32_t flags = Old32(177);
    const PointLayout_t l = PointLayout(flags, m_stringWidth);
    const std::uint32_t oldWidth = m_oldMapWidth;
    const std::uint32_t newWidth = m_newMapWidth;
    const std::uint32_t sourceFields = oldWidth + l.position + l.label + l.place + l.string_width + l.flag + l.chain + l.extra;
    const std::uint32_t newSize = newWidth + l.position + l.label + l.place + l.flag + l.chain + l.extra;
    // The header fields are set before the early return, so they hold a record size and an empty
    // section 34 even when no point is kept.
    SetNew16(175, newSize);
    SetNew32(498, position);
    SetNew32(502, 0);
    SetNew16(506, Old16(506));
    SetNew32(508, Old32(508));
    if (kept.empty()) {
        return 0;
    }
    // A record shorter than its fields would have them read from the next.
    if (source.record_size < sourceFields || source.record_size > 64) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::uint32_t recordSize = source.record_size;

    // Offsets in the source record.
    const std::uint32_t sLabel = oldWidth + l.position;
    const std::uint32_t sPlace = sLabel + l.label;
    const std::uint32_t sString = sPlace + l.place;
    const std::uint32_t sFlag = sString + l.string_width;
    // Offsets in the new record.
    const std::uint32_t nLabel = newWidth + l.position;
    const std::uint32_t nPlace = nLabel + l.label;
    const std::uint32_t nFlag = nPlace + l.place;
    const std::uint32_t nChain = nFlag + l.flag;
    const std::uint32_t nExtra = nChain + l.chain;

    const bool nameGroup = !m_wideSort && l.has_string;
    const std::uint32_t prefixLength = m_wideSort ? 8 : 4;
    Section17Group_t group;
    std::vector<std::uint32_t> labels34;
    const std::uint32_t count34 = SourceCount(34);

    // Chain targets and the chain fields that wait for them, keyed by
    // (source map, source record).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> targets;
    // Holds output positions of chain fields whose target has not been reached; a chain may lead
    // to a record later in the kept list.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> pending;

    std::vector<std::uint8_t> in(recordSize);
    std::vector<std::uint8_t> out(newSize);
    // The second-highest bit of the label field tells a section 34 reference from a plain label:
    // bit 22 in a 3-byte field.
    const std::uint32_t labelBit = 8 * l.label - 2;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::uint32_t s = kept[i];
        if (s == 0 || s > source.count) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const std::uint32_t number = static_cast<std::uint32_t>(i + 1);
        const std::uint32_t at = position + static_cast<std::uint32_t>(i) * newSize;
        ReadSource(std::int64_t(source.offset) + std::int64_t(s - 1) * recordSize, in.data(), recordSize);
        const std::uint32_t sourceMap = MDB_get_le(in.data(), oldWidth);
        const std::uint32_t newMap = NewMapNumber(sourceMap);
        // A map's list names only its own records.
        if (newMap == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        std::fill(out.begin(), out.end(), 0);
        StoreLe(out.data(), newMap, newWidth);
        std::memcpy(out.data() + newWidth, in.data() + oldWidth, l.position);

        if (l.has_place) {
            // Up to 5 bytes: the top bit may lie above bit 31.
            std::uint64_t place = 0;
            for (std::uint32_t b = 0; b < l.place; ++b) {
                place |= std::uint64_t(in[sPlace + b]) << (8 * b);
            }
            // With flag 0x10, a set top bit means the rest is a city number, which has to be
            // renumbered. In a 2-byte field, 0x8005 becomes 0x8003 if city 5 is now city 3. A zero
            // number, or a value without the top bit, is copied as it stands.
            const std::uint32_t top = 8 * l.place - 1;
            const std::uint64_t below = place & ((std::uint64_t(1) << top) - 1);
            if ((flags & 0x10) != 0 && ((place >> top) & 1) != 0 && below != 0) {
                // City record numbers are 32-bit.
                if (below > 0xFFFFFFFFu) {
                    throw Exception_t(__FILE__, __LINE__);
                }
                place = (std::uint64_t(1) << top) |
                        (NewCityNumber(static_cast<std::uint32_t>(below)) & ((std::uint64_t(1) << top) - 1));
            }
            for (std::uint32_t b = 0; b < l.place; ++b) {
                out[nPlace + b] = static_cast<std::uint8_t>(place >> (8 * b));
            }
        }

        if (nameGroup) {
            std::uint32_t string = MDB_get_le(in.data() + sString, l.string_width);
            char name[152] = {};
            if (MDB_mdr_get_item_name(&m_state, &string, MDB_ITEM_STRING, name, 151, 0x800000) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            name[151] = 0;
            // Only the last entry is compared, so the group gets one entry per run of equal
            // prefixes and relies on the kept points coming in name order.
            const bool differs =
                group.entries.empty() ||
                MDB_compare_text(&m_state.sort, name, reinterpret_cast<const char*>(group.entries.back().prefix.data()),
                                 4, 0) != 0;
            if (differs) {
                Section17Entry_t entry;
                const std::size_t length = std::min<std::size_t>(std::strlen(name), prefixLength);
                std::memcpy(entry.prefix.data(), name, length);
                // The new number of the first point in the run.
                entry.value = number;
                group.entries.push_back(entry);
            }
        }

        std::uint32_t label = MDB_get_le(in.data() + sLabel, l.label);
        if ((flags & 0x800) != 0 && ((label >> labelBit) & 1) != 0) {
            const std::uint32_t v = label & LowMask(labelBit);
            if (v == 0 || v > count34) {
                throw Exception_t(__FILE__, __LINE__);
            }
            labels34.push_back(v);
            // The reference becomes the 1-based place in labels34. In a 3-byte field, 0x400009 as
            // the first reference turns into 0x400001, and source record 9 is queued for copying.
            // A record referred to twice is queued twice.
            label = (static_cast<std::uint32_t>(labels34.size()) & LowMask(labelBit)) | (1u << labelBit);
        }
        StoreLe(out.data() + nLabel, label, l.label);
        if (l.has_flag) {
            out[nFlag] = in[sFlag];
        }

        if (l.chain > 0 || l.extra > 0) {
            MDB_mdr11_record_type point;
            if (MDB_mdr11_read_record(&m_state, &point, s, 0) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            if (l.chain > 0) {
                // Every kept record is a target, a chained one too: a link to
                // it would otherwise stay 0 and lose the rest of the chain.
                const auto self = std::make_pair(sourceMap, s);
                // Entered before this record's own link is looked up, so even a link to itself
                // resolves at once.
                targets[self] = number;
                const auto waiting = pending.find(self);
                // Fills in the links of earlier records that were waiting for this one. If record
                // 10 links to 12 and they become 1 and 2, record 1 is first written with chain 0,
                // and its field is overwritten with 2 here.
                if (waiting != pending.end()) {
                    std::uint8_t field[4] = {};
                    // A number has at most 4 bytes; the upper bytes of a wider field were already
                    // written as 0.
                    StoreLe(field, number, std::min<std::uint32_t>(l.chain, 4));
                    for (std::uint32_t fieldAt : waiting->second) {
                        WriteOutput(fieldAt, field, std::min<std::uint32_t>(l.chain, 4));
                    }
                    pending.erase(waiting);
                }
                // Stays 0 if there is no link or if the target is never kept.
                std::uint32_t chain = 0;
                if (point.chain != 0) {
                    const auto key = std::make_pair(sourceMap, point.chain);
                    const auto target = targets.find(key);
                    if (target != targets.end()) {
                        chain = target->second;
                    } else {
                        // The absolute position is stored because the record will have left the
                        // buffer when the number becomes known.
                        pending[key].push_back(at + nChain);
                    }
                }
                StoreLe(out.data() + nChain, chain, l.chain);
            }
            if (l.extra > 0) {
                StoreLe(out.data() + nExtra, point.extra, l.extra);
            }
        }
        WriteOutput(at, out.data(), newSize);
        ReportProgressIfChanged(at + newSize);
    }
    const std::uint32_t written = static_cast<std::uint32_t>(kept.size()) * newSize;

    if (!group.entries.empty()) {
        group.flags = MakeGroupFlags(static_cast<std::uint32_t>(kept.size()), static_cast<std::uint16_t>(prefixLength), 4);
        group.second = 0;
        group.kind = 255;
        AddSection17Group(std::move(group));
        // The group's 1-based number goes into the flags from bit 5 upward. The size is read after
        // the group was added, so it is the number of this very group.
        SetNew32(177, New32(177) | (static_cast<std::uint32_t>(m_section17.size()) << 5));
    }

    // Section 34: one record per kept reference, in the order referred to.
    const std::uint32_t size34 = Old16(506);
    // Section 34 starts behind the point records, and its position is set even if no reference was
    // kept.
    SetNew32(498, position + written);
    if (!labels34.empty()) {
        // The copy buffer holds 18 bytes, so a larger record size must be refused before reading.
        if (size34 > 18 || size34 == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const std::uint32_t offset34 = m_state.sections[34].offset;
        std::uint8_t record[18];
        std::uint32_t at = position + written;
        // Each number was checked against the section's count when it was queued, so the offset
        // stays inside section 34.
        for (std::uint32_t v : labels34) {
            ReadSource(std::int64_t(offset34) + std::int64_t(v - 1) * size34, record, size34);
            WriteOutput(at, record, size34);
            at += size34;
        }
        SetNew32(502, at - (position + written));
        ReportProgressIfChanged(at);
    }
    return written;
}

}  // namespace mdr
