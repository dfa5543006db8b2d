// A road from a map's routing data rebuilt from outside files: the road
// opened at its node index entry and link, then its points at the level
// drawn, from its nodes and the shape data the road network subfile keeps
// before the road's record (read backward with the road coding table of the
// region subfile). Input: the read window size (FUZZ_MdbWindows.h), the node
// index entry, the link, the road part, a byte of options (bits 0-1 the level
// drawn above the lowest, bit 2 mark mode, bit 3 one point wanted), then the
// routing node subfile and the road network subfile (FUZZ_MdbInput.h), and
// the region subfile (the rest).
//
// An exception, an answer outside the readers' result codes, more points
// than the files could describe, or a file reference or block left behind
// is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

constexpr const char* kMap = "00001234";

mpl::test::SubfileBuilder_t AsIs(const mpl::test::Bytes_t& bytes) {
    return [bytes](std::uint32_t) { return bytes; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        const std::uint32_t entry = input.Byte();
        const std::uint32_t link = input.Byte();
        const std::uint32_t part = input.Byte();
        const std::uint8_t options = input.Byte();
        const mpl::test::Bytes_t nodBytes = input.Part();
        const mpl::test::Bytes_t netBytes = input.Part();
        const mpl::test::Bytes_t rgnBytes = input.Rest();
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::Map_t map;
        map.built[mpl::test::Section_t::Nod] = AsIs(nodBytes);
        map.built[mpl::test::Section_t::Net] = AsIs(netBytes);
        map.built[mpl::test::Section_t::Rgn] = AsIs(rgnBytes);
        mpl::test::AddMap(*database, kMap, map);
        MDB_work_area_tag_type area;
        const int rc = MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database));
        RequireCode(rc);
        if (rc == MDB_OK) {
            area.search.level = static_cast<std::uint8_t>(area.tre.lowest_level + (options & 3));
            area.objects.subdiv.bits = 20;
            area.objects.subdiv.centre_latitude = 0x10000000;
            area.objects.subdiv.centre_longitude = 0x20000000;
            std::uint16_t wanted = (options & 8) != 0 ? 1 : 0x7FFF;
            if ((options & 4) != 0) wanted |= MDB_KEEP_EXTRA_BITS;
            // Fetched twice: the second time through the kept part buffer
            // and coding table.
            for (int pass = 0; pass < 2; ++pass) {
                area.routing.road = {entry, link, part + pass};
                MDB_line_type line;
                RequireCode(MDB_route_road_fetch(&area, &line, wanted));
                // Nodes are bounded by the node data, shape points by the
                // bits of the records before the road.
                Require(line.object.points.count <= nodBytes.size() + 8 * netBytes.size() + 64);
                MDB_points_free(&line.object.points);
            }
            Require(MDB_close_map(&area) == MDB_OK);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
