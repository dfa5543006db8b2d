#pragma once
// The size grip of a resizable dialog: a status bar at the bottom of the
// dialog, used only for the grip in its corner. The dialog calls Reposition
// after every size change once it is initialised:
//
//   void MyDialog_t::OnSize(std::int32_t width, std::int32_t height) {
//       afx::Dialog_t::OnSize(width, height);   // the controls
//       if (m_grip.IsCreated()) { m_grip.Reposition(); }
//   }

#include "GLO_NonCopyable.h"

class QStatusBar;
class QWidget;

namespace afx {

class DialogWindow_t;

class SizeGrip_t : public glo::NonCopyable_t {
public:
    SizeGrip_t() = default;
    ~SizeGrip_t();

    // Creates the bar (control id -1) as a visible child of the dialog's
    // window, with a grip and no text, and places it.
    void Create(DialogWindow_t& dialog);
    void Create(QWidget* dialog);
    bool IsCreated() const;
    // Along the bottom of the parent's client area at its full width, the
    // grip's own height high, painted at once. No parent: glo::Assert_t.
    void Reposition();

    QStatusBar* GetWindow() const;

private:
    QStatusBar* m_bar = nullptr;
    class Guard_t;
    Guard_t* m_guard = nullptr;
};

}  // namespace afx
