/*
 * Maps content types to record families and does the opening work the list readers share. The open
 * functions read the list header, follow its offsets to the descriptor tables and leave the file
 * at the first record, so the caller can go straight on to the records. RequireRecords then lets
 * it test a count before reserving memory.
 */
#include "ADM_ListFamily.h"

#include "ADM_Exception.h"
#include "impl/ADM_Stream.h"

namespace adm {

const ListFamilyIntf_t* ListFamilies_t::For(std::uint8_t contentType) const {
    switch (contentType) {
        case WaypointFile:
        case ProximityFile:
            return waypoints;
        case RouteFile:
            return routes;
        case TrackFile:
            return tracks;
        default:
            return nullptr;
    }
}

WaypointList_t OpenWaypointList(fil::FileIntf_t& file, std::uint32_t offset, thr::Progress_t& progress) {
    WaypointList_t list;
    impl::SeekTo(file, offset);
    list.header.Read(file);
    if (list.header.recordType != ListHeaderRecordType) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
    // Tables are found by the offsets in the header, so they need not follow it directly.
    list.table = ReadDescriptorTable(file, list.header.descriptorOffset, list.header.descriptorCount);
    progress.SetRange(list.header.recordCount, true);
    // Must come last, because reading the table moved the file position.
    impl::SeekTo(file, list.header.firstRecordOffset);
    return list;
}

PointList_t OpenPointList(fil::FileIntf_t& file, std::uint32_t offset, thr::Progress_t& progress) {
    PointList_t list;
    impl::SeekTo(file, offset);
    list.header.Read(file);
    if (list.header.recordType != ListHeaderRecordType) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
    list.headerTable =
        ReadDescriptorTable(file, list.header.headerDescriptorOffset, list.header.headerDescriptorCount);
    list.pointTable = ReadDescriptorTable(file, list.header.pointDescriptorOffset, list.header.pointDescriptorCount);
    progress.SetRange(list.header.count, true);
    impl::SeekTo(file, list.header.firstRecordOffset);
    return list;
}

void SeekWithin(fil::FileIntf_t& file, std::uint32_t offset) { impl::SeekTo(file, offset); }

void RequireRecords(const fil::FileIntf_t& file, std::uint64_t count, std::uint64_t recordLength) {
    // Records of no bytes would let a count of four billion be read from a
    // file of a few bytes.
    if (recordLength == 0 && count > 0) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
    // The product is never formed where it could overflow.
    const std::uint64_t position = file.Tell();
    // A position past the end counts as nothing left instead of wrapping around.
    const std::uint64_t left = position <= file.GetSize() ? file.GetSize() - position : 0;
    // With 100 bytes left and records of 24, 100 / 24 = 4, so a count of 5 is refused. The zero
    // test keeps an empty list of zero-length records from dividing by zero.
    if (recordLength != 0 && count > left / recordLength) {
        // Asks for one byte more than is left, which cannot fit, so the usual position error is
        // raised.
        impl::RequireBytes(file, position, left + 1);
    }
}

}  // namespace adm
