#include "impl/DSK_Bytes.h"

#include <cstring>

namespace dsk::impl {

std::uint8_t ByteSum(const std::uint8_t* data, std::size_t count) {
    // Eight bytes at a time in four 16-bit lanes per half; only each lane's
    // low byte matters, so the lanes are cut back to it before they can carry.
    constexpr std::uint64_t low = 0x00FF00FF00FF00FFull;
    std::uint64_t even = 0;
    std::uint64_t odd = 0;
    std::size_t i = 0;
    while (i + 8 <= count) {
        for (int n = 0; n < 128 && i + 8 <= count; ++n, i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            even += word & low;
            odd += (word >> 8) & low;
        }
        even &= low;
        odd &= low;
    }
    std::uint32_t sum = 0;
    for (int shift = 0; shift < 64; shift += 16) {
        sum += static_cast<std::uint32_t>((even >> shift) & 0xFF) + static_cast<std::uint32_t>((odd >> shift) & 0xFF);
    }
    for (; i < count; ++i) {
        sum += data[i];
    }
    return static_cast<std::uint8_t>(sum);
}

void Scramble(std::uint8_t* data, std::size_t count, std::uint8_t key) {
    for (std::size_t i = 0; i < count; ++i) {
        data[i] ^= key;
    }
}

}  // namespace dsk::impl
