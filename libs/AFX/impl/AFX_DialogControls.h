#pragma once
// Builds a dialog template's controls into a Qt window (private to AFX).

#include "AFX_DialogTemplate.h"

#include <QSize>

#include <functional>

class QWidget;

namespace afx::impl {

// Horizontal and vertical dialog base units of a window's font, in pixels.
struct BaseUnits_t {
    int x = 0;
    int y = 0;
};
BaseUnits_t GetBaseUnits(const QWidget* window);

// Dialog units to pixels, rounded as the dialog manager does.
int DialogUnitsToPixelsX(int units, const BaseUnits_t& base);
int DialogUnitsToPixelsY(int units, const BaseUnits_t& base);

// Receives each control's notifications: control id and code.
using Notify_t = std::function<void(std::uint32_t controlId, std::uint32_t notifyCode)>;

// Creates the controls as children of the window in template order and
// returns the client size in pixels. Notifications arrive through notify.
QSize BuildControls(QWidget* window, const DialogTemplate_t& dialogTemplate, const Notify_t& notify);

// The first control with a tab stop that can take the focus, null for none.
QWidget* FirstTabStop(const QWidget* window);

// The default push button of the template, null for none.
QWidget* DefaultPushButton(const QWidget* window);

}  // namespace afx::impl

namespace afx::impl {

// Whether a window built from a template has a sizing frame, and marks it.
bool HasSizingFrame(const QWidget* window);
void SetSizingFrame(QWidget* window, bool on);

}  // namespace afx::impl
