#pragma once
// The standard CRC-32 (reflected polynomial 0x04C11DB7, initial value and
// final complement 0xFFFFFFFF) that guards product files.

#include <cstddef>
#include <cstdint>

namespace tdb::impl {

class Crc32_t {
public:
    void Add(const std::uint8_t* bytes, std::size_t count);
    std::uint32_t GetValue() const { return ~m_register; }

private:
    std::uint32_t m_register = 0xFFFFFFFF;
};

inline std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    Crc32_t crc;
    crc.Add(bytes, count);
    return crc.GetValue();
}

}  // namespace tdb::impl
