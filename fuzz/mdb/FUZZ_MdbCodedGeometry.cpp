// Coded geometry from outside: a region file of a code table blob section
// and a coded stream; the blobs are fetched through the cache and fresh, the
// stream decoded as a polyline's or polygon's geometry with the table the
// region flags name, and read as a point group's member deltas with the road
// table. Input: the read window size (FUZZ_MdbWindows.h), a mode byte (bits
// 0-3: the region table + 1; bit 4: a polygon; bits 5-6: points wanted, 3
// for all with extra values kept; bit 7: refine by k), k and the coordinate
// bits, the road table, the blob section (16-bit length), the stream (the
// rest).
//
// An exception, an answer outside the readers' result codes, more points
// than the stream's bits, or a file reference or block left behind is a
// finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <cstdlib>
#include <memory>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        const std::uint8_t mode = input.Byte();
        const std::uint8_t bitsByte = input.Byte();
        const std::uint8_t road = input.Byte();
        mpl::test::Bytes_t file = input.Part();
        const auto section = static_cast<std::uint32_t>(file.size());
        const mpl::test::Bytes_t stream = input.Rest();
        file.insert(file.end(), stream.begin(), stream.end());
        const auto length = static_cast<std::uint32_t>(stream.size());

        MDB_work_area_tag_type area;
        area.rgn.file = fil::FilePtr_t(
            new mpl::test::MemoryFile_t(std::make_shared<const mpl::test::Bytes_t>(file), window, L"fuzz"));
        area.rgn.value113 = 0;
        area.rgn.value117 = section;
        area.rgn.flags = (std::uint32_t(mode & 15) << 1) | (std::uint32_t(bitsByte & 0xE0));
        area.net.value55 = std::uint32_t(road & 15) << 2;
        const std::uint32_t k = (mode & 0x80) != 0 ? (bitsByte & 7) : 0;
        const std::uint32_t b = 16 + ((bitsByte >> 3) & 15);
        area.objects.subdiv.bits = static_cast<std::uint8_t>(b);
        area.objects.subdiv.precision_bits = static_cast<std::uint8_t>(k);

        for (std::uint32_t n = 0; n < 6; ++n) {
            int cached = 0;
            std::uint8_t* block = nullptr;
            RequireCode(MDB_rgn_table_get(&area, n, &cached, &block));
            if (cached == 0) MDB_free(block);
            MDB_huff_table_type table;
            if (MDB_huff_open_table(&area, n, &table) == MDB_OK) MDB_huff_free_table(&table, n);
        }

        MDB_object_type object;
        const std::uint32_t wanted = (mode >> 5) & 3;
        const auto points = static_cast<std::uint16_t>(wanted == 3 ? (2 | MDB_KEEP_EXTRA_BITS) : wanted);
        Require(MDB_points_append(&object.points, 0x100000, -0x100000) == MDB_OK);
        RequireCode(MDB_huff_geometry_decode(&area, section, b, k, length, &object, points, (mode >> 4) & 1));
        Require(object.points.count <= 1 + std::uint64_t(length) * 8);
        MDB_points_free(&object.points);

        // The same bytes as the members of a point group.
        MDB_group_state_type& group = area.objects.group;
        group.open = 1;
        group.data_start = section;
        group.end = section + length;
        group.sign[0] = static_cast<std::int8_t>(static_cast<int>(road >> 4) % 3 - 1);
        group.sign[1] = static_cast<std::int8_t>(static_cast<int>(road >> 6) % 3 - 1);
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t before = group.bits_consumed;
            const int rc = MDB_group_member_delta(&area);
            RequireCode(rc);
            if (rc != MDB_OK) break;
            Require(group.bits_consumed > before && group.bits_consumed <= 8 * std::uint64_t(length));
        }
        Require(MDB_close_map(&area) == MDB_FAIL);
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
