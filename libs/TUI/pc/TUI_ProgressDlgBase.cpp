/*
 * Hosts a progress dialog and serves the calls that workers make to it from other threads. The
 * constructor registers the progress, message box and fatal dialog objects with a local access
 * point; CallWindow_t brings calls to the dialog's thread, where the server carries them out.
 * Message boxes and worker failures first go through BeforeAskingUser, so a derived dialog can
 * show itself. Two bars, one measured and one indefinite, share the same place in the logic
 * through m_currentBar, which must agree with m_indefinite.
 */
#include "TUI_ProgressDlgBase.h"

#include "AFX_GetDlgItem.h"
#include "DIO_ObjectId.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "TUI_MessageBox.h"
#include "WIN_Utilities.h"

#include <QDialog>
#include <QKeyEvent>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>

namespace tui {

namespace {

// While the job runs, Enter presses nothing, not even Abort, which has the
// focus: a key still held from the window before (its Next) must not stop
// the job. Space presses Abort, as it presses any button.
class EnterWhileRunning_t : public QObject {
public:
    // As a child of the window, the filter is deleted with it.
    EnterWhileRunning_t(QWidget* window, const ProgressDlgBase_t& dialog) : QObject(window), m_dialog(dialog) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || m_dialog.IsFinished()) {
            return false;
        }
        const int key = static_cast<QKeyEvent*>(event)->key();
        // True swallows the key before the window handles it. Return and the keypad's Enter are
        // separate keys in Qt, so both are tested.
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }

private:
    const ProgressDlgBase_t& m_dialog;
};

}  // namespace

// The dialog's message box: shows the dialog first when it must ask.
class ProgressDlgBase_t::AskingMessageBox_t : public MessageBoxIntf_t {
public:
    explicit AskingMessageBox_t(ProgressDlgBase_t& dialog) : m_dialog(dialog) {}

    std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
        // Must come before the box, which blocks until it is answered: the dialog would otherwise
        // stay collapsed behind it.
        m_dialog.BeforeAskingUser();
        return m_box.Show(text, type, helpId);
    }
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
        m_dialog.BeforeAskingUser();
        m_box.ShowNoReply(text, type, helpId);
    }

private:
    ProgressDlgBase_t& m_dialog;
    MessageBox_t m_box;
};

// The target of the worker's failure reports: the dialog's fatal dialog,
// with the dialog shown first.
class ProgressDlgBase_t::AskingFatalDialog_t : public err::FatalDialogIntf_t {
public:
    explicit AskingFatalDialog_t(ProgressDlgBase_t& dialog) : m_dialog(dialog) {}

    void Show(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
              const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace) override {
        m_dialog.BeforeAskingUser();
        // m_fatalDialog is read at the time of the call, and the dialog remains its owner.
        // OnHandlerFailure uses it directly, without the reveal.
        m_dialog.m_fatalDialog->Show(sourceFile, line, message, subId, programAddress, stackTrace);
    }

private:
    ProgressDlgBase_t& m_dialog;
};

ProgressDlgBase_t::ProgressDlgBase_t(QWidget* parent, bool indefinite, std::uint32_t templateId,
                                     glo::AutoPtr_t<err::FatalDialogIntf_t> fatalDialog)
    : afx::DialogWindow_t(templateId, parent),
      m_indefinite(indefinite),
      m_currentBar(indefinite ? static_cast<afx::ControlMember_t*>(&m_indefiniteBar) : &m_bar),
      m_fatalDialog(std::move(fatalDialog)) {
    // Failure reports go through this pointer unchecked later on, so a missing fatal dialog is
    // caught here.
    GLO_ASSERT(m_fatalDialog.GetUnchecked() != nullptr);
    m_messageBox = std::make_unique<AskingMessageBox_t>(*this);
    m_fatalTarget = std::make_unique<AskingFatalDialog_t>(*this);
    m_fatalDialogRef = std::make_unique<err::FatalDialogRef_t>(m_fatalTarget.get());
    m_messageBoxRef = std::make_unique<MessageBoxRef_t>(m_messageBox.get());
    m_progressRef = std::make_unique<ProgressDlgRef_t>(this);
    m_localAccessPoint = std::make_unique<dio::LocalAccessPoint_t>();
    m_server = std::make_unique<dio::Server_t>(m_localAccessPoint.get());
    // The class name and the number 1 together form the id, and the workers' references must use
    // the same pair. The access point gets raw pointers, so the objects must outlive their
    // registration.
    m_localAccessPoint->Register({dio::FatalDialogClass, 1}, m_fatalDialogRef.get());
    m_localAccessPoint->Register({dio::MessageBoxClass, 1}, m_messageBoxRef.get());
    m_localAccessPoint->Register({dio::ProgressDlgClass, 1}, m_progressRef.get());
    // Made last: calls can arrive once it exists, and they need the server and all three
    // registrations. Messages other than dio::CallMessage are ignored.
    m_callWindow = std::make_unique<CallWindow_t>(
        [this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
            if (message == dio::CallMessage) {
                ServeCall(stack, event);
            }
        });
}

// Takes things down against the order of construction. The call window goes first, so that no call
// reaches a half-destroyed dialog; the progress object is unregistered before it is deleted; the
// server goes before the access point it points to. The message box and fatal dialog objects are
// still alive when the access point goes, since they are members destroyed after this body.
ProgressDlgBase_t::~ProgressDlgBase_t() {
    m_callWindow.reset();
    m_localAccessPoint->Unregister({dio::ProgressDlgClass, 1});
    m_progressRef.reset();
    m_server.reset();
    m_localAccessPoint.reset();
}

void ProgressDlgBase_t::ServeCall(dio::Stack_t* stack, const win::Handle_t* event) {
    m_server->ServeCall(stack, event);
}

// Null until OnInitDialog has attached the bar.
QProgressBar* ProgressDlgBase_t::GetProgressBar() const { return m_bar.IsAttached() ? m_bar.Get() : nullptr; }

bool ProgressDlgBase_t::OnInitDialog() {
    afx::DialogWindow_t::OnInitDialog();
    // Both bars are attached whatever the starting mode, because SetPosition and StartIndefinite
    // can switch between them later. The one not in use is hidden.
    afx::InitControlMember(*this, IdcProgressBar, m_bar);
    afx::InitControlMember(*this, IdcIndefiniteBar, m_indefiniteBar);
    (m_currentBar == &m_bar ? static_cast<afx::ControlMember_t&>(m_indefiniteBar) : m_bar).GetWindow()->hide();
    SetItemText(IdcLine1, L"");
    SetItemText(IdcLine2, win::ResourceString_t(5887, __FILE__, __LINE__).GetText());
    SetItemText(IdcLine3, L"");
    NameBars();
    // Abort, the one control the user acts on, has the focus: a keyboard or
    // screen reader user finds it there (a status line cannot take it).
    afx::GetDlgItem(*this, IdcAbort)->setFocus();
    new EnterWhileRunning_t(GetWindow(), *this);  // owned by the window
    return false;
}

// Called at the start and again from SetTitle, so that the accessible names follow the title.
// Without a window the name is empty.
void ProgressDlgBase_t::NameBars() {
    // A bar is what the dialog's title says it measures.
    const QString title = GetWindow() != nullptr ? GetWindow()->windowTitle() : QString();
    for (afx::ControlMember_t* bar : {static_cast<afx::ControlMember_t*>(&m_bar),
                                      static_cast<afx::ControlMember_t*>(&m_indefiniteBar)}) {
        if (bar->IsAttached()) {
            bar->GetWindow()->setAccessibleName(title);
        }
    }
}

// Rethrows the failure to sort it by type. A glo::Exception_t carries its own file, line and stack
// trace; a standard exception has none, so this place is given instead and its narrow text is
// widened. Anything else goes to the base class.
void ProgressDlgBase_t::OnHandlerFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const glo::Exception_t& e) {
        m_fatalDialog->Show(e.GetFile(), e.GetLine(), e.GetMessage(), e.GetSubId(), {}, e.GetStackTrace());
    } catch (const std::exception& e) {
        m_fatalDialog->Show(__FILE__, static_cast<std::uint16_t>(__LINE__),
                            glo::NarrowToWide(e.what(), glo::DefaultCodePage(), true), std::string(), {}, {});
    } catch (...) {
        afx::DialogWindow_t::OnHandlerFailure(failure);
    }
}

void ProgressDlgBase_t::SetItemText(std::uint32_t controlId, const std::wstring& text) {
    afx::SetWindowText(afx::GetDlgItem(*this, controlId), text);
}

void ProgressDlgBase_t::ShowItem(std::uint32_t controlId, std::uint32_t command) {
    // Commands are not told apart beyond this: any value but SwHide shows the control.
    afx::GetDlgItem(*this, controlId)->setVisible(command != SwHide);
}

void ProgressDlgBase_t::SetPosition(std::uint32_t position) {
    if (m_indefinite) {
        // Must precede SetIndefinite(false): StopIndefinite returns at once when m_indefinite is
        // false, and the stripes would keep running on the hidden bar.
        StopIndefinite();
        SetIndefinite(false);
    }
    // The bar keeps its range of 0 to 100 and takes what lies beyond as its
    // ends.
    m_bar.Get()->setValue(static_cast<int>(std::min<std::uint32_t>(position, 100)));
}

void ProgressDlgBase_t::SetTitle(const std::wstring& title) {
    GLO_ASSERT(GetWindow() != nullptr);
    afx::SetWindowText(GetWindow(), title);
    NameBars();
}

void ProgressDlgBase_t::ShowProgressBar() { m_currentBar->GetWindow()->show(); }

void ProgressDlgBase_t::HideProgressBar() { m_currentBar->GetWindow()->hide(); }

// Can be called from either mode; a measured bar is swapped for the indefinite one first.
void ProgressDlgBase_t::StartIndefinite() {
    if (!m_indefinite) {
        SetIndefinite(true);
    }
    GLO_ASSERT(m_currentBar == &m_indefiniteBar);
    m_indefiniteBar.SetRunning(true);
}

// Halts the movement but leaves the indefinite bar visible and current. Does nothing in measured
// mode.
void ProgressDlgBase_t::StopIndefinite() {
    if (!m_indefinite) {
        return;
    }
    GLO_ASSERT(m_currentBar == &m_indefiniteBar);
    m_indefiniteBar.SetRunning(false);
}

void ProgressDlgBase_t::ShowComplete() { m_finished = true; }

// The old bar is hidden through m_currentBar before the pointer moves on. The new bar is shown
// even if HideProgressBar had hidden the old one.
void ProgressDlgBase_t::SetIndefinite(bool indefinite) {
    m_currentBar->GetWindow()->hide();
    m_indefinite = indefinite;
    m_currentBar = indefinite ? static_cast<afx::ControlMember_t*>(&m_indefiniteBar) : &m_bar;
    m_currentBar->GetWindow()->show();
}

}  // namespace tui
