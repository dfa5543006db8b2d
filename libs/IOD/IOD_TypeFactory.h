#pragma once
// The data type object for a D record of the unit's protocol list. Each
// operation returns a new object the caller owns; a D number without a class
// raises ioa::DataTypeNotFound_t, and a data record whose tag is not "D"
// fails the check.

#include "IOA_Protocols.h"
#include "IOD_Interfaces.h"

#include <memory>

namespace iod {

// The application record (A100, A200, A201 or A400) gives the packet id. D109
// becomes D109B when the unit lists A904.
std::unique_ptr<WaypointInterface_t> CreateWaypointType(const ioa::ProtocolEntry_t& application,
                                                        const ioa::ProtocolEntry_t& data,
                                                        const ioa::Protocols_t& protocols);
std::unique_ptr<RouteHeaderInterface_t> CreateRouteHeaderType(const ioa::ProtocolEntry_t& data);
std::unique_ptr<RteLinkInterface_t> CreateRouteLinkType(const ioa::ProtocolEntry_t& data);
std::unique_ptr<TrackPointInterface_t> CreateTrackPointType(const ioa::ProtocolEntry_t& data);
std::unique_ptr<TrackHeaderInterface_t> CreateTrackHeaderType(const ioa::ProtocolEntry_t& data);

}  // namespace iod
