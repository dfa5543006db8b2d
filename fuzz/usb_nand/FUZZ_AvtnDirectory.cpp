// The directory at the start of a NAND aviation card's first block: the
// input is the card's capacity (4 bytes, little-endian), the erase block's
// size exponent (1 byte), the exponent of the bad-block table area's offset
// and length (1 byte) and the block's first bytes. A directory that reads
// must give offsets inside the card, in order, before the kept block, the
// base map and the serial number clear of the table's area, the serial
// number clear of the blocks the sends write, and come out of a rebuild
// with the same offsets and sizes in use.
#include "FUZZ_Support.h"

#include "USB_AvtnNandCardIntf.h"
#include "USB_Exception.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) {
        return 0;
    }
    const std::uint32_t capacity = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
    const std::uint32_t blockSize = std::uint32_t{1} << (data[4] % 32);
    const std::uint32_t table = std::uint32_t{1} << (data[5] % 32);
    const std::uint8_t* directory = data + 6;
    const std::size_t length = size - 6;
    usb::AvtnNandOffsets_t o{};
    try {
        o = usb::ReadDirectoryOffsets(directory, length, capacity, blockSize, table, table);
    } catch (const usb::AvtnDataCardUnknown_t&) {
        return 0;
    }
    const std::uint64_t serialEnd = std::uint64_t{o.serialNumber} + 4;
    const std::uint64_t tableEnd = std::uint64_t{table} * 2;
    const std::uint64_t written = o.baseMap < blockSize ? o.baseMap : o.baseMap / blockSize * blockSize;
    const std::uint64_t kept = usb::AvtnKeptBlock(capacity, blockSize);
    if (o.baseMap < usb::AvtnDirectorySize || o.baseMap > o.obstacle || o.obstacle > o.airport ||
        o.airport > o.terrain || o.terrain > kept || serialEnd > capacity ||
        (o.baseMap < tableEnd && table < o.obstacle) || (o.serialNumber < tableEnd && table < serialEnd) ||
        (o.serialNumber < kept + blockSize && written < serialEnd)) {
        std::abort();
    }
    const usb::AvtnDirectory_t rebuilt = usb::BuildDirectory(o, directory);
    const usb::AvtnNandOffsets_t again = usb::GetDirectoryOffsets(rebuilt.data());
    if (std::memcmp(&again, &o, sizeof o) != 0 || std::memcmp(rebuilt.data() + 100, directory + 100, 20) != 0) {
        std::abort();
    }
    return 0;
}
