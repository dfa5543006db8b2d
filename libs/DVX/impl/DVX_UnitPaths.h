#pragma once
// The paths a description file gives for files on its unit. A unit's files
// must stay on the unit: a path from the file is refused when it could lead
// anywhere else - a ".." step, a drive or URI scheme (any ":"), a second root
// ("//host" or "\\host"), a NUL - and a name ("BaseName", "FileName",
// "FileExtension") must be a single name. A single leading "/" is the unit's
// own root, as the files write it.

#include "MSTOR_VorlixDevice.h"

#include <string>

namespace dvx::impl {

// True when the path, as written (raw) and after its escapes were undone
// (decoded), stays on the unit.
bool IsUnitPath(const std::wstring& raw, const std::wstring& decoded);
// True when the text is one name: no separator, ":" or NUL, neither "." nor "..".
bool IsUnitName(const std::wstring& name);

// A decoded path that IsUnitPath accepted, with "/" for every "\", without
// "." steps and repeated separators; a leading and a trailing "/" stay.
std::wstring NormaliseUnitPath(const std::wstring& decoded);

// A "Path" element's text as a path on the unit: decoded in the code page,
// normalised.
std::wstring UnitPathOf(const xml::String_t& uri, int codePage);

// Checks every path and name of the description;
// dvx::InvalidVorlixDeviceFile_t naming the first one that leaves the unit.
template <int V>
void CheckUnitPaths(const mstor::Device_t<V>& device, int codePage);

}  // namespace dvx::impl
