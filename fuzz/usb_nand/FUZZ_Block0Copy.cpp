// A copy of block 0 read from one of a NAND aviation card's places: the
// first byte picks the card kind (128 or 256 MB), the rest is the erase
// block (cut, or padded with 0xFF). A block that passes as a copy must pass
// again once packed anew from itself, with the same bytes outside the table.
#include "FUZZ_Support.h"

#include "USB_Block0Copy.h"
#include "USB_CardGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static const unsigned kEntries[] = {11, 13};  // the chips of kinds 1 and 2
    const usb::CardGeometry_t geometry = usb::ChipTableGeometry(kEntries[data[0] % 2]);
    std::vector<std::uint8_t> block(std::size_t{1} << geometry.blockSizeExponent, 0xFF);
    std::copy(data + 1, data + 1 + std::min(size - 1, block.size()), block.begin());
    if (!usb::IsBlock0Copy(block, geometry)) {
        return 0;
    }
    const std::vector<std::uint8_t> record(block.begin() + geometry.bbtOffset,
                                           block.begin() + geometry.bbtOffset + geometry.bbtLength);
    const std::vector<std::uint8_t> again = usb::PackBlock0Copy(block, record, geometry);
    if (again != block || !usb::SameBlock0(again, block, geometry)) {
        std::abort();
    }
    return 0;
}
