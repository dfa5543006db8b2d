// Sections 39 and 40: the bit-packed records of the kept maps with their map
// number renumbered and narrowed, and the index of section 39 record numbers
// re-aimed at the kept records.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>

namespace mdr {

namespace {

struct Record39_t {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t map = 0;
    std::uint64_t optional1 = 0;
    std::uint64_t optional2 = 0;
    std::uint64_t value1 = 0;
    std::uint64_t value2 = 0;
    // The rest, in pieces of at most 32 bits.
    std::vector<std::uint64_t> rest;
};

// Field widths in bits, worked out once from the header and shared by reading and writing. rest is
// what recordBits leaves after the named fields, so a record is consumed to its last bit and the
// next one starts in the right place.
struct Layout39_t {
    unsigned first, second, map, optional, values;
    bool has_optional1, has_optional2;
    std::uint64_t rest;
};

// Fields are read in their stored order and the chain stops at the first failed read, so a false
// result leaves the record half filled; the caller throws then.
bool ReadRecord(BitReader_t& reader, const Layout39_t& l, Record39_t& r) {
    bool ok = reader.Read(r.first, l.first) && reader.Read(r.second, l.second) && reader.Read(r.map, l.map) &&
              (!l.has_optional1 || reader.Read(r.optional1, l.optional)) &&
              (!l.has_optional2 || reader.Read(r.optional2, l.optional)) && reader.Read(r.value1, l.values) &&
              reader.Read(r.value2, l.values);
    for (std::uint64_t left = l.rest; ok && left > 0;) {
        const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(left, 32));
        std::uint64_t piece = 0;
        ok = reader.Read(piece, n);
        r.rest.push_back(piece);
        left -= n;
    }
    return ok;
}

// Mirrors the field order of ReadRecord, but takes the map number and its width from the caller.
// The pieces of rest are cut by the same rule, so 70 bits go out as 32, 32 and 6, just as they
// came in.
void WriteRecord(BitWriter_t& writer, const Layout39_t& l, const Record39_t& r, std::uint32_t map, unsigned map_bits) {
    writer.Put(r.first, l.first);
    writer.Put(r.second, l.second);
    writer.Put(map, map_bits);
    if (l.has_optional1) writer.Put(r.optional1, l.optional);
    if (l.has_optional2) writer.Put(r.optional2, l.optional);
    writer.Put(r.value1, l.values);
    writer.Put(r.value2, l.values);
    std::uint64_t left = l.rest;
    for (std::uint64_t piece : r.rest) {
        const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(left, 32));
        writer.Put(piece, n);
        left -= n;
    }
}

}  // namespace

// Returns the bytes written for both sections, with section 40 straight after section 39. Section
// 40 can't be renumbered until the whole of section 39 has been read, since its values are section
// 39 record numbers.
std::uint32_t Trimmer_t::WriteSection39(std::uint32_t position) {
    const std::uint32_t offset = Old32(568);
    const std::uint32_t size = Old32(572);
    const std::uint32_t recordBits = Old32(576);
    const std::uint32_t flags = Old32(580);
    if (size == 0) {
        // With no records, both offsets still point at the current place and the other six fields
        // become zero; section 40 is dropped too, having nothing to refer to.
        for (std::uint32_t field : {568u, 572u, 576u, 580u, 584u, 588u, 592u, 596u}) {
            SetNew32(field, field == 568 || field == 584 ? position : 0);
        }
        return 0;
    }
    Layout39_t layout;
    layout.first = (flags >> 5) & 63;
    layout.second = (flags >> 11) & 31;
    layout.optional = ((flags >> 17) & 31) + 1;
    layout.has_optional1 = (flags & (1u << 22)) != 0;
    layout.has_optional2 = (flags & (1u << 23)) != 0;
    layout.map = (flags >> 24) & 63;
    layout.values = Old32(616) & 63;
    // Signed 64-bit arithmetic makes fields wider than the record show up as a negative number
    // instead of wrapping round. With 90 record bits, two values of 10, first 20, map 16, second 8
    // and no optional fields, 26 bits are left.
    const std::int64_t rest = std::int64_t(recordBits) - 2 * std::int64_t(layout.values) - layout.first - layout.map -
                              layout.second - (layout.has_optional1 ? layout.optional : 0) -
                              (layout.has_optional2 ? layout.optional : 0);
    if (rest < 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    layout.rest = static_cast<std::uint64_t>(rest);
    const std::uint64_t count = recordBits == 0 ? 0 : std::uint64_t(size) * 8 / recordBits;
    const unsigned mapBits = BitsFor(KeptMapCount());

    // One entry per record read, the new number or 0, and a closing one.
    std::vector<std::uint32_t> renumbered;
    std::uint32_t kept = 0;
    BitWriter_t writer;
    ByteWindow_t& bytes = writer.Bytes();
    BitReader_t reader;
    // A record the source cannot deliver would leave a shorter section
    // standing as if it were whole.
    if (count > 0 && !reader.Open(m_indexFile, std::uint64_t(offset) * 8)) {
        throw Exception_t(__FILE__, __LINE__);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        Record39_t record;
        if (!ReadRecord(reader, layout, record)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        if (record.map > 0xFFFFFFFF || !IsMapKept(static_cast<std::uint32_t>(record.map))) {
            renumbered.push_back(0);
            continue;
        }
        WriteRecord(writer, layout, record, NewMapNumber(static_cast<std::uint32_t>(record.map)), mapBits);
        renumbered.push_back(++kept);
        // The strict comparison leaves at least one byte held, so the last byte, which the next
        // record may still fill, isn't written out early.
        if (bytes.Held() > 4096) {
            while (bytes.Held() > 4096) {
                WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(), 4096);
                bytes.Drop(4096);
            }
            ReportProgressIfChanged(position + static_cast<std::uint32_t>(bytes.Dropped()));
        }
    }
    renumbered.push_back(kept + 1);
    // A dropped record stands for the next kept one after it.
    std::uint32_t next = 0;
    // Walking backwards carries the next kept number into the gaps. Five records with the first
    // and fourth kept give 1 0 0 2 0 and the closing 3, which becomes 1 2 2 2 3 3. Dropped records
    // ahead of the first kept one keep 0.
    for (auto entry = renumbered.rbegin(); entry != renumbered.rend(); ++entry) {
        if (*entry != 0) {
            next = *entry;
        } else if (next > 1) {
            *entry = next;
        }
    }

    const std::uint32_t size40 = Old32(588);
    const std::uint32_t width40 = Old32(592);
    std::vector<std::uint8_t> section40;
    if (size40 != 0) {
        if (width40 == 0 || width40 > 4) {
            throw Exception_t(__FILE__, __LINE__);
        }
        // Read whole: no more than the file can hold.
        if (size40 > m_state.file_size) {
            throw Exception_t(__FILE__, __LINE__);
        }
        section40.resize(size40);
        ReadSource(Old32(584), section40.data(), size40);
        for (std::uint32_t at = 0; size40 - at >= width40; at += width40) {
            const std::uint32_t value = MDB_get_le(section40.data() + at, width40);
            if (value == 0) {
                continue;
            }
            if (value > renumbered.size()) {
                throw Exception_t(__FILE__, __LINE__);
            }
            // A new number is at most the old one, as kept records are counted from 1 in source
            // order, so it fits in the same width40 bytes.
            const std::uint32_t renumber = renumbered[value - 1];
            for (std::uint32_t b = 0; b < width40; ++b) {
                section40[at + b] = static_cast<std::uint8_t>(renumber >> (8 * b));
            }
        }
    }

    writer.Pad();
    SetNew32(568, position);
    if (bytes.Held() > 0) {
        WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(),
                    static_cast<std::uint32_t>(bytes.Held()));
    }
    // Takes in the blocks already written out and dropped, so it is the full length of the section
    // and gives the place of section 40.
    const std::uint32_t size39 = static_cast<std::uint32_t>(bytes.size());
    SetNew32(572, size39);
    // Just the map field changes width: 90 bits with map narrowed from 16 to 9 become 83.
    SetNew32(576, recordBits + mapBits - layout.map);
    SetNew32(580, (flags & ~(63u << 24)) | (mapBits << 24));
    ReportProgress(position + size39);
    SetNew32(584, position + size39);
    SetNew32(588, size40);
    SetNew32(592, width40);
    SetNew32(596, Old32(596));
    if (size40 != 0) {
        WriteOutput(std::int64_t(position) + size39, section40.data(), size40);
    }
    ReportProgress(position + size39 + size40);
    return size39 + size40;
}

}  // namespace mdr
