#pragma once
// The signals that ask the program to end - SIGTERM (the session ends, a
// kill), SIGINT (Ctrl+C) and SIGHUP (its terminal goes) - end it as a
// normal end would: every event loop of the GUI thread ends, and every one
// begun later returns at once, so the wizard and whatever window stands over
// it return as if cancelled, the start-up releases the wizard (which stops a
// card build still running and deletes the card image), and the program
// ends through its own end, which takes its work files along.
//
//   QApplication application(argc, argv);
//   vy::EndSignals_t endSignals;
//   ... the start-up ...
//   if (endSignals.GetSignal() != 0) return 128 + endSignals.GetSignal();

#include "GLO_NonCopyable.h"

#include <signal.h>

#include <memory>

class QSocketNotifier;

namespace vy {

class EndSignals_t : public glo::NonCopyable_t {
public:
    // Once the Qt application exists, in its thread; one at a time.
    EndSignals_t();
    // Puts back what the signals did before.
    ~EndSignals_t();

    // The first of the signals that came; 0 while none has.
    int GetSignal() const;
    // The same for code that holds no EndSignals_t (a box that returned
    // because of the signal was never seen); 0 when none is in place.
    static int Received();

private:
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[3] = {};
};

}  // namespace vy
