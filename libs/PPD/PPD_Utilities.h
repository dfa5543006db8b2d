#pragma once
// Services of the handheld beside the PDA program's records: folders, free
// space of a folder and the size texts the settings pane shows.

#include "GLO_Optional.h"

#include <cstdint>
#include <string>

namespace ppd {

// The free bytes of a folder on the handheld, as the PDA program reports
// them; empty when the call fails or the reply is not 8 bytes.
// ppd::MemoryOverflow_t passes through.
glo::Optional_t<std::uint64_t> GetDiskFreeSpace(const std::wstring& folder);

// Creates the folder on the handheld: true when created, false when it
// was there already; any other failure is ppd::Error_t. The path must not
// be empty.
bool CreateDirectory(const std::wstring& path);
// Creates every folder along the path (a backslash or slash between names); true
// when at least one was new. A path without a separator creates nothing.
bool CreatePath(const std::wstring& path);

// "999 KB", "0.98 MB", "10.0 MB": kilobytes rounded below 1000, then
// megabytes with two decimals below 10000 KB and one above.
std::wstring FormatByteCount(std::uint64_t bytes);

}  // namespace ppd
