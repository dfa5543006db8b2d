#pragma once
// Controls of a dialog by id, and the small window operations the dialogs
// share: texts and rectangles of windows. A control's id is the one its
// template gave it (0 for windows without one).

#include "WIN_Rect.h"

#include <cstdint>
#include <string>

class QWidget;

namespace afx {

class DialogWindow_t;

std::uint32_t GetControlId(const QWidget* window);
void SetControlId(QWidget* window, std::uint32_t id);

// The child of the dialog with that id. None: glo::Exception_t whose message
// is "Resource Id: " and the id in decimal. The dialog must exist
// (glo::Assert_t).
QWidget* GetDlgItem(const QWidget* dialog, std::uint32_t id);
QWidget* GetDlgItem(const DialogWindow_t& dialog, std::uint32_t id);

// The text of a control (buttons, labels, edits, group boxes, combo boxes) or
// the caption of a top-level window.
std::wstring GetWindowText(const QWidget* window);
void SetWindowText(QWidget* window, const std::wstring& text);

// A top-level window's rectangle is its client area on the screen: the frame
// around it is the window manager's, and may not be known before the window
// is shown.
win::Rect_t GetWindowRect(const QWidget* window);
// The client area: 0, 0, width, height.
win::Rect_t GetClientRect(const QWidget* window);
// A child's rectangle in its parent's client coordinates; a top-level
// window's on the screen.
win::Rect_t GetChildRect(const QWidget* window);
// Moves and sizes a window to a rectangle as GetChildRect gives it, and
// repaints it at once when asked.
void MoveWindow(QWidget* window, const win::Rect_t& rect, bool repaint);

// The rectangle of all screens together.
win::Rect_t GetVirtualScreenRect();

}  // namespace afx
