/*
 * Tells button kinds apart by Qt's runtime type, so a radio button, itself a QAbstractButton,
 * passes both checks; null asserts.
 */
#include "AFX_Utilities.h"

#include "GLO_Exception.h"

#include <QAbstractButton>
#include <QRadioButton>

namespace afx {

bool IsPushButton(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    return qobject_cast<const QAbstractButton*>(window) != nullptr;
}

bool IsRadioButton(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    return qobject_cast<const QRadioButton*>(window) != nullptr;
}

}  // namespace afx
