#pragma once
// Selects drawing objects (pen, brush, font) into a painter for one drawing
// operation and puts back, when it goes, the object that was selected before
// its first selection.
//
//   gdi::ObjectSelector_t pens(painter);
//   pens.Select(stripePen);
//   painter.drawLine(...);
//   // the painter's previous pen is back here

#include "GLO_NonCopyable.h"

#include <memory>

class QBrush;
class QFont;
class QPainter;
class QPen;

namespace gdi {

class ObjectSelector_t : public glo::NonCopyable_t {
public:
    // Selects nothing yet.
    explicit ObjectSelector_t(QPainter& painter);
    // Selects the saved object back while the painter is still painting;
    // failures are ignored.
    ~ObjectSelector_t();

    // The first call keeps the object of the same kind selected before. A
    // painter that is not painting: gdi::RenderFailed_t.
    void Select(const QPen& pen);
    void Select(const QBrush& brush);
    void Select(const QFont& font);

private:
    struct Saved_t;

    void Prepare();

    QPainter& m_painter;
    std::unique_ptr<Saved_t> m_saved;
};

}  // namespace gdi
