#include "IOA_Protocols.h"

#include "IOA_Exception.h"

#include <algorithm>
#include <utility>

namespace ioa {

Protocols_t::Protocols_t() : iol::Packet_t(PacketId) {}

Protocols_t::Protocols_t(std::vector<ProtocolEntry_t> entries)
    : iol::Packet_t(PacketId), m_entries(std::move(entries)) {}

bool Protocols_t::Supports(const ProtocolEntry_t& entry, const DataTypeSets_t& dataTypes) const {
    const auto found = std::find(m_entries.begin(), m_entries.end(), entry);
    if (found == m_entries.end()) {
        return false;
    }
    auto next = found + 1;
    for (const auto& accepted : dataTypes) {
        if (next == m_entries.end() || next->tag != 'D') {
            throw Exception_t(__FILE__, __LINE__);
        }
        if (accepted.count(next->number) == 0) {
            return false;
        }
        ++next;
    }
    return true;
}

}  // namespace ioa
