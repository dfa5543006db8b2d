#include "USB_AvtnNandCardIntf.h"

#include "USB_AvtnNandDataCard.h"
#include "USB_Exception.h"

#include <vector>

namespace usb {

AvtnNandCard128_t::AvtnNandCard128_t(AvtnNandDataCard_t& card) : AvtnNandCardIntf_t(card, AvtnNand128Offsets) {}

std::uint32_t AvtnNandCard128_t::GetSerialNumber() {
    std::uint32_t serial = m_card.ReadWord(m_offsets.serialNumber);
    if (IsValidSerialNumber(serial)) {
        return serial;
    }
    // A number left at the former place moves to the current one. It is
    // written at its new place before the former place is cleared, so that a
    // card pulled in between keeps its number.
    const std::uint32_t former = m_card.ReadWord(FormerSerialNumberOffset);
    serial = IsValidSerialNumber(former) ? former : NewSerialNumber();
    m_card.WriteWord(m_offsets.serialNumber, serial);
    if (serial == former) {
        m_card.WriteWord(FormerSerialNumberOffset, 0xFFFFFFFF);
    }
    return serial;
}

AvtnNandCard256_t::AvtnNandCard256_t(AvtnNandDataCard_t& card) : AvtnNandCardIntf_t(card, AvtnNandOffsets_t{}) {
    std::vector<std::uint8_t> block;
    card.ReadBlock(0, block);
    const CardGeometry_t& g = card.GetGeometry();
    m_offsets = ReadDirectoryOffsets(block.data(), block.size(), card.GetCapacity(), card.GetBlockSize(),
                                     g.bbtOffset, g.bbtLength);
}

std::uint32_t AvtnNandCard256_t::GetSerialNumber() {
    const std::uint32_t serial = m_card.ReadWord(m_offsets.serialNumber);
    if (IsValidSerialNumber(serial)) {
        return serial;
    }
    const std::uint32_t fresh = NewSerialNumber();
    m_card.WriteWord(m_offsets.serialNumber, fresh);
    return fresh;
}

}  // namespace usb
