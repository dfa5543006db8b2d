// The directory at the start of a NAND aviation card's first block: the
// input is the card's capacity (4 bytes, little-endian), the erase block's
// size exponent (1 byte) and the block's first bytes. A directory that reads
// must give offsets inside the card, in order, and come out of a rebuild
// with the same offsets and sizes in use.
#include "FUZZ_Support.h"

#include "USB_AvtnNandCardIntf.h"
#include "USB_Exception.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const std::uint32_t capacity = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
    const std::uint32_t blockSize = std::uint32_t{1} << (data[4] % 32);
    const std::uint8_t* directory = data + 5;
    const std::size_t length = size - 5;
    usb::AvtnNandOffsets_t o{};
    try {
        o = usb::ReadDirectoryOffsets(directory, length, capacity, blockSize);
    } catch (const usb::AvtnDataCardUnknown_t&) {
        return 0;
    }
    if (o.baseMap < usb::AvtnDirectorySize || o.baseMap > o.obstacle || o.obstacle > o.airport ||
        o.airport > o.terrain || o.terrain > capacity || std::uint64_t{o.serialNumber} + 4 > capacity) {
        std::abort();
    }
    const usb::AvtnDirectory_t rebuilt = usb::BuildDirectory(o, directory);
    const usb::AvtnNandOffsets_t again = usb::GetDirectoryOffsets(rebuilt.data());
    if (std::memcmp(&again, &o, sizeof o) != 0 || std::memcmp(rebuilt.data() + 100, directory + 100, 20) != 0) {
        std::abort();
    }
    return 0;
}
