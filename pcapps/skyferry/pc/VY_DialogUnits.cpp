#include "VY_DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>

namespace vy {

DialogUnits_t::DialogUnits_t(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the Latin letters, the way dialog base units are
    // measured.
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = std::max(1, (letters / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

int DialogUnits_t::X(int units) const { return (units * m_baseX + 2) / 4; }

int DialogUnits_t::Y(int units) const { return (units * m_baseY + 4) / 8; }

QSize DialogUnits_t::Size(int width, int height) const { return QSize(X(width), Y(height)); }

}  // namespace vy
