#pragma once
// Rewriting a file safely (private to the WIN module).

#include "WIN_File.h"

#include <functional>
#include <string>

namespace win::impl {

// Writes a file anew through a temporary file in the same folder that is
// renamed over it once complete: until then the old content stays whole, and
// a failure leaves it untouched. The new file keeps the old one's permissions.
// Failures: win::FileError_t naming the path.
void ReplaceFile(const std::wstring& path, const std::function<void(File_t& file)>& write);

}  // namespace win::impl
