/*
 * Keeps a resize rule for each added child control and applies the rules whenever the window gets
 * a new size. AddControl measures the control and the window's client area at the time of the
 * call, so it belongs before the first Resize, while the layout is still the designed one.
 */
#include "AFX_ResizableWndBase.h"

#include "AFX_GetDlgItem.h"
#include "AFX_MultiWindowMover.h"
#include "GLO_Exception.h"
#include "impl/AFX_DialogControls.h"

#include <QWidget>

namespace afx {

void ResizableWndBase_t::AddControl(std::uint32_t controlId, std::uint32_t horizontalMode,
                                    std::uint32_t verticalMode) {
    GLO_ASSERT(m_window != nullptr);
    QWidget* control = GetDlgItem(m_window, controlId);
    // Adding a control again replaces its rule with one measured from the present layout.
    m_controls.insert_or_assign(
        control, MakeResizeRule(GetChildRect(control), GetClientRect(m_window), horizontalMode, verticalMode));
}

void ResizableWndBase_t::Resize(std::int32_t width, std::int32_t height) {
    GLO_ASSERT(m_window != nullptr);
    MultiWindowMover_t mover(m_window, m_controls.size());
    for (const auto& [control, rule] : m_controls) {
        const win::Rect_t current = GetChildRect(control);
        const win::Rect_t placed = ApplyResizeRule(rule, current, width, height);
        // Controls that already are where their rule puts them are left out of the batch.
        if (placed != current) {
            // A control that only moved is painted at once; one that changed
            // width paints itself when it is laid out anew.
            mover.Move(control, placed, placed.Width() == current.Width());
        }
    }
    // Called here and not left to the destructor, which would swallow an exception from a move.
    mover.End();
}

bool ResizableWndBase_t::IsResizable() const {
    GLO_ASSERT(m_window != nullptr);
    return impl::HasSizingFrame(m_window);
}

}  // namespace afx
