#pragma once
// Paths between the program's wide text and the system's bytes (private to
// the WIN module): file names are UTF-8 on the system side.

#include "GLO_String.h"

#include <string>

namespace win::impl {

inline std::string NativePath(const std::wstring& path) { return glo::WideToNarrow(path, glo::Utf8CodePage); }

// Bytes that are no UTF-8 become U+FFFD.
inline std::wstring WidePath(const std::string& path) { return glo::NarrowToWide(path, glo::Utf8CodePage, true); }

// Only "/": a backslash is an ordinary character of a file name here.
inline bool IsSeparator(wchar_t c) { return c == L'/'; }

}  // namespace win::impl
