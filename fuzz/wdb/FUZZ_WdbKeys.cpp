// The stored forms of route keys, active-route entries, track keys and the
// maneuver byte: the first byte picks the text code page (bit 0: UTF-8, else
// 1252) and the format version (bit 1: 110, else 109), the rest is the body.
// The readers report damage through the stream only.
#include "FUZZ_Support.h"

#include "BIN_MemStream.h"
#include "WDB_Key.h"
#include "WDB_Maneuver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const glo::CodePage_t codePage = (data[0] & 1) ? glo::Utf8CodePage : 1252;
    const std::int32_t version = (data[0] & 2) ? 110 : 109;
    for (int what = 0; what < 4; ++what) {
        bin::imemstream bytes(data + 1, static_cast<std::uint32_t>(size - 1));
        bytes.set_codepage(codePage);
        wdb::RecordStream_t in(bytes, version);
        if (what == 0) {
            wdb::RouteId_t key;
            wdb::ReadRouteId(in, key);
        } else if (what == 1) {
            wdb::Route0Entry_t entry;
            wdb::ReadRoute0Entry(in, entry);
        } else if (what == 2) {
            wdb::TrackId_t key;
            wdb::ReadTrackId(in, key);
        } else {
            mpl::Maneuver_t maneuver;
            in >> maneuver;
        }
    }
    return 0;
}
