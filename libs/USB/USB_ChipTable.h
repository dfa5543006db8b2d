#pragma once
// The chip table: the geometry of each flash chip a card may carry, by its
// manufacturer and device codes. Constants only, so that a program that needs
// no more than a card's size (the card-image tool) takes it without linking
// the card driver.

#include <array>
#include <cstdint>
#include <optional>

namespace usb {

struct CardGeometry_t {
    std::uint16_t deviceSizeExponent;  // a chip holds 2^n bytes
    std::uint8_t blockSizeExponent;    // an erase block holds 2^n data bytes
    std::uint8_t pageSizeExponent;     // a page holds 2^n data bytes; 0 for NOR chips
    std::uint8_t spareSize;            // spare bytes per page
    std::uint8_t eraseAddressBytes;
    std::uint8_t readWriteAddressBytes;
    std::uint8_t readFlag;             // 0: reads set bit 31 of their page length
    std::uint32_t bbtOffset;           // bad-block table record inside its erase block
    std::uint32_t bbtLength;

    // Geometries are the same chip shape when the first seven fields agree;
    // where the bad-block table lies does not count.
    friend constexpr bool operator==(const CardGeometry_t& a, const CardGeometry_t& b) {
        return a.deviceSizeExponent == b.deviceSizeExponent && a.blockSizeExponent == b.blockSizeExponent &&
               a.pageSizeExponent == b.pageSizeExponent && a.spareSize == b.spareSize &&
               a.eraseAddressBytes == b.eraseAddressBytes && a.readWriteAddressBytes == b.readWriteAddressBytes &&
               a.readFlag == b.readFlag;
    }
};

// A chip table key: no manufacturer means any manufacturer.
struct ChipKey_t {
    std::optional<std::uint8_t> manufacturer;
    std::uint8_t device;
};

struct ChipTableEntry_t {
    ChipKey_t key;
    CardGeometry_t geometry;
};

// Entries 1 to 15 are NAND chips, 16 to 20 NOR chips. The code names a row by
// its key (ChipGeometry below); only the tests count rows by their number.
inline constexpr std::array<ChipTableEntry_t, 20> ChipTable = {{
    {{std::nullopt, 0xEA}, {21, 12, 8, 8, 2, 3, 1, 512, 512}},
    {{std::nullopt, 0xE5}, {22, 13, 9, 16, 2, 3, 1, 512, 512}},
    {{std::nullopt, 0xE3}, {22, 13, 9, 16, 2, 3, 1, 512, 512}},
    {{std::nullopt, 0xE6}, {23, 13, 9, 16, 2, 3, 1, 512, 512}},
    {{std::nullopt, 0x73}, {24, 14, 9, 16, 2, 3, 1, 512, 512}},
    {{0x20, 0x73}, {24, 14, 9, 16, 2, 3, 0, 512, 512}},
    {{std::nullopt, 0x75}, {25, 14, 9, 16, 2, 3, 1, 512, 512}},
    {{0x20, 0x75}, {25, 14, 9, 16, 2, 3, 0, 512, 512}},
    {{std::nullopt, 0x76}, {26, 14, 9, 16, 3, 4, 1, 512, 512}},
    {{0x20, 0x76}, {26, 14, 9, 16, 3, 4, 0, 512, 512}},
    {{std::nullopt, 0x79}, {27, 14, 9, 16, 3, 4, 1, 512, 512}},
    {{std::nullopt, 0xF1}, {27, 17, 11, 64, 2, 4, 0, 2048, 2048}},
    {{std::nullopt, 0xDA}, {28, 17, 11, 64, 3, 5, 0, 2048, 2048}},
    {{std::nullopt, 0xDC}, {29, 17, 11, 64, 3, 5, 0, 2048, 2048}},
    {{std::nullopt, 0xD3}, {30, 17, 11, 64, 3, 5, 0, 2048, 2048}},
    {{std::nullopt, 0x19}, {17, 16, 0, 0, 0, 4, 1, 512, 512}},
    {{0x89, 0xA2}, {20, 16, 0, 0, 0, 4, 1, 512, 512}},
    {{0x89, 0xAA}, {21, 16, 0, 0, 0, 4, 1, 512, 512}},
    {{0x01, 0xAD}, {21, 16, 0, 0, 0, 4, 1, 512, 512}},
    {{0x01, 0x41}, {22, 16, 0, 0, 0, 4, 1, 512, 512}},
}};

// The geometry of a table entry by its number, 1 to 20, as the rows stand.
constexpr const CardGeometry_t& ChipTableGeometry(unsigned number) { return ChipTable.at(number - 1).geometry; }

// The geometry of the entry of exactly this key, at compile time. The chips
// the code names are named by their key, not by where their row stands, so
// that a row put between others moves none of them; a key that no row has
// does not compile.
consteval const CardGeometry_t& ChipGeometry(const ChipKey_t& key) {
    for (const ChipTableEntry_t& entry : ChipTable) {
        if (entry.key.manufacturer == key.manufacturer && entry.key.device == key.device) {
            return entry.geometry;
        }
    }
    throw "the chip table has no entry of this key";
}

// The reference chips of the aviation card kinds (USB_CardGeometry.h): a
// card whose geometry is one of theirs is of their kind.
inline constexpr ChipKey_t Nand128AviationCardChip = {std::nullopt, 0x79};  // 128 MB, 512-byte pages
inline constexpr ChipKey_t Nand256AviationCardChip = {std::nullopt, 0xDA};  // 256 MB, 2048-byte pages
inline constexpr ChipKey_t OtherNorCardChips[] = {
    {std::nullopt, 0x19}, {0x89, 0xA2}, {0x89, 0xAA}, {0x01, 0xAD}};  // 128 KB to 2 MB
// The chip of the NOR aviation card, a card of one chip, and the bytes it
// holds: the flight plan card image is built to fit it.
inline constexpr ChipKey_t NorAviationCardChip = {0x01, 0x41};
inline constexpr std::uint32_t NorAviationCardBytes = std::uint32_t{1}
                                                      << ChipGeometry(NorAviationCardChip).deviceSizeExponent;

}  // namespace usb
