/*
 * Works out window and control positions with integer arithmetic on the rectangles passed in,
 * touching no window and keeping no state between calls. Resizing takes two steps: MakeResizeRule
 * records offsets from one layout, and ApplyResizeRule later turns them into a rectangle for a new
 * client size. Both handle the horizontal and vertical directions separately through the same
 * one-axis helpers. The mode itself is not stored, so which values are set is what tells the
 * second step how to move the control. Restoring, embedding and centring are independent single
 * calls.
 */
#include "AFX_Geometry.h"

#include "GLO_Exception.h"

#include <algorithm>

namespace afx {

namespace {

// One direction of a rule: start offset, end distance, centre offset.
struct Axis_t {
    // References into the caller's rule: an axis must not outlive it, which holds for the
    // temporaries ApplyResizeRule builds for a single call.
    const glo::Optional_t<std::int32_t>& start;
    const glo::Optional_t<std::int32_t>& endDistance;
    const glo::Optional_t<std::int32_t>& centre;
};

void MakeAxis(std::uint32_t mode, std::int32_t start, std::int32_t end, std::int32_t clientStart,
              std::int32_t clientEnd, glo::Optional_t<std::int32_t>& startValue,
              glo::Optional_t<std::int32_t>& endDistance, glo::Optional_t<std::int32_t>& centre) {
    // Only the extent uses clientStart; start and end are taken as already relative to the client
    // area's origin.
    const std::int32_t extent = clientEnd - clientStart;
    switch (mode) {
    case ResizeKeepStart: startValue = start; break;
    case ResizeFollowEnd: endDistance = extent - end; break;
    case ResizeStretch:
        startValue = start;
        endDistance = extent - end;
        break;
    // Distance from the middle back to the start edge: extent 200 and start 80 store 20, and at
    // extent 300 the control starts at 150 - 20 = 130.
    case ResizeKeepCentre: centre = extent / 2 - start; break;
    default: break;
    }
}

// The new start and end along one direction of a client area of that extent.
std::pair<std::int32_t, std::int32_t> ApplyAxis(const Axis_t& axis, std::int32_t start, std::int32_t end,
                                                std::int32_t extent) {
    const std::int32_t size = end - start;
    // The start is tested first because stretching sets both values; with an end distance of 20,
    // an extent of 300 puts the end at 280.
    if (axis.start.IsSet()) {
        const std::int32_t newStart = axis.start.Get();
        return {newStart, axis.endDistance.IsSet() ? extent - axis.endDistance.Get() : newStart + size};
    }
    if (axis.endDistance.IsSet()) {
        const std::int32_t newEnd = extent - axis.endDistance.Get();
        // Shifting the start by as much as the end moved keeps the size.
        return {start + (newEnd - end), newEnd};
    }
    // Reached with nothing set when the rule was made with an unknown mode.
    GLO_ASSERT(axis.centre.IsSet());
    const std::int32_t newStart = extent / 2 - axis.centre.Get();
    return {newStart, newStart + size};
}

bool Overlaps(const win::Rect_t& screen, const win::Rect_t& r) {
    // The comparisons are inclusive, so rectangles that only share an edge count as overlapping.
    return screen.right >= r.left && screen.bottom >= r.top && r.right >= screen.left && r.bottom >= screen.top;
}

}  // namespace

ResizeRule_t MakeResizeRule(const win::Rect_t& control, const win::Rect_t& client, std::uint32_t horizontalMode,
                            std::uint32_t verticalMode) {
    ResizeRule_t rule;
    MakeAxis(horizontalMode, control.left, control.right, client.left, client.right, rule.left, rule.rightDistance,
             rule.horizontalCentre);
    MakeAxis(verticalMode, control.top, control.bottom, client.top, client.bottom, rule.top, rule.bottomDistance,
             rule.verticalCentre);
    return rule;
}

win::Rect_t ApplyResizeRule(const ResizeRule_t& rule, const win::Rect_t& current, std::int32_t width,
                            std::int32_t height) {
    const auto [left, right] =
        ApplyAxis({rule.left, rule.rightDistance, rule.horizontalCentre}, current.left, current.right, width);
    const auto [top, bottom] =
        ApplyAxis({rule.top, rule.bottomDistance, rule.verticalCentre}, current.top, current.bottom, height);
    return win::Rect_t{left, top, right, bottom};
}

glo::Optional_t<win::Rect_t> RestoredPlacement(const glo::Optional_t<win::Rect_t>& stored,
                                               const win::Rect_t& virtualScreen,
                                               const glo::Optional_t<Size_t>& minTrackSize, bool resizable,
                                               const win::Rect_t& current) {
    if (!stored.IsSet()) {
        return {};
    }
    win::Rect_t placement = stored.Get();
    // A rectangle without area (or turned inside out) would restore an
    // invisible window, and the next save would keep it so for good.
    if (placement.Width() <= 0 || placement.Height() <= 0 || !Overlaps(virtualScreen, placement)) {
        return {};
    }
    // A minimum size takes precedence over the resizable flag. Left and top stay as stored, so a
    // width of 300 with a minimum of 400 grows to the right.
    if (minTrackSize.IsSet()) {
        placement.right = placement.left + std::max(placement.Width(), minTrackSize.Get().width);
        placement.bottom = placement.top + std::max(placement.Height(), minTrackSize.Get().height);
    } else if (!resizable) {
        placement.right = placement.left + current.Width();
        placement.bottom = placement.top + current.Height();
    }
    return placement;
}

Embedding_t EmbedPlacement(const win::Rect_t& placeholder, const Size_t& dialog, const Size_t& parentWindow) {
    Embedding_t result{placeholder, {}};
    Size_t parent = parentWindow;
    bool grown = false;
    // Each direction grows only by its own shortfall: a placeholder 100 wide, a dialog of 130 and
    // a parent of 400 give a parent of 430. A larger placeholder keeps its size.
    if (placeholder.Width() < dialog.width) {
        parent.width += dialog.width - placeholder.Width();
        result.dialog.right = placeholder.left + dialog.width;
        grown = true;
    }
    if (placeholder.Height() < dialog.height) {
        parent.height += dialog.height - placeholder.Height();
        result.dialog.bottom = placeholder.top + dialog.height;
        grown = true;
    }
    if (grown) {
        result.parentSize = parent;
    }
    return result;
}

win::Rect_t CenteredRect(const win::Rect_t& on, std::int32_t width, std::int32_t height) {
    const std::int32_t left = (on.left + on.right) / 2 - width / 2;
    const std::int32_t top = (on.top + on.bottom) / 2 - height / 2;
    // Right and bottom are derived from the rounded left and top, so the requested size is exact
    // even when the halves round.
    return win::Rect_t{left, top, left + width, top + height};
}

}  // namespace afx
