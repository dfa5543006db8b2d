#pragma once
// Paths between the program's wide text and the file system: the one place
// where one becomes the other. File names are UTF-8 on the system side,
// whatever the user's locale. A name the system holds may be any bytes: each
// byte that is no UTF-8 travels through wide text as a reserved character and
// is restored on the way back, so every name comes back exactly. The standard
// library's own conversions (std::filesystem::path made from wide text,
// path::wstring()) go through the "C" locale and fail on every letter beyond
// ASCII, so no other code makes them (tests/sources checks that).

#include <filesystem>
#include <string>
#include <string_view>

namespace win {

std::filesystem::path HostPath(std::wstring_view path);

// A byte b that is no UTF-8 becomes U+DC00 + b (U+DC80..U+DCFF, which no
// UTF-8 decodes to); HostPath gives it back as b.
std::wstring WidePath(const std::filesystem::path& path);

}  // namespace win
