#pragma once
// The independent check of great-circle legs: geod of the PROJ tools, on a
// sphere of the leg computation's radius, solves the leg's inverse problem
// and then the forward problem at every step of the subdivision.

#include "GEO_Position.h"
#include "WDB_Route.h"

#include <string>

namespace wdb::testsupport {

// Empty when the path runs from the start to the end through the great
// circle's positions (within 1e-6 degrees, about 11 cm) at every step;
// otherwise what differs, or that geod gave no answer.
std::string GreatCircleMismatch(const Path_t& path, const geo::Position_t& from, const geo::Position_t& to);

}  // namespace wdb::testsupport
