#include "USB_Page512.h"

#include "USB_Exception.h"

#include <algorithm>
#include <bit>

namespace usb {

namespace {

// A flipped bit of spare byte i moves the code by (i + 1536) * 16, of data
// byte i by (i + 3072) * 16, plus 2k + 1 for bit k.
constexpr std::uint32_t kSpareBase512 = 1536;
constexpr std::uint32_t kDataBase512 = 3072;

void Accumulate512(std::uint32_t& a, const std::uint8_t* bytes, std::uint32_t size, std::uint32_t base) {
    const std::array<std::uint8_t, 256>& t = PageBitTable();
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t code = t[bytes[i]];
        a ^= std::uint32_t{code} << 28;
        if (code & 1) {
            a ^= i + base;
        }
    }
}

}  // namespace

Page512_t::Page512_t(const CardGeometry_t& geometry) : Page_t(geometry) {}

std::uint16_t Page512_t::Code(const std::uint8_t* data, std::uint32_t dataSize, const std::uint8_t* spare,
                              std::uint32_t spareSize) {
    std::uint32_t a = 0;
    Accumulate512(a, spare, spareSize, kSpareBase512);
    Accumulate512(a, data, dataSize, kDataBase512);
    const std::uint32_t q = std::rotl(a, 4);
    const std::uint32_t k = (std::rotl(a, 3) ^ (a >> 5)) & 0xFF;
    return static_cast<std::uint16_t>((q & 0xFFFF) ^ Parity(k));
}

void Page512_t::EncodeSpare(std::uint8_t* raw) const {
    std::uint8_t* spare = StartSpare(raw);
    if (spare == nullptr) {
        return;
    }
    const std::uint32_t p = GetPageSize();
    const std::uint32_t s = GetSpareSize();
    const std::uint16_t crc = Crc16(spare, s - 4, Crc16(raw, p));
    spare[s - 4] = static_cast<std::uint8_t>(crc);
    spare[s - 3] = static_cast<std::uint8_t>(crc >> 8);
    const std::uint16_t code = Code(raw, p, spare, s - 2);
    spare[s - 2] = static_cast<std::uint8_t>(code);
    spare[s - 1] = static_cast<std::uint8_t>(code >> 8);
}

bool Page512_t::CrcFails(const std::uint8_t* raw) const {
    const std::uint32_t p = GetPageSize();
    return Crc16(raw + p, GetSpareSize() - 2, Crc16(raw, p)) != 0;
}

bool Page512_t::HasError(const std::uint8_t* raw) const { return CrcFails(raw); }

void Page512_t::Correct(std::uint8_t* raw) const {
    const std::uint32_t p = GetPageSize();
    const std::uint32_t s = GetSpareSize();
    std::uint8_t* spare = raw + p;
    const std::uint16_t computed = Code(raw, p, spare, s - 2);
    const std::uint16_t stored = static_cast<std::uint16_t>(spare[s - 2] | (spare[s - 1] << 8));
    const std::uint32_t syndrome = computed ^ stored;
    if (syndrome != 0) {
        if (Parity(syndrome) == 0) {
            throw PageCorrupted_t(__FILE__, __LINE__, GetCounter());
        }
        std::uint8_t* byte = nullptr;
        if (syndrome >= 0xC000 && syndrome / 16 - kDataBase512 < p) {
            byte = raw + (syndrome / 16 - kDataBase512);
        } else if (syndrome >= 0x6000 && syndrome < 0xC000 && syndrome / 16 - kSpareBase512 < s - 2) {
            byte = spare + (syndrome / 16 - kSpareBase512);
        }
        // Otherwise the flipped bit lies in the stored code itself.
        if (byte != nullptr) {
            FlipNamedBit(byte, syndrome);
        }
    }
    // A page whose code agrees while its CRC still fails has more damage than
    // the code can see; it is not passed on as good data.
    if (CrcFails(raw)) {
        throw PageCorrupted_t(__FILE__, __LINE__, GetCounter());
    }
}

}  // namespace usb
