#pragma once
// The product inventory packet (id 247): the products installed on a unit.
// Items follow each other to the end of the data: first byte, a byte not
// kept, number (16 bits), flag word (32 bits), two texts in fixed fields of 13
// bytes, and a zero-terminated text, all texts in the user's ANSI code page.
// The list ends at the first item that cannot be read whole. The program only
// receives this packet; it can also be built from a list of items it copies.

#include "IOL_Packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ioa {

class ProductInventory_t : public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 247;
    // Width of the two fixed text fields; a text holds at most one byte less.
    static constexpr std::size_t FixedTextSize = 13;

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

    void FromFrame(const iol::Frame_t& frame) override;

    const std::vector<Item_t>& GetItems() const { return m_items; }

private:
    std::vector<Item_t> m_items;
};

}  // namespace ioa
