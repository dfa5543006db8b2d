#pragma once
// The arithmetic of window placement, kept apart from the windows so that it
// can be checked by itself: how registered controls follow a resized window,
// where a saved dialog placement is restored, how an embedded dialog takes a
// placeholder's place, and where a window is centred on another. Rectangles
// are left, top, right, bottom; a control's in its window's client
// coordinates.

#include "GLO_Optional.h"
#include "WIN_Rect.h"

#include <cstdint>

namespace afx {

// How a control follows one direction of its window's client area.
enum ResizeMode_t : std::uint32_t {
    // Keeps its left (top) and its width (height).
    ResizeKeepStart = 0,
    // Keeps its distance from the right (bottom) edge and its width (height).
    ResizeFollowEnd = 1,
    // Keeps its left (top) and its distance from the right (bottom): it stretches.
    ResizeStretch = 2,
    // Keeps its place relative to the centre and its width (height).
    ResizeKeepCentre = 3,
};

struct Size_t {
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const Size_t&, const Size_t&) = default;
};

// What is remembered of a control for each direction; a mode fills some of the
// values, the others stay unset.
struct ResizeRule_t {
    glo::Optional_t<std::int32_t> left;
    glo::Optional_t<std::int32_t> rightDistance;
    glo::Optional_t<std::int32_t> top;
    glo::Optional_t<std::int32_t> bottomDistance;
    glo::Optional_t<std::int32_t> horizontalCentre;
    glo::Optional_t<std::int32_t> verticalCentre;
};

// The rule for a control at the given place in a client area, for the two
// modes. A mode outside 0 to 3 stores nothing for its direction.
ResizeRule_t MakeResizeRule(const win::Rect_t& control, const win::Rect_t& client, std::uint32_t horizontalMode,
                            std::uint32_t verticalMode);

// Where the control now at `current` goes when the client area becomes
// width × height. A direction without any value is glo::Assert_t.
win::Rect_t ApplyResizeRule(const ResizeRule_t& rule, const win::Rect_t& current, std::int32_t width,
                            std::int32_t height);

// Where a saved dialog goes when its placement is restored, or none when the
// stored rectangle is unusable (missing, empty, off the virtual screen), in
// which case the dialog stays where it is and its current rectangle is stored.
// A minimum tracking size widens the stored size to it; without one, a dialog
// that cannot be resized keeps its current size at the stored position.
glo::Optional_t<win::Rect_t> RestoredPlacement(const glo::Optional_t<win::Rect_t>& stored,
                                               const win::Rect_t& virtualScreen,
                                               const glo::Optional_t<Size_t>& minTrackSize, bool resizable,
                                               const win::Rect_t& current);

// An embedded dialog's place: the placeholder's rectangle, grown to the
// dialog's size where the placeholder is smaller, and the parent window's new
// size when it had to grow by as much.
struct Embedding_t {
    win::Rect_t dialog;
    glo::Optional_t<Size_t> parentSize;
};
Embedding_t EmbedPlacement(const win::Rect_t& placeholder, const Size_t& dialog, const Size_t& parentWindow);

// A window of width × height centred on another window's rectangle (integer
// halves).
win::Rect_t CenteredRect(const win::Rect_t& on, std::int32_t width, std::int32_t height);

}  // namespace afx
