#pragma once
// What kind of button a window is. Both need a window (glo::Assert_t).

class QWidget;

namespace afx {

// Every button control counts: push buttons, check boxes and radio buttons.
bool IsPushButton(const QWidget* window);
bool IsRadioButton(const QWidget* window);

}  // namespace afx
