// A bitmap file read as the image threads read the user's files, loaded
// for unit images of every depth and orientation (checked, then converted to
// the unit's layout). A damaged file is a file error or a bitmap that does
// not fit, nothing else.
#include "BIO_Channel.h"
#include "BIO_ImageTransfers.h"
#include "BIO_Exception.h"
#include "BIO_Gfx.h"
#include "FUZZ_Support.h"
#include "GLO_Exception.h"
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
    } catch (const win::FileError_t&) {
    }
    // As a send loads it for each image: the header checked, the rows read,
    // every colour index checked by the conversion.
    const bio::ImageDescription_t descriptions[] = {
        Description(1, 0, 4, 6), Description(2, 1, 6, 4), Description(4, 0, 4, 6),
        Description(8, 3, 6, 4), Description(16, 2, 4, 6), Description(32, 1, 3, 5),
    };
    for (const auto& description : descriptions) {
        bio::Image_t image;
        image.description = description;
        try {
            bio::LoadImageFile(image, path.wstring());
        } catch (const bio::Exception_t&) {
        } catch (const glo::FileError_t&) {
        } catch (const win::FileError_t&) {
        }
    }
    return 0;
}
