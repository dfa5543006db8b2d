/*
 * Builds a sort subfile: a header, two directories, then one self-contained description after
 * another. BuildSrt builds the descriptions first, since their sizes give the positions that the
 * directory records hold. Inside a description, contraction lists come first because their total
 * size sets the pointer width of every character record; character and Unicode records then share
 * one expansion table. Positions within a description count from its own start, those in the
 * directories from the start of the file.
 */
#include "MPL_SortFixture.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace mpl::test {

namespace {

// The header written at the end of BuildDescription: four 2-byte and twenty-one 4-byte fields, 8 +
// 84 = 92 bytes. The first table starts right behind it, so a change to the fields must change
// this number.
constexpr std::uint32_t kDescriptionSize = 92;

// Bytes of one packed unit, rounded up: flags 0 gives 8 + 4 * 4 = 24 bits, or 3 bytes; flag 0x4000
// gives 64 bits, or 8 bytes.
std::uint32_t UnitSize(std::uint32_t flags) {
    std::uint32_t bits = 0;
    for (std::uint32_t width : SortLevelWidths(flags)) {
        bits += width;
    }
    return (bits + 7) / 8;
}

Bytes_t PackUnit(std::uint32_t flags, const SortUnit_t& unit) {
    BitPacker_t packer(BitOrder_t::LsbFirst);
    const auto widths = SortLevelWidths(flags);
    for (int k = 0; k < 5; ++k) {
        // This check also covers the redirect targets and expansion numbers that are passed as a
        // first weight; with an 8-bit first level they end at 255.
        if (unit[k] >= (std::uint64_t(1) << widths[k])) {
            throw std::invalid_argument("a weight does not fit its level");
        }
        // The first level takes the lowest bits: with flags 0, weights 0x41, 1, 2, 0, 0 become the
        // bytes 41 21 00.
        packer.Put(unit[k], widths[k]);
    }
    Bytes_t bytes = packer.Bytes();
    bytes.resize(UnitSize(flags), 0);
    return bytes;
}

// The narrowest pointer that reaches every contraction byte; without contractions the records have
// no pointer field at all.
std::uint32_t PointerWidth(std::size_t contractionBytes) {
    return contractionBytes == 0 ? 0 : contractionBytes < 0x100 ? 1 : contractionBytes < 0x10000 ? 2 : 3;
}

// The bytes of one description, laid out from its position.
Bytes_t BuildDescription(const SortDescription_t& d, std::uint32_t position) {
    const std::uint32_t unitSize = UnitSize(d.flags);
    // A copy, because the marks set below must reach the character records without changing the
    // caller's description.
    SortDescription_t desc = d;
    // Every character that follows a contraction's owner may start its
    // second part.
    for (const SortContraction_t& c : desc.contractions) {
        if (c.text.size() < 2 || c.text.size() > 9 || c.units.empty() || c.units.size() > 8) {
            throw std::invalid_argument("a contraction has 2 to 9 bytes and 1 to 8 units");
        }
        // An owner that differs from the first character is taken to be the second one, so the
        // marked character is the third. For "ch", owner c marks h, while owner h leaves nothing
        // to mark.
        const std::size_t after = c.owner && *c.owner != std::uint8_t(c.text[0]) ? 2 : 1;
        if (after < c.text.size()) {
            desc.chars[static_cast<std::uint8_t>(c.text[after])].second = true;
        }
    }

    // Contraction data: each owner's entries one after the other.
    std::map<std::uint8_t, Bytes_t> lists;
    // Entries of one owner keep their given order; the map puts the owners themselves in ascending
    // order.
    for (const SortContraction_t& c : desc.contractions) {
        const std::uint8_t owner = c.owner.value_or(static_cast<std::uint8_t>(c.text[0]));
        Bytes_t& list = lists[owner];
        // Units less one in bits 0-2 and text bytes less two in bits 3-5, hence the limits checked
        // above: 3 bytes with 2 units give 1 | 1 << 3 = 9.
        list.push_back(static_cast<std::uint8_t>((c.units.size() - 1) | ((c.text.size() - 2) << 3)));
        list.insert(list.end(), c.text.begin(), c.text.end());
        for (const SortUnit_t& unit : c.units) {
            const Bytes_t packed = PackUnit(desc.flags, unit);
            list.insert(list.end(), packed.begin(), packed.end());
        }
    }
    Bytes_t contractions;
    std::map<std::uint8_t, std::uint32_t> pointers;
    for (const auto& [owner, list] : lists) {
        pointers[owner] = static_cast<std::uint32_t>(contractions.size());
        contractions.insert(contractions.end(), list.begin(), list.end());
    }
    // Fixed before any record is built, as all records must have the same size to be found by
    // index.
    const std::uint32_t width = PointerWidth(contractions.size());
    const std::uint32_t recordSize = 1 + width + unitSize;

    Bytes_t expansions;
    const auto record = [&](std::uint8_t code, const SortChar_t& c, bool withList) {
        if (c.units.empty() || c.units.size() > 8) {
            throw std::invalid_argument("a character has 1 to 8 units");
        }
        // The first owner's list has pointer 0, the same value as no list, so only bit 2 tells
        // them apart.
        const bool hasList = withList && pointers.count(code) != 0;
        Bytes_t bytes{static_cast<std::uint8_t>(((c.units.size() - 1) << 4) | (hasList ? 4 : 0) | (c.second ? 8 : 0) |
                                                (c.redirect ? 0x80 : 0))};
        const std::uint32_t pointer = hasList ? pointers.at(code) : 0;
        for (std::uint32_t i = 0; i < width; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(pointer >> (8 * i)));
        }
        SortUnit_t own = c.units[0];
        // A redirect wins over several units: its target becomes the first weight and nothing is
        // added to the expansions, though the unit count stays in the first byte.
        if (c.redirect) {
            own = SortUnit_t{*c.redirect, 0, 0, 0, 0};
        } else if (c.units.size() > 1) {
            // Several units move to the expansion table and the record keeps the number of the
            // first, counted from 1: with 3-byte units and 6 bytes already there, the number is 3.
            own = SortUnit_t{static_cast<std::uint32_t>(expansions.size() / unitSize + 1), 0, 0, 0, 0};
            for (const SortUnit_t& unit : c.units) {
                const Bytes_t packed = PackUnit(desc.flags, unit);
                expansions.insert(expansions.end(), packed.begin(), packed.end());
            }
        }
        const Bytes_t packed = PackUnit(desc.flags, own);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        return bytes;
    };

    Bytes_t table;
    // Code 0 has no record, so code c is found at (c - 1) * recordSize. Codes that are not listed
    // get a default record.
    for (int code = 1; code <= 255; ++code) {
        const auto found = desc.chars.find(static_cast<std::uint8_t>(code));
        const Bytes_t r = record(static_cast<std::uint8_t>(code), found == desc.chars.end() ? SortChar_t() : found->second, true);
        table.insert(table.end(), r.begin(), r.end());
    }

    // Unicode pages from the lowest listed page to the highest.
    std::uint32_t firstPage = 0;
    std::uint32_t lastPage = 0;
    Bytes_t pageTable;
    Bytes_t unicode;
    if (!desc.unicode.empty()) {
        firstPage = desc.unicode.begin()->first >> 8;
        lastPage = desc.unicode.rbegin()->first >> 8;
        // Pages between the lowest and the highest are written in full even if nothing on them is
        // listed: characters on pages 1 and 4 give four pages of 256 records. Each page entry is
        // an offset from the start of the Unicode table.
        for (std::uint32_t page = firstPage; page <= lastPage; ++page) {
            ByteWriter_t entry;
            entry.U32(static_cast<std::uint32_t>(unicode.size()));
            pageTable.insert(pageTable.end(), entry.Get().begin(), entry.Get().end());
            for (std::uint32_t low = 0; low < 256; ++low) {
                const auto found = desc.unicode.find((page << 8) | low);
                // Unicode records never point to a contraction list but keep the pointer field, as
                // zeros, so that their size matches recordSize.
                const Bytes_t r = record(0, found == desc.unicode.end() ? SortChar_t() : found->second, false);
                unicode.insert(unicode.end(), r.begin(), r.end());
            }
        }
    }

    // The header, then the tables in this order.
    const std::uint32_t tableAt = kDescriptionSize;
    // Positions can be worked out only now, since the Unicode records may still have added
    // expansions. The order here must match the order of the Append calls.
    const std::uint32_t expansionAt = tableAt + static_cast<std::uint32_t>(table.size());
    const std::uint32_t contractionAt = expansionAt + static_cast<std::uint32_t>(expansions.size());
    const std::uint32_t pageAt = contractionAt + static_cast<std::uint32_t>(contractions.size());
    const std::uint32_t unicodeAt = pageAt + static_cast<std::uint32_t>(pageTable.size());
    ByteWriter_t out;
    out.U16(kDescriptionSize).U16(desc.id).U16(desc.version).U16(desc.code_page).U32(desc.flags);
    out.U32(tableAt).U32(0).U32(recordSize).U32(0);
    out.U32(expansionAt).U32(static_cast<std::uint32_t>(expansions.size())).U32(unitSize).U32(0);
    out.U32(contractionAt).U32(static_cast<std::uint32_t>(contractions.size()));
    out.U32(firstPage).U32(lastPage).U32(pageAt).U32(0).U32(4).U32(0);
    out.U32(unicodeAt).U32(0).U32(recordSize).U32(0);
    out.Append(table).Append(expansions).Append(contractions).Append(pageTable).Append(unicode);
    (void)position;
    return out.Get();
}

}  // namespace

// Flag 0x4000 fixes all five widths and overrides 0x100 and 0x200, which otherwise widen the first
// level and the other four.
std::array<std::uint32_t, 5> SortLevelWidths(std::uint32_t flags) {
    if ((flags & 0x4000) != 0) {
        return {16, 10, 6, 16, 16};
    }
    const std::uint32_t first = (flags & 0x100) != 0 ? 16 : 8;
    const std::uint32_t rest = (flags & 0x200) != 0 ? 8 : 4;
    return {first, rest, rest, rest, rest};
}

Bytes_t BuildSrt(const Srt_t& srt) {
    std::vector<const SortDescription_t*> all;
    for (const auto& d : srt.directory1) all.push_back(&d);
    for (const auto& d : srt.directory2) all.push_back(&d);
    // The end of both directories, where the first description starts. The header counts for at
    // least 37 bytes because its last directory field, two bytes at 35, ends there.
    const std::uint32_t directories =
        std::max<std::uint32_t>(srt.header.length, 37) + srt.directory_record_size * static_cast<std::uint32_t>(all.size());
    std::vector<Bytes_t> bodies;
    std::vector<std::uint32_t> positions;
    std::uint32_t at = directories;
    for (const SortDescription_t* d : all) {
        positions.push_back(at);
        bodies.push_back(BuildDescription(*d, at));
        at += static_cast<std::uint32_t>(bodies.back().size());
    }

    HeaderWriter_t h(srt.header);
    const std::uint32_t dir1 = std::max<std::uint32_t>(srt.header.length, 37);
    const std::uint32_t dir2 = dir1 + srt.directory_record_size * static_cast<std::uint32_t>(srt.directory1.size());
    // Both directories are described alike, and the second follows the first without a gap, so the
    // records can be written below in one run over all.
    h.Put(21, 2, static_cast<std::uint32_t>(srt.directory1.size())).Put(23, 4, dir1).Put(27, 2, srt.directory_record_size);
    h.Put(29, 2, static_cast<std::uint32_t>(srt.directory2.size())).Put(31, 4, dir2).Put(35, 2, srt.directory_record_size);
    Bytes_t bytes = h.Bytes();
    bytes.resize(dir1, 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ByteWriter_t record;
        record.U32(all[i]->directory_words[0]).U32(all[i]->directory_words[1]).U32(positions[i]);
        Bytes_t r = record.Get();
        // Pads the record with zeros; a directory_record_size under 12 would cut into the
        // description's position.
        r.resize(srt.directory_record_size, 0);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    for (const Bytes_t& body : bodies) {
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    return bytes;
}

SortDescription_t SimpleDescription(std::uint16_t id, std::uint16_t version,
                                    const std::map<char, SortUnit_t>& weights, std::uint32_t flags) {
    SortDescription_t d;
    d.id = id;
    d.version = version;
    d.flags = flags;
    for (const auto& [c, unit] : weights) {
        // Going through an unsigned byte keeps characters above 0x7F in 128 to 255 where char is
        // signed. Each character gets a single unit, so these weights need no expansions.
        d.chars[static_cast<std::uint8_t>(c)].units = {unit};
    }
    return d;
}

}  // namespace mpl::test
