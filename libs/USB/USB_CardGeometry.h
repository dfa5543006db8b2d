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

// Aviation card kinds: 1 NAND 128 MB, 2 NAND 256 MB, 3 NOR card of another
// kind, 4 NOR aviation card, 0 unknown.
unsigned ClassifyCardGeometry(const CardGeometry_t& geometry);

}  // namespace usb
