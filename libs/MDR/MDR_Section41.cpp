// Section 41 and the bit-packed tables it describes: each table keeps the
// entries of the kept maps with their map number renumbered and narrowed,
// and every link between entries is re-aimed at the new numbering. Tables
// are rebuilt from the last to the first, so links into higher tables find
// their targets numbered; forward links within a table are patched in the
// output once their target has its number.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"
#include "impl/MDR_OutputFile.h"

#include <algorithm>

namespace mdr {

namespace {

constexpr std::uint32_t kFixedBytes = 20;

// An entry unpacked at full width. map, link, count and the 0x10 bit of kind may change on the way
// out; the rest, tail included, is copied.
struct Entry41_t {
    std::uint64_t map = 0, x1 = 0, x2 = 0, link = 0, count = 0, kind = 0, v1 = 0, v2 = 0, f1 = 0, f2 = 0;
    std::vector<std::uint64_t> tail;
};

struct Layout41_t {
    unsigned map, optional, values, link, kind, count, f1, f2;
    bool has_x1, has_x2;
    std::uint64_t tail;
};

// The order of reads is the order of fields in the packed entry and must match the writes in
// WriteSection41Table. Bits past the known fields go to tail in pieces of at most 32.
bool ReadEntry(BitReader_t& reader, const Layout41_t& l, Entry41_t& e) {
    bool ok = reader.Read(e.map, l.map) && (!l.has_x1 || reader.Read(e.x1, l.optional)) &&
              (!l.has_x2 || reader.Read(e.x2, l.optional)) && reader.Read(e.link, l.link) &&
              reader.Read(e.count, l.count) && reader.Read(e.kind, l.kind) && reader.Read(e.v1, l.values) &&
              reader.Read(e.v2, l.values) && reader.Read(e.f1, l.f1) && reader.Read(e.f2, l.f2);
    for (std::uint64_t left = l.tail; ok && left > 0;) {
        const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(left, 32));
        std::uint64_t piece = 0;
        ok = reader.Read(piece, n);
        e.tail.push_back(piece);
        left -= n;
    }
    return ok;
}

std::uint32_t Get32(const std::array<std::uint8_t, 20>& record, std::uint32_t offset) {
    return std::uint32_t(record[offset]) | (std::uint32_t(record[offset + 1]) << 8) |
           (std::uint32_t(record[offset + 2]) << 16) | (std::uint32_t(record[offset + 3]) << 24);
}

void Put32(std::array<std::uint8_t, 20>& record, std::uint32_t offset, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

// Writes the tables first, the last one lowest in the output, and their descriptors after them,
// because a descriptor's place, size and widths are known once its table is done. Returns the
// bytes written for both.
std::uint32_t Trimmer_t::WriteSection41(std::uint32_t position) {
    const std::uint32_t offset = Old32(600);
    const std::uint32_t size = Old32(604);
    const std::uint32_t recordSize = Old32(608);
    const std::uint32_t count = recordSize == 0 ? 0 : size / recordSize;
    const std::uint32_t fixed = std::min(recordSize, kFixedBytes);
    const std::uint32_t extra = recordSize > kFixedBytes ? recordSize - kFixedBytes : 0;
    const auto empty = [&] {
        SetNew32(600, position);
        SetNew32(604, 0);
        SetNew32(608, 0);
        SetNew32(612, 0);
        return 0u;
    };
    if (count == 0 || fixed == 0) {
        return empty();
    }
    // The format describes at most six tables.
    if (count > MDB_MDR41_TABLES) {
        throw Exception_t(__FILE__, __LINE__);
    }
    struct Record_t {
        std::array<std::uint8_t, 20> fixed = {};
        std::vector<std::uint8_t> extra;
    };
    std::vector<Record_t> records(count);
    TableNumbers_t numbers;
    std::uint32_t result = 0;
    // n-- > 0 lets an unsigned index run from count - 1 down to 0. numbers is carried from table
    // to table, so each later round can look up what the higher tables kept.
    for (std::uint32_t n = count; n-- > 0;) {
        Record_t& record = records[n];
        const std::int64_t at = std::int64_t(offset) + std::int64_t(n) * recordSize;
        // A record the source cannot deliver would leave the tables written
        // so far without their descriptors.
        ReadSource(at, record.fixed.data(), fixed);
        if (extra > m_state.file_size) {
            throw Exception_t(__FILE__, __LINE__);
        }
        record.extra.resize(extra);
        ReadSource(at + fixed, record.extra.data(), extra);
        const std::uint32_t g = WriteSection41Table(position, n + 1, record.fixed, numbers);
        result += g;
        position += g;
    }
    if (result == 0) {
        return empty();
    }
    SetNew32(600, position);
    SetNew32(604, recordSize * count);
    SetNew32(608, recordSize);
    SetNew32(612, Old32(612));
    for (std::uint32_t n = 0; n < count; ++n) {
        WriteOutput(n == 0 ? std::int64_t(position) : -1, records[n].fixed.data(), fixed);
        WriteOutput(-1, records[n].extra.data(), extra);
        result += recordSize;
    }
    return result;
}

// Copies one table's kept entries to position, patches record to match and adds the kept entries
// to numbers. table counts from 1. A table with no entries, or none kept, writes nothing, but its
// descriptor is still updated.
std::uint32_t Trimmer_t::WriteSection41Table(std::uint32_t position, std::uint32_t table,
                                             std::array<std::uint8_t, 20>& record, TableNumbers_t& numbers) {
    MDB_mdr41_set_type set;
    if (MDB_mdr41_read_all(&m_state, &set) != MDB_OK || table == 0 || table > set.count) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const MDB_mdr41_table_type& d = set.tables[table - 1];
    const std::uint32_t N = d.entry_count;
    const std::uint32_t B = d.bits_per_entry;
    Layout41_t layout;
    layout.link = d.widths[0];
    layout.kind = d.widths[1];
    layout.values = d.widths[2];
    layout.optional = d.widths[3];
    layout.map = d.widths[4];
    layout.count = d.widths[5];
    layout.f1 = d.widths[6];
    layout.f2 = d.widths[7];
    // The flags come in the reverse of the order in which the fields are packed: has_value[0]
    // belongs to x2, while x1 is stored first.
    layout.has_x2 = d.has_value[0] != 0;
    layout.has_x1 = d.has_value[1] != 0;
    const std::uint64_t used = std::uint64_t(layout.map) + (layout.has_x1 ? layout.optional : 0) +
                               (layout.has_x2 ? layout.optional : 0) + layout.link + layout.count + layout.kind +
                               2 * std::uint64_t(layout.values) + layout.f1 + layout.f2;
    if (N != 0 && used > B) {
        throw Exception_t(__FILE__, __LINE__);
    }
    layout.tail = N == 0 ? 0 : B - used;
    const unsigned mapBits = BitsFor(KeptMapCount());

    BitReader_t reader;
    if (N != 0 && !reader.Open(m_indexFile, std::uint64_t(d.offset) * 8)) {
        throw Exception_t(__FILE__, __LINE__);
    }
    BitWriter_t writer;
    ByteWindow_t& bytes = writer.Bytes();
    PendingLinks_t pending;
    // last is the newest entry that starts a run, kept or dropped; lastKept is the newest such
    // entry that was kept. They differ while the current run's start is a dropped entry: with
    // entry 1 kept, 2 dropped and 3 a kept continuation, last is 2 and lastKept 1, so 3 loses its
    // 0x10 bit.
    std::uint32_t last = 0;
    std::uint32_t lastKept = 0;
    for (std::uint32_t i = 1; i <= N; ++i) {
        Entry41_t e;
        if (!ReadEntry(reader, layout, e)) {
            throw Exception_t(__FILE__, __LINE__);
        }
        const bool continues = (e.kind & 0x10) != 0;
        if (e.map > 0xFFFFFFFF || !IsMapKept(static_cast<std::uint32_t>(e.map))) {
            if (!continues) {
                last = i;
            }
            continue;
        }
        const std::uint32_t linked = static_cast<std::uint32_t>(e.kind & 7);
        std::uint64_t newLink = 0;
        std::uint64_t newCount = 0;
        // The low three bits of kind name the table the link points into. Range turns the old
        // first entry and count into the new first number and how many of them were kept.
        if (linked != 0) {
            const auto [first, kept] = numbers.Range(linked, e.link, e.count);
            newLink = first;
            newCount = kept;
        }
        // With f1 or f2 set, the link names an entry of this same table and replaces the result
        // above. Find gives 0 for an entry without a number, whether it lies ahead or was dropped.
        const bool ownTable = e.link != 0 && (e.f1 != 0 || e.f2 != 0);
        std::uint64_t linkBit = 0;
        if (ownTable) {
            newLink = numbers.Find(table, e.link);
        }
        std::uint64_t newKind = e.kind;
        // A continuation of an entry that was dropped starts an entry anew.
        if (continues && lastKept != last) {
            newKind &= ~std::uint64_t(0x10);
        }
        writer.Put(NewMapNumber(static_cast<std::uint32_t>(e.map)), mapBits);
        if (layout.has_x1) writer.Put(e.x1, layout.optional);
        if (layout.has_x2) writer.Put(e.x2, layout.optional);
        // Noted before the link is put, as it marks where the field starts, counted in bits from
        // the start of the table.
        linkBit = writer.TotalBits();
        writer.Put(newLink, layout.link);
        writer.Put(newCount, layout.count);
        writer.Put(newKind, layout.kind);
        writer.Put(e.v1, layout.values);
        writer.Put(e.v2, layout.values);
        writer.Put(e.f1, layout.f1);
        writer.Put(e.f2, layout.f2);
        std::uint64_t left = layout.tail;
        for (std::uint64_t piece : e.tail) {
            const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(left, 32));
            writer.Put(piece, n);
            left -= n;
        }
        // Bit 77 of the table becomes byte position + 9 and shift 5. Links to the same entry share
        // one key and are patched together.
        if (ownTable && newLink == 0) {
            // Patched once the entry it names has its number.
            pending[{table, e.link}].push_back({position + linkBit / 8, static_cast<unsigned>(linkBit % 8)});
        }
        if (bytes.Held() > 4096) {
            while (bytes.Held() > 4096) {
                WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(), 4096);
                bytes.Drop(4096);
            }
            // Resolving after the blocks are dropped lets the window's Dropped tell which links
            // start in the file and which are still in memory.
            ResolveTableLinks(numbers, pending, layout.link, &bytes, position);
            ReportProgressIfChanged(position + static_cast<std::uint32_t>(bytes.Dropped()));
        }
        if (!continues) {
            last = i;
            lastKept = i;
        }
        numbers.Add(table, i);
    }
    writer.Pad();
    if (bytes.Held() > 0) {
        WriteOutput(std::int64_t(position) + std::int64_t(bytes.Dropped()), bytes.Data(),
                    static_cast<std::uint32_t>(bytes.Held()));
        // Empties the window so that the final patches go to the file. Links whose entry was
        // dropped find no number and stay 0.
        bytes.Drop(bytes.Held());
    }
    ResolveTableLinks(numbers, pending, layout.link, &bytes, position);
    const std::uint32_t written = static_cast<std::uint32_t>(bytes.size());
    ReportProgressIfChanged(position + written);

    // The descriptor takes the new place, size, entry width and map width in turn; the map width
    // sits in the low six bits of the word at 12.
    Put32(record, 0, position);
    Put32(record, 4, written);
    Put32(record, 8, B + mapBits - layout.map);
    Put32(record, 12, (Get32(record, 12) & ~63u) | mapBits);
    // Clears bits 11 to 22 and puts the f1 and f2 widths back, six bits each.
    const std::uint32_t q = Get32(record, 16) & ~(0xFFFu << 11);
    Put32(record, 16, q | (std::uint32_t(layout.f1) << 11) | (std::uint32_t(layout.f2) << 17));
    return written;
}

// Fills in the links whose target has a number by now and removes them from pending; the others
// wait for a later call. Patching moves the output position, so it is saved first and restored at
// the end.
void Trimmer_t::ResolveTableLinks(const TableNumbers_t& numbers, PendingLinks_t& pending, unsigned link_width,
                                  ByteWindow_t* window, std::uint64_t base) {
    const std::uint32_t resume = OutputPosition();
    for (auto link = pending.begin(); link != pending.end();) {
        const std::uint32_t number = numbers.Find(link->first.first, link->first.second);
        if (number == 0) {
            ++link;
            continue;
        }
        for (const auto& [byte, shift] : link->second) {
            if (window != nullptr && byte >= base + window->Dropped()) {
                // Not written out yet: patched where it is held.
                const std::uint64_t first = (byte - base) * 8 + shift;
                // The window is indexed from the start of the table, not from the first held byte.
                // Bits are set or cleared one at a time, lowest first, as the field may start
                // inside a byte and run over several.
                for (unsigned k = 0; k < link_width; ++k) {
                    std::uint8_t& held = (*window)[(first + k) / 8];
                    const std::uint8_t bit = static_cast<std::uint8_t>(1u << ((first + k) % 8));
                    // Bits from 32 up are cleared, as shifting a 32-bit number that far is
                    // undefined.
                    held = (k < 32 && ((number >> k) & 1u) != 0) ? (held | bit) : (held & ~bit);
                }
            } else {
                WriteBitField(byte, shift, number, link_width);
            }
        }
        link = pending.erase(link);
    }
    Output().Seek(resume);
}

}  // namespace mdr
