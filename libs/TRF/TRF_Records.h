#pragma once
// The kept traffic locations and their info records: read from the source
// when the collection pass first meets them, linked to the locations they
// refer to, and written to the new file with new offsets and indices.

#include "TRF_Header.h"
#include "TRF_InfoRecordBase.h"
#include "TRF_Labels.h"

#include "MDB_pub_lib_eplt.h"
#include "UTL_bit_buffer.h"

#include <cstdint>
#include <vector>

namespace trf {

using BitWriter_t = UTL::bit_buffer<std::vector<std::uint8_t>>;

class InfoTableRecord_t;
class InfoTableRoadRecord_t;
class InfoTableAreaRecord_t;

// The record counts of one country's tables in the new file.
struct Counts_t {
    std::uint32_t points = 0;
    std::uint32_t roads = 0;
    std::uint32_t areas = 0;
};

class LocationBase_t {
public:
    virtual ~LocationBase_t() = default;
    // Where the location's info record begins in the new file; -1 unknown.
    virtual std::int64_t GetNewInfoOff() const { return -1; }

    std::uint16_t location_id = 0;
    // Relative to the country's info base of the kind.
    std::uint32_t info_offset = 0;
    // The position in the new table, set by the renumbering.
    std::uint32_t new_index = 0;
    // The position in the source table.
    std::uint32_t source_index = 0;
};

class LocationRecord_t : public LocationBase_t {
public:
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    InfoTableRecord_t* info = nullptr;
};

class RoadRecord_t : public LocationBase_t {
public:
    std::int64_t GetNewInfoOff() const override;
    InfoTableRoadRecord_t* info = nullptr;
};

class AreaRecord_t : public LocationBase_t {
public:
    std::int64_t GetNewInfoOff() const override;
    InfoTableAreaRecord_t* info = nullptr;
};

// Location records of the source, index below the kind's count.
void ReadPointLocation(const MDB_trf_type& trf, const MDB_trf_country_type& country, std::uint32_t index,
                       LocationRecord_t& record);
void ReadRoadLocation(const MDB_trf_type& trf, const MDB_trf_country_type& country, std::uint32_t index,
                      RoadRecord_t& record);
void ReadAreaLocation(const MDB_trf_type& trf, const MDB_trf_country_type& country, std::uint32_t index,
                      AreaRecord_t& record);

// Location records of the new file: the country is the new one, its bases
// set; each checks that the record has its table's record size.
void WritePointLocation(std::vector<std::uint8_t>& out, const LocationRecord_t& record,
                        const MDB_trf_country_type& country, const Header_t& header);
void WriteRoadLocation(std::vector<std::uint8_t>& out, const RoadRecord_t& record,
                       const MDB_trf_country_type& country, const Header_t& header);
void WriteAreaLocation(std::vector<std::uint8_t>& out, const AreaRecord_t& record,
                       const MDB_trf_country_type& country, const Header_t& header);

// A point info record (a location info record).
class InfoTableRecord_t : public InfoRecordBase_t {
public:
    // The record of the location of the country, its labels from the set.
    void Read(MDB_trf_type& trf, const MDB_trf_country_type& country, const LocationRecord_t& location,
              LabelSet_t& set);
    // The same without its labels: enough to tell whether it is kept.
    void ReadMaps(MDB_trf_type& trf, const MDB_trf_country_type& country, const LocationRecord_t& location);
    // Some map info record names a chosen map (ids: the source's map ids by
    // map table position; chosen: sorted).
    bool LiesOnChosenMap(const std::vector<std::uint32_t>& ids, const std::vector<std::uint32_t>& chosen) const;
    // Keeps the map info records of chosen maps with their new map indices.
    void FilterMaps(const std::vector<std::uint32_t>& ids, const std::vector<std::uint32_t>& chosen);
    // The record at the position of the new file.
    void Write(BitWriter_t& out, std::int64_t position, const Header_t& header, const Counts_t& counts,
               std::uint32_t new_map_count, bool map0);

    std::uint8_t flags = 0;
    // 1-based table positions as read (the number stored + 1).
    std::int64_t area_ref = -1;
    std::int64_t road_ref = -1;
    std::int64_t first_point_ref = -1;
    std::int64_t second_point_ref = -1;
    std::vector<MapInfo_t> maps;
    LabelList_t labels;
    std::uint8_t label_width = 0;
    std::uint16_t map_flags = 0;
    std::uint8_t extra_size = 0;
    std::uint16_t country_index = 0;

    AreaRecord_t* area = nullptr;
    RoadRecord_t* road = nullptr;
    LocationRecord_t* first_point = nullptr;
    LocationRecord_t* second_point = nullptr;

private:
    // Labels into the set, or skipped without one.
    void ReadFrom(MDB_trf_type& trf, const MDB_trf_country_type& country, const LocationRecord_t& location,
                  LabelSet_t* set);
};

class InfoTableRoadRecord_t : public InfoRecordBase_t {
public:
    void Read(MDB_trf_type& trf, const MDB_trf_country_type& country, const RoadRecord_t& location,
              LabelSet_t& set);
    void Write(BitWriter_t& out, std::int64_t position, const Header_t& header, const Counts_t& counts);

    std::uint8_t flags = 0;
    // 1-based table positions (the number stored + 1, less 2 for older
    // files).
    std::int64_t first_road_ref = -1;
    std::int64_t second_road_ref = -1;
    std::int64_t point_ref = -1;
    std::uint8_t main_width = 0;
    LabelList_t main_labels;
    std::uint8_t second_width = 0;
    LabelList_t second_labels;
    std::uint8_t third_width = 0;
    LabelList_t third_labels;
    RoadRecord_t* first_road = nullptr;
    RoadRecord_t* second_road = nullptr;
    LocationRecord_t* point = nullptr;
    std::uint8_t extended = 0;
    // 0-based, -1 when absent.
    std::int64_t parent = -1;
    RoadRecord_t* parent_road = nullptr;
    std::uint8_t fourth_width = 0;
    LabelList_t fourth_labels;
    std::uint8_t fifth_width = 0;
    LabelList_t fifth_labels;
    std::uint32_t ex2 = 0;
};

class InfoTableAreaRecord_t : public InfoRecordBase_t {
public:
    void Read(MDB_trf_type& trf, const MDB_trf_country_type& country, const AreaRecord_t& location,
              LabelSet_t& set);
    // W is the country's coordinate width.
    void Write(BitWriter_t& out, std::int64_t position, const Header_t& header, std::uint32_t width,
               const Counts_t& counts);

    std::uint8_t flags = 0;
    std::uint32_t nec_latitude = 0;
    std::uint32_t nec_longitude = 0;
    std::uint32_t sec_latitude = 0;
    std::uint32_t sec_longitude = 0;
    std::uint8_t label_width = 0;
    LabelList_t labels;
    // 0-based position in the area table, with flag bit 1.
    std::uint32_t parent = 0;
    AreaRecord_t* parent_area = nullptr;
};

}  // namespace trf
