#pragma once
// The modal dialog that shows a long job running on a worker thread: three
// status lines, a bar (or the moving indefinite bar) and an Abort button. It
// is the base of every transfer dialog. A derived dialog starts its worker
// from its initialisation and ends it in StopWorker:
//
//   class CopyDlg_t : public tui::ProgressDlg_t {
//   public:
//       CopyDlg_t() : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
//                                        glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)) {}
//       ~CopyDlg_t() override { StopWorker(); }
//   protected:
//       bool OnInitDialog() override {
//           const bool result = tui::ProgressDlg_t::OnInitDialog();
//           m_worker = std::make_unique<thr::UIThread_t>(&Copy, GetCallWindow(), dio::CallMessage, m_job);
//           return result;
//       }
//       void StopWorker() override { m_worker.reset(); }
//   private:
//       std::shared_ptr<CopyJob_t> m_job = std::make_shared<CopyJob_t>();
//       std::unique_ptr<thr::UIThread_t> m_worker;
//   };
//
// The worker reaches the dialog through tui::ProxyProgressDlg_t,
// tui::ProxyMessageBox_t and err::ProxyFatalDialog_t over its access point.
// DoModal gives IdOk after completion (ShowComplete), IdCancel when the user
// aborted or the worker closed an unfinished dialog.
//
// With a show delay the dialog stays collapsed (0 × 0 at 0, 0) until the
// delay ends, so that short jobs never show; it is shown when the delay ends
// while the job runs, and at once whenever the worker asks the user something
// (a message box, a failure report).

#include "AFX_DialogWindow.h"
#include "TUI_ProgressDlgBase.h"
#include "WIN_Rect.h"

namespace tui {

class ProgressDlg_t : public ProgressDlgBase_t {
public:
    // Every dialog of the program passes no parent, no show delay and a new
    // err::FatalDialog_t.
    ProgressDlg_t(QWidget* parent, std::uint32_t showDelayMilliseconds, bool indefinite, std::uint32_t templateId,
                  glo::AutoPtr_t<err::FatalDialogIntf_t> fatalDialog);

    // Centres the dialog at its remembered size on the window it belongs to;
    // none: glo::Assert_t.
    void CenterOnParent() override;
    // To 0, 0 with size 0 × 0.
    void Collapse() override;
    void DisableCancel() override;
    void EnableCancel() override;
    // Only while cancel is available.
    void HideCancel() override;
    // Only while cancel is unavailable.
    void ShowCancel() override;
    // The Abort button becomes "OK" (string 5885) and takes the focus.
    void ShowComplete() override;
    // Ends the dialog: IdOk when finished, else IdCancel.
    void Close() override;

    bool IsCollapsed() const { return m_collapsed; }
    // The rectangle taken right after initialisation.
    const win::Rect_t& GetRememberedRect() const { return m_windowRect; }

    static constexpr std::uint32_t ShowDelayTimer = 1;

protected:
    // Remembers the window rectangle; with a show delay, collapses and starts
    // the delay's timer.
    bool OnInitDialog() override;
    // Enter: only when finished, stops the worker and ends with IdOk.
    void OnOK() override;
    // Abort, Escape, the close box: nothing while cancel is unavailable; else
    // stops the worker and ends with IdOk when finished, IdCancel otherwise.
    void OnCancel() override;
    // The end of the show delay.
    void OnTimer(std::uint32_t id) override;
    void BeforeAskingUser() override;

private:
    // Back from collapsed: centred at the remembered size on the window it
    // belongs to, or on the screen when there is none.
    void Reveal();

    win::Rect_t m_windowRect;
    std::uint32_t m_delayTimer = 0;
    std::uint32_t m_showDelay;
    bool m_collapsed = false;
};

}  // namespace tui
