#pragma once
// The self-painted controls of Setup's pages: CBrowserMenuItem, a bold text,
// icon or bitmap that acts as a link (hand cursor over its text, a click
// reported to the page, a hover text shown in another item) unless it is a
// plain label; and CBrowserCheckbox, a check box that paints its box and
// bold text. Neither paints a background: the page's bitmap shows through.
//
// Both work from the keyboard as well: a link and a check box take the focus
// (Tab, in the template's order), show it with a focus frame and put their
// hover text into its target while they have it; Enter or Space follows a
// link, Space ticks a check box. Labels, pictures and the items that show
// another's hover text take no focus. Each tells assistive technology its
// role (link, label, picture or check box), its text as its name and its
// hover text as its description.

#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>

class CBrowserMenuItem;

// A picture file read by its name's own bytes (any that the system holds):
// false when it is no regular file of at most LargestBitmapFile bytes or no
// picture Qt reads.
constexpr std::size_t LargestBitmapFile = 64u << 20;
bool LoadPixmapFile(const std::wstring& path, QPixmap& pixmap);

// What a link shows in its hover target: a text (mode 0), an icon (1) or a
// bitmap (2); both controls carry one.
class CBrowserHover {
public:
    // The resource id is the control's own: an icon or bitmap it pushes.
    void SetTarget(unsigned id, CBrowserMenuItem* target, int mode, int& resourceId);
    void SetText(const std::wstring& text, CBrowserMenuItem* target);
    // A tracked move: the hand cursor and the hover over the text, the arrow
    // and an empty target elsewhere.
    void Move(QWidget& control, bool hit, int resourceId) const;
    // The mouse left the control.
    void Leave(QWidget& control) const;
    // The hover shown in the target (or taken from it).
    void Show(bool shown, int resourceId) const;
    // The hover text of mode 0 (empty in the other modes).
    std::wstring Description() const { return m_mode == 0 ? m_text : std::wstring(); }

private:
    CBrowserMenuItem* m_target = nullptr;
    int m_mode = 0;
    std::wstring m_text;
};

// Text colours by colour scheme: enabled and disabled, item and check box.
QColor BrowserTextColor(int scheme, bool enabled, bool checkbox);

// The format flags of the text (the values of the system's text drawing).
enum BrowserTextFormat : unsigned {
    DT_LEFT = 0x0u,
    DT_CENTER = 0x1u,
    DT_RIGHT = 0x2u,
    DT_WORDBREAK = 0x10u,
};

class CBrowserMenuItem : public QWidget {
public:
    // The id is the template's control id; clicks go to the handler.
    CBrowserMenuItem(QWidget* page, int id, const QRect& rect);

    int Id() const { return m_id; }
    void SetClickHandler(std::function<void(int id)> handler);

    void SetText(const std::wstring& text);
    void SetText(unsigned stringId, unsigned format = 0);
    const std::wstring& Text() const { return m_text; }
    void SetFontSize(int points);
    int FontSize() const { return m_fontSize; }
    void SetColorScheme(int scheme) { m_scheme = scheme; }
    int ColorScheme() const { return m_scheme; }
    void SetStatic(bool on);
    bool IsStatic() const { return m_static; }
    void SetHoverTarget(unsigned id, CBrowserMenuItem* target, int mode);
    void SetHoverText(const std::wstring& text, CBrowserMenuItem* target);
    // The item shows another control's hover text: no link of its own.
    void SetHoverDisplay();
    // A link: a text that is no label and shows no other's hover, and that
    // a click reaches. Only links take the focus.
    bool IsLink() const;
    // What a click on the text does.
    void Activate();
    void SetTextFormat(unsigned format);
    unsigned TextFormat() const { return m_format; }
    void ShowIcon(int id);
    void ShowBitmap(int id);
    // Mode 2 with resource id -1; true when the file was loaded as an image.
    bool LoadBitmapFile(const std::wstring& path);
    int ContentMode() const { return m_contentMode; }
    void Redraw();

    // The hit rectangle (left, top, right, bottom) once measured.
    bool IsMeasured() const { return m_measured; }
    QRect HitRect() const { return QRect(QPoint(m_hitLeft, m_hitTop), QPoint(m_hitRight - 1, m_hitBottom - 1)); }
    bool HitTest(const QPoint& point) const;
    bool IsCursorOverText() const;
    bool IsHandCursor() const { return cursor().shape() == Qt::PointingHandCursor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool MakeFont();
    void Measure();
    // The focus and what assistive technology is told follow the kind.
    void KindChanged();
    // The item as high as its text needs in its font (a taller font, a
    // larger one, a text that wraps), never lower than the template's.
    void FitHeight();

    int m_id;
    int m_templateHeight;
    std::wstring m_text;
    CBrowserHover m_hover;
    int m_fontSize = 12;
    QFont m_bold;
    int m_hitLeft = 0, m_hitTop = 0, m_hitRight = 0, m_hitBottom = 0;
    bool m_fontMade = false;
    bool m_tracking = false;
    bool m_measured = false;
    bool m_static = false;
    int m_scheme = 1;
    unsigned m_format = DT_WORDBREAK;
    int m_contentMode = 0;
    int m_resourceId = -1;
    QPixmap m_fileBitmap;
    std::function<void(int)> m_clicked;
    bool m_display = false;
};

class CBrowserCheckbox : public QAbstractButton {
public:
    CBrowserCheckbox(QWidget* page, int id, const QRect& rect);

    int Id() const { return m_id; }
    void SetClickHandler(std::function<void(int id)> handler);

    void SetText(const std::wstring& text);
    void SetText(unsigned stringId);
    const std::wstring& Text() const { return m_text; }
    void SetFontSize(int points);
    void SetColorScheme(int scheme) { m_scheme = scheme; }
    int ColorScheme() const { return m_scheme; }
    void SetStatic(bool on) { m_static = on; }
    bool IsStatic() const { return m_static; }
    void SetHoverTarget(unsigned id, CBrowserMenuItem* target, int mode);
    void SetHoverText(const std::wstring& text, CBrowserMenuItem* target);
    void SetTextFormat(unsigned format) { m_format = format; }
    void Redraw();

    bool IsMeasured() const { return m_measured; }
    bool HitTest(const QPoint& point) const;
    bool IsHandCursor() const { return cursor().shape() == Qt::PointingHandCursor; }
    // Where the text starts, right of the box: the classic 20 pixels grown
    // as the page is (CDialogSK::Scale), as the box is.
    int TextIndent() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The classic box (13 pixels a side) and indent, in pixels of the page.
    static constexpr int ClassicBox = 13;
    static constexpr int ClassicIndent = 20;

    // The page's scale: its template's pixels for each classic one.
    double PageScale() const;
    bool MakeFont();
    // As the item's.
    void FitHeight();

    int m_id;
    int m_templateHeight;
    std::wstring m_text;
    CBrowserHover m_hover;
    int m_fontSize = 12;
    QFont m_bold;
    int m_extentWidth = 0, m_extentHeight = 0;
    bool m_fontMade = false;
    bool m_tracking = false;
    bool m_measured = false;
    bool m_static = false;
    int m_resourceId = -1;
    int m_scheme = 4;
    unsigned m_format = DT_WORDBREAK;
};
