// The indexes over the kept points: the sparse name-prefix index (section
// 12), the points by type (sections 9 and 10) and by type key (sections 19
// and 18). A kept point's new number is its place in the kept list that the
// point records pass made.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>
#include <cstring>

namespace mdr {

namespace {

// The width of a section 10 entry (subtype byte and number field) for a
// number of points.
std::uint32_t EntryWidth(std::uint32_t count) {
    // The number field's top bit is reserved for the run mark, so a one-byte field holds numbers
    // only up to 127: 127 points give width 2, 128 points give width 3.
    return count < 0x80 ? 2 : count < 0x8000 ? 3 : count < 0x800000 ? 4 : 5;
}

}  // namespace

// Walks the source index once beside the ascending kept list, turns each source point number into
// the new number of the first kept point at or after it, and drops records that have come too
// close together. Needs the kept list from WritePoiRecords in m_temp.s. Returns the bytes written
// at position, which may be 0.
std::uint32_t Trimmer_t::WritePoiPrefixIndex(std::uint32_t position) {
    const std::uint32_t size = Old32(185);
    if (size == 0) {
        return 0;
    }
    Check(m_temp.s != nullptr, __FILE__, __LINE__);
    const std::vector<std::uint32_t>& kept = *m_temp.s;
    const std::uint32_t flags = Old32(191);
    const std::uint32_t interval = flags & 0xFF;
    const std::uint32_t prefixLength = (flags >> 8) & 0xFFFF;
    const std::uint32_t recordSize = Old16(189);
    // Prefixes and numbers beyond what a record can hold are damage.
    if (prefixLength == 0 || prefixLength > 251 || recordSize <= prefixLength || recordSize - prefixLength > 4) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::uint32_t numberWidth = recordSize - prefixLength;
    const std::uint32_t count = size / recordSize;
    const std::uint32_t keptCount = static_cast<std::uint32_t>(kept.size());
    // The smallest width that holds the largest new number, the kept count itself: 255 kept points
    // need 1 byte, 256 need 2.
    const std::uint32_t newWidth = keptCount < 0x100 ? 1 : keptCount < 0x10000 ? 2 : keptCount < 0x1000000 ? 3 : 4;
    // Set before the early return below, so the record size is defined even when the section comes
    // out empty.
    SetNew16(189, prefixLength + newWidth);
    if (count == 0 || kept.empty()) {
        return 0;
    }
    // Nine tenths of the nominal spacing, so a gap slightly short of the interval still earns a
    // record. Interval 1 gives 1024 * 9 / 10 = 921; interval 0 gives 0, which drops only records
    // that pass no kept point.
    const std::uint64_t threshold = std::uint64_t(interval) * 1024 * 9 / 10;
    const std::uint32_t offset = m_state.sections[12].offset;

    std::vector<std::uint8_t> first(recordSize);
    std::vector<std::uint8_t> record(recordSize);
    ReadSource(offset, first.data(), recordSize);
    std::uint64_t acc = 0;
    std::size_t k = 0;
    std::uint32_t written = 0;
    const auto emit = [&](const std::uint8_t* prefix, std::uint32_t number) {
        std::vector<std::uint8_t> out(prefix, prefix + prefixLength);
        AppendLe(out, number, newWidth);
        WriteOutput(position + written, out.data(), static_cast<std::uint32_t>(out.size()));
        written += static_cast<std::uint32_t>(out.size());
    };
    // Starts at the second record because the first is held back until another one is worth
    // writing. A source index with a single record therefore writes nothing.
    for (std::uint32_t j = 2; j <= count; ++j) {
        ReadSource(std::int64_t(offset) + std::int64_t(j - 1) * recordSize, record.data(), recordSize);
        const std::uint32_t v = MDB_get_le(record.data() + prefixLength, numberWidth);
        std::uint64_t c = 0;
        // k counts the kept points below v, and c those passed since the previous source record. k
        // never moves back, so the whole loop is one pass over both lists.
        while (k < kept.size() && kept[k] < v) {
            ++k;
            ++c;
        }
        // No kept point lies at or after v. As k stays at the end, later records would have
        // nothing to name either.
        if (k == kept.size()) {
            break;
        }
        // The count carries over dropped records, so gaps add up. With threshold 921 and gaps of
        // 500, 400 and 300, the sums 500 and 900 are dropped, and 1200 is written and resets the
        // count.
        if (acc + c <= threshold) {
            acc += c;
            continue;
        }
        // The held-back first record goes out with number 1, whatever its source number was, so
        // that the index begins at the first kept point.
        if (written == 0) {
            emit(first.data(), 1);
        }
        emit(record.data(), static_cast<std::uint32_t>(k + 1));
        acc = 0;
        ReportProgressIfChanged(position + written);
    }
    return written;
}

// Writes the type groups and, straight behind them, one entry per kept point; the two sizes come
// back through the references, both 0 on an early return. It also fills m_typeEntries and the
// header sizes at 266 and 280, which WritePoiTypeKeys reads, so it must run first.
void Trimmer_t::WritePoiTypeIndex(std::uint32_t position, std::uint32_t& section10, std::uint32_t& section9) {
    section10 = section9 = 0;
    if (Old32(145) == 0 || (m_secondVersion && !m_pointFlag12)) {
        return;
    }
    Check(m_temp.s != nullptr, __FILE__, __LINE__);
    const std::vector<std::uint32_t>& kept = *m_temp.s;
    std::vector<std::uint32_t> entries;
    CollectRecordList(entries, 1, 0);
    // Each kept point must have exactly one entry in the source's type order; otherwise the group
    // counts and new numbers would not cover the same points.
    if (entries.size() != kept.size()) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (entries.empty()) {
        return;
    }
    const std::uint32_t keptCount = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t count11 = m_state.sections[11].count;
    const std::uint32_t sourceWidth = EntryWidth(count11);
    const std::uint32_t newWidth = EntryWidth(keptCount);
    // The top bit of the number field behind the subtype byte. A width of 3 leaves 16 bits for the
    // field, so the mark is 1 << 15, or 0x8000.
    const std::uint32_t sourceMark = 1u << (8 * sourceWidth - 9);
    const std::uint32_t newMark = 1u << (8 * newWidth - 9);
    const std::uint32_t h = BytesForValue(keptCount);
    SetNew16(149, h + 1);
    Check(m_listTotals[3] == keptCount, __FILE__, __LINE__);
    const std::uint32_t t = BytesForValue(m_listTotals[3]);
    // Doubling the total makes room for the mark bit, so u equals the number width of a new
    // section 10 entry: 127 points give 254 and 1 byte, 128 give 256 and 2 bytes.
    const std::uint32_t u = BytesForValue(2 * m_listTotals[3]);
    SetNew16(266, t + 2);
    SetNew32(268, t + 3);
    SetNew16(280, u);
    SetNew32(282, u - 1);

    // Section 9: the groups that keep points, with running starts.
    const MDB_mdr_section_type& s9 = m_state.sections[9];
    const std::uint32_t size9 = s9.record_size;
    if (size9 < 2 || size9 > 5) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::uint32_t groups = s9.size / size9;
    struct Group_t {
        std::uint8_t type;
        std::size_t end;
    };
    std::vector<Group_t> kept9;
    std::vector<std::uint8_t> record(size9);
    std::vector<std::uint8_t> next(size9);
    if (groups > 0) {
        ReadSource(s9.offset, next.data(), size9);
    }
    std::size_t cursor = 0;
    std::uint32_t start = 1;
    // A group's end is the next group's start, so one record is read ahead; the last group ends
    // after the last source point. With starts 1, 6, 9, ten points and kept entries 2, 3, 10, the
    // counts are 2, 0, 1: the middle group goes, and the others start at 1 and 3.
    for (std::uint32_t g = 0; g < groups; ++g) {
        record = next;
        std::uint64_t end = std::uint64_t(count11) + 1;
        if (g + 1 < groups) {
            ReadSource(std::int64_t(s9.offset) + std::int64_t(g + 1) * size9, next.data(), size9);
            end = MDB_get_le(next.data() + 1, size9 - 1);
        }
        std::uint32_t c = 0;
        // Relies on the entries being ascending; each group goes on where the one before stopped.
        while (cursor < entries.size() && entries[cursor] < end) {
            ++cursor;
            ++c;
        }
        if (c == 0) {
            continue;
        }
        std::vector<std::uint8_t> out{record[0]};
        AppendLe(out, start, h);
        WriteOutput(position + section9, out.data(), static_cast<std::uint32_t>(out.size()));
        section9 += static_cast<std::uint32_t>(out.size());
        start += c;
        // The end is an exclusive index into entries, which tells the section 10 loop when to move
        // to the next group.
        kept9.push_back({record[0], cursor});
    }
    Check(kept.size() == entries.size(), __FILE__, __LINE__);
    if (kept9.empty()) {
        Check(section9 == 0, __FILE__, __LINE__);
        return;
    }
    const bool typeEntries = !m_secondVersion || m_pointFlag12;
    if (typeEntries) {
        m_typeEntries.assign(entries.size(), TypeEntry_t());
    }

    // Section 10, right behind section 9.
    const std::uint32_t offset10 = m_state.sections[10].offset;
    const bool wideFlag = (m_state.sections[11].flags & 0x100) != 0;
    std::uint8_t previousSubtype = 0;
    std::uint32_t previousString = MDB_NO_STRING;
    std::size_t group = 0;
    std::vector<std::uint8_t> entry(sourceWidth);
    const std::uint32_t at = position + section9;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ReadSource(std::int64_t(offset10) + std::int64_t(entries[i] - 1) * sourceWidth, entry.data(), sourceWidth);
        const std::uint8_t subtype = entry[0];
        // Entries carry the source's own mark, which must be masked off before the value is a
        // source point number.
        const std::uint32_t point = MDB_get_le(entry.data() + 1, sourceWidth - 1) & (sourceMark - 1);
        const SearchResult_t found = FindInSortedList(kept, point);
        Check(found.found, __FILE__, __LINE__);
        MDB_mdr11_record_type record11;
        Check(MDB_mdr11_read_final_record(&m_state, &record11, point) == MDB_OK, __FILE__, __LINE__);
        // The first entry has no predecessor, so its subtype alone does not mark it; its string is
        // still compared with MDB_NO_STRING.
        if (i == 0) {
            previousSubtype = subtype;
        }
        // The mark is worked out anew from the kept neighbours, since the source entry that
        // carried it may be gone.
        bool mark = subtype != previousSubtype || record11.string != previousString;
        // A new group is marked even if subtype and string happen to repeat. One step is enough,
        // because groups without kept points were never put in kept9.
        if (i >= kept9[group].end) {
            ++group;
            Check(group < kept9.size(), __FILE__, __LINE__);
            mark = true;
        }
        previousSubtype = subtype;
        previousString = record11.string;
        const std::uint32_t number = found.position | (mark ? newMark : 0);
        std::vector<std::uint8_t> out{subtype};
        AppendLe(out, number, newWidth - 1);
        WriteOutput(at + section10, out.data(), newWidth);
        section10 += newWidth;
        ReportProgressIfChanged(at + section10);

        const TypeKey_t key = MapTypeKey(kept9[group].type, subtype, wideFlag && (record11.position & 0x8000) != 0);
        Check(key.table != 255, __FILE__, __LINE__);
        KeepType(key);
        if (typeEntries) {
            // Packs the key into 16 bits, with 5 low bits for the subcode. Kind 2 with subtype 3
            // and no wide flag maps to table 2, code 42, subcode 3: (2 * 256 + 42) * 32 + 3 =
            // 17731.
            const std::uint32_t word = ((std::uint32_t(key.table) * 256 + key.code) * 32 + key.subcode) & 0xFFFF;
            m_typeEntries[i] = {static_cast<std::uint16_t>(word), number};
        }
    }
}

// Regroups the entries left by WritePoiTypeIndex by type key: first section 19 with the point
// numbers, then section 18 behind it with the place where each key's run starts. It sorts
// m_typeEntries in place, so their section 10 order is lost.
void Trimmer_t::WritePoiTypeKeys(std::uint32_t position, std::uint32_t& section18, std::uint32_t& section19) {
    section18 = section19 = 0;
    const std::uint32_t u = New16(280);
    if (u == 0 || m_typeEntries.empty()) {
        return;
    }
    Check(u <= 4, __FILE__, __LINE__);
    const std::uint32_t mark = 1u << (8 * EntryWidth(static_cast<std::uint32_t>(m_typeEntries.size())) - 9);
    Check(mark != 0, __FILE__, __LINE__);
    // The mark is ignored in the comparison, or marked points would sort behind all unmarked ones
    // of their key. The stored value keeps it.
    std::sort(m_typeEntries.begin(), m_typeEntries.end(), [mark](const TypeEntry_t& a, const TypeEntry_t& b) {
        const std::uint32_t na = a.point & ~mark;
        const std::uint32_t nb = b.point & ~mark;
        return a.type_key != b.type_key ? a.type_key < b.type_key : na < nb;
    });
    struct Start_t {
        std::uint16_t key;
        std::uint32_t position;
    };
    std::vector<Start_t> starts;
    std::vector<std::uint8_t> block;
    // Blocks only gather small writes and do not show in the output. With u = 3, a block is 341
    // entries or 1023 bytes.
    const std::size_t perBlock = std::max<std::size_t>(1, 1024 / u);
    for (std::size_t i = 0; i < m_typeEntries.size(); ++i) {
        const TypeEntry_t& entry = m_typeEntries[i];
        if (i == 0 || entry.type_key != m_typeEntries[i - 1].type_key) {
            starts.push_back({entry.type_key, static_cast<std::uint32_t>(i + 1)});
        }
        AppendLe(block, entry.point, u);
        if (block.size() / u == perBlock || i + 1 == m_typeEntries.size()) {
            WriteOutput(position + section19, block.data(), static_cast<std::uint32_t>(block.size()));
            section19 += static_cast<std::uint32_t>(block.size());
            block.clear();
            ReportProgressIfChanged(position + section19);
        }
    }
    // A closing record one past the last entry gives the last key's run an end. Keys A, A, B yield
    // (A, 1), (B, 3), (0xFFFF, 4).
    starts.push_back({0xFFFF, static_cast<std::uint32_t>(m_typeEntries.size() + 1)});

    const std::uint32_t recordSize = New16(266);
    if (recordSize == 0) {
        return;
    }
    // Undoes the t + 2 stored at 266: two bytes are the key, the rest the position.
    const std::uint32_t t = recordSize - 2;
    Check(recordSize >= 3 && t <= 4, __FILE__, __LINE__);
    // The last flush above left block empty, so it can be reused here.
    const std::uint32_t at = position + section19;
    const std::size_t perBlock18 = std::max<std::size_t>(1, 1024 / recordSize);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        AppendLe(block, starts[i].key, 2);
        AppendLe(block, starts[i].position, t);
        if (block.size() / recordSize == perBlock18 || i + 1 == starts.size()) {
            WriteOutput(at + section18, block.data(), static_cast<std::uint32_t>(block.size()));
            section18 += static_cast<std::uint32_t>(block.size());
            block.clear();
            ReportProgressIfChanged(at + section18);
        }
    }
}

}  // namespace mdr
