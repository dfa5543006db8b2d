#pragma once
// The display names of drive types (private to AFX).

#include <cstdint>

namespace afx::impl {

// The number of the string that names a drive type (4122 to 4127).
std::uint32_t TypeNameNumber(std::uint32_t type);

}  // namespace afx::impl
