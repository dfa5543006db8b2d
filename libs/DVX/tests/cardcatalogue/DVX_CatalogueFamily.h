#pragma once
// Family 7 "Coast" installed in the user's Maps folder of a temporary root,
// made before the process's catalogue is first used (the catalogue is built
// once per process, so the tests that use it run in a program of their own):
// the map set build's installed family with map 1 alone.

#include "DVXMAP_InstalledFamily.h"

#include <string>

namespace dvx::test::catalogue {

using dvxmaptest::g_family;
using dvxmaptest::g_root;
using dvxmaptest::kProduct;
using dvxmaptest::kSort;
using dvxmaptest::kSubfiles;
using dvxmaptest::Record;
using dvxmaptest::Text;
using dvxmaptest::U32;
using dvxmaptest::Write;

// Its map index gives map 1 the ids 5001 and 5003, map 2 the id 5002 and
// map 3 the id 5009, which no subfile holds.
inline void MakeCatalogue() { dvxmaptest::MakeFamily(std::string()); }

}  // namespace dvx::test::catalogue
