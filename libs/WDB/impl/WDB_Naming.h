#pragma once
// The numbering of free names, and the automatic route name over any test of
// which names are taken, so that the database can leave the route being
// renamed out of the test.

#include "WDB_Key.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace wdb {
class Route_t;
}

namespace wdb::impl {

using NameHeld_t = std::function<bool(const std::wstring& name)>;

// Where the numbering of free names stopped for each base name: every
// candidate before the noted one was held when it was tried. While no record
// of the kind leaves the database, held names stay held, so the next search
// may go on from the noted candidate and still find the lowest free one; a
// record that leaves makes the database forget the notes of its kind.
class NumberingHints_t {
public:
    // The number of the first candidate not known to be held (0: the base
    // itself).
    std::int32_t From(const std::wstring& base) const;
    void Note(const std::wstring& base, std::int32_t first);
    void Forget() { m_from.clear(); }

private:
    std::unordered_map<std::wstring, std::int32_t> m_from;
};

// A database's hints, one per kind of record.
struct NamingHints_t {
    NumberingHints_t waypoints;
    NumberingHints_t routes;
    NumberingHints_t tracks;
};

// The first of candidate(0), candidate(1), ... whose name is not held; with
// hints, the search starts where the last one for the base stopped.
template <typename Key_t, typename Candidate_t, typename Held_t>
Key_t FirstFreeCandidate(NumberingHints_t* hints, const std::wstring& base, const Candidate_t& candidate,
                         const Held_t& held) {
    std::int32_t n = hints != nullptr ? hints->From(base) : 0;
    Key_t key = candidate(n);
    while (held(key.GetName())) {
        key = candidate(++n);
    }
    if (hints != nullptr && n > 0) {
        hints->Note(base, n);
    }
    return key;
}

// The automatic name of the route (see wdb::AutomaticRouteId); the hints,
// when given, must be those of the routes that `held` answers for.
RouteId_t AutomaticRouteId(const Route_t& route, const RouteId_t* currentKey, const NameHeld_t& held,
                           NumberingHints_t* hints = nullptr);

}  // namespace wdb::impl
