// The arithmetic of resizable, restored and embedded dialogs.

#include "AFX_Geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using win::Rect_t;

// A control at 10, 20 .. 60, 40 in a client area of 200 × 100.
const Rect_t kControl{10, 20, 60, 40};
// Against this area the control lies 200 - 60 = 140 from the right edge and 100 - 40 = 60 from the
// bottom, the distances that following or stretching keeps.
const Rect_t kClient{0, 0, 200, 100};

// Each row makes a rule from the same control and client area, then applies it at the row's new
// client size. The two directions are independent, so a row may mix modes.
TEST(ResizeRule, EachModeFollowsTheClientAreaAsTabled) {
    struct Case_t {
        std::uint32_t horizontal;
        std::uint32_t vertical;
        std::int32_t width;
        std::int32_t height;
        Rect_t expected;
    };
    // Growing by 50 moves both edges when following the end (10 to 60, 60 to 110), but only the
    // right one when stretching. Keeping the centre at width 250 gives 125 - 90 = 35 for the left
    // edge. With odd widths 201 / 2 = 100 leaves the left at 10, 203 / 2 = 101 gives 11 and 199 /
    // 2 = 99 gives 9. The last row ends at -10: a control pushed past the start of the area is not
    // clamped.
    const std::vector<Case_t> cases = {
        // Grown by 50 × 30.
        {afx::ResizeKeepStart, afx::ResizeKeepStart, 250, 130, {10, 20, 60, 40}},
        {afx::ResizeFollowEnd, afx::ResizeFollowEnd, 250, 130, {60, 50, 110, 70}},
        {afx::ResizeStretch, afx::ResizeStretch, 250, 130, {10, 20, 110, 70}},
        {afx::ResizeStretch, afx::ResizeFollowEnd, 250, 130, {10, 50, 110, 70}},
        // Centre offsets 200 / 2 - 10 = 90 and 100 / 2 - 20 = 30.
        {afx::ResizeKeepCentre, afx::ResizeKeepCentre, 250, 130, {35, 35, 85, 55}},
        // An odd change: the centre follows integer halves.
        {afx::ResizeKeepCentre, afx::ResizeKeepStart, 201, 100, {10, 20, 60, 40}},
        {afx::ResizeKeepCentre, afx::ResizeKeepStart, 203, 100, {11, 20, 61, 40}},
        {afx::ResizeKeepCentre, afx::ResizeKeepStart, 199, 100, {9, 20, 59, 40}},
        // Shrunk by 20 × 10.
        {afx::ResizeStretch, afx::ResizeStretch, 180, 90, {10, 20, 40, 30}},
        {afx::ResizeFollowEnd, afx::ResizeKeepCentre, 180, 90, {-10, 15, 40, 35}},
    };
    for (const Case_t& c : cases) {
        const afx::ResizeRule_t rule = afx::MakeResizeRule(kControl, kClient, c.horizontal, c.vertical);
        // The control's present rectangle supplies its size for modes that move without
        // stretching; the rule holds just offsets and distances.
        EXPECT_EQ(afx::ApplyResizeRule(rule, kControl, c.width, c.height), c.expected)
            << "modes " << c.horizontal << ", " << c.vertical << " at " << c.width << " x " << c.height;
    }
}

// Stretching stores both horizontal edges, following the end just the far distance. A value the
// mode does not use stays unset, and applying the rule tells the modes apart by this. In the last
// check the bottom is 100 - 60 = 40 and the control's present height of 20 puts the top at 20,
// whatever its old top was.
TEST(ResizeRule, StoresTheValuesOfItsModes) {
    const afx::ResizeRule_t stretch = afx::MakeResizeRule(kControl, kClient, afx::ResizeStretch, afx::ResizeFollowEnd);
    EXPECT_EQ(stretch.left, glo::Optional_t<std::int32_t>(10));
    EXPECT_EQ(stretch.rightDistance, glo::Optional_t<std::int32_t>(140));
    EXPECT_FALSE(stretch.top.IsSet());
    EXPECT_EQ(stretch.bottomDistance, glo::Optional_t<std::int32_t>(60));
    EXPECT_FALSE(stretch.horizontalCentre.IsSet());
    // The stored rule applies to the control where it is now, not where it was.
    EXPECT_EQ(afx::ApplyResizeRule(stretch, Rect_t{10, 0, 30, 20}, 200, 100), (Rect_t{10, 20, 60, 40}));
}

// Making a rule from an unknown mode must not throw, as that call stands outside EXPECT_THROW. The
// check fails when the rule is applied, and one bad direction is enough.
TEST(ResizeRule, ADirectionWithoutAValueIsAFailedCheck) {
    const afx::ResizeRule_t rule = afx::MakeResizeRule(kControl, kClient, 4, afx::ResizeKeepStart);
    EXPECT_THROW(afx::ApplyResizeRule(rule, kControl, 250, 130), glo::Assert_t);
    const afx::ResizeRule_t vertical = afx::MakeResizeRule(kControl, kClient, afx::ResizeKeepStart, 9);
    EXPECT_THROW(afx::ApplyResizeRule(vertical, kControl, 250, 130), glo::Assert_t);
}

// An unset result means that the stored rectangle is not used. What can be seen is judged against
// the screen, and the size then depends on the minimum and on whether the dialog can be resized.
TEST(RestoredPlacement, UsesTheStoredRectangleOnlyWhenItCanBeSeen) {
    const Rect_t screen{0, 0, 1920, 1080};
    const Rect_t current{100, 100, 400, 300};  // 300 × 200
    const glo::Optional_t<afx::Size_t> noMinimum;
    struct Case_t {
        const char* what;
        glo::Optional_t<Rect_t> stored;
        glo::Optional_t<afx::Size_t> minimum;
        bool resizable;
        glo::Optional_t<Rect_t> expected;
    };
    // A fixed dialog keeps its current 300 × 200 at the stored corner, so 50, 60 ends at 350, 260.
    // The minimum widens to the right: a stored width of 100 becomes 300, while the height of 400
    // already suffices. A rectangle starting exactly on the edge, at 1920, still counts as
    // visible, but one starting at 1921 does not. Empty and inverted rectangles are refused even
    // though they lie on the screen.
    const std::vector<Case_t> cases = {
        {"nothing stored", {}, noMinimum, true, {}},
        {"resizable: place and size", Rect_t{50, 60, 550, 460}, noMinimum, true, Rect_t{50, 60, 550, 460}},
        {"fixed: the place only", Rect_t{50, 60, 550, 460}, noMinimum, false, Rect_t{50, 60, 350, 260}},
        {"widened to the minimum", Rect_t{50, 60, 150, 460}, afx::Size_t{300, 200}, true, Rect_t{50, 60, 350, 460}},
        {"the minimum wins over fixed", Rect_t{50, 60, 150, 100}, afx::Size_t{300, 200}, false,
         Rect_t{50, 60, 350, 260}},
        {"touching the screen's corner", Rect_t{1920, 1080, 2000, 1200}, noMinimum, true,
         Rect_t{1920, 1080, 2000, 1200}},
        {"entirely right of the screen", Rect_t{1921, 10, 2200, 300}, noMinimum, true, {}},
        {"entirely above the screen", Rect_t{10, -500, 300, -1}, noMinimum, true, {}},
        {"left equals right", Rect_t{10, 10, 10, 300}, noMinimum, true, {}},
        {"no height", Rect_t{10, 10, 300, 10}, noMinimum, true, {}},
        {"inside out", Rect_t{300, 300, 10, 10}, noMinimum, true, {}},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(afx::RestoredPlacement(c.stored, screen, c.minimum, c.resizable, current), c.expected) << c.what;
    }
}

// The dialog keeps the placeholder's top left corner and takes the larger of the two sizes in each
// direction. The parent's new size is set only if something had to grow.
TEST(EmbedPlacement, ThePlaceholderGrowsToTheDialogAndTheParentByAsMuch) {
    const Rect_t placeholder{10, 20, 210, 120};  // 200 × 100
    const afx::Embedding_t roomy = afx::EmbedPlacement(placeholder, {150, 80}, {400, 300});
    EXPECT_EQ(roomy.dialog, placeholder);  // the dialog takes the placeholder's size
    EXPECT_FALSE(roomy.parentSize.IsSet());

    // The dialog is 260 - 200 = 60 too wide, so the parent goes from 400 to 460. The height of 80
    // fits in 100 and changes nothing.
    const afx::Embedding_t wide = afx::EmbedPlacement(placeholder, {260, 80}, {400, 300});
    EXPECT_EQ(wide.dialog, (Rect_t{10, 20, 270, 120}));
    EXPECT_EQ(wide.parentSize, glo::Optional_t<afx::Size_t>(afx::Size_t{460, 300}));

    // Here both directions grow: 30 in width and 50 in height, for the placeholder and the parent
    // alike.
    const afx::Embedding_t both = afx::EmbedPlacement(placeholder, {230, 150}, {400, 300});
    EXPECT_EQ(both.dialog, (Rect_t{10, 20, 240, 170}));
    EXPECT_EQ(both.parentSize, glo::Optional_t<afx::Size_t>(afx::Size_t{430, 350}));
}

// The middle and the half size are rounded separately. Vertically (100 + 300) / 2 - 51 / 2 = 200 -
// 25 = 175, whereas halving the spare 149 would give 174. The far edges are then the near ones
// plus the full size: 250 + 101 = 351.
TEST(CenteredRect, CentresOnIntegerHalves) {
    EXPECT_EQ(afx::CenteredRect({100, 100, 501, 300}, 101, 51), (Rect_t{250, 175, 351, 226}));
    EXPECT_EQ(afx::CenteredRect({-100, -100, 100, 100}, 50, 50), (Rect_t{-25, -25, 25, 25}));
}

}  // namespace
