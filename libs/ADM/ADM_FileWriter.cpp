/*
 * Turns a database into a complete ADM file. The family first builds the records with their
 * widened tables, the list header is computed from them, and then the parts are written in file
 * order. Values known only afterwards are filled in by seeking back: the list size of routes and
 * tracks, then the footer offset. The checksum comes last because it covers both.
 */
#include "ADM_FileWriter.h"

#include "ADM_Exception.h"
#include "ADM_FileFooterRecord.h"
#include "ADM_ListFamily.h"
#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "impl/ADM_Stream.h"

namespace adm {

namespace {

bool IsWaypointList(FileType_t type) { return type == WaypointFile || type == ProximityFile; }

std::uint32_t DescriptorBytes(const DescriptorTable_t& table) {
    std::uint32_t bytes = 0;
    glo::NumericCast<std::uint32_t>(static_cast<std::uint64_t>(table.size()) * Descriptor_t::Size, bytes, __FILE__,
                                    __LINE__);
    return bytes;
}

// The waypoint list's header, every field known before the first byte.
WptListHeaderRecord_t WaypointListHeader(const ListContentIntf_t& content) {
    // Waypoint lists have a single table; WriteList asserts this before calling.
    const DescriptorTable_t& table = content.GetTables().front();
    WptListHeaderRecord_t header;
    // Summed in 64 bits so that a list too large for the 32-bit field reaches the cast unwrapped.
    // With 10 descriptors and 2 records of 30 bytes it is 22 + 40 + 60 = 122.
    const std::uint64_t size = WptListHeaderRecord_t::Size + static_cast<std::uint64_t>(table.size()) * Descriptor_t::Size +
                               static_cast<std::uint64_t>(content.GetCount()) * GetRecordLength(table);
    glo::NumericCast<std::uint32_t>(size, header.listSize, __FILE__, __LINE__);
    header.descriptorOffset = FileHeaderRecord_t::Size + WptListHeaderRecord_t::Size;
    glo::NumericCast<std::uint32_t>(table.size(), header.descriptorCount, __FILE__, __LINE__);
    // Ten descriptors put the first record at 15 + 22 + 40 = 77.
    header.firstRecordOffset = header.descriptorOffset + DescriptorBytes(table);
    header.recordCount = content.GetCount();
    return header;
}

// Leaves listSize at 0, since each route or track brings its own number of points; WriteList
// measures the size once the records are out.
TwoTableListHeaderRecord_t PointListHeader(const ListContentIntf_t& content) {
    const DescriptorTable_t& headers = content.GetTables()[0];
    const DescriptorTable_t& points = content.GetTables()[1];
    TwoTableListHeaderRecord_t header;
    header.headerDescriptorOffset = FileHeaderRecord_t::Size + TwoTableListHeaderRecord_t::Size;
    glo::NumericCast<std::uint32_t>(headers.size(), header.headerDescriptorCount, __FILE__, __LINE__);
    header.pointDescriptorOffset = header.headerDescriptorOffset + DescriptorBytes(headers);
    glo::NumericCast<std::uint32_t>(points.size(), header.pointDescriptorCount, __FILE__, __LINE__);
    // For tracks, with 5 header and 6 point descriptors, the offsets are 45, then 45 + 20 = 65,
    // then 65 + 24 = 89.
    header.firstRecordOffset = header.pointDescriptorOffset + DescriptorBytes(points);
    header.count = content.GetCount();
    return header;
}

}  // namespace

FileWriter_t::FileWriter_t(const wdb::Database_t& database) : FileWriter_t(database, GetListFamilies()) {}

FileWriter_t::FileWriter_t(const wdb::Database_t& database, const ListFamilies_t& families)
    : m_database(database), m_families(families) {}

FileWriter_t::~FileWriter_t() = default;

void FileWriter_t::WriteWaypoints(fil::FileIntf_t& file, thr::Progress_t& progress) {
    Write(file, WaypointFile, progress);
}

void FileWriter_t::WriteProximityWaypoints(fil::FileIntf_t& file, thr::Progress_t& progress) {
    Write(file, ProximityFile, progress);
}

void FileWriter_t::WriteRoutes(fil::FileIntf_t& file, thr::Progress_t& progress) { Write(file, RouteFile, progress); }

void FileWriter_t::WriteTracks(fil::FileIntf_t& file, thr::Progress_t& progress) { Write(file, TrackFile, progress); }

void FileWriter_t::Write(fil::FileIntf_t& file, FileType_t type, thr::Progress_t& progress) {
    const ListFamilyIntf_t* family = m_families.For(type);
    // Raised before the file is touched.
    if (family == nullptr) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const std::unique_ptr<ListContentIntf_t> content = family->BuildList(m_database, type);
    GLO_ASSERT(content != nullptr);
    WriteList(file, type, *content, progress);
}

void FileWriter_t::WriteList(fil::FileIntf_t& file, FileType_t type, const ListContentIntf_t& content,
                             thr::Progress_t& progress) {
    const std::vector<DescriptorTable_t>& tables = content.GetTables();
    // The header builders index the tables by these counts, so a mismatch must stop here.
    GLO_ASSERT(tables.size() == (IsWaypointList(type) ? 1u : 2u));
    // Everything that can be refused is computed before the first byte.
    WptListHeaderRecord_t waypointHeader;
    TwoTableListHeaderRecord_t pointHeader;
    if (IsWaypointList(type)) {
        waypointHeader = WaypointListHeader(content);
    } else {
        pointHeader = PointListHeader(content);
    }

    FileHeaderRecord_t header;
    header.contentType = type;
    // A placeholder that holds the 15 bytes until the footer's place is known.
    header.footerOffset = 0;
    impl::SeekTo(file, 0);
    header.Write(file);
    const std::uint32_t listOffset = file.Tell();
    if (IsWaypointList(type)) {
        waypointHeader.Write(file);
    } else {
        pointHeader.Write(file);
    }
    // The tables must follow the list header without a gap and in this order, as the offsets
    // already computed assume it.
    for (const DescriptorTable_t& table : tables) {
        WriteDescriptorTable(file, table);
    }
    progress.SetRange(content.GetCount(), true);
    for (std::uint32_t i = 0; i < content.GetCount(); ++i) {
        content.Write(file, i);
        progress.Advance(1);
    }
    if (!IsWaypointList(type)) {
        const std::uint32_t end = file.Tell();
        // Counts from the list header itself through the last record, tables included.
        pointHeader.listSize = end - listOffset;
        file.Seek(listOffset);
        // The header has a fixed size, so writing it again replaces exactly the same bytes.
        pointHeader.Write(file);
        file.Seek(end);
    }
    header.footerOffset = file.Tell();
    file.Seek(0);
    // Must come before the checksum, which includes these bytes; summing over the placeholder
    // would give a file the reader rejects.
    header.Write(file);
    file.Seek(header.footerOffset);
    FileFooterRecord_t footer;
    footer.checksum = ComputeChecksum(file, header.footerOffset);
    file.Seek(header.footerOffset);
    footer.Write(file);
}

}  // namespace adm
