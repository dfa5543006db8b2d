#pragma once
// The product data packet (id 255): what a unit says it is.

#include "IOL_Packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ioa {

class ProductData_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 255;

    ProductData_t() : iol::Packet_t(PacketId) {}

    std::uint16_t productId = 0;
    // The version times 100.
    std::int16_t softwareVersion = 0;
    std::vector<std::wstring> descriptions;
};

}  // namespace ioa
