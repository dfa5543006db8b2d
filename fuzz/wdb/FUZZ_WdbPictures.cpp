// Pictures that waypoint links name, decoded into thumbnails. A damaged or
// hostile file gives an empty picture; nothing else may happen.
#include "FUZZ_Support.h"

#include "WDB_Thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz::ScratchFile(data, size, ".img");
    const wdb::Picture_t picture = wdb::DecodePictureFile(path.wstring(), wdb::Thumbnail_t::MaxSide,
                                                          wdb::Thumbnail_t::MaxSide);
    if (!picture.pixels.empty() &&
        (picture.width > wdb::Thumbnail_t::MaxSide || picture.height > wdb::Thumbnail_t::MaxSide ||
         picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))) {
        __builtin_trap();
    }
    return 0;
}
