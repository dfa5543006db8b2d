#pragma once
// The framework's dialog, on which the program's dialogs are built: a Qt
// dialog made from a dialog template (afx::DialogTemplate_t) whose events
// arrive at virtual handlers as a dialog's messages do - initialisation, the
// OK and Cancel commands (Enter, Escape, the close box, buttons 1 and 2),
// other controls' notifications, size changes, timers and destruction.
//
// The window exists while the dialog runs: DoModal builds it, calls
// OnInitDialog, runs the modal loop until EndDialog and destroys it again;
// CreateChild builds it as a child of another window (an embedded dialog)
// until DestroyWindow or the dialog's end. Qt types stay out of this header;
// the dialogs' own code (pc/) reaches the widgets through GetWindow and
// afx::GetDlgItem.
//
// A handler must not let an exception into Qt's event loop, so every handler
// runs under a guard: the first failure of a modal run ends it, and DoModal
// throws it again once the window is gone (OnHandlerFailure decides). A
// failing OnInitDialog is thrown by DoModal (or CreateChild) without a run.

#include "GLO_NonCopyable.h"
#include "WIN_Rect.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>

class QDialog;
class QWidget;

namespace afx {

namespace impl {
class DialogWidget_t;
}

// The results of a dialog and the ids of its OK and Cancel buttons.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;

// Notification codes of OnCommand.
enum : std::uint32_t {
    BnClicked = 0,       // a button was pressed
    CbnSelChange = 1,    // a combo box's or list box's selection changed
    EnSetFocus = 0x100,  // an edit control took the focus
    EnKillFocus = 0x200,
    EnChange = 0x300,    // an edit control's text changed
};

class DialogWindow_t : public glo::NonCopyable_t {
public:
    // The template (afx::GetDialogTemplate) is read when the window is built.
    // With no parent, a modal dialog is owned by the application's active
    // window.
    DialogWindow_t(std::uint32_t templateId, QWidget* parent);
    virtual ~DialogWindow_t();

    // Runs the dialog modally; the result given to EndDialog. A failure of
    // the initialisation or a handler is thrown again here.
    virtual int DoModal();
    // Builds the window as a child of the parent (which must be set), runs
    // OnInitDialog and shows it; it stays until DestroyWindow.
    void CreateChild(QWidget* parent);
    void DestroyWindow();

    // The dialog's window, null while there is none.
    QDialog* GetWindow() const;
    // The window over which the dialog runs: its parent or its owner; null
    // when there is none.
    QWidget* GetParentWindow() const;
    std::uint32_t GetTemplateId() const { return m_templateId; }
    bool IsModalRunning() const { return m_modalRunning; }

    // Ends the modal run with that result (also from OnInitDialog).
    void EndDialog(int result);

    // A timer that calls OnTimer(id) every interval until it is killed; a new
    // one under the same id replaces the old one.
    void SetTimer(std::uint32_t id, std::uint32_t milliseconds);
    void KillTimer(std::uint32_t id);

    // The close box (the system menu of the window): while it is off,
    // closing the window does nothing.
    void SetSystemMenu(bool on);
    bool HasSystemMenu() const { return m_systemMenu; }

    // The dialog whose window this is, null for other windows.
    static DialogWindow_t* FromWindow(const QWidget* window);

    // Runs a handler under the dialog's guard: for handlers that derived
    // dialogs and their controls connect to Qt themselves.
    void Guarded(const std::function<void()>& handler);

protected:
    // After the controls exist, before the window is shown. True gives the
    // focus to the first control with a tab stop.
    virtual bool OnInitDialog();
    // Default: EndDialog(IdOk) and EndDialog(IdCancel).
    virtual void OnOK();
    virtual void OnCancel();
    // A control's notification. Default: BnClicked of 1 calls OnOK, of 2
    // OnCancel.
    virtual void OnCommand(std::uint32_t controlId, std::uint32_t notifyCode);
    // The client area's new size.
    virtual void OnSize(std::int32_t width, std::int32_t height);
    virtual void OnTimer(std::uint32_t id);
    // A right click (or the menu key) over the window or the control under
    // the point (null for none), at a screen point.
    virtual void OnContextMenu(QWidget* window, int screenX, int screenY);
    // The window is about to go.
    virtual void OnDestroy();
    // A handler threw. Default: the first failure of a modal run is kept and
    // ends the run; an embedded dialog passes it to the modal dialog it lies
    // in.
    virtual void OnHandlerFailure(std::exception_ptr failure);

private:
    friend class impl::DialogWidget_t;

    void Build(QWidget* parent, bool child);
    void Initialise();
    void Destroy();

    std::uint32_t m_templateId;
    QWidget* m_parent;
    // Owned; cleared by the widget itself when Qt deletes it with its parent.
    impl::DialogWidget_t* m_widget = nullptr;
    std::map<std::uint32_t, int> m_timers;  // our id -> Qt's
    std::exception_ptr m_failure;
    int m_result = -1;
    bool m_ended = false;
    bool m_modalRunning = false;
    bool m_systemMenu = false;
};

}  // namespace afx
