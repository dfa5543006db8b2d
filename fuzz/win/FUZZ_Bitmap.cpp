// A ".bmp" file read as the file header and its two blocks (information
// header with colour table, pixels): damaged files are glo::FileError_t, and
// what is read writes back to the same bytes.
#include "FUZZ_Support.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::wstring Wide(const std::filesystem::path& path) {
    return glo::NarrowToWide(path.string(), glo::Utf8CodePage, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz::ScratchFile(data, size, ".bmp");
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> pixels;
    try {
        win::ReadBitmapFile(Wide(path), header, pixels);
    } catch (const glo::FileError_t&) {
        return 0;
    }
    // The file header's size field may promise less than the file holds: the
    // blocks end where it says, and a rewrite gives the file up to there.
    if (14 + header.size() + pixels.size() > size) {
        std::fprintf(stderr, "fuzz bitmap: more bytes read than the file holds\n");
        std::abort();
    }
    std::filesystem::path copy = path;
    copy += ".copy.bmp";
    win::WriteBitmapFile(Wide(copy), header, pixels);
    std::vector<std::uint8_t> headerAgain;
    std::vector<std::uint8_t> pixelsAgain;
    win::ReadBitmapFile(Wide(copy), headerAgain, pixelsAgain);
    if (headerAgain != header || pixelsAgain != pixels) {
        std::fprintf(stderr, "fuzz bitmap: a rewritten bitmap reads back otherwise\n");
        std::abort();
    }
    return 0;
}
