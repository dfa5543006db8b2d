#pragma once
// Paths as the system calls of the WIN module take them (private to the
// module): the bytes of the one conversion (WIN_HostPath.h).

#include "WIN_HostPath.h"

#include <string>

namespace win::impl {

inline std::string NativePath(const std::wstring& path) { return HostPath(path).native(); }

// Exact for any bytes (WIN_HostPath.h).
inline std::wstring WidePath(const std::string& path) { return win::WidePath(std::filesystem::path(path)); }

// Only "/": a backslash is an ordinary character of a file name here.
inline bool IsSeparator(wchar_t c) { return c == L'/'; }

}  // namespace win::impl
