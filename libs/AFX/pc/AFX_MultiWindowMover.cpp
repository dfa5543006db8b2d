/*
 * Collects window moves and carries them out together in End, while painting of the parent is
 * switched off from construction on. The windows and the parent have to live until End has run,
 * which the destructor does if the caller has not.
 */
#include "AFX_MultiWindowMover.h"

#include "AFX_GetDlgItem.h"
#include "WIN_Error.h"

#include <QWidget>

namespace afx {

MultiWindowMover_t::MultiWindowMover_t(QWidget* parent, std::size_t count)
    : m_parent(parent), m_updatesWereEnabled(parent != nullptr && parent->updatesEnabled()) {
    m_moves.reserve(count);
    if (m_parent != nullptr) {
        m_parent->setUpdatesEnabled(false);
    }
}

MultiWindowMover_t::~MultiWindowMover_t() {
    // An exception must not leave a destructor, so a caller that wants to see failures has to call
    // End itself.
    try {
        End();
    } catch (...) {
    }
}

void MultiWindowMover_t::Move(QWidget* window, const win::Rect_t& rect, bool repaint) {
    if (window == nullptr) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorInvalidWindowHandle);
    }
    m_moves.push_back({window, rect, repaint});
}

void MultiWindowMover_t::End() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    for (const Move_t& move : m_moves) {
        MoveWindow(move.window, move.rect, false);
    }
    if (m_parent != nullptr) {
        m_parent->setUpdatesEnabled(m_updatesWereEnabled);
    }
    // Repainting waits until the parent's updates are restored, since a widget with updates off
    // does not paint.
    for (const Move_t& move : m_moves) {
        if (move.repaint && move.window->isVisible()) {
            move.window->repaint();
        }
    }
}

}  // namespace afx
