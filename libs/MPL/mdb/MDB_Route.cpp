// unity: alone (file-local names that another test source of its program defines too)
// The routing node subfile: the node index, node block headers, class
// entries, links and node records, the walk along a road from node to node,
// and the small most-recently-used caches of recent look-ups.

#include "MDB_Reads.h"

#include <algorithm>

using namespace mdb::detail;

namespace {

// The fixed part of a header is 19 bytes; a twentieth, at h[19], belongs to it when bit 0x800 of
// the flags is set.
constexpr std::uint32_t kBlockHeaderMax = 20;
// A node's link list holds at most this many entries (the link byte's range).
constexpr std::uint32_t kMaxLinkEntries = 256;

// Two scales are in use. Block keys are shifted by this amount and node offsets by NodeShift, and
// both give byte offsets inside section 5, so a key and a node offset can be compared only after
// shifting.
std::uint32_t BlockShift(const MDB_nod_info_type& nod) { return nod.bytes33[0]; }
std::uint32_t NodeShift(const MDB_nod_info_type& nod) { return nod.bytes33[1]; }

// value << shift, or false when it leaves the 32-bit positions.
bool Shifted(std::uint32_t value, std::uint32_t shift, std::uint32_t* out) {
    // A shift of 32 or more leaves room for zero alone, and handling it here keeps the 64-bit
    // shift below in its defined range. With a shift of 8, 0xFFFFFF gives 0xFFFFFF00 and passes,
    // while 0x1000000 gives 0x100000000 and is refused.
    if (shift >= 32) {
        *out = 0;
        return value == 0;
    }
    const std::uint64_t v = std::uint64_t(value) << shift;
    if (v > 0xFFFFFFFFu) {
        return false;
    }
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// A position inside node section 5 and the file: relative must lie below
// the section's size.
bool InSection5(const MDB_nod_info_type& nod, std::uint64_t relative, std::uint32_t* position) {
    // The offset arrives in 64 bits, so a caller may add a node's size to a 32-bit offset and
    // still have the sum compared here without wrapping.
    if (relative >= nod.section5.size) {
        return false;
    }
    return Position(nod.section5.position, 1, relative, position) && *position < FileSize(nod.file);
}

// Reads the file knows cannot be had fail without asking it.
int ReadNod(const MDB_nod_info_type& nod, std::uint32_t position, void* buffer, std::uint32_t length) {
    return ReadWithin(nod.file, FileSize(nod.file), position, buffer, length);
}

// ---------------------------------------------------------------- caches

template <typename Value_t>
void StartUse(MDB_nod_cache_type<Value_t>& cache) {
    if (cache.moving != 0) {
        // An interrupted reorder: nothing in the cache can be trusted.
        for (std::uint32_t& key : cache.keys) key = MDB_NOD_NO_KEY;
        // Cleared only after all keys are gone, so an interruption during the clearing makes the
        // next use clear them again.
        cache.moving = 0;
    }
}

// Moves entry i to the front.
template <typename Value_t>
void ToFront(MDB_nod_cache_type<Value_t>& cache, int i) {
    // The flag is raised before the first slot changes and lowered after the last, so a move
    // broken off halfway is noticed by StartUse at the next use. Moving entry 2 of A, B, C gives
    // C, A, B.
    cache.moving = 1;
    // Key and value are copied out first because the loop overwrites slot i on its first pass.
    const std::uint32_t key = cache.keys[i];
    const Value_t value = cache.values[i];
    for (int k = i; k > 0; --k) {
        cache.keys[k] = cache.keys[k - 1];
        cache.values[k] = cache.values[k - 1];
    }
    cache.keys[0] = key;
    cache.values[0] = value;
    cache.moving = 0;
}

// Looks up by key and a further test, since one key may stand in several slots: the class cache
// holds different link ranges of one block under the same key. A hit moves to the front; a miss
// leaves *value as it was.
template <typename Value_t, typename Match_t>
bool Find(MDB_nod_cache_type<Value_t>& cache, std::uint32_t key, Value_t* value, Match_t match) {
    StartUse(cache);
    for (int i = 0; i < MDB_NOD_CACHE_SIZE; ++i) {
        // The first test keeps an empty slot from answering a look-up whose key happens to equal
        // MDB_NOD_NO_KEY.
        if (cache.keys[i] != MDB_NOD_NO_KEY && cache.keys[i] == key && match(cache.values[i])) {
            ToFront(cache, i);
            *value = cache.values[0];
            return true;
        }
    }
    return false;
}

template <typename Value_t>
bool Find(MDB_nod_cache_type<Value_t>& cache, std::uint32_t key, Value_t* value) {
    return Find(cache, key, value, [](const Value_t&) { return true; });
}

// Overwrites the last slot, the one longest unused, and moves it to the front. Nothing here looks
// for an equal entry already present, so call it only after a look-up has missed, as the callers
// here do.
template <typename Value_t>
void Insert(MDB_nod_cache_type<Value_t>& cache, std::uint32_t key, const Value_t& value) {
    StartUse(cache);
    cache.keys[MDB_NOD_CACHE_SIZE - 1] = key;
    cache.values[MDB_NOD_CACHE_SIZE - 1] = value;
    ToFront(cache, MDB_NOD_CACHE_SIZE - 1);
}

// ---------------------------------------------------------------- index

int ReadIndexKey(MDB_nod_info_type* nod, std::uint32_t entry, std::uint32_t* key) {
    // Keys are 1 to 4 bytes wide, as the low two bits of the entry word say: 0 means one byte, 3
    // means four. The width can therefore not exceed the buffer b.
    const std::uint32_t width = (nod->section6_entry_word & 3) + 1;
    std::uint32_t at = 0;
    if (!Position(nod->section6.position, entry, nod->section6.record_size, &at)) {
        return MDB_FAIL;
    }
    std::uint8_t b[4] = {};
    const int rc = ReadNod(*nod, at, b, width);
    *key = Le(b, width);
    return rc;
}

// The number of binary digits of a value; 1 for 0 and 1.
std::uint32_t Digits(std::uint32_t value) {
    // For 5 the loop goes 5, 2, 1 and returns 3. MDB_nod_link_read uses this as the width of a
    // field that must hold any index from 0 to the given count.
    std::uint32_t digits = 1;
    while (value > 1) {
        value >>= 1;
        ++digits;
    }
    return digits;
}

// Fields of width zero do occur, such as a link's node part when its width is 0. They yield 0
// without touching the reader.
int ReadBits(MDB_bit_buffer_type* bits, std::uint32_t n, std::uint32_t* value) {
    if (n == 0) {
        *value = 0;
        return MDB_OK;
    }
    return MDB_bitbuf_read_bits(bits, value, n);
}

// Takes at most 32 bits at a time, so longer stretches need several reads: the 128 bits of the
// longest attribute take four.
int SkipBits(MDB_bit_buffer_type* bits, std::uint32_t n) {
    std::uint32_t ignored = 0;
    while (n > 0) {
        const std::uint32_t step = std::min<std::uint32_t>(n, 32);
        const int rc = MDB_bitbuf_read_bits(bits, &ignored, step);
        if (rc != MDB_OK) {
            return rc;
        }
        n -= step;
    }
    return MDB_OK;
}

// Flipping the sign bit and then subtracting it spreads the sign upwards. For 12 bits, 0xFFF
// becomes 0x7FF, and 0x7FF - 0x800 is -1. Widths of 0, or of 32 and more, have nothing to extend
// and pass through.
std::int32_t SignExtend(std::uint32_t value, std::uint32_t bits) {
    if (bits == 0 || bits >= 32) {
        return static_cast<std::int32_t>(value);
    }
    const std::uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

// Rounds to the top t bits, halves going up. With t = 24, half is 0x80, so 0x12345680 becomes
// 0x12345700. A t above l would ask for more bits than the coordinate carries, so the value stays
// unchanged. The sum is unsigned and may wrap round.
std::int32_t Rounded(std::int32_t value, std::uint32_t t, std::uint32_t l) {
    if (t == 0 || t > l || t >= 32) {
        return value;
    }
    const std::uint32_t half = 1u << (31 - t);
    const std::uint32_t mask = ~((half << 1) - 1);
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(value) + half) & mask);
}

// The node record's delta widths by its first byte's low bits.
constexpr std::uint8_t kDeltaBits[7][2] = {{12, 12}, {8, 16}, {16, 8}, {16, 16}, {12, 20}, {20, 12}, {20, 20}};

// ----------------------------------------------------------- link walks

struct Entry_t {
    // The link number within the block that is current while the list is walked.
    std::uint32_t link = 0;
    // The offset of the node the link leads to, in the same units as route->node_offset.
    std::uint32_t other = 0;
    // Bit 0 says that shape points follow the node; the Huffman decoder reads it later through
    // walk_flags. Bit 1 says that the other node was given relative to this one and lies in the
    // same block, so MDB_route_next need not search for a block.
    std::uint8_t flags = 0;
};

// Passes over the attribute field that ends each link entry. Its form is the same for the whole
// subfile and comes from bits 3 and 4 of its flags: nothing, one byte, two bytes, or a counted
// field. A wrong width here would put each later entry out of step.
int SkipAttributes(const MDB_nod_info_type& nod, MDB_bit_buffer_type* bits) {
    const std::uint32_t mode = (nod.flags >> 3) & 3;
    if (mode == 0) {
        return MDB_OK;
    }
    if (mode == 2) {
        return SkipBits(bits, 16);
    }
    if (mode == 3) {
        std::uint32_t n = 0;
        const int rc = ReadBits(bits, 8, &n);
        // The low four bits hold the number of further bytes less one: a first byte of 0x23 is
        // followed by four bytes.
        return rc != MDB_OK ? rc : SkipBits(bits, 8 * ((n & 15) + 1));
    }
    return SkipBits(bits, 8);
}

// The entry's other node, from its 9-bit reference A and what follows.
int ReadReference(MDB_route_state_type* route, MDB_bit_buffer_type* bits, std::uint32_t a, Entry_t* entry) {
    // Bit 6 of the node's first byte decides which reference forms exist. When it is clear, the
    // shift below makes the lowest bit 0, so the relative form is the only one; when set, that bit
    // chooses between the block's 3-byte table and the relative form.
    const std::uint32_t b6 = (route->node.first_byte >> 6) & 1;
    if (b6 == 0) {
        a <<= 1;
    }
    if ((a & 1) != 0) {
        // A table value is a whole node offset rather than a difference. Flag 2 stays clear, which
        // later sends MDB_route_next to look up the block.
        return MDB_nod_road_value(route->nod, &route->block, a >> 1, &entry->other);
    }
    entry->flags |= 2;
    // Three bits of the reference tell how many more bits to read. Take b6 = 1 and a = 0x1F4: c is
    // 2 + 1 + 1 = 4. If those four bits are all ones, raw is (0xF << 5) | 0x1F = 0x1FF, which as a
    // signed 9-bit number is -1, the node one unit before this one.
    const std::uint32_t c = ((a >> 1) & 7) + b6 + 1;
    std::uint32_t d = 0;
    const int rc = ReadBits(bits, c, &d);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t raw = (d << (6 - b6)) | (a >> 4);
    entry->other = route->node_offset + static_cast<std::uint32_t>(SignExtend(raw, c + 6 - b6));
    return MDB_OK;
}

// Step 9 of both walks: the tested entry matches the route's link.
int Matches(MDB_route_state_type* route, const Entry_t& entry, bool* match) {
    *match = false;
    // Within the block where the link number is known, comparing numbers is enough. After a change
    // of block the numbers differ, so the entry's own link record is read and its road field
    // compared with the one the route was opened with.
    if (route->link_number != MDB_NO_LABEL) {
        *match = entry.link == route->link_number;
        return MDB_OK;
    }
    MDB_nod_link_type link;
    const int rc = MDB_nod_link_read(route->nod, &route->block, entry.link, &link, 0, 0);
    if (rc != MDB_OK) {
        return rc;
    }
    *match = link.road_field == route->link.road_field;
    return MDB_OK;
}

void Found(MDB_route_state_type* route, const Entry_t& entry) {
    // Keeps what the next step needs. Both walks return MDB_OK whether or not an entry matched, so
    // found is the one place that tells the two apart.
    route->found = 1;
    route->next_offset = entry.other;
    route->next_link = entry.link;
    route->next_flags = entry.flags;
}

int OpenLinkList(MDB_route_state_type* route, MDB_bit_buffer_type* bits) {
    // Cleared before anything can fail, so a match at the previous node cannot be taken for one at
    // this node.
    route->found = 0;
    const MDB_nod_info_type& nod = *route->nod;
    std::uint32_t relative = 0;
    std::uint32_t position = 0;
    // The link list starts directly after the node record, so route->node must already have been
    // read for this node_offset: its size is part of the sum.
    if (!Shifted(route->node_offset, NodeShift(nod), &relative) ||
        !InSection5(nod, std::uint64_t(relative) + route->node.size, &position)) {
        return MDB_FAIL;
    }
    // The walk reads 3-byte values and links of the block as it goes: its
    // own read position keeps its window valid meanwhile.
    return MDB_bitbuf_open(mpl::MdbFileIsOpen(nod.file2) ? nod.file2 : nod.file, position, 0, bits);
}

}  // namespace

// An entry stores only the end of its range; the start is the key of the entry before it, or 0 for
// the first. With no shift and keys 100 and 250, entry 1 covers offsets 100 to 249. The block
// header itself stands at the key, behind the nodes it serves.
int MDB_nod_index_read(MDB_nod_info_type* nod, std::uint32_t entry, MDB_nod_index_entry_type* out) {
    if (nod->section5.size == 0 || entry >= nod->section6.count) {
        return MDB_FAIL;
    }
    std::uint32_t key = 0;
    std::uint32_t previous = 0;
    int rc = ReadIndexKey(nod, entry, &key);
    if (rc == MDB_OK && entry > 0) {
        rc = ReadIndexKey(nod, entry - 1, &previous);
    }
    if (rc != MDB_OK) {
        return rc;
    }
    out->entry = entry;
    out->key = key;
    if (!Shifted(previous, BlockShift(*nod), &out->start) || !Shifted(key, BlockShift(*nod), &out->end)) {
        return MDB_FAIL;
    }
    return MDB_OK;
}

// Reads the header and works out where its tables lie: links, class entries, 3-byte values, 2-byte
// values, then up to four trailing bytes. Each position follows from the sizes before it, so a
// count read wrongly moves all later tables.
int MDB_nod_block_read(MDB_nod_info_type* nod, std::uint32_t key, MDB_nod_block_type* block) {
    *block = MDB_nod_block_type();
    std::uint32_t relative = 0;
    std::uint32_t position = 0;
    if (nod->section5.size == 0 || !Shifted(key, BlockShift(*nod), &relative) ||
        !InSection5(*nod, relative, &position)) {
        return MDB_FAIL;
    }
    std::uint8_t h[kBlockHeaderMax] = {};
    int rc = ReadUpTo(nod->file, FileSize(nod->file), position, h, sizeof h);
    if (rc != MDB_OK) {
        return rc;
    }
    block->key = key;
    block->position = position;
    block->flags = MDB_get_u16(h);
    block->base_longitude = static_cast<std::int32_t>(MDB_get_u32(h + 2));
    block->base_latitude = static_cast<std::int32_t>(MDB_get_u32(h + 6));
    block->road_base = MDB_get_u32(h + 10);
    block->link_width = MDB_get_u16(h + 14);
    block->link_count = h[16];
    block->count3 = h[17];
    block->class_count = h[18];
    const bool countByte = (block->flags & 0x800) != 0;
    block->count2 = countByte ? h[19] : 0;
    block->header_size = countByte ? 20 : 19;
    const std::uint64_t links = std::uint64_t(position) + block->header_size;
    // Link records are packed bit by bit and only the whole table is rounded up to bytes: 10 links
    // of 43 bits make 430 bits, hence 54 bytes.
    const std::uint64_t classes = links + (std::uint64_t(block->link_count) * block->link_width + 7) / 8;
    const std::uint64_t values3 = classes + std::uint64_t(block->class_count) * nod->section5.record_size;
    const std::uint64_t values2 = values3 + 3ull * block->count3;
    const std::uint64_t trailing = values2 + 2ull * block->count2;
    // The positions only grow, so testing the last one covers them all. The 4 allows for the at
    // most three trailing bytes and the flag byte read below, so moving at past them cannot
    // overflow.
    if (trailing + 4 > 0xFFFFFFFFull) {
        return MDB_FAIL;
    }
    block->links_position = static_cast<std::uint32_t>(links);
    block->classes_position = static_cast<std::uint32_t>(classes);
    block->values3_position = static_cast<std::uint32_t>(values3);
    block->values2_position = static_cast<std::uint32_t>(values2);
    std::uint32_t at = static_cast<std::uint32_t>(trailing);
    const std::uint32_t width = block->flags & 3;
    if (width != 0) {
        // Starts at zero, so with a width of 1 or 2 the bytes that were not read count as 0.
        std::uint8_t t[3] = {};
        if ((rc = ReadNod(*nod, at, t, width)) != MDB_OK) {
            return rc;
        }
        block->trailing_low = static_cast<std::uint16_t>(t[0] | (t[1] << 8));
        block->trailing_high = t[2];
        at += width;
    }
    if ((block->flags & 0x1000) != 0) {
        std::uint8_t f = 0;
        if ((rc = ReadNod(*nod, at, &f, 1)) != MDB_OK) {
            return rc;
        }
        // Each of these three bits announces a one-bit field at the end of every link record in
        // the block; MDB_nod_link_read consumes them.
        block->link_flags = f & 7;
    }
    return MDB_OK;
}

// Goes from entry to index entry to block, each with its own cache. Blocks are cached by key, not
// by entry, so a block loaded through MDB_nod_block_find is found here as well, and the other way
// round.
int MDB_nod_block_get(MDB_nod_info_type* nod, std::uint32_t entry, MDB_nod_block_type* block) {
    MDB_nod_caches_type& caches = nod->caches;
    MDB_nod_index_entry_type index;
    if (!Find(caches.index, entry, &index)) {
        const int rc = MDB_nod_index_read(nod, entry, &index);
        if (rc != MDB_OK) {
            return rc;
        }
        Insert(caches.index, entry, index);
    }
    if (Find(caches.blocks, index.key, block)) {
        return MDB_OK;
    }
    const int rc = MDB_nod_block_read(nod, index.key, block);
    if (rc == MDB_OK) {
        Insert(caches.blocks, index.key, *block);
    }
    return rc;
}

// Finds the block serving a byte offset in section 5: first among the recent ranges, then by a
// binary search of the index. The offset must already be shifted by NodeShift, as MDB_route_next
// does.
int MDB_nod_block_find(MDB_nod_info_type* nod, std::uint32_t offset, MDB_nod_block_type* block) {
    MDB_nod_caches_type& caches = nod->caches;
    MDB_nod_index_entry_type found;
    bool hit = false;
    StartUse(caches.ranges);
    // The ranges are searched by content, not by key, so Find does not fit and its steps are
    // repeated here.
    for (int i = 0; i < MDB_NOD_CACHE_SIZE && !hit; ++i) {
        const MDB_nod_index_entry_type& r = caches.ranges.values[i];
        if (caches.ranges.keys[i] != MDB_NOD_NO_KEY && r.start <= offset && offset < r.end) {
            ToFront(caches.ranges, i);
            // Read from the front slot, because ToFront has just put another entry where r points.
            found = caches.ranges.values[0];
            hit = true;
        }
    }
    if (!hit) {
        // The first entry whose range ends beyond the offset.
        std::uint32_t low = 0;
        std::uint32_t high = nod->section6.count;
        // Only the end of each probed entry is read, one key per step. With ends 100, 250 and 400
        // and offset 100, probe 1 gives 250, beyond the offset; probe 0 gives 100, not beyond; so
        // entry 1 is taken. An offset past the last end leaves low at the count, which
        // MDB_nod_index_read refuses.
        while (low < high) {
            const std::uint32_t probe = low + (high - low) / 2;
            std::uint32_t key = 0;
            std::uint32_t end = 0;
            const int rc = ReadIndexKey(nod, probe, &key);
            if (rc != MDB_OK) {
                return rc;
            }
            if (!Shifted(key, BlockShift(*nod), &end)) {
                // A key too large to shift counts as lying beyond the offset, so the search goes
                // on among lower entries. If it is chosen after all, MDB_nod_index_read fails on
                // the same shift.
                end = 0xFFFFFFFFu;
            }
            if (end > offset) {
                high = probe;
            } else {
                low = probe + 1;
            }
        }
        const int rc = MDB_nod_index_read(nod, low, &found);
        if (rc != MDB_OK) {
            return rc;
        }
        // With keys in rising order the chosen range contains the offset. In an index out of order
        // it may not, and such a range must not reach the cache.
        if (offset < found.start || offset >= found.end) {
            return MDB_FAIL;
        }
        Insert(caches.ranges, found.entry, found);
    }
    if (Find(caches.blocks, found.key, block)) {
        return MDB_OK;
    }
    const int rc = MDB_nod_block_read(nod, found.key, block);
    if (rc == MDB_OK) {
        Insert(caches.blocks, found.key, *block);
    }
    return rc;
}

// Gives the class code of a link together with the range of links sharing it. An entry holds the
// first link in its high byte and the code in its low six bits; its range runs up to the next
// entry's first link, or to the block's link count for the last.
int MDB_nod_class_find(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t link,
                       MDB_nod_class_type* out) {
    MDB_nod_class_entry_type cached;
    // The block key alone is not enough, since a block has a range for each class entry; the link
    // must fall inside the cached one.
    if (Find(nod->caches.classes, block->key, &cached, [link](const MDB_nod_class_entry_type& c) {
            return c.range.first <= link && link < c.range.end;
        })) {
        *out = cached.range;
        return MDB_OK;
    }
    const auto entryAt = [&](std::uint32_t i, std::uint16_t* value) {
        std::uint32_t at = 0;
        if (!Position(block->classes_position, i, nod->section5.record_size, &at)) {
            return int(MDB_FAIL);
        }
        std::uint8_t b[2] = {};
        const int rc = ReadNod(*nod, at, b, 2);
        *value = MDB_get_u16(b);
        return rc;
    };
    // The last entry whose first link is at most the link.
    std::uint32_t low = 0;
    std::uint32_t high = block->class_count;
    // Finds the first entry that starts beyond the link and then uses the one before it. With
    // first links 0, 5 and 12, link 7 ends with low = 2, so entry 1 applies and the range is 5 up
    // to but not including 12.
    while (low < high) {
        const std::uint32_t probe = low + (high - low) / 2;
        std::uint16_t value = 0;
        const int rc = entryAt(probe, &value);
        if (rc != MDB_OK) {
            return rc;
        }
        if ((value >> 8) <= link) {
            low = probe + 1;
        } else {
            high = probe;
        }
    }
    if (low == 0) {
        // No entry covers the link.
        return MDB_FAIL;
    }
    std::uint16_t value = 0;
    int rc = entryAt(low - 1, &value);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_nod_class_type range{static_cast<std::uint8_t>(value & 0x3F), std::uint32_t(value >> 8), block->link_count};
    if (low < block->class_count) {
        std::uint16_t next = 0;
        if ((rc = entryAt(low, &next)) != MDB_OK) {
            return rc;
        }
        range.end = next >> 8;
    }
    *out = range;
    Insert(nod->caches.classes, block->key, MDB_nod_class_entry_type{range});
    return MDB_OK;
}

// Decodes one packed link record. Its fields have no positions of their own: each starts where the
// one before ended, so the order of the reads is the format, and a field that is not wanted must
// still be read if a later one is. want_details asks for everything after the road and node
// fields.
int MDB_nod_link_read(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t link,
                      MDB_nod_link_type* out, int want_node, int want_details) {
    *out = MDB_nod_link_type();
    // h is the width of the road field, or of road and node fields together when bit 8 of the
    // first word is set; s is the node's share of it. The road field must keep at least one bit,
    // hence the test s >= h.
    const std::uint32_t h = ((block->flags >> 2) & 0x1F) + 8;
    const std::uint32_t s = (block->flags >> 7) & 0xF;
    if (link >= block->link_count || s >= h) {
        return MDB_FAIL;
    }
    // Records do not start on byte boundaries: link 3 at 43 bits each begins at bit 129, which is
    // byte 16, bit 1.
    const std::uint64_t bit = std::uint64_t(link) * block->link_width;
    std::uint32_t position = 0;
    if (!Position(block->links_position, 1, bit / 8, &position) || position >= FileSize(nod->file)) {
        return MDB_FAIL;
    }
    MDB_bit_buffer_type bits;
    int rc = MDB_bitbuf_open(nod->file, position, static_cast<std::uint32_t>(bit % 8), &bits);
    std::uint32_t word = 0;
    if (rc == MDB_OK) rc = ReadBits(&bits, 12, &word);
    if (rc != MDB_OK) {
        return rc;
    }
    out->block_key = block->key;
    out->number = link;
    // The low eight bits stay and bits 8 to 11 move up to 16 to 19. The gap is filled below: the
    // code goes to bits 8 to 11 and the one-bit fields to 12 to 14. MDB_route_open takes its three
    // flags from bits 17 to 19.
    out->word = (word & 0xFF) | ((word & 0xF00) << 8);
    std::uint32_t value = 0;
    if ((word & 0x100) != 0) {
        if ((rc = ReadBits(&bits, h - s, &value)) != MDB_OK) {
            return rc;
        }
        out->road_field = value + block->road_base;
        // With neither wish set the node bits can stay unread, because the method returns before
        // the next field.
        if (want_node != 0 || want_details != 0) {
            if ((rc = ReadBits(&bits, s, &value)) != MDB_OK) {
                return rc;
            }
            out->node_offset = value;
            if (want_node != 0) {
                std::uint32_t start = 0;
                // With want_node the stored value counts bytes back from the block header and is
                // turned into node units. A header at 0x400, a value of 0x40 and a shift of 2 give
                // 0x3C0 >> 2 = 0xF0. A value larger than the header's offset would point before
                // section 5 and fails.
                if (!Shifted(block->key, BlockShift(*nod), &start) || start < value) {
                    return MDB_FAIL;
                }
                out->node_offset = NodeShift(*nod) >= 32 ? 0 : (start - value) >> NodeShift(*nod);
            }
        }
    } else {
        if ((rc = ReadBits(&bits, h, &value)) != MDB_OK) {
            return rc;
        }
        out->road_field = value;
    }
    if (want_details == 0) {
        return MDB_OK;
    }
    std::uint32_t index = 0;
    if ((block->flags & 0x800) != 0 && (rc = ReadBits(&bits, Digits(block->count2), &index)) != MDB_OK) {
        return rc;
    }
    if ((nod->flags & 0x4000) != 0 && (rc = SkipBits(&bits, 6)) != MDB_OK) {
        return rc;
    }
    // The code when the block stores none. Layouts 1 and 3 store it directly in three or four
    // bits; layout 2 stores three bits that mean 8 to 15.
    std::uint32_t code = 7;
    switch ((block->flags >> 13) & 3) {
    case 1:
        rc = ReadBits(&bits, 3, &code);
        break;
    case 2:
        rc = ReadBits(&bits, 3, &code);
        code += 8;
        break;
    case 3:
        rc = ReadBits(&bits, 4, &code);
        break;
    default:
        break;
    }
    if (rc != MDB_OK) {
        return rc;
    }
    out->word |= (code & 0xF) << 8;
    for (std::uint32_t b = 0; b < 3; ++b) {
        if (((block->link_flags >> b) & 1) != 0) {
            if ((rc = ReadBits(&bits, 1, &value)) != MDB_OK) {
                return rc;
            }
            out->word |= value << (12 + b);
        }
    }
    if (index != 0) {
        // The index counts from 1, with 0 for no value. The field can hold more than the table
        // has: with five values it is three bits wide and could say 7, so it is checked before the
        // table is read.
        if (index > block->count2) {
            return MDB_FAIL;
        }
        std::uint8_t b[2] = {};
        if ((rc = ReadNod(*nod, block->values2_position + 2 * (index - 1), b, 2)) != MDB_OK) {
            return rc;
        }
        out->value2 = MDB_get_u16(b);
    }
    return MDB_OK;
}

// Decodes a node's position relative to its block's base and records how many bytes the node
// takes, which OpenLinkList needs to find the links. The block passed in must be the one serving
// the node, or the base is wrong.
int MDB_nod_node_read(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t node_offset,
                      MDB_nod_node_type* node, std::uint32_t resolution) {
    *node = MDB_nod_node_type();
    std::uint32_t relative = 0;
    std::uint32_t position = 0;
    if (!Shifted(node_offset, NodeShift(*nod), &relative) || !InSection5(*nod, relative, &position)) {
        return MDB_FAIL;
    }
    MDB_bit_buffer_type bits;
    int rc = MDB_bitbuf_open(nod->file, position, 0, &bits);
    std::uint32_t f = 0;
    if (rc == MDB_OK) rc = ReadBits(&bits, 8, &f);
    if (rc != MDB_OK) {
        return rc;
    }
    // The width table has rows for 0 to 6 only.
    if ((f & 7) == 7) {
        return MDB_FAIL;
    }
    const std::uint32_t lonBits = kDeltaBits[f & 7][0];
    const std::uint32_t latBits = kDeltaBits[f & 7][1];
    std::uint32_t lon = 0;
    std::uint32_t lat = 0;
    if ((rc = ReadBits(&bits, lonBits, &lon)) != MDB_OK || (rc = ReadBits(&bits, latBits, &lat)) != MDB_OK) {
        return rc;
    }
    const std::uint32_t l = 24 + ((nod->flags >> 10) & 7);
    std::uint32_t extLon = 0;
    std::uint32_t extLat = 0;
    // The coordinate carries l bits, 24 to 31. Extension bits fill it up to 28, so from l = 28 on
    // there is no room for them and the mark bit in the first byte is ignored.
    const bool extended = (f & 8) != 0 && l < 28;
    if (extended) {
        if ((rc = ReadBits(&bits, 28 - l, &extLon)) != MDB_OK || (rc = ReadBits(&bits, 28 - l, &extLat)) != MDB_OK) {
            return rc;
        }
        node->extension_reads = 1;
    }
    const auto coordinate = [l](std::int32_t base, std::uint32_t delta, std::uint32_t bits, std::uint32_t ext) {
        const auto d = static_cast<std::uint32_t>(SignExtend(delta, bits));
        // The delta is placed so that its lowest bit is the last of the l bits, and the extension
        // sits directly beneath it. With l = 24 the delta moves in steps of 256 and the four
        // extension bits fill bits 4 to 7. Unsigned sums let a longitude wrap round.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + (d << (32 - l)) + (ext << 4));
    };
    node->longitude = coordinate(block->base_longitude, lon, lonBits, extLon);
    node->latitude = coordinate(block->base_latitude, lat, latBits, extLat);
    node->rounded_longitude = Rounded(node->longitude, resolution, l);
    node->rounded_latitude = Rounded(node->latitude, resolution, l);
    node->first_byte = static_cast<std::uint8_t>(f);
    node->flags = static_cast<std::uint8_t>(((f >> 3) & 0xF) * 8);
    node->block_key = block->key;
    // The two widths of each row add up to whole bytes. Row 0 gives 1 + 24 / 8 = 4 bytes, the
    // smallest node; the extension, if there is one, counts as one byte more.
    node->size = 1 + (lonBits + latBits) / 8 + (extended ? 1 : 0);
    return MDB_OK;
}

// The table of 3-byte values holds the node offsets that relative references cannot express. An
// index outside it fails, with *value left at 0.
int MDB_nod_road_value(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t n,
                       std::uint32_t* value) {
    *value = 0;
    if (n >= block->count3) {
        return MDB_FAIL;
    }
    std::uint8_t b[3] = {};
    const int rc = ReadNod(*nod, block->values3_position + 3 * n, b, 3);
    *value = MDB_get_u24(b);
    return rc;
}

// Goes through the node's link list looking for the entry that carries the road on. Entries vary
// in length, so each is decoded to its end even when it is not tested. MDB_OK with found still 0
// means that the list ended without a match.
int MDB_nod_links_walk(MDB_route_state_type* route) {
    MDB_bit_buffer_type bits;
    int rc = OpenLinkList(route, &bits);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint32_t skipWidth = 8;
    bool nibbles = false;
    bool testNext = true;
    // An impossible link number until an entry supplies one.
    std::uint32_t link = route->block.link_count;
    for (std::uint32_t n = 0; n < kMaxLinkEntries; ++n) {
        std::uint32_t header = 0;
        rc = ReadBits(&bits, nibbles ? 4 : 8, &header);
        if (rc != MDB_OK) {
            return rc;
        }
        // Once a header has bit 3 set, the following headers are four bits long and supply the
        // upper half only. A nibble of 0xC is treated as header 0xC0: an entry with a reference
        // that is also the last.
        if (nibbles) {
            header <<= 4;
        } else if ((header & 8) != 0) {
            nibbles = true;
        }
        // In the first header bit 5 has another meaning, the width of the skipped field. It is
        // then replaced by a copy of bit 6, so a first entry with a reference reads its link byte.
        if (n == 0) {
            if ((header & 0x20) != 0) skipWidth = 4;
            header = (header & ~0x20u) | ((header >> 1) & 0x20);
        }
        // Kind 1 has bit 6 set and carries a reference; kind 2 has bits 4 and 5 without bit 6 and
        // is passed over; kind 0 ends the list.
        const std::uint32_t kind = ((header >> 6) & 1) + 2 * (((header >> 4) & 7) == 3 ? 1 : 0);
        if (kind == 0) {
            return MDB_OK;
        }
        Entry_t entry;
        std::uint32_t value = 0;
        if ((header & 0x60) == 0x60) {
            if ((rc = ReadBits(&bits, 8, &link)) != MDB_OK) {
                return rc;
            }
            testNext = true;
        }
        if ((header & 0x70) == 0x70 && (rc = SkipBits(&bits, skipWidth)) != MDB_OK) {
            return rc;
        }
        if ((header & 0x50) == 0x50) {
            entry.flags |= 1;
            if ((rc = ReadBits(&bits, 8, &value)) != MDB_OK) {
                return rc;
            }
            // The ones counted from the lowest bit give the number of 4-bit fields to skip, at
            // most four: 0x07 means three fields, and 0x0B means two because the run stops at bit
            // 2.
            std::uint32_t run = 0;
            while (run < 4 && ((value >> run) & 1) != 0) ++run;
            if ((rc = SkipBits(&bits, 4 * run)) != MDB_OK) {
                return rc;
            }
        }
        if ((header & 0x40) != 0) {
            if ((rc = ReadBits(&bits, 9, &value)) != MDB_OK || (rc = ReadReference(route, &bits, value, &entry)) != MDB_OK) {
                return rc;
            }
        }
        if ((rc = SkipAttributes(*route->nod, &bits)) != MDB_OK) {
            return rc;
        }
        // Only the first entry after each new link byte is compared. Later entries for the same
        // link are still decoded, to keep the reader in step.
        if (kind == 1 && testNext) {
            testNext = false;
            entry.link = link;
            bool match = false;
            if ((rc = Matches(route, entry, &match)) != MDB_OK) {
                return rc;
            }
            if (match) {
                Found(route, entry);
                return MDB_OK;
            }
        }
        if ((header & 0x80) != 0) {
            return MDB_OK;
        }
    }
    // As many entries as a link byte can number went by without an end mark, so the list is
    // treated as damaged.
    return MDB_FAIL;
}

// The same search for nodes whose first byte has bit 5 set. The headers stay a byte long, and
// whether a field is present depends partly on the entry before and on the last byte read, so
// previousKind and lastByte must be kept up for entries that are not tested too.
int MDB_nod_links_walk_ext(MDB_route_state_type* route) {
    MDB_bit_buffer_type bits;
    int rc = OpenLinkList(route, &bits);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t skipWidth = 8;
    bool testNext = true;
    std::uint32_t previousKind = 0xFF;
    std::uint32_t link = route->block.link_count;
    for (std::uint32_t n = 0; n < kMaxLinkEntries; ++n) {
        std::uint32_t header = 0;
        if ((rc = ReadBits(&bits, 8, &header)) != MDB_OK) {
            return rc;
        }
        // Makes the first entry read its link byte, unless bit 4 makes it one of kind 2.
        if (n == 0) header |= 0x20;
        const std::uint32_t kind = (header & 0x10) != 0 ? 2 : (header >> 6) & 1;
        if (kind == 0) {
            return MDB_OK;
        }
        Entry_t entry;
        std::uint32_t value = 0;
        // Bit 3 of the last byte read announces the pair field further down. That byte is the
        // header, the link byte, or the low eight bits of the reference, whichever came latest.
        std::uint32_t lastByte = header;
        if ((header & 0x30) == 0x20) {
            if ((rc = ReadBits(&bits, 8, &link)) != MDB_OK) {
                return rc;
            }
            lastByte = link;
            testNext = true;
        }
        if (((header & 0x30) != 0 || kind != previousKind) && (rc = SkipBits(&bits, skipWidth)) != MDB_OK) {
            return rc;
        }
        previousKind = kind;
        const bool tested = kind == 1 && testNext;
        if ((header & 0x10) == 0) {
            std::uint32_t group = 0;
            // A tested entry has one bit more, the shape-point flag. Other entries are shifted up
            // so the run of ones starts at bit 1 in both cases. A 9-bit group of 7 sets the flag
            // and has a run of two, so eight bits are skipped.
            if ((rc = ReadBits(&bits, tested ? 9 : 8, &group)) != MDB_OK) {
                return rc;
            }
            if (!tested) group <<= 1;
            entry.flags |= group & 1;
            std::uint32_t run = 0;
            while (run < 4 && ((group >> (1 + run)) & 1) != 0) ++run;
            if ((rc = SkipBits(&bits, 4 * run)) != MDB_OK ||
                (rc = ReadBits(&bits, 9, &value)) != MDB_OK ||
                (rc = ReadReference(route, &bits, value, &entry)) != MDB_OK) {
                return rc;
            }
            lastByte = value & 0xFF;
        }
        if ((lastByte & 8) != 0) {
            // The pair field: one byte, or two when the first has none of
            // bits 5 to 7.
            if ((rc = ReadBits(&bits, 8, &value)) != MDB_OK) {
                return rc;
            }
            if ((value & 0xE0) == 0 && (rc = SkipBits(&bits, 8)) != MDB_OK) {
                return rc;
            }
        }
        if ((rc = SkipAttributes(*route->nod, &bits)) != MDB_OK) {
            return rc;
        }
        if (tested) {
            testNext = false;
            entry.link = link;
            bool match = false;
            if ((rc = Matches(route, entry, &match)) != MDB_OK) {
                return rc;
            }
            if (match) {
                Found(route, entry);
                return MDB_OK;
            }
        }
        if ((header & 0x80) != 0) {
            return MDB_OK;
        }
    }
    return MDB_FAIL;
}

namespace {

// Runs the walk that fits the node's list format. A road that ends here is no error: the node
// itself is still good, and the node_offset mark makes the following MDB_route_next return
// MDB_NONE.
int WalkLinks(MDB_route_state_type* route) {
    const int rc = (route->node.first_byte & 0x20) != 0 ? MDB_nod_links_walk_ext(route) : MDB_nod_links_walk(route);
    if (rc != MDB_OK) {
        return rc;
    }
    if (route->found == 0) {
        // The road ends at this node.
        route->node_offset = MDB_NO_LABEL;
        return MDB_OK;
    }
    // Set only when the road goes on. At the road's end the old flags remain, which is why the
    // Huffman decoder looks at node_offset before it looks at them.
    route->walk_flags = route->next_flags;
    return MDB_OK;
}

}  // namespace

// Prepares a route at the first node of a link: block, class, link record and node are read in
// this order because each needs the one before, and the first walk then finds where the road
// leads. *found tells whether there is a further node; the route is usable for its first node
// either way.
int MDB_route_open(MDB_work_area_tag_type* work_area, std::uint32_t entry, std::uint32_t link,
                   MDB_route_state_type* route, int* found) {
    *route = MDB_route_state_type();
    *found = 0;
    MDB_nod_info_type* nod = &work_area->nod;
    const MDB_tre_info_type& tre = work_area->tre;
    route->nod = nod;
    route->resolution = (tre.lowest_level < MDB_LEVEL_COUNT ? tre.resolution[tre.lowest_level] : 0) +
                        ((tre.section124_flags >> 11) & 7);
    // A road takes at most as many steps as node section 5 could hold nodes
    // (4 bytes the smallest), counted over the bytes the file really holds.
    route->steps_left = std::min(nod->section5.size, FileSize(nod->file)) / 4 + 1;
    int rc = MDB_nod_block_get(nod, entry, &route->block);
    if (rc == MDB_OK) rc = MDB_nod_class_find(nod, &route->block, link, &route->class_entry);
    if (rc == MDB_OK) rc = MDB_nod_link_read(nod, &route->block, link, &route->link, 0, 1);
    if (rc != MDB_OK) {
        return rc;
    }
    // These three bits steer MDB_route_road_shape: a means that the road has a single part and no
    // part table, b that the first part has a shape record, c that data for higher levels follows.
    route->flag_a = (route->link.word >> 17) & 1;
    route->flag_b = (route->link.word >> 18) & 1;
    route->flag_c = (route->link.word >> 19) & 1;
    std::uint32_t road = 0;
    if (!Shifted(route->link.road_field, work_area->net.section4_byte, &road)) {
        road = 0xFFFFFFFFu;
    }
    // The road's shape data is read backward from this position, hence the byte before.
    route->road_data_position = road + work_area->net.section4.position - 1;
    // Set before the walk, so that Matches can compare link numbers in the road's own block
    // without reading link records.
    route->link_number = link;
    route->node_offset = route->link.node_offset;
    rc = MDB_nod_node_read(nod, &route->block, route->node_offset, &route->node, route->resolution);
    if (rc == MDB_OK) rc = WalkLinks(route);
    if (rc != MDB_OK) {
        route->node_offset = MDB_NO_LABEL;
        return rc;
    }
    if (route->found != 0) {
        route->link_number = route->next_link;
    }
    *found = route->found;
    return MDB_OK;
}

// Moves to the node found by the previous walk and looks for the one after it. MDB_NONE means that
// the road had already ended, and route->node then still holds the last node.
int MDB_route_next(MDB_route_state_type* route) {
    if (route->nod == nullptr || route->node_offset == MDB_NO_LABEL) {
        return MDB_NONE;
    }
    if (route->steps_left == 0) {
        // A node chain that comes back on itself.
        route->node_offset = MDB_NO_LABEL;
        return MDB_FAIL;
    }
    --route->steps_left;
    const std::uint32_t next = route->next_offset;
    int rc = MDB_OK;
    // Without flag 2 the next node may be in another block, where link numbers start afresh. The
    // number is therefore dropped and Matches falls back on the road field.
    if ((route->walk_flags & 2) == 0) {
        std::uint32_t byteOffset = 0;
        if (!Shifted(next, NodeShift(*route->nod), &byteOffset)) {
            rc = MDB_FAIL;
        } else {
            rc = MDB_nod_block_find(route->nod, byteOffset, &route->block);
        }
        route->link_number = MDB_NO_LABEL;
    } else {
        route->link_number = route->next_link;
    }
    // Must be set before the walk: OpenLinkList finds the list from it, and relative references
    // are added to it.
    route->node_offset = next;
    if (rc == MDB_OK) rc = MDB_nod_node_read(route->nod, &route->block, next, &route->node, route->resolution);
    if (rc == MDB_OK) rc = WalkLinks(route);
    if (rc != MDB_OK) {
        // A failure ends the route as well, so a caller that asks again gets MDB_NONE and not a
        // half-updated node.
        route->node_offset = MDB_NO_LABEL;
        return rc;
    }
    if (route->found != 0) {
        route->link_number = route->next_link;
    }
    return MDB_OK;
}

// ------------------------------------------------ roads from the routing data

namespace {

// Drops the rest of the byte being read (backward: bits counted as taken).
void AlignBackward(MDB_bit_buffer_type* reader) {
    // Rounds the count of bits taken up to whole bytes: 13 becomes 16, and 16 stays. At 32 or
    // above there is no partly read byte left to drop.
    if (reader->bit_count < 32) {
        reader->bit_count = (reader->bit_count + 7) & ~7u;
    }
}

int SkipBackward(MDB_bit_buffer_type* reader, std::uint32_t length) {
    std::uint8_t scratch[64];
    while (length > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(length, sizeof scratch);
        const int rc = MDB_bitbuf_back_read_bytes(reader, scratch, n);
        if (rc != MDB_OK) {
            return rc;
        }
        length -= n;
    }
    return MDB_OK;
}

}  // namespace

// Reads the table that divides a road into parts. It has one entry fewer than there are parts,
// since the last part runs to the road's end. How an entry splits into node count and flag is
// decided by its width, which is why the width is returned too.
int MDB_route_part_table(MDB_bit_buffer_type* reader, std::uint16_t* entries, std::uint32_t* width,
                         std::uint32_t* count) {
    *count = 0;
    *width = 0;
    std::uint32_t h = 0;
    int rc = MDB_bitbuf_back_read_bits(reader, &h, 4);
    if (rc != MDB_OK) {
        return rc;
    }
    // Two bits give 2, 3 or 4 parts; the fourth value, 5, says that the real number follows in
    // eight bits. A first field of binary 0110 means three parts with entries of 2 * 2 + 4 = 8
    // bits.
    std::uint32_t parts = ((h >> 2) & 3) + 2;
    if (parts == 5 && (rc = MDB_bitbuf_back_read_bits(reader, &parts, 8)) != MDB_OK) {
        return rc;
    }
    if (parts < 2) {
        // A road of fewer than two parts has no table.
        return MDB_FAIL;
    }
    const std::uint32_t d = (h & 3) * 2 + 4;
    // At most 254 entries: the 510-byte part buffer holds them.
    for (std::uint32_t i = 0; i + 1 < parts; ++i) {
        std::uint32_t e = 0;
        if ((rc = MDB_bitbuf_back_read_bits(reader, &e, d)) != MDB_OK) {
            return rc;
        }
        entries[i] = static_cast<std::uint16_t>(e);
    }
    *width = d;
    *count = parts;
    return MDB_OK;
}

// Passes one shape record without decoding it. The header alone gives the length, so a part that
// is not wanted costs no Huffman work.
int MDB_route_skip_record(MDB_bit_buffer_type* reader) {
    AlignBackward(reader);
    std::uint32_t length = 0;
    std::uint32_t kind = 0;
    std::uint32_t kindWidth = 0;
    const int rc = MDB_bitbuf_back_read_pair(reader, &length, &kind, &kindWidth);
    return rc != MDB_OK ? rc : SkipBackward(reader, length);
}

// Passes all records of one level. Bit 0 of a record's kind marks the last record of its level;
// bit 1 marks the last record of all, and MDB_NONE then tells the caller that no further level
// follows.
int MDB_route_skip_group(MDB_bit_buffer_type* reader) {
    AlignBackward(reader);
    // Each record takes at least one byte: the file's start ends the loop.
    for (;;) {
        std::uint32_t length = 0;
        std::uint32_t kind = 0;
        std::uint32_t kindWidth = 0;
        int rc = MDB_bitbuf_back_read_pair(reader, &length, &kind, &kindWidth);
        if (rc == MDB_OK) rc = SkipBackward(reader, length);
        if (rc != MDB_OK) {
            return rc;
        }
        if ((kind & 2) != 0) {
            return MDB_NONE;
        }
        if ((kind & 1) != 0) {
            return MDB_OK;
        }
    }
}

// Builds a part straight from its nodes, for parts without a shape record. The points are the
// nodes' rounded positions, and the route is left standing at the part's last node.
int MDB_route_points_nodes(std::uint16_t points_wanted, MDB_route_state_type* route, std::uint32_t node_count,
                           MDB_object_type* object, int last) {
    // In this mode the lowest latitude bit marks a point that is a node. The first point and, in
    // the last part, the final one are left unmarked.
    const bool mark = (points_wanted & MDB_KEEP_EXTRA_BITS) != 0;
    const std::uint32_t wanted = points_wanted & 0x7FFFu;
    // The order is north, east, south, west, as MDB_box_add_point and the assignments at the end
    // expect.
    std::int32_t box[4] = {route->node.rounded_latitude, route->node.rounded_longitude,
                           route->node.rounded_latitude, route->node.rounded_longitude};
    std::uint32_t steps = 0;
    int rc = MDB_OK;
    while (object->points.count < wanted) {
        MDB_point_type point{route->node.rounded_latitude, route->node.rounded_longitude};
        MDB_box_add_point(box, &point);
        if (mark && object->points.count > 0) {
            point.latitude |= 1;
        }
        if ((rc = MDB_points_append(&object->points, point.latitude, point.longitude)) != MDB_OK) {
            break;
        }
        // Tested after the point is added and before the next step, so a part of three steps
        // yields four points. The fourth is the node it shares with the next part.
        if (node_count != 0xFFFF && steps >= node_count) {
            break;
        }
        rc = MDB_route_next(route);
        if (rc != MDB_OK) {
            // Running out of nodes ends the part.
            rc = rc == MDB_NONE ? MDB_OK : rc;
            break;
        }
        ++steps;
    }
    if (mark && last != 0 && object->points.count > 0) {
        object->points.points[object->points.count - 1].latitude &= ~1;
    }
    object->north = box[0];
    object->east = box[1];
    object->south = box[2];
    object->west = box[3];
    return rc;
}

namespace {

constexpr std::uint16_t kToTheEnd = 0xFFFF;
// A pair header's length field holds at most 12 bits.
constexpr std::uint32_t kMaxRecordBytes = 4095;

// A resolution of 0 gives a shift of 32, which C++ leaves undefined for 32-bit values; here it
// yields 0.
std::uint32_t Shl(std::uint32_t value, std::uint32_t shift) { return shift >= 32 ? 0 : value << shift; }

// One shape record: the leading bits its kind lends the stream, then its
// bytes in the order read; read most significant bit first. The record is
// taken whole, so the reader stands at the next record whatever the stream
// leaves unread.
class ShapeRecord_t {
public:
    // The kind and bytes of the record at the reader (after aligning).
    int Read(MDB_bit_buffer_type* reader) {
        AlignBackward(reader);
        int rc = MDB_bitbuf_back_read_pair(reader, &m_length, &m_kind, &m_kind_width);
        if (rc != MDB_OK) {
            return rc;
        }
        // Keeps the record inside m_bytes before any byte is copied.
        if (m_length > kMaxRecordBytes) {
            return MDB_FAIL;
        }
        return MDB_bitbuf_back_read_bytes(reader, m_bytes, m_length);
    }

    // The stream begins with the kind's bits above its low drop bits.
    void Start(std::uint32_t drop) {
        // The kind is stored in the pair header but belongs to the stream. A kind of binary 1011,
        // four bits wide, with drop 2 lends the bits 10, and the record's bytes follow. Start must
        // run after Read and before any bit is taken.
        m_lead_bits = m_kind_width > drop ? m_kind_width - drop : 0;
        m_lead = m_kind >> drop;
        m_total = m_lead_bits + 8ull * m_length;
        m_used = 0;
    }

    std::uint32_t Kind() const { return m_kind; }
    std::uint32_t KindWidth() const { return m_kind_width; }
    std::uint64_t Left() const { return m_total - m_used; }

    bool Bits(std::uint32_t n, std::uint32_t* value) {
        if (n > Left()) {
            // Running short uses up the record, so Left becomes 0 and later reads fail as well
            // instead of picking up the leftover bits.
            m_used = m_total;
            return false;
        }
        *value = Peek(n);
        m_used += n;
        return true;
    }

    // A symbol of the code table: false when no code fits the bits left.
    bool Symbol(const MDB_huff_table_type* table, std::uint32_t* symbol) {
        // The table wants its code at the top of a 32-bit word, so fewer bits are moved up and
        // padded with zeros. A code longer than the bits really there matched only through the
        // padding and is refused. Testing for zero first also avoids a shift by 32.
        const auto have = static_cast<std::uint32_t>(std::min<std::uint64_t>(Left(), 32));
        std::uint32_t length = 0;
        if (have == 0 || MDB_huff_lookup(table, Peek(have) << (32 - have), symbol, &length) != MDB_OK ||
            length == 0 || length > have) {
            m_used = m_total;
            return false;
        }
        m_used += length;
        return true;
    }

    // A sign field: 0 for a sign bit per delta, else +1 or -1.
    bool SignField(std::int32_t* sign) {
        // One bit 0 means that each delta has its own sign. A 1 is followed by the common sign: 10
        // makes all deltas positive, 11 all negative.
        std::uint32_t bit = 0;
        if (!Bits(1, &bit)) return false;
        *sign = 0;
        if (bit != 0) {
            if (!Bits(1, &bit)) return false;
            *sign = bit != 0 ? -1 : 1;
        }
        return true;
    }

    // A delta: its symbol shifted into place and signed.
    bool Delta(const MDB_huff_table_type* table, std::int32_t sign, std::uint32_t shift, std::uint32_t* delta) {
        std::uint32_t symbol = 0;
        if (!Symbol(table, &symbol)) {
            return false;
        }
        *delta = Shl(symbol, shift);
        // A zero delta has no sign bit, so reading one here would put the stream out of step.
        if (symbol == 0) {
            return true;
        }
        bool negative = sign < 0;
        if (sign == 0) {
            std::uint32_t bit = 0;
            if (!Bits(1, &bit)) return false;
            negative = bit != 0;
        }
        if (negative) *delta = 0u - *delta;
        return true;
    }

private:
    // The next n bits (up to 32, all within the record).
    std::uint32_t Peek(std::uint32_t n) const {
        std::uint32_t value = 0;
        for (std::uint64_t i = m_used; i < m_used + n; ++i) {
            std::uint32_t bit = 0;
            // Positions below m_lead_bits come from the kind, the others from the bytes. With two
            // lead bits, stream bit 5 is bit 3 of the bytes, that is mask 0x10 of the first byte.
            if (i < m_lead_bits) {
                bit = (m_lead >> (m_lead_bits - 1 - i)) & 1;
            } else {
                const std::uint64_t b = i - m_lead_bits;
                bit = (m_bytes[b / 8] >> (7 - b % 8)) & 1;
            }
            value = (value << 1) | bit;
        }
        return value;
    }

    std::uint32_t m_length = 0;
    std::uint32_t m_kind = 0;
    std::uint32_t m_kind_width = 0;
    std::uint32_t m_lead = 0;
    std::uint32_t m_lead_bits = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_used = 0;
    std::uint8_t m_bytes[kMaxRecordBytes] = {};
};

// The road coding table for one call; one the work area does not keep
// cached goes at the end of the call.
class RoadTable_t {
public:
    // The state lives in the work area; four bits of the net header select the table. Callers must
    // look at Result before using Table. Freeing in the destructor covers their many early returns
    // too.
    explicit RoadTable_t(MDB_work_area_tag_type* work_area) : m_state(&work_area->objects.road_coding) {
        m_rc = MDB_road_table_get(work_area, (work_area->net.value55 >> 2) & 15, m_state);
    }
    ~RoadTable_t() {
        if (m_state->owned != 0) {
            MDB_huff_state_free(m_state);
        }
    }
    RoadTable_t(const RoadTable_t&) = delete;
    RoadTable_t& operator=(const RoadTable_t&) = delete;

    int Result() const { return m_rc; }
    const MDB_huff_table_type* Table() const { return &m_state->table; }

private:
    MDB_huff_state_type* m_state;
    int m_rc = MDB_OK;
};

// Whether the next record (from a whole byte) has an anchored start; the
// reader is left where it stood.
bool NextRecordAnchored(MDB_bit_buffer_type* reader) {
    // Works on the reader itself and then puts the saved copy back, since the header has to be
    // read again when the next part is decoded.
    const MDB_bit_buffer_type saved = *reader;
    AlignBackward(reader);
    std::uint32_t length = 0;
    std::uint32_t kind = 0;
    std::uint32_t kindWidth = 0;
    const int rc = MDB_bitbuf_back_read_pair(reader, &length, &kind, &kindWidth);
    *reader = saved;
    if (reader->cursor != nullptr && reader->refill != nullptr) {
        // The peek may have moved the file's window: take it again here.
        reader->refill(reader);
    }
    // The second bit from the top of the kind is the anchored flag, the same bit that the decoder
    // takes second from the stream. For a kind four bits wide that is mask 4.
    return rc == MDB_OK && kindWidth >= 2 && ((kind >> (kindWidth - 2)) & 1) != 0;
}

void SetBox(MDB_object_type* object, const std::int32_t* box) {
    object->north = box[0];
    object->east = box[1];
    object->south = box[2];
    object->west = box[3];
}

}  // namespace

// Decodes a part with a shape record by interleaving two sources: nodes from the route, and
// between them stretches of Huffman-coded deltas from the record. A node's walk flag says whether
// a stretch follows it. Each stretch adds up from the last point, except an anchored first one,
// which is worked out backward from the node it leads to.
int MDB_route_points_huffman(std::uint16_t points_wanted, MDB_work_area_tag_type* work_area,
                             MDB_bit_buffer_type* reader, MDB_route_state_type* route, std::uint32_t node_count,
                             int next_has_record, MDB_object_type* object, int last) {
    const bool mark = (points_wanted & MDB_KEEP_EXTRA_BITS) != 0;
    std::int32_t box[4] = {route->node.rounded_latitude, route->node.rounded_longitude,
                           route->node.rounded_latitude, route->node.rounded_longitude};
    ShapeRecord_t record;
    int rc = record.Read(reader);
    if (rc != MDB_OK) {
        return rc;
    }
    const RoadTable_t table(work_area);
    if (table.Result() != MDB_OK) {
        return table.Result();
    }
    record.Start(0);
    // The record must hold at least one byte beyond its lead bits.
    if (route->resolution > 32 || record.Left() < record.KindWidth() + 8) {
        return MDB_FAIL;
    }
    const std::uint32_t shift = 32 - route->resolution;
    // Three options for the whole part: each point carries a mark bit, the part begins with shape
    // points before its first node, and each point carries an end bit in place of a count at the
    // head of the stretch.
    std::uint32_t markBits = 0;
    std::uint32_t anchored = 0;
    std::uint32_t endBits = 0;
    std::int32_t lonSign = 0;
    std::int32_t latSign = 0;
    if (!record.Bits(1, &markBits) || !record.Bits(1, &anchored) || !record.Bits(1, &endBits) ||
        !record.SignField(&lonSign) || !record.SignField(&latSign)) {
        return MDB_FAIL;
    }

    MDB_point_list_type& points = object->points;
    std::uint32_t steps = 0;
    const auto counted = [&] { return node_count != kToTheEnd && steps >= node_count; };
    const auto follows = [&] {
        // After the road's last node there is no link whose flag could tell, so any bits left in
        // the record are taken as one more stretch.
        return route->node_offset == MDB_NO_LABEL ? record.Left() > 0 : (route->walk_flags & 1) != 0;
    };
    const auto appendNode = [&] {
        MDB_point_type point{route->node.rounded_latitude, route->node.rounded_longitude};
        MDB_box_add_point(box, &point);
        return MDB_points_append(&points, point.latitude | (mark ? 1 : 0), point.longitude);
    };
    const auto step = [&] {
        const int result = MDB_route_next(route);
        if (result == MDB_OK) ++steps;
        return result;
    };
    const auto finish = [&] {
        // Nodes were marked as they were added. The part's first point loses its mark, and so does
        // the last point of the road's last part.
        if (mark && points.count > 0) {
            points.points[0].latitude &= ~1;
            if (last != 0) points.points[points.count - 1].latitude &= ~1;
        }
        SetBox(object, box);
        return MDB_OK;
    };

    // On through the nodes to the next one that shape points follow: true
    // to decode its stretch, false when the part is done (rc 0) or failed.
    const auto walk = [&](bool atStart) {
        for (;;) {
            rc = step();
            if (rc == MDB_NONE) {
                // At the road's end the record's bits go on, if any.
                rc = atStart && record.Left() == 0 ? MDB_NONE : MDB_OK;
                return atStart && rc == MDB_OK;
            }
            if (rc != MDB_OK) {
                return false;
            }
            if (steps == node_count && next_has_record != 0 && NextRecordAnchored(reader)) {
                // The next part's record begins with the node both share.
                return false;
            }
            // The shared end node is added before the count is tested, so the part includes it.
            if ((rc = appendNode()) != MDB_OK || counted()) {
                return false;
            }
            if (follows()) {
                return true;
            }
        }
    };

    bool decode = true;
    if (anchored == 0) {
        if ((rc = appendNode()) != MDB_OK) {
            return rc;
        }
        // A part ends at its node count even when no shape points follow
        // any of its nodes.
        if (!follows() && !counted()) {
            decode = walk(true);
            if (rc != MDB_OK) {
                return rc;
            }
        } else if (!follows()) {
            decode = false;
        }
    }
    // Only the first stretch can be anchored. Clearing this after it makes the later ones plain
    // sums.
    bool anchoredStretch = anchored != 0;
    while (decode) {
        // One stretch, point by point.
        const std::uint32_t first = points.count;
        std::uint32_t count = 0;
        std::uint32_t n = 0;
        bool ended = false;
        for (;;) {
            if (record.Left() == 0) {
                ended = true;
                break;
            }
            // Without end bits a stretch opens with its number of points. A count that is zero or
            // cannot be decoded ends the part, and the points gathered so far are kept.
            if (endBits == 0 && n == 0 && (!record.Symbol(table.Table(), &count) || count == 0)) {
                ended = true;
                break;
            }
            std::uint32_t dLon = 0;
            std::uint32_t dLat = 0;
            std::uint32_t m = 0;
            std::uint32_t e = 0;
            if (!record.Delta(table.Table(), lonSign, shift, &dLon) ||
                !record.Delta(table.Table(), latSign, shift, &dLat) || (markBits != 0 && !record.Bits(1, &m)) ||
                (endBits != 0 && !record.Bits(1, &e))) {
                ended = true;
                break;
            }
            // A delta of zero in both directions marks the end of the data, unless its mark bit
            // gives it a meaning or the stretch is anchored.
            if (dLon == 0 && dLat == 0 && m == 0 && !anchoredStretch) {
                ended = true;
                break;
            }
            ++n;
            const std::uint32_t markBit = mark && m != 0 ? 1 : 0;
            if (anchoredStretch) {
                // The node to count from is not known yet, so the bare deltas are parked in the
                // point list. They are no positions and must stay out of the box until they are
                // turned into points below.
                rc = MDB_points_append(&points, static_cast<std::int32_t>(dLat | markBit), static_cast<std::int32_t>(dLon));
            } else {
                const MDB_point_type& previous = points.points[points.count - 1];
                // The mark of the previous point is stripped before adding, or it would creep into
                // each following latitude.
                MDB_point_type point{
                    static_cast<std::int32_t>((static_cast<std::uint32_t>(previous.latitude) & ~1u) + dLat),
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(previous.longitude) + dLon)};
                MDB_box_add_point(box, &point);
                rc = MDB_points_append(&points, static_cast<std::int32_t>(static_cast<std::uint32_t>(point.latitude) | markBit),
                                       point.longitude);
            }
            if (rc != MDB_OK) {
                return rc;
            }
            if (endBits != 0 ? e != 0 : n >= count) {
                break;
            }
        }
        if (anchoredStretch) {
            // The stretch ends at the part's first node: its points are
            // computed back from it.
            anchoredStretch = false;
            if ((rc = appendNode()) != MDB_OK) {
                return rc;
            }
            // Goes from the node toward the first parked delta, each step using the point just
            // finished. With the node at 1000 and deltas 10 and 20, the last shape point becomes
            // 980 and the one before it 970. The point's own mark bit is kept through the
            // subtraction.
            for (std::uint32_t i = points.count - 1; i-- > first;) {
                MDB_point_type& point = points.points[i];
                const MDB_point_type& next = points.points[i + 1];
                const std::uint32_t own = static_cast<std::uint32_t>(point.latitude) & 1;
                point.latitude = static_cast<std::int32_t>(
                    ((static_cast<std::uint32_t>(next.latitude) & ~1u) - (static_cast<std::uint32_t>(point.latitude) & ~1u)) |
                    own);
                point.longitude =
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(next.longitude) - static_cast<std::uint32_t>(point.longitude));
                MDB_point_type plain{static_cast<std::int32_t>(static_cast<std::uint32_t>(point.latitude) & ~1u), point.longitude};
                MDB_box_add_point(box, &plain);
            }
            // The node just added may itself be followed by shape points. These are decoded next,
            // without stepping the route on.
            if (!ended && follows()) {
                continue;
            }
        }
        if (ended || counted()) {
            break;
        }
        decode = walk(false);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    return finish();
}

// Decodes a line for a level above the lowest, where the route's nodes play no part: the first
// point is given from the subdivision's centre and the rest are added up by deltas.
// work_area->objects.subdiv must therefore be the subdivision to which the record belongs.
int MDB_route_points_level(MDB_work_area_tag_type* work_area, MDB_bit_buffer_type* reader, MDB_object_type* object) {
    ShapeRecord_t record;
    int rc = record.Read(reader);
    if (rc != MDB_OK) {
        return rc;
    }
    const RoadTable_t table(work_area);
    if (table.Result() != MDB_OK) {
        return table.Result();
    }
    const MDB_subdiv_type& subdiv = work_area->objects.subdiv;
    if (subdiv.bits > 32) {
        return MDB_FAIL;
    }
    const std::uint32_t shift = 32 - subdiv.bits;
    // The kind's low two bits mark the group's end; the rest lead the
    // first longitude.
    record.Start(2);
    std::uint32_t lon = 0;
    std::uint32_t lat = 0;
    if (!record.Bits(16, &lon) || !record.Bits(16, &lat)) {
        return MDB_FAIL;
    }
    const auto offset = [shift](std::int32_t centre, std::uint32_t value) {
        // The 16 bits are signed. With 24 subdivision bits, 0xFFFF is -1 and moves the point by
        // -256 from the centre.
        const auto signedValue = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value)));
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(centre) + Shl(signedValue, shift));
    };
    MDB_point_type point{offset(subdiv.centre_latitude, lat), offset(subdiv.centre_longitude, lon)};
    std::int32_t box[4] = {point.latitude, point.longitude, point.latitude, point.longitude};
    if ((rc = MDB_points_append(&object->points, point.latitude, point.longitude)) != MDB_OK) {
        return rc;
    }
    // The box is set for the first point already, because the method may return before the deltas.
    SetBox(object, box);
    if (record.Left() == 0) {
        // A record of its first point alone is damaged.
        return MDB_FAIL;
    }
    std::int32_t lonSign = 0;
    std::int32_t latSign = 0;
    if (!record.SignField(&lonSign) || !record.SignField(&latSign)) {
        return MDB_OK;
    }
    for (;;) {
        std::uint32_t dLon = 0;
        std::uint32_t dLat = 0;
        // Zero in both directions, or bits that yield no further symbol, end the line. The points
        // read up to there stand.
        if (!record.Delta(table.Table(), lonSign, shift, &dLon) || !record.Delta(table.Table(), latSign, shift, &dLat) ||
            (dLon == 0 && dLat == 0)) {
            break;
        }
        point.latitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(point.latitude) + dLat);
        point.longitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(point.longitude) + dLon);
        MDB_box_add_point(box, &point);
        if ((rc = MDB_points_append(&object->points, point.latitude, point.longitude)) != MDB_OK) {
            return rc;
        }
    }
    SetBox(object, box);
    return MDB_OK;
}

// Finds one part of a road at one level. Read backward, the data holds a leading number, the part
// table, the records of the lowest level and then a group of records for each higher level.
// Nothing gives their positions, so what precedes the wanted record has to be passed in order.
int MDB_route_road_shape(MDB_work_area_tag_type* work_area, MDB_route_state_type* route, MDB_object_type* object,
                         std::uint16_t points_wanted) {
    const MDB_net_info_type& net = work_area->net;
    const std::uint32_t lowest = work_area->tre.lowest_level;
    const std::uint32_t level = work_area->search.level;
    const std::uint32_t p = work_area->routing.road.part;
    MDB_bit_buffer_type reader;
    int rc = MDB_bitbuf_back_open(mpl::MdbFileIsOpen(net.file2) ? net.file2 : net.file, route->road_data_position, 0,
                                  &reader);
    if (rc != MDB_OK) {
        return rc;
    }
    // A single part with nothing for higher levels has neither the leading number nor a table; its
    // shape record, if it has one, comes first.
    if (route->flag_a != 0 && route->flag_c == 0) {
        if (p != 0) {
            return MDB_NONE;
        }
        return route->flag_b != 0
                   ? MDB_route_points_huffman(points_wanted, work_area, &reader, route, kToTheEnd, 0, object, 1)
                   : MDB_route_points_nodes(points_wanted, route, kToTheEnd, object, 1);
    }
    std::uint32_t prefix = 0;
    // The number is read only to move past it.
    if ((rc = MDB_bitbuf_back_read_varnum(&reader, &prefix)) != MDB_OK) {
        return rc;
    }
    std::uint32_t count = 1;
    std::uint32_t width = 0;
    std::uint16_t* parts = work_area->routing.parts;
    if (route->flag_a == 0) {
        // The buffer is allocated at first need and stays in the work area for later roads.
        if (parts == nullptr && MDB_alloc(MDB_ROUTE_PART_BYTES, &work_area->routing.parts) == nullptr) {
            return MDB_FAIL;
        }
        parts = work_area->routing.parts;
        if ((rc = MDB_route_part_table(&reader, parts, &width, &count)) != MDB_OK) {
            return rc;
        }
    }
    const bool atLowest = level == lowest;
    // The top bit of entry i says whether part i + 1 has a shape record; the rest is the number of
    // node steps in part i. With a width of 8, 0x85 means five steps and a record for the next
    // part.
    const std::uint32_t top = width == 0 ? 0 : 1u << (width - 1);
    const auto nodes = [&](std::uint32_t i) -> std::uint32_t { return parts[i] & (top - 1); };
    const auto nextHasRecord = [&](std::uint32_t i) { return (parts[i] & top) != 0 ? 1 : 0; };
    bool appended = false;
    if (p == 0 && atLowest) {
        const std::uint32_t nodeCount = route->flag_a != 0 ? kToTheEnd : nodes(0);
        const int next = route->flag_a != 0 ? 0 : nextHasRecord(0);
        const int last = count == 1 ? 1 : 0;
        rc = route->flag_b != 0
                 ? MDB_route_points_huffman(points_wanted, work_area, &reader, route, nodeCount, next, object, last)
                 : MDB_route_points_nodes(points_wanted, route, nodeCount, object, last);
        if (rc != MDB_OK) {
            return rc;
        }
        // The first part's record lies before all others and has to be passed when another part or
        // level is wanted.
        appended = true;
    } else if (route->flag_b != 0 && (rc = MDB_route_skip_record(&reader)) != MDB_OK) {
        return rc;
    }
    std::uint32_t steps = 0;
    for (std::uint32_t i = 1; !appended && i < count; ++i) {
        // Adds up the steps from the road's start to the first node of part i. Entries of 5 and 3
        // put the start of part 2 eight steps along.
        steps += nodes(i - 1);
        const bool hasRecord = nextHasRecord(i - 1) != 0;
        // For a higher level all records of the lowest level are passed, because the groups begin
        // behind the last of them.
        if (i < p || !atLowest) {
            if (hasRecord && (rc = MDB_route_skip_record(&reader)) != MDB_OK) {
                return rc;
            }
            continue;
        }
        if (i > p) {
            break;
        }
        // The route still stands at the road's first node. It is moved once the wanted part is
        // reached, so a look-up at a higher level reads no nodes here.
        for (std::uint32_t s = 0; s < steps; ++s) {
            if ((rc = MDB_route_next(route)) != MDB_OK) {
                return rc;
            }
        }
        // The last part has no entry of its own: it runs to the road's end and no record follows
        // it.
        const bool more = i + 1 < count;
        const std::uint32_t nodeCount = more ? nodes(i) : kToTheEnd;
        const int next = more ? nextHasRecord(i) : 0;
        const int last = more ? 0 : 1;
        rc = hasRecord ? MDB_route_points_huffman(points_wanted, work_area, &reader, route, nodeCount, next, object, last)
                       : MDB_route_points_nodes(points_wanted, route, nodeCount, object, last);
        if (rc != MDB_OK) {
            return rc;
        }
        appended = true;
    }
    if (atLowest) {
        return appended ? MDB_OK : MDB_NONE;
    }
    // Without flag c there are no groups to look in.
    if (level < lowest || route->flag_c == 0) {
        return MDB_NONE;
    }
    // Groups start one level above the lowest. With lowest 1 and level 3, one group, that of level
    // 2, is passed; then come as many records of the right group as there are parts before the
    // wanted one.
    for (std::uint32_t l = lowest + 1; l < level; ++l) {
        if ((rc = MDB_route_skip_group(&reader)) != MDB_OK) {
            return rc;
        }
    }
    for (std::uint32_t j = 0; j < p; ++j) {
        if ((rc = MDB_route_skip_record(&reader)) != MDB_OK) {
            return rc;
        }
    }
    return MDB_route_points_level(work_area, &reader, object);
}

// Fills a line from the road chosen in the work area. Type, direction and road number are set
// before the result is tested; if opening failed early they come from the freshly reset route.
int MDB_route_road_fetch(MDB_work_area_tag_type* work_area, MDB_line_type* line, std::uint16_t points_wanted) {
    const MDB_route_road_type& road = work_area->routing.road;
    MDB_route_state_type route;
    int found = 0;
    const int rc = MDB_route_open(work_area, road.block_entry, road.link, &route, &found);
    MDB_object_type& object = line->object;
    object.type = route.class_entry.code & 0x3F;
    line->direction = static_cast<std::uint8_t>((route.link.word >> 3) & 1);
    line->road = route.link.road_field;
    object.label = MDB_NO_LABEL;
    object.points.count = 0;
    // The caller wants no shape, so the road data is not read and the box gets fixed extents
    // instead of computed ones. The result of opening the route is still passed on.
    if ((points_wanted & 0x7FFFu) <= 1) {
        object.north = 0x40000000;
        object.east = 0x7FFFFFFF;
        object.south = static_cast<std::int32_t>(0xC0000000u);
        object.west = static_cast<std::int32_t>(0x80000000u);
        return rc;
    }
    if (rc != MDB_OK) {
        return rc;
    }
    return MDB_route_road_shape(work_area, &route, &object, points_wanted);
}
