/*
 * Builds type subfiles in memory for tests. BuildTyp lays out each kind's records and sorted index
 * through Lay, then writes the header fields that point at them and appends the blocks behind the
 * header. The key functions give the values that styles are filed under, while TypNames and
 * TypFont make pieces of a record's content.
 */
#include "MPL_TypFixture.h"

#include <algorithm>

namespace mpl::test {

namespace {

// Zero counts as one digit, so an empty data block still gets one-byte offsets.
std::uint32_t BinaryDigits(std::uint32_t value) {
    std::uint32_t digits = 0;
    do {
        ++digits;
        value /= 2;
    } while (value > 0);
    return digits;
}

void PutLe(Bytes_t& out, std::uint32_t value, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

struct Laid_t {
    Bytes_t data;
    Bytes_t index;
    std::uint16_t record_size = 0;
};

// Records keep the order given and only the index is sorted, by key and then by offset for equal
// keys.
Laid_t Lay(std::vector<TypStyle_t> styles, std::uint32_t key_bytes, std::size_t padding, std::uint16_t slack) {
    Laid_t laid;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (const TypStyle_t& style : styles) {
        entries.emplace_back(style.key, static_cast<std::uint32_t>(laid.data.size()));
        laid.data.insert(laid.data.end(), style.record.begin(), style.record.end());
    }
    laid.data.resize(laid.data.size() + padding, 0);
    // The width follows the data size with its padding, not the largest offset: 255 bytes give
    // 1-byte offsets, 256 give 2. Padding must therefore be added first.
    const std::uint32_t offsetBytes = TypOffsetBytes(static_cast<std::uint32_t>(laid.data.size()));
    laid.record_size = static_cast<std::uint16_t>(key_bytes + offsetBytes + slack);
    std::sort(entries.begin(), entries.end());
    for (const auto& [key, offset] : entries) {
        PutLe(laid.index, key, key_bytes);
        PutLe(laid.index, offset, offsetBytes);
        laid.index.resize(laid.index.size() + slack, 0xEE);
    }
    return laid;
}

}  // namespace

std::uint32_t TypOffsetBytes(std::uint32_t data_size) { return (BinaryDigits(data_size) + 7) / 8; }

// Types above 255 set bit 13 and keep their low eight bits: type 0x101 with subtype 3 gives
// 0x2023.
std::uint32_t TypPointKey(std::uint32_t type, std::uint32_t subtype) {
    const std::uint32_t high = type > 255 ? 0x2000 : 0;
    return high | ((type & 0xFF) << 5) | (subtype & 31);
}

// Types from 64 up restart at code 0x100, so type 65 with subtype 2 gives 0x101 * 32 + 2 = 0x2022.
std::uint32_t TypLineKey(std::uint32_t type, std::uint32_t subtype) {
    const std::uint32_t code = type < 64 ? type : 0x100 + ((type - 64) & 0xFF);
    return code * 32 + (subtype & 31);
}

std::uint32_t TypAreaKey(std::uint32_t type, std::uint32_t subtype) {
    const std::uint32_t code = type < 128 ? type : 0x100 + ((type - 128) & 0xFF);
    return code * 32 + (subtype & 31);
}

Bytes_t BuildTyp(const Typ_t& typ) {
    const Laid_t points = Lay(typ.points, 2, typ.point_padding, typ.index_slack);
    const Laid_t lines = Lay(typ.lines, 2, 0, typ.index_slack);
    const Laid_t areas = Lay(typ.areas, 2, 0, typ.index_slack);
    // Adding 8 rather than 7 leaves room for one more bit: 15 bits take 2 bytes, 16 take 3.
    const Laid_t extended = Lay(typ.extended, (typ.extended_key_bits + 8u) / 8, 0, typ.index_slack);

    HeaderWriter_t h(typ.header);
    std::uint32_t at = typ.header.length;
    // Hands out the next free position and moves past the block, so the calls below must run in
    // the order in which the blocks are appended to the output.
    const auto place = [&](const Bytes_t& bytes) {
        const std::uint32_t position = at;
        at += static_cast<std::uint32_t>(bytes.size());
        return position;
    };
    const auto size = [](const Bytes_t& bytes) { return static_cast<std::uint32_t>(bytes.size()); };
    h.Put(21, 2, typ.code_page);
    h.Put(23, 4, place(points.data)).Put(27, 4, size(points.data));
    h.Put(31, 4, place(lines.data)).Put(35, 4, size(lines.data));
    h.Put(39, 4, place(areas.data)).Put(43, 4, size(areas.data));
    h.Put(51, 4, place(points.index)).Put(55, 2, points.record_size).Put(57, 4, size(points.index));
    h.Put(61, 4, place(lines.index)).Put(65, 2, lines.record_size).Put(67, 4, size(lines.index));
    h.Put(71, 4, place(areas.index)).Put(75, 2, areas.record_size).Put(77, 4, size(areas.index));
    h.Put(91, 4, place(extended.index)).Put(95, 2, extended.record_size).Put(97, 4, size(extended.index));
    h.Put(101, 1, typ.extended_key_bits);
    h.Put(102, 4, place(extended.data)).Put(106, 4, size(extended.data));

    Bytes_t out = h.Bytes();
    for (const Bytes_t* part : {&points.data, &lines.data, &areas.data, &points.index, &lines.index, &areas.index,
                                &extended.index, &extended.data}) {
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

// The prefix counts language bytes and terminators too: one name of three letters gives a length
// of 5.
Bytes_t TypNames(const std::vector<std::pair<std::uint8_t, std::string>>& names) {
    Bytes_t list;
    for (const auto& [language, text] : names) {
        list.push_back(language);
        list.insert(list.end(), text.begin(), text.end());
        list.push_back(0);
    }
    BitPacker_t packer;
    packer.Varnum(static_cast<std::uint32_t>(list.size())).PutBytes(list);
    return packer.Bytes();
}

Bytes_t TypFont(std::uint8_t style, std::optional<std::uint32_t> day, std::optional<std::uint32_t> night) {
    ByteWriter_t out;
    // Flag 8 announces a day colour and 0x10 a night colour; day comes first when both follow.
    out.U8(style | (day ? 8u : 0u) | (night ? 0x10u : 0u));
    if (day) out.U24(*day);
    if (night) out.U24(*night);
    return out.Get();
}

}  // namespace mpl::test
