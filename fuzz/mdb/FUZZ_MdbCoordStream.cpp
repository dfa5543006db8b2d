// Coordinate streams from outside: a stream is decoded with the flags and
// shift the input gives, its points refined by the same bytes as a
// refinement stream, and refined by them in the fixed-width form. Input: the
// read window size (FUZZ_MdbWindows.h), the flags, the shift bits, k, the
// stream (the rest).
//
// An exception, more points than the stream's bits could give, a
// refinement that reaches more points than the list holds, or a file
// reference left behind is a finding.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        const std::uint8_t flags = input.Byte() & 7;
        const std::uint8_t shift = input.Byte();
        const std::uint8_t k = static_cast<std::uint8_t>(1 + input.Byte() % 7);
        const mpl::test::Bytes_t stream = input.Rest();
        const auto bytes = static_cast<std::uint32_t>(stream.size());
        MDB_work_area_tag_type area;
        area.rgn.file = fil::FilePtr_t(new mpl::test::MemoryFile_t(
            std::make_shared<const mpl::test::Bytes_t>(stream), window, L"fuzz"));
        MDB_point_list_type points;
        MDB_coord_stream_type state;
        state.work_area = &area;
        state.remaining = bytes;
        state.shift_bits = shift;
        state.flags = flags;
        state.start_latitude = 0x12345678;
        state.start_longitude = -0x12345678;
        // At least 4 bits a point after the width byte.
        const std::uint32_t decoded = MDB_coord_stream_decode(&state, &points, 1, 0);
        Require(decoded == points.count);
        Require(decoded <= 1 + std::uint64_t(bytes) * 2);
        Require(state.south <= state.north);

        MDB_coord_stream_type refine;
        refine.work_area = &area;
        refine.remaining = bytes;
        refine.shift_bits = static_cast<std::uint8_t>(shift + k);
        Require(MDB_coord_stream_decode(&refine, &points, 1, 1) <= points.count);
        const std::uint32_t before = points.count;
        MDB_coord_stream_type fixed;
        fixed.work_area = &area;
        fixed.remaining = bytes;
        fixed.shift_bits = k;
        const std::uint32_t left = MDB_precision_fixed_refine(&fixed, &points);
        Require(left == points.count && left <= before);
        MDB_points_free(&points);
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
