#include "impl/DSK_Bytes.h"

namespace dsk::impl {

std::uint8_t ByteSum(const std::uint8_t* data, std::size_t count) {
    // A plain loop the compiler turns into vector additions; unsigned
    // wrap-around keeps the sum modulo 256.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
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
