/*
 * Protects a 2048-byte page and the first 60 bytes of its spare with a 32-bit code that can locate
 * one flipped bit. Encoding fills the spare first and computes the code last, over what it has
 * just written. Checking recomputes the code, and correcting reads the XOR of computed and stored
 * code, the syndrome, as a bit address.
 */
#include "USB_Page2048.h"

#include "GLO_Exception.h"
#include "USB_Bytes.h"
#include "USB_Exception.h"

#include <algorithm>
#include <bit>

namespace usb {

namespace {

constexpr std::uint32_t kSpareBase2048 = 0x6000000;
constexpr std::uint32_t kDataBase2048 = 0xC000000;
constexpr std::uint32_t kCoveredSpare = 60;
constexpr std::uint32_t kFoldChunkSize = 16;

// The low four bits of a collect t, the bits above them the positions of the bytes with odd
// parity. The two bases keep spare and data positions in separate ranges.
void Accumulate2048(std::uint32_t& a, const std::uint8_t* bytes, std::uint32_t size, std::uint32_t base) {
    const std::array<std::uint8_t, 256>& t = PageBitTable();
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t code = t[bytes[i]];
        a ^= code;
        if (code & 1) {
            a ^= (i + base) << 4;
        }
    }
}

}  // namespace

Page2048_t::Page2048_t(const CardGeometry_t& geometry) : Page_t(geometry) {
    // A formatted spare must hold the code at its end.
    GLO_ASSERT(GetSpareSize() < 8 || GetSpareSize() >= kCoveredSpare + 4);
}

std::uint32_t Page2048_t::Code(const std::uint8_t* data, std::uint32_t dataSize, const std::uint8_t* spare,
                               std::uint32_t spareSize) {
    std::uint32_t a = 0;
    Accumulate2048(a, spare, spareSize, kSpareBase2048);
    Accumulate2048(a, data, dataSize, kDataBase2048);
    // Bit 0 takes in the parity of bits 1 to 31, so the whole code has the parity of the covered
    // bytes. One flip then gives a syndrome of odd parity, two flips an even one.
    const std::uint32_t b = (a >> 1) ^ (a >> 17);
    return a ^ Parity(((b >> 8) ^ b) & 0xFF);
}

void Page2048_t::EncodeSpare(std::uint8_t* raw) const {
    std::uint8_t* spare = StartSpare(raw);
    if (spare == nullptr) {
        return;
    }
    const std::uint32_t p = GetPageSize();
    spare[3] = 1;
    const std::array<std::uint8_t, 256>& t = PageBitTable();
    for (std::uint32_t chunk = 0; chunk < p / kFoldChunkSize; ++chunk) {
        std::uint8_t folded = 0;
        for (std::uint32_t i = 0; i < kFoldChunkSize; ++i) {
            folded ^= raw[chunk * kFoldChunkSize + i];
        }
        // Chunk 10 goes to bit 2 of spare byte 5. The OR relies on StartSpare having cleared the
        // spare.
        spare[4 + chunk / 8] |= static_cast<std::uint8_t>((t[folded] & 1) << (chunk % 8));
    }
    PutLittleEndian32(spare + kCoveredSpare, Code(raw, p, spare, kCoveredSpare));
}

bool Page2048_t::HasError(const std::uint8_t* raw) const {
    const std::uint8_t* spare = raw + GetPageSize();
    return Code(raw, GetPageSize(), spare, kCoveredSpare) != GetLittleEndian32(spare + kCoveredSpare);
}

void Page2048_t::Correct(std::uint8_t* raw) const {
    const std::uint32_t p = GetPageSize();
    std::uint8_t* spare = raw + p;
    const std::uint32_t syndrome = Code(raw, p, spare, kCoveredSpare) ^ GetLittleEndian32(spare + kCoveredSpare);
    if (syndrome == 0) {
        return;
    }
    if (Parity(syndrome) == 0) {
        throw PageCorrupted_t(__FILE__, __LINE__, GetCounter());
    }
    // A flip of bit 3 in data byte 5 gives 0xC0000057: position 5 above the base, bit 3 in bits 1
    // to 3. A flip in the stored code, such as 0x80000000, names no byte and leaves the page
    // alone.
    std::uint8_t* byte = nullptr;
    if (syndrome >= 0xC0000000u && syndrome / 16 - kDataBase2048 < p) {
        byte = raw + (syndrome / 16 - kDataBase2048);
    } else if (syndrome >= 0x60000000u && syndrome < 0xC0000000u && syndrome / 16 - kSpareBase2048 < kCoveredSpare) {
        byte = spare + (syndrome / 16 - kSpareBase2048);
    }
    if (byte != nullptr) {
        FlipNamedBit(byte, syndrome);
    }
}

}  // namespace usb
