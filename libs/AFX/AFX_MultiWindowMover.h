#pragma once
// Moves several child windows of one window together: the new places are
// collected and applied at once when the batch ends, with the parent painted
// once afterwards. The batch always ends, also when collecting fails.

#include "GLO_NonCopyable.h"
#include "WIN_Rect.h"

#include <cstddef>
#include <vector>

class QWidget;

namespace afx {

class MultiWindowMover_t : public glo::NonCopyable_t {
public:
    // The parent of the windows that will be moved; the count sizes the batch.
    MultiWindowMover_t(QWidget* parent, std::size_t count);
    // Ends the batch when End has not; failures are swallowed.
    ~MultiWindowMover_t();

    // A child's new rectangle in its parent's client coordinates; repaint
    // paints it at once after the move. A missing window: win::Error_t 1400.
    void Move(QWidget* window, const win::Rect_t& rect, bool repaint);
    // Moves every window collected.
    void End();

private:
    struct Move_t {
        QWidget* window;
        win::Rect_t rect;
        bool repaint;
    };

    QWidget* m_parent;
    bool m_updatesWereEnabled;
    bool m_ended = false;
    std::vector<Move_t> m_moves;
};

}  // namespace afx
