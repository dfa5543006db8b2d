#pragma once
// The page format of 256- and 512-byte pages (S spare bytes, formatted when S
// is at least 8): page number in bytes 0-2, zeros, the CRC-16 of the data and
// spare bytes 0 to S-5 at S-4, and a 16-bit error-correcting code of the
// data and spare bytes 0 to S-3 at S-2, all little-endian.

#include "USB_Page.h"

namespace usb {

class Page512_t : public Page_t {
public:
    explicit Page512_t(const CardGeometry_t& geometry);

    void EncodeSpare(std::uint8_t* raw) const override;
    // The CRC over the data, the spare up to the stored CRC and the CRC
    // itself is not 0.
    bool HasError(const std::uint8_t* raw) const override;
    // Repairs the bit that the code's syndrome names, then checks the CRC.
    void Correct(std::uint8_t* raw) const override;

    // The 16-bit code: the spare part first, then the data.
    static std::uint16_t Code(const std::uint8_t* data, std::uint32_t dataSize, const std::uint8_t* spare,
                              std::uint32_t spareSize);

private:
    bool CrcFails(const std::uint8_t* raw) const;
};

}  // namespace usb
