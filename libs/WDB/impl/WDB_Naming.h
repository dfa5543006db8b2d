#pragma once
// The automatic route name over any test of which names are taken, so that
// the database can leave the route being renamed out of the test.

#include "WDB_Key.h"

#include <functional>
#include <string>

namespace wdb {
class Route_t;
}

namespace wdb::impl {

using NameHeld_t = std::function<bool(const std::wstring& name)>;

RouteId_t AutomaticRouteId(const Route_t& route, const RouteId_t* currentKey, const NameHeld_t& held);

}  // namespace wdb::impl
