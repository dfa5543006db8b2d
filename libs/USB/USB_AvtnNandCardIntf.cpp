#include "USB_AvtnNandCardIntf.h"

#include "USB_AvtnNandDataCard.h"
#include "USB_Exception.h"

#include <vector>

namespace usb {

namespace {

[[noreturn]] void Unusable(const char* file, unsigned line) {
    throw AvtnDataCardUnknown_t(file, line, L"Unknown aviation data card: its directory gives no usable offsets");
}

}  // namespace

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
    m_offsets = ReadDirectoryOffsets(block.data(), block.size(), card.GetCapacity(), card.GetBlockSize());
    // The table's area of block 0 is never written through the data card, so
    // a serial number there would be replaced at every opening.
    const CardGeometry_t& g = card.GetGeometry();
    if (m_offsets.serialNumber + 4 > g.bbtOffset && m_offsets.serialNumber < g.bbtOffset + g.bbtLength) {
        Unusable(__FILE__, __LINE__);
    }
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
