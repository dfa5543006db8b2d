// The bytes Setup reads from a unit: a run of reads as the link's readers
// hand them to dispatch (each preceded by its length, 16 bits little-endian,
// cut to what is left), then every queued packet through every answer
// decoder. Nothing may be queued but whole application packets of their
// stated size, and no decoder may read outside the data.
#include "FUZZ_Support.h"

#include "UnitQueries.h"
#include "UsbLink.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

void DecodeEverything(const std::vector<std::uint8_t>& data) {
    // Exact-size copies, so that a read past the data is the sanitizer's.
    static_cast<void>(setupunit::DecodeProtocols(data.data(), data.size()));
    static_cast<void>(setupunit::DecodeTexts(data.data(), data.size(), 0));
    static_cast<void>(setupunit::DecodeTexts(data.data(), data.size(), 4));
    static_cast<void>(setupunit::DecodeDateTime(data.data(), data.size()));
    const std::uint8_t key = data.empty() ? 0 : data.back();
    std::wstring shortNumber;
    std::wstring partNumber;
    static_cast<void>(setupunit::DecodeInventory(data.data(), data.size(), key, shortNumber, partNumber));
    if (!shortNumber.empty() && shortNumber.size() != 5) {
        std::abort();
    }
    static_cast<void>(setupunit::DecodeValue64(data.data(), data.size(), key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setupusb::SetSessionForTest(true);
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        at += 2;
        const std::vector<std::uint8_t> read(data + at, data + at + length);
        at += length;
        setupusb::DispatchUsbPacket(read.data(), read.size());
    }
    std::vector<std::uint8_t> buffer(setupusb::PopBufferSize);
    for (;;) {
        bool present = false;
        std::uint32_t length = 0;
        setupusb::PeekUsbPacket(present, length);
        if (!present) {
            break;
        }
        const bool popped = setupusb::PopUsbPacket(buffer.data(), buffer.size());
        if (length < setupusb::HeaderSize || (popped && (buffer[0] != setupusb::ApplicationLayer ||
                                                         setupusb::DataSizeOf(buffer.data()) + setupusb::HeaderSize !=
                                                             length))) {
            std::abort();
        }
        if (popped) {
            DecodeEverything(std::vector<std::uint8_t>(buffer.begin() + setupusb::HeaderSize, buffer.begin() + length));
        }
    }
    return 0;
}
