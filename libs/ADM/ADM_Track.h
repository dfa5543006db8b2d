#pragma once
// The track record of the ADM files: a header record (name, number of
// points, display flag, colour, offset of the first point) followed by its
// points. Read, every segment becomes a track of its own.

#include "ADM_Descriptor.h"
#include "ADM_Trackpoint.h"
#include "FIL_FileIntf.h"
#include "WDB_Key.h"
#include "WDB_Track.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace adm {

class Track_t {
public:
    // The most points a record can announce.
    static constexpr std::size_t MaxPoints = 65535;

    Track_t() = default;
    // The record of a database track with every point, the first starting a
    // segment.
    Track_t(const wdb::TrackId_t& key, const wdb::Track_t& track);

    // Reads one track record at the file's position and leaves the file
    // after its last point. A point of an impossible latitude is dropped, a
    // colour code the unit's set lacks becomes 0.
    void Read(fil::FileIntf_t& file, const DescriptorTable_t& headerTable, const DescriptorTable_t& pointTable);
    // glo::OutOfRange_t for more than MaxPoints points.
    void Write(fil::FileIntf_t& file, const DescriptorTable_t& headerTable, const DescriptorTable_t& pointTable) const;
    void WidenDescriptors(DescriptorTable_t& headerTable) const;
    // The point fields are all of fixed size.
    void WidenDescriptors(DescriptorTable_t& headerTable, DescriptorTable_t&) const { WidenDescriptors(headerTable); }

    // One pair per segment, all under the record's name ("Track" when it
    // has none).
    std::vector<std::pair<wdb::TrackId_t, wdb::Track_t>> ToDatabase() const;

    std::wstring name;
    std::uint8_t display = 1;
    std::uint8_t color = 0;
    std::vector<Trackpoint_t> points;
};

}  // namespace adm
