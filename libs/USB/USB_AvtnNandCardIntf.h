#pragma once
// The kinds of NAND aviation card: where a card keeps its regions and its
// serial number, and the 120-byte directory at the start of its first block
// that names the regions and records how much of each is in use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace usb {

class AvtnNandDataCard_t;

// The region numbers the aviation targets use.
inline constexpr std::uint32_t BaseMapRegion = 3;
inline constexpr std::uint32_t ObstacleRegion = 39;
inline constexpr std::uint32_t AirportRegion = 40;
inline constexpr std::uint32_t TerrainRegion = 33;

inline constexpr std::uint32_t AvtnDirectorySize = 120;

// Logical byte offsets of a card's regions and of its serial number.
struct AvtnNandOffsets_t {
    std::uint32_t baseMap;
    std::uint32_t obstacle;
    std::uint32_t airport;
    std::uint32_t terrain;
    std::uint32_t serialNumber;
};

using AvtnDirectory_t = std::array<std::uint8_t, AvtnDirectorySize>;

// The fixed layout of the 128 MB card.
inline constexpr AvtnNandOffsets_t AvtnNand128Offsets = {1024, 0xA00000, 0x1200000, 0x1E00000, 502};

// The offsets of a directory (bytes 80 to 99), as stored.
AvtnNandOffsets_t GetDirectoryOffsets(const std::uint8_t* directory);

// The logical start of the erase block a NAND aviation card keeps out of
// every region's room for a copy of its block 0: its last whole block
// within the capacity (0, no block, for a card of fewer than two).
std::uint32_t AvtnKeptBlock(std::uint32_t capacity, std::uint32_t blockSize);

// The offsets of a 256 MB card's directory, checked against the card: the
// four regions in ascending order past the directory and before the kept
// block,
// each but the base map starting on an erase block (the base map may start
// inside one), the base map's room clear of the bad-block table's area in
// block 0 (table offset and length), and the serial number's four bytes
// past the directory, within capacity and inside one erase block, clear of
// the table's area and of every block the regions' sends write: the
// regions' rooms, the base map's first block when that is not block 0, and
// the kept block. An unwritten directory (all ones) or any other unusable
// one, or fewer than 120 bytes, raises usb::AvtnDataCardUnknown_t.
AvtnNandOffsets_t ReadDirectoryOffsets(const std::uint8_t* directory, std::size_t length, std::uint32_t capacity,
                                       std::uint32_t blockSize, std::uint32_t tableOffset,
                                       std::uint32_t tableLength);

// A fresh directory: the five names zero-padded, the kind's offsets, and the
// sizes in use (bytes 100 to 119) taken over from the one on the card.
AvtnDirectory_t BuildDirectory(const AvtnNandOffsets_t& offsets, const std::uint8_t* current);

// Byte of the directory where a region's size in use is kept; raises
// usb::AvtnRegionInvalid_t for a number that is no region of the card.
std::uint32_t RegionSizeField(std::uint32_t region);

// A serial number is valid unless 0, all ones, or the bytes "0607" as stored.
bool IsValidSerialNumber(std::uint32_t value);

// A new valid serial number, from a generator seeded once per process from
// the system's random source.
std::uint32_t NewSerialNumber();
// Test hook: seeds the generator anew, so a test sees a known sequence.
void SeedSerialNumbers(std::uint32_t seed);

// The kind object of a NAND aviation card: its offsets, and how it finds
// (or gives) the card's serial number. Holds the card, not owned.
class AvtnNandCardIntf_t {
public:
    virtual ~AvtnNandCardIntf_t() = default;
    AvtnNandCardIntf_t(const AvtnNandCardIntf_t&) = delete;
    AvtnNandCardIntf_t& operator=(const AvtnNandCardIntf_t&) = delete;

    // The card's serial number; a card without a valid one is given one.
    virtual std::uint32_t GetSerialNumber() = 0;

    const AvtnNandOffsets_t& GetOffsets() const { return m_offsets; }

protected:
    AvtnNandCardIntf_t(AvtnNandDataCard_t& card, const AvtnNandOffsets_t& offsets)
        : m_card(card), m_offsets(offsets) {}

    AvtnNandDataCard_t& m_card;
    AvtnNandOffsets_t m_offsets;
};

// Kind 1: fixed offsets, the serial number at 502, an older place of it at
// 0x7EC0000.
class AvtnNandCard128_t : public AvtnNandCardIntf_t {
public:
    // Where cards of an earlier layout kept the serial number.
    static constexpr std::uint32_t FormerSerialNumberOffset = 0x7EC0000;

    explicit AvtnNandCard128_t(AvtnNandDataCard_t& card);
    std::uint32_t GetSerialNumber() override;
};

// Kind 2: the offsets of the directory on the card, read once here.
class AvtnNandCard256_t : public AvtnNandCardIntf_t {
public:
    explicit AvtnNandCard256_t(AvtnNandDataCard_t& card);
    std::uint32_t GetSerialNumber() override;
};

}  // namespace usb
