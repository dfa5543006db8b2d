#pragma once
// The fixture builder's traffic subfiles: countries with their point, road
// and area tables, each location with its info record (label lists, map
// info blocks, references), the label strings and the map table, laid out
// with the builder's own byte writer and bit packer. The layout it chose
// comes back with the bytes, so tests compare what a reader finds with
// where the builder put it.

#include "MPL_MapFixture.h"

#include <array>
#include <optional>

namespace mpl::test {

// The widths of the traffic format: bits(n), 1 for 0 and 1; bytes(n), 1 to 4.
std::uint32_t TrfBits(std::uint32_t n);
std::uint32_t TrfBytes(std::uint32_t n);

struct TrfLabelUse_t {
    // Index into Trf_t::labels.
    std::uint32_t label = 0;
    std::uint8_t language = 0;
};

struct TrfLabelList_t {
    // 0 to 3: each language takes 2 x width_code bits.
    std::uint8_t width_code = 0;
    std::vector<TrfLabelUse_t> labels;
};

struct TrfMapInfo_t {
    // Written only in a block with map indices.
    std::uint32_t map_index = 0;
    std::uint8_t direction = 0;
    std::uint32_t link_id = 0;
    std::uint32_t start_aseg = 0;
    std::uint32_t end_aseg = 0;
    // In file order.
    std::array<std::uint32_t, 4> box = {};
};

struct TrfMapInfoBlock_t {
    bool map_indices = false;
    // 1 to 32 each.
    std::uint8_t aseg_width = 8;
    std::uint8_t box_width = 8;
    bool bit15 = false;
    // The bytes of each record: the size its fields take unless given.
    std::optional<std::uint32_t> record_size;
    std::vector<TrfMapInfo_t> records;
};

// References are 0-based table positions of the location's country.
struct TrfPointInfo_t {
    std::optional<std::uint32_t> area_ref;
    std::optional<std::uint32_t> road_ref;
    std::optional<std::uint32_t> first_point_ref;
    std::optional<std::uint32_t> second_point_ref;
    std::optional<TrfLabelList_t> labels;
    std::optional<TrfMapInfoBlock_t> maps;
    // Info flag bits 6 and 7.
    std::uint8_t high_flags = 0;
    // The map table position whose run holds the record.
    std::uint32_t run = 0;
};

struct TrfRoadInfo_t {
    // Written as stored: + 2 when header flag bit 0 is clear.
    std::optional<std::uint32_t> first_road_ref;
    std::optional<std::uint32_t> second_road_ref;
    std::optional<std::uint32_t> point_ref;
    std::optional<TrfLabelList_t> main_labels;
    std::optional<TrfLabelList_t> second_labels;
    std::optional<TrfLabelList_t> third_labels;
    // Info flag bit 6 with these 3 bits; set as well when ex2 is given.
    std::optional<std::uint8_t> extended;
    // With extended bit 0.
    std::uint32_t parent = 0;
    // With extended bits 1 and 2, not padded.
    TrfLabelList_t fourth_labels;
    TrfLabelList_t fifth_labels;
    // Info flag bit 7, ex2 width bits.
    std::optional<std::uint32_t> ex2;
};

struct TrfAreaInfo_t {
    // NEC latitude, NEC longitude, SEC latitude, SEC longitude.
    std::array<std::uint32_t, 4> corners = {};
    std::optional<TrfLabelList_t> labels;
    std::optional<std::uint32_t> parent;
    // Info flag bits 2 to 7.
    std::uint8_t high_flags = 0;
};

struct TrfPoint_t {
    std::uint16_t id = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    TrfPointInfo_t info;
};

struct TrfRoad_t {
    std::uint16_t id = 0;
    TrfRoadInfo_t info;
};

struct TrfArea_t {
    std::uint16_t id = 0;
    TrfAreaInfo_t info;
};

struct TrfCountry_t {
    std::uint8_t extended_code = 0;
    // 6 bits.
    std::uint8_t table = 1;
    // 4 bits.
    std::uint8_t code = 1;
    // The coordinate width W, 1 to 32.
    std::uint8_t coordinate_width = 24;
    // Whole values: the top country-box-width bits of each are written.
    std::array<std::uint32_t, 4> box = {};
    // Bits 6 and 7 of the info offset widths byte.
    std::uint8_t widths_high = 0;
    // Written in place of the widths the info offsets need.
    std::optional<std::uint8_t> info_offset_widths;
    // Each record's bytes: the size its fields take unless given (larger;
    // 0 for a table without records).
    std::optional<std::uint16_t> point_record_size;
    std::optional<std::uint16_t> road_record_size;
    std::optional<std::uint16_t> area_record_size;
    std::vector<TrfPoint_t> points;
    std::vector<TrfRoad_t> roads;
    std::vector<TrfArea_t> areas;
};

enum class TrfSection_t { Labels, Info, Locations, MapTable, Countries };

struct Trf_t {
    CommonHeader_t header = HeaderOf("VORLIX TRF", 73);
    std::uint8_t country_box_width = 16;
    std::uint8_t link_id_width = 12;
    std::uint16_t word39 = 0;
    // Bit 0: road references stored plainly; bit 1: map info record sizes
    // given by the flags; bits 2-6: the ex2 width.
    std::uint32_t flags = 3;
    // Each label is one string, or two for a marked road's main label.
    std::vector<std::vector<std::string>> labels;
    std::vector<std::uint32_t> map_ids;
    std::vector<TrfCountry_t> countries;
    // The country table's records by country (a country may be listed more
    // than once, its records then naming the same tables); each country once,
    // in order, when empty.
    std::vector<std::uint32_t> country_table;
    // bytes(info section size) + 4 unless given.
    std::optional<std::uint16_t> map_record_size;
    // The sections after the header, in file order.
    std::vector<TrfSection_t> order = {TrfSection_t::Labels, TrfSection_t::Info, TrfSection_t::Locations,
                                       TrfSection_t::MapTable, TrfSection_t::Countries};
};

// Where BuildTrf put everything.
struct TrfLayout_t {
    struct Country_t {
        // Absolute.
        std::uint32_t record_position = 0;
        // Relative to the location section.
        std::uint32_t point_table = 0;
        std::uint32_t road_table = 0;
        std::uint32_t area_table = 0;
        std::uint16_t point_record_size = 0;
        std::uint16_t road_record_size = 0;
        std::uint16_t area_record_size = 0;
        std::uint8_t info_offset_widths = 0;
        // Relative to the info section.
        std::uint32_t point_info_base = 0;
        std::uint32_t road_info_base = 0;
        std::uint32_t area_info_base = 0;
        // Absolute positions of the locations' info records, in table order.
        std::vector<std::uint32_t> point_info;
        std::vector<std::uint32_t> road_info;
        std::vector<std::uint32_t> area_info;
    };

    Bytes_t bytes;
    std::uint32_t label_offset = 0;
    std::uint32_t label_size = 0;
    std::uint32_t info_offset = 0;
    std::uint32_t info_size = 0;
    std::uint32_t location_offset = 0;
    std::uint32_t location_size = 0;
    std::uint32_t map_table_offset = 0;
    std::uint16_t map_record_size = 0;
    std::uint32_t country_table_offset = 0;
    std::uint16_t country_record_size = 0;
    // Relative to the label section, by label index.
    std::vector<std::uint32_t> label_offsets;
    // Relative to the info section, by map table position.
    std::vector<std::uint32_t> run_offsets;
    std::vector<Country_t> countries;
};

// std::invalid_argument for tables the format cannot hold (a field wider
// than its width, a record size below what its fields take).
TrfLayout_t BuildTrf(const Trf_t& trf);

// A subfile that uses every part of the format: two countries of points,
// roads and areas, three maps (the first map id 0), labels shared between
// lists and languages, a marked road, blocks with and without map indices.
// The flags are the header flags (the ex2 width in bits 2-6).
Trf_t ExampleTrf(std::uint32_t flags = 3 | (3 << 2));

}  // namespace mpl::test

namespace mpl::test {

// A traffic subfile of a realistic shape, the same for the same values:
// maps with ids 1000 + i after the map id 0, countries of point, road and
// area tables whose points lie on one or two maps (some on none), refer to
// nearby roads, areas and other points of their country, roads with parents and
// marked main labels, areas with parents and their ids out of table order.
struct TrfShape_t {
    std::uint32_t seed = 1;
    std::uint32_t maps = 6;
    std::uint32_t countries = 2;
    // Per country; at most 65535 of each.
    std::uint32_t points = 20;
    std::uint32_t roads = 8;
    std::uint32_t areas = 4;
    std::uint32_t labels = 16;
    std::uint32_t flags = 3 | (3 << 2);
};

Trf_t GenerateTrf(const TrfShape_t& shape);

}  // namespace mpl::test
