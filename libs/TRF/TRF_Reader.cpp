/*
 * Decodes the source's bit-packed records and raises when a read fails. OpenBits hands out the bit
 * readers, fed from bytes that a SourceBytes_t holds on this thread or else through the file
 * hooks. ReadMapInfoBlock takes the flags, settles the record size and then steps from one record
 * start to the next; when the records store no map index, it searches the map table by file
 * position. Label lists are either gathered into the shared set or skipped, and both paths must
 * agree on the bit layout.
 */
#include "TRF_Reader.h"

#include "TRF_Assert.h"

#include "MPL_MdbHooks.h"
#include "impl/TRF_Fields.h"

#include <algorithm>

namespace trf {

namespace {

// n bits into a field; failed tells whether the data had ended.
template <typename Value_t>
void ReadField(MDB_bit_buffer_type& bits, std::uint32_t n, Value_t& value, bool& failed) {
    std::uint32_t read = 0;
    // Each call overwrites failed, so a caller must test it before the next read or an earlier
    // failure is lost.
    failed = !ReadBits(bits, n, read);
    value = static_cast<Value_t>(read);
}

// The byte at which the next unread bit starts.
std::uint32_t BytePosition(const MDB_bit_buffer_type& bits) {
    // The position counts bytes already taken into the word, so the whole bytes still unread there
    // are taken off: position 104 with 16 unread bits gives 102.
    return bits.position - std::min<std::uint32_t>(bits.bit_count, 32) / 8;
}

// Goes on reading at a file position with nothing buffered: within the
// window when it holds the position, else through a refill.
void MoveTo(MDB_bit_buffer_type& bits, std::uint64_t target) {
    // Tested while still 64 bits wide, so that a start near the top plus a record size cannot wrap
    // to a low position in the cast.
    if (target > kLastPosition) {
        TRF_RAISE("Can't move to next map info record");
    }
    const auto position = static_cast<std::uint32_t>(target);
    // Only a forward move is made in place. When the word was filled past the record's end, say to
    // 112 with the next record at 110, the target lies behind the position and the refill sets the
    // cursor anew.
    if (bits.cursor != nullptr && position >= bits.position && position < bits.limit) {
        bits.cursor += position - bits.position;
        bits.position = position;
    } else {
        bits.position = position;
        if (bits.refill != nullptr) {
            bits.refill(&bits);
        } else {
            bits.cursor = nullptr;
        }
    }
    // The buffered bits belong to the old place; if they stayed, the next read would return them
    // before any byte of the target.
    bits.bit_count = 0;
    bits.word = 0;
    if (bits.cursor == nullptr) {
        TRF_RAISE("Can't move to next map info record");
    }
}

// The record size of a map info block under the header flags; reads the
// byte after the flags when the rule calls for one.
std::uint32_t MapInfoRecordSize(const MDB_trf_type& trf, MDB_bit_buffer_type& bits, std::uint16_t flags,
                                std::uint8_t& extra_size) {
    // Four bits hold the size minus one, so 1 to 16. With header flag 2 set, 16 means that a byte
    // with the excess follows: a byte of 4 gives a size of 20.
    const std::uint32_t coded = ((flags >> 11) & 0xF) + 1u;
    std::uint8_t byte = 0;
    if ((trf.header_flags & 2) != 0) {
        if (coded != 16) {
            return coded;
        }
        if (MDB_bitbuf_read_bytes(&bits, &byte, 1) != MDB_OK) {
            TRF_RAISE("Can't read extra map info size byte in location info record");
        }
        // Only this path sets extra_size; on the others the caller's value stays as it was.
        extra_size = byte;
        return byte + 16u;
    }
    // Older files: the size follows from the widths, counted in 8 bits.
    const std::uint32_t aseg = ((flags >> 1) & 0x1F) + 1u;
    const std::uint32_t box = ((flags >> 6) & 0x1F) + 1u;
    const std::uint32_t indexBits = (flags & 1) != 0 ? Bits(trf.map_count) : 0;
    // The 2 stands for the last flag and the direction bit. With no index, a 16-bit link id, aseg
    // 8 and box 8 the sum is 16 + 16 + 32 + 2 = 66 bits, so 9 bytes. The mask makes a sum of 260
    // count as 4.
    const std::uint32_t fieldBits = (indexBits + trf.link_id_width + 2 * aseg + 4 * box + 2) & 0xFF;
    const std::uint32_t computed = (fieldBits + 7) / 8;
    std::uint32_t read = coded;
    // A computed size of exactly 16 has no extra byte here, unlike in the branch above, so reading
    // one would shift all the records that follow.
    if (coded == 16 && computed != 16) {
        if (MDB_bitbuf_read_bytes(&bits, &byte, 1) != MDB_OK) {
            TRF_RAISE("Failed to read map info size");
        }
        read = byte + 16u;
    }
    if (read != computed) {
        TRF_RAISE("Invalid map info size in source TRF file");
    }
    return read;
}

// ------------------------------------------------------------- map lookup

struct Lookup_t {
    const MDB_trf_type* trf = nullptr;
    const std::uint8_t* table = nullptr;
    std::uint32_t position = 0;
    // What stopped the search, raised once it is back.
    const char* error = nullptr;
};

// The start of map i's run in the info section, or false when its info
// offset does not lie in the table.
bool RunStart(Lookup_t& lookup, std::uint32_t i, std::uint64_t& start) {
    const MDB_trf_type& trf = *lookup.trf;
    // The run's start stands at the front of the map record, in as many bytes as info_size needs:
    // 0x12345 takes 3.
    const std::uint32_t width = Bytes(trf.info_size);
    const std::uint64_t record = std::uint64_t(i) * trf.map_record_size;
    // Tests the end of the bytes to be read and not just the index, since a record narrower than
    // width would let the last map read past the table.
    if (record + width > std::uint64_t(trf.map_record_size) * trf.map_count) {
        lookup.error = "Invalid size for offset";
        return false;
    }
    start = std::uint64_t(trf.info_offset) + MDB_get_le(lookup.table + record, width);
    return true;
}

// Told from the position's side: Lower means that it lies before the tested map's run. Stop goes
// with a text in the lookup's error.
enum : int { Match = 0, Lower = 1, Higher = 2, Stop = 3 };

// Whether the reader position lies in map i's run.
int CompareRun(void* user, std::int32_t index) {
    Lookup_t& lookup = *static_cast<Lookup_t*>(user);
    if (index < 0 || index >= lookup.trf->map_count) {
        lookup.error = "Index out of range in map table";
        return Stop;
    }
    const auto i = static_cast<std::uint32_t>(index);
    std::uint64_t start = 0;
    if (!RunStart(lookup, i, start)) {
        return Stop;
    }
    if (lookup.position < start) {
        return Lower;
    }
    // No next start bounds the last map, so every position from its own start on matches.
    if (i + 1 == lookup.trf->map_count) {
        return Match;
    }
    std::uint64_t next = 0;
    if (!RunStart(lookup, i + 1, next)) {
        return Stop;
    }
    // The end is exclusive, so of two maps with the same start the first never matches: starts
    // 100, 100 and 140 give position 120 to the second map. The search relies on starts that do
    // not descend.
    return lookup.position < next ? Match : Higher;
}

// Marks the map table copy in use for the lookup, unless someone else has.
class MapTableInUse_t {
public:
    explicit MapTableInUse_t(MDB_trf_type& trf) : m_trf(trf) {
        if (trf.map_table_in_use == nullptr) {
            if (trf.map_table == nullptr) {
                TRF_RAISE("Failed to get lock on map location cache buffer");
            }
            trf.map_table_in_use = trf.map_table;
            m_set = true;
        }
    }
    ~MapTableInUse_t() {
        if (m_set) {
            m_trf.map_table_in_use = nullptr;
        }
    }
    MapTableInUse_t(const MapTableInUse_t&) = delete;
    MapTableInUse_t& operator=(const MapTableInUse_t&) = delete;

private:
    MDB_trf_type& m_trf;
    // True only when this object made the mark; a mark found in place is left for its holder to
    // clear.
    bool m_set = false;
};

// The map table position whose run holds the file position.
std::uint32_t FindMap(MDB_trf_type& trf, std::uint32_t position) {
    // Lives to the end of the function, so the mark is also cleared when one of the raises below
    // leaves it.
    const MapTableInUse_t inUse(trf);
    Lookup_t lookup;
    lookup.trf = &trf;
    lookup.table = trf.map_table_in_use;
    lookup.position = position;
    std::int32_t found = 0;
    const std::int32_t matches = MDB_binary_search(CompareRun, &lookup, 0, std::int32_t(trf.map_count) - 1, &found);
    // Looked at before the match count, so a stopped search raises its own text instead of the
    // general one.
    if (lookup.error != nullptr) {
        throw Assert_t(lookup.error, __FILE__, __LINE__);
    }
    if (matches != 1) {
        TRF_RAISE("Problem locating map id by binary search");
    }
    return static_cast<std::uint32_t>(found);
}

// The fields of a map info record after its last flag and map index.
void ReadMapInfo(const MDB_trf_type& trf, MDB_bit_buffer_type& bits, std::uint16_t flags,
                 InfoRecordBase_t::MapInfo_t& record) {
    // Both widths are stored minus one and so range from 1 to 32 bits: flags 0x01CE give 8 for
    // each.
    const std::uint32_t aseg = ((flags >> 1) & 0x1F) + 1u;
    const std::uint32_t box = ((flags >> 6) & 0x1F) + 1u;
    bool failed = false;
    ReadField(bits, 1, record.direction, failed);
    if (failed) {
        TRF_RAISE("Can't read direction bit in map info record");
    }
    ReadField(bits, trf.link_id_width, record.link_id, failed);
    if (failed) {
        TRF_RAISE("Can't read link id in map info record");
    }
    ReadField(bits, aseg, record.start_aseg, failed);
    if (failed) {
        TRF_RAISE("Can't get starting aseg idx for map info record");
    }
    ReadField(bits, aseg, record.end_aseg, failed);
    if (failed) {
        TRF_RAISE("Can't get ending aseg for map info record");
    }
    for (std::uint32_t& value : record.box) {
        ReadField(bits, box, value, failed);
        if (failed) {
            TRF_RAISE("Can't get bounding box value for map info");
        }
    }
}

// The bytes the thread's current run holds (innermost first).
thread_local const SourceBytes_t* t_sourceBytes = nullptr;

// Sources larger than this are read through the hooks.
constexpr std::uint32_t kLargestHeldSource = 256u * 1024 * 1024;

}  // namespace

// Keeps the handle by address and the object that was current on this thread, so nested objects
// must end on the same thread in the reverse order of their making.
SourceBytes_t::SourceBytes_t(const MDB_trf_type& trf) : m_trf(&trf), m_outer(t_sourceBytes) {
    // The seek to the end gives the size. A result of zero or less, or one above the limit, leaves
    // m_bytes empty, and OpenBits then passes this object over.
    const std::int32_t end = mpl::MdbFileSeek(trf.file, 0, 2);
    if (end > 0 && static_cast<std::uint32_t>(end) <= kLargestHeldSource) {
        m_bytes.resize(static_cast<std::uint32_t>(end));
        constexpr std::uint32_t kChunk = 1024 * 1024;
        for (std::uint32_t at = 0; at < m_bytes.size(); at += kChunk) {
            const std::uint32_t n = std::min<std::uint32_t>(kChunk, static_cast<std::uint32_t>(m_bytes.size()) - at);
            if (MDB_read_at(trf.file, at, m_bytes.data() + at, n) != MDB_OK) {
                // Read through the hooks, which report the failure where it
                // matters.
                m_bytes.clear();
                break;
            }
        }
    }
    // Done even when no bytes are held, because the destructor restores the outer object in either
    // case.
    t_sourceBytes = this;
}

SourceBytes_t::~SourceBytes_t() { t_sourceBytes = m_outer; }

void SourceBytes_t::Refill(MDB_bit_buffer_type* bits) {
    const auto* source = reinterpret_cast<const SourceBytes_t*>(bits->context);
    const std::vector<std::uint8_t>& bytes = source->m_bytes;
    // A null cursor means that there is nothing to read, so it stays null for a position at or
    // past the end.
    bits->cursor = nullptr;
    if (bits->position < bytes.size()) {
        bits->cursor = bytes.data() + bits->position;
        // The limit is a file position like bits->position, not a count from the cursor; here the
        // window reaches to the end of the source.
        bits->limit = static_cast<std::uint32_t>(bytes.size());
    }
}

int OpenBits(const MDB_trf_type& trf, std::uint32_t position, MDB_bit_buffer_type& bits) {
    // Goes from the innermost object outwards, so an inner run over another handle does not hide
    // the bytes held for this one.
    for (const SourceBytes_t* source = t_sourceBytes; source != nullptr; source = source->m_outer) {
        if (source->m_trf == &trf && !source->m_bytes.empty()) {
            // No file is passed, as Refill works from memory alone. The reader keeps a plain
            // pointer to the source object and must not be used once that object is gone.
            return MDB_bitbuf_open_with(fil::FilePtr_t(), position, 0, &SourceBytes_t::Refill,
                                        reinterpret_cast<std::uintptr_t>(source), &bits);
        }
    }
    return MDB_bitbuf_open(trf.file, position, 0, &bits);
}

std::uint32_t Bits(std::uint32_t n) {
    std::uint32_t bits = 1;
    // The bound keeps the shift below 32, beyond which it would be undefined. For n = 256 the
    // shift by 8 still leaves 1, so the result is 9.
    while (bits < 32 && (n >> bits) != 0) {
        ++bits;
    }
    return bits;
}

std::uint32_t Bytes(std::uint32_t n) { return n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4; }

void ReadHeader(const MDB_trf_type& trf, Header_t& header) {
    header.fill(0);
    std::uint8_t length[2] = {};
    if (MDB_read_at(trf.file, 0, length, sizeof length) != MDB_OK) {
        TRF_RAISE("Failed to get header size from TRF file");
    }
    const std::uint32_t taken = std::min<std::uint32_t>(MDB_get_le(length, 2), HeaderSize);
    // A header length of 0 skips the read and leaves the header all zero.
    if (taken != 0 && MDB_read_at(trf.file, 0, header.data(), taken) != MDB_OK) {
        TRF_RAISE("Can't get TRF header from TRF file");
    }
}

void ReadMapIds(const MDB_trf_type& trf, std::vector<std::uint32_t>& ids) {
    ids.resize(trf.map_count);
    for (std::uint32_t i = 0; i < trf.map_count; ++i) {
        // The map id is the record's last four bytes.
        const std::uint64_t end = trf.map_table_offset + std::uint64_t(i + 1) * trf.map_record_size;
        std::uint8_t bytes[4] = {};
        // The size is tested first: in a record under 4 bytes the id would begin before the record
        // itself.
        if (trf.map_record_size < 4 || end > kLastPosition ||
            MDB_read_at(trf.file, static_cast<std::uint32_t>(end - 4), bytes, sizeof bytes) != MDB_OK) {
            TRF_RAISE("Error reading map id from TRF file");
        }
        ids[i] = MDB_get_le(bytes, 4);
    }
}

void GetCountry(const MDB_trf_type& trf, std::uint16_t index, MDB_trf_country_type& country) {
    // The lookup takes the record number from this field, so it must be set before the call.
    country.index = index;
    if (MDB_trf_get_country(&trf, &country) != MDB_OK) {
        TRF_RAISE("Failed to get country record from TRF file");
    }
    // From here on the three offsets count from the location section, so a caller that needs a
    // file position has to add location_offset again.
    country.point_table_offset -= trf.location_offset;
    country.road_table_offset -= trf.location_offset;
    country.area_table_offset -= trf.location_offset;
}

void ReadSizedReference(MDB_bit_buffer_type& bits, std::uint32_t n, std::uint32_t& value) {
    std::uint32_t read = 0;
    if (MDB_trf_read_sized(&bits, n, &read) != MDB_OK) {
        TRF_RAISE("Failed to read in variable sized index");
    }
    value = read + 1;
}

void ReadMapInfoBlock(MDB_trf_type& trf, MDB_bit_buffer_type& bits, std::uint16_t& flags,
                      std::uint8_t& extra_size, std::uint32_t& record_size,
                      std::vector<InfoRecordBase_t::MapInfo_t>& records) {
    std::uint8_t word[2] = {};
    if (MDB_bitbuf_read_bytes(&bits, word, sizeof word) != MDB_OK) {
        TRF_RAISE("Can't read map info flags in location info record");
    }
    flags = static_cast<std::uint16_t>(MDB_get_le(word, 2));
    // Must come before the first record, as it may consume the extra size byte that stands between
    // the flags and the records.
    record_size = MapInfoRecordSize(trf, bits, flags, extra_size);

    bool runKnown = false;
    std::uint32_t runMap = 0;
    for (;;) {
        // Taken before the last flag is read, because the next record is found from this one's
        // start and not from where its fields end: a record at 100 with size 12 is followed at 112
        // even if its fields stop at 110.
        const std::uint32_t start = BytePosition(bits);
        InfoRecordBase_t::MapInfo_t record;
        bool failed = false;
        bool last = false;
        ReadField(bits, 1, last, failed);
        if (failed) {
            TRF_RAISE("Can't read termination bit for map info record");
        }
        if ((flags & 1) != 0) {
            // The width must match the index bits counted in MapInfoRecordSize, or the older
            // files' size check no longer describes what is read here.
            ReadField(bits, Bits(trf.map_count), record.map_index, failed);
            if (failed) {
                TRF_RAISE("Can't read map index in map info record");
            }
        } else {
            // One search serves the whole block, since its records all get the same map.
            if (!runKnown) {
                // Where the reader stands: past the word that held the flag.
                runMap = FindMap(trf, bits.position);
                runKnown = true;
            }
            record.map_index = runMap;
        }
        ReadMapInfo(trf, bits, flags, record);
        records.push_back(record);
        // A block may end its file: only a record that follows is sought.
        if (last) {
            return;
        }
        MoveTo(bits, std::uint64_t(start) + record_size);
    }
}

void ReadLabelList(const MDB_trf_type& trf, MDB_bit_buffer_type& bits, std::uint8_t& width_code,
                   InfoRecordBase_t::LabelList_t& labels, LabelSet_t& set, bool pad, LabelKind_t kind) {
    bool failed = false;
    ReadField(bits, 2, width_code, failed);
    const std::uint32_t offsetBits = Bits(trf.label_size);
    while (!failed) {
        std::uint8_t language = 0;
        std::uint32_t offset = 0;
        bool last = false;
        // With width code 0 no language is stored and it stays 0; codes 1 to 3 give 2, 4 or 6
        // bits.
        if (width_code != 0) {
            ReadField(bits, 2u * width_code, language, failed);
        }
        if (!failed) {
            ReadField(bits, offsetBits, offset, failed);
        }
        if (failed) {
            break;
        }
        if (kind != LabelKind_t::Plain && kind != LabelKind_t::RoadMain) {
            TRF_RAISE("Unrecognized label type");
        }
        // The label joins the set and the list before its last flag is read, so a failure at that
        // flag leaves it in both when the error is raised.
        labels.push_back(set.Insert(offset, language, kind));
        ReadField(bits, 1, last, failed);
        if (!failed && last) {
            if (pad) {
                // Drops the unread rest of the current byte and keeps the whole bytes buffered
                // after it: 13 unread bits become 8.
                bits.bit_count &= ~7u;
            }
            return;
        }
    }
    TRF_RAISE("Failed to read in labels for location info record");
}

// The set is not touched, so labels named only by skipped lists are never copied.
void SkipLabelList(const MDB_trf_type& trf, MDB_bit_buffer_type& bits, bool pad) {
    std::uint8_t width = 0;
    bool failed = false;
    ReadField(bits, 2, width, failed);
    // Language, offset and last flag of each label.
    const std::uint32_t labelBits = 2u * width + Bits(trf.label_size) + 1;
    while (!failed) {
        std::uint32_t fields = 0;
        // A label can take 6 + 32 + 1 = 39 bits, more than one read gives; it is then read as 32
        // and 7.
        std::uint32_t skipped = labelBits;
        // Up to 32 bits at a time; the last flag is the top one read.
        while (skipped > 32 && !failed) {
            ReadField(bits, 32, fields, failed);
            skipped -= 32;
        }
        if (!failed) {
            ReadField(bits, skipped, fields, failed);
        }
        // For width code 1 and a label section of 1000 bytes a label has 2 + 10 + 1 = 13 bits, so
        // its last flag is bit 12.
        if (!failed && (fields >> (skipped - 1)) != 0) {
            if (pad) {
                bits.bit_count &= ~7u;
            }
            return;
        }
    }
    TRF_RAISE("Failed to read in labels for location info record");
}

void ReadLabelString(MDB_bit_buffer_type& bits, std::string& text) {
    text.clear();
    for (;;) {
        char c = 0;
        // Data that ends before a zero byte raises, so an unterminated string is never returned as
        // a label.
        if (MDB_bitbuf_read_bytes(&bits, &c, 1) != MDB_OK) {
            TRF_RAISE("Can't get character for label from old trf");
        }
        if (c == '\0') {
            return;
        }
        text.push_back(c);
    }
}

}  // namespace trf
