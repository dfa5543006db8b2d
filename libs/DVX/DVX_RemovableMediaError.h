#pragma once
// The failure of a file operation on a removable drive or on a temporary file
// of its transfer, with the Windows code of the cause.

#include "WIN_Error.h"

#include <cstdint>

namespace dvx {

class RemovableMediaDeviceError_t : public win::Error_t {
public:
    // Takes the calling thread's last error.
    RemovableMediaDeviceError_t(const char* file, unsigned line);
    RemovableMediaDeviceError_t(const char* file, unsigned line, std::uint32_t code);
};

}  // namespace dvx
