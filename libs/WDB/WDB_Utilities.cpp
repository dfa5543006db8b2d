/*
 * Finds names for waypoints, routes and tracks that the given databases do not hold yet. The Make
 * functions check the list, then give impl::FirstFreeCandidate one callback that builds candidate
 * n (0 the plain name, numbered from 1) and one that asks the databases whether a name is held. A
 * lone database also lends its numbering hints. The key takes the name found after the search,
 * because the callbacks read the old one while it runs.
 */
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

// The member pointer picks the kind of record to ask for. An empty list gives false;
// AutomaticRouteId relies on that, as it does not call CheckList.
template <typename Has>
bool AnyHolds(const DatabaseList_t& databases, const std::wstring& name, Has has) {
    return std::any_of(databases.begin(), databases.end(),
                       [&](const Database_t* database) { return GLO_ASSERT(database) && (database->*has)(name); });
}

// The name cut to leave room for that many digits, in mixed case.
std::wstring NumberedWaypointBase(const std::wstring& name, std::size_t digits, std::uint32_t maxLength) {
    // The comparison keeps the unsigned difference from wrapping. When the digits take up the
    // whole length, the base is empty and the number stands alone.
    return MixedCase(Cut(name, maxLength > digits ? maxLength - digits : 0));
}

// Only a single database keeps hints: what several hold together is not
// noted anywhere.
impl::NumberingHints_t* NamingHintsOf(const DatabaseList_t& databases, impl::NumberingHints_t impl::NamingHints_t::*kind) {
    return databases.size() == 1 ? &(databases.front()->GetNamingHints().*kind) : nullptr;
}

}  // namespace

WaypointId_t NumberedWaypointId(const WaypointId_t& key, std::int32_t n, std::uint32_t maxLength) {
    const std::wstring digits = std::to_wstring(n);
    WaypointId_t numbered(key);
    // For "Lake View", n 3 and a maxLength of 6, the base is "Lake " and the name "Lake 3". The
    // trim follows the joining, so a blank ending the base stays.
    numbered.SetName(glo::TrimRight(NumberedWaypointBase(key.GetName(), digits.size(), maxLength) + digits));
    return numbered;
}

RouteId_t NumberedRouteId(const RouteId_t& key, std::int32_t n) {
    RouteId_t numbered(key);
    numbered.SetName(glo::TrimRight(key.GetName() + L" " + std::to_wstring(n)));
    return numbered;
}

TrackId_t NumberedTrackId(const TrackId_t& key, std::int32_t n) {
    std::wstring digits = std::to_wstring(n);
    // 7 becomes "007", 42 "042", and 1000 stays as it is. A negative number is not padded, since
    // the zeros would go before its minus sign.
    if (n >= 0 && digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), L'0');
    }
    return TrackId_t(glo::TrimRight(key.GetName() + L" " + digits));
}

void MakeWaypointIdDistinct(WaypointId_t& key, const DatabaseList_t& databases) {
    CheckList(databases);
    // Must come before the search, whose candidates are built from the key's name.
    if (key.GetName().empty()) {
        databases.front()->CreateWaypointName(key);
    }
    std::uint32_t length = databases.front()->GetMaxNameLength();
    for (const Database_t* database : databases) {
        length = std::min(length, database->GetMaxNameLength());
    }
    // The cut and mixed-cased base changes only with the number of digits.
    std::size_t baseDigits = 0;
    std::wstring numberedBase;
    const WaypointId_t free = impl::FirstFreeCandidate<WaypointId_t>(
        NamingHintsOf(databases, &impl::NamingHints_t::waypoints), key.GetName(),
        [&](std::int32_t n) {
            WaypointId_t candidate(key);
            if (n == 0) {
                candidate.SetName(glo::TrimRight(MixedCase(Cut(key.GetName(), length))));
                return candidate;
            }
            const std::wstring digits = std::to_wstring(n);
            // baseDigits starts at 0, which no number has, so the first numbered candidate builds
            // the base whatever n the search starts at. 1 to 9 share one base; 10 needs another
            // with room for two digits.
            if (digits.size() != baseDigits) {
                numberedBase = NumberedWaypointBase(key.GetName(), digits.size(), length);
                baseDigits = digits.size();
            }
            candidate.SetName(glo::TrimRight(numberedBase + digits));
            return candidate;
        },
        [&](const std::wstring& name) { return AnyHolds(databases, name, &Database_t::HasWaypoint); });
    key.SetName(free.GetName());
}

void MakeRouteIdDistinct(RouteId_t& key, const DatabaseList_t& databases) {
    CheckList(databases);
    const RouteId_t free = impl::FirstFreeCandidate<RouteId_t>(
        NamingHintsOf(databases, &impl::NamingHints_t::routes), key.GetName(),
        [&](std::int32_t n) { return n > 0 ? NumberedRouteId(key, n) : key; },
        [&](const std::wstring& name) { return AnyHolds(databases, name, &Database_t::HasRoute); });
    key.SetName(free.GetName());
    // Set after the name, so that the flag is the chosen candidate's whatever SetName does to it.
    key.SetAutoName(free.IsAutoName());
}

void MakeTrackIdDistinct(TrackId_t& key, const DatabaseList_t& databases) {
    CheckList(databases);
    const TrackId_t free = impl::FirstFreeCandidate<TrackId_t>(
        NamingHintsOf(databases, &impl::NamingHints_t::tracks), key.GetName(),
        [&](std::int32_t n) { return n > 0 ? NumberedTrackId(key, n) : key; },
        [&](const std::wstring& name) { return AnyHolds(databases, name, &Database_t::HasTrack); });
    key.SetName(free.GetName());
}

RouteId_t AutomaticRouteId(const Route_t& route, const RouteId_t* currentKey, const DatabaseList_t& databases) {
    return impl::AutomaticRouteId(
        route, currentKey,
        [&](const std::wstring& name) { return AnyHolds(databases, name, &Database_t::HasRoute); },
        databases.empty() ? nullptr : NamingHintsOf(databases, &impl::NamingHints_t::routes));
}

namespace impl {

// 0 is the number of the unnumbered candidate, so a base without a note starts with the plain
// name.
std::int32_t NumberingHints_t::From(const std::wstring& base) const {
    const auto found = m_from.find(base);
    return found == m_from.end() ? 0 : found->second;
}

void NumberingHints_t::Note(const std::wstring& base, std::int32_t first) { m_from[base] = first; }

RouteId_t AutomaticRouteId(const Route_t& route, const RouteId_t* currentKey, const NameHeld_t& held,
                           NumberingHints_t* hints) {
    std::wstring text;
    if (route.GetPoints().empty()) {
        text = win::ResourceString_t(kEmptyRouteName, __FILE__, __LINE__).GetText();
    } else {
        const win::ResourceString_t fromTo(kRouteFromTo, __FILE__, __LINE__);
        text = fromTo.Format({route.GetPoints().front().GetKey().GetName(), route.GetPoints().back().GetKey().GetName()},
                             __FILE__, __LINE__);
    }
    const RouteId_t named(glo::TrimRight(text), true);
    // Without this, a route held as "A to B" would find its own name taken when it is named anew.
    // The new key is returned, not the current one, so the result is marked as auto-named.
    if (currentKey != nullptr && KeyNameEqual(currentKey->GetName(), named.GetName())) {
        return named;
    }
    return FirstFreeCandidate<RouteId_t>(
        hints, named.GetName(), [&](std::int32_t n) { return n > 0 ? NumberedRouteId(named, n) : named; }, held);
}

}  // namespace impl

}  // namespace wdb
