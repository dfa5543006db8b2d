/*
 * Pauses by waiting on the stop event, with the pause as the timeout.
 */
#include "WIN_Delay.h"

#include "GLO_Exception.h"
#include "WIN_Wait.h"

namespace win {

void Delay_t::Wait(std::uint32_t milliseconds, Waitable_t stopEvent) {
    switch (WaitForSingle(stopEvent, milliseconds)) {
    case WaitTimeout: return;
    // A stop unwinds the caller; there is no result to check.
    case WaitObject0: throw glo::Terminate_t(__FILE__, __LINE__);
    default: throw glo::Assert_t(__FILE__, __LINE__);
    }
}

}  // namespace win
