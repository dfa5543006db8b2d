/*
 * Carries waypoints and routes between a database and ADM records. For writing, BuildList copies
 * what it needs out of the database into a content object, whose constructor widens the text
 * fields of its tables before any record is written. For reading, ReadList opens the list, turns
 * each record into a Point_t and inserts it into the database. WritePoint and ReadPoint are shared
 * by both families, so a route's point has the same handling as a waypoint.
 */
#include "ADM_TestFamilies.h"

#include "GLO_Exception.h"
#include "WDB_Database.h"

namespace adm::testsupport {

namespace {

constexpr float kNoValue = 1.0e25f;

// Takes only the position and the comment from the point. The name is not part of the waypoint:
// callers put it in the WaypointId_t they insert it under.
wdb::Waypoint_t MakeWaypoint(const Point_t& point) {
    wdb::Waypoint_t waypoint(geo::Position_t(point.latitude, point.longitude), L"", glo::Optional_t<double>(),
                             wdb::DisplaySymbolAndName, wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0,
                             glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
    waypoint.SetComment(point.comment);
    return waypoint;
}

// The reverse of MakeWaypoint, with the name taken from the key because the waypoint is stored
// without it.
Point_t PointOf(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    return Point_t{key.GetName(), waypoint.GetComment(), waypoint.GetPosition().GetLatitude(),
                   waypoint.GetPosition().GetLongitude()};
}

// Covers the text ids that WritePoint fills from the point: 20 and 40 with the name, 21 with the
// comment. Ids 41 and 42 are written empty and need no widening. A further text id filled from the
// point in WritePoint must be added here too.
void Widen(DescriptorTable_t& table, const Point_t& point) {
    for (const Descriptor_t& descriptor : table) {
        if (descriptor.id == 20 || descriptor.id == 40) {
            WidenStringField(table, descriptor.id, point.name);
        } else if (descriptor.id == 21) {
            WidenStringField(table, 21, point.comment);
        }
    }
}

// A route copied out of the database, points included, so that writing it later needs no database.
struct Route_t {
    std::wstring name;
    std::vector<Point_t> points;
};

// Table 0 describes the route header and table 1 the points. Each route is written as one header
// record followed at once by its point records, an order RouteFamily_t::ReadList relies on.
class RouteContent_t : public ListContentIntf_t {
public:
    explicit RouteContent_t(std::vector<Route_t> routes)
        : m_tables{GetDescriptorTable(RouteHeaderTable), GetDescriptorTable(RoutePointTable)},
          m_routes(std::move(routes)) {
        // All routes share the two tables, so every name and comment has to be seen here, before
        // the tables are handed out or a record is written. A table widened later would no longer
        // match the records and offsets already in the file.
        for (const Route_t& route : m_routes) {
            WidenStringField(m_tables[0], 200, route.name);
            for (const Point_t& point : route.points) {
                Widen(m_tables[1], point);
            }
        }
    }

    const std::vector<DescriptorTable_t>& GetTables() const override { return m_tables; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(m_routes.size()); }
    void Write(fil::FileIntf_t& file, std::uint32_t index) const override {
        const Route_t& route = m_routes[index];
        // Taken before anything is written, since the header record holds an offset counted from
        // its own start.
        const std::uint32_t start = file.Tell();
        RecordBuilder_t header;
        for (const Descriptor_t& descriptor : m_tables[0]) {
            switch (descriptor.id) {
                case 200: header.Text(descriptor, route.name); break;
                case 201: header.U32(descriptor, static_cast<std::uint32_t>(route.points.size())); break;
                // The points begin right behind the header: with the header at 1000 and a header
                // record of 50 bytes, the field holds 1050. It is a position in the whole file,
                // which ReadList seeks to directly.
                case 202: header.U32(descriptor, start + static_cast<std::uint32_t>(GetRecordLength(m_tables[0]))); break;
                // Every id of the header table needs a case above, as a field left out would go
                // unnoticed in the record.
                default: GLO_ASSERT(false);
            }
        }
        header.WriteTo(file);
        for (const Point_t& point : route.points) {
            RecordBuilder_t record;
            WritePoint(record, m_tables[1], point);
            record.WriteTo(file);
        }
    }

private:
    std::vector<DescriptorTable_t> m_tables;
    std::vector<Route_t> m_routes;
};

}  // namespace

// Goes through the table rather than the point, so the fields are added in the table's order and
// each descriptor gets exactly one value. The same code therefore serves any table made of these
// ids.
void WritePoint(RecordBuilder_t& out, const DescriptorTable_t& table, const Point_t& point,
                const std::map<std::uint16_t, std::uint16_t>& extra) {
    for (const Descriptor_t& descriptor : table) {
        switch (descriptor.id) {
            case 0: case 23: case 44: case 63: out.U8(descriptor, descriptor.id == 23 ? 3 : 0); break;
            case 1: out.I32(descriptor, point.latitude); break;
            case 2: out.I32(descriptor, point.longitude); break;
            case 20: case 40: out.Text(descriptor, point.name); break;
            case 21: out.Text(descriptor, point.comment); break;
            case 41: case 42: out.Text(descriptor, L""); break;
            case 22: out.U16(descriptor, 18); break;
            case 43: out.U16(descriptor, 0); break;
            case 24: case 25: case 100: out.Float(descriptor, kNoValue); break;
            case 26: case 61: out.U32(descriptor, 0xFFFFFFFF); break;
            case 60: out.U32(descriptor, 0); break;
            case 62: out.Bytes(descriptor, std::vector<std::uint8_t>(8, 0xFF)); break;
            default: {
                // For an id without a case, the map gives the number of bytes to write: an entry
                // {200, 4} puts four bytes 0xAB in field 200. An id missing from the map is an
                // assertion.
                const auto found = extra.find(descriptor.id);
                GLO_ASSERT(found != extra.end());
                out.Bytes(descriptor, std::vector<std::uint8_t>(found->second, 0xAB));
            }
        }
    }
}

// Picks fields by id, so their order in the record does not matter. A field the record lacks
// leaves its default: an empty text or the coordinate 0.
Point_t ReadPoint(const Record_t& record) {
    Point_t point;
    record.ForEachField([&](const Field_t& field) {
        switch (field.GetId()) {
            case 1: point.latitude = field.I32(); break;
            case 2: point.longitude = field.I32(); break;
            case 20: point.name = field.Text(); break;
            case 21: point.comment = field.Text(); break;
            default: break;
        }
    });
    return point;
}

WaypointContent_t::WaypointContent_t(DescriptorTable_t table, std::vector<Point_t> points,
                                     std::map<std::uint16_t, std::uint16_t> extra)
    : m_tables{std::move(table)}, m_points(std::move(points)), m_extra(std::move(extra)) {
    // One table serves all points, so it is widened for each of them before the first Write.
    for (const Point_t& point : m_points) {
        Widen(m_tables[0], point);
    }
}

// The index must be below GetCount; it is not checked here.
void WaypointContent_t::Write(fil::FileIntf_t& file, std::uint32_t index) const {
    RecordBuilder_t record;
    WritePoint(record, m_tables[0], m_points[index], m_extra);
    record.WriteTo(file);
}

void WaypointFamily_t::ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                                wdb::Database_t& database) const {
    const WaypointList_t list = OpenWaypointList(file, listHeaderOffset, progress);
    // Comes before the loop, so that when it throws over the record count the database has not
    // been touched.
    RequireRecords(file, list.header.recordCount, GetRecordLength(list.table));
    for (std::uint32_t i = 0; i < list.header.recordCount; ++i) {
        // Each Record_t is read where the file stands, so the records are taken one after another
        // without seeking.
        const Point_t point = ReadPoint(Record_t(file, list.table));
        database.InsertWaypoint(wdb::WaypointId_t(point.name), MakeWaypoint(point));
        progress.Advance(1);
    }
}

std::unique_ptr<ListContentIntf_t> WaypointFamily_t::BuildList(const wdb::Database_t& database,
                                                               FileType_t type) const {
    std::vector<Point_t> points;
    for (const auto& [key, waypoint] : database.GetWaypoints()) {
        // Any type other than WaypointFile is treated as the proximity list. A user waypoint with
        // a proximity distance thus appears in both lists, each built by its own call.
        const bool listed = type == WaypointFile ? key.GetType() == wdb::WaypointType_t::User
                                                 : waypoint.GetProximityDistance().IsSet();
        if (listed) {
            points.push_back(PointOf(key, waypoint));
        }
    }
    return std::make_unique<WaypointContent_t>(GetDescriptorTable(type == WaypointFile ? WaypointTable : ProximityTable),
                                               std::move(points));
}

// Reads a header, seeks to its points, reads them, and then takes the next header from where the
// last point ended. This needs each route's points to be followed directly by the next route's
// header, as RouteContent_t writes them.
void RouteFamily_t::ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                             wdb::Database_t& database) const {
    const PointList_t list = OpenPointList(file, listHeaderOffset, progress);
    RequireRecords(file, list.header.count, GetRecordLength(list.headerTable));
    for (std::uint32_t i = 0; i < list.header.count; ++i) {
        // Declared inside the loop so that a field missing from one header does not keep the value
        // of the route before.
        std::wstring name;
        std::uint32_t count = 0;
        std::uint32_t offset = 0;
        Record_t(file, list.headerTable).ForEachField([&](const Field_t& field) {
            switch (field.GetId()) {
                case 200: name = field.Text(); break;
                case 201: count = field.U32(); break;
                case 202: offset = field.U32(); break;
                default: break;
            }
        });
        SeekWithin(file, offset);
        // The point count comes from the file, so it is passed to this check before the loop
        // trusts it, and after the seek, where the points start.
        RequireRecords(file, count, GetRecordLength(list.pointTable));
        wdb::Route_t route(false);
        for (std::uint32_t p = 0; p < count; ++p) {
            const Point_t point = ReadPoint(Record_t(file, list.pointTable));
            // A waypoint already under this name is kept, and the position and comment from the
            // file are dropped. Two routes through a point "A" therefore insert it once, and both
            // refer to it by name.
            if (!database.HasWaypoint(point.name)) {
                database.InsertWaypoint(wdb::WaypointId_t(point.name), MakeWaypoint(point));
            }
            route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(point.name), wdb::Path_t()), wdb::Path_t());
        }
        wdb::RouteId_t key(name, false);
        database.InsertRoute(key, route);
        progress.Advance(1);
    }
}

// The file type is ignored, as there is only one kind of route list. The route holds keys only, so
// each point's position and comment are looked up through the database.
std::unique_ptr<ListContentIntf_t> RouteFamily_t::BuildList(const wdb::Database_t& database, FileType_t) const {
    std::vector<Route_t> routes;
    for (const auto& [key, route] : database.GetRoutes()) {
        Route_t written{key.GetName(), {}};
        for (auto point = route.GetPoints().begin(); point != route.GetPoints().end(); ++point) {
            written.points.push_back(PointOf(point->GetKey(), route.GetPointWaypoint(point, database)));
        }
        routes.push_back(written);
    }
    return std::make_unique<RouteContent_t>(std::move(routes));
}

// The table holds pointers to the two families, so they are static as well and stay valid as long
// as it does. The third entry is null: no family stands there.
const ListFamilies_t& GetTestFamilies() {
    static const WaypointFamily_t waypoints;
    static const RouteFamily_t routes;
    static const ListFamilies_t families{&waypoints, &routes, nullptr};
    return families;
}

}  // namespace adm::testsupport
