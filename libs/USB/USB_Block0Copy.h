#pragma once
// A copy of a NAND aviation card's block 0 (directory, serial number, the
// base map's first bytes) kept in another erase block, so that a card pulled
// while block 0 is erased and written anew gets it back. The copy is block
// 0's bytes as they stand, but for the bad-block table's area, which holds
// the table's record (so that the table is found there too) and, in its last
// 8 bytes, the tag "B0CP" and an FNV-1a check value of every other byte of
// the copy. A copy cut short by a pull fails the check.

#include "USB_ChipTable.h"

#include <cstdint>
#include <vector>

namespace usb {

// Whether the geometry's table area has room for the largest record and the
// copy's 8 bytes; a card without it keeps no copy.
bool CanKeepBlock0Copy(const CardGeometry_t& geometry);

// The copy of block 0's bytes (one erase block), with the table's record
// (the table area's length) in its area. glo::Assert_t for sizes that are
// not those of the geometry, or a geometry without room for the copy.
std::vector<std::uint8_t> PackBlock0Copy(const std::vector<std::uint8_t>& block0,
                                         const std::vector<std::uint8_t>& record, const CardGeometry_t& geometry);

// Whether the bytes (one erase block) carry the tag of a copy; only
// IsBlock0Copy tells whether the copy is whole.
bool HasBlock0CopyTag(const std::vector<std::uint8_t>& bytes, const CardGeometry_t& geometry);
// Whether the bytes (one erase block) are a whole copy of block 0.
bool IsBlock0Copy(const std::vector<std::uint8_t>& bytes, const CardGeometry_t& geometry);

// Whether two images of block 0 (or copies) hold the same bytes outside
// the table's area.
bool SameBlock0(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                const CardGeometry_t& geometry);

}  // namespace usb
