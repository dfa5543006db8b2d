// A bad-block table record read from a card's first block (or a copy): the
// input is the record, zero-padded to the smallest record length. A record
// that reads must come out of a rewrite as the same table.
#include "FUZZ_Support.h"

#include "USB_BadBlockTable.h"
#include "USB_Exception.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> record(std::max<std::size_t>(size, usb::MinBadBlockRecordSize), 0);
    std::copy(data, data + size, record.begin());
    const std::uint32_t length = static_cast<std::uint32_t>(record.size());
    const std::uint32_t blockCount = 1024;
    usb::BadBlockRecord_t parsed;
    try {
        if (!usb::ParseBadBlockRecord(record.data(), length, blockCount, parsed)) {
            return 0;
        }
    } catch (const usb::BbtCorrupted_t&) {
        return 0;
    }
    std::vector<std::uint8_t> rewritten(length);
    usb::SerialiseBadBlockRecord(parsed, rewritten.data(), length);
    usb::BadBlockRecord_t again;
    if (!usb::ParseBadBlockRecord(rewritten.data(), length, blockCount, again) || again.blocks != parsed.blocks ||
        again.reserved.Get() != parsed.reserved.Get()) {
        std::abort();
    }
    return 0;
}
