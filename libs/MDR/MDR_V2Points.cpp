// The second version's point sections: the first-version point passes when
// the index keeps that layout (point flag 12), else the reduced form: the
// points of the first type group only, section 9 as one group, section 10
// with one entry per written point, section 11 without string offsets and
// extra numbers, and the label references of section 34.

#include "MDR_SecondVersion.h"
#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <cstring>

namespace mdr {

namespace {

std::uint32_t LowMask(std::uint32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

// A written point's section 10 entry.
struct V2Entry_t {
    std::uint8_t subtype = 0;
    std::uint32_t number = 0;
    bool mark = false;
};

}  // namespace

void Trimmer_t::WriteV2Points(std::uint32_t& position) {
    if (m_pointFlag12) {
        WriteV2PointsFirstForm(position);
        return;
    }
    const std::uint32_t f = Old32(177);
    // With both a flag byte and label references the record's layout is
    // not known: refused rather than written wrongly.
    if ((f & 0xC00) == 0xC00) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::uint32_t positionWidth = (f & 0x100) ? 4 : 3;
    const std::uint32_t labelWidth = (f & 0x200) ? 4 : 3;
    const std::uint32_t placeWidth = (f & 0x1) ? ((f >> 2) & 3) + 2 : 0;
    const std::uint32_t stringWidth = (f & 0x2) ? m_stringWidth : 0;
    const std::uint32_t flagWidth = (f & 0x400) ? 1 : 0;
    const std::uint32_t chainWidth = (f >> 14) & 7;
    const std::uint32_t extraWidth = (f >> 17) & 7;
    const std::uint32_t newSize = m_newMapWidth + positionWidth + labelWidth + placeWidth + flagWidth + chainWidth;
    const std::uint32_t sourceFields =
        m_oldMapWidth + positionWidth + labelWidth + placeWidth + stringWidth + flagWidth + chainWidth + extraWidth;
    const MDB_mdr_section_type& source = m_state.sections[11];
    const auto empty = [&] {
        for (int section : {11, 9, 10, 34}) SetSection(section, position, 0);
    };

    MDB_mdr_entry_type first;
    if (SourceCount(9) == 0) {
        empty();
        return;
    }
    if (MDB_mdr9_read_record(&m_state, &first, 1) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (first.byte != 1) {
        empty();
        return;
    }
    std::uint32_t end = source.count + 1;
    if (SourceCount(9) >= 2) {
        MDB_mdr_entry_type second;
        if (MDB_mdr9_read_record(&m_state, &second, 2) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        end = second.number;
    }
    if (source.record_size < sourceFields || source.record_size > 64) {
        throw Exception_t(__FILE__, __LINE__);
    }
    std::vector<std::uint32_t> kept10;
    CollectRecordList(kept10, 1, 0);
    if (!m_temp.s) m_temp.s = std::make_unique<std::vector<std::uint32_t>>();
    std::vector<std::uint32_t>& kept = *m_temp.s;
    kept.clear();
    CollectRecordList(kept, 0, 0);
    SetNew16(175, newSize);

    const std::uint32_t sLabel = m_oldMapWidth + positionWidth;
    const std::uint32_t sPlace = sLabel + labelWidth;
    const std::uint32_t sString = sPlace + placeWidth;
    const std::uint32_t sFlag = sString + stringWidth;
    const std::uint32_t nLabel = m_newMapWidth + positionWidth;
    const std::uint32_t nPlace = nLabel + labelWidth;
    const std::uint32_t nFlag = nPlace + placeWidth;
    const std::uint32_t nChain = nFlag + flagWidth;
    const std::uint32_t pointWidth = static_cast<std::uint32_t>(BytesForValue(2 * source.count));
    const std::uint32_t pointMask = pointWidth == 0 ? 0 : LowMask(8 * pointWidth - 1);
    const std::uint32_t labelBit = 8 * labelWidth - 2;
    const std::uint32_t count34 = SourceCount(34);

    Section17Group_t group;
    std::vector<std::uint32_t> labels34;
    std::vector<V2Entry_t> entries;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> targets;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> pending;
    std::vector<std::uint8_t> in(source.record_size), out(newSize);
    std::uint32_t previousString = 0;
    std::uint8_t previousSubtype = 0;
    const std::uint32_t start = position;
    for (const std::uint32_t e : kept10) {
        if (e >= end) {
            break;
        }
        MDB_mdr_entry_type entry10;
        if (MDB_mdr10_read_record(&m_state, &entry10, e) != MDB_OK) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const std::uint32_t point = entry10.number & pointMask;
        Check(!kept.empty() && FindInSortedList(kept, point).found, __FILE__, __LINE__);
        const std::uint32_t number = static_cast<std::uint32_t>(entries.size() + 1);
        ReadSource(std::int64_t(source.offset) + std::int64_t(point - 1) * source.record_size, in.data(),
                   source.record_size);
        const std::uint32_t sourceMap = MDB_get_le(in.data(), m_oldMapWidth);
        const std::uint32_t newMap = NewMapNumber(sourceMap);
        if (newMap == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        std::fill(out.begin(), out.end(), 0);
        StoreLe(out.data(), newMap, m_newMapWidth);
        std::memcpy(out.data() + m_newMapWidth, in.data() + m_oldMapWidth, positionWidth);
        if (placeWidth != 0) {
            std::uint64_t place = 0;
            for (std::uint32_t b = 0; b < placeWidth; ++b) place |= std::uint64_t(in[sPlace + b]) << (8 * b);
            const std::uint32_t top = 8 * placeWidth - 1;
            const std::uint64_t below = place & ((std::uint64_t(1) << top) - 1);
            if ((f & 0x10) != 0 && ((place >> top) & 1) != 0 && below != 0) {
                if (below > 0xFFFFFFFFu) {
                    throw Exception_t(__FILE__, __LINE__);
                }
                place = (std::uint64_t(1) << top) |
                        (NewCityNumber(static_cast<std::uint32_t>(below)) & ((std::uint64_t(1) << top) - 1));
            }
            for (std::uint32_t b = 0; b < placeWidth; ++b) out[nPlace + b] = static_cast<std::uint8_t>(place >> (8 * b));
        }
        const std::uint32_t string = stringWidth != 0 ? MDB_get_le(in.data() + sString, stringWidth) : 0;
        if (!m_wideSort && stringWidth != 0) {
            std::uint32_t item = string;
            char name[152] = {};
            if (MDB_mdr_get_item_name(&m_state, &item, MDB_ITEM_STRING, name, 151, 0x800000) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            name[151] = 0;
            if (group.entries.empty() ||
                MDB_compare_text(&m_state.sort, name, reinterpret_cast<const char*>(group.entries.back().prefix.data()),
                                 4, 0) != 0) {
                Section17Entry_t prefix;
                std::memcpy(prefix.prefix.data(), name, std::min<std::size_t>(std::strlen(name), 4));
                prefix.value = number;
                group.entries.push_back(prefix);
            }
        }
        std::uint32_t label = MDB_get_le(in.data() + sLabel, labelWidth);
        if (flagWidth != 0) {
            out[nFlag] = in[sFlag];
        } else if ((f & 0x800) != 0 && ((label >> labelBit) & 1) != 0) {
            const std::uint32_t v = label & LowMask(labelBit);
            if (v == 0 || v > count34) {
                throw Exception_t(__FILE__, __LINE__);
            }
            labels34.push_back(v);
            label = (label & ~LowMask(labelBit)) | (static_cast<std::uint32_t>(labels34.size()) & LowMask(labelBit));
        }
        StoreLe(out.data() + nLabel, label, labelWidth);
        const std::uint32_t at = start + (number - 1) * newSize;
        if (chainWidth != 0) {
            MDB_mdr11_record_type record;
            if (MDB_mdr11_read_record(&m_state, &record, point, 0) != MDB_OK) {
                throw Exception_t(__FILE__, __LINE__);
            }
            const auto self = std::make_pair(sourceMap, point);
            targets[self] = number;
            const auto waiting = pending.find(self);
            if (waiting != pending.end()) {
                std::uint8_t field[4] = {};
                StoreLe(field, number, std::min<std::uint32_t>(chainWidth, 4));
                for (const std::uint32_t fieldAt : waiting->second) {
                    WriteOutput(fieldAt, field, std::min<std::uint32_t>(chainWidth, 4));
                }
                pending.erase(waiting);
            }
            std::uint32_t chain = 0;
            if (record.chain != 0) {
                const auto key = std::make_pair(sourceMap, record.chain);
                const auto target = targets.find(key);
                if (target != targets.end()) {
                    chain = target->second;
                } else {
                    pending[key].push_back(at + nChain);
                }
            }
            StoreLe(out.data() + nChain, chain, chainWidth);
        }
        WriteOutput(at, out.data(), newSize);
        ReportProgressIfChanged(at + newSize);
        const bool mark = entries.empty() || entry10.byte != previousSubtype || string != previousString;
        entries.push_back({entry10.byte, number, mark});
        previousSubtype = entry10.byte;
        previousString = string;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t size11 = count * newSize;
    SetSection(11, start, size11);
    position = start + size11;
    if (count == 0) {
        m_temp.s.reset();
        return;
    }
    if (!group.entries.empty()) {
        if (m_section17.size() >= 7) {
            throw Exception_t(__FILE__, __LINE__);
        }
        group.flags = MakeGroupFlags(static_cast<std::uint32_t>(kept.size()), 4, 4);
        group.second = 0;
        group.kind = 255;
        AddSection17Group(std::move(group));
        SetNew32(177, New32(177) | static_cast<std::uint32_t>(m_section17.size()) << 5);
    }
    ReportProgress(position);

    // Section 9: one group of type 1 from the first point on.
    const std::uint32_t k = BytesForValue(count);
    std::uint8_t record9[5] = {1};
    StoreLe(record9 + 1, 1, k);
    WriteOutput(position, record9, k + 1);
    SetNew16(149, k + 1);
    SetSection(9, position, k + 1);
    position += k + 1;

    // Section 10: the written points with the mark of a new run.
    const std::uint32_t w = BytesForValue(2 * count);
    const std::uint32_t mark = 1u << (8 * w - 1);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(count) * (w + 1));
    for (const V2Entry_t& entry : entries) {
        const TypeKey_t key = MapTypeKey(1, entry.subtype, false);
        Check(key.table != 0xFF, __FILE__, __LINE__);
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

    // Section 34: the label references, in the order the points named them.
    const std::uint32_t size34 = Old16(506);
    SetNew16(506, size34);
    SetNew32(508, Old32(508));
    std::uint32_t size = 0;
    if (!labels34.empty()) {
        if (size34 >= 19 || size34 == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        std::uint8_t record[18];
        for (const std::uint32_t v : labels34) {
            ReadSource(std::int64_t(m_state.sections[34].offset) + std::int64_t(v - 1) * size34, record, size34);
            WriteOutput(position + size, record, size34);
            size += size34;
        }
    }
    SetSection(34, position, size);
    position += size;
    ReportProgress(position);
    m_temp.s.reset();
}

void Trimmer_t::WriteV2PointsFirstForm(std::uint32_t& position) {
    if (!m_temp.s) m_temp.s = std::make_unique<std::vector<std::uint32_t>>();
    try {
        std::uint32_t size = WritePoiRecords(position);
        SetSection(11, position, size);
        position += size + New32(502);
        ReportProgress(position);
        size = WritePoiPrefixIndex(position);
        SetSection(12, position, size);
        position += size;
        ReportProgress(position);
        std::uint32_t section10 = 0, section9 = 0;
        WritePoiTypeIndex(position, section10, section9);
        SetSection(9, position, section9);
        SetSection(10, position + section9, section10);
        position += section9 + section10;
        ReportProgress(position);
    } catch (...) {
        m_temp.s.reset();
        throw;
    }
    m_temp.s.reset();
}

}  // namespace mdr
