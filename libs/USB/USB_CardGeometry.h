#pragma once
// Card geometry: the programmer reports the manufacturer and device codes of a
// card's flash chips; the chip table turns them into the geometry that every
// layer of the card driver works with, and the geometry sorts aviation cards
// into their kinds.

#include "GLO_Optional.h"
#include "USB_ChipTable.h"

#include <array>
#include <cstdint>
#include <optional>

namespace usb {

// The 4 bytes of the card identification request: manufacturer code, device
// code, number of chips, presence flag (0: no card).
using CardId_t = std::array<std::uint8_t, 4>;

// The entry of exactly this manufacturer first, then the one of any
// manufacturer; empty when neither exists.
glo::Optional_t<CardGeometry_t> FindCardGeometry(std::uint8_t manufacturer, std::uint8_t device);

// The geometry of an identified card; raises usb::DataCardMissing_t when no
// card is inserted and usb::DataCardUnknown_t when the chip is not in the table.
CardGeometry_t LookUpCardGeometry(const CardId_t& cardId);

// The aviation card kinds, by their numbers.
enum class CardKind_t : unsigned {
    Unknown = 0,
    Nand128 = 1,      // NAND aviation card of 128 MB
    Nand256 = 2,      // NAND aviation card of 256 MB
    OtherNor = 3,     // a NOR card of another kind, refused for flight plans
    NorAviation = 4,  // the NOR aviation card, which takes the flight plan card image
};

// The kind of the first reference chip (USB_ChipTable.h) whose geometry
// equals this one, in the order 128 MB NAND, 256 MB NAND, the other NOR
// chips, the NOR aviation chip; Unknown when none does.
CardKind_t ClassifyCardGeometry(const CardGeometry_t& geometry);

}  // namespace usb
