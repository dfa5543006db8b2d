#pragma once
// The record families of the ADM files (waypoints and proximity waypoints,
// routes, tracks) meet the file frame here. The frame reads and writes the
// file header, footer, checksum, list header and descriptor tables; a family
// reads its list's records into a database, and turns a database into the
// records of its list.

#include "ADM_Descriptor.h"
#include "ADM_FileHeaderRecord.h"
#include "ADM_ListHeaderRecords.h"
#include "FIL_FileIntf.h"
#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "THR_Progress.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace wdb {
class Database_t;
}

namespace adm {

// The records of one list as they will be written, built and checked in
// full before the file's first byte is written.
class ListContentIntf_t {
public:
    virtual ~ListContentIntf_t() = default;
    // Widened for the list's texts: the waypoint table, or the header table
    // and the point table of routes and tracks.
    virtual const std::vector<DescriptorTable_t>& GetTables() const = 0;
    virtual std::uint32_t GetCount() const = 0;
    // Writes one waypoint record, or one route or track header record with
    // its points, at the file's position.
    virtual void Write(fil::FileIntf_t& file, std::uint32_t index) const = 0;
};

// The route or track records of a list, with the writer's header and point
// tables widened for their texts.
template <typename Record>
class PointListContent_t : public ListContentIntf_t {
public:
    PointListContent_t(TableKey_t headerTable, TableKey_t pointTable, std::vector<Record> records)
        : m_tables{GetDescriptorTable(headerTable), GetDescriptorTable(pointTable)}, m_records(std::move(records)) {
        for (const Record& record : m_records) {
            record.WidenDescriptors(m_tables[0], m_tables[1]);
        }
        glo::NarrowToUInt(m_records.size(), m_count, __FILE__, __LINE__);
    }

    const std::vector<DescriptorTable_t>& GetTables() const override { return m_tables; }
    std::uint32_t GetCount() const override { return m_count; }
    void Write(fil::FileIntf_t& file, std::uint32_t index) const override {
        m_records[index].Write(file, m_tables[0], m_tables[1]);
    }

private:
    std::vector<DescriptorTable_t> m_tables;
    std::vector<Record> m_records;
    std::uint32_t m_count = 0;
};

class ListFamilyIntf_t {
public:
    virtual ~ListFamilyIntf_t() = default;
    // Reads the list whose header lies at the offset into the database,
    // calling SetRange once and Advance once per waypoint, route or track.
    virtual void ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                          wdb::Database_t& database) const = 0;
    virtual std::unique_ptr<ListContentIntf_t> BuildList(const wdb::Database_t& database, FileType_t type) const = 0;
};

// Which family serves which content type; content types 0 and 1 share one.
struct ListFamilies_t {
    const ListFamilyIntf_t* waypoints = nullptr;
    const ListFamilyIntf_t* routes = nullptr;
    const ListFamilyIntf_t* tracks = nullptr;

    // Null for any other content type.
    const ListFamilyIntf_t* For(std::uint8_t contentType) const;
};

// The program's families (ADM_ListFamilies.cpp).
const ListFamilies_t& GetListFamilies();
// Each defined beside its records.
const ListFamilyIntf_t& GetWaypointListFamily();
const ListFamilyIntf_t& GetRouteListFamily();
const ListFamilyIntf_t& GetTrackListFamily();

// The first steps of every list reader: the list header at the offset (of
// record type 2, else adm::InvalidFileFormat_t), its descriptor tables as the
// file gives them, SetRange with the count, and the file at the first record.
struct WaypointList_t {
    WptListHeaderRecord_t header;
    DescriptorTable_t table;
};
WaypointList_t OpenWaypointList(fil::FileIntf_t& file, std::uint32_t offset, thr::Progress_t& progress);

struct PointList_t {
    TwoTableListHeaderRecord_t header;
    DescriptorTable_t headerTable;
    DescriptorTable_t pointTable;
};
PointList_t OpenPointList(fil::FileIntf_t& file, std::uint32_t offset, thr::Progress_t& progress);

// Seeks to an offset that lies within the file (fil::BadFilePosition_t otherwise).
void SeekWithin(fil::FileIntf_t& file, std::uint32_t offset);

// Raises fil::BadFilePosition_t unless count records of the length fit in
// the file from its position on, so a list reader never reserves for records
// the file cannot hold; records of no bytes cannot be counted and are
// adm::InvalidFileFormat_t.
void RequireRecords(const fil::FileIntf_t& file, std::uint64_t count, std::uint64_t recordLength);

}  // namespace adm

namespace adm {

// Reads the count point records of a route or track at the offset. A point
// of an impossible latitude (glo::OutOfRange_t) is dropped and the file goes
// on at the next record; room is reserved only for what the file can hold.
template <typename Point>
void ReadPointRecords(fil::FileIntf_t& file, std::uint32_t offset, std::uint32_t count, const DescriptorTable_t& table,
                      std::vector<Point>& points) {
    SeekWithin(file, offset);
    RequireRecords(file, count, GetRecordLength(table));
    points.reserve(count);
    Point point;
    for (std::uint32_t i = 0; i < count; ++i) {
        try {
            point.Read(file, table);
        } catch (const glo::OutOfRange_t&) {
            continue;
        }
        points.push_back(point);
    }
}

}  // namespace adm
