/*
 * One mask lookup serves both modes, whose answers are opposite unless the list is empty.
 */
#include "MPL_MapFilter.h"

namespace mpl {

bool MapFilter_t::Includes(std::uint16_t key, std::uint32_t bit) const {
    if (m_entries.empty()) {
        return true;
    }
    const auto entry = m_entries.find(key);
    if (m_mode == Include) {
        // The modulo keeps the shift defined: bit 35 tests bit 3.
        return entry != m_entries.end() && ((entry->second >> (bit % 32)) & 1u) != 0;
    }
    return entry == m_entries.end() || ((entry->second >> (bit % 32)) & 1u) == 0;
}

}  // namespace mpl
