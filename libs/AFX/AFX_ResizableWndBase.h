#pragma once
// A mix-in that moves and resizes registered child controls of a window when
// the window's client area changes size; each control follows the rule its
// two modes give it (afx::ResizeMode_t, arithmetic in AFX_Geometry.h).
//
// The resizable dialogs built on it: afx::NoRegDialog_t (nothing kept),
// afx::Dialog_t (the window's rectangle kept in the registry) and
// afx::EmbeddedDialog_t (a child dialog in a placeholder's place).

#include "AFX_Geometry.h"

#include <cstdint>
#include <map>

class QWidget;

namespace afx {

class ResizableWndBase_t {
public:
    ResizableWndBase_t() = default;
    ResizableWndBase_t(const ResizableWndBase_t&) = delete;
    ResizableWndBase_t& operator=(const ResizableWndBase_t&) = delete;
    virtual ~ResizableWndBase_t() = default;

    // The window whose children are managed; every operation needs it
    // (glo::Assert_t).
    void SetResizableWindow(QWidget* window) { m_window = window; }
    QWidget* GetResizableWindow() const { return m_window; }

    // Registers the child with that id (afx::GetDlgItem: a missing one
    // throws) with its place now, replacing an earlier rule for it.
    void AddControl(std::uint32_t controlId, std::uint32_t horizontalMode, std::uint32_t verticalMode);
    // Places every registered control for the new client size, all together.
    // A control without a value for a direction: glo::Assert_t.
    virtual void Resize(std::int32_t width, std::int32_t height);
    void ClearControls() { m_controls.clear(); }
    // Whether the window has a sizing frame.
    bool IsResizable() const;

private:
    QWidget* m_window = nullptr;
    std::map<QWidget*, ResizeRule_t> m_controls;
};

}  // namespace afx
