#pragma once
// The user-data database (waypoints, routes, tracks, maps) that device
// transfers read and fill. Databases are shared through glo::SmartPtr_t; their
// records and operations come with the database itself.

#include "GLO_SmartPtr.h"

namespace wdb {

class Database_t : public glo::RefCounter_t {
public:
    Database_t() = default;
    ~Database_t() override = default;
};

}  // namespace wdb
