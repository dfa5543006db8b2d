#pragma once
// Services of the handheld beside the PDA program's records: free space of a
// folder and the size texts the settings pane shows.

#include "GLO_Optional.h"

#include <cstdint>
#include <string>

namespace ppd {

// The free bytes of a folder on the handheld, as the PDA program reports
// them; empty when the call fails or the reply is not 8 bytes.
// ppd::MemoryOverflow_t passes through.
glo::Optional_t<std::uint64_t> GetDiskFreeSpace(const std::wstring& folder);

// "999 KB", "0.98 MB", "10.0 MB": kilobytes rounded below 1000, then
// megabytes with two decimals below 10000 KB and one above.
std::wstring FormatByteCount(std::uint64_t bytes);

}  // namespace ppd
