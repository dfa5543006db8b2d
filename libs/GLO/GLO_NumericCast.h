#pragma once
// Checked narrowing: a value that does not fit raises OutOfRange_t at the
// caller's place and leaves the destination unchanged.

#include "GLO_Exception.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace glo {

template <typename To, typename From>
To NumericCast(From value, To& destination, const char* file, unsigned line) {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (!std::in_range<To>(value)) {
        throw OutOfRange_t(file, line, std::wstring());
    }
    destination = static_cast<To>(value);
    return destination;
}

inline std::uint16_t NarrowToUShort(std::uint32_t value, std::uint16_t& destination, const char* file,
                                    unsigned line) {
    return NumericCast<std::uint16_t>(value, destination, file, line);
}

inline std::uint32_t NarrowToUInt(std::uint64_t value, std::uint32_t& destination, const char* file,
                                  unsigned line) {
    return NumericCast<std::uint32_t>(value, destination, file, line);
}

// "unsigned long" of the program's 32-bit origin: always 32 bits wide.
inline std::uint32_t NarrowToULong(std::uint64_t value, std::uint32_t& destination, const char* file,
                                   unsigned line) {
    return NumericCast<std::uint32_t>(value, destination, file, line);
}

}  // namespace glo
