#pragma once
// The steps of the import that GPX 1.0 and 1.1 share: a waypoint's common
// fields, a route point stored as a map point, the legs of a route, and the
// naming and storing of routes and tracks. Templates over the two bindings'
// point, route and track classes, which name these members alike.

#include "GPXEX_Document.h"
#include "GPXEX_Time.h"
#include "impl/GPXEX_CompactPoints.h"
#include "impl/GPXEX_Vocabulary.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WDB_Database.h"
#include "XML_Uri.h"

#include <string>
#include <utility>

namespace gpxex::impl {

inline geo::Position_t DegreesPosition(double latitude, double longitude) {
    geo::Position_t position;
    position.SetLatitudeDegrees(latitude);
    position.SetLongitudeDegrees(longitude);
    return position;
}

template <typename Point_t>
geo::Position_t ImportedPosition(const Point_t& point) {
    geo::Position_t position = DegreesPosition(static_cast<double>(point.lat()), static_cast<double>(point.lon()));
    if (point.ele().present()) {
        position.AssignAltitude(*point.ele());
    }
    return position;
}

inline geo::Position_t ImportedPosition(const CompactPoint_t& point) {
    geo::Position_t position = DegreesPosition(point.latitude, point.longitude);
    if (const std::optional<double> elevation = point.Elevation()) {
        position.AssignAltitude(*elevation);
    }
    return position;
}

// The time of a date-time; none for one the database cannot hold (before
// 1970 or after January 2038): such an item comes without its time, the
// conversion's failure left in the trace.
inline glo::Optional_t<glo::Time_t> ImportedTime(const xml_schema::date_time& time) {
    try {
        return FromXmlDateTime(time);
    } catch (const glo::OutOfRange_t&) {
    }
    return glo::Optional_t<glo::Time_t>();
}

// The point's time, if any.
template <typename Point_t>
glo::Optional_t<glo::Time_t> ImportedTime(const Point_t& point) {
    return point.time().present() ? ImportedTime(*point.time()) : glo::Optional_t<glo::Time_t>();
}

inline glo::Optional_t<glo::Time_t> ImportedTime(const CompactPoint_t& point) {
    const std::optional<xml_schema::date_time> time = point.Time();
    return time ? ImportedTime(*time) : glo::Optional_t<glo::Time_t>();
}

// Each point of a track segment in order, whole (Point_t) or, as the factory
// may keep them, in short form (CompactPoint_t).
template <typename Segment_t, typename Each_t>
void ForEachTrackPoint(const Segment_t& segment, const Each_t& each) {
    ForEachPoint<PendingSegment_t<Segment_t>>(segment, each);
}

// Name (or a new one), position, comment, symbol and time of a waypoint or
// route point; the version's links and extensions are the caller's.
template <typename Point_t>
Document_t::KeyedWaypoint_t ImportedWaypoint(wdb::Database_t& database, const Point_t& point) {
    Document_t::KeyedWaypoint_t record = NewWaypointRecord();
    if (point.name().present()) {
        record.first.SetName(glo::TrimRight(*point.name()));
    } else {
        database.CreateWaypointName(record.first);
    }
    record.second.SetPosition(ImportedPosition(point));
    // An empty comment still wins over the description. A text without line
    // feeds is handed on as it is: a long one is not copied for nothing.
    const auto setComment = [&record](const std::wstring& text) {
        if (text.find(L'\n') == std::wstring::npos) {
            record.second.SetComment(text);
        } else {
            record.second.SetComment(xml::LfToCrLf(text));
        }
    };
    if (point.cmt().present()) {
        setComment(*point.cmt());
    } else if (point.desc().present()) {
        setComment(*point.desc());
    }
    if (point.sym().present()) {
        record.second.SetSymbol(Document_t::NameToSymbol(*point.sym()));
    }
    const glo::Optional_t<glo::Time_t> time = ImportedTime(point);
    if (time.IsSet()) {
        record.second.SetTime(time.Get());
    }
    return record;
}

// Document_t::MergeWaypoint of a record the caller keeps, the hint being
// where the name would go when the caller guesses right (a wrong one costs
// the search it would have made). The entry the record is stored under.
wdb::Database_t::Waypoints_t::const_iterator MergeWaypoint(wdb::Database_t& database,
                                                           Document_t::KeyedWaypoint_t& record,
                                                           wdb::Database_t::Waypoints_t::const_iterator hint);

// A route's points as map points merged with the database, each appended with
// the direct leg from the route's last point. Routes often name their points
// in order (RP001, RP002 ...): each is looked for just after the last one
// first. Nothing but the appends and the merges of map points (which erase no
// entry) may run between two appends, or Forget must be called.
class RouteAppender_t {
public:
    RouteAppender_t(wdb::Database_t& database, wdb::Route_t& route);
    // Stores the point, one that did not fold into a user waypoint shown by
    // its symbol only, and appends it at the record's position.
    void Append(Document_t::KeyedWaypoint_t& record);
    // Points were appended otherwise: the last one is looked up again.
    void Forget() { m_last = m_database.GetWaypoints().end(); }

private:
    wdb::Database_t& m_database;
    wdb::Route_t& m_route;
    // The entry of the route's last point, or the end when unknown.
    wdb::Database_t::Waypoints_t::const_iterator m_last;
};

// Stores a route that has points, moved in: a named one under a free name,
// an automatically named one named by the database.
void StoreRoute(wdb::Database_t& database, wdb::RouteId_t key, wdb::Route_t&& route);

// "Track" (string 7576), loaded once.
const std::wstring& TrackBaseName();

// Stores a track that has points, moved in, under its name, without
// trailing blanks, or under "Track" (string 7576), each made free.
template <typename Trk_t>
void StoreTrack(wdb::Database_t& database, const Trk_t& trk, wdb::Track_t&& track) {
    wdb::TrackId_t key;
    if (trk.name().present()) {
        key.SetName(glo::TrimRight(*trk.name()));
    } else {
        key = database.CreateTrackId(TrackBaseName());
    }
    if (database.HasTrack(key.GetName())) {
        database.MakeUniqueTrackId(key);
    }
    database.InsertTrack(key, std::move(track));
}

}  // namespace gpxex::impl
