#pragma once
// The track point record of the ADM files.

#include "ADM_Descriptor.h"
#include "ADM_Waypoint.h"
#include "FIL_FileIntf.h"
#include "GEO_Position.h"
#include "WDB_Track.h"

#include <cstdint>

namespace adm {

class Trackpoint_t {
public:
    Trackpoint_t() = default;
    // glo::OutOfRange_t for a time the unit's clock cannot hold.
    Trackpoint_t(const wdb::Trackpoint_t& point, bool newSegment);

    // A latitude beyond a quarter circle is glo::OutOfRange_t, raised with
    // the file after the record.
    void Read(fil::FileIntf_t& file, const DescriptorTable_t& table);
    void Write(fil::FileIntf_t& file, const DescriptorTable_t& table) const;
    wdb::Trackpoint_t ToDatabase() const;

    // The altitude is kept in memory only; no field holds it.
    geo::Position_t position;
    std::uint32_t time = 0;
    float depth = NoValue;
    float temperature = NoValue;
    bool newSegment = false;
};

}  // namespace adm
