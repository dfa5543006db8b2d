/*
 * Chooses the concrete class for a data record by its D number, with one function for each kind of
 * record. A number is accepted only by the function of its own kind: 310 makes a track header but
 * is refused as a track point. Waypoints alone need more than the data record, namely the
 * application record for the constructor and the protocol list to settle 109.
 */
#include "IOD_TypeFactory.h"

#include "GLO_Exception.h"
#include "IOA_Exception.h"
#include "IOD_FixedWaypoints.h"
#include "IOD_Route.h"
#include "IOD_Track.h"
#include "IOD_Waypoint.h"

namespace iod {

namespace {

std::uint16_t DataNumber(const ioa::ProtocolEntry_t& data) {
    // A number has meaning only together with its letter: without this check an A record numbered
    // 100 would select D100Wpt_t.
    GLO_ASSERT(data.tag == 'D');
    return data.number;
}

}  // namespace

std::unique_ptr<WaypointInterface_t> CreateWaypointType(const ioa::ProtocolEntry_t& application,
                                                        const ioa::ProtocolEntry_t& data,
                                                        const ioa::Protocols_t& protocols) {
    const ioa::ProtocolEntry_t& a = application;
    // The numbers have gaps, so 153 or 401 ends in the default branch and throws.
    switch (DataNumber(data)) {
    case 100: return std::make_unique<D100Wpt_t>(a);
    case 101: return std::make_unique<D101Wpt_t>(a);
    case 102: return std::make_unique<D102Wpt_t>(a);
    case 103: return std::make_unique<D103Wpt_t>(a);
    case 104: return std::make_unique<D104Wpt_t>(a);
    case 105: return std::make_unique<D105Wpt_t>(a);
    case 106: return std::make_unique<D106Wpt_t>(a);
    case 107: return std::make_unique<D107Wpt_t>(a);
    case 108: return std::make_unique<D108Wpt_t>(a);
    case 109:
        // The one case where the number alone does not decide. The same D109 record gives
        // different classes for two units, so the list passed in must come from the unit the
        // object will exchange data with.
        if (protocols.Supports({'A', 904})) {
            return std::make_unique<D109BWpt_t>(a);
        }
        return std::make_unique<D109Wpt_t>(a);
    case 110: return std::make_unique<D110Wpt_t>(a);
    case 150: return std::make_unique<D150Wpt_t>(a);
    case 151: return std::make_unique<D151Wpt_t>(a);
    case 152: return std::make_unique<D152Wpt_t>(a);
    case 154: return std::make_unique<D154Wpt_t>(a);
    case 155: return std::make_unique<D155Wpt_t>(a);
    case 400: return std::make_unique<D400Prx_t>(a);
    case 403: return std::make_unique<D403Prx_t>(a);
    default: throw ioa::DataTypeNotFound_t(__FILE__, __LINE__);
    }
}

std::unique_ptr<RouteHeaderInterface_t> CreateRouteHeaderType(const ioa::ProtocolEntry_t& data) {
    // No application record is needed here, since the base class of the route headers fixes the
    // packet id.
    switch (DataNumber(data)) {
    case 200: return std::make_unique<D200RteHdr_t>();
    case 201: return std::make_unique<D201RteHdr_t>();
    case 202: return std::make_unique<D202RteHdr_t>();
    default: throw ioa::DataTypeNotFound_t(__FILE__, __LINE__);
    }
}

std::unique_ptr<RteLinkInterface_t> CreateRouteLinkType(const ioa::ProtocolEntry_t& data) {
    if (DataNumber(data) != 210) {
        throw ioa::DataTypeNotFound_t(__FILE__, __LINE__);
    }
    return std::make_unique<D210RteLink_t>();
}

std::unique_ptr<TrackPointInterface_t> CreateTrackPointType(const ioa::ProtocolEntry_t& data) {
    // The choice affects error handling: 300 to 302 report an unusable position as
    // InvalidUserData_t, 303 and 304 as TrackPositionUnknown_t.
    switch (DataNumber(data)) {
    case 300: return std::make_unique<D300TrkPt_t>();
    case 301: return std::make_unique<D301TrkPt_t>();
    case 302: return std::make_unique<D302TrkPt_t>();
    case 303: return std::make_unique<D303TrkPt_t>();
    case 304: return std::make_unique<D304TrkPt_t>();
    default: throw ioa::DataTypeNotFound_t(__FILE__, __LINE__);
    }
}

std::unique_ptr<TrackHeaderInterface_t> CreateTrackHeaderType(const ioa::ProtocolEntry_t& data) {
    // 310 and 312 share one layout but use different colour tables, so they cannot stand in for
    // each other; 311 carries only an index.
    switch (DataNumber(data)) {
    case 310: return std::make_unique<D310TrkHdr_t>();
    case 311: return std::make_unique<D311TrkHdr_t>();
    case 312: return std::make_unique<D312TrkHdr_t>();
    default: throw ioa::DataTypeNotFound_t(__FILE__, __LINE__);
    }
}

}  // namespace iod
