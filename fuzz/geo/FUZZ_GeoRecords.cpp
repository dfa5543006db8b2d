// Positions, boxes and position lists from a record file: the first byte
// picks the format version (below or from 102), the rest is the record.
#include "FUZZ_Support.h"

#include "BIN_MemStream.h"
#include "GEO_RecordStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int32_t version = (data[0] & 1) ? 102 : 101;
    for (int what = 0; what < 3; ++what) {
        bin::imemstream bytes(data + 1, static_cast<std::uint32_t>(size - 1));
        wdb::RecordStream_t in(bytes, version);
        if (what == 0) {
            geo::Position_t position;
            in >> position;
        } else if (what == 1) {
            geo::Box_t box;
            in >> box;
        } else {
            std::vector<geo::Position_t> positions;
            geo::ReadPositions(in, positions);
        }
    }
    return 0;
}
