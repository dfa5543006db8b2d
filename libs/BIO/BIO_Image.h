#pragma once
// The description of one image on a GPS unit, and the unit's list of them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bio {

struct Image_t {
    std::uint16_t imageId = 0;
    // True when the unit's flag byte for the entry is 0.
    bool flag = false;
    std::wstring name;
    std::uint8_t category = 0;
    std::wstring categoryName;
    // The unit's 16-byte image description.
    std::array<std::uint8_t, 16> description{};
};

using ImageList_t = std::vector<Image_t>;

}  // namespace bio
