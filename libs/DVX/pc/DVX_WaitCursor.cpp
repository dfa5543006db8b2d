/*
 * Pushes a wait cursor onto Qt's override stack and pops it only if this object pushed one, so
 * nested objects balance.
 */
#include "DVX_WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace dvx {

WaitCursor_t::WaitCursor_t() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_shown = true;
    }
}

WaitCursor_t::~WaitCursor_t() {
    if (m_shown) {
        QGuiApplication::restoreOverrideCursor();
    }
}

}  // namespace dvx
