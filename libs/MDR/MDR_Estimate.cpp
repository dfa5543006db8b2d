// The size estimate of a trimmed index, from the source header and the
// per-map list counts of the kept maps: the per-section estimates summed and
// scaled by a margin, then the sections that are copied whole.
//
// Sums and products run in 64 bits and the result saturates at the largest
// 32-bit size, so a large or damaged source cannot wrap the estimate into a
// small one; a record size smaller than the widths it holds counts 0.

#include "MDR_Trimmer.h"

#include <algorithm>
#include <cmath>

namespace mdr {

namespace {

using Size_t = std::int64_t;

// Kept well below the 64-bit limit, so converting a double under it to Size_t stays defined.
constexpr Size_t kLargest = Size_t(1) << 62;

// Drops the fraction and limits the result to 0 through kLargest. The negated test also turns a
// NaN into 0.
Size_t Truncated(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return value >= double(kLargest) ? kLargest : static_cast<Size_t>(value);
}

Size_t NotNegative(Size_t value) { return value < 0 ? 0 : value; }

// Rounds bits up to whole bytes: 8 bits take 1 byte, 9 take 2.
Size_t Ceil8(Size_t bits) { return (bits + 7) / 8; }

// bytes(v) of a value that may exceed 32 bits.
Size_t Bytes(std::uint64_t value) {
    // Limited before the cast, because a plain cast would turn 0x100000001 into 1 and give far too
    // small a width.
    return BytesForValue(static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFF)));
}

}  // namespace

// The order matters: the header supplies the fields, the map table in counting mode fills the
// per-map records without output, and the widths and totals are set before ComputeEstimate reads
// them.
std::uint32_t Trimmer_t::EstimateSize(const Selection_t& selection) {
    ReadSourceHeader();
    WriteMapTable(selection, 0, true);
    ComputeListWidths();
    SumListCounts();
    const std::uint32_t n = m_state.sections[1].count;
    // The share of maps kept, such as 0.25 for 25 of 100. ComputeEstimate scales sections by it
    // where there are no list counts to go by.
    m_keptFraction = n == 0 ? 0.0 : double(selection.size()) / double(n);
    return ComputeEstimate();
}

// Takes the size of the first group from the gap between the numbers of the first two section 9
// records: 1 and 501 give 500. It is 0 when the section is empty or its first record's byte is not
// 1.
std::uint32_t Trimmer_t::FirstTypeGroupSize() const {
    const std::uint32_t count = m_state.sections[9].count;
    if (count == 0) {
        return 0;
    }
    MDB_mdr_entry_type first;
    if (MDB_mdr9_read_record(&m_state, &first, 1) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    if (first.byte != 1) {
        return 0;
    }
    // With no second record to mark the end, the group takes in the whole of section 11.
    if (count == 1) {
        return m_state.sections[11].count;
    }
    MDB_mdr_entry_type second;
    if (MDB_mdr9_read_record(&m_state, &second, 2) != MDB_OK) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return second.number - first.number;
}

std::uint32_t Trimmer_t::ComputeEstimate() const {
    const MDB_mdr_section_type* sections = m_state.sections;
    const Size_t k = static_cast<Size_t>(m_perMap.size());
    const Size_t n = sections[1].count;
    const double f = m_keptFraction;
    const Size_t N = m_newMapWidth, O = m_oldMapWidth, S = m_stringWidth;
    // SumListCounts stores the totals in the order of kTotalKind, and each T is named after its
    // section, so a change of that order must be made here too.
    const Size_t T5 = m_listTotals[0], T6 = m_listTotals[1], T7 = m_listTotals[2], T11 = m_listTotals[3];
    const Size_t T20 = m_listTotals[4], T21 = m_listTotals[5], T22 = m_listTotals[6], T35 = m_listTotals[7];
    const Size_t C11 = sections[11].count;
    const bool SV = m_secondVersion, P12 = m_pointFlag12, NR = m_noRegions, NC = m_noCountries;
    const auto old = [this](std::uint32_t offset) { return Size_t(Old32(offset)); };
    const auto old16 = [this](std::uint32_t offset) { return Size_t(Old16(offset)); };
    const auto old8 = [this](std::uint32_t offset) { return Size_t(m_old.at(offset)); };
    const auto scaled = [f](Size_t value) { return Truncated(f * double(value)); };

    // Cities, postal codes, streets and the street prefix index.
    Size_t c = 0;
    if (SV) {
        std::uint32_t width = 0;
        // Without regions the place count comes from section 29 instead of 28, and its byte width
        // is added to each section 5 record.
        const std::uint32_t places = NR ? sections[29].count : sections[28].count;
        if (MDB_bytes_for_value(places, &width) != MDB_OK || width > 4) {
            throw Exception_t(__FILE__, __LINE__);
        }
        c = width;
    }
    const Size_t E5 = (N + (old(95) & 3) + Size_t(m_totalWidths[0]) + 4 + c) * T5;
    const Size_t E6 = (N + (old(109) & 3) + 1) * T6;
    // Takes the source's record size, removes m_stringWidth and the old map width and adds the new
    // one. A record of 10 with S 3, O 2 and N 1 comes to 6, or 10 when the flag bits are clear.
    const Size_t E7 = SV ? 0 : NotNegative(N - S - O + old16(121) + ((old(123) & 0x1C0) != 0 ? 0 : 4)) * T7;
    const Size_t c8 = old8(137) * 1024;
    // One entry for every c8 records plus one more: with c8 1024 and 5000 records that is 5
    // entries. The test for 0 comes first because c8 is a divisor.
    const Size_t E8 = (c8 == 0 || SV || T7 == 0) ? 0 : (old8(138) + Bytes(T7)) * (T7 / c8 + 1);

    // Points of interest and their indexes.
    const bool firstGroup = SV && T11 > 0 && !P12;
    const Size_t V = firstGroup ? FirstTypeGroupSize() : 0;
    Size_t m = 0;
    if (firstGroup && C11 != 0) {
        const unsigned __int128 product = static_cast<unsigned __int128>(V) * static_cast<std::uint64_t>(T11);
        // The first group's share of the kept records, taken as its share in the source: 500 of
        // 2000 with T11 400 gives 100.
        m = static_cast<Size_t>(std::min<unsigned __int128>(product / static_cast<std::uint64_t>(C11), 0xFFFFFFFF));
    }
    Size_t r = N + 6;
    if ((old(177) & 1) != 0) {
        r += ((old(177) >> 2) & 3) + 2;
    }
    const Size_t E11 = (firstGroup ? m : T11) * r;
    const Size_t c12 = old8(191) * 1024;
    const Size_t E12 = (c12 == 0 || (SV && !P12)) ? 0 : (old8(192) + Bytes(T11)) * (T11 / c12 + 1);
    // Doubling the count before taking its width leaves a spare bit beside the number: 200 fits
    // one byte, but 400 needs two.
    const Size_t E10 = firstGroup ? m * (Bytes(2 * m) + 1) : T11 * (Bytes(2 * T11) + 1);
    const Size_t E9 = firstGroup ? (V > 0 ? Bytes(m) + 1 : 0)
                                 : (old16(149) == 0 ? 0 : (old(145) / old16(149)) * (Bytes(T11) + 1));

    // Streets by city, region and country.
    const Size_t s = ((old(123) >> 6) & 7) != 0 ? (old(123) >> 6) & 7 : 4;
    const Size_t t = (old(123) & 0x20) != 0 ? 1 : 0;
    // The record size arithmetic of section 7, shared by sections 20, 21 and 22 when their flags
    // select no special layout.
    const auto plain = [&](Size_t flags, Size_t recordSize, Size_t total) {
        return NotNegative(N - S - O + recordSize + ((flags & 0x38) != 0 ? 0 : 4)) * total;
    };
    const Size_t g20 = old(296);
    // The flags are tested in this order, so 0x800 wins when 0x20000 is set as well.
    const Size_t E20 = (g20 & 0x800) != 0     ? (N + 3 + s + t) * T20
                       : (g20 & 0x20000) != 0 ? T20 * Size_t(old(304) > 0 ? m_totalWidths[1] : m_totalWidths[2])
                                              : plain(g20, old16(294), T20);
    const Size_t g21 = old(310);
    const Size_t E21 = NR ? 0 : (g21 & 0x1000) != 0 ? (N + 3 + t + s) * T21 : plain(g21, old16(308), T21);
    const Size_t g22 = old(324);
    const Size_t E22 = NC ? 0 : (g22 & 0x1000) != 0 ? (N + 3 + t + s) * T22 : plain(g22, old16(322), T22);

    // The 4 * k is the new section 1, where WriteMapTable gives each kept map 4 bytes.
    Size_t A = 708 + 4 * k + old(47) + old(61) + old(75) + old(474) + old(628);
    A += E5 + E6 + E7 + E8 + E11 + E12 + E10 + E9 + E20 + E21 + E22;
    if (!NR) {
        A += scaled(old(388)) + scaled(old(332)) + old(402);
    }
    if (!NC) {
        A += scaled(old(648)) + scaled(old(360)) + scaled(old(346)) + old(416);
        if (!NR) {
            A += scaled(old(374));
        }
    }
    Size_t estimate = Truncated(double(A) * (SV ? 1.05 : 1.15));
    if (SV) {
        // Fixed allowances on top of the margin: 4 MiB, and 64 KiB each for regions and countries
        // when present.
        estimate += 0x400000 + (NR ? 0 : 0x10000) + (NC ? 0 : 0x10000);
    }

    // Copied without the margin: type tables, point type index, sections 30
    // and 31 with their trailing blocks, the bit-packed sections.
    const Size_t typeRecords = Size_t(sections[2].count) + sections[3].count + sections[4].count;
    const Size_t Etype = (SV && !P12) ? 0 : (Bytes(2 * T11) + 1) * typeRecords;
    const Size_t Ebits = (SV && !P12) ? 0 : Bytes(2 * T11) * T11;
    const Size_t keptBits = BitsFor(std::uint64_t(k));
    const Size_t sourceBits = BitsFor(std::uint64_t(n));
    // The kept maps are a subset of the source's, so their numbers cannot need more bits unless
    // the counts disagree.
    if (keptBits > sourceBits) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const Size_t a = scaled(sections[36].count);
    // Two bit-packed parts, each rounded up by itself. In the second, 20-bit records with 7 source
    // bits and 4 kept bits shrink to 17, so 100 of them take 1700 bits, or 213 bytes.
    const Size_t E36 = Ceil8(T35 * (Size_t(BitsFor(std::uint64_t(a))) + 1)) +
                       Ceil8(a * NotNegative(old16(534) - sourceBits + keptBits));
    const Size_t E37 = NR ? 0 : Ceil8(T35 * Size_t(BitsFor(std::uint64_t(T35))));
    const Size_t E38 = NC ? 0 : Ceil8(T35 * Size_t(BitsFor(std::uint64_t(T35))));
    Size_t E41 = 0;
    MDB_mdr41_set_type set;
    // A section 41 that cannot be read counts as 0 here, while a failed section 9 read raises an
    // error.
    if (MDB_mdr41_read_all(&m_state, &set) == MDB_OK) {
        E41 = old(604);
        if (n != 0) {
            double entries = 0;
            // Bounded by the array as well as by the stored count, so a larger count cannot run
            // past the tables.
            for (std::uint32_t i = 0; i < set.count && i < MDB_MDR41_TABLES; ++i) {
                entries += set.tables[i].entry_count;
            }
            E41 += Truncated(double(k) / double(n) * entries);
        }
    }
    Size_t E39 = old(588);
    if (n != 0) {
        // In single precision, as the estimate has always been made.
        const float fraction = static_cast<float>(double(k) / double(n));
        E39 += Truncated(double(fraction * static_cast<float>(old(572))));
    }
    // The fields at 444 and 466 are the block sizes that CopySection30 and CopySection31 pass to
    // CopyBlock.
    estimate += Etype + Ebits + old(430) + old(444) + old(452) + old(466) + E36 + E37 + E38 + E41 + E39;
    return static_cast<std::uint32_t>(std::min<Size_t>(estimate, 0xFFFFFFFF));
}

}  // namespace mdr
