#pragma once
// The transfer workers' frame lives in the toolkit (tui::XferWorker_t), where
// the HTTP workers below the device framework reach it too.

#include "TUI_XferWorker.h"

namespace dvx {

using XferWorker_t = tui::XferWorker_t;

}  // namespace dvx
