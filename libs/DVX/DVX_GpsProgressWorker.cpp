/*
 * Sets up the state that a transfer and its progress procedure share, starts the procedure on it,
 * and finishes it by publishing the last phase.
 */
#include "DVX_GpsProgressWorker.h"

#include "WIN_Event.h"

namespace dvx {

namespace {

std::shared_ptr<GpsProgressStart_t> MakeStart(int direction) {
    auto start = std::make_shared<GpsProgressStart_t>();
    start->progress = std::make_shared<GpsProgress_t>(0, ioa::Phase_t::Initializing);
    start->direction = direction;
    start->release = std::make_shared<win::Event_t>(true, false);
    return start;
}

}  // namespace

// Members initialise in declaration order: m_start must precede m_worker, which takes both the
// block and its release event.
GpsProgressWorker_t::GpsProgressWorker_t(thr::UIThread_t::Procedure_t procedure, XferWorker_t& worker,
                                         int direction)
    : m_start(MakeStart(direction)),
      m_worker(procedure, worker.GetAccessPoint(), worker.StopEvent().GetHandle(), m_start, m_start->release) {}

// The phase must come first, since it is what ends the procedure's loop.
void GpsProgressWorker_t::Complete() const {
    m_start->progress->SetPhase(ioa::Phase_t::Complete, 0);
    m_worker.WaitForEnd();
}

}  // namespace dvx
