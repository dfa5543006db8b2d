/*
 * Builds and recognises a copy of block 0 that doubles as a place to find the bad-block table.
 * Packing overlays the table's record on block 0's bytes, then the tag and a check value on the
 * end of the table area. Recognition goes in two steps, first the tag and then the check value
 * over the whole block. All of it works on byte vectors in memory; reading and writing the card is
 * left to the caller.
 */
#include "USB_Block0Copy.h"

#include "GLO_Exception.h"
#include "USB_BadBlockTable.h"
#include "USB_Bytes.h"

#include <algorithm>
#include <iterator>

namespace usb {

namespace {

constexpr std::uint8_t kTag[4] = {'B', '0', 'C', 'P'};
constexpr std::uint32_t kTrailer = 8;

std::uint32_t BlockSize(const CardGeometry_t& geometry) { return std::uint32_t{1} << geometry.blockSizeExponent; }

// Where the tag lies: the last 8 bytes of the table area.
std::uint32_t TrailerAt(const CardGeometry_t& geometry) { return geometry.bbtOffset + geometry.bbtLength - kTrailer; }

// Skips the four bytes at checkAt, so the result is the same before the value is stored and after.
std::uint32_t CheckValue(const std::vector<std::uint8_t>& copy, std::uint32_t checkAt) {
    std::uint32_t value = 2166136261u;
    for (std::uint32_t i = 0; i < copy.size(); ++i) {
        if (i < checkAt || i >= checkAt + 4) {
            value = (value ^ copy[i]) * 16777619u;
        }
    }
    return value;
}

}  // namespace

bool CanKeepBlock0Copy(const CardGeometry_t& geometry) {
    // Comes to 8 + 320 + 6 + 8 = 342 bytes, so the largest record ends before the tag begins.
    return geometry.bbtLength >= 8 + 2 * MaxBadBlocks + 6 + kTrailer &&
           std::uint64_t{geometry.bbtOffset} + geometry.bbtLength <= BlockSize(geometry);
}

std::vector<std::uint8_t> PackBlock0Copy(const std::vector<std::uint8_t>& block0,
                                         const std::vector<std::uint8_t>& record, const CardGeometry_t& geometry) {
    GLO_ASSERT(CanKeepBlock0Copy(geometry) && block0.size() == BlockSize(geometry) &&
               record.size() == geometry.bbtLength);
    std::vector<std::uint8_t> copy = block0;
    std::copy(record.begin(), record.end(), copy.begin() + geometry.bbtOffset);
    const std::uint32_t at = TrailerAt(geometry);
    std::copy(std::begin(kTag), std::end(kTag), copy.begin() + at);
    // Computed last, because the check value also covers the record and the tag.
    PutLittleEndian32(copy.data() + at + 4, CheckValue(copy, at + 4));
    return copy;
}

bool HasBlock0CopyTag(const std::vector<std::uint8_t>& bytes, const CardGeometry_t& geometry) {
    return CanKeepBlock0Copy(geometry) && bytes.size() == BlockSize(geometry) &&
           std::equal(std::begin(kTag), std::end(kTag), bytes.begin() + TrailerAt(geometry));
}

bool IsBlock0Copy(const std::vector<std::uint8_t>& bytes, const CardGeometry_t& geometry) {
    const std::uint32_t at = TrailerAt(geometry);
    // The tag test comes first because it also checks the geometry and size, without which the
    // offset could lie outside the bytes.
    return HasBlock0CopyTag(bytes, geometry) && GetLittleEndian32(bytes.data() + at + 4) == CheckValue(bytes, at + 4);
}

bool SameBlock0(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                const CardGeometry_t& geometry) {
    const std::uint32_t tableEnd = geometry.bbtOffset + geometry.bbtLength;
    GLO_ASSERT(a.size() == b.size() && a.size() >= tableEnd);
    return std::equal(a.begin(), a.begin() + geometry.bbtOffset, b.begin()) &&
           std::equal(a.begin() + tableEnd, a.end(), b.begin() + tableEnd);
}

}  // namespace usb
