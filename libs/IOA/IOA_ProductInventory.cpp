/*
 * Parses the product inventory out of a frame, item by item, until one cannot be read whole.
 * FromFrame collects the items in a local list and swaps it in at the end, so the previous list is
 * replaced, by an empty one when no item is whole.
 */
#include "IOA_ProductInventory.h"

#include "GLO_String.h"
#include "impl/IOA_Read.h"

#include <algorithm>
#include <array>

namespace ioa {

namespace {

// A fixed field: the bytes up to the first zero, at most one byte less than
// the field.
bool ReadFixedText(bin::istream& in, std::wstring& text) {
    std::array<char, ProductInventory_t::FixedTextSize> field{};
    in.read(field.data(), static_cast<std::uint32_t>(field.size()));
    if (!in) {
        return false;
    }
    // The search leaves out the last byte: a field with no zero in its first 12 bytes gives 12
    // characters, and the 13th byte is dropped whatever it holds.
    const auto end = std::find(field.begin(), field.end() - 1, '\0');
    text = glo::StringToWide(std::string(field.begin(), end), win::UserAnsiCodePage());
    return true;
}

// Example: the word 0x15 (binary 10101) gives 0, 2 and 4. Bits 5 and up are ignored.
std::vector<std::uint8_t> FlagList(std::uint32_t word) {
    std::vector<std::uint8_t> flags;
    for (std::uint8_t bit = 0; bit < 5; ++bit) {
        if ((word & (1u << bit)) != 0) {
            flags.push_back(bit);
        }
    }
    return flags;
}

}  // namespace

ProductInventory_t::ProductInventory_t() : iol::Packet_t(PacketId) {}

ProductInventory_t::ProductInventory_t(const std::vector<Item_t>& items) : iol::Packet_t(PacketId), m_items(items) {}

void ProductInventory_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::vector<Item_t> items;
    for (;;) {
        Item_t item;
        std::uint8_t unused = 0;
        std::uint32_t flagWord = 0;
        in >> item.first >> unused >> item.version >> flagWord;
        // The operands must stay in wire order, since each read starts where the one before it
        // stopped.
        if (!in || !ReadFixedText(in, item.text1) || !ReadFixedText(in, item.text2)) {
            break;
        }
        in >> item.text3;
        if (!in) {
            break;
        }
        item.flags = FlagList(flagWord);
        items.push_back(std::move(item));
    }
    m_items = std::move(items);
}

}  // namespace ioa
