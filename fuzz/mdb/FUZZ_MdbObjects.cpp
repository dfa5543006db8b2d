// A map's objects from outside: its tree and region subfiles are damaged,
// the map opened, and in each of its first subdivisions the subdivision made
// current, split, and its objects fetched forward and backward, with every
// number of points wanted: standard polylines and polygons, extended ones
// (plain or coded geometry), standard points and extended points with their
// extra data, value lists and point groups. Input: the read window size
// (FUZZ_MdbWindows.h), the road network's coding table number, the tree
// subfile (16-bit length), the region subfile (the rest). The label and road
// network subfiles are the target's own.
//
// An exception, an answer outside the readers' result codes, a point list
// longer than its stream could hold, or a file reference left behind is a
// finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"

#include <algorithm>
#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

constexpr std::uint16_t kSubdivisions = 3;
constexpr std::uint16_t kIndexes[] = {1, 2, 4, 3, 40};

// A fetched object whose point list goes with it.
struct Object_t : MDB_object_type {
    Object_t(std::uint16_t n, std::uint16_t i) {
        subdivision = n;
        index = i;
    }
    Object_t(const Object_t&) = delete;
    Object_t& operator=(const Object_t&) = delete;
    ~Object_t() { MDB_points_free(&points); }
};

// A region file holds fewer points than it has bits.
void RequirePoints(const Object_t& o, std::uint32_t fileSize) {
    Require(o.points.count <= o.points.capacity);
    Require(o.points.count <= std::uint64_t(fileSize) * 8 + 1);
}

void WalkLists(MDB_work_area_tag_type* area, const MDB_object_extra_type& extra) {
    MDB_plist_range_state ranges;
    MDB_plist_range_type range;
    int rc = MDB_plist_ranges_open(area, &extra, &ranges, &range);
    for (int i = 0; i < 64 && rc == MDB_OK; ++i) {
        rc = MDB_plist_ranges_next(area, &ranges, &range);
    }
    RequireCode(rc);
    MDB_plist_pair_state pairs;
    MDB_plist_pair_type pair;
    rc = MDB_plist_pairs_open(area, &extra, &pairs, &pair);
    for (int i = 0; i < 300 && rc == MDB_OK; ++i) {
        rc = MDB_plist_pairs_next(area, &pairs, &pair);
    }
    RequireCode(rc);
}

void FetchAll(MDB_work_area_tag_type* area, std::uint16_t n, std::uint32_t fileSize) {
    MDB_rgn_objects_type& objects = area->objects;
    std::uint16_t wanted = 0;
    for (std::uint16_t index : kIndexes) {
        wanted = static_cast<std::uint16_t>((wanted + 1) % 4);
        const std::uint16_t points = static_cast<std::uint16_t>(wanted == 3 ? (2 | MDB_KEEP_EXTRA_BITS) : wanted);
        for (bool polygon : {false, true}) {
            Object_t line(n, index);
            RequireCode(MDB_object_fetch_std(area, &objects.sections[polygon ? MDB_SEC_POLYGONS : MDB_SEC_POLYLINES],
                                             &line, points,
                                             &objects.precision[polygon ? MDB_PREC_POLYGONS : MDB_PREC_POLYLINES]));
            RequirePoints(line, fileSize);
            Object_t ext(n, index | MDB_INDEX_EXTENDED);
            MDB_object_extra_type extra;
            const int rc = MDB_object_fetch_ext(
                area, &objects.ext[polygon ? MDB_EXT_POLYGONS : MDB_EXT_LINES], &ext, points, &extra,
                &objects.precision[polygon ? MDB_PREC_EXT_POLYGONS : MDB_PREC_EXT_LINES], polygon ? 1 : 0);
            RequireCode(rc);
            RequirePoints(ext, fileSize);
            if (rc == MDB_OK && ext.properties.slots[1] != MDB_PROP_ABSENT) {
                std::uint32_t value = 0;
                std::uint8_t scale = 0;
                RequireCode(MDB_prop_read_scaled(area, ext.properties.slots[1], &value, &scale));
            }
        }
        for (bool extended : {false, true}) {
            Object_t point(n, static_cast<std::uint16_t>(index | (extended ? MDB_INDEX_EXTENDED : 0)));
            MDB_object_extra_type extra;
            const int rc = MDB_point_fetch(area, &point, &extra);
            RequireCode(rc);
            if (rc == MDB_OK) {
                WalkLists(area, extra);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, fuzz::MdbWindow(input.Byte())));
        mpl::test::Net_t net;
        net.value55 = std::uint32_t(input.Byte() & 15) << 2;
        mpl::test::Lbl_t lbl;
        for (int section : {2, 3, 27}) {
            lbl.sections[section].size = 600;
            lbl.sections[section].record_size = 2;
        }
        lbl.sections[31].words = {0, 0x12345, 0};
        database->Add(L"MAP.TRE", input.Part());
        const mpl::test::Bytes_t rgn = input.Rest();
        const auto rgnSize = static_cast<std::uint32_t>(rgn.size());
        database->Add(L"MAP.RGN", rgn);
        database->Add(L"MAP.LBL", mpl::test::BuildLbl(lbl));
        database->Add(L"MAP.NET", mpl::test::BuildNet(net));

        MDB_work_area_tag_type area;
        const int rc = MDB_open_map(&area, "MAP", nullptr, mpl::test::ImageOf(database));
        RequireCode(rc);
        if (rc == MDB_OK) {
            const std::uint16_t last = std::min<std::uint16_t>(area.tre.total_subdivisions, kSubdivisions);
            for (std::uint16_t n = 0; n <= last + 1; ++n) {
                const int selected = MDB_subdiv_select(&area, n, n % 2);
                RequireCode(selected);
                if (selected == MDB_OK) {
                    const int split = MDB_subdiv_split_sections(&area);
                    RequireCode(split);
                    if (split == MDB_OK) {
                        // The standard sections lie inside the block.
                        for (const MDB_section_state_type& s : area.objects.sections) {
                            Require(std::uint64_t(s.start) + s.length <= area.objects.subdiv.data_length);
                        }
                    }
                }
                FetchAll(&area, n, rgnSize);
            }
            Require(MDB_close_map(&area) == MDB_OK);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
