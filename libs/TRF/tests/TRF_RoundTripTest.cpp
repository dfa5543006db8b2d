// unity: alone (file-local names that another source of its target defines too)
// Trimmed subfiles read back: every file the trimmer writes opens through
// the traffic handle, and by location id it holds exactly what the source
// held for the kept locations (the points on the chosen maps, whatever they
// refer to, every area of their countries), with the map info records of
// the chosen maps only, every reference inside its table.

#include "TRF_Reader.h"
#include "TRF_Records.h"
#include "TRF_TestSupport.h"
#include "TRF_Trimmer.h"

#include "MPL_TrafficFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace {

using trf::test::Bytes_t;
using trf::test::Source_t;

// ------------------------------------------------- a subfile by location id

using Labels_t = std::vector<std::pair<std::string, int>>;
using Id_t = std::optional<std::uint16_t>;

// A point as the tests compare it: references are held as location ids and labels as text, since
// table positions and label offsets may differ between a source and its trimmed file while ids and
// texts must not.
struct Point_t {
    std::uint32_t first = 0, second = 0;
    int flags = 0;
    Id_t area, road, point1, point2;
    int width = 0;
    Labels_t labels;
    // Map id, direction, link id, start and end aseg, four box values.
    std::vector<std::array<std::uint32_t, 9>> maps;
    // The defaulted comparison takes labels and map records in order, so the same records in
    // another order count as a difference.
    bool operator==(const Point_t&) const = default;
};

// A road with its five label lists side by side; widths[i] belongs to labels[i], in the order
// main, second, third, fourth, fifth.
struct Road_t {
    int flags = 0;
    Id_t road1, road2, point, parent;
    std::array<int, 5> widths = {};
    std::array<Labels_t, 5> labels;
    int extended = 0;
    std::uint32_t ex2 = 0;
    bool operator==(const Road_t&) const = default;
};

// An area location. Its parent is an id of the same country's areas, or empty when the record's
// flags say it has none.
struct Area_t {
    int flags = 0;
    std::array<std::uint32_t, 4> corners = {};
    int width = 0;
    Labels_t labels;
    Id_t parent;
    bool operator==(const Area_t&) const = default;
};

// One country's header values and its locations keyed by location id. Ids have to be unique within
// a kind here: two records of one id would land in the same entry.
struct Country_t {
    std::array<std::uint32_t, 4> box = {};
    int coordinate_width = 0;
    int widths = 0;
    std::array<int, 3> record_sizes = {};
    std::map<std::uint16_t, Point_t> points;
    std::map<std::uint16_t, Road_t> roads;
    std::map<std::uint16_t, Area_t> areas;
    bool operator==(const Country_t&) const = default;
};

// A whole subfile in a form that no longer depends on table positions, so the models of two files
// can be compared entry by entry.
struct Model_t {
    // By country code, table number, extended code.
    std::map<std::tuple<int, int, int>, Country_t> countries;
    std::vector<std::uint32_t> map_ids;
    std::uint32_t flags = 0;
};

// Reads the label at an offset counted from the start of the label data. With two set, a second
// string is read from where the first one ended and joined with a bar, so "A" followed by "B"
// gives "A|B" and a change in either one shows.
std::string Text(const MDB_trf_type& trf, std::uint32_t offset, bool two) {
    MDB_bit_buffer_type bits = trf::test::BitsAt(trf.file, trf.label_offset + offset);
    std::string text;
    trf::ReadLabelString(bits, text);
    if (two) {
        std::string second;
        trf::ReadLabelString(bits, second);
        text += "|" + second;
    }
    return text;
}

// Turns a label list into (text, language) pairs in list order. Offsets are left out of the result
// because they differ between files that hold the same labels.
Labels_t Texts(const MDB_trf_type& trf, const trf::InfoRecordBase_t::LabelList_t& list, bool two = false) {
    Labels_t labels;
    for (const auto* label : list) {
        labels.emplace_back(Text(trf, label->GetSourceOffset(), two), label->GetLanguage());
    }
    return labels;
}

// A 1-based reference as the readers hold it, as the id it names.
Id_t IdOf(const std::vector<std::uint16_t>& ids, std::int64_t ref) {
    // The readers hold -1 for no reference, which has to stay apart from a bad one.
    if (ref == -1) {
        return std::nullopt;
    }
    // With ids {10, 20}, reference 2 gives 20, while 0 or 3 records a test failure and gives
    // 0xFFFF. Returning a value instead of stopping lets the rest of the subfile still be decoded.
    EXPECT_TRUE(ref >= 1 && ref <= std::int64_t(ids.size())) << "reference " << ref << " outside its table";
    return ref >= 1 && ref <= std::int64_t(ids.size()) ? Id_t(ids[ref - 1]) : Id_t(0xFFFF);
}

// Builds the model in two passes per country: first all location records, to learn which id stands
// at each table position, then the info records, whose references are resolved through those id
// lists. The handle is opened with a window of 7, where Trim uses 13 and the helper's default is
// 4096.
Model_t Decode(const Bytes_t& bytes) {
    Source_t source(bytes, 7);
    EXPECT_EQ(MDB_OK, source.rc);
    MDB_trf_type& trf = source.trf;
    Model_t model;
    model.flags = trf.header_flags;
    trf::ReadMapIds(trf, model.map_ids);
    // Bits 2 to 6 of the header flags. Flags 15 give 15 >> 2 = 3, so true; flags 3 give 0, so
    // false.
    const bool ex2 = ((trf.header_flags >> 2) & 0x1F) != 0;
    for (std::uint16_t c = 0; c < trf.country_count; ++c) {
        MDB_trf_country_type country;
        trf::GetCountry(trf, c, country);
        Country_t& out = model.countries[{country.code, country.table, country.extended_code}];
        std::copy(std::begin(country.box), std::end(country.box), out.box.begin());
        out.coordinate_width = country.coordinate_width;
        out.widths = country.info_offset_widths;
        out.record_sizes = {country.point_record_size, country.road_record_size, country.area_record_size};
        std::vector<trf::LocationRecord_t> points(country.point_count);
        std::vector<trf::RoadRecord_t> roads(country.road_count);
        std::vector<trf::AreaRecord_t> areas(country.area_count);
        std::vector<std::uint16_t> pointIds, roadIds, areaIds;
        // The id lists of all three kinds must be full before any info record is read: a point may
        // refer to a later point, or to a road or an area.
        for (std::uint32_t i = 0; i < points.size(); ++i) {
            trf::ReadPointLocation(trf, country, i, points[i]);
            pointIds.push_back(points[i].location_id);
        }
        for (std::uint32_t i = 0; i < roads.size(); ++i) {
            trf::ReadRoadLocation(trf, country, i, roads[i]);
            roadIds.push_back(roads[i].location_id);
        }
        for (std::uint32_t i = 0; i < areas.size(); ++i) {
            trf::ReadAreaLocation(trf, country, i, areas[i]);
            areaIds.push_back(areas[i].location_id);
        }
        trf::LabelSet_t set;
        for (const trf::LocationRecord_t& location : points) {
            trf::InfoTableRecord_t info;
            info.Read(trf, country, location, set);
            Point_t& point = out.points[location.location_id];
            point.first = location.first;
            point.second = location.second;
            point.flags = info.flags;
            point.area = IdOf(areaIds, info.area_ref);
            point.road = IdOf(roadIds, info.road_ref);
            point.point1 = IdOf(pointIds, info.first_point_ref);
            point.point2 = IdOf(pointIds, info.second_point_ref);
            point.width = info.label_width;
            point.labels = Texts(trf, info.labels);
            for (const auto& map : info.maps) {
                // The map index is replaced by the map id, because a map's position changes once
                // the table holds only the chosen maps. An index beyond the table throws from
                // at().
                point.maps.push_back({model.map_ids.at(map.map_index), map.direction, map.link_id, map.start_aseg,
                                      map.end_aseg, map.box[0], map.box[1], map.box[2], map.box[3]});
            }
        }
        for (const trf::RoadRecord_t& location : roads) {
            trf::InfoTableRoadRecord_t info;
            info.Read(trf, country, location, set);
            Road_t& road = out.roads[location.location_id];
            road.flags = info.flags;
            road.road1 = IdOf(roadIds, info.first_road_ref);
            road.road2 = IdOf(roadIds, info.second_road_ref);
            road.point = IdOf(pointIds, info.point_ref);
            // Unlike the other road references, parent counts from 0 and is negative for none.
            // Adding 1 fits it to IdOf: parent 0 becomes reference 1, the first road.
            road.parent = info.parent < 0 ? std::nullopt : IdOf(roadIds, info.parent + 1);
            road.widths = {info.main_width, info.second_width, info.third_width, info.fourth_width, info.fifth_width};
            // Only main labels can carry a second string, and only when both the header bits and
            // bit 0 of this record's ex2 say so. Reading it in other cases would append whatever
            // string follows the label.
            road.labels = {Texts(trf, info.main_labels, ex2 && (info.ex2 & 1) != 0), Texts(trf, info.second_labels),
                           Texts(trf, info.third_labels), Texts(trf, info.fourth_labels),
                           Texts(trf, info.fifth_labels)};
            road.extended = info.extended;
            road.ex2 = info.ex2;
        }
        for (const trf::AreaRecord_t& location : areas) {
            trf::InfoTableAreaRecord_t info;
            info.Read(trf, country, location, set);
            Area_t& area = out.areas[location.location_id];
            area.flags = info.flags;
            area.corners = {info.nec_latitude, info.nec_longitude, info.sec_latitude, info.sec_longitude};
            area.width = info.label_width;
            area.labels = Texts(trf, info.labels);
            // The parent counts from 0 and has a meaning only with flag 2 set. It is widened
            // before adding 1 so that the largest value cannot wrap round to 0.
            area.parent = (info.flags & 2) != 0 ? IdOf(areaIds, std::int64_t(info.parent) + 1) : std::nullopt;
        }
    }
    return model;
}

// What the trimmed file must hold, worked out from the source's model.
Model_t Expected(const Model_t& source, const std::set<std::uint32_t>& chosen) {
    // Works on ids alone and uses nothing of the trimmer, so the two results are reached
    // independently.
    Model_t expected;
    bool map0 = false;
    for (const auto& [key, country] : source.countries) {
        std::set<std::uint16_t> points, roads;
        std::vector<std::pair<int, std::uint16_t>> work;
        // The walk starts from the points with at least one record on a chosen map; all other
        // points and roads are kept only if something reaches them.
        for (const auto& [id, point] : country.points) {
            if (std::any_of(point.maps.begin(), point.maps.end(), [&](const auto& m) { return chosen.count(m[0]); })) {
                work.emplace_back(0, id);
            }
        }
        // Follows references until nothing new turns up; kind 0 is a point, 1 a road. If point 1
        // names road 4 and road 4 names point 2, the result is points {1, 2} and roads {4}. Areas
        // are not followed, as a kept country keeps them all.
        while (!work.empty()) {
            const auto [kind, id] = work.back();
            work.pop_back();
            // An id is expanded only when its insert is new, which ends the walk on references
            // that form a circle.
            if (kind == 0 && points.insert(id).second) {
                const Point_t& point = country.points.at(id);
                for (Id_t ref : {point.point1, point.point2}) {
                    if (ref) {
                        work.emplace_back(0, *ref);
                    }
                }
                if (point.road) {
                    work.emplace_back(1, *point.road);
                }
            } else if (kind == 1 && roads.insert(id).second) {
                const Road_t& road = country.roads.at(id);
                for (Id_t ref : {road.road1, road.road2, road.parent}) {
                    if (ref) {
                        work.emplace_back(1, *ref);
                    }
                }
                if (road.point) {
                    work.emplace_back(0, *road.point);
                }
            }
        }
        // A country without a kept point is left out entirely, its areas included.
        if (points.empty()) {
            continue;
        }
        Country_t& out = expected.countries[key];
        // Copying the whole country first carries over its header values and areas; only points
        // and roads are then refilled.
        out = country;
        out.points.clear();
        out.roads.clear();
        for (std::uint16_t id : points) {
            Point_t point = country.points.at(id);
            std::erase_if(point.maps, [&](const auto& m) { return !chosen.count(m[0]); });
            // A point kept only through a reference can end up with no map record. It then loses
            // flag 0x02, and the file needs an entry for map id 0.
            if (point.maps.empty()) {
                point.flags &= ~0x02;
                map0 = true;
            }
            out.points[id] = point;
        }
        for (std::uint16_t id : roads) {
            out.roads[id] = country.roads.at(id);
        }
    }
    if (map0) {
        expected.map_ids.push_back(0);
    }
    // The set is sorted, so the ids rise whatever the order of the selection: {1002, 1001} gives
    // 1001, 1002, after the 0 if there is one.
    expected.map_ids.insert(expected.map_ids.end(), chosen.begin(), chosen.end());
    // Bits 2 to 6 come from the source, and the two lowest are set in each output. Source flags 0
    // give 3, and 15 stays 15.
    expected.flags = (source.flags & 0x7C) | 3;
    return expected;
}

// What one run left behind; bytes stays empty when the trimmer reported an empty result.
struct Trimmed_t {
    bool empty = true;
    Bytes_t bytes;
    std::uint32_t estimate = 0;
};

// Runs the trimmer over built bytes and reads its output back. The inner block closes the source
// handle first, since closing a Source_t also unregisters the test folders that the next one
// registers anew.
Trimmed_t Trim(const Bytes_t& source, const std::vector<std::uint32_t>& selection) {
    const auto path = trf::test::ScratchPath("trimmed.trf");
    Trimmed_t trimmed;
    {
        Source_t handle(source, 13);
        EXPECT_EQ(MDB_OK, handle.rc);
        trf::Trimmer_t trimmer(handle.trf);
        trimmed.estimate = trimmer.Estimate(selection);
        trimmer.Run(path.wstring(), selection);
        trimmed.empty = trimmer.IsEmptyResult();
    }
    // ScratchPath removed any earlier file, so one found here was written by this run.
    EXPECT_EQ(!trimmed.empty, std::filesystem::exists(path));
    if (!trimmed.empty) {
        trimmed.bytes = trf::test::ReadFile(path);
    }
    // Nothing else was left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        // Looks for names that continue the output's own with a dot, such as "trimmed.trf.x"; the
        // output itself has no such dot and does not match.
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(path.filename().string() + "."));
    }
    return trimmed;
}

// Compares record by record so that a failure names the location id. The ASSERT checks leave this
// helper only, not the calling test, and guard the at() lookups below them.
void ExpectSame(const Model_t& expected, const Model_t& actual) {
    EXPECT_EQ(expected.map_ids, actual.map_ids);
    EXPECT_EQ(expected.flags, actual.flags);
    ASSERT_EQ(expected.countries.size(), actual.countries.size());
    for (const auto& [key, country] : expected.countries) {
        ASSERT_TRUE(actual.countries.count(key));
        const Country_t& got = actual.countries.at(key);
        EXPECT_EQ(country.box, got.box);
        EXPECT_EQ(country.record_sizes, got.record_sizes);
        for (const auto& [id, point] : country.points) {
            EXPECT_TRUE(got.points.count(id) && got.points.at(id) == point) << "point " << id;
        }
        for (const auto& [id, road] : country.roads) {
            EXPECT_TRUE(got.roads.count(id) && got.roads.at(id) == road) << "road " << id;
        }
        for (const auto& [id, area] : country.areas) {
            EXPECT_TRUE(got.areas.count(id) && got.areas.at(id) == area) << "area " << id;
        }
        // The loops above find missing or changed records; equal sizes rule out extra ones.
        EXPECT_EQ(country.points.size(), got.points.size());
        EXPECT_EQ(country.roads.size(), got.roads.size());
        EXPECT_EQ(country.areas.size(), got.areas.size());
    }
}

// The selection is given to the trimmer as it stands, with repeated ids, unknown ids and 0 where a
// case has them.
struct Case_t {
    const char* name;
    mpl::test::Trf_t source;
    std::vector<std::uint32_t> selection;
};

mpl::test::Trf_t Generated(std::uint32_t seed, std::uint32_t flags, std::uint32_t countries = 3) {
    mpl::test::TrfShape_t shape;
    shape.seed = seed;
    shape.flags = flags;
    shape.countries = countries;
    return mpl::test::GenerateTrf(shape);
}

TEST(TrafficRoundTripTest, TrimmedSubfilesHoldWhatTheSourceHeldForTheKeptLocations) {
    // This is 15: the two lowest bits plus a nonzero value in bits 2 to 6, which makes Decode look
    // for second strings in main labels.
    const std::uint32_t ex2 = 3 | (3 << 2);
    const Case_t cases[] = {
        {"example, first map", mpl::test::ExampleTrf(ex2), {1001}},
        {"example, second map", mpl::test::ExampleTrf(ex2), {1002}},
        {"example, both and an unknown id", mpl::test::ExampleTrf(ex2), {1002, 77, 1001, 1002}},
        {"example, every map with map id 0", mpl::test::ExampleTrf(ex2), {0, 1001, 1002}},
        {"example, older flags", mpl::test::ExampleTrf(0), {1001}},
        {"example, older flags, second map", mpl::test::ExampleTrf(0), {1002}},
        {"example, no ex2", mpl::test::ExampleTrf(3), {1001, 1002}},
        {"generated, two maps", Generated(1, ex2), {1001, 1004}},
        {"generated, one map", Generated(2, ex2), {1003}},
        {"generated, every map", Generated(3, ex2), {1000, 1001, 1002, 1003, 1004, 1005}},
        {"generated, older flags", Generated(4, 0), {1000, 1005}},
        {"generated, no ex2, many countries", Generated(5, 3, 9), {1002}},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes_t bytes = mpl::test::BuildTrf(c.source).bytes;
        const Model_t source = Decode(bytes);
        std::set<std::uint32_t> chosen;
        for (std::uint32_t id : c.selection) {
            // Reduces the selection to what should count: 0 and ids the source lacks are dropped,
            // and the set merges repeats. {1002, 77, 1001, 1002} becomes {1001, 1002}, and {0,
            // 1001, 1002} must give the same output as without the 0.
            if (id != 0 && std::find(source.map_ids.begin(), source.map_ids.end(), id) != source.map_ids.end()) {
                chosen.insert(id);
            }
        }
        const Model_t expected = Expected(source, chosen);
        const Trimmed_t trimmed = Trim(bytes, c.selection);
        // Each case here keeps at least one point. An empty result ends the test at once, as there
        // would be no bytes to decode.
        ASSERT_FALSE(trimmed.empty);
        ExpectSame(expected, Decode(trimmed.bytes));
    }
}

// Checks against the source directly, without Expected, so a mistake in that model cannot hide one
// in the trimmer.
TEST(TrafficRoundTripTest, AFullSelectionKeepsEveryLocationOnAMap) {
    for (const std::uint32_t flags : {0u, 3u | (5u << 2)}) {
        const Bytes_t bytes = mpl::test::BuildTrf(Generated(11, flags)).bytes;
        const Model_t source = Decode(bytes);
        const Model_t output = Decode(Trim(bytes, source.map_ids).bytes);
        ASSERT_EQ(source.countries.size(), output.countries.size());
        for (const auto& [key, country] : source.countries) {
            const Country_t& got = output.countries.at(key);
            for (const auto& [id, point] : country.points) {
                // Points on no map stay only when something refers to them.
                if (!point.maps.empty()) {
                    // Points can be compared whole, map records included, because a selection of
                    // every map gives no reason to drop one.
                    EXPECT_TRUE(got.points.count(id) && got.points.at(id) == point) << "point " << id;
                }
            }
            EXPECT_EQ(country.areas, got.areas);
        }
    }
}

// Covers an empty selection, ids the source does not have, and map id 0 alone, which does not
// count as a choice.
TEST(TrafficRoundTripTest, SelectionsThatKeepNothingWriteNoFile) {
    const Bytes_t bytes = mpl::test::BuildTrf(mpl::test::ExampleTrf()).bytes;
    for (const std::vector<std::uint32_t>& selection : {std::vector<std::uint32_t>{}, {5, 6}, {0}}) {
        const auto path = trf::test::ScratchPath("trimmed.trf");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the run. It must still be there afterwards: an empty result neither replaces nor removes
        // a file already at the path.
        std::ofstream(path) << "kept";
        Source_t handle(bytes);
        trf::Trimmer_t trimmer(handle.trf);
        trimmer.Run(path.wstring(), selection);
        EXPECT_TRUE(trimmer.IsEmptyResult());
        EXPECT_EQ((Bytes_t{'k', 'e', 'p', 't'}), trf::test::ReadFile(path));
    }
}

}  // namespace
