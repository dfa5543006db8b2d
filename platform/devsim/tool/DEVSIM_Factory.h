#pragma once
// A NAND card as the factory leaves it: blank, its bad blocks marked, and the
// bad-block table record in encoded pages at the chip's table offset of
// block 0 (and of any copy block asked for). The record and the pages are
// made with the card driver's own codecs; the simulator library itself knows
// nothing of page formats.

#include "DEVSIM_Entry.h"
#include "USB_CardGeometry.h"

#include <cstdint>
#include <set>
#include <string>

namespace devsim {

struct FactoryTable_t {
    bool inBlock0 = true;
    std::set<std::uint64_t> copies;  // further blocks that hold the record
};

// Writes the factory contents onto the blank card of a plugged-in
// programmer. glo::Exception_t for a table that cannot be placed (a bad
// block 0 or copy block, a copy beyond the card, more than 160 bad blocks).
void PrepareFactoryCard(const std::string& name, const ProgrammerEntry_t& entry, const usb::CardGeometry_t& geometry,
                        const FactoryTable_t& table);

}  // namespace devsim
