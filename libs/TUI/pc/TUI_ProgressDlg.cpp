/*
 * Adds delayed showing and cancel handling to the progress dialog base. At the start the window
 * may be shrunk to nothing while a timer runs; it is revealed when the delay ends or when the user
 * must be asked something, whichever comes first. m_cancelUnavailable decides whether the user may
 * cancel, and m_finished whether the dialog ends with IdOk or IdCancel.
 */
#include "TUI_ProgressDlg.h"

#include "AFX_Geometry.h"
#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "WIN_Utilities.h"

#include <QDialog>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

namespace tui {

ProgressDlg_t::ProgressDlg_t(QWidget* parent, std::uint32_t showDelayMilliseconds, bool indefinite,
                             std::uint32_t templateId, glo::AutoPtr_t<err::FatalDialogIntf_t> fatalDialog)
    : ProgressDlgBase_t(parent, indefinite, templateId, std::move(fatalDialog)), m_showDelay(showDelayMilliseconds) {}

bool ProgressDlg_t::OnInitDialog() {
    const bool result = ProgressDlgBase_t::OnInitDialog();
    // Must be read before Collapse, which makes the window 0 by 0: revealing takes the full size
    // from here.
    m_windowRect = afx::GetWindowRect(GetWindow());
    if (m_showDelay > 0) {
        Collapse();
        SetTimer(ShowDelayTimer, m_showDelay);
        m_delayTimer = ShowDelayTimer;
    }
    return result;
}

// Needs a parent; Reveal handles the case without one. Also undoes a collapse, after which a delay
// timer still running finds nothing to reveal.
void ProgressDlg_t::CenterOnParent() {
    const QWidget* parent = GetParentWindow();
    GLO_ASSERT(parent != nullptr);
    afx::MoveWindow(GetWindow(),
                    afx::CenteredRect(afx::GetWindowRect(parent->window()), m_windowRect.Width(), m_windowRect.Height()),
                    true);
    m_collapsed = false;
}

// Shrinks the window to an empty rectangle instead of hiding it. m_windowRect is left alone, so
// the size can be restored.
void ProgressDlg_t::Collapse() {
    GLO_ASSERT(GetWindow() != nullptr);
    afx::MoveWindow(GetWindow(), win::Rect_t{0, 0, 0, 0}, false);
    m_collapsed = true;
}

void ProgressDlg_t::Reveal() {
    if (GetParentWindow() != nullptr) {
        CenterOnParent();
        return;
    }
    // A dialog that belongs to no window must still be seen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    // The right and bottom edges are computed as origin plus size because QRect::right() is one
    // less: for left 0 and width 1920 it gives 1919, not 1920.
    afx::MoveWindow(GetWindow(),
                    afx::CenteredRect(win::Rect_t{area.left(), area.top(), area.left() + area.width(),
                                                  area.top() + area.height()},
                                      m_windowRect.Width(), m_windowRect.Height()),
                    true);
    m_collapsed = false;
}

void ProgressDlg_t::OnTimer(std::uint32_t id) {
    // Zero means that no delay is pending, so a timer with id 0 must not match it. Other timers
    // belong to the base.
    if (id != m_delayTimer || m_delayTimer == 0) {
        ProgressDlgBase_t::OnTimer(id);
        return;
    }
    KillTimer(m_delayTimer);
    m_delayTimer = 0;
    // A job still running when the delay ends is shown, however far it has
    // come: it may yet take long, and its Abort button must be in reach.
    if (m_collapsed) {
        Reveal();
    }
}

// Ends the delay early, so that a question or failure report does not appear over a collapsed
// dialog. Without a window there is nothing to reveal.
void ProgressDlg_t::BeforeAskingUser() {
    if (m_delayTimer != 0) {
        KillTimer(m_delayTimer);
        m_delayTimer = 0;
    }
    if (m_collapsed && GetWindow() != nullptr) {
        Reveal();
    }
}

void ProgressDlg_t::DisableCancel() {
    afx::GetDlgItem(*this, IdcAbort)->setEnabled(false);
    SetSystemMenu(false);
    // The flag makes OnCancel refuse as well, so a cancel that does not come from the button has
    // no effect either.
    m_cancelUnavailable = true;
}

void ProgressDlg_t::EnableCancel() {
    afx::GetDlgItem(*this, IdcAbort)->setEnabled(true);
    SetSystemMenu(true);
    m_cancelUnavailable = false;
}

void ProgressDlg_t::HideCancel() {
    if (m_cancelUnavailable) {
        return;
    }
    afx::GetDlgItem(*this, IdcAbort)->hide();
    SetSystemMenu(false);
    m_cancelUnavailable = true;
}

void ProgressDlg_t::ShowCancel() {
    if (!m_cancelUnavailable) {
        return;
    }
    afx::GetDlgItem(*this, IdcAbort)->show();
    SetSystemMenu(true);
    m_cancelUnavailable = false;
}

// From here on Enter is no longer held back, OnOK is accepted, and closing yields IdOk.
void ProgressDlg_t::ShowComplete() {
    QWidget* button = afx::GetDlgItem(*this, IdcAbort);
    button->setFocus();
    afx::SetWindowText(button, win::ResourceString_t(5885, __FILE__, __LINE__).GetText());
    m_finished = true;
}

// Ends the dialog without StopWorker, unlike OnOK and OnCancel, which act for the user.
void ProgressDlg_t::Close() { EndDialog(m_finished ? afx::IdOk : afx::IdCancel); }

void ProgressDlg_t::OnOK() {
    if (!m_finished) {
        return;
    }
    StopWorker();
    EndDialog(afx::IdOk);
}

// The worker is stopped before the dialog ends. After completion this counts as success, so the
// result is IdOk.
void ProgressDlg_t::OnCancel() {
    if (m_cancelUnavailable) {
        return;
    }
    StopWorker();
    EndDialog(m_finished ? afx::IdOk : afx::IdCancel);
}

}  // namespace tui
