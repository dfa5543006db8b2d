#include "USB_AvtnNandCardIntf.h"

#include "USB_Bytes.h"
#include "USB_Exception.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>

namespace usb {

namespace {

constexpr std::size_t kNameSize = 16;
constexpr const char* kNames[] = {"basemap.bin", "obstacle.odb", "airport.adb", "terrain.tdb", "esn.txt"};
constexpr std::size_t kOffsetsAt = 80;
constexpr std::size_t kSizesAt = 100;

[[noreturn]] void UnusableDirectory(const char* file, unsigned line) {
    throw AvtnDataCardUnknown_t(file, line, L"Unknown aviation data card: its directory gives no usable offsets");
}

// Fifteen-bit values through a 98-entry shuffle table, four bytes a serial
// number. The source is seeded from the system's random source: cards set up
// in the same second must not get the same number.
class SerialGenerator_t {
public:
    SerialGenerator_t() { Seed(std::random_device()()); }

    void Seed(std::uint32_t seed) {
        m_source.seed(seed);
        for (int pass = 0; pass < 2; ++pass) {
            for (std::uint32_t& entry : m_table) {
                entry = Next15();
            }
        }
        m_last = Next15();
    }

    std::uint32_t Draw() {
        for (;;) {
            std::uint32_t candidate = 0;
            for (int i = 0; i < 4; ++i) {
                candidate |= std::uint32_t{Byte()} << (8 * i);
            }
            if (IsValidSerialNumber(candidate)) {
                return candidate;
            }
        }
    }

private:
    std::uint32_t Next15() { return static_cast<std::uint32_t>(m_source() & 0x7FFF); }

    std::uint8_t Byte() {
        const std::size_t k = m_last * m_table.size() / 32768;
        m_last = m_table[k];
        m_table[k] = Next15();
        return static_cast<std::uint8_t>(m_last >> 7);
    }

    std::mt19937 m_source;
    std::array<std::uint32_t, 98> m_table{};
    std::uint32_t m_last = 0;
};

std::mutex g_generatorLock;

SerialGenerator_t& Generator() {
    static SerialGenerator_t generator;
    return generator;
}

}  // namespace

AvtnNandOffsets_t GetDirectoryOffsets(const std::uint8_t* directory) {
    const std::uint8_t* at = directory + kOffsetsAt;
    return {GetLittleEndian32(at), GetLittleEndian32(at + 4), GetLittleEndian32(at + 8), GetLittleEndian32(at + 12), GetLittleEndian32(at + 16)};
}

std::uint32_t AvtnKeptBlock(std::uint32_t capacity, std::uint32_t blockSize) {
    const std::uint32_t whole = capacity / blockSize;
    return whole >= 2 ? (whole - 1) * blockSize : 0;
}

AvtnNandOffsets_t ReadDirectoryOffsets(const std::uint8_t* directory, std::size_t length, std::uint32_t capacity,
                                       std::uint32_t blockSize, std::uint32_t tableOffset,
                                       std::uint32_t tableLength) {
    if (length < AvtnDirectorySize || blockSize < 4) {
        UnusableDirectory(__FILE__, __LINE__);
    }
    const AvtnNandOffsets_t o = GetDirectoryOffsets(directory);
    // 64-bit sums: an offset near 4 GB must not wrap into range.
    const std::uint64_t serialEnd = std::uint64_t{o.serialNumber} + 4;
    const std::uint64_t tableEnd = std::uint64_t{tableOffset} + tableLength;
    // The rooms end before the kept block (the terrain's at its start).
    const std::uint32_t kept = AvtnKeptBlock(capacity, blockSize);
    const bool regionsInOrder = o.baseMap >= AvtnDirectorySize && o.baseMap <= o.obstacle &&
                                o.obstacle <= o.airport && o.airport <= o.terrain && o.terrain <= kept;
    // A region is written in whole erase blocks, the bytes before its start
    // kept: the next one must begin on a block, or writing this one would
    // erase the other's first bytes.
    const bool regionsOnBlocks =
        o.obstacle % blockSize == 0 && o.airport % blockSize == 0 && o.terrain % blockSize == 0;
    // Every write of block 0 keeps the table in its area: base map bytes
    // there would never hold.
    const bool baseMapClear = o.obstacle <= tableOffset || tableEnd <= o.baseMap;
    // The serial number stays only where no send writes: a send erases the
    // region's room (from the whole of the base map's first block on, but for
    // block 0, whose other bytes every rewrite keeps) and the kept block
    // takes the copy of block 0 - all up to the card's last whole block.
    const std::uint64_t written = o.baseMap < blockSize ? o.baseMap : o.baseMap / blockSize * blockSize;
    const std::uint64_t writtenEnd = std::uint64_t{capacity} / blockSize * blockSize;
    const bool serialInPlace = o.serialNumber >= AvtnDirectorySize && serialEnd <= capacity &&
                               o.serialNumber % blockSize <= blockSize - 4 &&
                               (serialEnd <= tableOffset || tableEnd <= o.serialNumber) &&
                               (serialEnd <= written || o.serialNumber >= writtenEnd);
    if (!regionsInOrder || !regionsOnBlocks || !baseMapClear || !serialInPlace) {
        UnusableDirectory(__FILE__, __LINE__);
    }
    return o;
}

AvtnDirectory_t BuildDirectory(const AvtnNandOffsets_t& offsets, const std::uint8_t* current) {
    AvtnDirectory_t directory{};
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        std::memcpy(directory.data() + i * kNameSize, kNames[i], std::strlen(kNames[i]));
    }
    std::uint8_t* at = directory.data() + kOffsetsAt;
    for (const std::uint32_t offset :
         {offsets.baseMap, offsets.obstacle, offsets.airport, offsets.terrain, offsets.serialNumber}) {
        PutLittleEndian32(at, offset);
        at += 4;
    }
    std::copy(current + kSizesAt, current + AvtnDirectorySize, directory.begin() + kSizesAt);
    return directory;
}

std::uint32_t RegionSizeField(std::uint32_t region) {
    switch (region) {
    case BaseMapRegion: return 100;
    case ObstacleRegion: return 104;
    case AirportRegion: return 108;
    case TerrainRegion: return 112;
    default: throw AvtnRegionInvalid_t(__FILE__, __LINE__, region);
    }
}

bool IsValidSerialNumber(std::uint32_t value) { return value != 0 && value != 0xFFFFFFFF && value != 0x37303630; }

std::uint32_t NewSerialNumber() {
    std::lock_guard<std::mutex> lock(g_generatorLock);
    return Generator().Draw();
}

void SeedSerialNumbers(std::uint32_t seed) {
    std::lock_guard<std::mutex> lock(g_generatorLock);
    Generator().Seed(seed);
}

}  // namespace usb
