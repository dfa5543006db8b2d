// Sections 36 and 35 of the second-version layout, bit-packed with sizes in
// bits: section 36 keeps the records of the kept maps with new map numbers
// and place numbers; section 35 keeps the records of the kept maps with
// their section 36 numbers re-aimed at the new section 36.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>
#include <unordered_map>

namespace mdr {

namespace {

// The bits of a section held beyond one block go out 512 bytes at a time.
constexpr std::uint64_t kFlushBits = 4104;
// The loops flush at 513 held bytes (4104 bits) but drop only 512, so a flush leaves at least one
// byte for the closing write after Pad.
constexpr std::uint32_t kFlushBytes = 512;

}  // namespace

// Must run before WritePackedSection35: it leaves in m_v2MapTable the old zero-based record index
// of each kept record against its new one. The answer is the section's size in bits, not bytes.
std::uint32_t Trimmer_t::WritePackedSection36(std::uint32_t position) {
    const std::uint32_t flags = Old32(536);
    SetNew32(536, flags);
    const unsigned mapBits = BitsFor(m_state.sections[1].count);
    // The low five flag bits hold the value width less one, so 0 means 1 bit and 31 means 32 bits.
    // Flag 0x20 picks whether place numbers refer to section 29 or 28, and so how wide they are in
    // the source.
    const unsigned valueBits = (flags & 0x1F) + 1;
    const unsigned placeBits = BitsFor((flags & 0x20) != 0 ? m_state.sections[29].count : m_state.sections[28].count);
    const unsigned newMapBits = BitsFor(KeptMapCount());
    const unsigned newPlaceBits = BitsFor(m_places.size());
    std::unordered_map<std::uint32_t, std::uint32_t> places;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        // New place numbers are 1-based positions in m_places, which leaves 0 free for a record
        // whose place was not kept.
        places.emplace(m_places[i].source_number, static_cast<std::uint32_t>(i + 1));
    }
    const std::uint32_t count = m_state.sections[36].count;
    // Signed on purpose: a source record narrower than its three fields must come out negative,
    // not wrap. With 20-bit records and fields of 5, 8 and 4 bits, 3 bits are left to skip after
    // each record.
    const std::int64_t rest = std::int64_t(Old16(534)) - mapBits - valueBits - placeBits;
    m_v2MapTable.clear();
    BitReader_t reader;
    // An empty section may lie at the very end of the file.
    if (count > 0 && !reader.Open(m_indexFile, std::uint64_t(Old32(526)) * 8)) {
        throw Exception_t(__FILE__, __LINE__);
    }
    SetNew16(534, newMapBits + valueBits + newPlaceBits);
    BitWriter_t writer;
    ByteWindow_t& bytes = writer.Bytes();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t map = 0, value = 0, place = 0;
        if (!reader.Read(map, mapBits) || !reader.Read(value, valueBits) || !reader.Read(place, placeBits)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Tested inside the loop, so an empty section with a record width of 0 still passes.
        if (rest < 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // The surplus bits are read in pieces of at most 32, so 40 bits go as 32 and then 8.
        // Dropped records go through this too, which keeps the reader on a record boundary.
        for (std::int64_t left = rest; left > 0; left -= 32) {
            std::uint64_t skipped = 0;
            if (!reader.Read(skipped, static_cast<unsigned>(std::min<std::int64_t>(left, 32)))) {
                throw Exception_t(__FILE__, __LINE__);
            }
        }
        if (!IsMapKept(static_cast<std::uint32_t>(map))) {
            continue;
        }
        // The table's size is taken before the insertion, so numbering starts at 0. If only source
        // records 1 and 3 are kept, the table holds 1 to 0 and 3 to 1.
        const std::uint32_t kept = static_cast<std::uint32_t>(m_v2MapTable.size());
        m_v2MapTable[i] = kept;
        const auto found = places.find(static_cast<std::uint32_t>(place));
        writer.Put(NewMapNumber(static_cast<std::uint32_t>(map)), newMapBits);
        writer.Put(value, valueBits);
        writer.Put(found == places.end() ? 0 : found->second, newPlaceBits);
        while (std::uint64_t(bytes.Held()) * 8 >= kFlushBits) {
            WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(), kFlushBytes);
            bytes.Drop(kFlushBytes);
        }
    }
    // Counted before Pad, so the result holds record bits only and not the filler of the last
    // byte.
    const std::uint64_t bits = writer.TotalBits();
    writer.Pad();
    if (bytes.Held() > 0) {
        WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(),
                    static_cast<std::uint32_t>(bytes.Held()));
    }
    return static_cast<std::uint32_t>(bits);
}

// Needs the table from WritePackedSection36. It refills m_temp.t with the kept section 35 records,
// whose positions WriteBitList then uses as the new numbers. With no kept section 36 record it
// returns before touching the header or that list.
std::uint32_t Trimmer_t::WritePackedSection35(std::uint32_t position) {
    const std::uint32_t kept36 = static_cast<std::uint32_t>(m_v2MapTable.size());
    if (kept36 == 0) {
        return 0;
    }
    SetNew32(522, 0);
    // Section 36 numbers are zero-based, so the largest is one below the count. With 5 kept
    // records and 3 bits for the number 4, a record takes 11 bits, or 12 with the flag bit.
    unsigned recordBits = BitsFor(kept36 - 1) + 8;
    if (!m_temp.t) {
        throw Exception_t(__FILE__, __LINE__);
    }
    CollectRecordList(*m_temp.t, 8, 0);
    const std::uint32_t flags = Old32(522);
    const bool flagBit = (flags & 0x2) != 0;
    if (flagBit) {
        ++recordBits;
        SetNew32(522, 0x2);
    }
    SetNew16(520, recordBits);
    const std::uint32_t sourceBits = Old16(520);
    const unsigned numberBits = BitsFor(m_state.sections[36].count - 1);
    const unsigned newNumberBits = BitsFor(kept36 - 1);
    BitWriter_t writer;
    ByteWindow_t& bytes = writer.Bytes();
    BitReader_t reader;
    // Where the reader stands; records close behind it are reached by
    // reading on rather than by opening the reader again.
    std::uint64_t at = 0;
    bool open = false;
    // A gap of up to 4096 bytes is read through; a longer one, or a step backwards, reopens the
    // reader.
    constexpr std::uint64_t kReadOnBits = 1u << 15;
    for (std::uint32_t record : *m_temp.t) {
        if (record == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Record numbers are 1-based and the sum is in bits, hence 64-bit arithmetic. With the
        // section at byte 100 and 12-bit records, record 3 starts at bit 800 + 24 = 824.
        const std::uint64_t bit = std::uint64_t(Old32(512)) * 8 + std::uint64_t(record - 1) * sourceBits;
        if (open && bit >= at && bit - at <= kReadOnBits) {
            for (std::uint64_t skipped = 0, left = bit - at; left > 0; left -= std::min<std::uint64_t>(left, 32)) {
                if (!reader.Read(skipped, static_cast<unsigned>(std::min<std::uint64_t>(left, 32)))) {
                    throw Exception_t(__FILE__, __LINE__);
                }
            }
        } else if (!reader.Open(m_indexFile, bit)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        open = true;
        // This must match exactly what is read below. Further bits of a wider source record become
        // part of the gap skipped before the next one.
        at = bit + numberBits + 8 + (flagBit ? 1 : 0);
        std::uint64_t number = 0, value = 0;
        if (!reader.Read(number, numberBits)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // A record whose section 36 record was dropped has no number to
        // point at: 0 would name another record.
        const auto mapped = m_v2MapTable.find(static_cast<std::uint32_t>(number));
        // The lookup above used the number cut to 32 bits, so a wider number could match by
        // accident; the range test rejects it.
        if (number > 0xFFFFFFFF || mapped == m_v2MapTable.end()) {
            throw Exception_t(__FILE__, __LINE__);
        }
        if (!reader.Read(value, 8)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        writer.Put(mapped->second, newNumberBits);
        writer.Put(value, 8);
        if (flagBit) {
            std::uint64_t flag = 0;
            if (!reader.Read(flag, 1)) {
                throw Exception_t(__FILE__, __LINE__);
            }
            writer.Put(flag, 1);
        }
        while (std::uint64_t(bytes.Held()) * 8 >= kFlushBits) {
            WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(), kFlushBytes);
            bytes.Drop(kFlushBytes);
        }
    }
    const std::uint64_t bits = writer.TotalBits();
    writer.Pad();
    if (bytes.Held() > 0) {
        WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(),
                    static_cast<std::uint32_t>(bytes.Held()));
    }
    return static_cast<std::uint32_t>(bits);
}

}  // namespace mdr
