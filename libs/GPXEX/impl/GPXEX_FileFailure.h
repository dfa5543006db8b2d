#pragma once
// What goes wrong while a file is read or imported is that file's failure,
// also an allocation that fails: one value of a file may be as large as the
// memory at hand, and the callers report a file's failures by its name.

#include "GPXEX_DocumentIntf.h"

#include <new>
#include <utility>

namespace gpxex::impl {

[[noreturn]] void ThrowOutOfMemory(const char* file, unsigned line);

// Runs the reading or import of a file; std::bad_alloc becomes
// gpxex::Exception_t.
template <typename Call_t>
decltype(auto) ForFile(Call_t&& call) {
    try {
        return std::forward<Call_t>(call)();
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(__FILE__, __LINE__);
    }
}

}  // namespace gpxex::impl
