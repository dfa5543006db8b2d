#pragma once
// The Qt application of a test program. Tests that show widgets call
// EnsureApplication first (from the main thread, where gtest runs them); it
// builds one QApplication for the whole program - on the "offscreen" platform
// unless QT_QPA_PLATFORM says otherwise - and has it destroyed after the last
// test.

#include "WIN_Handle.h"

namespace tui::test {

void EnsureApplication();

// Runs the Qt event loop of the calling thread until the waitable (an event,
// a thread's end handle) is signalled.
void RunEventLoopUntil(win::Waitable_t until);

}  // namespace tui::test
