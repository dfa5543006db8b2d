#pragma once
// Built-in names of map feature types ("Lake", "Ramp", "Buoy") for labels of
// features without a name of their own. Each text comes from the program's
// string table in its ANSI code page, is loaded the first time an entry that
// uses it is reached and kept until exit: the pointers stay valid and must
// not be freed or changed.

#include <cstdint>

namespace mpl {

// The name of the (type, subtype) entry, else of the (type, 0x00) entry, else
// the class's default ("Unknown Area" for areas, "Unknown" otherwise). Only the
// low 16 bits of the type and the low 8 bits of the subtype count. Never null.
const char* GetAreaTypeLabel(std::int32_t type, std::int32_t subtype);
const char* GetLineTypeLabel(std::int32_t type, std::int32_t subtype);
const char* GetPointTypeLabel(std::int32_t type, std::int32_t subtype);

// "Unknown": the name of a feature outside the three classes.
const char* GetUnknownTypeLabel();

}  // namespace mpl
