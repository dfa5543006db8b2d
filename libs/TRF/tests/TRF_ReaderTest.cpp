// unity: alone (file-local names that another source of its target defines too)
// The trimmer reads its source through the traffic handle: the header, the
// map ids, the countries, sized references and map info blocks, and a
// subfile built from tables reads back field for field.

#include "TRF_Reader.h"
#include "TRF_TestSupport.h"

#include "MPL_TrafficFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using trf::InfoRecordBase_t;
using trf::test::Bytes_t;
using trf::test::ExpectAssert;
using trf::test::Source_t;
using mpl::test::Trf_t;
using mpl::test::TrfLayout_t;
using MapInfos_t = std::vector<InfoRecordBase_t::MapInfo_t>;

// The same bytes are read through each of these windows and must give the same values. Small and
// odd sizes make fields straddle window edges at many different places.
const std::uint32_t kWindows[] = {1, 2, 3, 4, 5, 7, 13, 4096};

// ------------------------------------------------ info records, as a test reads them

std::uint32_t Field(MDB_bit_buffer_type& bits, std::uint32_t n) {
    // A field of no bits reads as 0 and takes nothing from the data, which lets callers pass a
    // width that the file sets to zero.
    std::uint32_t value = 0;
    EXPECT_TRUE(n == 0 || MDB_bitbuf_read_bits(&bits, &value, n) == MDB_OK);
    return value;
}

std::uint8_t Byte(MDB_bit_buffer_type& bits) {
    std::uint8_t byte = 0;
    EXPECT_EQ(MDB_OK, MDB_bitbuf_read_bytes(&bits, &byte, 1));
    return byte;
}

// bit_count is the number of loaded bits not yet read, so clearing its low three bits drops the
// rest of the current byte: 13 becomes 8, skipping 5 bits.
void Pad(MDB_bit_buffer_type& bits) { bits.bit_count &= ~7u; }

// A reference: the reader holds it + 1.
void ExpectRef(MDB_bit_buffer_type& bits, std::uint32_t count, std::uint32_t stored) {
    std::uint32_t value = 0;
    // The count sets how many bytes the reference takes, so a wrong count would also shift each
    // field read after it.
    trf::ReadSizedReference(bits, count, value);
    EXPECT_EQ(stored + 1, value);
}

// Checks a built file against the tables it was built from. All takes each record's position from
// the layout and hands it to Point, Road or Area, which read the fields in file order and pass
// lists and blocks on to Labels and Maps. A field carries no position of its own, so each read
// must end exactly where the next begins.
class Walk_t {
public:
    Walk_t(MDB_trf_type& trf, const Trf_t& source, const TrfLayout_t& layout)
        : m_trf(trf), m_source(source), m_layout(layout) {}

    void Labels(MDB_bit_buffer_type& bits, const mpl::test::TrfLabelList_t& expected, bool pad,
                trf::LabelKind_t kind, InfoRecordBase_t::LabelList_t* read = nullptr) {
        std::uint8_t width = 0xFF;
        InfoRecordBase_t::LabelList_t labels;
        trf::ReadLabelList(m_trf, bits, width, labels, set, pad, kind);
        EXPECT_EQ(expected.width_code, width);
        // A failed ASSERT leaves only this helper, not the test, so the caller goes on reading.
        // Later failures may therefore be consequences of the first.
        ASSERT_EQ(expected.labels.size(), labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // The tables name a label by its index. The layout turns that into the offset at which
            // the builder placed the string.
            EXPECT_EQ(m_layout.label_offsets[expected.labels[i].label], labels[i]->GetSourceOffset());
            EXPECT_EQ(expected.labels[i].language, labels[i]->GetLanguage());
            // The converse is not checked for plain lists, since a plain list may share a label
            // with a road's main list and then finds it to be a road main label.
            if (kind == trf::LabelKind_t::RoadMain) {
                EXPECT_TRUE(labels[i]->IsRoadMain());
            }
        }
        if (read != nullptr) {
            *read = labels;
        }
    }

    void Maps(MDB_bit_buffer_type& bits, const mpl::test::TrfMapInfoBlock_t& expected, std::uint32_t run) {
        std::uint16_t flags = 0;
        // A value the reader would not leave there by accident, so that an extra byte left
        // untouched can be told from one that was read as 0.
        std::uint8_t extra = 0xEE;
        std::uint32_t size = 0;
        MapInfos_t records;
        trf::ReadMapInfoBlock(m_trf, bits, flags, extra, size, records);
        EXPECT_EQ(nullptr, m_trf.map_table_in_use);
        // Bit 0 says whether records carry a map index, and the two 5-bit fields hold their widths
        // less one, so a width of 8 is stored as 7 and the range is 1 to 32.
        EXPECT_EQ(expected.map_indices, (flags & 1) != 0);
        EXPECT_EQ(expected.aseg_width, ((flags >> 1) & 0x1F) + 1);
        EXPECT_EQ(expected.box_width, ((flags >> 6) & 0x1F) + 1);
        EXPECT_EQ(expected.bit15, (flags & 0x8000) != 0);
        // A record holds an optional map index, the link id, two aseg values, four box values and
        // 2 further bits. With widths 12, 8 and 8 and no index that is 12 + 16 + 32 + 2 = 62 bits,
        // or 8 bytes.
        const std::uint32_t fieldBits = (expected.map_indices ? trf::Bits(m_trf.map_count) : 0) +
                                        m_trf.link_id_width + 2 * expected.aseg_width + 4 * expected.box_width + 2;
        EXPECT_EQ(expected.record_size.value_or((fieldBits + 7) / 8), size);
        // The byte after the flags is reported only where the flags give the size.
        EXPECT_EQ((m_trf.header_flags & 2) != 0 && size >= 16 ? size - 16 : 0xEE, extra);
        ASSERT_EQ(expected.records.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const mpl::test::TrfMapInfo_t& e = expected.records[i];
            // Without an index in the record, the map is the one in whose run the block lies.
            EXPECT_EQ(expected.map_indices ? e.map_index : run, records[i].map_index) << i;
            EXPECT_EQ(e.direction, records[i].direction);
            EXPECT_EQ(e.link_id, records[i].link_id);
            EXPECT_EQ(e.start_aseg, records[i].start_aseg);
            EXPECT_EQ(e.end_aseg, records[i].end_aseg);
            EXPECT_EQ(e.box, records[i].box);
        }
    }

    // The references come first in the record even though labels and maps own the two lowest flag
    // bits. Each flag is asserted before its field is read, because one field too many or too few
    // would misplace all that follow.
    void Point(const MDB_trf_country_type& country, std::uint32_t position, const mpl::test::TrfPointInfo_t& info) {
        MDB_bit_buffer_type bits = trf::test::BitsAt(m_trf.file, position);
        const std::uint8_t flags = Byte(bits);
        EXPECT_EQ(info.high_flags, flags & 0xC0);
        ASSERT_EQ(info.area_ref.has_value(), (flags & 0x04) != 0);
        ASSERT_EQ(info.road_ref.has_value(), (flags & 0x08) != 0);
        ASSERT_EQ(info.first_point_ref.has_value(), (flags & 0x10) != 0);
        ASSERT_EQ(info.second_point_ref.has_value(), (flags & 0x20) != 0);
        if (info.area_ref) ExpectRef(bits, country.area_count, *info.area_ref);
        if (info.road_ref) ExpectRef(bits, country.road_count, *info.road_ref);
        if (info.first_point_ref) ExpectRef(bits, country.point_count, *info.first_point_ref);
        if (info.second_point_ref) ExpectRef(bits, country.point_count, *info.second_point_ref);
        ASSERT_EQ(info.labels.has_value(), (flags & 0x01) != 0);
        if (info.labels) {
            // The list is padded, so that the map info block behind it starts on a byte.
            Labels(bits, *info.labels, true, trf::LabelKind_t::Plain);
        }
        ASSERT_EQ(info.maps.has_value(), (flags & 0x02) != 0);
        if (info.maps) {
            Maps(bits, *info.maps, info.run);
        }
    }

    void Road(const MDB_trf_country_type& country, std::uint32_t position, const mpl::test::TrfRoadInfo_t& info) {
        MDB_bit_buffer_type bits = trf::test::BitsAt(m_trf.file, position);
        const std::uint8_t flags = Byte(bits);
        // With header flag bit 0 clear, a road's references are stored 2 higher. ExpectRef adds
        // its own 1, so a table value of 4 reads as 7 in such files and as 5 in the others.
        const std::uint32_t bias = (m_trf.header_flags & 1) != 0 ? 0 : 2;
        ASSERT_EQ(info.first_road_ref.has_value(), (flags & 0x08) != 0);
        ASSERT_EQ(info.second_road_ref.has_value(), (flags & 0x10) != 0);
        ASSERT_EQ(info.point_ref.has_value(), (flags & 0x20) != 0);
        if (info.first_road_ref) ExpectRef(bits, country.road_count, *info.first_road_ref + bias);
        if (info.second_road_ref) ExpectRef(bits, country.road_count, *info.second_road_ref + bias);
        if (info.point_ref) ExpectRef(bits, country.point_count, *info.point_ref + bias);
        InfoRecordBase_t::LabelList_t main;
        // In the order of flag bits 0 to 2, which is also their order in the record. Only the
        // first holds main labels, and it is kept for the marking at the end.
        const std::optional<mpl::test::TrfLabelList_t>* lists[] = {&info.main_labels, &info.second_labels,
                                                                    &info.third_labels};
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(lists[k]->has_value(), (flags & (1 << k)) != 0);
            if (lists[k]->has_value()) {
                Labels(bits, **lists[k], true, k == 0 ? trf::LabelKind_t::RoadMain : trf::LabelKind_t::Plain,
                       k == 0 ? &main : nullptr);
            }
        }
        // A second extension field also sets 0x40, because it is reached only by way of the 3-bit
        // extension field, which is then present even if it is 0.
        ASSERT_EQ(info.extended.has_value() || info.ex2.has_value(), (flags & 0x40) != 0);
        ASSERT_EQ(info.ex2.has_value(), (flags & 0x80) != 0);
        if ((flags & 0x40) == 0) {
            return;
        }
        const std::uint32_t extended = Field(bits, 3);
        EXPECT_EQ(info.extended.value_or(0), extended);
        if (extended & 1) {
            // The parent is a plain index, not a sized reference: it is not held plus one, and it
            // takes the bits of the largest index. 6 roads give Bits(5) = 3 bits.
            EXPECT_EQ(info.parent, Field(bits, trf::Bits(country.road_count - 1)));
        }
        if (extended & 2) {
            // Not padded, because more bit fields can follow directly. Aligning here would skip
            // the start of the next one.
            Labels(bits, info.fourth_labels, false, trf::LabelKind_t::Plain);
        }
        if (extended & 4) {
            Labels(bits, info.fifth_labels, false, trf::LabelKind_t::Plain);
        }
        if (flags & 0x80) {
            // The width comes from the header and may be 0, in which case the value reads as 0 and
            // nothing gets marked.
            const std::uint32_t ex2 = Field(bits, (m_trf.header_flags >> 2) & 0x1F);
            EXPECT_EQ(*info.ex2, ex2);
            // The lowest bit decides about the main labels, which were read long before it. They
            // can be marked only now, at the end of the record.
            if (ex2 & 1) {
                trf::MarkRoadMainLabels(main);
            }
        }
    }

    void Area(const MDB_trf_country_type& country, std::uint32_t position, const mpl::test::TrfAreaInfo_t& info) {
        MDB_bit_buffer_type bits = trf::test::BitsAt(m_trf.file, position);
        const std::uint8_t flags = Byte(bits);
        EXPECT_EQ(info.high_flags, flags & 0xFC);
        for (std::uint32_t corner : info.corners) {
            // The corners are packed at the country's coordinate width and seldom need to end on a
            // byte, hence the padding before the labels.
            EXPECT_EQ(corner, Field(bits, country.coordinate_width));
        }
        Pad(bits);
        ASSERT_EQ(info.labels.has_value(), (flags & 1) != 0);
        if (info.labels) {
            Labels(bits, *info.labels, true, trf::LabelKind_t::Plain);
        }
        ASSERT_EQ(info.parent.has_value(), (flags & 2) != 0);
        if (info.parent) {
            // Read straight after the padded label list, in the bits of the largest area index and
            // without the plus one of a sized reference.
            EXPECT_EQ(*info.parent, Field(bits, trf::Bits(country.area_count - 1)));
        }
    }

    // Every info record of every country, by the layout's positions.
    void All() {
        for (std::uint16_t c = 0; c < m_source.countries.size(); ++c) {
            SCOPED_TRACE("country " + std::to_string(c));
            MDB_trf_country_type country;
            // Counts and widths for the records are taken from the country as read from the file,
            // so an error in reading it would also surface in the records below.
            trf::GetCountry(m_trf, c, country);
            const mpl::test::TrfCountry_t& expected = m_source.countries[c];
            const TrfLayout_t::Country_t& laid = m_layout.countries[c];
            EXPECT_EQ(laid.point_table, country.point_table_offset);
            EXPECT_EQ(laid.road_table, country.road_table_offset);
            EXPECT_EQ(laid.area_table, country.area_table_offset);
            for (std::size_t p = 0; p < expected.points.size(); ++p) {
                SCOPED_TRACE("point " + std::to_string(p));
                Point(country, laid.point_info[p], expected.points[p].info);
            }
            for (std::size_t r = 0; r < expected.roads.size(); ++r) {
                SCOPED_TRACE("road " + std::to_string(r));
                Road(country, laid.road_info[r], expected.roads[r].info);
            }
            for (std::size_t a = 0; a < expected.areas.size(); ++a) {
                SCOPED_TRACE("area " + std::to_string(a));
                Area(country, laid.area_info[a], expected.areas[a].info);
            }
        }
    }

    // Collects the labels of the whole walk, over all countries, so its size is the number of
    // distinct pairs and not of uses.
    trf::LabelSet_t set;

private:
    // All three are held by reference, so the handle, the tables and the layout must outlive the
    // walk.
    MDB_trf_type& m_trf;
    const Trf_t& m_source;
    const TrfLayout_t& m_layout;
};

// ------------------------------------------------------------------ tests

TEST(ReaderTest, CountingFunctions) {
    // The cases sit on both sides of each step: 255 fits 8 bits and one byte, 256 needs 9 bits and
    // two bytes. 0 still takes one bit and one byte.
    struct Case_t {
        std::uint32_t n, bits, bytes;
    } const cases[] = {{0, 1, 1},     {1, 1, 1},         {5, 3, 1},         {8, 4, 1},         {255, 8, 1},
                       {256, 9, 2},   {65535, 16, 2},    {65536, 17, 3},    {16777215, 24, 3}, {16777216, 25, 4},
                       {0x80000000, 32, 4}, {0xFFFFFFFF, 32, 4}};
    for (const Case_t& c : cases) {
        EXPECT_EQ(c.bits, trf::Bits(c.n)) << c.n;
        EXPECT_EQ(c.bytes, trf::Bytes(c.n)) << c.n;
    }
}

TEST(ReaderTest, ABuiltSubfileReadsBackFieldForField) {
    // The four values cover each combination of the two lowest header flags, with second extension
    // fields of 3, 0, 1 and 0 bits.
    for (std::uint32_t flags : {3u | (3u << 2), 0u, 1u | (1u << 2), 2u}) {
        for (std::uint32_t window : kWindows) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " window " + std::to_string(window));
            const Trf_t source = mpl::test::ExampleTrf(flags);
            const TrfLayout_t layout = mpl::test::BuildTrf(source);
            Source_t file(layout.bytes, window);
            ASSERT_EQ(MDB_OK, file.rc);

            trf::Header_t header;
            trf::ReadHeader(file.trf, header);
            EXPECT_EQ(0, std::memcmp(header.data(), layout.bytes.data(), header.size()));
            // Starts with a stale id, so the comparison fails if the ids are appended to the
            // vector instead of replacing its contents.
            std::vector<std::uint32_t> ids = {99};
            trf::ReadMapIds(file.trf, ids);
            EXPECT_EQ(source.map_ids, ids);

            Walk_t walk(file.trf, source, layout);
            walk.All();
            // One label per (offset, language) pair the lists name.
            EXPECT_EQ(14u, walk.set.Size());
        }
    }
}

TEST(ReaderTest, TheHeaderCopyTakesAtMost73BytesAndNeedsThemAll) {
    // One length below the 73 bytes of the header array, one equal to it and one above. For 49 the
    // last 24 bytes must come back as zeros, and for 80 the last 7 are not taken.
    for (std::uint16_t length : {49, 73, 80}) {
        Trf_t source = mpl::test::ExampleTrf();
        source.header.length = length;
        const Bytes_t bytes = mpl::test::BuildTrf(source).bytes;
        Source_t file(bytes);
        trf::Header_t header;
        // Filled with a nonzero value so that zeros behind a short header prove that ReadHeader
        // wrote them.
        header.fill(0xCC);
        trf::ReadHeader(file.trf, header);
        const std::size_t taken = std::min<std::size_t>(length, 73);
        EXPECT_EQ(Bytes_t(bytes.begin(), bytes.begin() + taken), Bytes_t(header.begin(), header.begin() + taken));
        EXPECT_EQ(Bytes_t(73 - taken, 0), Bytes_t(header.begin() + taken, header.end()));
    }
    MDB_trf_type trf;
    trf::Header_t header;
    // One byte is too little for the header's length. The file after it has the length, 73, but a
    // single byte behind it, so the second step fails and not the first.
    trf.file = trf::test::FileOf({73});
    ExpectAssert([&] { trf::ReadHeader(trf, header); }, "Failed to get header size from TRF file");
    trf.file = trf::test::FileOf({73, 0, 'V'});
    ExpectAssert([&] { trf::ReadHeader(trf, header); }, "Can't get TRF header from TRF file");
}

TEST(ReaderTest, MapIdsAndCountriesThatCannotBeReadAreTheTrimmersErrors) {
    const Trf_t source = mpl::test::ExampleTrf();
    const TrfLayout_t layout = mpl::test::BuildTrf(source);
    Source_t file(layout.bytes);
    ASSERT_EQ(MDB_OK, file.rc);
    std::vector<std::uint32_t> ids;
    // The table now starts two bytes before the end of the file, so its ids run out of data. The
    // next offset lies far past the end, near the top of the 32-bit range, and must give the same
    // error.
    file.trf.map_table_offset = std::uint32_t(layout.bytes.size()) - 2;
    ExpectAssert([&] { trf::ReadMapIds(file.trf, ids); }, "Error reading map id from TRF file");
    file.trf.map_table_offset = 0xFFFFFFF0u;
    ExpectAssert([&] { trf::ReadMapIds(file.trf, ids); }, "Error reading map id from TRF file");

    MDB_trf_country_type country;
    ExpectAssert([&] { trf::GetCountry(file.trf, 2, country); }, "Failed to get country record from TRF file");
    // The index is in order this time, but the table begins at the end of the file and has no
    // bytes to give.
    file.trf.country_table_offset = std::uint32_t(layout.bytes.size());
    ExpectAssert([&] { trf::GetCountry(file.trf, 0, country); }, "Failed to get country record from TRF file");
}

TEST(ReaderTest, SizedReferencesAreHeldPlusOne) {
    const Bytes_t bytes = {0x00, 0x34, 0x12, 0xFF};
    MDB_bit_buffer_type bits = trf::test::BitsAt(trf::test::FileOf(bytes, 1), 0);
    std::uint32_t value = 0;
    // A count of 255 fits one byte, so one is read: 0x00 gives 1. A count of 300 takes two, low
    // byte first: 0x34 0x12 gives 0x1234 + 1.
    trf::ReadSizedReference(bits, 255, value);
    EXPECT_EQ(1u, value);
    trf::ReadSizedReference(bits, 300, value);
    EXPECT_EQ(0x1235u, value);
    // Only 0xFF is left, one byte where two are needed.
    ExpectAssert([&] { trf::ReadSizedReference(bits, 300, value); }, "Failed to read in variable sized index");
}

// ------------------------------------------------------------ map info blocks

// One country of one point whose info record is a map info block alone.
Trf_t OneBlock(const mpl::test::TrfMapInfoBlock_t& block, std::uint32_t flags, std::uint32_t run = 0) {
    Trf_t trf;
    trf.flags = flags;
    // Three maps, so a map index takes Bits(3) = 2 bits, and a run can be 0, 1 or 2.
    trf.map_ids = {5, 6, 7};
    mpl::test::TrfCountry_t country;
    mpl::test::TrfPoint_t point{1, 0, 0, {}};
    point.info.maps = block;
    // Chooses the map in whose run the record is placed, which matters for blocks whose records
    // have no map index.
    point.info.run = run;
    country.points = {point};
    trf.countries = {country};
    return trf;
}

// What ReadMapInfoBlock gives back. extra starts as 0xEE so that a test can see whether the byte
// after the flags was read.
struct Block_t {
    std::uint16_t flags = 0;
    std::uint8_t extra = 0xEE;
    std::uint32_t size = 0;
    MapInfos_t records;
};

Block_t ReadBlock(MDB_trf_type& trf, const TrfLayout_t& layout) {
    // The one byte skipped is the point's flags. The block follows at once, because OneBlock gives
    // the point no references and no labels.
    MDB_bit_buffer_type bits = trf::test::BitsAt(trf.file, layout.countries[0].point_info[0] + 1);
    Block_t block;
    trf::ReadMapInfoBlock(trf, bits, block.flags, block.extra, block.size, block.records);
    return block;
}

TEST(MapInfoBlockTest, SizeCode15IsFollowedByAByteWhereTheFlagsGiveTheSize) {
    mpl::test::TrfMapInfoBlock_t block;
    block.map_indices = true;
    block.records = {{2, 1, 3, 4, 5, {6, 7, 8, 9}}, {0, 0, 1, 1, 1, {1, 1, 1, 1}}};
    struct Case_t {
        std::uint32_t header_flags;
        std::uint32_t record_size;
        // Size 16 is code 15 with an extra byte of 0, and size 40 is code 15 with 24. Size 15
        // still fits the code alone, so no byte follows and extra keeps its 0xEE.
        std::uint8_t extra;
    } const cases[] = {{3, 16, 0}, {3, 40, 24}, {3, 15, 0xEE}, {1, 8, 0xEE}};
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.record_size);
        block.record_size = c.record_size;
        // With flag bit 1 clear the size must agree with the widths, so the builder is left to
        // work it out: 2 + 12 + 16 + 32 + 2 = 64 bits, the 8 bytes of the last case.
        if ((c.header_flags & 2) == 0) {
            block.record_size.reset();
        }
        const TrfLayout_t layout = mpl::test::BuildTrf(OneBlock(block, c.header_flags));
        Source_t file(layout.bytes, 3);
        const Block_t read = ReadBlock(file.trf, layout);
        EXPECT_EQ(c.record_size, read.size);
        EXPECT_EQ(c.extra, read.extra);
        ASSERT_EQ(2u, read.records.size());
        EXPECT_EQ(2u, read.records[0].map_index);
        // The second record is found by stepping over the first by the full record size, so its
        // values are right only if the size, with any unused bytes, was understood.
        EXPECT_EQ((std::array<std::uint32_t, 4>{1, 1, 1, 1}), read.records[1].box);
    }
}

TEST(MapInfoBlockTest, OlderFilesCheckTheSizeAgainstTheWidths) {
    mpl::test::TrfMapInfoBlock_t block;
    block.records = {{0, 1, 2, 3, 4, {5, 6, 7, 8}}};
    // 12 + 16 + 32 + 2 bits: 8 bytes.
    block.record_size = 9;
    // The stored 9 is at odds with the 8 bytes the widths give, and with header flag bit 1 clear
    // that is an error, not spare room.
    const TrfLayout_t layout = mpl::test::BuildTrf(OneBlock(block, 1));
    Source_t file(layout.bytes);
    ExpectAssert([&] { ReadBlock(file.trf, layout); }, "Invalid map info size in source TRF file");

    // A size of 16 or more needs the byte after the flags: cut it off.
    block.box_width = 30;
    // The builder now derives the size: 12 + 16 + 120 + 2 = 150 bits, or 19 bytes, which is enough
    // to need the extra byte.
    block.record_size.reset();
    const TrfLayout_t wide = mpl::test::BuildTrf(OneBlock(block, 1));
    for (std::uint32_t flags : {1u, 3u}) {
        Trf_t source = OneBlock(block, flags);
        // The info section goes last, so that cutting the file shortens the block and leaves the
        // header, countries and map table readable.
        source.order = {mpl::test::TrfSection_t::Labels, mpl::test::TrfSection_t::Locations,
                        mpl::test::TrfSection_t::MapTable, mpl::test::TrfSection_t::Countries,
                        mpl::test::TrfSection_t::Info};
        TrfLayout_t cut = mpl::test::BuildTrf(source);
        // Keeps the point's flags byte and the block's two bytes of flags, and drops everything
        // from the extra size byte on.
        cut.bytes.resize(cut.countries[0].point_info[0] + 3);
        Source_t file2(cut.bytes);
        ExpectAssert([&] { ReadBlock(file2.trf, cut); },
                     flags == 1 ? "Failed to read map info size"
                                : "Can't read extra map info size byte in location info record");
    }
    // The uncut block shows that the failures above come from the missing byte and not from the
    // wide box.
    Source_t file3(wide.bytes);
    EXPECT_EQ(1u, ReadBlock(file3.trf, wide).records.size());
}

TEST(MapInfoBlockTest, RecordsWithoutAMapIndexTakeTheMapOfTheirRun) {
    mpl::test::TrfMapInfoBlock_t block;
    // All three records have map index 0 in the table, but without map_indices it is not stored,
    // so for runs 1 and 2 the answer can come only from the block's position.
    block.records = {{0, 1, 2, 3, 4, {5, 6, 7, 8}}, {0, 0, 9, 9, 9, {9, 9, 9, 9}}, {0, 1, 1, 1, 1, {1, 1, 1, 1}}};
    for (std::uint32_t run : {0u, 1u, 2u}) {
        for (std::uint32_t window : kWindows) {
            const TrfLayout_t layout = mpl::test::BuildTrf(OneBlock(block, 3, run));
            Source_t file(layout.bytes, window);
            const Block_t read = ReadBlock(file.trf, layout);
            ASSERT_EQ(3u, read.records.size());
            for (const auto& record : read.records) {
                EXPECT_EQ(run, record.map_index) << "window " << window;
            }
            EXPECT_EQ(nullptr, file.trf.map_table_in_use) << "in use only during the lookup";
        }
    }
}

TEST(MapInfoBlockTest, TheMapTableInUseIsLeftToWhoeverMarkedIt) {
    mpl::test::TrfMapInfoBlock_t block;
    block.records = {{0, 1, 2, 3, 4, {5, 6, 7, 8}}};
    const TrfLayout_t layout = mpl::test::BuildTrf(OneBlock(block, 3, 1));
    Source_t file(layout.bytes);
    // Stands for a caller that has marked the table before the read. The lookup must work with
    // that mark and leave it in place, whereas it removes one it has set itself.
    file.trf.map_table_in_use = file.trf.map_table;
    EXPECT_EQ(1u, ReadBlock(file.trf, layout).records[0].map_index);
    EXPECT_EQ(file.trf.map_table, file.trf.map_table_in_use);

    file.trf.map_table_in_use = nullptr;
    // Kept so that the handle gets its table back after the failure. The steps below write into
    // it.
    std::uint8_t* table = file.trf.map_table;
    file.trf.map_table = nullptr;
    ExpectAssert([&] { ReadBlock(file.trf, layout); }, "Failed to get lock on map location cache buffer");
    file.trf.map_table = table;

    // Every run starts past the block: no map holds it.
    for (std::uint32_t i = 0; i < file.trf.map_count; ++i) {
        file.trf.map_table[i * file.trf.map_record_size] = 0xFF;
    }
    ExpectAssert([&] { ReadBlock(file.trf, layout); }, "Problem locating map id by binary search");
    EXPECT_EQ(nullptr, file.trf.map_table_in_use) << "released on the error too";
}

// The lookup compares the reader's position: past the 32-bit word that holds
// the first record's last flag. A block whose first record begins less than
// 4 bytes before the end of its run is taken for the next map's.
TEST(MapInfoBlockTest, TheLookupComparesThePositionPastTheFirstWordLoaded) {
    mpl::test::TrfMapInfoBlock_t tiny;
    tiny.aseg_width = 1;
    tiny.box_width = 1;
    // With no link id the record has 2 + 4 + 2 = 8 bits, a single byte.
    tiny.records = {{0, 1, 0, 1, 0, {1, 0, 1, 0}}};
    Trf_t source = OneBlock(tiny, 3, 1);
    source.link_id_width = 0;
    // A second point with the same block in the next map's run, so that the lookup has a
    // neighbouring run to land in.
    mpl::test::TrfPoint_t next{2, 0, 0, {}};
    next.info.maps = tiny;
    next.info.run = 2;
    source.countries[0].points.push_back(next);
    const TrfLayout_t layout = mpl::test::BuildTrf(source);
    ASSERT_EQ(layout.run_offsets[1] + 4, layout.run_offsets[2]) << "a run of one 4-byte record";
    Source_t file(layout.bytes);
    const Block_t read = ReadBlock(file.trf, layout);
    EXPECT_EQ(1u, read.size);
    // The block lies in run 1. Its record begins at byte 3 of the run, behind the point's flags
    // and the block's two flag bytes, so loading 4 bytes moves the position past byte 4, where run
    // 2 starts. The expected value records this result, so a change to how the reader loads its
    // words would show here.
    EXPECT_EQ(2u, read.records[0].map_index);
}

TEST(MapInfoBlockTest, ABlockMayEndItsFileButNoRecordMayBeMissing) {
    mpl::test::TrfMapInfoBlock_t block;
    block.map_indices = true;
    block.records = {{1, 1, 2, 3, 4, {5, 6, 7, 8}}, {2, 0, 9, 9, 9, {9, 9, 9, 9}}};
    Trf_t source = OneBlock(block, 3);
    // With the info section last, the second record ends the file, and taking bytes off the end
    // takes them from that record.
    source.order = {mpl::test::TrfSection_t::Labels, mpl::test::TrfSection_t::Locations,
                    mpl::test::TrfSection_t::MapTable, mpl::test::TrfSection_t::Countries,
                    mpl::test::TrfSection_t::Info};
    TrfLayout_t layout = mpl::test::BuildTrf(source);
    // The last record must be readable with nothing behind it, however the window divides its
    // bytes.
    for (std::uint32_t window : kWindows) {
        Source_t file(layout.bytes, window);
        EXPECT_EQ(2u, ReadBlock(file.trf, layout).records.size()) << window;
    }
    // A copy, because layout.bytes is overwritten twice below and each cut has to start from the
    // full file.
    const Bytes_t whole = layout.bytes;
    // Without the second record's bytes the move to it finds no data.
    const std::uint32_t recordSize = (2 + 12 + 16 + 32 + 2 + 7) / 8;
    layout.bytes.assign(whole.begin(), whole.end() - recordSize);
    {
        Source_t file(layout.bytes, 5);
        ExpectAssert([&] { ReadBlock(file.trf, layout); }, "Can't move to next map info record");
    }
    // With two of its bytes the record ends inside its box values.
    layout.bytes.assign(whole.begin(), whole.end() - recordSize + 2);
    Source_t cut(layout.bytes, 5);
    ExpectAssert([&] { ReadBlock(cut.trf, layout); }, "Can't get bounding box value for map info");
}

}  // namespace
