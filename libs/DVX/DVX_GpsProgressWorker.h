#pragma once
// The progress worker of the GPS-style transfers (a unit on its own link, a
// Pocket PC) beside their transfer worker, with the start block it takes.

#include "DVX_GpsProgressThread.h"
#include "DVX_XferProgress.h"
#include "DVX_XferWorker.h"
#include "GLO_NonCopyable.h"

#include <memory>

namespace dvx {

class GpsProgressWorker_t : public glo::NonCopyable_t {
public:
    // Starts the procedure with a GpsProgressStart_t: the progress at its
    // first phase, the direction and a release event for an early end.
    GpsProgressWorker_t(thr::UIThread_t::Procedure_t procedure, XferWorker_t& worker, int direction);

    GpsProgress_t& GetProgress() const { return *m_start->progress; }
    // The complete phase, then the wait until the worker has shown it and
    // ended.
    void Complete() const;

private:
    std::shared_ptr<GpsProgressStart_t> m_start;
    ProgressWorker_t m_worker;
};

}  // namespace dvx
