#pragma once
// Record families for exercising the ADM file frame: waypoints of a name and
// a position (content types 0 and 1) and routes of such points (content type
// 2), read into and written from a database. Their reading inserts with the
// database's ordinary operations, so its errors and its journal are those of
// a real import; a latitude out of range is glo::OutOfRange_t. Every field of the writer's tables is written (texts and
// positions from the database, the rest as defaults).

#include "ADM_ListFamily.h"
#include "ADM_Record.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace adm::testsupport {

struct Point_t {
    std::wstring name;
    std::wstring comment;
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
};

// Writes one point record with the table: ids 1, 2, 20, 21 from the point,
// the other ids of the writer's tables as defaults, and ids listed in extra
// as that many bytes 0xAB (glo::Assert_t for any other id).
void WritePoint(RecordBuilder_t& out, const DescriptorTable_t& table, const Point_t& point,
                const std::map<std::uint16_t, std::uint16_t>& extra = {});
// Reads ids 1, 2, 20 and 21 of a record; other ids are passed over.
Point_t ReadPoint(const Record_t& record);

class WaypointFamily_t : public ListFamilyIntf_t {
public:
    void ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                  wdb::Database_t& database) const override;
    // Table 0 with class-0 waypoints, or table 1 with those of a proximity distance.
    std::unique_ptr<ListContentIntf_t> BuildList(const wdb::Database_t& database, FileType_t type) const override;
};

class RouteFamily_t : public ListFamilyIntf_t {
public:
    // A route's points are stored as waypoints when their names are free.
    void ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                  wdb::Database_t& database) const override;
    std::unique_ptr<ListContentIntf_t> BuildList(const wdb::Database_t& database, FileType_t type) const override;
};

// Waypoint records of any table (extra ids as in WritePoint).
class WaypointContent_t : public ListContentIntf_t {
public:
    WaypointContent_t(DescriptorTable_t table, std::vector<Point_t> points,
                      std::map<std::uint16_t, std::uint16_t> extra = {});

    const std::vector<DescriptorTable_t>& GetTables() const override { return m_tables; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(m_points.size()); }
    void Write(fil::FileIntf_t& file, std::uint32_t index) const override;

private:
    std::vector<DescriptorTable_t> m_tables;
    std::vector<Point_t> m_points;
    std::map<std::uint16_t, std::uint16_t> m_extra;
};

// The families above in the frame's table.
const ListFamilies_t& GetTestFamilies();

}  // namespace adm::testsupport
