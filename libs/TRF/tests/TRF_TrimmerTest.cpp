// unity: alone (file-local names that another source of its target defines too)
// The traffic trimmer as the map set build uses it: the size estimate, the
// progress and cancel of a run, the map table of the chosen maps, and runs
// that fail or are cancelled leaving nothing at the path.

#include "TRF_TestSupport.h"
#include "TRF_Trimmer.h"

#include "MPL_TrafficFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mpl::test::Trf_t;
using trf::test::Bytes_t;
using trf::test::ExpectAssert;
using trf::test::Source_t;

// No file at the path, and nothing of a run beside it.
void ExpectNothingLeft(const std::filesystem::path& path) {
    EXPECT_FALSE(std::filesystem::exists(path));
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        EXPECT_NE(0u, entry.path().filename().string().rfind(path.filename().string() + ".", 0));
    }
}

// A point on the map with the map table position, alone in its block.
mpl::test::TrfPoint_t PointOn(std::uint16_t id, std::uint32_t map) {
    mpl::test::TrfPoint_t point;
    point.id = id;
    mpl::test::TrfMapInfoBlock_t block;
    block.records = {{0, 1, 5, 1, 2, {3, 4, 5, 6}}};
    point.info.maps = block;
    point.info.run = map;
    return point;
}

TEST(TrafficTrimmerTest, EstimateIsTheChosenRunsShareOfTheFileWithATenthMore) {
    const mpl::test::TrfLayout_t layout = mpl::test::BuildTrf(mpl::test::ExampleTrf());
    const double file = double(layout.bytes.size());
    const auto expected = [&](std::uint32_t sum) {
        const auto first = static_cast<std::uint32_t>(std::trunc(double(sum) / layout.info_size * file));
        return static_cast<std::uint32_t>(std::trunc(double(first) * double(1.1f)));
    };
    const std::uint32_t run0 = layout.run_offsets[1];
    const std::uint32_t run1 = layout.run_offsets[2] - layout.run_offsets[1];
    const std::uint32_t run2 = layout.info_size - layout.run_offsets[2];
    const struct {
        std::vector<std::uint32_t> selection;
        std::uint32_t sum;
    } cases[] = {
        {{}, run0},
        {{1001}, run0 + run1},
        {{1002, 9}, run0 + run2},
        {{1001, 1002}, layout.info_size},
    };
    Source_t source(layout.bytes);
    trf::Trimmer_t trimmer(source.trf);
    for (const auto& c : cases) {
        EXPECT_EQ(expected(c.sum), trimmer.Estimate(c.selection));
    }
    EXPECT_EQ(static_cast<std::uint32_t>(file * double(1.1f)), trimmer.Estimate({1001, 1002}));

    Trf_t empty = mpl::test::ExampleTrf();
    empty.countries.clear();
    Source_t none(mpl::test::BuildTrf(empty).bytes);
    trf::Trimmer_t noInfo(none.trf);
    EXPECT_EQ(0u, noInfo.Estimate({1001, 1002}));
}

TEST(TrafficTrimmerTest, ProgressGoesByPointLocationsThenEndsAtAHundred) {
    Trf_t trf;
    trf.map_ids = {0, 7, 9};
    trf.countries.resize(1);
    trf.countries[0].points = {PointOn(1, 1), PointOn(2, 2), PointOn(3, 2), PointOn(4, 1)};
    Trf_t noPoints = trf;
    noPoints.countries[0].points.clear();
    const struct {
        const Trf_t* source;
        std::vector<std::uint32_t> selection;
        std::vector<int> reports;
    } cases[] = {
        {&trf, {9}, {25, 50, 75, 100, 100}},
        {&trf, {}, {100}},
        {&trf, {3, 4}, {100}},
        {&noPoints, {7}, {0}},
    };
    for (const auto& c : cases) {
        const auto path = trf::test::ScratchPath("progress.trf");
        Source_t source(mpl::test::BuildTrf(*c.source).bytes);
        trf::Trimmer_t trimmer(source.trf);
        std::vector<int> reports;
        trimmer.Run(path.wstring(), c.selection, [&](int percent, int user) {
            EXPECT_EQ(42, user);
            reports.push_back(percent);
            return true;
        }, 42);
        EXPECT_EQ(c.reports, reports);
        EXPECT_EQ(c.reports.size() == 1, trimmer.IsEmptyResult());
        EXPECT_EQ(!trimmer.IsEmptyResult(), std::filesystem::exists(path));
    }
}

TEST(TrafficTrimmerTest, ACancelAtAnyStepLeavesNothingAtThePath) {
    Trf_t trf;
    trf.map_ids = {0, 7};
    trf.countries.resize(1);
    trf.countries[0].points = {PointOn(1, 1), PointOn(2, 1)};
    const Bytes_t bytes = mpl::test::BuildTrf(trf).bytes;
    // The first step, and the last one, after the file was written.
    for (const int stop : {1, 3}) {
        const auto path = trf::test::ScratchPath("cancel.trf");
        Source_t source(bytes);
        trf::Trimmer_t trimmer(source.trf);
        int steps = 0;
        EXPECT_THROW(trimmer.Run(path.wstring(), {7}, [&](int, int) { return ++steps < stop; }), trf::Abort_t);
        EXPECT_EQ(stop, steps);
        ExpectNothingLeft(path);
    }
}

TEST(TrafficTrimmerTest, AFailedRunLeavesThePathAsItWas) {
    Trf_t trf;
    trf.map_ids = {0, 7};
    trf.countries.resize(1);
    trf.countries[0].points = {PointOn(1, 1)};
    // A parent beyond the area table: found only once the file is begun.
    trf.countries[0].areas.resize(3);
    trf.countries[0].areas[0].id = 5;
    trf.countries[0].areas[0].info.parent = 3;
    const auto path = trf::test::ScratchPath("failed.trf");
    std::ofstream(path) << "old";
    Source_t source(mpl::test::BuildTrf(trf).bytes);
    trf::Trimmer_t trimmer(source.trf);
    ExpectAssert([&] { trimmer.Run(path.wstring(), {7}); }, "Parent area out of range in area info record");
    EXPECT_EQ((Bytes_t{'o', 'l', 'd'}), trf::test::ReadFile(path));
    std::filesystem::remove(path);
    ExpectNothingLeft(path);

    MDB_trf_type closed;
    ExpectAssert([&] { trf::Trimmer_t none(closed); }, "TRF file pointer is NULL in trf::Trimmer_t constructor");
}

// The map table of the new file: (info offset, map id) per record.
std::vector<std::pair<std::uint32_t, std::uint32_t>> MapTable(const Bytes_t& bytes, std::uint32_t& info_size) {
    Source_t source(bytes);
    info_size = source.trf.info_size;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table;
    const std::uint32_t width = source.trf.map_record_size - 4u;
    for (std::uint32_t i = 0; i < source.trf.map_count; ++i) {
        const std::uint8_t* record = source.trf.map_table + i * source.trf.map_record_size;
        std::uint32_t offset = 0, id = 0;
        for (std::uint32_t b = 0; b < width; ++b) {
            offset |= std::uint32_t(record[b]) << (8 * b);
        }
        for (std::uint32_t b = 0; b < 4; ++b) {
            id |= std::uint32_t(record[width + b]) << (8 * b);
        }
        table.emplace_back(offset, id);
    }
    return table;
}

TEST(TrafficTrimmerTest, EveryChosenMapGetsARecordAndMapZeroComesFirst) {
    using Table_t = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Map table positions 1 and 2: ids 5 and 9.
    const auto source = [](std::vector<std::uint32_t> runs, bool off_map) {
        Trf_t trf;
        trf.map_ids = {0, 5, 9};
        trf.countries.resize(1);
        std::uint16_t id = 1;
        for (std::uint32_t run : runs) {
            trf.countries[0].points.push_back(PointOn(id++, run));
        }
        if (off_map) {
            // Referred to by the first point, on no map itself.
            mpl::test::TrfPoint_t point;
            point.id = id;
            trf.countries[0].points.push_back(point);
            trf.countries[0].points[0].info.first_point_ref = id - 1u;
        }
        return mpl::test::BuildTrf(trf).bytes;
    };
    const auto trim = [](const Bytes_t& bytes) {
        const auto path = trf::test::ScratchPath("maps.trf");
        Source_t handle(bytes);
        trf::Trimmer_t trimmer(handle.trf);
        trimmer.Run(path.wstring(), {9, 5});
        return trf::test::ReadFile(path);
    };
    std::uint32_t size = 0;
    EXPECT_EQ((Table_t{{0, 5}, {0, 9}}), MapTable(trim(source({2}, false)), size));
    EXPECT_EQ((Table_t{{0, 5}, {size, 9}}), MapTable(trim(source({1}, false)), size));
    const Table_t withZero = MapTable(trim(source({2}, true)), size);
    ASSERT_EQ(3u, withZero.size());
    EXPECT_EQ(0u, withZero[0].first);
    EXPECT_EQ(0u, withZero[0].second);
    EXPECT_EQ((std::pair<std::uint32_t, std::uint32_t>{withZero[1].first, 5}), withZero[1]);
    EXPECT_EQ(withZero[1].first, withZero[2].first);
    EXPECT_LT(0u, withZero[1].first);
}

TEST(TrafficTrimmerTest, ARepeatedStartPointIsDroppedWithItsReferences) {
    Trf_t trf;
    trf.map_ids = {0, 7};
    trf.countries.resize(1);
    trf.countries[0].points = {PointOn(1, 1), PointOn(1, 1)};
    trf.countries[0].points[1].info.road_ref = 0;
    trf.countries[0].roads.resize(1);
    trf.countries[0].roads[0].info.main_labels = mpl::test::TrfLabelList_t{0, {{0, 0}}};
    trf.labels = {{"Ring"}};
    const auto path = trf::test::ScratchPath("repeated.trf");
    {
        Source_t source(mpl::test::BuildTrf(trf).bytes);
        trf::Trimmer_t trimmer(source.trf);
        trimmer.Run(path.wstring(), {7});
    }
    Source_t output(trf::test::ReadFile(path));
    MDB_trf_country_type country;
    country.index = 0;
    ASSERT_EQ(MDB_OK, MDB_trf_get_country(&output.trf, &country));
    EXPECT_EQ(1u, country.point_count);
    EXPECT_EQ(0u, country.road_count);
    EXPECT_EQ(0u, output.trf.label_size);
}

TEST(TrafficTrimmerTest, AnInfoOffsetBeyondItsKeptWidthIsAnError) {
    // Country 0's two points lie together in the source; in the new file
    // the one on no map moves to map id 0's run, before every record of
    // country 1, which are more than a one-byte offset holds.
    Trf_t trf;
    trf.map_ids = {0, 7, 9};
    trf.countries.resize(2);
    trf.countries[0].code = 1;
    trf.countries[0].info_offset_widths = 0;
    trf.countries[0].points = {PointOn(1, 2), mpl::test::TrfPoint_t{2, 0, 0, {}}};
    trf.countries[0].points[0].info.first_point_ref = 1;
    trf.countries[0].points[1].info.run = 2;
    trf.countries[1].code = 2;
    for (std::uint16_t id = 1; id <= 40; ++id) {
        trf.countries[1].points.push_back(PointOn(id, 1));
    }
    const auto path = trf::test::ScratchPath("width.trf");
    Source_t source(mpl::test::BuildTrf(trf).bytes);
    trf::Trimmer_t trimmer(source.trf);
    ExpectAssert([&] { trimmer.Run(path.wstring(), {7, 9}); },
                 "New info offset does not fit the width of its location record");
    ExpectNothingLeft(path);
}

}  // namespace

namespace {

// One country of points on map 7 and no areas (area record size 0, so no
// next country bounds its area table), its record listed the given number of
// times: every listing names the same point table.
Trf_t RepeatedCountry(std::uint32_t listings) {
    Trf_t trf;
    trf.map_ids = {0, 7};
    trf.countries.resize(1);
    for (std::uint16_t id = 1; id <= 20; ++id) {
        trf.countries[0].points.push_back(PointOn(id, 1));
    }
    trf.countries[0].area_record_size = 0;
    trf.country_table.assign(listings, 0);
    return trf;
}

TEST(TrafficTrimmerTest, CountriesThatNameTheSameTablesAreRefusedBeforeTheWalk) {
    // Once is a sound file; twice walks the same locations again, and a
    // table of thousands of such records would walk a small file's
    // locations billions of times.
    const auto path = trf::test::ScratchPath("repeated-country.trf");
    {
        Source_t once(mpl::test::BuildTrf(RepeatedCountry(1)).bytes);
        trf::Trimmer_t trimmer(once.trf);
        trimmer.Run(path.wstring(), {7});
        EXPECT_FALSE(trimmer.IsEmptyResult());
        std::filesystem::remove(path);
    }
    for (const std::uint32_t listings : {2u, 60000u}) {
        SCOPED_TRACE(listings);
        Source_t source(mpl::test::BuildTrf(RepeatedCountry(listings)).bytes);
        ASSERT_EQ(MDB_OK, source.rc);
        trf::Trimmer_t trimmer(source.trf);
        int reports = 0;
        ExpectAssert([&] { trimmer.Run(path.wstring(), {7}, [&](int, int) { return ++reports > 0; }); },
                     "Failed to get country record from TRF file");
        EXPECT_EQ(0, reports);
        ExpectNothingLeft(path);
    }
}

}  // namespace
