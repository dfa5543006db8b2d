#pragma once
// Dialog units, the measure of the wizard's templates, for the parts of the
// wizard that no template describes (the sheet's page area and buttons): a
// quarter of the average character width and an eighth of the character
// height of the font, rounded as the dialog templates' controls are.

#include <QFont>
#include <QSize>

namespace vy {

class DialogUnits_t {
public:
    explicit DialogUnits_t(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const;

    // The factors by which pictures drawn for the classic dialog font (6 x 13
    // pixels per character) grow with this one.
    double PictureScaleX() const { return m_baseX / 6.0; }
    double PictureScaleY() const { return m_baseY / 13.0; }

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace vy
