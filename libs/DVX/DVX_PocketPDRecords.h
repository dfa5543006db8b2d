#pragma once
// The track records that travel between the program and the PDA program on a
// Pocket PC: the 60-byte description (display flag, colour code, two zero
// bytes, the point count little-endian, a 52-byte zero-terminated name) and
// the 24-byte point (the GPS protocol's D301 point, then three zero bytes).

#include "PPD_Device.h"

#include <cstdint>
#include <string>

namespace wdb {
class Track_t;
class TrackId_t;
class Trackpoint_t;
}  // namespace wdb

namespace dvx {

// The longest name the description holds: its field keeps a terminating zero.
inline constexpr std::size_t PpdTrackNameBytes = 51;

// The name in the user's code page, cut to 51 bytes at a character boundary.
ppd::TrackDescription_t EncodeTrackDescription(const wdb::TrackId_t& key, const wdb::Track_t& track,
                                               std::uint32_t pointCount);
// Display flag and colour into the track (a colour code the protocol does not
// know leaves the default colour and the name "Track"); the raw name in the
// user's code page, "Track" when empty. A name filling all 52 bytes of the
// field without a zero is read whole.
std::string DecodeTrackDescription(const ppd::TrackDescription_t& record, wdb::Track_t& track);
std::uint32_t GetTrackPointCount(const ppd::TrackDescription_t& record);

ppd::TrackPointRecord_t EncodeTrackPoint(const wdb::Trackpoint_t& point, bool newTrack);
// iod::InvalidUserData_t (track, no name) for a position out of range.
wdb::Trackpoint_t DecodeTrackPoint(const ppd::TrackPointRecord_t& record, bool& newTrack);

}  // namespace dvx
