#pragma once
// Waiting for the card image before it is used: the build that the Select
// Input File page started (VY_CardImageBuilder.h) must have ended with
// Cardforge's exit status 0, or the image file is incomplete.
//
//   if (!WaitForCardImage(GetSheet().GetCardImageBuilder())) {
//       return -1;  // stay; the user has been told, or aborted the wait
//   }
//   ... use GetSheet().GetCardImagePath() ...

#include "TUI_ProgressDlg.h"

#include <memory>

namespace thr {
class UIThread_t;
}

namespace vy {

class CardImageBuilder_t;

// While the build runs, a progress dialog with the moving bar and the text
// 2091 shows; it closes by itself when Cardforge ends, and its Abort button
// stops the waiting (not the build). True when the build has succeeded.
// False when the user aborted, and after message 2065 when there was no
// build or it failed; a build that refused a plan's name says which plan
// and why (VY_PlanNames.h), one that failed while the work folder's disk has
// less room than a build needs says so (2099). UI thread only.
bool WaitForCardImage(CardImageBuilder_t& builder);

// The dialog of the wait, over the build's process handle: it ends with
// afx::IdOk once the process has ended, afx::IdCancel when the user aborts.
class CardImageWaitDlg_t : public tui::ProgressDlg_t {
public:
    explicit CardImageWaitDlg_t(const win::Handle_t& process);
    ~CardImageWaitDlg_t() override;

    void StopWorker() override;

    // What the worker waits for.
    struct Job_t;

protected:
    bool OnInitDialog() override;

private:
    std::shared_ptr<Job_t> m_job;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

}  // namespace vy
