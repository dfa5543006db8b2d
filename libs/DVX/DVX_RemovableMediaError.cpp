/*
 * Both constructors only pass on to win::Error_t; the type itself lets drive failures be caught
 * apart.
 */
#include "DVX_RemovableMediaError.h"

namespace dvx {

RemovableMediaDeviceError_t::RemovableMediaDeviceError_t(const char* file, unsigned line) : win::Error_t(file, line) {}

RemovableMediaDeviceError_t::RemovableMediaDeviceError_t(const char* file, unsigned line, std::uint32_t code)
    : win::Error_t(file, line, code) {}

}  // namespace dvx
