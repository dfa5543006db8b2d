/*
 * Keeps one process-wide pointer to the desktop, atomic so that threads can exchange it.
 */
#include "PLM_Desktop.h"

#include <atomic>

namespace plm {

namespace {

std::atomic<DesktopIntf_t*> installed{nullptr};

}  // namespace

void SetDesktop(DesktopIntf_t* desktop) { installed = desktop; }

DesktopIntf_t* GetDesktop() { return installed; }

}  // namespace plm
