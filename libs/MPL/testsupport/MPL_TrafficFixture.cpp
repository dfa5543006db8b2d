/*
 * Turns a Trf_t description into one binary image: a header followed by sections for labels, info
 * records, location records, a map table and a country table. BuildTrf runs the section builders
 * one after another, and each leaves offsets, sizes or bit widths in a shared TrfLayout_t that the
 * next ones read, so their order matters. Positions stay relative to their section until BuildTrf
 * places the sections and fills in the header. Input that does not fit its field is mostly refused
 * with std::invalid_argument instead of being cut. ExampleTrf supplies a small hand-made
 * description full of edge values, and GenerateTrf a repeatable pseudo-random one of a chosen
 * size.
 */
#include "MPL_TrafficFixture.h"

#include <algorithm>
#include <stdexcept>

namespace mpl::test {

// Counts the bits needed to hold n, from 1 to 32: 0 and 1 give 1, 255 gives 8, 256 gives 9. The
// test of bits < 32 comes first because shifting a 32-bit value by 32 is undefined.
std::uint32_t TrfBits(std::uint32_t n) {
    std::uint32_t bits = 1;
    while (bits < 32 && (n >> bits) != 0) {
        ++bits;
    }
    return bits;
}

// The same idea in whole bytes, with 0 still taking one: 0xFF gives 1 and 0x100 gives 2. Callers
// pass a count or a section size, so the width stays the same for each record that shares it.
std::uint32_t TrfBytes(std::uint32_t n) {
    return n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
}

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        throw std::invalid_argument(what);
    }
}

// A field of n bits that must hold the value.
void PutField(BitPacker_t& out, std::uint32_t value, std::uint32_t n, const char* what = "a field is too narrow") {
    // For n of 32 or more any value fits, and testing that first keeps the shift below 32. With n
    // of 0 only the value 0 passes.
    Require(n >= 32 || (value >> n) == 0, what);
    out.Put(value, n);
}

// Fills up with zero bytes and throws when the bytes are already longer, so the resize can never
// cut data off.
void PadTo(Bytes_t& bytes, std::uint32_t size, const char* what) {
    Require(bytes.size() <= size, what);
    bytes.resize(size, 0);
}

// What the info records of one country size their references by.
struct Counts_t {
    std::uint32_t points = 0;
    std::uint32_t roads = 0;
    std::uint32_t areas = 0;
};

// Encodes single info records. It keeps references to the description and to the label offsets, so
// both must outlive it, and BuildLabels must have run before it is constructed. The width of a
// label offset comes from the size of the whole label section and is therefore the same in each
// list.
class InfoWriter_t {
public:
    InfoWriter_t(const Trf_t& trf, const std::vector<std::uint32_t>& labelOffsets, std::uint32_t labelSize)
        : m_trf(trf), m_labelOffsets(labelOffsets), m_offsetBits(TrfBits(labelSize)) {}

    // A flags byte tells which optional parts follow, and the parts come in a fixed order. The
    // references take whole bytes and the label list is padded, so the map info block can be
    // appended on a byte boundary.
    Bytes_t Point(const TrfPointInfo_t& info, const Counts_t& counts) const {
        BitPacker_t out;
        // The two top bits carry no part of their own here and are copied from high_flags; the
        // mask keeps the caller from overwriting the presence bits.
        const std::uint32_t flags = (info.labels ? 0x01 : 0) | (info.maps ? 0x02 : 0) | (info.area_ref ? 0x04 : 0) |
                                    (info.road_ref ? 0x08 : 0) | (info.first_point_ref ? 0x10 : 0) |
                                    (info.second_point_ref ? 0x20 : 0) | (info.high_flags & 0xC0);
        out.Put(flags, 8);
        Sized(out, info.area_ref, counts.areas);
        Sized(out, info.road_ref, counts.roads);
        Sized(out, info.first_point_ref, counts.points);
        Sized(out, info.second_point_ref, counts.points);
        if (info.labels) {
            Labels(out, *info.labels, true);
        }
        Bytes_t bytes = out.Bytes();
        if (info.maps) {
            const Bytes_t block = MapInfoBlock(*info.maps);
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
        return bytes;
    }

    Bytes_t Road(const TrfRoadInfo_t& info, const Counts_t& counts) const {
        // The ex2 value is stored inside the extended part, so setting ex2 alone also turns that
        // part on.
        const bool extended = info.extended || info.ex2;
        const std::uint32_t flags = (info.main_labels ? 0x01 : 0) | (info.second_labels ? 0x02 : 0) |
                                    (info.third_labels ? 0x04 : 0) | (info.first_road_ref ? 0x08 : 0) |
                                    (info.second_road_ref ? 0x10 : 0) | (info.point_ref ? 0x20 : 0) |
                                    (extended ? 0x40 : 0) | (info.ex2 ? 0x80 : 0);
        BitPacker_t out;
        out.Put(flags, 8);
        // Older files store road references as the position + 2.
        const std::uint32_t bias = (m_trf.flags & 1) != 0 ? 0 : 2;
        // The bias is applied to the point reference as well as to the two road references. With
        // bit 0 of the flags clear, position 1 is stored as 3. The field width still follows the
        // plain count: among 255 roads, position 254 becomes 256, does not fit one byte and is
        // refused.
        const auto stored = [bias](std::optional<std::uint32_t> ref) {
            return ref ? std::optional<std::uint32_t>(*ref + bias) : std::nullopt;
        };
        Sized(out, stored(info.first_road_ref), counts.roads);
        Sized(out, stored(info.second_road_ref), counts.roads);
        Sized(out, stored(info.point_ref), counts.points);
        for (const auto* list : {&info.main_labels, &info.second_labels, &info.third_labels}) {
            if (*list) {
                Labels(out, **list, true);
            }
        }
        // The extended part is one run of bits with no padding between its fields, which is why
        // the lists in it are written with pad false; a single Align closes it. Padding any field
        // inside would shift all that follow.
        if (extended) {
            const std::uint32_t bits = info.extended.value_or(0);
            PutField(out, bits, 3);
            if (bits & 1) {
                // The width comes from the highest position, not the count: 2 roads take 1 bit, 5
                // roads take 3. The subtraction cannot wrap, because the road being written is
                // itself counted.
                PutField(out, info.parent, TrfBits(counts.roads - 1), "a parent road beyond the table");
            }
            if (bits & 2) {
                Labels(out, info.fourth_labels, false);
            }
            if (bits & 4) {
                Labels(out, info.fifth_labels, false);
            }
            if (info.ex2) {
                // The width of this field is bits 2 to 6 of the file flags. When they are 0 the
                // field has no bits, and a value other than 0 is refused.
                PutField(out, *info.ex2, (m_trf.flags >> 2) & 0x1F, "ex2 flags wider than the ex2 width");
            }
            out.Align();
        }
        return out.Bytes();
    }

    // The corners are packed without gaps at the country's coordinate width, then aligned so that
    // the labels or the parent begin on a byte. The lower two flag bits announce those parts, and
    // the other six come from high_flags.
    Bytes_t Area(const TrfAreaInfo_t& info, const Counts_t& counts, std::uint32_t width) const {
        BitPacker_t out;
        out.Put((info.labels ? 0x01 : 0) | (info.parent ? 0x02 : 0) | (info.high_flags & 0xFC), 8);
        for (std::uint32_t corner : info.corners) {
            PutField(out, corner, width, "a corner wider than the coordinate width");
        }
        out.Align();
        if (info.labels) {
            Labels(out, *info.labels, true);
        }
        if (info.parent) {
            PutField(out, *info.parent, TrfBits(counts.areas - 1), "a parent area beyond the table");
            out.Align();
        }
        return out.Bytes();
    }

private:
    // Writes nothing for an absent reference, since the flags byte already says so. The width
    // comes from the size of the table referred to, not from the value: in a table of 256 entries
    // even position 0 takes two bytes.
    static void Sized(BitPacker_t& out, std::optional<std::uint32_t> value, std::uint32_t count) {
        if (value) {
            PutField(out, *value, 8 * TrfBytes(count), "a reference wider than its count's bytes");
        }
    }

    // A list is a 2-bit width code, then for each entry a language of twice that many bits, a
    // label offset and a bit that is 1 on the last entry. Code 3 gives 6 bits, so languages up to
    // 63; code 0 leaves the language out and does not check it. The list has no count, so an empty
    // one could not be ended and is refused.
    void Labels(BitPacker_t& out, const TrfLabelList_t& list, bool pad) const {
        Require(!list.labels.empty(), "a label list holds at least one label");
        PutField(out, list.width_code, 2);
        for (std::size_t i = 0; i < list.labels.size(); ++i) {
            const TrfLabelUse_t& use = list.labels[i];
            if (list.width_code != 0) {
                PutField(out, use.language, 2u * list.width_code, "a language wider than its list's width");
            }
            // A label index beyond the table throws std::out_of_range from at(), unlike the other
            // checks here.
            PutField(out, m_labelOffsets.at(use.label), m_offsetBits);
            out.Put(i + 1 == list.labels.size() ? 1 : 0, 1);
        }
        if (pad) {
            out.Align();
        }
    }

    Bytes_t MapInfoBlock(const TrfMapInfoBlock_t& block) const {
        Require(!block.records.empty(), "a map info block holds at least one record");
        Require(block.aseg_width >= 1 && block.aseg_width <= 32 && block.box_width >= 1 && block.box_width <= 32,
                "aseg and box widths are 1 to 32");
        const std::uint32_t indexBits = block.map_indices ? TrfBits(std::uint32_t(m_trf.map_ids.size())) : 0;
        // The final 2 stands for the last-record bit and the direction bit. With 3 map ids, a link
        // id width of 12, aseg width 8 and box width 24 the sum is 2 + 12 + 16 + 96 + 2 = 128
        // bits, or 16 bytes.
        const std::uint32_t fieldBits =
            indexBits + m_trf.link_id_width + 2u * block.aseg_width + 4u * block.box_width + 2;
        const std::uint32_t size = block.record_size.value_or((fieldBits + 7) / 8);
        // The upper limit is 16 plus the largest value of the extra size byte, 255.
        Require(size >= 1 && size <= 271, "a map info record has 1 to 271 bytes");

        // The size code, and the byte after the flags when the reader takes one.
        std::uint32_t code = size <= 15 ? size - 1 : 15;
        bool extra = false;
        // Sizes 1 to 15 fit the code as size - 1; code 15 means 16 or more. With bit 1 of the
        // flags set, the extra byte follows for each such size. Otherwise it depends on a size
        // worked out from the low eight bits of the bit count: when that comes to 16 no byte is
        // written, so no size but 16 can be expressed. For 158 bits it comes to 20, and the extra
        // byte is present.
        if ((m_trf.flags & 2) != 0) {
            extra = size >= 16;
        } else if (size >= 16) {
            const std::uint32_t computed = ((fieldBits & 0xFF) + 7) / 8;
            extra = computed != 16;
            Require(extra || size == 16, "a record size the computed size 16 cannot express");
        }
        ByteWriter_t out;
        // Bit 0 tells of map indices, bits 1 to 5 and 6 to 10 hold the two widths less 1, bits 11
        // to 14 the size code. Widths of 1 to 32 therefore just fit five bits. Widths 6 and 10
        // with 9-byte records and no indices give 10 + 576 + 16384 = 0x424A.
        out.U16((block.map_indices ? 1u : 0u) | ((block.aseg_width - 1u) << 1) | ((block.box_width - 1u) << 6) |
                (code << 11) | (block.bit15 ? 0x8000u : 0u));
        if (extra) {
            out.U8(size - 16);
        }
        for (std::size_t i = 0; i < block.records.size(); ++i) {
            const TrfMapInfo_t& record = block.records[i];
            BitPacker_t bits;
            // The last-record bit opens a map info record, whereas in a label list it closes the
            // entry.
            bits.Put(i + 1 == block.records.size() ? 1 : 0, 1);
            if (block.map_indices) {
                PutField(bits, record.map_index, indexBits);
            }
            PutField(bits, record.direction, 1);
            PutField(bits, record.link_id, m_trf.link_id_width);
            PutField(bits, record.start_aseg, block.aseg_width);
            PutField(bits, record.end_aseg, block.aseg_width);
            for (std::uint32_t value : record.box) {
                PutField(bits, value, block.box_width);
            }
            Bytes_t bytes = bits.Bytes();
            // Each record is padded on its own, so all records of a block have the same size and
            // begin on a byte. A given record size smaller than the fields is caught here.
            PadTo(bytes, size, "a map info record larger than its record size");
            out.Append(bytes);
        }
        return out.Get();
    }

    const Trf_t& m_trf;
    const std::vector<std::uint32_t>& m_labelOffsets;
    std::uint32_t m_offsetBits;
};

Counts_t CountsOf(const TrfCountry_t& country) {
    return {std::uint32_t(country.points.size()), std::uint32_t(country.roads.size()),
            std::uint32_t(country.areas.size())};
}

// Notes where each label starts, relative to the section, before writing its strings, each ended
// by a zero byte. The offsets and the total size set here decide the contents and bit width of the
// label lists, so this must run before BuildInfo.
Bytes_t BuildLabels(const Trf_t& trf, TrfLayout_t& layout) {
    ByteWriter_t out;
    for (const std::vector<std::string>& label : trf.labels) {
        Require(!label.empty(), "a label has one or two strings");
        layout.label_offsets.push_back(std::uint32_t(out.Size()));
        for (const std::string& text : label) {
            out.Text(text, text.size()).U8(0);
        }
    }
    layout.label_size = std::uint32_t(out.Size());
    return out.Get();
}

// The info section: point records by map run, then each country's road
// records, then each country's area records. Positions are relative here.
Bytes_t BuildInfo(const Trf_t& trf, TrfLayout_t& layout) {
    const InfoWriter_t writer(trf, layout.label_offsets, layout.label_size);
    ByteWriter_t out;
    // Covers at least one run per map id and goes on to the highest run a point names, so a point
    // whose run lies beyond the map table is still written.
    std::uint32_t runs = std::uint32_t(trf.map_ids.size());
    for (const TrfCountry_t& country : trf.countries) {
        for (const TrfPoint_t& point : country.points) {
            runs = std::max(runs, point.info.run + 1);
        }
    }
    layout.run_offsets.assign(trf.map_ids.size(), 0);
    for (std::uint32_t run = 0; run < runs; ++run) {
        if (run < layout.run_offsets.size()) {
            // Recorded before any point of the run is written, so a run without points gets the
            // place where the next one starts.
            layout.run_offsets[run] = std::uint32_t(out.Size());
        }
        // The countries are walked inside each run, so points of different countries that share a
        // map lie side by side. Within a run they keep the order of countries, then of their
        // points.
        for (std::size_t c = 0; c < trf.countries.size(); ++c) {
            const TrfCountry_t& country = trf.countries[c];
            for (std::size_t p = 0; p < country.points.size(); ++p) {
                if (country.points[p].info.run == run) {
                    layout.countries[c].point_info[p] = std::uint32_t(out.Size());
                    out.Append(writer.Point(country.points[p].info, CountsOf(country)));
                }
            }
        }
    }
    for (std::size_t c = 0; c < trf.countries.size(); ++c) {
        for (std::size_t r = 0; r < trf.countries[c].roads.size(); ++r) {
            layout.countries[c].road_info[r] = std::uint32_t(out.Size());
            out.Append(writer.Road(trf.countries[c].roads[r].info, CountsOf(trf.countries[c])));
        }
    }
    for (std::size_t c = 0; c < trf.countries.size(); ++c) {
        const TrfCountry_t& country = trf.countries[c];
        // Checked for each country, even one without areas, because the location and country
        // records built later also rely on this range.
        Require(country.coordinate_width >= 1 && country.coordinate_width <= 32, "W is 1 to 32");
        for (std::size_t a = 0; a < country.areas.size(); ++a) {
            layout.countries[c].area_info[a] = std::uint32_t(out.Size());
            out.Append(writer.Area(country.areas[a].info, CountsOf(country), country.coordinate_width));
        }
    }
    layout.info_size = std::uint32_t(out.Size());
    return out.Get();
}

// The bytes of an info offset of each kind, less 1, from the largest offset.
void ChooseBases(const TrfCountry_t& country, TrfLayout_t::Country_t& laid) {
    // The smallest position of a kind becomes its base, and an empty table gets 0. Location
    // records store the distance from the base, which keeps their offsets short.
    const auto base = [](const std::vector<std::uint32_t>& positions) {
        return positions.empty() ? 0u : *std::min_element(positions.begin(), positions.end());
    };
    // Positions 300, 310 and 600 with base 300 have a largest distance of 300, which takes two
    // bytes and gives code 1.
    const auto width = [](const std::vector<std::uint32_t>& positions, std::uint32_t from) {
        std::uint32_t largest = 0;
        for (std::uint32_t position : positions) {
            largest = std::max(largest, position - from);
        }
        return TrfBytes(largest) - 1;
    };
    laid.point_info_base = base(laid.point_info);
    laid.road_info_base = base(laid.road_info);
    laid.area_info_base = base(laid.area_info);
    // The kinds take two bits each, points lowest, with widths_high in the top two. A given byte
    // replaces the whole value, widths_high included. If it is too narrow, Location throws when it
    // writes the offset.
    laid.info_offset_widths = country.info_offset_widths.value_or(static_cast<std::uint8_t>(
        width(laid.point_info, laid.point_info_base) | (width(laid.road_info, laid.road_info_base) << 2) |
        (width(laid.area_info, laid.area_info_base) << 4) | ((country.widths_high & 3u) << 6)));
}

// A given size may exceed what the fields need, and the rest is padded. Below that only 0 is
// accepted, and only for an empty table, where no record would be built with it.
std::uint16_t RecordSize(std::optional<std::uint16_t> given, std::uint32_t fields, bool empty) {
    Require(!given || *given >= fields || (empty && *given == 0), "a location record size below what its fields take");
    return given.value_or(static_cast<std::uint16_t>(fields));
}

// Points carry two coordinates after the id and the info offset; roads and areas pass a null point
// and end there. The coordinates are packed together, so two of 20 bits take 5 bytes rather than
// 6.
Bytes_t Location(std::uint16_t id, std::uint32_t infoOffset, std::uint32_t offsetBytes, std::uint16_t size,
                 const TrfPoint_t* point, std::uint32_t width) {
    BitPacker_t out;
    out.Put(id, 16);
    PutField(out, infoOffset, 8 * offsetBytes, "an info offset wider than its width");
    if (point != nullptr) {
        PutField(out, point->first, width, "a coordinate wider than W");
        PutField(out, point->second, width, "a coordinate wider than W");
    }
    Bytes_t bytes = out.Bytes();
    PadTo(bytes, size, "a location record larger than its record size");
    return bytes;
}

Bytes_t BuildLocations(const Trf_t& trf, TrfLayout_t& layout) {
    ByteWriter_t out;
    for (std::size_t c = 0; c < trf.countries.size(); ++c) {
        const TrfCountry_t& country = trf.countries[c];
        TrfLayout_t::Country_t& laid = layout.countries[c];
        ChooseBases(country, laid);
        // The widths are read back from the stored byte rather than computed again, so that a byte
        // given by the caller also governs how the records are laid out.
        const std::uint32_t pw = (laid.info_offset_widths & 3u) + 1;
        const std::uint32_t rw = ((laid.info_offset_widths >> 2) & 3u) + 1;
        const std::uint32_t aw = ((laid.info_offset_widths >> 4) & 3u) + 1;
        const std::uint32_t w = country.coordinate_width;
        // With a one-byte info offset and coordinates of 24 bits this is 2 + 1 + 6 = 9 bytes; a
        // given size of 12 would leave three zero bytes at the end.
        laid.point_record_size = RecordSize(country.point_record_size, 2 + pw + (2 * w + 7) / 8, country.points.empty());
        laid.road_record_size = RecordSize(country.road_record_size, 2 + rw, country.roads.empty());
        laid.area_record_size = RecordSize(country.area_record_size, 2 + aw, country.areas.empty());

        laid.point_table = std::uint32_t(out.Size());
        for (std::size_t p = 0; p < country.points.size(); ++p) {
            out.Append(Location(country.points[p].id, laid.point_info[p] - laid.point_info_base, pw,
                                laid.point_record_size, &country.points[p], w));
        }
        laid.road_table = std::uint32_t(out.Size());
        for (std::size_t r = 0; r < country.roads.size(); ++r) {
            out.Append(Location(country.roads[r].id, laid.road_info[r] - laid.road_info_base, rw,
                                laid.road_record_size, nullptr, w));
        }
        laid.area_table = std::uint32_t(out.Size());
        for (std::size_t a = 0; a < country.areas.size(); ++a) {
            out.Append(Location(country.areas[a].id, laid.area_info[a] - laid.area_info_base, aw,
                                laid.area_record_size, nullptr, w));
        }
    }
    layout.location_size = std::uint32_t(out.Size());
    return out.Get();
}

// Needs the sizes of the location and info sections, since they fix how many bytes the table
// positions and bases take. The positions written are relative to those sections, so the record
// does not depend on where the sections end up.
Bytes_t CountryRecord(const Trf_t& trf, const TrfCountry_t& country, const TrfLayout_t& layout,
                      const TrfLayout_t::Country_t& laid) {
    BitPacker_t out;
    out.Put(country.extended_code, 8);
    PutField(out, country.table, 6);
    PutField(out, country.code, 4);
    // Stored less 1, so that widths 1 to 32 fit five bits. Together with the table, the code and
    // the zero bit this fills exactly two bytes.
    PutField(out, country.coordinate_width - 1u, 5);
    out.Put(0, 1);
    const std::uint32_t width = trf.country_box_width;
    for (std::uint32_t value : country.box) {
        // A box value keeps its top bits: at width 16, 0x12340000 is stored as 0x1234. Widths
        // above 32 get leading zeros. Width 0 skips the write, which also avoids a shift by 32.
        if (width > 32) {
            out.Put(0, width - 32);
        }
        if (width != 0) {
            out.Put(width >= 32 ? value : value >> (32 - width), std::min<std::uint32_t>(width, 32));
        }
    }
    out.Align();
    const std::uint32_t locationBits = 8 * TrfBytes(layout.location_size);
    const std::uint32_t infoBits = 8 * TrfBytes(layout.info_size);
    out.Put(laid.point_table, locationBits).Put(laid.point_record_size, 16);
    out.Put(laid.road_table, locationBits).Put(laid.road_record_size, 16);
    out.Put(laid.area_table, locationBits).Put(laid.area_record_size, 16);
    out.Put(laid.info_offset_widths, 8);
    out.Put(laid.point_info_base, infoBits).Put(laid.road_info_base, infoBits).Put(laid.area_info_base, infoBits);
    return out.Bytes();
}

// Lists which country each row of the country table holds. Without a given table each country has
// one row in its own order; a given one may reorder, repeat or omit countries.
std::vector<std::uint32_t> CountryTable(const Trf_t& trf) {
    if (!trf.country_table.empty()) {
        return trf.country_table;
    }
    std::vector<std::uint32_t> table(trf.countries.size());
    for (std::uint32_t c = 0; c < table.size(); ++c) {
        table[c] = c;
    }
    return table;
}

Bytes_t BuildCountries(const Trf_t& trf, TrfLayout_t& layout) {
    std::vector<Bytes_t> records;
    std::size_t size = 0;
    for (std::size_t c = 0; c < trf.countries.size(); ++c) {
        records.push_back(CountryRecord(trf, trf.countries[c], layout, layout.countries[c]));
        size = std::max(size, records.back().size());
    }
    layout.country_record_size = static_cast<std::uint16_t>(size);
    for (Bytes_t& record : records) {
        record.resize(size, 0);
    }
    ByteWriter_t out;
    for (const std::uint32_t c : CountryTable(trf)) {
        // Records are built once per country and copied once per row. A row naming a country that
        // does not exist throws std::out_of_range.
        out.Append(records.at(c));
    }
    return out.Get();
}

Bytes_t BuildMapTable(const Trf_t& trf, TrfLayout_t& layout) {
    layout.map_record_size = trf.map_record_size.value_or(static_cast<std::uint16_t>(TrfBytes(layout.info_size) + 4));
    ByteWriter_t out;
    for (std::size_t m = 0; m < trf.map_ids.size(); ++m) {
        // A given size below 4 leaves no room for the run offset, so the record holds just the low
        // bytes of the map id.
        if (layout.map_record_size < 4) {
            for (std::uint32_t i = 0; i < layout.map_record_size; ++i) {
                out.U8(trf.map_ids[m] >> (8 * i));
            }
            continue;
        }
        // The bytes before the 4-byte id hold the run offset, low byte first. A given size of 5
        // keeps only its lowest byte, and bytes past the fourth are zero, which also keeps the
        // shift below 32.
        for (std::uint32_t i = 0; i + 4 < layout.map_record_size; ++i) {
            out.U8(i < 4 ? layout.run_offsets[m] >> (8 * i) : 0);
        }
        out.U32(trf.map_ids[m]);
    }
    return out.Get();
}

}  // namespace

// Builds the sections in order of dependence and then lays them out in the order trf.order asks
// for. The two orders are independent because no section contains a file position.
TrfLayout_t BuildTrf(const Trf_t& trf) {
    TrfLayout_t layout;
    // The builders store positions by index and do not grow these vectors, so they must have their
    // full size before BuildInfo runs.
    layout.countries.resize(trf.countries.size());
    for (std::size_t c = 0; c < trf.countries.size(); ++c) {
        layout.countries[c].point_info.resize(trf.countries[c].points.size());
        layout.countries[c].road_info.resize(trf.countries[c].roads.size());
        layout.countries[c].area_info.resize(trf.countries[c].areas.size());
    }
    const Bytes_t labels = BuildLabels(trf, layout);
    const Bytes_t info = BuildInfo(trf, layout);
    const Bytes_t locations = BuildLocations(trf, layout);
    const Bytes_t mapTable = BuildMapTable(trf, layout);
    const Bytes_t countries = BuildCountries(trf, layout);

    HeaderWriter_t header(trf.header);
    std::uint32_t position = std::uint32_t(header.Bytes().size());
    Bytes_t sections;
    for (TrfSection_t section : trf.order) {
        const Bytes_t* bytes = nullptr;
        switch (section) {
        case TrfSection_t::Labels: layout.label_offset = position; bytes = &labels; break;
        case TrfSection_t::Info: layout.info_offset = position; bytes = &info; break;
        case TrfSection_t::Locations: layout.location_offset = position; bytes = &locations; break;
        case TrfSection_t::MapTable: layout.map_table_offset = position; bytes = &mapTable; break;
        case TrfSection_t::Countries: layout.country_table_offset = position; bytes = &countries; break;
        }
        sections.insert(sections.end(), bytes->begin(), bytes->end());
        position += std::uint32_t(bytes->size());
    }
    // The header can only be filled now that the section positions are known. The country and map
    // tables are described by their size in bytes and their record size, not by a number of rows.
    header.Put(21, 1, trf.country_box_width).Put(22, 1, trf.link_id_width);
    header.Put(23, 4, layout.location_offset).Put(27, 4, layout.location_size);
    header.Put(31, 4, layout.label_offset).Put(35, 4, layout.label_size).Put(39, 2, trf.word39);
    header.Put(41, 4, layout.info_offset).Put(45, 4, layout.info_size);
    header.Put(49, 4, layout.country_table_offset).Put(53, 2, layout.country_record_size);
    header.Put(55, 4, std::uint32_t(countries.size()));
    header.Put(59, 4, layout.map_table_offset).Put(63, 2, layout.map_record_size);
    header.Put(65, 4, std::uint32_t(mapTable.size())).Put(69, 4, trf.flags);

    const std::vector<std::uint32_t> table = CountryTable(trf);
    for (std::size_t c = 0; c < layout.countries.size(); ++c) {
        TrfLayout_t::Country_t& laid = layout.countries[c];
        // A country listed more than once reports its first row. One that the table leaves out
        // reports the position just past the last row.
        const auto first = std::find(table.begin(), table.end(), c);
        laid.record_position =
            layout.country_table_offset + std::uint32_t(first - table.begin()) * layout.country_record_size;
        for (auto* positions : {&laid.point_info, &laid.road_info, &laid.area_info}) {
            for (std::uint32_t& p : *positions) {
                // Turns relative positions into file positions. This has to come after
                // BuildLocations, which subtracts the relative bases from them; the bases, run
                // offsets and label offsets in the layout stay relative.
                p += layout.info_offset;
            }
        }
    }
    layout.bytes = header.Bytes();
    layout.bytes.insert(layout.bytes.end(), sections.begin(), sections.end());
    return layout;
}

// The caller chooses only the file flags. They change the encoding, and when bits 2 to 6 are not
// all zero they also add a second string to one label and an ex2 value to one road.
Trf_t ExampleTrf(std::uint32_t flags) {
    const bool ex2 = ((flags >> 2) & 0x1F) != 0;
    Trf_t trf;
    trf.flags = flags;
    trf.word39 = 0x1234;
    trf.labels = {{"Bahnhofstrasse"},
                  ex2 ? std::vector<std::string>{"A1", "Nord"} : std::vector<std::string>{"A1"},
                  {"Centre"},
                  {"Ring"},
                  {"Zentrum"},
                  {"Altstadt"},
                  {"Kreuz"}};
    trf.map_ids = {0, 1001, 1002};

    TrfMapInfoBlock_t byRun;
    byRun.aseg_width = 6;
    byRun.box_width = 10;
    // Holds the largest values the widths allow: 63 in 6 bits and 1023 in 10. The leading 0 is a
    // map index that is not written, because this block has no map indices.
    byRun.records = {{0, 1, 0xABC, 5, 63, {1, 2, 3, 1023}}, {0, 0, 7, 0, 1, {512, 0, 9, 4}}};
    TrfMapInfoBlock_t indexed;
    indexed.map_indices = true;
    indexed.aseg_width = 4;
    indexed.box_width = 8;
    indexed.records = {{2, 0, 1, 2, 3, {4, 5, 6, 7}}, {1, 1, 0xFFF, 15, 0, {255, 0, 128, 1}}};
    // Records of exactly 16 bytes, and of more than 16.
    TrfMapInfoBlock_t sixteen;
    sixteen.map_indices = true;
    sixteen.aseg_width = 8;
    sixteen.box_width = 24;
    sixteen.bit15 = true;
    sixteen.records = {{1, 1, 33, 200, 201, {0xFFFFFF, 1, 0x800000, 2}}};
    TrfMapInfoBlock_t wide;
    wide.aseg_width = 8;
    wide.box_width = 32;
    // At a link id width of 12 these fields take 12 + 16 + 128 + 2 = 158 bits, so records of 20
    // bytes.
    wide.records = {{0, 0, 44, 1, 2, {0xFFFFFFFF, 0x80000000, 0x12345678, 0}}};

    TrfCountry_t first;
    first.extended_code = 0xE0;
    first.table = 12;
    first.code = 5;
    first.coordinate_width = 24;
    first.box = {0x12340000, 0xFEDC0000, 0x00010000, 0x80000000};
    first.widths_high = 2;
    first.point_record_size = 12;

    TrfPoint_t p0{10, 0x123456, 0xFEDCBA, {}};
    p0.info.area_ref = 0;
    p0.info.road_ref = 0;
    p0.info.second_point_ref = 1;
    p0.info.labels = TrfLabelList_t{1, {{2, 1}, {2, 2}, {6, 0}}};
    p0.info.maps = byRun;
    p0.info.run = 1;
    TrfPoint_t p1{11, 1, 2, {}};
    p1.info.first_point_ref = 0;
    p1.info.labels = TrfLabelList_t{0, {{4, 0}}};
    p1.info.maps = indexed;
    p1.info.high_flags = 0x80;
    p1.info.run = 2;
    // Lies on none of the maps: its record is in the run of map id 0.
    TrfPoint_t p2{12, 0xFFFFFF, 0, {}};
    p2.info.run = 0;
    first.points = {p0, p1, p2};

    TrfRoad_t r0{20, {}};
    r0.info.first_road_ref = 1;
    // With bit 0 of the flags clear this is stored as 4, and the road reference above it as 3.
    r0.info.point_ref = 2;
    r0.info.main_labels = TrfLabelList_t{0, {{1, 0}}};
    r0.info.second_labels = TrfLabelList_t{2, {{3, 5}, {5, 1}}};
    // Bits 1 and 2 together: a parent road and a fourth label list. The other road uses 4, which
    // brings the fifth list alone.
    r0.info.extended = 3;
    r0.info.parent = 1;
    r0.info.fourth_labels = TrfLabelList_t{3, {{6, 63}}};
    // Set only when the flags give the field some bits; at width 0 the value 1 would be refused.
    if (ex2) {
        r0.info.ex2 = 1;
    }
    TrfRoad_t r1{21, {}};
    r1.info.second_road_ref = 0;
    r1.info.main_labels = TrfLabelList_t{0, {{3, 0}}};
    r1.info.third_labels = TrfLabelList_t{1, {{1, 3}}};
    r1.info.extended = 4;
    r1.info.fifth_labels = TrfLabelList_t{0, {{2, 0}}};
    first.roads = {r0, r1};

    TrfArea_t a0{30, {}};
    a0.info.corners = {0x100000, 0x200000, 0x0FFFFF, 0x1FFFFF};
    a0.info.labels = TrfLabelList_t{0, {{5, 0}}};
    a0.info.parent = 1;
    TrfArea_t a1{31, {}};
    a1.info.corners = {0xFFFFFF, 0, 1, 2};
    first.areas = {a0, a1};

    // This country has no roads, so its road table is empty with base 0, and its coordinates use
    // 20 bits instead of 24.
    TrfCountry_t second;
    second.extended_code = 0x01;
    second.table = 1;
    second.code = 2;
    second.coordinate_width = 20;
    second.box = {0xFFFF0000, 0x00010000, 0x7FFF0000, 0x80010000};
    TrfPoint_t q0{40, 0xFFFFF, 0x12345, {}};
    q0.info.labels = TrfLabelList_t{0, {{0, 0}}};
    q0.info.maps = sixteen;
    q0.info.run = 1;
    TrfPoint_t q1{41, 3, 4, {}};
    q1.info.maps = wide;
    q1.info.run = 2;
    second.points = {q0, q1};
    TrfArea_t b0{50, {}};
    b0.info.corners = {1, 2, 3, 4};
    b0.info.labels = TrfLabelList_t{1, {{0, 2}}};
    second.areas = {b0};

    trf.countries = {first, second};
    return trf;
}

}  // namespace mpl::test

namespace mpl::test {

// The same shape gives the same result, since all choices come from one sequence of draws. Adding,
// dropping or moving a call of next changes everything drawn after it.
Trf_t GenerateTrf(const TrfShape_t& shape) {
    // A small generator of its own, so the shape never depends on the
    // standard library's distributions.
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ shape.seed;
    // Returns a value from 0 to below - 1, taken from the upper bits of the state. The state
    // advances even when below is 0, where the result is 0.
    const auto next = [&state](std::uint32_t below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return below == 0 ? 0u : static_cast<std::uint32_t>((state >> 33) % below);
    };
    // A location near position i of n among the count of another table:
    // references stay local, as a road's points do.
    const auto near = [&next](std::uint32_t i, std::uint32_t n, std::uint32_t count, std::uint32_t spread) {
        // Scales position i of n to the other table, then picks within spread on either side,
        // clipped to the table. For i 50 of 100, a count of 20 and a spread of 2 the centre is 10
        // and the result 8 to 12. The 64-bit product cannot overflow.
        const std::uint64_t at = n == 0 ? 0 : std::uint64_t(i) * count / n;
        const std::uint64_t low = at > spread ? at - spread : 0;
        const std::uint64_t high = std::min<std::uint64_t>(count, at + spread + 1);
        return static_cast<std::uint32_t>(low + next(static_cast<std::uint32_t>(high - low)));
    };
    const bool ex2 = ((shape.flags >> 2) & 0x1F) != 0;
    Trf_t trf;
    trf.flags = shape.flags;
    trf.word39 = 0x0102;
    for (std::uint32_t i = 0; i < shape.labels; ++i) {
        std::string text = "Label " + std::to_string(i);
        if (ex2 && i % 3 == 0) {
            trf.labels.push_back({text, "Dir " + std::to_string(i)});
        } else {
            trf.labels.push_back({text});
        }
    }
    // Id 0 takes index 0, so map 1000 + m has index m + 1; the map numbers drawn for points below
    // start at 1 for that reason.
    trf.map_ids.push_back(0);
    for (std::uint32_t m = 0; m < shape.maps; ++m) {
        trf.map_ids.push_back(1000 + m);
    }
    const auto list = [&](bool marked) {
        TrfLabelList_t labels;
        labels.width_code = static_cast<std::uint8_t>(next(4));
        const std::uint32_t count = 1 + next(2);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t label = next(std::max<std::uint32_t>(shape.labels, 1));
            // A marked road's main labels are the two-string ones.
            if (marked) {
                // Rounds down to a multiple of 3, as in 7 to 6, which matches the labels given two
                // strings above.
                label -= label % 3;
            }
            // A few languages, whatever the width.
            const std::uint32_t languages = labels.width_code == 0 ? 1 : 4;
            labels.labels.push_back({label, static_cast<std::uint8_t>(next(languages))});
        }
        return labels;
    };
    for (std::uint32_t c = 0; c < shape.countries; ++c) {
        TrfCountry_t country;
        country.extended_code = static_cast<std::uint8_t>(0xE0 + c / 16);
        country.table = static_cast<std::uint8_t>(1 + c % 7);
        country.code = static_cast<std::uint8_t>((c * 5) % 16);
        country.coordinate_width = static_cast<std::uint8_t>(20 + c % 5);
        country.box = {0x10000000u + c, 0x20000000u, 0x30000000u, 0x40000000u};
        // The largest value W bits hold. As a bound for next it is itself left out, so each
        // coordinate fits.
        const std::uint32_t coordinates = (1u << country.coordinate_width) - 1;
        // Ids ascending in the point and road tables, areas out of order.
        for (std::uint32_t p = 0; p < shape.points; ++p) {
            TrfPoint_t point;
            point.id = static_cast<std::uint16_t>(p + 1);
            point.first = next(coordinates);
            point.second = next(coordinates);
            const std::uint32_t maps = next(10) == 0 ? 0 : 1 + next(2);
            if (maps != 0 && shape.maps != 0) {
                TrfMapInfoBlock_t block;
                block.aseg_width = static_cast<std::uint8_t>(4 + next(8));
                block.box_width = static_cast<std::uint8_t>(6 + next(12));
                // Maps cover the countries' points in order; a second map
                // is the next one.
                const std::uint64_t along = std::uint64_t(c) * shape.points + p;
                const std::uint64_t all = std::uint64_t(shape.countries) * shape.points;
                // With 2 countries of 50 points and 4 maps, the first point of the second country
                // has along 50 of 100 and gets map 1 + 200 / 100 = 3. The second map is then 4,
                // and after map 4 it wraps to 1.
                const std::uint32_t first = 1 + static_cast<std::uint32_t>(along * shape.maps / all);
                const std::uint32_t second = maps == 2 ? 1 + first % shape.maps : first;
                // Indices are needed only when the records name two different maps. With a single
                // map in the shape, second equals first and the block goes without them.
                block.map_indices = second != first;
                for (std::uint32_t k = 0; k < maps; ++k) {
                    const std::uint32_t map = k == 0 ? first : second;
                    TrfMapInfo_t record;
                    record.map_index = map;
                    record.direction = static_cast<std::uint8_t>(next(2));
                    record.link_id = next(1u << trf.link_id_width);
                    record.start_aseg = next(1u << block.aseg_width);
                    record.end_aseg = next(1u << block.aseg_width);
                    for (std::uint32_t& value : record.box) {
                        value = next(1u << block.box_width);
                    }
                    block.records.push_back(record);
                }
                point.info.maps = block;
                // The point is written once, in the run of its first map; the second map appears
                // only as an index inside the block.
                point.info.run = first;
            }
            if (next(3) == 0) {
                point.info.labels = list(false);
            }
            if (shape.areas != 0 && next(4) == 0) {
                point.info.area_ref = near(p, shape.points, shape.areas, 2);
            }
            if (shape.roads != 0 && next(3) == 0) {
                point.info.road_ref = near(p, shape.points, shape.roads, 2);
            }
            if (next(4) == 0) {
                point.info.first_point_ref = near(p, shape.points, shape.points, 8);
            }
            if (next(6) == 0) {
                point.info.second_point_ref = near(p, shape.points, shape.points, 8);
            }
            point.info.high_flags = static_cast<std::uint8_t>(next(4) << 6);
            country.points.push_back(point);
        }
        for (std::uint32_t r = 0; r < shape.roads; ++r) {
            TrfRoad_t road;
            road.id = static_cast<std::uint16_t>(r + 1);
            // Without ex2 the draw is skipped, so flags that differ in this respect give different
            // roads from the same seed.
            const bool marked = ex2 && next(3) == 0;
            road.info.main_labels = list(marked);
            if (marked) {
                road.info.ex2 = 1;
            }
            if (next(3) == 0) {
                road.info.second_labels = list(false);
            }
            if (next(3) == 0) {
                road.info.first_road_ref = near(r, shape.roads, shape.roads, 4);
            }
            if (next(4) == 0) {
                road.info.second_road_ref = near(r, shape.roads, shape.roads, 4);
            }
            if (next(2) == 0) {
                road.info.point_ref = near(r, shape.roads, shape.points, 8);
            }
            std::uint8_t extended = 0;
            if (next(4) == 0) {
                extended |= 1;
                road.info.parent = near(r, shape.roads, shape.roads, 4);
            }
            if (next(5) == 0) {
                extended |= 2;
                road.info.fourth_labels = list(false);
            }
            // Left unset when there is nothing to say, so the road has no extended part. For a
            // marked road without parent or fourth list it is set to 0.
            if (extended != 0 || road.info.ex2) {
                road.info.extended = extended;
            }
            country.roads.push_back(road);
        }
        for (std::uint32_t a = 0; a < shape.areas; ++a) {
            TrfArea_t area;
            // Even positions count down from twice the number of areas and odd ones count up, so
            // the ids are out of order yet distinct: 5 areas get 10, 2, 8, 4, 6. That holds while
            // twice the number fits 16 bits.
            area.id = static_cast<std::uint16_t>(a % 2 == 0 ? 2 * shape.areas - a : a + 1);
            for (std::uint32_t& corner : area.info.corners) {
                corner = next(coordinates);
            }
            if (next(2) == 0) {
                area.info.labels = list(false);
            }
            if (next(2) == 0) {
                area.info.parent = next(shape.areas);
            }
            country.areas.push_back(area);
        }
        trf.countries.push_back(country);
    }
    return trf;
}

}  // namespace mpl::test
