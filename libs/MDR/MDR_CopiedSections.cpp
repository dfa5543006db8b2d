// Sections that do not depend on map numbers: the type tables filtered by
// the point types the kept points use, sections 30 and 31 with their
// trailing blocks, the second version's header text and section 42 block,
// and section 17 rebuilt from the groups the passes collect.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>

namespace mdr {

namespace {

// Locates one of the source's type tables by header offsets instead of values, so the same
// constants serve whatever source is loaded.
struct TypeTable_t {
    unsigned code;
    // Header offsets of the source's offset, size and record size.
    std::uint32_t offset, size, record_size;
    // Whether the key's subcode is the record's last byte.
    bool last_byte;
};

constexpr TypeTable_t kTypeTables[] = {
    {0, 43, 47, 51, false}, {4, 57, 61, 65, false}, {2, 71, 75, 79, true}, {3, 470, 474, 478, true},
    {5, 484, 488, 492, false}};

}  // namespace

// Copies the records of one type table whose key is in m_typeKeys and returns the bytes written, 0
// when none match. A record's first byte is its code. The keys must be collected before this runs,
// since a record without one is dropped.
std::uint32_t Trimmer_t::CopyTypeTable(std::uint32_t position, unsigned table_code) {
    const auto table = std::find_if(std::begin(kTypeTables), std::end(kTypeTables),
                                    [table_code](const TypeTable_t& t) { return t.code == table_code; });
    // A code without a row in kTypeTables, such as 1, stops here, before the end iterator would be
    // dereferenced.
    Check(table != std::end(kTypeTables), __FILE__, __LINE__);
    const std::uint32_t recordSize = Old16(table->record_size);
    std::uint32_t remaining = Old32(table->size);
    // Only whole records can be matched; anything else would never end.
    if (remaining != 0 && (recordSize == 0 || remaining % recordSize != 0)) {
        throw Exception_t(__FILE__, __LINE__);
    }
    std::vector<std::uint8_t> record(recordSize);
    std::uint64_t source = Old32(table->offset);
    std::uint32_t written = 0;
    // The unsigned remainder ends at exactly 0 only because the size is a multiple of the record
    // size. With 10 bytes in records of 4 it would go 10, 6, 2 and then wrap.
    for (; remaining != 0; remaining -= recordSize, source += recordSize) {
        ReadSource(static_cast<std::int64_t>(source), record.data(), recordSize);
        TypeKey_t key;
        key.table = static_cast<std::uint8_t>(table_code);
        key.code = record.front();
        key.subcode = table->last_byte ? record.back() : 0;
        if (m_typeKeys.count(key) != 0) {
            // The test is on the bytes written and not on the record's index, because the first
            // records may be filtered out. The first write names its position, and those after it
            // pass -1 to go on where the last one ended.
            WriteOutput(written == 0 ? std::int64_t(position) : -1, record.data(), recordSize);
            written += recordSize;
        }
    }
    return written;
}

std::uint32_t Trimmer_t::SourceCount(int section) const { return m_state.sections[section].count; }

// Copies the records unfiltered, then the trailing block directly behind them. The result covers
// both parts, and with no records the block starts at the given position itself.
std::uint32_t Trimmer_t::CopySection30(std::uint32_t position) {
    // Records of any size, through a buffer of one record.
    const std::uint32_t recordSize = Old16(434);
    const std::uint32_t count = SourceCount(30);
    std::vector<std::uint8_t> record(recordSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The index is widened before the multiplication, so the source position is worked out in
        // 64 bits.
        ReadSource(std::int64_t(Old32(426)) + std::int64_t(i) * recordSize, record.data(), recordSize);
        WriteOutput(i == 0 ? std::int64_t(position) : -1, record.data(), recordSize);
    }
    const std::uint32_t records = count * recordSize;
    return records + CopyBlock(Old32(440), Old32(444), position + records);
}

// Lays out its output as CopySection30 does, with the records first and the block behind them, but
// from its own header fields.
std::uint32_t Trimmer_t::CopySection31(std::uint32_t position) {
    const std::uint32_t recordSize = Old16(456);
    const std::uint32_t count = SourceCount(31);
    std::vector<std::uint8_t> record(recordSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The buffer is shared by the records, so it is cleared to keep one record's bytes out of
        // the next.
        std::fill(record.begin(), record.end(), 0);
        ReadSource(std::int64_t(Old32(448)) + std::int64_t(i) * recordSize, record.data(), recordSize);
        WriteOutput(i == 0 ? std::int64_t(position) : -1, record.data(), recordSize);
    }
    const std::uint32_t records = count * recordSize;
    return records + CopyBlock(Old32(462), Old32(466), position + records);
}

// Returns the length with the terminating zero, so a text of three characters gives 4. A source
// offset of 0 means there is no text: the new field stays 0 and nothing is written.
std::uint32_t Trimmer_t::CopyHeaderText(std::uint32_t position) {
    const std::uint32_t source = Old32(620);
    SetNew32(620, source == 0 ? 0 : position);
    if (source == 0) {
        return 0;
    }
    // Up to and including the terminating zero; a text the source cuts
    // short is an error, not a shorter text.
    for (std::uint32_t i = 0;; ++i) {
        // The text has no stored length here, so it is read byte by byte until the zero turns up.
        std::uint8_t byte = 0;
        ReadSource(std::int64_t(source) + i, &byte, 1);
        WriteOutput(i == 0 ? std::int64_t(position) : -1, &byte, 1);
        if (byte == 0) {
            return i + 1;
        }
    }
}

// Copies the block unchanged and carries its size and the fields at 632 and 636 into the new
// header. Only the offset differs from the source.
std::uint32_t Trimmer_t::CopySection42(std::uint32_t position) {
    const std::uint32_t source = Old32(624);
    const std::uint32_t size = Old32(628);
    SetNew32(624, position);
    SetNew32(628, size);
    SetNew32(632, Old32(632));
    SetNew32(636, Old32(636));
    std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(size, 4096));
    for (std::uint32_t done = 0; done < size;) {
        // The last piece is cut to what is left: 10000 bytes go as 4096, 4096 and 1808. A size of
        // 0 never enters the loop.
        const std::uint32_t n = std::min<std::uint32_t>(4096, size - done);
        ReadSource(std::int64_t(source) + done, chunk.data(), n);
        WriteOutput(done == 0 ? std::int64_t(position) : -1, chunk.data(), n);
        done += n;
    }
    return size;
}

// Writes the collected groups in order and returns their total length. A group with flag bit 0
// clear is laid out by place in WriteSection17PlaceGroup; the others have entries of one fixed
// size described by their flags.
std::uint32_t Trimmer_t::WriteSection17(std::uint32_t position) {
    std::uint32_t written = 0;
    for (std::size_t g = 0; g < m_section17.size(); ++g) {
        const Section17Group_t& group = m_section17[g];
        if ((group.flags & 1) == 0) {
            written += WriteSection17PlaceGroup(position + written, g);
            continue;
        }
        // The flags pack the entry layout: h is the entry size, L the prefix bytes, w the value
        // bytes and q the prefix bytes kept. Flags of 0x0319 give h 5, L 4, w 1 and q 0. The
        // length code relies on h while L + w bytes are written, so the two must agree.
        const std::uint32_t h = ((group.flags >> 3) & 31) + 2;
        const std::uint32_t L = ((group.flags >> 8) & 15) + 1;
        const std::uint32_t q = (group.flags >> 12) & 7;
        const std::uint32_t w = ((group.flags >> 1) & 3) + 1;
        // The coded length counts the two flag bytes but not the code itself: three entries of 5
        // bytes give 17.
        const LengthCode_t code = EncodeLengthCode(static_cast<std::uint32_t>(group.entries.size()) * h + 2);
        std::vector<std::uint8_t> head;
        AppendLe(head, code.code, code.length);
        AppendLe(head, group.flags, 2);
        WriteOutput(written == 0 ? std::int64_t(position) : -1, head.data(), static_cast<std::uint32_t>(head.size()));
        written += static_cast<std::uint32_t>(head.size());
        for (const Section17Entry_t& entry : group.entries) {
            std::array<std::uint8_t, 16> prefix = entry.prefix;
            if (q != 0) {
                // Short prefixes cut bytes, which multi-byte characters do not allow.
                Check(!m_wideSort, __FILE__, __LINE__);
                Check(q <= L, __FILE__, __LINE__);
                // The field keeps its width of L bytes and only the tail is zeroed: with q 2 and L
                // 4, bytes 2 and 3 become 0.
                std::fill(prefix.begin() + q, prefix.begin() + L, 0);
            }
            // L comes from four bits plus one, so it is at most 16 and stays within the prefix
            // array.
            std::vector<std::uint8_t> bytes(prefix.begin(), prefix.begin() + L);
            AppendLe(bytes, entry.value, w);
            WriteOutput(-1, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            written += static_cast<std::uint32_t>(bytes.size());
            ReportProgressIfChanged(position + written);
        }
    }
    return written;
}

// Writes the entries with widths that change from place to place. The places must be in the order
// of their prefix offsets, and the entries in the order of the places, because both are walked
// once, side by side.
std::uint32_t Trimmer_t::WriteSection17PlaceGroup(std::uint32_t position, std::size_t g) {
    const Section17Group_t& group = m_section17.at(g);
    if (group.kind != 6 && group.kind != 7) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if ((group.second & 1) == 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::uint32_t Z = m_secondVersionSize;
    // The 4 counts the two 16-bit words written after the length code; the entries themselves take
    // Z bytes.
    const LengthCode_t code = EncodeLengthCode(Z + 4);
    std::vector<std::uint8_t> head;
    AppendLe(head, code.code, code.length);
    AppendLe(head, group.flags, 2);
    AppendLe(head, group.second, 2);
    WriteOutput(position, head.data(), static_cast<std::uint32_t>(head.size()));
    std::uint64_t written = head.size();
    std::size_t j = 0;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        const PlaceRecord_t& place = m_places[i];
        const std::uint32_t a = place.prefix_length;
        const std::uint32_t b = place.prefix_index_width;
        // A place with both widths 0 has no entries, and skipping it also keeps the divisions
        // below from dividing by zero.
        if (a + b == 0) {
            continue;
        }
        Check(a <= 16 && b <= 4, __FILE__, __LINE__);
        // A place's run ends where the next place's begins, and the last one's at Z. With offsets
        // 0 and 60, Z 100 and entries of 5 bytes, the places take 12 and 8 entries.
        const std::uint32_t next = i + 1 < m_places.size() ? m_places[i + 1].prefix_offset : Z;
        const std::uint32_t span = next - place.prefix_offset;
        if (span % (a + b) != 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const std::size_t m = span / (a + b);
        // Compared with what is left, so a damaged span cannot index past the entries; j never
        // exceeds their number, so the subtraction cannot wrap.
        if (m > group.entries.size() - j) {
            throw Exception_t(__FILE__, __LINE__);
        }
        for (std::size_t e = j; e < j + m; ++e) {
            std::vector<std::uint8_t> bytes(group.entries[e].prefix.begin(), group.entries[e].prefix.begin() + a);
            AppendLe(bytes, group.entries[e].value, b);
            WriteOutput(-1, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            written += bytes.size();
        }
        j += m;
        ReportProgressIfChanged(static_cast<std::uint32_t>(position + written));
    }
    if (j != group.entries.size()) {
        throw Exception_t(__FILE__, __LINE__);
    }
    // The bytes written must match the length already coded in the head, or a reader would look
    // for the next group in the wrong spot.
    if (written != std::uint64_t(Z) + code.length + 4) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return static_cast<std::uint32_t>(written);
}

}  // namespace mdr
