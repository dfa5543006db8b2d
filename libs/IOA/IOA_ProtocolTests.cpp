// The questions the device framework asks of a unit's protocol list, with the
// data type numbers it accepts for each kind of record.

#include "IOA_Protocols.h"

namespace ioa {

namespace {

using Set_t = std::set<std::uint16_t>;

// The accepted sets, built once.
const Set_t& WaypointTypes() {
    // Built on the first call and shared afterwards. The braces in the Supports calls below copy
    // the set into a temporary list.
    static const Set_t types = {100, 101, 102, 103, 104, 105, 106, 107, 108,
                                109, 110, 150, 151, 152, 154, 155, 400, 403};
    return types;
}
const Set_t& RouteHeaderTypes() {
    // Accepted in the first place after A200 or A201.
    static const Set_t types = {200, 201, 202};
    return types;
}
const Set_t& RouteLinkTypes() {
    // Asked for only after A201, in the third place.
    static const Set_t types = {210};
    return types;
}
const Set_t& TrackPointTypes() {
    static const Set_t types = {300, 301, 302, 303, 304};
    return types;
}
const Set_t& TrackHeaderTypes() {
    // Comes before the track point type, after A301 or A302.
    static const Set_t types = {310, 311, 312};
    return types;
}

ProtocolEntry_t A(std::uint16_t number) { return {'A', number}; }
ProtocolEntry_t D(std::uint16_t number) { return {'D', number}; }

}  // namespace

// Only the entry right after A100 counts: "A100 D108" is true, "A100 D120" is false, and "A100
// A200" throws.
bool Protocols_t::SupportsA100() const { return Supports(A(100), {WaypointTypes()}); }

bool Protocols_t::SupportsA400() const { return Supports(A(400), {WaypointTypes()}); }

// A201 is tried only when the A200 test returns false; if that one throws, A201 is not looked at.
// "A201 D202 D110 D210" passes the second test: header, waypoint, link.
bool Protocols_t::SupportsRoutes() const {
    return Supports(A(200), {RouteHeaderTypes(), WaypointTypes()}) ||
           Supports(A(201), {RouteHeaderTypes(), WaypointTypes(), RouteLinkTypes()});
}

bool Protocols_t::SupportsTracks() const {
    return Supports(A(300), {TrackPointTypes()}) || Supports(A(301), {TrackHeaderTypes(), TrackPointTypes()}) ||
           Supports(A(302), {TrackHeaderTypes(), TrackPointTypes()});
}

// With no sets given, Supports only looks for the entry and cannot throw for a malformed list.
bool Protocols_t::SupportsA600() const { return Supports(A(600)); }

bool Protocols_t::SupportsA601() const { return Supports(A(601)); }

// Two separate searches, so D650 need not follow A650 and a missing one gives false, not an
// exception.
bool Protocols_t::SupportsA650() const { return Supports(A(650)) && Supports(D(650)); }

bool Protocols_t::SupportsA900() const { return Supports(A(900)); }

bool Protocols_t::SupportsA903() const { return Supports(A(903)); }

bool Protocols_t::SupportsA916() const { return Supports(A(916)); }

bool Protocols_t::SupportsA921() const { return Supports(A(921)); }

bool Protocols_t::SupportsA905() const { return Supports(A(905), {{900}}); }

bool Protocols_t::SupportsA913() const { return Supports(A(913), {{913}}); }

// The inner braces are one set, so one entry of either number must follow, not both in turn.
bool Protocols_t::SupportsA901() const { return Supports(A(901), {{901, 902}}); }

// Narrower than SupportsA901: "A901 D901" is true there and false here.
bool Protocols_t::SupportsA901D902() const { return Supports(A(901), {{902}}); }

bool Protocols_t::SupportsA907() const { return Supports(A(907), {{907, 908, 909, 910}}); }

bool Protocols_t::SupportsA917() const { return Supports(A(917), {{917}}); }

bool Protocols_t::SupportsA918() const { return Supports(A(918)) && Supports(D(918)); }

}  // namespace ioa
