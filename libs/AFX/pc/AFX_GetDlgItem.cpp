/*
 * Gives Qt widgets numeric control ids and lets callers find, read, write and place them in the
 * manner of the Win32 window functions. SetControlId keeps the id in a dynamic property of the
 * widget, and GetDlgItem later looks for that property among a dialog's direct children. The text
 * functions pick the accessor by the widget's class, and the rectangle functions turn Qt's
 * position and size into left, top, right and bottom edges. MoveWindow takes a child's rectangle
 * in the parent coordinates that GetChildRect returns.
 */
#include "AFX_GetDlgItem.h"

#include "AFX_DialogWindow.h"
#include "GLO_Exception.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace afx {

namespace {

constexpr const char* kControlIdProperty = "afxControlId";

// The far edges are computed because QRect::right() lies one pixel short of left plus width: a
// left of 10 and a width of 50 give 60 here, where right() would give 59.
win::Rect_t ToRect(const QRect& r) { return win::Rect_t{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

// A result of 0 can mean a null window, a widget without an id, or an id that was set to 0.
std::uint32_t GetControlId(const QWidget* window) {
    const QVariant id = window == nullptr ? QVariant() : window->property(kControlIdProperty);
    return id.isValid() ? id.toUInt() : 0;
}

void SetControlId(QWidget* window, std::uint32_t id) {
    GLO_ASSERT(window != nullptr);
    window->setProperty(kControlIdProperty, QVariant::fromValue(id));
}

// Looks at direct children only, and the first match in child order wins. An id that is not found
// throws and never gives null, so a caller that can do without the control has to catch the
// exception.
QWidget* GetDlgItem(const QWidget* dialog, std::uint32_t id) {
    GLO_ASSERT(dialog != nullptr);
    for (QObject* child : dialog->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Child windows such as nested dialogs are passed over. The validity test is needed
        // because GetControlId returns 0 for a widget without the property, which would otherwise
        // match a search for 0.
        if (widget != nullptr && !widget->isWindow() && widget->property(kControlIdProperty).isValid() &&
            GetControlId(widget) == id) {
            return widget;
        }
    }
    throw glo::Exception_t(__FILE__, __LINE__, L"Resource Id: " + std::to_wstring(id));
}

QWidget* GetDlgItem(const DialogWindow_t& dialog, std::uint32_t id) {
    return GetDlgItem(static_cast<const QWidget*>(dialog.GetWindow()), id);
}

// Being a top-level window is tested before the class, so such a widget gives its title whatever
// it is. SetWindowText walks the same chain, and a class added to one has to be added to the other
// for a text to be read back as written.
std::wstring GetWindowText(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    QString text;
    if (window->isWindow()) {
        text = window->windowTitle();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(window)) {
        text = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(window)) {
        text = label->text();
    } else if (const auto* line = qobject_cast<const QLineEdit*>(window)) {
        text = line->text();
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(window)) {
        text = plain->toPlainText();
    } else if (const auto* rich = qobject_cast<const QTextEdit*>(window)) {
        text = rich->toPlainText();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(window)) {
        text = group->title();
    } else if (const auto* combo = qobject_cast<const QComboBox*>(window)) {
        text = combo->currentText();
    } else {
        // Other child widgets have no text of their own to show, so their window title property
        // holds it.
        text = window->windowTitle();
    }
    return text.toStdWString();
}

void SetWindowText(QWidget* window, const std::wstring& text) {
    GLO_ASSERT(window != nullptr);
    const QString value = QString::fromStdWString(text);
    if (window->isWindow()) {
        window->setWindowTitle(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(window)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(window)) {
        label->setText(value);
    } else if (auto* line = qobject_cast<QLineEdit*>(window)) {
        line->setText(value);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(window)) {
        plain->setPlainText(value);
    } else if (auto* rich = qobject_cast<QTextEdit*>(window)) {
        rich->setPlainText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(window)) {
        group->setTitle(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(window)) {
        // The text of a combo box that is not editable is its selected entry, so the call leaves
        // it as it is.
        if (combo->isEditable()) {
            combo->setEditText(value);
        }
    } else {
        window->setWindowTitle(value);
    }
}

win::Rect_t GetWindowRect(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    // The geometry of a top-level window is already in screen coordinates, without its frame. That
    // of a child is relative to its parent, so the child's corner has to be mapped to the screen.
    if (window->isWindow()) {
        return ToRect(window->geometry());
    }
    return ToRect(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
}

win::Rect_t GetClientRect(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    return win::Rect_t{0, 0, window->width(), window->height()};
}

win::Rect_t GetChildRect(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    return ToRect(window->geometry());
}

void MoveWindow(QWidget* window, const win::Rect_t& rect, bool repaint) {
    GLO_ASSERT(window != nullptr);
    // A rectangle with crossed edges gives an empty size instead of a negative one: left 20 and
    // right 10 give a width of 0.
    const QSize size(std::max(rect.Width(), 0), std::max(rect.Height(), 0));
    // Equal minimum and maximum sizes would hold setGeometry to the old size, so both limits are
    // moved to the new size first.
    if (window->isWindow() && window->minimumSize() == window->maximumSize()) {
        window->setFixedSize(size);  // a dialog the user cannot resize
    }
    window->setGeometry(rect.left, rect.top, size.width(), size.height());
    if (repaint && window->isVisible()) {
        window->repaint();
    }
}

// The rectangle spans all screens of the virtual desktop, so its left and top can be negative.
// Without a screen it is a default Rect_t.
win::Rect_t GetVirtualScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? win::Rect_t{} : ToRect(screen->virtualGeometry());
}

}  // namespace afx
