#include "VY_DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

namespace vy {

namespace {

// The average width of the Latin letters, the way dialog base units are
// measured.
int AverageCharWidth(const QFontMetrics& metrics) {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
}

}  // namespace

DialogUnits_t::DialogUnits_t() : DialogUnits_t(QApplication::font()) {}

DialogUnits_t::DialogUnits_t(const QFont& font) {
    const QFontMetrics metrics(font);
    m_baseX = std::max(1, AverageCharWidth(metrics));
    m_baseY = std::max(1, metrics.height());
}

int DialogUnits_t::X(int units) const { return (units * m_baseX + 2) / 4; }

int DialogUnits_t::Y(int units) const { return (units * m_baseY + 4) / 8; }

QRect DialogUnits_t::Rect(int x, int y, int width, int height) const {
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize DialogUnits_t::Size(int width, int height) const { return QSize(X(width), Y(height)); }

}  // namespace vy
