// Image files and images inside the program's binary streams (the waypoint
// thumbnails): a damaged image loads as none, never as a crash, and never
// as an allocation its header alone asks for.
#include "FUZZ_Support.h"

#include "BIN_MemStream.h"
#include "GDI_ImageUtils.h"
#include "GLO_String.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz images: %s\n", what);
        std::abort();
    }
}

void CheckImage(const gdi::ImagePtr_t& image) {
    if (image.GetUnchecked() == nullptr) {
        return;
    }
    Check(image->GetWidth() > 0 && image->GetHeight() > 0, "an image without pixels was loaded");
    Check(static_cast<std::uint64_t>(image->GetWidth()) * static_cast<std::uint64_t>(image->GetHeight()) <=
              gdi::MaxImagePixels,
          "an image beyond the pixel bound was loaded");
    (void)image->GetPixel(image->GetWidth() - 1, image->GetHeight() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes as a file of their own...
    const std::filesystem::path path = fuzz::ScratchFile(data, size, ".img");
    const std::wstring widePath = glo::NarrowToWide(path.string(), glo::Utf8CodePage, false);
    const gdi::ImagePtr_t loaded = gdi::LoadImage(widePath);
    CheckImage(loaded);
    if (loaded.GetUnchecked() != nullptr) {
        const gdi::ImagePtr_t scaled = gdi::LoadImageScaled(widePath, 128, 128);
        CheckImage(scaled);
        Check(scaled->GetWidth() <= 128 && scaled->GetHeight() <= 128, "a scaled image does not fit its box");
    }

    // ...and as a record's image: its byte count first, then the bytes, with
    // whatever follows still in reach of the stream.
    bin::imemstream stream(data, static_cast<std::uint32_t>(size));
    const gdi::ImagePtr_t fromStream = gdi::LoadImageFromStream(stream);
    CheckImage(fromStream);
    return 0;
}
