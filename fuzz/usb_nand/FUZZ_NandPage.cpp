// A raw NAND page read from a card: the first byte picks the page kind (512
// data + 16 spare, 2048 + 64, 256 + 8), the next three the page counter, the
// rest is the page (cut, or padded with 0xFF to the raw size). The page goes
// through each way the card driver reads pages: checked and copied to
// memory, to a stream (masked and not), compared with a stream, blank-tested.
#include "FUZZ_Support.h"

#include "BIN_MemStream.h"
#include "USB_CardGeometry.h"
#include "USB_Exception.h"
#include "USB_Page.h"

#include <algorithm>
#include <vector>

namespace {

void SilentTrace(std::uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    usb::SetPageTraceWriter(&SilentTrace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    static const unsigned kEntries[] = {5, 12, 1};  // chips 0x73, 0xF1, 0xEA
    const usb::CardGeometry_t geometry = usb::ChipTableGeometry(kEntries[data[0] % 3]);
    const std::uint32_t counter = data[1] | (std::uint32_t{data[2]} << 8) | (std::uint32_t{data[3]} << 16);
    const std::unique_ptr<usb::Page_t> page = usb::MakePage(geometry);
    std::vector<std::uint8_t> raw(page->GetRawSize(), 0xFF);
    std::copy(data + 4, data + 4 + std::min<std::size_t>(size - 4, raw.size()), raw.begin());
    std::vector<std::uint8_t> out(page->GetPageSize());

    for (int way = 0; way < 5; ++way) {
        std::vector<std::uint8_t> slot = raw;
        page->SetCounter(counter);
        page->SetMask(way == 2);
        try {
            bin::omemstream sink(out.data(), static_cast<std::uint32_t>(out.size()));
            bin::imemstream source(data, static_cast<std::uint32_t>(std::min(size, out.size())));
            bool flag = false;
            switch (way) {
            case 0: page->CopyToMemory(slot.data(), out.data(), page->GetPageSize(), 0); break;
            case 1:
            case 2: page->CopyToStream(slot.data(), sink); break;
            case 3: page->CompareWithStream(slot.data(), source, flag); break;
            default: page->CheckErased(slot.data(), flag); break;
            }
        } catch (const usb::PageCorrupted_t&) {
        }
    }
    return 0;
}
