#pragma once
// The phases of an HTTP transfer as its progress shows them.

#include "THR_PhasedProgress.h"

namespace net {

enum class Phase_t : std::int32_t { Initialising = 0, Connecting = 1, Downloading = 2, Done = 3 };

using Progress_t = thr::PhasedProgress_t<Phase_t>;

}  // namespace net
