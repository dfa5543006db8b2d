// A map's routing node subfile from outside: blocks looked up by entry and
// by offset, their class entries, links, 3-byte values and nodes read, a
// road opened at an entry and link and walked to its end (and taken as a
// part of nodes), and part tables and records read backward. Input: the read
// window size (FUZZ_MdbWindows.h), the node index entry and link of the
// road, the routing node subfile (the rest).
//
// An exception, an answer outside the readers' result codes, a walk that
// does not end, or a file reference left behind is a finding.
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

constexpr const char* kMap = "00001234";

void ReadBlock(MDB_nod_info_type* nod, const MDB_nod_block_type& block) {
    const std::uint32_t links = std::min<std::uint32_t>(block.link_count + 1u, 12);
    for (std::uint32_t j = 0; j < links; ++j) {
        MDB_nod_class_type c;
        RequireCode(MDB_nod_class_find(nod, &block, j, &c));
        MDB_nod_link_type link;
        for (int form = 0; form < 4; ++form) {
            const int rc = MDB_nod_link_read(nod, &block, j, &link, form & 1, form >> 1);
            RequireCode(rc);
            if (rc == MDB_OK && form == 2) {
                MDB_nod_node_type node;
                RequireCode(MDB_nod_node_read(nod, &block, link.node_offset, &node, 24));
            }
        }
    }
    std::uint32_t value = 0;
    RequireCode(MDB_nod_road_value(nod, &block, 0, &value));
}

// Part tables and records read backward from the file's end, as the road
// network's shape data is.
void ReadBackward(const fil::FilePtr_t& file, std::uint32_t size) {
    if (size == 0) {
        return;
    }
    MDB_bit_buffer_type reader;
    if (MDB_bitbuf_back_open(file, size - 1, 0, &reader) != MDB_OK) {
        return;
    }
    std::uint16_t entries[MDB_ROUTE_PART_BYTES / 2];
    std::uint32_t width = 0;
    std::uint32_t count = 0;
    const int rc = MDB_route_part_table(&reader, entries, &width, &count);
    RequireCode(rc);
    Require(count <= 255 && width <= 10);
    RequireCode(MDB_route_skip_record(&reader));
    RequireCode(MDB_route_skip_group(&reader));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        const std::uint32_t entry = input.Byte();
        const std::uint32_t link = input.Byte();
        const mpl::test::Bytes_t nodBytes = input.Rest();
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::Map_t map;
        map.built[mpl::test::Section_t::Nod] = [nodBytes](std::uint32_t) { return nodBytes; };
        mpl::test::AddMap(*database, kMap, map);
        MDB_work_area_tag_type area;
        const int rc = MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database));
        RequireCode(rc);
        if (rc == MDB_OK) {
            for (std::uint32_t e = 0; e < 3; ++e) {
                MDB_nod_block_type block;
                const int got = MDB_nod_block_get(&area.nod, e, &block);
                RequireCode(got);
                if (got == MDB_OK) ReadBlock(&area.nod, block);
                RequireCode(MDB_nod_block_find(&area.nod, e * 37, &block));
            }
            ReadBackward(area.nod.file, static_cast<std::uint32_t>(nodBytes.size()));
            MDB_route_state_type nodes;
            int opened = 0;
            if (MDB_route_open(&area, entry, link, &nodes, &opened) == MDB_OK) {
                MDB_object_type object;
                RequireCode(MDB_route_points_nodes(0x8000 | 0x7FFF, &nodes, link % 3 == 0 ? 0xFFFF : link, &object, 1));
                Require(object.points.count <= nodBytes.size() + 16);
                MDB_points_free(&object.points);
            }
            MDB_route_state_type route;
            int found = 0;
            int step = MDB_route_open(&area, entry, link, &route, &found);
            RequireCode(step);
            // Every node of the file visited a few times over ends the walk.
            const std::uint64_t bound = nodBytes.size() + 16;
            std::uint64_t steps = 0;
            while (step == MDB_OK && found != 0) {
                step = MDB_route_next(&route);
                RequireCode(step);
                Require(++steps <= bound);
            }
            Require(MDB_close_map(&area) == MDB_OK);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
