#pragma once
// The record bodies of the database record file: waypoint keys and
// waypoints, routes with their points, leg paths and preferences, tracks,
// maps and the volume description. Which fields a body holds depends on the
// data version of the file; how an unset optional value is stored depends on
// the file version (both from the record stream's header).
//
// Each reader fills a fresh default object and assigns it to the target only
// when the stream is still good after its last item. Short or damaged data
// (a value outside its range, a time the calendar cannot hold, a picture that
// does not decode) is reported through the stream's state, never thrown.
// Counts are never trusted for reserving: lists grow with what was read.

#include "WDB_Broadcaster.h"
#include "WDB_Key.h"
#include "WDB_RecordStream.h"
#include "WDB_Route.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"

namespace wdb {

// Name (trimmed), class 0..13, country code, subclass words A and B, eight
// subclass bytes, subclass short (u8 up to data version 100), last number
// (from 103); at data version 102 a first subclass byte of 31 or 33 swaps
// word B and the last number.
void ReadWaypointId(RecordStream_t& in, WaypointId_t& key);
// The target starts as the empty waypoint of the reader: symbol 141, colour
// 0, display mode 1.
void ReadWaypoint(RecordStream_t& in, Waypoint_t& waypoint);
void ReadPath(RecordStream_t& in, Path_t& path);
void ReadRoutePreferences(RecordStream_t& in, RoutePreferences_t& preferences);
// The points are stored with their paths as read; the bounds are the stored
// ones, not recomputed.
void ReadRoute(RecordStream_t& in, Route_t& route);
void ReadTrack(RecordStream_t& in, Track_t& track);
// Numbers follow text 3 unless the body ends there; once one does, a 0 must
// end them.
void ReadMap(RecordStream_t& in, Map_t& map);
void ReadVolume(RecordStream_t& in, Volume_t& volume);

// The waypoint the record file reader starts from.
Waypoint_t MakeEmptyRecordWaypoint();

}  // namespace wdb
