#pragma once
// The Qt window of an afx::DialogWindow_t (private to AFX): turns the window's
// events into the dialog's handlers.

#include <QDialog>
#include <QEvent>

namespace afx {
class DialogWindow_t;
}

namespace afx::impl {

// Sent to every control of a dialog's window right before the window goes,
// while the controls still exist.
QEvent::Type WindowDestroyingEvent();

class DialogWidget_t : public QDialog {
public:
    DialogWidget_t(DialogWindow_t& owner, QWidget* parent, bool child);
    ~DialogWidget_t() override;

    DialogWindow_t& GetOwner() const { return m_owner; }
    bool IsChild() const { return m_child; }
    // Forgets the owner, which is going away.
    void Release() { m_released = true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DialogWindow_t& m_owner;
    bool m_child;
    bool m_released = false;
};

}  // namespace afx::impl
