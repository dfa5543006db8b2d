#include "WDB_Utilities.h"

#include "GLO_Exception.h"
#include "GLO_MixedCase.h"
#include "GLO_String.h"
#include "WDB_Database.h"
#include "WDB_Route.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"
#include "impl/WDB_Naming.h"

#include <algorithm>

namespace wdb {

namespace {

constexpr std::uint32_t kEmptyRouteName = 5089;
constexpr std::uint32_t kRouteFromTo = 5090;

std::wstring Cut(const std::wstring& text, std::size_t length) { return text.substr(0, std::min(length, text.size())); }

std::wstring MixedCase(std::wstring text) {
    glo::ToMixedCase(text, win::UserDefaultLcid());
    return text;
}

void CheckList(const DatabaseList_t& databases) {
    GLO_ASSERT(!databases.empty());
    for (const Database_t* database : databases) {
        GLO_ASSERT(database != nullptr);
    }
}

template <typename Has>
bool AnyHolds(const DatabaseList_t& databases, const std::wstring& name, Has has) {
    return std::any_of(databases.begin(), databases.end(),
                       [&](const Database_t* database) { return GLO_ASSERT(database) && (database->*has)(name); });
}

}  // namespace

WaypointId_t NumberedWaypointId(const WaypointId_t& key, std::int32_t n, std::uint32_t maxLength) {
    const std::wstring digits = std::to_wstring(n);
    const std::size_t room = maxLength > digits.size() ? maxLength - digits.size() : 0;
    WaypointId_t numbered(key);
    numbered.SetName(glo::TrimRight(MixedCase(Cut(key.GetName(), room)) + digits));
    return numbered;
}

RouteId_t NumberedRouteId(const RouteId_t& key, std::int32_t n) {
    RouteId_t numbered(key);
    numbered.SetName(glo::TrimRight(key.GetName() + L" " + std::to_wstring(n)));
    return numbered;
}

TrackId_t NumberedTrackId(const TrackId_t& key, std::int32_t n) {
    std::wstring digits = std::to_wstring(n);
    if (n >= 0 && digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), L'0');
    }
    return TrackId_t(glo::TrimRight(key.GetName() + L" " + digits));
}

void MakeWaypointIdDistinct(WaypointId_t& key, const DatabaseList_t& databases) {
    CheckList(databases);
    if (key.GetName().empty()) {
        databases.front()->CreateWaypointName(key);
    }
    std::uint32_t length = databases.front()->GetMaxNameLength();
    for (const Database_t* database : databases) {
        length = std::min(length, database->GetMaxNameLength());
    }
    WaypointId_t candidate(key);
    candidate.SetName(glo::TrimRight(MixedCase(Cut(key.GetName(), length))));
    for (std::int32_t n = 1; AnyHolds(databases, candidate.GetName(), &Database_t::HasWaypoint); ++n) {
        candidate = NumberedWaypointId(key, n, length);
    }
    key.SetName(candidate.GetName());
}

void MakeRouteIdDistinct(RouteId_t& key, const DatabaseList_t& databases) {
    CheckList(databases);
    RouteId_t candidate(key);
    for (std::int32_t n = 1; AnyHolds(databases, candidate.GetName(), &Database_t::HasRoute); ++n) {
        candidate = NumberedRouteId(key, n);
    }
    key.SetName(candidate.GetName());
    key.SetAutoName(candidate.IsAutoName());
}

void MakeTrackIdDistinct(TrackId_t& key, const DatabaseList_t& databases) {
    CheckList(databases);
    TrackId_t candidate(key);
    for (std::int32_t n = 1; AnyHolds(databases, candidate.GetName(), &Database_t::HasTrack); ++n) {
        candidate = NumberedTrackId(key, n);
    }
    key.SetName(candidate.GetName());
}

RouteId_t AutomaticRouteId(const Route_t& route, const RouteId_t* currentKey, const DatabaseList_t& databases) {
    return impl::AutomaticRouteId(route, currentKey, [&](const std::wstring& name) {
        return AnyHolds(databases, name, &Database_t::HasRoute);
    });
}

namespace impl {

RouteId_t AutomaticRouteId(const Route_t& route, const RouteId_t* currentKey, const NameHeld_t& held) {
    std::wstring text;
    if (route.GetPoints().empty()) {
        text = win::ResourceString_t(kEmptyRouteName, __FILE__, __LINE__).GetText();
    } else {
        const win::ResourceString_t fromTo(kRouteFromTo, __FILE__, __LINE__);
        text = fromTo.Format({route.GetPoints().front().GetKey().GetName(), route.GetPoints().back().GetKey().GetName()},
                             __FILE__, __LINE__);
    }
    const RouteId_t named(glo::TrimRight(text), true);
    if (currentKey != nullptr && KeyNameEqual(currentKey->GetName(), named.GetName())) {
        return named;
    }
    RouteId_t candidate(named);
    for (std::int32_t n = 1; held(candidate.GetName()); ++n) {
        candidate = NumberedRouteId(named, n);
    }
    return candidate;
}

}  // namespace impl

}  // namespace wdb
