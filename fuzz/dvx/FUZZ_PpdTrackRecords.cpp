// Track records from the PDA program on a Pocket PC: the input is cut into a
// 60-byte description and 24-byte points, decoded as a receive decodes them.
// A point outside the world is iod::InvalidUserData_t; nothing else may leave.
#include "FUZZ_Support.h"

#include "DVX_PocketPDRecords.h"
#include "IOD_Exception.h"
#include "WDB_Track.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <cstring>

// The default track name is a text of the program's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ppd::TrackDescription_t description{};
    std::memcpy(description.data(), data, std::min(size, description.size()));
    wdb::Track_t track;
    (void)dvx::DecodeTrackDescription(description, track);
    (void)dvx::GetTrackPointCount(description);
    for (std::size_t at = description.size(); at + ppd::TrackPointSize <= size; at += ppd::TrackPointSize) {
        ppd::TrackPointRecord_t record{};
        std::memcpy(record.data(), data + at, record.size());
        bool newTrack = false;
        try {
            track.AppendTrackpoint(dvx::DecodeTrackPoint(record, newTrack));
        } catch (const iod::InvalidUserData_t&) {
        }
    }
    return 0;
}
