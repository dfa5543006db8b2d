/*
 * Runs a template dialog on a Qt window, either modally or embedded in another window. Build
 * creates the window and its controls, Initialise calls OnInitDialog and sets the focus, and
 * Destroy takes the window down again. Qt events and control notifications reach the virtual
 * handlers through Guarded, so an exception never passes through Qt's event loop: a modal run
 * stores the first failure, ends, and throws it again from DoModal. The dialog owns its window,
 * but Qt may delete an embedded one first, and m_widget then becomes null.
 */
#include "AFX_DialogWindow.h"

#include "AFX_DialogTemplate.h"
#include "AFX_Geometry.h"
#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "impl/AFX_DialogControls.h"
#include "impl/AFX_DialogWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>

#include <cstdio>

namespace afx {

namespace {

// Where a new dialog is centred: on its owner, else on the primary screen.
win::Rect_t OwnerArea(const QWidget* owner) {
    if (owner != nullptr) {
        return GetWindowRect(owner->window());
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return win::Rect_t{};
    }
    const QRect area = screen->availableGeometry();
    // Right and bottom are computed from the size because QRect::right() and bottom() lie one
    // pixel inside the edge.
    return win::Rect_t{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

}  // namespace

namespace impl {

DialogWidget_t::DialogWidget_t(DialogWindow_t& owner, QWidget* parent, bool child)
    : QDialog(parent), m_owner(owner), m_child(child) {
    if (child) {
        // QDialog makes itself a top-level window even when it has a parent; these flags turn it
        // back into an ordinary child.
        setWindowFlags(Qt::Widget);
    }
}

QEvent::Type WindowDestroyingEvent() {
    // Registered once, on the first call, so sender and receivers compare against the same number
    // for the whole run.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

DialogWidget_t::~DialogWidget_t() {
    // Runs in the destructor's body because Qt deletes the children only afterwards, so each
    // control can still be used when it gets the event. The search includes nested widgets.
    for (QWidget* control : findChildren<QWidget*>()) {
        QEvent destroying(WindowDestroyingEvent());
        QCoreApplication::sendEvent(control, &destroying);
    }
    if (!m_released) {
        // Qt deletes an embedded dialog together with the window it lies in.
        m_owner.Guarded([this] { m_owner.OnDestroy(); });
        // Cleared only after OnDestroy, which may still use the window. With the pointer null, the
        // owner's destructor does not delete the window a second time.
        m_owner.m_widget = nullptr;
        m_owner.m_timers.clear();
    }
}

void DialogWidget_t::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key != Qt::Key_Escape && !enter) {
        // Calls QWidget and not QDialog, so that QDialog's own treatment of keys stays out of the
        // way.
        QWidget::keyPressEvent(event);
        return;
    }
    // The keypad's Enter key carries the keypad modifier, so that one is allowed; with Shift, Ctrl
    // or Alt the key is left to others.
    if (m_child || event->modifiers() & ~Qt::KeypadModifier) {
        event->ignore();  // the dialog that holds this one decides
        return;
    }
    if (key == Qt::Key_Escape) {
        m_owner.Guarded([this] { m_owner.OnCommand(IdCancel, BnClicked); });
        return;
    }
    // Enter presses the button that has the focus, else the default button,
    // else it is the OK command.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QWidget* button = focused != nullptr ? focused : DefaultPushButton(this);
    if (auto* push = qobject_cast<QPushButton*>(button); push != nullptr && push->isEnabled() && push->isVisible()) {
        // The click goes out as the button's signal, so it reaches OnCommand the same way as a
        // mouse click.
        push->click();
        return;
    }
    m_owner.Guarded([this] { m_owner.OnCommand(IdOk, BnClicked); });
}

void DialogWidget_t::closeEvent(QCloseEvent* event) {
    // The dialog ends only through EndDialog; the close box is the Cancel
    // command while the window has one.
    event->ignore();
    if (!m_child && m_owner.HasSystemMenu()) {
        m_owner.Guarded([this] { m_owner.OnCommand(IdCancel, BnClicked); });
    }
}

void DialogWidget_t::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize size = event->size();
    m_owner.Guarded([this, size] { m_owner.OnSize(size.width(), size.height()); });
}

void DialogWidget_t::contextMenuEvent(QContextMenuEvent* event) {
    // The control clicked, not the part of it under the point.
    QWidget* clicked = childAt(event->pos());
    // childAt returns the innermost widget, such as the viewport of a list. Going up to a direct
    // child of the dialog gives the control that has an id; a click on bare background leaves
    // null.
    while (clicked != nullptr && clicked->parentWidget() != this) {
        clicked = clicked->parentWidget();
    }
    const QPoint at = event->globalPos();
    m_owner.Guarded([this, clicked, at] { m_owner.OnContextMenu(clicked, at.x(), at.y()); });
}

void DialogWidget_t::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : m_owner.m_timers) {
        if (qtId == event->timerId()) {
            // Copied because OnTimer may call KillTimer, which erases the entry that id refers to.
            // For the same reason the loop is left right after the handler.
            const std::uint32_t timer = id;
            m_owner.Guarded([this, timer] { m_owner.OnTimer(timer); });
            return;
        }
    }
    QDialog::timerEvent(event);
}

}  // namespace impl

DialogWindow_t::DialogWindow_t(std::uint32_t templateId, QWidget* parent)
    : m_templateId(templateId), m_parent(parent) {}

DialogWindow_t::~DialogWindow_t() {
    if (m_widget != nullptr) {
        // No more handlers: the derived dialog has gone already.
        m_widget->Release();
        delete m_widget;
        m_widget = nullptr;
    }
}

QDialog* DialogWindow_t::GetWindow() const { return m_widget; }

// Before the window exists this is the parent given to the constructor; afterwards it is the real
// one, which for a modal dialog may be the window that was active at the start.
QWidget* DialogWindow_t::GetParentWindow() const {
    return m_widget != nullptr ? m_widget->parentWidget() : m_parent;
}

DialogWindow_t* DialogWindow_t::FromWindow(const QWidget* window) {
    const auto* widget = dynamic_cast<const impl::DialogWidget_t*>(window);
    return widget == nullptr ? nullptr : &widget->GetOwner();
}

// Needs a dialog without a window, and clears the result, the end mark and the failure of an
// earlier run, so one object can be run again after it has ended.
void DialogWindow_t::Build(QWidget* parent, bool child) {
    GLO_ASSERT(m_widget == nullptr);
    const DialogTemplate_t& dialogTemplate = GetDialogTemplate(m_templateId);
    m_failure = nullptr;
    m_ended = false;
    m_result = -1;
    m_widget = new impl::DialogWidget_t(*this, parent, child);
    m_widget->setWindowTitle(QString::fromStdWString(dialogTemplate.caption));
    m_systemMenu = (dialogTemplate.style & DsSysMenu) != 0;
    if (!child) {
        // CustomizeWindowHint turns off the default title bar buttons, so the close box is there
        // only when the template asks for a system menu.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_systemMenu) {
            flags |= Qt::WindowCloseButtonHint;
        }
        m_widget->setWindowFlags(flags);
    }
    const QSize client = impl::BuildControls(
        m_widget, dialogTemplate, [this](std::uint32_t id, std::uint32_t code) {
            Guarded([this, id, code] { OnCommand(id, code); });
        });
    impl::SetSizingFrame(m_widget, (dialogTemplate.style & DsThickFrame) != 0);
    if ((dialogTemplate.style & DsThickFrame) != 0 || child) {
        m_widget->resize(client);
    } else {
        m_widget->setFixedSize(client);
    }
    if (!child) {
        // Placed before its initialisation, as a dialog is, so that the
        // initialisation sees (and may change) where it will appear.
        MoveWindow(m_widget, CenteredRect(OwnerArea(parent), client.width(), client.height()), false);
    }
}

// OnDestroy runs first, while GetWindow still returns the window. Then the pointer is cleared and
// the widget released before the delete, so that the widget's destructor does not call OnDestroy
// again.
void DialogWindow_t::Destroy() {
    if (m_widget == nullptr) {
        return;
    }
    Guarded([this] { OnDestroy(); });
    for (const auto& timer : m_timers) {
        m_widget->killTimer(timer.second);
    }
    m_timers.clear();
    impl::DialogWidget_t* widget = m_widget;
    m_widget = nullptr;
    widget->Release();
    delete widget;
}

int DialogWindow_t::DoModal() {
    QWidget* owner = m_parent != nullptr ? m_parent : QApplication::activeWindow();
    Build(owner, false);
    struct Cleanup_t {
        DialogWindow_t& dialog;
        ~Cleanup_t() {
            // Cleared before Destroy, so a failure in OnDestroy is not stored for a run that is
            // over; it goes to an enclosing modal dialog or to stderr.
            dialog.m_modalRunning = false;
            dialog.Destroy();
        }
    } cleanup{*this};

    m_modalRunning = true;
    // A dialog whose initialisation fails does not run at all.
    Initialise();
    // EndDialog called during initialisation finds the window not yet visible and only sets the
    // mark and the result; leaving out exec is what makes it take effect.
    if (!m_ended && m_widget != nullptr) {
        m_widget->exec();
    }
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    return m_result;
}

void DialogWindow_t::CreateChild(QWidget* parent) {
    GLO_ASSERT(parent != nullptr);
    Build(parent, true);
    try {
        Initialise();
    } catch (...) {
        // The dialog has no window after a failed initialisation, so Create may be tried again.
        Destroy();
        throw;
    }
    if (m_widget != nullptr) {
        m_widget->show();
    }
}

void DialogWindow_t::Initialise() {
    // A handler that returns false has set the focus itself, and it is left alone.
    if (OnInitDialog()) {
        if (QWidget* first = impl::FirstTabStop(m_widget)) {
            first->setFocus();
        }
    }
}

void DialogWindow_t::DestroyWindow() { Destroy(); }

// Does not destroy the window: done hides it and makes exec return, and DoModal cleans up. The
// result comes from m_result, not from exec.
void DialogWindow_t::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    if (m_widget != nullptr && m_widget->isVisible()) {
        m_widget->done(result);
    }
}

void DialogWindow_t::SetTimer(std::uint32_t id, std::uint32_t milliseconds) {
    GLO_ASSERT(m_widget != nullptr);
    // An id that is in use is replaced; otherwise the old Qt timer would run on without an entry
    // to stop it by.
    KillTimer(id);
    m_timers[id] = m_widget->startTimer(static_cast<int>(milliseconds));
}

void DialogWindow_t::KillTimer(std::uint32_t id) {
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) {
        return;
    }
    if (m_widget != nullptr) {
        m_widget->killTimer(found->second);
    }
    m_timers.erase(found);
}

void DialogWindow_t::SetSystemMenu(bool on) {
    m_systemMenu = on;
    // Changing a shown widget's flags would hide it (and end a modal run), so
    // the platform window is changed directly.
    if (m_widget != nullptr && !m_widget->isWindow()) {
        return;
    }
    if (m_widget != nullptr && m_widget->windowHandle() != nullptr) {
        m_widget->windowHandle()->setFlag(Qt::WindowCloseButtonHint, on);
    }
}

bool DialogWindow_t::OnInitDialog() { return true; }

void DialogWindow_t::OnOK() { EndDialog(IdOk); }

void DialogWindow_t::OnCancel() { EndDialog(IdCancel); }

void DialogWindow_t::OnCommand(std::uint32_t controlId, std::uint32_t notifyCode) {
    // Other codes, such as EnChange, do nothing here. OK and Cancel also arrive from the keyboard
    // and the close box, so no button with that id is needed.
    if (notifyCode != BnClicked) {
        return;
    }
    if (controlId == IdOk) {
        OnOK();
    } else if (controlId == IdCancel) {
        OnCancel();
    }
}

void DialogWindow_t::OnSize(std::int32_t, std::int32_t) {}

void DialogWindow_t::OnTimer(std::uint32_t) {}

void DialogWindow_t::OnContextMenu(QWidget*, int, int) {}

void DialogWindow_t::OnDestroy() {}

void DialogWindow_t::OnHandlerFailure(std::exception_ptr failure) {
    if (m_modalRunning) {
        // Only the first failure is kept, as later ones may just follow from it while the dialog
        // is ending.
        if (!m_failure) {
            m_failure = failure;
        }
        EndDialog(-1);
        return;
    }
    // An embedded dialog: the modal dialog it lies in reports it.
    for (QWidget* up = m_widget != nullptr ? m_widget->parentWidget() : nullptr; up != nullptr;
         up = up->parentWidget()) {
        if (DialogWindow_t* holder = FromWindow(up); holder != nullptr && holder->m_modalRunning) {
            holder->OnHandlerFailure(failure);
            return;
        }
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unreported failure of a dialog: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unreported failure of a dialog\n");
    }
}

void DialogWindow_t::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            OnHandlerFailure(failure);
        } catch (...) {
            // A report that fails itself still must not reach Qt.
            DialogWindow_t::OnHandlerFailure(failure);
        }
    }
}

}  // namespace afx
