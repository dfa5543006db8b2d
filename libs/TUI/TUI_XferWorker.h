#pragma once
// The frame of the transfer workers and their progress workers: what a worker
// holds on its dialog's side (the proxies on "ProgressDlgClass",
// "MessageBoxClass" and "FatalDialogClass" of the thread's access point and a
// duplicate of the shared stop event) and the one catch ladder that ends every
// failure:
//   glo::ExitThread_t         the dialog is closed (transfer workers)
//   glo::Terminate_t          nothing: a stop was asked for
//   dio::Exception_t          the cross-thread calls failed: reported on this
//                             thread, the dialog left alone
//   the worker's own errors   its messages (a handler given by the worker)
//   win::RegException_t       fatal report through the proxy
//   win::Error_t              transfer workers: reported on this thread
//   win::StructuredException_t, glo::Exception_t, the standard exceptions,
//   anything else ("Unknown error.")   fatal report through the proxy
// Transfer workers close the dialog after each report; progress workers never
// close it. A handler's own failure is swallowed. Once the stop event is set a
// failure ends the worker silently: a proxy call failing after the user's
// cancel is no error to show.

#include "DIO_ReferenceIntf.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "ERR_ProxyFatalDialog.h"
#include "GLO_NonCopyable.h"
#include "TUI_ProxyMessageBox.h"
#include "TUI_ProxyProgressDlg.h"
#include "WIN_Event.h"

#include <exception>
#include <functional>
#include <memory>

namespace thr {
class UIThreadContext_t;
}

namespace tui {

class XferWorker_t : public glo::NonCopyable_t {
public:
    enum Kind_t { Transfer, Progress };

    // Installs the fault translator of the thread and builds the proxies;
    // glo::Assert_t without an access point.
    XferWorker_t(thr::UIThreadContext_t& context, Kind_t kind);
    ~XferWorker_t();

    tui::ProgressDlgIntf_t& Dialog() { return m_dialog; }
    tui::MessageBoxIntf_t& MessageBox() { return m_messageBox; }
    // "FatalDialogClass" for the worker's own err::ProxyFatalDialog_t reports.
    const dio::RemoteReference_t& GetFatalReference() const { return m_fatalRef; }
    win::Event_t& StopEvent() { return m_stop; }
    dio::AccessPointIntf_t& GetAccessPoint() { return *m_accessPoint; }
    const std::shared_ptr<dio::AccessPointIntf_t>& GetSharedAccessPoint() const { return m_accessPoint; }

    // Where failures of the cross-thread calls (and, for transfer workers,
    // win::Error_t) are shown: an err::FatalDialog_t on this thread unless a
    // test sets another.
    void SetLocalFatal(err::FatalDialogIntf_t* fatal) { m_localFatal = fatal; }

    // Called with the failure in flight before the general handlers; true
    // when it was the worker's own error and has been dealt with.
    using OwnErrors_t = std::function<bool(const std::exception_ptr&)>;
    // Runs the body inside the catch ladder; never throws.
    void Run(const std::function<void()>& body, const OwnErrors_t& ownErrors = OwnErrors_t()) noexcept;

    // The dialog's Close, its failure swallowed.
    void CloseQuietly() noexcept;

private:
    void Report(const std::exception_ptr& failure, const OwnErrors_t& ownErrors) noexcept;
    void Closing() noexcept;

    Kind_t m_kind;
    std::shared_ptr<dio::AccessPointIntf_t> m_accessPoint;
    tui::ProxyProgressDlg_t m_dialog;
    tui::ProxyMessageBox_t m_messageBox;
    dio::RemoteReference_t m_fatalRef;
    err::FatalDialog_t m_ownFatal;
    err::FatalDialogIntf_t* m_localFatal;
    win::Event_t m_stop;
};

}  // namespace tui
