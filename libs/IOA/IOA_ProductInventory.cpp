#include "IOA_ProductInventory.h"

namespace ioa {

ProductInventory_t::ProductInventory_t() : iol::Packet_t(PacketId) {}

ProductInventory_t::ProductInventory_t(const std::vector<Item_t>& items) : iol::Packet_t(PacketId), m_items(items) {}

}  // namespace ioa
