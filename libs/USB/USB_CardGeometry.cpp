#include "USB_CardGeometry.h"

#include "USB_Exception.h"

#include <utility>

namespace usb {

namespace {

// Compared in this order; the first equal geometry gives the kind.
constexpr std::pair<CardGeometry_t, CardKind_t> kKindReferences[] = {
    {ChipGeometry(Nand128AviationCardChip), CardKind_t::Nand128},
    {ChipGeometry(Nand256AviationCardChip), CardKind_t::Nand256},
    {ChipGeometry(OtherNorCardChips[0]), CardKind_t::OtherNor},
    {ChipGeometry(OtherNorCardChips[1]), CardKind_t::OtherNor},
    {ChipGeometry(OtherNorCardChips[2]), CardKind_t::OtherNor},
    {ChipGeometry(OtherNorCardChips[3]), CardKind_t::OtherNor},
    {ChipGeometry(NorAviationCardChip), CardKind_t::NorAviation},
};

}  // namespace

glo::Optional_t<CardGeometry_t> FindCardGeometry(std::uint8_t manufacturer, std::uint8_t device) {
    const ChipTableEntry_t* anyMaker = nullptr;
    for (const ChipTableEntry_t& entry : ChipTable) {
        if (entry.key.device != device) {
            continue;
        }
        if (entry.key.manufacturer == manufacturer) {
            return glo::Optional_t<CardGeometry_t>(entry.geometry);
        }
        if (!entry.key.manufacturer) {
            anyMaker = &entry;
        }
    }
    return anyMaker != nullptr ? glo::Optional_t<CardGeometry_t>(anyMaker->geometry)
                               : glo::Optional_t<CardGeometry_t>();
}

CardGeometry_t LookUpCardGeometry(const CardId_t& cardId) {
    if (cardId[3] == 0) {
        throw DataCardMissing_t(__FILE__, __LINE__);
    }
    const glo::Optional_t<CardGeometry_t> geometry = FindCardGeometry(cardId[0], cardId[1]);
    if (!geometry.IsSet()) {
        throw DataCardUnknown_t(__FILE__, __LINE__, cardId);
    }
    return geometry.Get();
}

CardKind_t ClassifyCardGeometry(const CardGeometry_t& geometry) {
    for (const auto& [reference, kind] : kKindReferences) {
        if (geometry == reference) {
            return kind;
        }
    }
    return CardKind_t::Unknown;
}

}  // namespace usb
