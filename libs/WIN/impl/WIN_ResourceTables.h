#pragma once
// The resource tables behind the resource module (private to the WIN module).

#include "WIN_Library.h"
#include "WIN_ResourceTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace win::impl {

// The program's version information, compiled in by CMake.
const win_VersionInfo& ProgramVersionInfo();

// Build stamps compiled in by CMake.
struct BuildStamps_t {
    const char* date;             // the compiler's date: month name, day, year
    const char* time;             // the compiler's time: hours, minutes, seconds
    const char* builder;          // the account that configured the build
    const char* officialBuilder;  // the official build account
};
const BuildStamps_t& ProgramBuildStamps();

// The table of a module: the program's own (possibly empty) for the program
// module, else the one a library exports; null when the library has none.
const win_ResourceTable* TableOf(ModuleHandle_t module);

const win_Resource* FindResource(const win_ResourceTable& table, std::uint32_t number, std::string_view type);

// The table that fills the selected module's gaps (WIN_Utilities.h,
// SetResourceModule); glo::Assert_t before a module was selected.
const win_ResourceTable* FallbackTable();

using StringTable_t = std::map<std::uint32_t, std::wstring>;

// Reads "number<TAB>text" lines into the map; blank lines and lines starting
// with "#" are skipped, a CR before the line end is dropped. Escapes in the
// text: \n \t \r \\ \" \' and \uXXXX; a backslash before anything else stays
// as it is. The first text of a number wins (the build refuses duplicates).
void ParseStringTable(std::string_view text, StringTable_t& into);

// The merged string tables of a table.
StringTable_t MergedStrings(const win_ResourceTable& table);

}  // namespace win::impl
