/*
 * Computes CRC-32 a byte at a time from a table built on first use.
 */
#include "impl/TDB_Crc32.h"

#include <array>

namespace tdb::impl {

namespace {

const std::array<std::uint32_t, 256>& Table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t value = i;
            // Entry 128 shifts down to 1 in seven steps, and the eighth makes it 0xEDB88320.
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            }
            entries[i] = value;
        }
        return entries;
    }();
    return table;
}

}  // namespace

void Crc32_t::Add(const std::uint8_t* bytes, std::size_t count) {
    const std::array<std::uint32_t, 256>& table = Table();
    // The running value carries over between calls, so a file may be added in chunks.
    std::uint32_t crc = m_register;
    for (std::size_t i = 0; i < count; ++i) {
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    m_register = crc;
}

}  // namespace tdb::impl
