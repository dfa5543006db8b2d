/*
 * Converts traffic location and info records between their packed bit form and structs. A location
 * is read first; its info offset, added to the country's base for that kind, leads to the info
 * record, whose flags byte decides what else is read. Between reading and writing, the pointers to
 * referenced locations and their new indices must be filled in, and point records are filtered to
 * the chosen maps. Info records are written before the locations that point at them, since a
 * location needs its info record's new position. Impossible values raise instead of being written.
 */
#include "TRF_Records.h"

#include "TRF_Assert.h"
#include "TRF_Reader.h"
#include "impl/TRF_Fields.h"

#include <algorithm>

namespace trf {

namespace {

// Two bits per kind hold the width less one, so the result is 1 to 4 bytes. Points use shift 0,
// roads 2, areas 4. With info_offset_widths 0x1B, points get 3 + 1 = 4 bytes, roads 2 + 1 = 3 and
// areas 1 + 1 = 2.
std::uint32_t InfoOffsetBytes(const MDB_trf_country_type& country, unsigned shift) {
    return ((country.info_offset_widths >> shift) & 3u) + 1;
}

// Drops the bits up to the next byte boundary.
void SkipPad(MDB_bit_buffer_type& bits) { bits.bit_count &= ~7u; }

// The common steps of a location read: the range, the bit reader, the id and
// the info offset of the kind's width.
struct LocationTable_t {
    std::uint32_t count;
    std::uint16_t record_size;
    // Relative to the file's location section, not to the start of the file.
    std::uint32_t table_offset;
    // From 1 to 4, which is why a four-byte buffer is enough in ReadLocation.
    std::uint32_t offset_bytes;
    const char* out_of_range;
    const char* no_reader;
};

// Leaves the bit reader just behind the info offset, so a caller whose kind has more fields can go
// on reading from the same reader, as ReadPointLocation does.
void ReadLocation(const MDB_trf_type& trf, const LocationTable_t& table, std::uint32_t index, LocationBase_t& record,
                  MDB_bit_buffer_type& bits) {
    // Summed in 64 bits, so large offsets can't wrap round to a small position that would pass the
    // check below. The later cast to 32 bits relies on that check.
    const std::uint64_t position =
        std::uint64_t(trf.location_offset) + table.table_offset + std::uint64_t(index) * table.record_size;
    if (index >= table.count || position > kLastPosition) {
        throw Assert_t(table.out_of_range, __FILE__, __LINE__);
    }
    if (OpenBits(trf, static_cast<std::uint32_t>(position), bits) != MDB_OK) {
        throw Assert_t(table.no_reader, __FILE__, __LINE__);
    }
    std::uint8_t bytes[4] = {};
    if (MDB_bitbuf_read_bytes(&bits, bytes, 2) != MDB_OK) {
        TRF_RAISE("Can't get location id for location record");
    }
    // Low byte first: the bytes 0x34 0x12 give the id 0x1234.
    record.location_id = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    std::uint8_t offset[4] = {};
    if (MDB_bitbuf_read_bytes(&bits, offset, table.offset_bytes) != MDB_OK) {
        TRF_RAISE("Can't get info_offset for location record");
    }
    // Cleared first because the bytes are ORed in, low byte first. Three bytes 0x10 0x02 0x00 give
    // 0x210, that is 528.
    record.info_offset = 0;
    for (std::uint32_t i = 0; i < table.offset_bytes; ++i) {
        record.info_offset |= std::uint32_t(offset[i]) << (8 * i);
    }
    record.source_index = index;
}

// The location's new info offset in its width: it must fit, since the width
// is the source country's.
void WriteInfoOffset(BitWriter_t& out, std::int64_t info, std::uint32_t base, const Header_t& header,
                     std::uint32_t bytes) {
    // The reverse of the sum the info readers make: position less the country's base less the
    // start of the info section. Position 5000 with base 1000 and section start 3000 gives 1000,
    // which fits two bytes but not one.
    const std::int64_t offset = info - base - std::int64_t(HeaderU32(header, HeaderInfoOffset));
    // A width of n bytes holds values below 2^(8n), so one byte ends at 255. Four-byte offsets are
    // held to the 32-bit limit by the last test. Without the check the cast below would drop high
    // bits and the location would point at another record.
    if (offset < 0 || (bytes < 4 && offset >= (std::int64_t(1) << (8 * bytes))) || offset > 0xFFFFFFFFll) {
        TRF_RAISE("New info offset does not fit the width of its location record");
    }
    out.Write(static_cast<std::uint32_t>(offset), 8 * bytes);
}

// A record has its table's record size: what its fields leave is padding,
// as in the source.
void FitRecord(std::vector<std::uint8_t>& bytes, std::uint16_t size, const char* wrong_size) {
    // Tested before resizing, because resize would cut an overlong record short without a word and
    // lose its last fields.
    if (bytes.size() > size) {
        throw Assert_t(wrong_size, __FILE__, __LINE__);
    }
    bytes.resize(size, 0);
}

// Serves the kinds that hold just an id and an info offset, roads and areas. The new position
// comes through the virtual GetNewInfoOff, whose default of -1 ends in the raise below.
void WriteLocationBase(std::vector<std::uint8_t>& bytes, const LocationBase_t& record, std::uint32_t base,
                       const Header_t& header, std::uint32_t width, std::uint16_t size, const char* wrong_size) {
    const std::int64_t info = record.GetNewInfoOff();
    if (info < 0) {
        TRF_RAISE("Invalid location returned by GetNewInfoOff in location base");
    }
    bytes.clear();
    BitWriter_t out(bytes);
    out.Write(record.location_id, 16);
    WriteInfoOffset(out, info, base, header, width);
    out.Pad(1);
    FitRecord(bytes, size, wrong_size);
}

// A 1-based reference as read, or -1.
void ReadReference(MDB_bit_buffer_type& bits, bool present, std::uint32_t count, std::int64_t& value) {
    // Set even when the reference is absent, so a record object used again doesn't keep the
    // reference of its previous read.
    value = -1;
    if (present) {
        std::uint32_t read = 0;
        ReadSizedReference(bits, count, read);
        value = read;
    }
}

// A kept location's new index as a sized number for the new count.
void WriteReference(BitWriter_t& out, const LocationBase_t* location, std::uint32_t count) {
    // A set flag promises a reference, and leaving it out would shift every later field for the
    // reader. So a missing link raises rather than writing nothing.
    if (location == nullptr) {
        TRF_RAISE("Reference written without its location");
    }
    // Takes its width from the new count, not the source's, so a reference may shrink when the
    // table does. With two bytes, new index 300 (0x12C) goes out as 0x2C, 0x01. The index is
    // stored 0-based; the 1-based form exists just after reading.
    const std::uint32_t bytes = Bytes(count);
    for (std::uint32_t i = 0; i < bytes; ++i) {
        out.Write((location->new_index >> (8 * i)) & 0xFF, 8);
    }
}

// Each info record's Write calls this before it casts the position to the signed 32-bit
// m_newOffset, where a larger value would not fit.
void CheckPosition(std::int64_t position) {
    if (position < 0 || position > 0x7FFFFFFF) {
        TRF_RAISE("Info record position out of range in new TRF file");
    }
}

}  // namespace

// ------------------------------------------------------------- locations

std::int64_t RoadRecord_t::GetNewInfoOff() const {
    if (info == nullptr) {
        TRF_RAISE("NULL info pointer used in RoadRecord");
    }
    return info->GetNewOffset();
}

std::int64_t AreaRecord_t::GetNewInfoOff() const {
    if (info == nullptr) {
        TRF_RAISE("NULL info pointer used in AreaRecord");
    }
    return info->GetNewOffset();
}

// The two coordinates follow the info offset directly, each coordinate_width bits wide, and need
// not start or end on a byte boundary. They must therefore be read from the reader that
// ReadLocation left behind, in this order.
void ReadPointLocation(const MDB_trf_type& trf, const MDB_trf_country_type& country, std::uint32_t index,
                       LocationRecord_t& record) {
    const LocationTable_t table{country.point_count,
                                country.point_record_size,
                                country.point_table_offset,
                                InfoOffsetBytes(country, 0),
                                "Offset out of range while reading point location record",
                                "Failed to initialize bit buffer while reading location record"};
    MDB_bit_buffer_type bits;
    ReadLocation(trf, table, index, record, bits);
    if (!ReadBits(bits, country.coordinate_width, record.first) ||
        !ReadBits(bits, country.coordinate_width, record.second)) {
        TRF_RAISE("Can't get position for location record");
    }
}

void ReadRoadLocation(const MDB_trf_type& trf, const MDB_trf_country_type& country, std::uint32_t index,
                      RoadRecord_t& record) {
    const LocationTable_t table{country.road_count,
                                country.road_record_size,
                                country.road_table_offset,
                                InfoOffsetBytes(country, 2),
                                "Offset out of range while reading road record",
                                "Failed to initialize bit buffer while reading road record"};
    MDB_bit_buffer_type bits;
    ReadLocation(trf, table, index, record, bits);
}

void ReadAreaLocation(const MDB_trf_type& trf, const MDB_trf_country_type& country, std::uint32_t index,
                      AreaRecord_t& record) {
    const LocationTable_t table{country.area_count,
                                country.area_record_size,
                                country.area_table_offset,
                                InfoOffsetBytes(country, 4),
                                "Country record offset is out of range",
                                "Failed to initialize bit buffer while reading area loc record"};
    MDB_bit_buffer_type bits;
    ReadLocation(trf, table, index, record, bits);
}

// Can't go through WriteLocationBase: LocationRecord_t doesn't override GetNewInfoOff, so the
// inherited -1 would raise there, and the coordinates have to follow the info offset before the
// padding.
void WritePointLocation(std::vector<std::uint8_t>& bytes, const LocationRecord_t& record,
                        const MDB_trf_country_type& country, const Header_t& header) {
    if (record.info == nullptr) {
        TRF_RAISE("NULL info pointer used in LocationRecord");
    }
    bytes.clear();
    BitWriter_t out(bytes);
    out.Write(record.location_id, 16);
    WriteInfoOffset(out, record.info->GetNewOffset(), country.point_info_base, header, InfoOffsetBytes(country, 0));
    out.Write(record.first, country.coordinate_width);
    out.Write(record.second, country.coordinate_width);
    out.Pad(1);
    FitRecord(bytes, country.point_record_size, "Wrote wrong number of bits for location table record");
}

void WriteRoadLocation(std::vector<std::uint8_t>& bytes, const RoadRecord_t& record,
                       const MDB_trf_country_type& country, const Header_t& header) {
    WriteLocationBase(bytes, record, country.road_info_base, header, InfoOffsetBytes(country, 2),
                      country.road_record_size, "Wrote wrong number of bits for road table record");
}

void WriteAreaLocation(std::vector<std::uint8_t>& bytes, const AreaRecord_t& record,
                       const MDB_trf_country_type& country, const Header_t& header) {
    WriteLocationBase(bytes, record, country.area_info_base, header, InfoOffsetBytes(country, 4),
                      country.area_record_size, "Wrote wrong number of bits for area table record");
}

// ----------------------------------------------------------- point info

void InfoTableRecord_t::Read(MDB_trf_type& trf, const MDB_trf_country_type& country,
                             const LocationRecord_t& location, LabelSet_t& set) {
    ReadFrom(trf, country, location, &set);
}

void InfoTableRecord_t::ReadMaps(MDB_trf_type& trf, const MDB_trf_country_type& country,
                                 const LocationRecord_t& location) {
    ReadFrom(trf, country, location, nullptr);
}

// A null set means the labels are passed over and the members for them stay as they were. All else
// is read the same way in both modes, so Read and ReadMaps agree about the maps.
void InfoTableRecord_t::ReadFrom(MDB_trf_type& trf, const MDB_trf_country_type& country,
                                 const LocationRecord_t& location, LabelSet_t* set) {
    country_index = country.index;
    const std::uint64_t base = std::uint64_t(trf.info_offset) + country.point_info_base;
    const std::uint64_t position = base + location.info_offset;
    // Just the start of the record is checked against the info section; the reads that follow
    // report their own failures.
    if (position >= std::uint64_t(trf.info_offset) + trf.info_size || position > kLastPosition) {
        TRF_RAISE("Offset out of range while reading info table record");
    }
    MDB_bit_buffer_type bits;
    if (OpenBits(trf, static_cast<std::uint32_t>(position), bits) != MDB_OK) {
        TRF_RAISE("Failed to initialize bit buffer while reading location info record");
    }
    // The parts follow in a fixed order that isn't the order of the bits: area, road, first point,
    // second point, labels, maps. Flags 0x16 mean an area reference, a first point reference and a
    // map block, with no road and no labels.
    if (MDB_bitbuf_read_bytes(&bits, &flags, 1) != MDB_OK) {
        TRF_RAISE("Can't read flags for location info record");
    }
    ReadReference(bits, (flags & 0x04) != 0, country.area_count, area_ref);
    ReadReference(bits, (flags & 0x08) != 0, country.road_count, road_ref);
    ReadReference(bits, (flags & 0x10) != 0, country.point_count, first_point_ref);
    ReadReference(bits, (flags & 0x20) != 0, country.point_count, second_point_ref);
    if ((flags & 0x01) != 0) {
        if (set != nullptr) {
            ReadLabelList(trf, bits, label_width, labels, *set, true, LabelKind_t::Plain);
        } else {
            // The label list has no use here, but the map block lies behind it, so the reader
            // still has to move past it.
            SkipLabelList(trf, bits, true);
        }
    }
    if ((flags & 0x02) != 0) {
        // The size isn't kept, since Write works it out afresh: the map index may change its width
        // or vanish.
        std::uint32_t recordSize = 0;
        ReadMapInfoBlock(trf, bits, map_flags, extra_size, recordSize, maps);
    }
}

// Goes from the map's position in the source table to its id, then looks the id up. With ids {0,
// 70, 85} and chosen {40, 85}, map_index 2 gives id 85 and a match. A position beyond ids counts
// as no match. The binary search needs chosen in ascending order.
bool InfoTableRecord_t::LiesOnChosenMap(const std::vector<std::uint32_t>& ids,
                                        const std::vector<std::uint32_t>& chosen) const {
    return std::any_of(maps.begin(), maps.end(), [&](const MapInfo_t& map) {
        return map.map_index < ids.size() && std::binary_search(chosen.begin(), chosen.end(), ids[map.map_index]);
    });
}

// Must run before Write, which uses the new indices and flags set here. The new index is the id's
// position in the sorted chosen list: with chosen {40, 85}, a record of map 85 gets 1. Records
// with a position beyond ids are dropped, and the order of the rest stays.
void InfoTableRecord_t::FilterMaps(const std::vector<std::uint32_t>& ids, const std::vector<std::uint32_t>& chosen) {
    std::vector<MapInfo_t> kept;
    bool same = true;
    for (const MapInfo_t& map : maps) {
        if (map.map_index >= ids.size()) {
            continue;
        }
        const auto found = std::lower_bound(chosen.begin(), chosen.end(), ids[map.map_index]);
        if (found == chosen.end() || *found != ids[map.map_index]) {
            continue;
        }
        kept.push_back(map);
        kept.back().new_map_index = static_cast<std::uint32_t>(found - chosen.begin());
        // Comparing with the first kept record is enough to tell whether they all share one map:
        // new indices 1, 1 leave this true, 1, 3 make it false.
        same = same && kept.back().new_map_index == kept.front().new_map_index;
    }
    maps = std::move(kept);
    // An empty block can't be written: its end is marked on its last record, so without one a
    // reader would run on into the bytes behind it.
    if ((flags & 0x02) != 0 && maps.empty()) {
        flags = static_cast<std::uint8_t>(flags & ~0x02);
    }
    // Records of one map need no map index: the run they lie in names it.
    if (same && (map_flags & 1) != 0) {
        map_flags = static_cast<std::uint16_t>(map_flags & ~1u);
    }
}

// Writes the parts in the order ReadFrom expects them; the two must change together. The
// references need their linked locations to carry their final new_index by now.
void InfoTableRecord_t::Write(BitWriter_t& out, std::int64_t position, const Header_t& header,
                              const Counts_t& counts, std::uint32_t new_map_count, bool map0) {
    CheckPosition(position);
    m_newOffset = static_cast<std::int32_t>(position);
    out.Write(flags, 8);
    if ((flags & 0x04) != 0) {
        WriteReference(out, area, counts.areas);
    }
    if ((flags & 0x08) != 0) {
        WriteReference(out, road, counts.roads);
    }
    if ((flags & 0x10) != 0) {
        WriteReference(out, first_point, counts.points);
    }
    if ((flags & 0x20) != 0) {
        WriteReference(out, second_point, counts.points);
    }
    if ((flags & 0x01) != 0) {
        WriteLabelList(out, label_width, labels, header, true);
    }
    if ((flags & 0x02) == 0) {
        return;
    }
    const std::uint32_t linkWidth = header[HeaderLinkIdWidth];
    // Both widths are stored less one in five bits, so they range from 1 to 32. A field of 7 means
    // 8 bits.
    const std::uint32_t aseg = ((map_flags >> 1) & 0x1F) + 1u;
    const std::uint32_t box = ((map_flags >> 6) & 0x1F) + 1u;
    const std::uint32_t indexBits = (map_flags & 1) != 0 ? Bits(new_map_count) : 0;
    // Bytes per map record, rounded up; the 2 stands for the end bit and the direction bit. With a
    // 5-bit index, aseg 8, box 16 and link 20 the sum is 5 + 16 + 64 + 20 + 2 = 107 bits, so 14
    // bytes.
    const std::uint32_t size = (indexBits + 2 * aseg + 4 * box + linkWidth + 2 + 7) / 8;
    // Clears the source's size in bits 11 to 14 and leaves the other bits, among them bit 15, as
    // they were.
    std::uint16_t mapFlags = static_cast<std::uint16_t>(map_flags & ~(0xFu << 11));
    std::uint32_t extra = 0;
    // Sizes up to 15 are stored less one, so 14 bytes become 13. The value 15 says that an extra
    // byte follows with the size less 16: 16 bytes give 15 and 0, 20 bytes give 15 and 4.
    if (size >= 1 && size <= 15) {
        mapFlags = static_cast<std::uint16_t>(mapFlags | ((size - 1) << 11));
    } else {
        mapFlags = static_cast<std::uint16_t>(mapFlags | (15u << 11));
        extra = size - 16;
    }
    out.Write(mapFlags, 16);
    if (((mapFlags >> 11) & 0xF) == 15) {
        out.Write(extra, 8);
    }
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const MapInfo_t& map = maps[i];
        // The leading bit is 1 on the last record alone, as no count is stored: three maps get 0,
        // 0, 1.
        out.Write(i + 1 == maps.size() ? 1 : 0, 1);
        if ((map_flags & 1) != 0) {
            // With map0 the indices move up by one, which leaves 0 free: new_map_index 0 is stored
            // as 1.
            out.Write(map.new_map_index + (map0 ? 1 : 0), indexBits);
        }
        out.Write(map.direction, 1);
        out.Write(map.link_id, linkWidth);
        out.Write(map.start_aseg, aseg);
        out.Write(map.end_aseg, aseg);
        for (std::uint32_t value : map.box) {
            out.Write(value, box);
        }
        // Padding per record, not once after the loop, is what makes each record exactly the size
        // announced in the map flags.
        out.Pad(1);
    }
}

// ------------------------------------------------------------ road info

void InfoTableRoadRecord_t::Read(MDB_trf_type& trf, const MDB_trf_country_type& country,
                                 const RoadRecord_t& location, LabelSet_t& set) {
    const std::uint64_t position = std::uint64_t(trf.info_offset) + country.road_info_base + location.info_offset;
    if (position >= std::uint64_t(trf.info_offset) + trf.info_size || position > kLastPosition) {
        TRF_RAISE("Offset out of range while reading in road info record");
    }
    MDB_bit_buffer_type bits;
    if (OpenBits(trf, static_cast<std::uint32_t>(position), bits) != MDB_OK) {
        TRF_RAISE("Failed to initialize bit buffer while reading location info record");
    }
    if (MDB_bitbuf_read_bytes(&bits, &flags, 1) != MDB_OK) {
        TRF_RAISE("Can't read flags for road info record");
    }
    // The bits differ from those of a point record: here 0x08 and 0x10 are both roads and 0x20 is
    // a point.
    ReadReference(bits, (flags & 0x08) != 0, country.road_count, first_road_ref);
    ReadReference(bits, (flags & 0x10) != 0, country.road_count, second_road_ref);
    ReadReference(bits, (flags & 0x20) != 0, country.point_count, point_ref);
    if ((trf.header_flags & 1) == 0) {
        // Older files store the position + 2.
        for (std::int64_t* ref : {&first_road_ref, &second_road_ref, &point_ref}) {
            // An absent reference must stay -1, or the subtraction would turn it into -3. A stored
            // 7 is read as 8 and becomes 6, the sixth record.
            if (*ref != -1) {
                *ref -= 2;
            }
        }
    }
    if ((flags & 0x01) != 0) {
        ReadLabelList(trf, bits, main_width, main_labels, set, true, LabelKind_t::RoadMain);
    }
    if ((flags & 0x02) != 0) {
        ReadLabelList(trf, bits, second_width, second_labels, set, true, LabelKind_t::Plain);
    }
    if ((flags & 0x04) != 0) {
        ReadLabelList(trf, bits, third_width, third_labels, set, true, LabelKind_t::Plain);
    }
    // Without this bit nothing more is read, even if 0x80 is set, and Write stops at the same
    // place.
    if ((flags & 0x40) == 0) {
        return;
    }
    std::uint32_t value = 0;
    if (!ReadBits(bits, 3, value)) {
        TRF_RAISE("Can't read extended info flags for road info record");
    }
    extended = static_cast<std::uint8_t>(value);
    if ((extended & 1) != 0) {
        // Unlike the references above, the parent is a 0-based index packed in bits, as wide as
        // the table's highest index needs.
        if (!ReadBits(bits, Bits(country.road_count - 1), value)) {
            TRF_RAISE("Can't get parent reference for road info record");
        }
        parent = value;
    }
    if ((extended & 2) != 0) {
        // The fourth and fifth lists pass false where the first three pass true. Write passes the
        // same value for each list, and the two sides have to stay in step.
        ReadLabelList(trf, bits, fourth_width, fourth_labels, set, false, LabelKind_t::Plain);
    }
    if ((extended & 4) != 0) {
        ReadLabelList(trf, bits, fifth_width, fifth_labels, set, false, LabelKind_t::Plain);
    }
    if ((flags & 0x80) != 0 && !ReadBits(bits, Ex2Width(trf), ex2)) {
        TRF_RAISE("Can't get ex2 flags for road info record");
    }
    // The main labels were read long before this bit was known, so they are marked afterwards.
    if ((ex2 & 1) != 0) {
        MarkRoadMainLabels(main_labels);
    }
}

// Mirrors Read part by part. All links named by the flags, and parent_road for extended bit 0,
// must be set before the call.
void InfoTableRoadRecord_t::Write(BitWriter_t& out, std::int64_t position, const Header_t& header,
                                  const Counts_t& counts) {
    CheckPosition(position);
    m_newOffset = static_cast<std::int32_t>(position);
    out.Write(flags, 8);
    if ((flags & 0x08) != 0) {
        WriteReference(out, first_road, counts.roads);
    }
    if ((flags & 0x10) != 0) {
        WriteReference(out, second_road, counts.roads);
    }
    if ((flags & 0x20) != 0) {
        WriteReference(out, point, counts.points);
    }
    if ((flags & 0x01) != 0) {
        WriteLabelList(out, main_width, main_labels, header, true);
    }
    if ((flags & 0x02) != 0) {
        WriteLabelList(out, second_width, second_labels, header, true);
    }
    if ((flags & 0x04) != 0) {
        WriteLabelList(out, third_width, third_labels, header, true);
    }
    if ((flags & 0x40) == 0) {
        return;
    }
    out.Write(extended, 3);
    if ((extended & 1) != 0) {
        if (parent_road == nullptr) {
            TRF_RAISE("Parent road written without its location");
        }
        // The width comes from the highest new index: with nine roads kept that is 8. A parent
        // that was kept means at least one road, so the subtraction can't wrap.
        out.Write(parent_road->new_index, Bits(counts.roads - 1));
    }
    if ((extended & 2) != 0) {
        WriteLabelList(out, fourth_width, fourth_labels, header, false);
    }
    if ((extended & 4) != 0) {
        WriteLabelList(out, fifth_width, fifth_labels, header, false);
    }
    if ((flags & 0x80) != 0) {
        // The width sits in bits 2 to 6 of the header flags: flags 0x0D give 3 bits.
        out.Write(ex2, (HeaderU32(header, HeaderFlags) >> 2) & 0x1F);
    }
    out.Pad(1);
}

// ------------------------------------------------------------ area info

void InfoTableAreaRecord_t::Read(MDB_trf_type& trf, const MDB_trf_country_type& country,
                                 const AreaRecord_t& location, LabelSet_t& set) {
    const std::uint64_t base = std::uint64_t(trf.info_offset) + country.area_info_base;
    const std::uint64_t position = base + location.info_offset;
    if (position >= std::uint64_t(trf.info_offset) + trf.info_size || position > kLastPosition) {
        TRF_RAISE("Invalid offset while reading in area info record");
    }
    MDB_bit_buffer_type bits;
    if (OpenBits(trf, static_cast<std::uint32_t>(position), bits) != MDB_OK) {
        TRF_RAISE("Failed to initialize bit buffer while reading location info record");
    }
    if (MDB_bitbuf_read_bytes(&bits, &flags, 1) != MDB_OK) {
        TRF_RAISE("Can't read flags for area info record");
    }
    const std::uint32_t width = country.coordinate_width;
    // The four corner values are packed without gaps between them, so they have to be read in this
    // order.
    if (!ReadBits(bits, width, nec_latitude)) {
        TRF_RAISE("Can't get NEC latitude for area info record");
    }
    if (!ReadBits(bits, width, nec_longitude)) {
        TRF_RAISE("Can't get NEC longitude for area info record");
    }
    if (!ReadBits(bits, width, sec_latitude)) {
        TRF_RAISE("Can't get SEC latitude for area info record");
    }
    if (!ReadBits(bits, width, sec_longitude)) {
        TRF_RAISE("Can't get SEC longitude for area info record");
    }
    // The labels start on a byte boundary, while the corners may end within a byte: at 19 bits
    // each they take 76 bits, and 4 more are skipped.
    SkipPad(bits);
    if ((flags & 0x01) != 0) {
        ReadLabelList(trf, bits, label_width, labels, set, true, LabelKind_t::Plain);
    }
    // The parent follows the labels and is 0-based, so 0 is a valid parent; whether there is one
    // is told by the flag, not by the value.
    if ((flags & 0x02) != 0 && !ReadBits(bits, Bits(country.area_count - 1), parent)) {
        TRF_RAISE("Can't get parent reference for area info record");
    }
}

// The width must be the coordinate width of the country the record is written for, as a reader
// takes it from there and not from the record.
void InfoTableAreaRecord_t::Write(BitWriter_t& out, std::int64_t position, const Header_t& header,
                                  std::uint32_t width, const Counts_t& counts) {
    CheckPosition(position);
    m_newOffset = static_cast<std::int32_t>(position);
    out.Write(flags, 8);
    out.Write(nec_latitude, width);
    out.Write(nec_longitude, width);
    out.Write(sec_latitude, width);
    out.Write(sec_longitude, width);
    // Matches the SkipPad in Read; without it the labels would begin inside the last corner's
    // byte.
    out.Pad(1);
    if ((flags & 0x01) != 0) {
        WriteLabelList(out, label_width, labels, header, true);
    }
    if ((flags & 0x02) != 0) {
        // The parent's own new index: the same bytes when the source table
        // is in location id order, a right one when it is not.
        if (parent_area == nullptr) {
            TRF_RAISE("Parent area written without its location");
        }
        out.Write(parent_area->new_index, Bits(counts.areas - 1));
        out.Pad(1);
    }
}

}  // namespace trf
