#pragma once
// Positions, boxes and position lists as the database record file stores
// them (all numbers little-endian):
//   position: latitude (int32), longitude (int32), altitude flag (1 byte),
//             altitude (double) when the flag is set; files of format
//             versions below 102 carry the 8 altitude bytes in any case.
//   box:      empty flag (1 byte); when 0, the north-east and then the
//             south-west corner as positions.
//   list:     count (uint32), then count positions.
// The readers set the stream's state and leave testing it to the caller.

#include "GEO_Box.h"
#include "GEO_Position.h"
#include "WDB_RecordStream.h"

#include <vector>

namespace geo {

// A latitude outside ±2^30 sets bad and leaves the position unchanged.
wdb::RecordStream_t& operator>>(wdb::RecordStream_t& in, Position_t& position);
// The box is assigned even when a corner failed; the caller tests the stream.
wdb::RecordStream_t& operator>>(wdb::RecordStream_t& in, Box_t& box);
// The list is replaced only when every position was read.
void ReadPositions(wdb::RecordStream_t& in, std::vector<Position_t>& positions);

}  // namespace geo
