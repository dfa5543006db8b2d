// A bitmap file read as the image threads read the user's files, checked
// against unit images of every depth and orientation and, when it fits,
// converted to the unit's layout. A damaged file is a file error or a
// bitmap that does not fit, nothing else.
#include "BIO_Channel.h"
#include "BIO_Exception.h"
#include "BIO_Gfx.h"
#include "FUZZ_Support.h"
#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bio::ImageDescription_t Description(unsigned bpp, unsigned orientation, int rows, int columns)
{
    const unsigned bytesPerRow = 4 * ((columns * bpp + 31) / 32);
    return {0, static_cast<std::uint8_t>(bpp), static_cast<std::uint8_t>(orientation), 0,
            static_cast<std::uint8_t>(rows), 0, static_cast<std::uint8_t>(columns), 0,
            static_cast<std::uint8_t>(bytesPerRow), static_cast<std::uint8_t>(bytesPerRow >> 8)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::ScratchFile(data, size, ".bmp");
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    try {
        win::ReadBitmapFile(path.wstring(), info, bits);
    } catch (const glo::FileError_t&) {
        return 0;
    } catch (const win::FileError_t&) {
        return 0;
    }
    const bio::ImageDescription_t descriptions[] = {
        Description(1, 0, 4, 6), Description(2, 1, 6, 4), Description(4, 0, 4, 6),
        Description(8, 3, 6, 4), Description(16, 2, 4, 6),
    };
    for (const auto& description : descriptions) {
        try {
            bio::Channel_t::CheckImage(description, info);
            const auto header = bio::BitmapInfoHeader_t::FromBytes(info.data(), info.size());
            std::vector<std::uint8_t> entries = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
            std::vector<std::uint8_t> device;
            bio_BitmapToDevice(description, device, entries, header, bits,
                               std::vector<std::uint8_t>(info.begin() + bio::BitmapHeaderSize, info.end()));
        } catch (const bio::Exception_t&) {
        } catch (const iol::Exception_t&) {
        }
    }
    return 0;
}
