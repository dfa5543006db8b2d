#pragma once
// The product inventory packet (id 247): the products installed on a unit.
// Built from a list of items that it copies.

#include "IOL_Packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ioa {

class ProductInventory_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 247;

    struct Item_t {
        std::uint8_t first = 0;
        std::uint16_t version = 0;
        // The values 0 to 4 whose bits are set in the item's flag word.
        std::vector<std::uint8_t> flags;
        std::wstring text1;
        std::wstring text2;
        std::wstring text3;

        friend bool operator==(const Item_t&, const Item_t&) = default;
    };

    ProductInventory_t();
    explicit ProductInventory_t(const std::vector<Item_t>& items);

    const std::vector<Item_t>& GetItems() const { return m_items; }

private:
    std::vector<Item_t> m_items;
};

}  // namespace ioa
