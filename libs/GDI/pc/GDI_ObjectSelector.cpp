/*
 * Sets pens, brushes or fonts on a painter and restores the replaced object on destruction. The
 * first Select saves the painter's current object of its kind, and later calls leave that alone.
 * Only this one object comes back, so a pen and a brush need a selector each.
 */
#include "GDI_ObjectSelector.h"

#include "GDI_Exception.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPen>

#include <variant>

namespace gdi {

struct ObjectSelector_t::Saved_t {
    std::variant<std::monostate, QPen, QBrush, QFont> object;
};

ObjectSelector_t::ObjectSelector_t(QPainter& painter) : m_painter(painter) {}

ObjectSelector_t::~ObjectSelector_t() {
    if (!m_saved || !m_painter.isActive()) {
        return;
    }
    if (const auto* pen = std::get_if<QPen>(&m_saved->object)) {
        m_painter.setPen(*pen);
    } else if (const auto* brush = std::get_if<QBrush>(&m_saved->object)) {
        m_painter.setBrush(*brush);
    } else if (const auto* font = std::get_if<QFont>(&m_saved->object)) {
        m_painter.setFont(*font);
    }
}

// Select calls this before it saves, so a first call that throws leaves nothing to restore.
void ObjectSelector_t::Prepare() { CheckRender(m_painter.isActive(), __FILE__, __LINE__); }

void ObjectSelector_t::Select(const QPen& pen) {
    Prepare();
    // Saved once: after red and then blue over a green pen, green comes back.
    if (!m_saved) {
        m_saved = std::make_unique<Saved_t>(Saved_t{m_painter.pen()});
    }
    m_painter.setPen(pen);
}

void ObjectSelector_t::Select(const QBrush& brush) {
    Prepare();
    if (!m_saved) {
        m_saved = std::make_unique<Saved_t>(Saved_t{m_painter.brush()});
    }
    m_painter.setBrush(brush);
}

void ObjectSelector_t::Select(const QFont& font) {
    Prepare();
    if (!m_saved) {
        m_saved = std::make_unique<Saved_t>(Saved_t{m_painter.font()});
    }
    m_painter.setFont(font);
}

}  // namespace gdi
