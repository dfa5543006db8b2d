#pragma once
// A pause that a stop request cuts short.

#include "WIN_Handle.h"

#include <cstdint>

namespace win {

class Delay_t {
public:
    // Returns when the time has run out; throws glo::Terminate_t when the stop
    // event is (or becomes) signalled, glo::Assert_t when the wait fails.
    static void Wait(std::uint32_t milliseconds, Waitable_t stopEvent);
};

}  // namespace win
