/*
 * Turns a table description of an index into the bytes of a subfile, and supplies two example
 * descriptions, one per version. BuildTrimIndex packs the bit-packed sections into a copy of the
 * index and runs the index builder twice. The first run shows where the sections end and how many
 * records the listed ones have; the per-map headers, section 41 tables and header text are laid
 * out behind that point, and the second run carries their positions. This holds only while filling
 * in positions leaves the size of the sections unchanged.
 */
#include "MPL_TrimFixture.h"

#include <algorithm>
#include <stdexcept>

namespace mpl::test {

namespace {

// Sections whose record counts set the per-map list widths, by list kind,
// with the header offset of their descriptor.
constexpr std::uint32_t kListDescriptor[] = {167, 167, 113, 85, 99, 286, 300, 314, 512};

// Zero still takes one bit, so a field over an empty table keeps a width: 0 gives 1, 6 gives 3, 8
// gives 4. Stopping at 64 keeps the shift defined.
std::uint32_t BitsOf(std::uint64_t value) {
    std::uint32_t bits = 1;
    while (bits < 64 && (value >> bits) != 0) {
        ++bits;
    }
    return bits;
}

// A field of up to 64 bits, least significant part first.
void PutWide(BitPacker_t& bits, std::uint64_t value, unsigned width) {
    // Goes in chunks of 32 bits: a width of 40 writes the low 32 bits, then the next 8. A width of
    // 0 writes nothing, and bits past the 64th are zeros because shifting that far is undefined.
    for (unsigned done = 0; done < width; done += 32) {
        const unsigned n = std::min(32u, width - done);
        bits.Put(static_cast<std::uint32_t>(done < 64 ? value >> done : 0), n);
    }
}

// Lowest byte first, n at most 4: the bytes 34 12 give 0x1234.
std::uint32_t Le(const Bytes_t& bytes, std::size_t offset, std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        value |= std::uint32_t(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

// Each entry takes width bytes, lowest first, with zeros past the fourth: 300 in 2 bytes is 2C 01.
// A width of 0 writes nothing, which is how a list over an empty section keeps its count but has
// no entries.
void Entries(ByteWriter_t& out, const std::vector<std::uint32_t>& entries, std::uint32_t width) {
    for (std::uint32_t entry : entries) {
        for (std::uint32_t i = 0; i < width; ++i) {
            out.U8(i < 4 ? entry >> (8 * i) : 0);
        }
    }
}

// The fields put here must agree with the widths RecordBits sums; an absent optional value takes
// no bits at all. Only the first value and the rest are 64-bit fields, hence PutWide.
Bytes_t Pack39(const TrimIndex_t& index) {
    const Mdr39Layout_t& l = index.layout39;
    BitPacker_t bits;
    for (const Mdr39Record_t& r : index.records39) {
        PutWide(bits, r.first, l.first);
        bits.Put(r.second, l.second);
        bits.Put(r.map, l.map);
        if (l.has_optional1) bits.Put(r.optional1, l.optional);
        if (l.has_optional2) bits.Put(r.optional2, l.optional);
        bits.Put(r.value1, l.values);
        bits.Put(r.value2, l.values);
        PutWide(bits, r.rest, l.rest);
    }
    return bits.Bytes();
}

// Must stay in step with EntryBits, which gives the entry size written for the table: a field
// added to one has to be added to the other.
Bytes_t Pack41(const Mdr41Table_t& table) {
    const Mdr41Layout_t& l = table.layout;
    BitPacker_t bits;
    for (const Mdr41Entry_t& e : table.entries) {
        bits.Put(e.map, l.map);
        if (l.has_x1) bits.Put(e.x1, l.optional);
        if (l.has_x2) bits.Put(e.x2, l.optional);
        bits.Put(e.link, l.link).Put(e.count, l.count).Put(e.kind, l.kind);
        bits.Put(e.v1, l.values).Put(e.v2, l.values).Put(e.f1, l.f1).Put(e.f2, l.f2).Put(e.tail, l.tail);
    }
    return bits.Bytes();
}

// A raw section wins over the typed table, as a record size of 0 there counts as no records
// instead of dividing by zero. Any section but 28 is counted as countries.
std::uint32_t PlaceCount(const Mdr_t& m, int section) {
    const auto raw = m.raw.find(section);
    if (raw != m.raw.end()) {
        return raw->second.record_size == 0 ? 0 : std::uint32_t(raw->second.data.size() / raw->second.record_size);
    }
    return static_cast<std::uint32_t>(section == 28 ? m.regions.size() : m.countries.size());
}

}  // namespace

// The common example's layout gives 10 + 3 + 3 + 4 + 2 x 2 + 5 = 29 bits; its second optional
// value is absent and adds nothing.
unsigned Mdr39Layout_t::RecordBits() const {
    return first + second + map + (has_optional1 ? optional : 0) + (has_optional2 ? optional : 0) + 2 * values + rest;
}

// The optional width is stored less 1, so it must be 1 to 32 even when neither value is present; 0
// would wrap and spill into the higher bits. The widths of the two values and of the rest are not
// in the flags: the first goes into value A, the other shows only in the record size.
std::uint32_t Mdr39Layout_t::Flags() const {
    return (first << 5) | (second << 11) | ((optional - 1) << 17) | (has_optional1 ? 1u << 22 : 0) |
           (has_optional2 ? 1u << 23 : 0) | (map << 24);
}

// Table 1 of the example takes 3 + 4 + 3 + 5 + 2 x 2 + 3 = 22 bits.
unsigned Mdr41Layout_t::EntryBits() const {
    return map + (has_x1 ? optional : 0) + (has_x2 ? optional : 0) + link + count + kind + 2 * values + f1 + f2 + tail;
}

// Six bits per width, so a width above 63 would run into its neighbour. The optional width is
// stored as it is, not less 1 as in section 39. Table 1 of the example gives 0x05102003.
std::uint32_t Mdr41Layout_t::P() const {
    return map | (optional << 6) | (values << 12) | (link << 18) | (kind << 24) | (has_x2 ? 1u << 30 : 0) |
           (has_x1 ? 1u << 31 : 0);
}

// The count width has bits 0 to 10 and f1 bits 11 to 16. The tail width is in neither word; it is
// what the entry size leaves over.
std::uint32_t Mdr41Layout_t::Q() const { return count | (f1 << 11) | (f2 << 17); }

Bytes_t BuildTrimIndex(const TrimIndex_t& index) {
    Mdr_t m = index.mdr;
    m.maps.clear();
    const std::uint32_t recordSize = index.extra_blocks ? 12 : 8;
    MdrRaw_t& section1 = m.raw[1];
    section1 = MdrRaw_t();
    section1.record_size = recordSize;
    section1.flags = 0x1 | (index.second_version ? 0x2 : 0);
    // Zeros of the final size, so that the first build already places everything after section 1
    // correctly: six maps of 12 bytes take 72.
    section1.data.assign(recordSize * index.maps.size(), 0);

    if (!index.records39.empty()) {
        MdrRaw_t& s39 = m.raw[39];
        s39 = MdrRaw_t();
        s39.data = Pack39(index);
        // In bits, whereas section 40 below gives its record size in bytes.
        s39.record_size = index.layout39.RecordBits();
        s39.flags = index.layout39.Flags();
        // The low six bits of value A carry the width and the others are kept: 0xAB00 with width 2
        // becomes 0xAB02.
        m.value_a = (m.value_a & ~63u) | index.layout39.values;
    }
    if (!index.entries40.empty()) {
        MdrRaw_t& s40 = m.raw[40];
        s40 = MdrRaw_t();
        ByteWriter_t out;
        Entries(out, index.entries40, index.width40);
        s40.data = out.Get();
        s40.record_size = index.width40;
        s40.flags = index.word40;
    }
    if (!index.records36.empty()) {
        // Map numbers start at 1, so the count itself has to fit: six maps need 3 bits.
        const std::uint32_t mapBits = BitsOf(index.maps.size());
        const std::uint32_t valueBits = (index.flags36 & 0x1F) + 1;
        // With no places the field is still 1 bit wide.
        const std::uint32_t placeBits = BitsOf(PlaceCount(m, (index.flags36 & 0x20) != 0 ? 29 : 28));
        BitPacker_t bits;
        for (const Mdr36Record_t& r : index.records36) {
            bits.Put(r.map, mapBits).Put(r.value, valueBits).Put(r.place, placeBits).Put(r.rest, index.rest36);
        }
        MdrRaw_t& s36 = m.raw[36];
        s36 = MdrRaw_t();
        s36.data = bits.Bytes();
        s36.record_size = mapBits + valueBits + placeBits + index.rest36;
        s36.flags = index.flags36;
        // The size is given in bits, not in the bytes of the data: 12 records of 10 bits give 120,
        // not 15.
        m.overrides[36].size = static_cast<std::uint32_t>(bits.BitCount());
    }
    if (!index.records35.empty()) {
        // These numbers start at 0, so the highest is the count less 1: 12 records need 4 bits for
        // 11. The empty case is split off because 0 - 1 would wrap to a 64-bit width.
        const std::uint32_t numberBits = BitsOf(index.records36.empty() ? 0 : index.records36.size() - 1);
        const bool flagBit = (index.flags35 & 0x2) != 0;
        BitPacker_t bits;
        for (const Mdr35Record_t& r : index.records35) {
            bits.Put(r.number36, numberBits).Put(r.value, 8);
            if (flagBit) bits.Put(r.flag ? 1 : 0, 1);
        }
        MdrRaw_t& s35 = m.raw[35];
        s35 = MdrRaw_t();
        s35.data = bits.Bytes();
        s35.record_size = numberBits + 8 + (flagBit ? 1 : 0);
        s35.flags = index.flags35;
        m.overrides[35].size = static_cast<std::uint32_t>(bits.BitCount());
    }
    std::vector<Bytes_t> arrays;
    m.tables41.clear();
    for (const Mdr41Table_t& table : index.tables41) {
        arrays.push_back(Pack41(table));
        // The offset stays 0 until the tables are placed in the tail.
        m.tables41.push_back({0, static_cast<std::uint32_t>(arrays.back().size()), table.layout.EntryBits(),
                              table.layout.P(), table.layout.Q()});
    }
    m.table41_record_size = index.record_size41;
    if (index.header_text) {
        m.value_b = 1;
    }

    // Everything that records and headers point at follows the sections.
    const Bytes_t placeholder = BuildMdr(m);
    // Both the size of the sections and the absolute position of the tail's first byte.
    const std::uint32_t end = static_cast<std::uint32_t>(placeholder.size());
    std::uint32_t widths[9];
    for (int kind = 0; kind < 9; ++kind) {
        // A header too short for the descriptor leaves its section empty.
        if (m.header.length < kListDescriptor[kind] + 14) {
            widths[kind] = 0;
            continue;
        }
        // Counts come from the built header, so they hold however a section was supplied.
        // Bit-packed sections work too, since size and record size are then both in bits: 156 / 13
        // is 12 records.
        const std::uint32_t size = Le(placeholder, kListDescriptor[kind] + 4, 4);
        const std::uint32_t record = Le(placeholder, kListDescriptor[kind] + 8, 2);
        const std::uint32_t count = record == 0 ? 0 : size / record;
        widths[kind] = count == 0 ? 0 : MdrBytes(count);
    }
    ByteWriter_t tail;
    ByteWriter_t records;
    for (const MdrMapLists_t& map : index.maps) {
        // Taken before the block is appended, so it is where the block will start.
        const std::uint32_t header = end + static_cast<std::uint32_t>(tail.Size());
        const std::uint32_t length = map.header_length.value_or(70);
        ByteWriter_t block;
        // At least 70 bytes are laid out even for a shorter stated length, because the last list's
        // slot ends at 62 + 8 = 70.
        block.U16(length).Zeros(std::max<std::uint32_t>(length, 70) - 2);
        for (int kind = 0; kind < 9; ++kind) {
            const std::uint32_t count =
                kind == 1 ? 0 : std::max<std::uint32_t>(map.counts[kind], static_cast<std::uint32_t>(map.lists[kind].size()));
            // A slot is a list position followed by a count, 8 bytes; kind 1 has a position alone,
            // at 10 to 13, which is why kind 2 starts at 14 and kind 8 at 62.
            const std::uint32_t slot = kind == 0 ? 2 : kind == 1 ? 10 : 14 + 8 * std::uint32_t(kind - 2);
            if (kind != 1) {
                block.PutU32At(slot + 4, count);
            }
            if (!map.lists[kind].empty()) {
                // Relative to the start of this block, and read before the entries are added. An
                // empty list keeps position 0.
                block.PutU32At(slot, static_cast<std::uint32_t>(block.Size()));
                Entries(block, map.lists[kind], widths[kind]);
            }
        }
        tail.Append(block.Get());
        records.U32(map.id).U32(header);
        if (index.extra_blocks) {
            std::uint32_t extra = 0;
            if (!map.extra22.empty()) {
                // Absolute, and taken after the map's block went into the tail; a map without a
                // second list keeps 0.
                extra = end + static_cast<std::uint32_t>(tail.Size());
                // Length, list position within the block and count: 2 + 4 + 4 bytes, so the
                // entries start at 10.
                tail.U16(10).U32(10).U32(static_cast<std::uint32_t>(map.extra22.size()));
                Entries(tail, map.extra22, widths[7]);
            }
            records.U32(extra);
        }
    }
    // Replaces the zeros with as many bytes.
    section1.data = records.Get();
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        m.tables41[i].offset = end + static_cast<std::uint32_t>(tail.Size());
        tail.Append(arrays[i]);
    }
    if (index.header_text) {
        // The extra byte in the text's length leaves room for its closing zero.
        m.value_b = end + static_cast<std::uint32_t>(tail.Size());
        tail.Text(*index.header_text, index.header_text->size() + 1);
    }
    Bytes_t bytes = BuildMdr(m);
    // Every position in the tail was reckoned from the first build's size, so a different size now
    // would make all of them wrong.
    if (bytes.size() != end) {
        throw std::logic_error("the index's sections changed their size");
    }
    bytes.insert(bytes.end(), tail.Get().begin(), tail.Get().end());
    return bytes;
}

namespace {

MdrRaw_t Records(std::uint32_t record_size, std::uint32_t flags, Bytes_t data) {
    MdrRaw_t raw;
    raw.record_size = record_size;
    raw.flags = flags;
    raw.data = std::move(data);
    return raw;
}

// Leaves section 35 and the lists that go with it to the two callers, as they differ by version.
TrimIndex_t ExampleCommon() {
    TrimIndex_t index;
    Mdr_t& m = index.mdr;
    m.code_page = 1252;
    for (std::uint32_t i = 0; i < 6; ++i) {
        MdrMapLists_t map;
        map.id = 5001 + i;
        index.maps.push_back(map);
    }
    index.extra_blocks = true;
    // Type tables: records keyed by their first byte, or by their first
    // and last bytes (sections 4 and 32).
    m.raw[2] = Records(2, 0x200, {0x2F, 1, 0x30, 2, 0x31, 3});
    m.raw[3] = Records(2, 0x300, {0x10, 0xA0, 0x11, 0xA1});
    m.raw[4] = Records(3, 0x400, {0x42, 9, 0x01, 0x42, 9, 0x02, 0x43, 9, 0x01});
    m.raw[32] = Records(4, 0x3200, {0x0B, 7, 7, 0x05, 0x0C, 7, 7, 0x05});
    m.raw[33] = Records(2, 0x3300, {0x0A, 0xEE, 0x0B, 0xEF});
    // Sections 30 and 31 with their trailing blocks.
    m.raw[30] = RawSection(4, 3, 0x30);
    m.raw[30].companion = Bytes_t(9, 0x3C);
    m.raw[31] = RawSection(6, 2, 0x31);
    m.raw[31].companion = Bytes_t(5, 0x3D);
    // Section 17 of the source is rebuilt from the passes' groups.
    m.raw[17].data = Bytes_t(12, 0x17);
    m.raw[17].third = 0x1717;
    m.value_a = 0xAB00;

    // Section 39: 29-bit records with a second value, one optional value
    // and two 2-bit values; maps 1 to 6 in turn.
    index.layout39 = {10, 3, 3, 4, true, false, 2, 5};
    for (std::uint32_t i = 0; i < 14; ++i) {
        Mdr39Record_t r;
        r.first = 700 + i;
        r.second = i % 8;
        // 5 and 6 share no factor, so the maps come as 1, 6, 5, 4, 3, 2 and repeat; no map's
        // records lie side by side.
        r.map = 1 + (i * 5) % 6;
        r.optional1 = 15 - i % 16;
        r.value1 = i % 4;
        r.value2 = 3 - i % 4;
        r.rest = (i * 7) % 32;
        index.records39.push_back(r);
    }
    // Section 40: references to every record, to none and to the closing one.
    index.entries40 = {1, 2, 0, 3, 5, 8, 13, 14, 15, 0, 7};
    index.width40 = 1;
    index.word40 = 0x40;

    // Section 41: table 1 links runs of table 2; table 2 links within itself
    // (F1 set) and continues entries; table 3 has optional values and a tail.
    Mdr41Table_t t1;
    t1.layout.map = 3;
    t1.layout.link = 4;
    t1.layout.count = 3;
    t1.layout.kind = 5;
    t1.layout.values = 2;
    t1.layout.f1 = 0;
    t1.layout.tail = 3;
    // Columns are map, x1, x2, link, count, kind, v1, v2, f1, f2, tail. Link 6 with count 4 covers
    // entries 6 to 9, the end of table 2, so shortening that table breaks the run.
    t1.entries = {{2, 0, 0, 1, 3, 2, 1, 2, 0, 0, 5},
                  {2, 0, 0, 4, 2, 2, 3, 0, 0, 0, 1},
                  {3, 0, 0, 6, 4, 2, 0, 1, 0, 0, 2},
                  {4, 0, 0, 0, 0, 0, 2, 2, 0, 0, 7},
                  {5, 0, 0, 9, 1, 2, 1, 1, 0, 0, 0},
                  {6, 0, 0, 2, 5, 2, 0, 0, 0, 0, 6}};
    Mdr41Table_t t2;
    t2.layout.map = 3;
    t2.layout.link = 4;
    t2.layout.kind = 5;
    t2.layout.f1 = 1;
    t2.layout.tail = 2;
    // Links count from 1 and form loops: entries 1 and 3 link to each other, and entry 7 to
    // itself.
    t2.entries = {{1, 0, 0, 3, 0, 0, 0, 0, 1, 0, 1},  {1, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 2},
                  {2, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3},  {3, 0, 0, 8, 0, 0, 0, 0, 1, 0, 0},
                  {3, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 1}, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
                  {5, 0, 0, 7, 0, 0x10, 0, 0, 1, 0, 3}, {6, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0},
                  {2, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 1}};
    Mdr41Table_t t3;
    t3.layout.map = 3;
    t3.layout.optional = 5;
    t3.layout.has_x1 = true;
    t3.layout.has_x2 = true;
    t3.layout.values = 6;
    t3.layout.tail = 7;
    for (std::uint32_t i = 0; i < 10; ++i) {
        // Values reach the edges of their widths: 31 fills the 5 optional bits and 63 the 6 value
        // bits.
        t3.entries.push_back({1 + i % 6, i == 3 ? 31u : i, 20 + i, 0, 0, 0, i * 6, 63 - i, 0, 0, 100 + i});
    }
    index.tables41 = {t1, t2, t3};
    index.record_size41 = 24;
    return index;
}

}  // namespace

TrimIndex_t ExampleTrimIndex() {
    TrimIndex_t index = ExampleCommon();
    // Section 35 of the first version: plain records, listed per map.
    index.mdr.raw[35] = RawSection(1, 10, 0x1);
    // Map 1 lists records 1 and 7, while maps 5 and 6 list one each.
    for (std::uint32_t i = 0; i < 10; ++i) {
        index.maps[i % 6].lists[8].push_back(i + 1);
    }
    // An extra block whose section 22 list counts records of an empty section.
    index.maps[1].extra22 = {1, 2, 3};
    return index;
}

TrimIndex_t ExampleTrimIndexV2() {
    TrimIndex_t index = ExampleCommon();
    index.second_version = true;
    // Countries are the place level: no regions.
    index.mdr.raw[21] = Records(0, 0x800, {});
    index.mdr.raw[42] = RawSection(1, 5, 0x42);
    index.header_text = "Example set";
    // Section 36: 12 records of maps 1 to 6 in turn; section 35: one record
    // for each, listed by the map of its section 36 record.
    index.flags36 = 3;
    index.rest36 = 2;
    for (std::uint32_t i = 0; i < 12; ++i) {
        index.records36.push_back({1 + i % 6, i, 0, i % 4});
    }
    index.flags35 = 0x2;
    for (std::uint32_t i = 0; i < 12; ++i) {
        // 7 and 12 share no factor, so each section 36 record is named once, out of order: 0, 7,
        // 2, 9 and so on.
        const std::uint32_t number36 = (i * 7) % 12;
        index.records35.push_back({number36, 0x80 + i, i % 3 == 0});
        // Repeats the map rule of the section 36 loop above, and the two must change together:
        // record 7 belongs to map 2, index 7 % 6 = 1.
        index.maps[number36 % 6].lists[8].push_back(i + 1);
    }
    return index;
}

}  // namespace mpl::test
