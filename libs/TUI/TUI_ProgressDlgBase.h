#pragma once
// The progress dialog's window and serving side: the template's controls (an
// Abort button, the bar, the indefinite bar and three status lines), and the
// cross-thread calls of the worker it starts - progress-dialog operations,
// message boxes and fatal-error reports - served on the dialog's thread
// (tui::CallWindow_t) through a local access point that holds the three
// references ("ProgressDlgClass", "MessageBoxClass", "FatalDialogClass",
// each instance 1).
//
// The complete dialog with its buttons and show delay is tui::ProgressDlg_t.

#include "AFX_DialogWindow.h"
#include "AFX_InitControlMember.h"
#include "DIO_LocalAccessPoint.h"
#include "DIO_Server.h"
#include "ERR_FatalDialogIntf.h"
#include "ERR_FatalDialogRef.h"
#include "GLO_AutoPtr.h"
#include "TUI_CallWindow.h"
#include "TUI_IndefiniteProgressCtrl.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgIntf.h"
#include "TUI_ProgressDlgRef.h"

#include <cstdint>
#include <memory>

class QProgressBar;

namespace tui {

// The template of the program's progress dialogs and its controls; any
// template given to the dialog holds the same six.
inline constexpr std::uint32_t ProgressDlgTemplateId = 5884;
inline constexpr std::uint32_t IdcAbort = 2;
inline constexpr std::uint32_t IdcProgressBar = 5880;
inline constexpr std::uint32_t IdcIndefiniteBar = 5891;
inline constexpr std::uint32_t IdcLine1 = 5881;
inline constexpr std::uint32_t IdcLine2 = 5882;
inline constexpr std::uint32_t IdcLine3 = 5883;

class ProgressDlgBase_t : public afx::DialogWindow_t, public ProgressDlgIntf_t {
public:
    // Takes the fatal dialog, which must be given (glo::Assert_t); builds and
    // registers the references. Needs the Qt application (the call window).
    ProgressDlgBase_t(QWidget* parent, bool indefinite, std::uint32_t templateId,
                      glo::AutoPtr_t<err::FatalDialogIntf_t> fatalDialog);
    ~ProgressDlgBase_t() override;

    // Ends the worker; each derived dialog destroys its thr::UIThread_t here.
    virtual void StopWorker() = 0;
    // Serves a call posted to the dialog (message 0x8001).
    virtual void ServeCall(dio::Stack_t* stack, const win::Handle_t* event);
    // Hides the current bar, makes the indefinite or the plain bar current and
    // shows it.
    virtual void SetIndefinite(bool indefinite);

    // The window a worker thread is started for:
    //   thr::UIThread_t(&Work, GetCallWindow(), dio::CallMessage, job)
    const dio::WindowHandle_t& GetCallWindow() const { return m_callWindow->GetHandle(); }

    void SetItemText(std::uint32_t controlId, const std::wstring& text) override;
    void ShowItem(std::uint32_t controlId, std::uint32_t command) override;
    void SetPosition(std::uint32_t position) override;
    void SetTitle(const std::wstring& title) override;
    void ShowProgressBar() override;
    void HideProgressBar() override;
    void StartIndefinite() override;
    void StopIndefinite() override;
    // Sets the finished flag only.
    void ShowComplete() override;

    bool IsIndefinite() const { return m_indefinite; }
    bool IsFinished() const { return m_finished; }
    bool IsCancelUnavailable() const { return m_cancelUnavailable; }
    IndefiniteProgressCtrl_t& GetIndefiniteBar() { return m_indefiniteBar; }
    // The bar of known amounts (null while the dialog has no window).
    QProgressBar* GetProgressBar() const;

protected:
    // Attaches the bars, hides the one that is not current, sets the lines to
    // "", string 5887 and "", and gives the focus to Abort: false.
    bool OnInitDialog() override;
    // Before a worker's message box or failure report is shown on the
    // dialog's thread. Nothing here.
    virtual void BeforeAskingUser() {}
    // A failing handler is reported through the dialog's fatal dialog; the
    // dialog goes on.
    void OnHandlerFailure(std::exception_ptr failure) override;

    afx::ControlMember_t& CurrentBar() { return *m_currentBar; }

    bool m_cancelUnavailable = false;
    bool m_finished = false;

private:
    class AskingMessageBox_t;
    class AskingFatalDialog_t;

    // Both bars take the dialog's title as their name.
    void NameBars();

    bool m_indefinite;
    afx::Ctrl_t<QProgressBar> m_bar;
    IndefiniteProgressCtrl_t m_indefiniteBar;
    afx::ControlMember_t* m_currentBar;
    glo::AutoPtr_t<err::FatalDialogIntf_t> m_fatalDialog;
    std::unique_ptr<AskingMessageBox_t> m_messageBox;
    std::unique_ptr<AskingFatalDialog_t> m_fatalTarget;
    std::unique_ptr<err::FatalDialogRef_t> m_fatalDialogRef;
    std::unique_ptr<MessageBoxRef_t> m_messageBoxRef;
    std::unique_ptr<ProgressDlgRef_t> m_progressRef;
    std::unique_ptr<dio::LocalAccessPoint_t> m_localAccessPoint;
    std::unique_ptr<dio::Server_t> m_server;
    // Last, so that it closes first: calls still waiting fail and release
    // their workers.
    std::unique_ptr<CallWindow_t> m_callWindow;
};

}  // namespace tui
