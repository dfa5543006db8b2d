#pragma once
// The method numbers of the progress dialog's calls; they do not follow the
// order of the interface's operations.

#include <cstdint>

namespace tui::impl {

enum ProgressDlgMethod_t : std::uint32_t {
    MethodSetItemText = 0,
    MethodSetPosition = 1,
    MethodSetTitle = 2,
    MethodHideProgressBar = 3,
    MethodStartIndefinite = 4,
    MethodStopIndefinite = 5,
    MethodDisableCancel = 6,
    MethodEnableCancel = 7,
    MethodHideCancel = 8,
    MethodShowCancel = 9,
    MethodShowComplete = 10,
    MethodClose = 11,
    MethodShowProgressBar = 12,
    MethodShowItem = 13,
    MethodCenterOnParent = 14,
    MethodCollapse = 15,
};

}  // namespace tui::impl
