// Screen packets through the screenshot decoder. The first byte picks a row
// of the screen format table; then packets, each led by a 16-bit
// little-endian length. Damaged packets raise the link's error, nothing else.
#include "BIO_Gfx.h"
#include "BIO_ScreenDecoder.h"
#include "FUZZ_Support.h"
#include "IOL_Exception.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const auto& rows = bio::GetScreenFormatRows();
    const bio::ScreenFormat_t format = rows[data[0] % rows.size()].second;
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t at = 1; at + 2 <= size;) {
        const std::size_t length = data[at] | (data[at + 1] << 8);
        at += 2;
        const std::size_t take = length < size - at ? length : size - at;
        packets.emplace_back(data + at, data + at + take);
        at += take;
    }
    if (packets.empty()) {
        return 0;
    }
    try {
        bio::ScreenDecoder_t decoder(format);
        decoder.Start(packets[0]);
        bool complete = false;
        for (std::size_t k = 1; k < packets.size() && !complete; ++k) {
            std::uint32_t dataBytes = 0;
            complete = decoder.Take(packets[k], dataBytes);
        }
        if (complete) {
            std::vector<std::uint8_t> info;
            std::vector<std::uint8_t> bits;
            decoder.Finish(info, bits);
        }
    } catch (const iol::Exception_t&) {
    }
    bio::ResetWritableColourTables();
    return 0;
}
