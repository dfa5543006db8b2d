// A unit's image description, colour entries and pixel bytes through the
// conversion to a bitmap; the same bytes as a bitmap checked against the
// description and written back; and a screen buffer through the raw
// conversions. Damaged input may raise the link's or the image's errors,
// nothing else.
#include "BIO_Channel.h"
#include "BIO_Exception.h"
#include "BIO_Gfx.h"
#include "FUZZ_Support.h"
#include "IOL_Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 17) {
        return 0;
    }
    bio::ImageDescription_t description{};
    std::copy(data, data + 16, description.begin());
    const unsigned mode = data[16];
    const std::vector<std::uint8_t> rest(data + 17, data + size);

    try {
        if (mode % 3 == 0) {
            std::uint32_t dataSize = 0;
            std::uint32_t entriesSize = 0;
            bio_GetDeviceSizes(description, &dataSize, &entriesSize);
            bio::BitmapInfoHeader_t header;
            bio_GetBitmapHeader(description, &header, nullptr, nullptr);
            const std::size_t take = std::min<std::size_t>(entriesSize, rest.size());
            const std::vector<std::uint8_t> entries(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
            const std::vector<std::uint8_t> pixels(rest.begin() + static_cast<std::ptrdiff_t>(take), rest.end());
            std::vector<std::uint8_t> bits;
            std::vector<std::uint8_t> table;
            bio_DeviceToBitmap(description, pixels, entries, header, bits, table);
        } else if (mode % 3 == 1) {
            const std::size_t infoSize = rest.empty() ? 0 : std::min<std::size_t>(rest.size(), 40 + 4u * rest[0]);
            const std::vector<std::uint8_t> info(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(infoSize));
            const std::vector<std::uint8_t> bits(rest.begin() + static_cast<std::ptrdiff_t>(infoSize), rest.end());
            bio::Channel_t::CheckImage(description, info);
            const auto header = bio::BitmapInfoHeader_t::FromBytes(info.data(), info.size());
            std::vector<std::uint8_t> entries(12, 0xFF);
            std::vector<std::uint8_t> device;
            bio_BitmapToDevice(description, device, entries, header, bits,
                               std::vector<std::uint8_t>(info.begin() + 40, info.end()));
        } else {
            std::vector<std::uint8_t> screen = rest;
            bio::RawConvert(mode / 3 % 8, screen);
        }
    } catch (const iol::Exception_t&) {
    } catch (const bio::Exception_t&) {
    }
    return 0;
}
