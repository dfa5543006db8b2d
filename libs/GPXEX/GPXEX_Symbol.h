#pragma once
// The GPX names of the waypoint symbols: 313 rows, symbols 0 to 248 and 500 to
// 563 ("Custom 0" to "Custom 63"). The lookup by name is
// gpxex::Document_t::NameToSymbol.

#include "WDB_Waypoint.h"

#include <map>
#include <string>

namespace gpxex {

using SymbolTable_t = std::map<wdb::Symbol_t, std::wstring>;

// Built on the first call, kept until the program ends, read-only.
const SymbolTable_t& SymbolTable();

// The name as it stands in the table; glo::OutOfRange_t (empty message) for a
// symbol without a row, which stops the export that asked.
std::wstring SymbolToName(wdb::Symbol_t symbol);

}  // namespace gpxex
