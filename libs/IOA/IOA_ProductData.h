#pragma once
// The product data packet (id 255): what a unit says it is. Wire: product id
// (16 bits), software version (signed 16 bits), then description texts in the
// user's ANSI code page, each ending in a zero byte. Fewer than four bytes is
// iol::BadFrame_t; the descriptions end at the first text that cannot be read.

#include "IOL_Packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ioa {

class ProductData_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 255;

    ProductData_t() : iol::Packet_t(PacketId) {}

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    std::uint16_t productId = 0;
    // The version times 100.
    std::int16_t softwareVersion = 0;
    std::vector<std::wstring> descriptions;
};

}  // namespace ioa
