#pragma once
// A rectangle in screen or client coordinates, as a window's placement is
// stored: left, top, right and bottom.

#include <cstdint>

namespace win {

struct Rect_t {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }

    friend bool operator==(const Rect_t&, const Rect_t&) = default;
};

}  // namespace win
