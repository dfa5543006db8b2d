// Small routines the trimmer's passes share: value widths, the sorted-list
// search, the section 17 length code and flags word, type keys, and the
// record writers of the street, region and country sections.

#include "MDR_Trimmer.h"

#include "impl/MDR_Bits.h"

#include <algorithm>

namespace mdr {

// Zero needs no bytes at all, so a count of 0 leads to a field of width 0. 255 takes 1 byte, 256
// takes 2.
std::uint8_t BytesForValue(std::uint32_t value) {
    return value == 0 ? 0 : value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4;
}

// Unlike BytesForValue, the result is at least 1: 0 and 1 give 1, 255 gives 8, 256 gives 9. The
// limit of 64 also keeps the shift defined, as shifting a 64-bit value by 64 is not.
std::uint32_t BitsFor(std::uint64_t value) {
    std::uint32_t bits = 1;
    while (bits < 64 && (value >> bits) != 0) {
        ++bits;
    }
    return bits;
}

// Binary search in an ascending list. The position returned is 1-based, so for the kept list it is
// directly the new point number; a missing value gives the default result.
SearchResult_t FindInSortedList(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    Check(!list.empty(), __FILE__, __LINE__);
    std::int64_t lo = 0;
    // Signed, because hi becomes -1 when the value lies below the first element.
    std::int64_t hi = static_cast<std::int64_t>(list.size()) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        if (value < list[mid]) {
            hi = mid - 1;
        } else if (value > list[mid]) {
            lo = mid + 1;
        } else {
            return {true, static_cast<std::uint32_t>(mid + 1)};
        }
    }
    return {};
}

// Packs the byte width n of the count with the prefix length p, and adds q only if it differs from
// p. For count 300 and p = q = 4, n is 2 and the word is 1 + (1 << 1) + (4 << 3) + (3 << 8) =
// 0x323.
std::uint16_t MakeGroupFlags(std::uint32_t count, std::uint16_t p, std::uint16_t q) {
    const std::uint32_t n = BytesForValue(count);
    Check(p < 16, __FILE__, __LINE__);
    std::uint32_t flags = 1;
    flags |= ((n - 1) & 3) << 1;
    flags |= ((n + p - 2) & 31) << 3;
    flags |= ((p - 1u) & 15) << 8;
    if (q != p) {
        Check(q >= 1 && q <= 7, __FILE__, __LINE__);
        flags |= std::uint32_t(q) << 12;
    }
    return static_cast<std::uint16_t>(flags);
}

// The lowest set bit tells the length: ...1 is one byte, ...10 two, ...100 three and ...000 four.
// 5 becomes 11 in one byte, 200 becomes 802 in two. The four-byte form leaves 29 bits for the
// value.
LengthCode_t EncodeLengthCode(std::uint32_t value) {
    if (value <= 127) return {value * 2 + 1, 1};
    if (value <= 0x3FFF) return {value * 4 + 2, 2};
    if (value <= 0x1FFFFF) return {value * 8 + 4, 3};
    return {value * 8, 4};
}

std::uint8_t PrefixLengthForCount(std::uint32_t count) {
    return count < 70000 ? 2 : count < 125000 ? 3 : count < 2000000 ? 4 : 5;
}

// Table 255 means the kind has no key, and the caller must test for it. Kind 3 with value 7 gives
// table 2, code 43, subcode 7; with the flag set it gives table 3, code 12, subcode 7.
TypeKey_t MapTypeKey(std::uint8_t kind, std::uint8_t value, bool flag) {
    TypeKey_t key;
    key.code = value;
    if (flag) {
        key.subcode = value;
        if (kind == 1) {
            key.table = 3;
            key.code = 20;
        } else if (kind >= 2 && kind <= 8) {
            key.table = 3;
            key.code = static_cast<std::uint8_t>(kind + 9);
        } else if (kind == 10) {
            key.table = 3;
            key.code = 16;
        } else if (kind == 64) {
            key.table = 5;
            key.code = 10;
        } else if (kind == 65 || kind == 66) {
            key.table = 5;
            key.code = 11;
        } else {
            key.table = 255;
            key.code = value;
        }
        return key;
    }
    struct Row_t {
        std::uint8_t kind;
        std::uint8_t code;
    };
    // Kinds keyed in table 2 by a fixed code with the value as subcode.
    static constexpr Row_t kFixed[] = {{10, 89}, {11, 100}, {12, 101}, {13, 102}, {14, 18}, {15, 49}, {16, 50}};
    // Here the value itself stays the code, as it does for kinds 64 to 66, and the subcode keeps
    // its default.
    if (kind == 1 || kind == 9) {
        key.table = 2;
    } else if (kind >= 2 && kind <= 8) {
        key.table = 2;
        key.code = static_cast<std::uint8_t>(kind + 40);
        key.subcode = value;
    } else if (kind >= 64 && kind <= 66) {
        key.table = 4;
    } else {
        // Assumes no key until a row matches. Kind 10 with value 3 becomes table 2, code 89,
        // subcode 3, while kind 17 stays at 255.
        key.table = 255;
        for (const Row_t& row : kFixed) {
            if (row.kind == kind) {
                key.table = 2;
                key.code = row.code;
                key.subcode = value;
            }
        }
    }
    return key;
}

// Builds the word byte by byte, lowest first, so the result depends neither on alignment nor on
// the host's byte order.
std::uint32_t PerMapRecord_t::Word(std::uint32_t offset) const {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        value |= std::uint32_t(header.at(offset + i)) << (8 * i);
    }
    return value;
}

// ------------------------------------------------------ street-style records

int Trimmer_t::ReadStreetStyleRecord(const MDB_mdr_type& state, MDB_street_record_type* result, std::uint32_t n,
                                     int kind) const {
    // All four sections decode into the same record type, so callers can treat them alike. The
    // kinds agree with those WriteSecondVersion hands to WriteStreets: 7 for section 22 and 6 for
    // section 21. Other kinds fail without an exception.
    switch (kind) {
    case 2: return MDB_mdr7_read_record(&state, result, n);
    case 5: return MDB_mdr20_read_record(&state, result, n);
    case 6: return MDB_mdr21_read_record(&state, result, n);
    case 7: return MDB_mdr22_read_record(&state, result, n);
    default: return MDB_FAIL;
    }
}

// The record size must already stand at header field 121. Only the first write names a position;
// the later ones pass -1 to follow on, so nothing else may be written in between.
std::uint32_t Trimmer_t::WriteStreetRecords(const std::vector<StreetEntry_t>& entries, std::uint32_t position,
                                            unsigned value_width) {
    const std::uint32_t recordSize = New16(121);
    const bool extraByte = (Old32(123) & 0x20) != 0;
    std::uint32_t written = 0;
    for (const StreetEntry_t& entry : entries) {
        std::vector<std::uint8_t> record;
        AppendLe(record, entry.map, m_newMapWidth);
        record.insert(record.end(), entry.label.begin(), entry.label.end());
        if (extraByte) {
            record.push_back(entry.extra);
        }
        AppendLe(record, entry.name_part, value_width);
        // Every record takes the section's record size.
        record.resize(recordSize, 0);
        WriteOutput(written == 0 ? std::int64_t(position) : -1, record.data(), recordSize);
        written += recordSize;
    }
    return written;
}

// The order of the appends is the record layout. The widths are the same for each entry, so field
// 406 receives the same size every time; without entries it is left untouched.
std::uint32_t Trimmer_t::WriteRegionRecords(const std::vector<PlaceEntry_t>& entries, std::uint32_t position,
                                            unsigned w1, unsigned w2, unsigned w4) {
    std::uint32_t written = 0;
    for (const PlaceEntry_t& entry : entries) {
        std::vector<std::uint8_t> record;
        AppendLe(record, entry.first_per_map, w1);
        AppendLe(record, entry.first_street, w2);
        AppendLe(record, entry.first_city, m_recordWidths[1]);
        AppendLe(record, entry.street_count_start, w4);
        WriteOutput(written == 0 ? std::int64_t(position) : -1, record.data(),
                    static_cast<std::uint32_t>(record.size()));
        SetNew16(406, static_cast<std::uint32_t>(record.size()));
        written += static_cast<std::uint32_t>(record.size());
    }
    return written;
}

std::uint32_t Trimmer_t::WriteCountryRecords(const std::vector<PlaceEntry_t>& entries, std::uint32_t position,
                                             unsigned w1, unsigned w2, unsigned w5) {
    std::uint32_t written = 0;
    for (const PlaceEntry_t& entry : entries) {
        std::vector<std::uint8_t> record;
        AppendLe(record, entry.first_per_map, w1);
        AppendLe(record, entry.first_street, w2);
        AppendLe(record, entry.first_city, m_recordWidths[0]);
        // Without regions the field is left out altogether rather than written as 0, which makes
        // the record shorter; the size stored at 420 is taken from the finished record and follows
        // suit.
        if (!m_noRegions) {
            AppendLe(record, entry.first_region, m_recordWidths[2]);
        }
        AppendLe(record, entry.street_count_start, w5);
        WriteOutput(written == 0 ? std::int64_t(position) : -1, record.data(),
                    static_cast<std::uint32_t>(record.size()));
        SetNew16(420, static_cast<std::uint32_t>(record.size()));
        written += static_cast<std::uint32_t>(record.size());
    }
    return written;
}

// ------------------------------------------------------------ table numbers

void TableNumbers_t::Add(std::uint32_t table, std::uint64_t entry) { m_kept[table].push_back(entry); }

// Returns the 1-based place of the entry among the table's kept ones, with 0 for an entry that was
// not kept.
std::uint32_t TableNumbers_t::Find(std::uint32_t table, std::uint64_t entry) const {
    const auto [first, count] = Range(table, entry, 1);
    return count == 0 ? 0 : first;
}

// Turns a run of source entries into the matching run of kept ones: the first new number and how
// many there are. With 3, 5 and 9 kept, first 4 and count 6 cover 4 to 9 and give {2, 2}.
std::pair<std::uint32_t, std::uint32_t> TableNumbers_t::Range(std::uint32_t table, std::uint64_t first,
                                                             std::uint64_t count) const {
    const auto found = m_kept.find(table);
    if (found == m_kept.end() || count == 0) {
        return {0, 0};
    }
    // Entries are added in ascending order.
    const std::vector<std::uint64_t>& kept = found->second;
    // Stops at the largest 64-bit value when first + count - 1 would wrap. A count of 0 has
    // already been turned away, so count - 1 cannot wrap either.
    const std::uint64_t last = count - 1 > ~first ? ~std::uint64_t(0) : first + (count - 1);
    const auto begin = std::lower_bound(kept.begin(), kept.end(), first);
    const auto end = std::upper_bound(begin, kept.end(), last);
    if (begin == end) {
        return {0, 0};
    }
    return {static_cast<std::uint32_t>(begin - kept.begin() + 1), static_cast<std::uint32_t>(end - begin)};
}

}  // namespace mdr
