#pragma once
// Bit arithmetic that stays defined for any count a damaged file gives.

#include <cstdint>

namespace mdb::detail {

// value << n, 0 for n of 32 or more.
inline std::uint32_t ShiftLeft(std::uint32_t value, std::uint32_t n) { return n >= 32 ? 0 : value << n; }

// The top n bits of value, as a number (n from 0 to 32).
inline std::uint32_t Top(std::uint32_t value, std::uint32_t n) { return n == 0 ? 0 : value >> (32 - n); }

// The low n bits set (n from 0 to 32).
inline std::uint32_t Mask(std::uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

}  // namespace mdb::detail
