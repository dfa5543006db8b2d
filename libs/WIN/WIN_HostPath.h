#pragma once
// Paths between the program's wide text and the file system: the one place
// where one becomes the other. File names are UTF-8 on the system side,
// whatever the user's locale. The standard library's own conversions
// (std::filesystem::path made from wide text, path::wstring()) go through the
// "C" locale and fail on every letter beyond ASCII, so no other code makes
// them (tests/sources checks that).

#include <filesystem>
#include <string>
#include <string_view>

namespace win {

std::filesystem::path HostPath(std::wstring_view path);

// Bytes that are no UTF-8 become U+FFFD.
std::wstring WidePath(const std::filesystem::path& path);

}  // namespace win
