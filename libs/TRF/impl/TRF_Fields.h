#pragma once
// Field readers the traffic file's records and its reader share.

#include "MDB_pub_lib_eplt.h"

#include <cstdint>

namespace trf {

// The largest position a traffic file's offsets can hold.
inline constexpr std::uint64_t kLastPosition = 0xFFFFFFFFull;

// n bits (0 to 32); false when the data has ended.
inline bool ReadBits(MDB_bit_buffer_type& bits, std::uint32_t n, std::uint32_t& value) {
    value = 0;
    return n == 0 || MDB_bitbuf_read_bits(&bits, &value, n) == MDB_OK;
}

// The width of the second extension field, from the header's flags.
inline std::uint32_t Ex2Width(const MDB_trf_type& trf) { return (trf.header_flags >> 2) & 0x1F; }

}  // namespace trf
