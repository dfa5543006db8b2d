#pragma once
// The geocache description of an imported GPX waypoint into the waypoint's
// record. The geocache binding (GPXEX_Gpxgc10.h) is only declared here.

namespace gpxgc10 {
class cache;
}

namespace wdb {
class Waypoint_t;
}

namespace gpxex {

// Replaces the waypoint's geocache data with the cache's, built apart and
// assigned last; the data is present afterwards even for an empty cache. Texts
// are taken as they stand; a description's HTML flag is true only for "true"
// in any letter case; each "logs" and "travelbugs" element becomes one group.
// A log position needs both coordinates, read as numbers with "." whatever the
// locale (0 when a text is no number); one whose latitude lies beyond 90
// degrees once wrapped is passed over, so one bad position does not cost the
// rest of the import.
void ToGeocacheData(wdb::Waypoint_t& waypoint, const gpxgc10::cache& cache);

}  // namespace gpxex
