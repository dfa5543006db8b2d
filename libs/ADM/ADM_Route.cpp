/*
 * Reads and writes routes together with full waypoint records for their points, and merges those
 * waypoints into the database on the way in. When a list is read, each record is loaded into a
 * Route_t, each point's waypoint is entered before the route refers to it, and the finished route
 * is inserted last. When a list is built, the database routes become Route_t records that are
 * handed to the list content. Name clashes between waypoints are settled in EnterRouteWaypoint,
 * which can rename a map point that the route under construction already uses.
 */
#include "ADM_Route.h"

#include "ADM_ListFamily.h"
#include "ADM_Record.h"
#include "GEO_Leg.h"
#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "GLO_String.h"
#include "WDB_Database.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace adm {

namespace {

// Neither key orders before the other: the same point, names equal without
// regard to case.
bool SameKey(const wdb::WaypointId_t& a, const wdb::WaypointId_t& b) { return !(a < b) && !(b < a); }

wdb::Path_t GreatCircleLeg(const geo::Position_t& from, const geo::Position_t& to) {
    std::vector<geo::Position_t> points;
    geo::DensifyGreatCircle(geo::PositionPair_t(from, to), points);
    wdb::Path_t path;
    path.SetPoints(points);
    return path;
}

}  // namespace

Route_t::Route_t(const wdb::Database_t& database, const wdb::RouteId_t& key, const wdb::Route_t& route)
    : name(key.GetName()) {
    for (auto point = route.visible_begin(); point != route.visible_end(); ++point) {
        Waypoint_t record(point->GetKey(), route.GetPointWaypoint(point.GetPosition(), database));
        // Replaces the subclass bytes copied from the key for field 62 only; olderSubclassBytes,
        // which goes into field 45, keeps the key's bytes.
        record.subclassBytes.assign(8, 0xFF);
        points.push_back(std::move(record));
    }
}

// Starts from an empty record, because ReadList reuses one object for the whole list and a field
// absent from the table would otherwise keep the previous route's value.
void Route_t::Read(fil::FileIntf_t& file, const DescriptorTable_t& headerTable, const DescriptorTable_t& pointTable) {
    *this = Route_t();
    // Taken from the table and not from the points, since a point alone cannot tell a distance
    // that was not set from one the record has no field for.
    pointsHoldProximity = std::any_of(pointTable.begin(), pointTable.end(),
                                      [](const Descriptor_t& descriptor) { return descriptor.id == 100; });
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
    // The table decides the field order, so the count and offset are only collected here and used
    // once the whole header has been decoded.
    Record_t(file, headerTable).ForEachField([&](const Field_t& field) {
        switch (field.GetId()) {
            case 200: name = field.Text(); break;
            case 201: count = field.U32(); break;
            case 202: offset = field.U32(); break;
            default: break;
        }
    });
    ReadPointRecords(file, offset, count, pointTable, points);
}

void Route_t::Write(fil::FileIntf_t& file, const DescriptorTable_t& headerTable,
                    const DescriptorTable_t& pointTable) const {
    // Taken before anything is written, because field 202 is computed from it: a header of 30
    // bytes starting at 1000 announces its first point at 1030, which is where the first point
    // lands.
    const std::uint32_t start = file.Tell();
    std::uint32_t count = 0;
    glo::NarrowToUInt(points.size(), count, __FILE__, __LINE__);
    RecordBuilder_t header;
    for (const Descriptor_t& descriptor : headerTable) {
        switch (descriptor.id) {
            case 200: header.Text(descriptor, name); break;
            case 201: header.U32(descriptor, count); break;
            case 202: header.U32(descriptor, start + static_cast<std::uint32_t>(GetRecordLength(headerTable))); break;
            // Writing is stricter than reading: an id without a value here would leave a gap and
            // shift the fields behind it, so it is not passed over.
            default: GLO_ASSERT(false);
        }
    }
    header.WriteTo(file);
    for (const Waypoint_t& point : points) {
        point.Write(file, pointTable);
    }
}

// Has to run for every record that shares the tables before the first one is written, since
// RecordBuilder_t::Text cuts a text to the length its descriptor has at that moment.
void Route_t::WidenDescriptors(DescriptorTable_t& headerTable, DescriptorTable_t& pointTable) const {
    WidenStringField(headerTable, 200, name);
    for (const Waypoint_t& point : points) {
        point.WidenDescriptors(pointTable);
    }
}

wdb::RouteId_t Route_t::GetKey() const { return wdb::RouteId_t(glo::TrimRight(name), false); }

std::optional<std::pair<wdb::WaypointId_t, wdb::WaypointId_t>> EnterRouteWaypoint(wdb::Database_t& database,
                                                                                  wdb::WaypointId_t& key,
                                                                                  const wdb::Waypoint_t& waypoint,
                                                                                  bool holdsProximity) {
    std::optional<std::pair<wdb::WaypointId_t, wdb::WaypointId_t>> move;
    // Looks up the name alone, so a waypoint of another type under the same name counts as a clash
    // too.
    const auto found = database.FindWaypoint(key.GetName());
    if (found == database.GetWaypoints().end()) {
        database.InsertWaypoint(key, waypoint);
        return move;
    }
    // Only this copy borrows the stored distance for the comparison; if the waypoint is inserted
    // after all, it goes in as it was read.
    wdb::Waypoint_t compared = waypoint;
    if (!holdsProximity) {
        compared.SetProximityDistance(found->second.GetProximityDistance());
    }
    if (SameKey(found->first, key) && found->second == compared) {
        // The names may differ in case, so the caller gets the spelling the database holds.
        key = found->first;
        return move;
    }
    if (key.GetType() == wdb::WaypointType_t::User && IsMapClass(found->first.GetType())) {
        // Copied because the entry found is about to be given another key, while the old key is
        // still needed for the rename and for the answer.
        const wdb::WaypointId_t mapPoint = found->first;
        wdb::WaypointId_t moved = mapPoint;
        database.MakeUniqueWaypointId(moved);
        // Frees the name before the insertion below. If the database has a map point "Pier" and a
        // user waypoint "Pier" is read, the map point moves to a unique name, the key stays
        // "Pier", and the pair returned holds the map point's old and new keys.
        database.ChangeWaypointKey(mapPoint, moved);
        move.emplace(mapPoint, moved);
    } else {
        // In the other clashes the stored waypoint keeps its name and the one just read gives way.
        database.MakeUniqueWaypointId(key);
    }
    database.InsertWaypoint(key, waypoint);
    return move;
}

// -------------------------------------------------------------- route lists

namespace {

class RouteFamily_t : public ListFamilyIntf_t {
public:
    void ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                  wdb::Database_t& database) const override {
        const PointList_t list = OpenPointList(file, listHeaderOffset, progress);
        RequireRecords(file, list.header.count, GetRecordLength(list.headerTable));
        Route_t record;
        for (std::uint32_t i = 0; i < list.header.count; ++i) {
            record.Read(file, list.headerTable, list.pointTable);
            // A route left without points is not inserted, but progress still advances so that the
            // steps match the announced count.
            if (!record.points.empty()) {
                Insert(database, record);
            }
            progress.Advance(1);
        }
    }

    std::unique_ptr<ListContentIntf_t> BuildList(const wdb::Database_t& database, FileType_t) const override {
        std::vector<Route_t> routes;
        for (const auto& [key, route] : database.GetRoutes()) {
            routes.emplace_back(database, key, route);
        }
        return std::make_unique<PointListContent_t<Route_t>>(RouteHeaderTable, RoutePointTable, std::move(routes));
    }

private:
    // Each leg follows the great circle from the previous point's waypoint,
    // as the database holds it, to this point's as read.
    static void Insert(wdb::Database_t& database, const Route_t& record) {
        wdb::Route_t route(false);
        std::optional<wdb::WaypointId_t> previous;
        for (const Waypoint_t& point : record.points) {
            auto [key, waypoint] = point.ToDatabase();
            // The database renames the moved map point in its routes; the
            // route being read follows it too.
            if (const auto move = EnterRouteWaypoint(database, key, waypoint, record.pointsHoldProximity)) {
                for (wdb::RoutePoint_t& earlier : route.GetPoints()) {
                    if (SameKey(earlier.GetKey(), move->first)) {
                        earlier.SetKey(move->second);
                    }
                }
                // This key is a copy held apart from the route's points. Left at the old name, it
                // would make the lookup below find the user waypoint that has just taken that
                // name, and the leg would start at the wrong position.
                if (previous && SameKey(*previous, move->first)) {
                    previous = move->second;
                }
            }
            // Stays empty for the first point, which has no predecessor.
            wdb::Path_t leg;
            if (previous) {
                const auto from = database.FindWaypoint(previous->GetName());
                GLO_ASSERT(from != database.GetWaypoints().end());
                leg = GreatCircleLeg(from->second.GetPosition(), waypoint.GetPosition());
            }
            // The key may have been changed by EnterRouteWaypoint, so the point must be built
            // after that call to refer to the waypoint actually stored.
            route.AppendPoint(wdb::RoutePoint_t(key, wdb::Path_t()), leg);
            previous = key;
        }
        wdb::RouteId_t key = record.GetKey();
        if (database.HasRoute(key.GetName())) {
            database.MakeUniqueRouteId(key);
        }
        database.InsertRoute(key, route);
    }
};

}  // namespace

// The family is created on the first call and lives until the program ends, so callers may keep
// the reference.
const ListFamilyIntf_t& GetRouteListFamily() {
    static const RouteFamily_t family;
    return family;
}

}  // namespace adm
