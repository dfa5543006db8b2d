// Bytes from a serial unit through the receiver's decoder, in reads whose
// sizes the first byte picks. A damaged block may only come out as
// ios::BadRcvBlock_t; every frame decoded fits the line's limits.
#include "FUZZ_Support.h"

#include "IOS_Exception.h"
#include "IOS_Receiver.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t read = std::size_t{data[0]} + 1;
    spo::SerialPort_t port;  // never opened: the decoder alone
    ios::Receiver_t receiver(port);
    for (std::size_t at = 1; at < size; at += read) {
        receiver.Feed(data + at, std::min(read, size - at));
        for (;;) {
            try {
                const std::optional<iol::Frame_t> frame = receiver.Pop();
                if (!frame) {
                    break;
                }
                if (frame->GetId() > 255 || frame->GetSize() > 255) {
                    std::abort();
                }
            } catch (const ios::BadRcvBlock_t&) {
            }
        }
    }
    return 0;
}
