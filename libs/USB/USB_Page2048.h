#pragma once
// The page format of 2048-byte pages (64 spare bytes): page number in bytes
// 0-2, 1 in byte 3, the parities of the 128 16-byte chunks of the data in
// bytes 4-19 (written for the programmer, never checked here), zeros, and a
// 32-bit error-correcting code of the data and spare bytes 0-59 at 60, all
// little-endian.

#include "USB_Page.h"

namespace usb {

class Page2048_t : public Page_t {
public:
    explicit Page2048_t(const CardGeometry_t& geometry);

    void EncodeSpare(std::uint8_t* raw) const override;
    bool HasError(const std::uint8_t* raw) const override;
    void Correct(std::uint8_t* raw) const override;

    // The 32-bit code: the spare part first, then the data.
    static std::uint32_t Code(const std::uint8_t* data, std::uint32_t dataSize, const std::uint8_t* spare,
                              std::uint32_t spareSize);
};

}  // namespace usb
