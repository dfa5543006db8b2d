#pragma once
// The steps of the export that GPX 1.0 and 1.1 share: a point's position,
// time and texts, the bounds of the database, the creator text and the walk
// over the database's items. Templates over the two bindings' classes, which
// name these members alike.

#include "GPXEX_Document.h"
#include "GPXEX_Symbol.h"
#include "GPXEX_Time.h"
#include "impl/GPXEX_Vocabulary.h"

#include "GEO_Box.h"
#include "THR_CancelRequested.h"
#include "WDB_Database.h"

#include <optional>
#include <ostream>
#include <string>

namespace gpxex::impl {

// A point at the position, with its altitude when known, and its time.
template <typename Point_t>
Point_t ExportedPoint(const geo::Position_t& position, const glo::Optional_t<glo::Time_t>& time) {
    Point_t point(LatitudeDegrees(position), LongitudeDegrees(position));
    if (const auto altitude = Writable(position.GetAltitude())) {
        point.ele(*altitude);
    }
    if (time.IsSet()) {
        point.time(ToXmlDateTime(time.Get()));
    }
    return point;
}

// The database's comments keep CR LF line ends (the import makes them so);
// a file gets plain line feeds, which every reader takes as one line end
// and the import turns back into CR LF. A CR of its own stays.
inline std::wstring FileLineEnds(const std::wstring& text) {
    std::wstring plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')) {
            plain += text[i];
        }
    }
    return plain;
}

// A waypoint's position, time, name, comment (as "cmt" and "desc") and
// symbol; links and extensions are the version's.
template <typename Point_t>
Point_t ExportedWaypoint(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    Point_t point = ExportedPoint<Point_t>(waypoint.GetPosition(), waypoint.GetTime());
    point.name(key.GetName());
    if (!waypoint.GetComment().empty()) {
        const std::wstring comment = FileLineEnds(waypoint.GetComment());
        point.cmt(comment);
        point.desc(comment);
    }
    point.sym(SymbolToName(waypoint.GetSymbol()));
    return point;
}

// The box of all items; none for a database without items. GPX bounds
// cannot cross the date line (minlon is read as the smaller number), so a
// box that does spans every longitude (east of it short of 180, which the
// schema leaves out).
template <typename Bounds_t>
std::optional<Bounds_t> ExportedBounds(const wdb::Database_t& database) {
    const geo::Box_t bounds = database.GetBounds();
    if (bounds.IsEmpty()) {
        return std::nullopt;
    }
    double west = LongitudeDegrees(bounds.GetSouthWest());
    double east = LongitudeDegrees(bounds.GetNorthEast());
    if (west > east) {
        west = geo::Box_t::WorldWest / geo::SemicirclesPerDegree;
        east = geo::Box_t::WorldEast / geo::SemicirclesPerDegree;
    }
    return Bounds_t(LatitudeDegrees(bounds.GetSouthWest()), west, LatitudeDegrees(bounds.GetNorthEast()), east);
}

// The product name and version, as the creator of a file.
std::wstring CreatorText();

// The user waypoints (class 0), the routes and the tracks in key order, each
// handed to its function, each kind until the functor (when given) asks to
// stop.
template <typename Waypoint_t, typename Route_t, typename Track_t>
void ForEachExportedItem(const wdb::Database_t& database, const thr::CancelRequested_t* cancel,
                         const Waypoint_t& onWaypoint, const Route_t& onRoute, const Track_t& onTrack) {
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->IsCancelRequested(); };
    for (const auto& [key, waypoint] : database.GetWaypoints()) {
        if (cancelled()) {
            break;
        }
        if (key.GetType() == wdb::WaypointType_t::User) {
            onWaypoint(key, waypoint);
        }
    }
    for (const auto& [key, route] : database.GetRoutes()) {
        if (cancelled()) {
            break;
        }
        onRoute(key, route);
    }
    for (const auto& [key, track] : database.GetTracks()) {
        if (cancelled()) {
            break;
        }
        onTrack(key, track);
    }
}

// The same into the root's sequences, each item made by its function.
template <typename Root_t, typename Waypoint_t, typename Route_t, typename Track_t>
void ExportItems(const wdb::Database_t& database, const thr::CancelRequested_t* cancel, Root_t& root,
                 const Waypoint_t& makeWpt, const Route_t& makeRte, const Track_t& makeTrk) {
    ForEachExportedItem(
        database, cancel, [&](const auto& key, const auto& waypoint) { root.wpt().push_back(makeWpt(key, waypoint)); },
        [&](const auto& key, const auto& route) { root.rte().push_back(makeRte(key, route, database)); },
        [&](const auto& key, const auto& track) { root.trk().push_back(makeTrk(key, track)); });
}

// The database as GPX 1.1 into the stream, each item written as it is made
// (the document FromDatabase would build, but for the metadata's time,
// taken before the items): a large database is never a tree of binding
// objects, and its track points never binding objects at all.
void WriteDatabase11(std::ostream& out, const wdb::Database_t& database, const thr::CancelRequested_t* cancel);

}  // namespace gpxex::impl
