/*
 * Draws and runs the texts, pictures and check boxes of a setup page. The text and font setters
 * refit the height and ask for a repaint, and the font itself is made on first need from the
 * parent page's. Mouse moves measure the text lazily, hit-test it and hand the result to the
 * control's CBrowserHover, which writes into another item, the target; focus changes use the same
 * hover without a hit test. Whether an item is a link is worked out from its state, so a change to
 * that state must be followed by KindChanged.
 */
#include "BrowserControls.h"

#include "BrowserPage.h"
#include "FileOperations.h"
#include "SetupResources.h"
#include "SetupText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

// Translates the DT_ bits to Qt's. Centre wins if both centre and right are set, and left is what
// remains when neither is: 0x11 (DT_CENTER and DT_WORDBREAK) becomes top, horizontally centred and
// word-wrapped.
int QtFlags(unsigned format) {
    int flags = Qt::AlignTop;
    flags |= (format & DT_CENTER) != 0 ? Qt::AlignHCenter : (format & DT_RIGHT) != 0 ? Qt::AlignRight : Qt::AlignLeft;
    if ((format & DT_WORDBREAK) != 0) {
        flags |= Qt::TextWordWrap;
    }
    return flags;
}

// An item as assistive technology sees it: a link (which it can follow), a
// label or a picture, named by its text.
class CBrowserItemAccessible : public QAccessibleWidget {
public:
    explicit CBrowserItemAccessible(CBrowserMenuItem* item) : QAccessibleWidget(item) {}

    // The role is worked out at each call, because one item can change between link, label and
    // picture while it lives. Without an item part it falls back to the plain widget's role.
    QAccessible::Role role() const override {
        const CBrowserMenuItem* item = Item();
        if (item == nullptr) {
            return QAccessibleWidget::role();
        }
        if (item->IsLink()) {
            return QAccessible::Link;
        }
        return item->ContentMode() == 0 ? QAccessible::StaticText : QAccessible::Graphic;
    }
    QAccessible::State state() const override {
        QAccessible::State shown = QAccessibleWidget::state();
        shown.linked = IsLink();
        return shown;
    }
    // Press is offered only while the item is an enabled link. doAction tests the same conditions
    // again, since the state may have changed after the names were asked for.
    QStringList actionNames() const override {
        return IsLink() && widget()->isEnabled() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && IsLink() && widget()->isEnabled()) {
            Item()->Activate();
        }
    }

private:
    // None while the widget is being destroyed (its item part gone already).
    CBrowserMenuItem* Item() const { return dynamic_cast<CBrowserMenuItem*>(widget()); }
    bool IsLink() const { return Item() != nullptr && Item()->IsLink(); }
};

// Qt offers this factory other objects too; null tells it that this one is not ours and has to be
// described by another.
QAccessibleInterface* BrowserAccessible(const QString&, QObject* object) {
    if (auto* item = dynamic_cast<CBrowserMenuItem*>(object)) {
        return new CBrowserItemAccessible(item);
    }
    return nullptr;
}

// The focus frame around a control's text.
void PaintFocus(QWidget& control, QPainter& painter, const QRect& text) {
    // The frame is two pixels wider than the text on each side but cut to the control, since
    // nothing can be painted outside it.
    QStyleOptionFocusRect frame;
    frame.initFrom(&control);
    frame.rect = text.adjusted(-2, 0, 2, 0).intersected(control.rect());
    control.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, &control);
}

// Auto-repeat is refused so that a held key follows a link once. The keypad modifier is masked out
// because the keypad's Enter carries it; with Ctrl, Alt or Shift the key doesn't count.
bool IsActivationKey(const QKeyEvent& event) {
    const int key = event.key();
    return !event.isAutoRepeat() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The page's font in bold at the control's size, grown with the user's font
// as the page is (CDialogSK::FontScale).
bool BoldFontOf(const QWidget* control, int points, QFont& bold) {
    // Without a parent there is no page font to start from, so no font is made and the caller can
    // try again later. On a page that is no CDialogSK the size is unscaled; with a FontScale of
    // 1.25, 12 points become 15.
    const QWidget* page = control->parentWidget();
    if (page == nullptr) {
        return false;
    }
    const auto* skinned = dynamic_cast<const CDialogSK*>(page);
    bold = page->font();
    bold.setPointSizeF(points * (skinned != nullptr ? skinned->FontScale() : 1.0));
    bold.setWeight(QFont::Bold);
    return true;
}

// The height a text needs in the font, broken into lines of the width as it
// is drawn.
int TextHeight(const QFont& font, int width, unsigned format, const std::wstring& text) {
    if (text.empty()) {
        return 0;
    }
    // The rectangle is 1 << 20 pixels high so that the text's height is bounded only by its
    // wrapping, and at least one pixel wide so that it stays valid for a control with no width.
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), QtFlags(format), QString::fromStdWString(text))
        .height();
}

}  // namespace

// The target is not owned and must outlive its use here. Making an item a target also stops it
// from being a link, and nothing turns that back. In modes 1 and 2 the id goes into the caller's
// resource id, which the caller passes back to Move and Show.
void CBrowserHover::SetTarget(unsigned id, CBrowserMenuItem* target, int mode, int& resourceId) {
    m_target = target;
    if (target != nullptr) {
        target->SetHoverDisplay();
    }
    m_mode = mode;
    if (mode == 0) {
        m_text = setupres::String(id);
    } else if (mode == 1 || mode == 2) {
        resourceId = static_cast<int>(id);
    }
}

void CBrowserHover::SetText(const std::wstring& text, CBrowserMenuItem* target) {
    m_target = target;
    if (target != nullptr) {
        target->SetHoverDisplay();
    }
    m_mode = 0;
    m_text = text;
}

void CBrowserHover::Move(QWidget& control, bool hit, int resourceId) const {
    control.setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    Show(hit, resourceId);
}

// Taking the hover away is the same in each mode: setting an empty text also switches a target
// that shows an icon or bitmap back to text, so the picture goes as well.
void CBrowserHover::Show(bool shown, int resourceId) const {
    if (m_target == nullptr) {
        return;
    }
    if (!shown) {
        m_target->SetText(std::wstring());
    } else if (m_mode == 0) {
        m_target->SetText(m_text);
    } else if (m_mode == 1) {
        m_target->ShowIcon(resourceId);
    } else if (m_mode == 2) {
        m_target->ShowBitmap(resourceId);
    }
}

void CBrowserHover::Leave(QWidget& control) const {
    control.setCursor(Qt::ArrowCursor);
    if (m_target != nullptr) {
        m_target->SetText(std::wstring());
        m_target->Redraw();
    }
}

// Schemes outside 0 to 3 take the default colours, among them 4, which a check box starts with.
// Scheme 0 is the one whose disabled colour differs between an item (grey) and a check box (blue).
QColor BrowserTextColor(int scheme, bool enabled, bool checkbox) {
    const QColor disabledBlue(173, 193, 214);
    switch (scheme) {
        case 0:
            return enabled ? QColor(240, 240, 240) : checkbox ? disabledBlue : QColor(145, 145, 145);
        case 1:
            return enabled ? QColor(0, 0, 0) : disabledBlue;
        case 2:
            return enabled ? (checkbox ? QColor(42, 63, 85) : QColor(161, 172, 180)) : disabledBlue;
        case 3:
            return enabled ? (checkbox ? QColor(42, 63, 85) : QColor(112, 112, 112)) : disabledBlue;
        default:
            return enabled ? QColor(42, 63, 85) : disabledBlue;
    }
}

// ------------------------------------------------------------------ the item

CBrowserMenuItem::CBrowserMenuItem(QWidget* page, int id, const QRect& rect)
    : QWidget(page), m_id(id), m_templateHeight(rect.height()) {
    // The accessibility factory is process-wide, so a static initializer installs it once, with
    // the first item made, however many follow.
    static const bool s_accessible = [] {
        QAccessible::installFactory(&BrowserAccessible);
        return true;
    }();
    (void)s_accessible;
    setGeometry(rect);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    KindChanged();
}

void CBrowserMenuItem::SetClickHandler(std::function<void(int id)> handler) {
    m_clicked = std::move(handler);
    KindChanged();
}

void CBrowserMenuItem::SetStatic(bool on) {
    m_static = on;
    KindChanged();
}

void CBrowserMenuItem::SetHoverTarget(unsigned id, CBrowserMenuItem* target, int mode) {
    m_hover.SetTarget(id, target, mode, m_resourceId);
    // Must come after SetTarget, which settles the mode and text. For an icon or bitmap the
    // description is empty.
    setAccessibleDescription(QString::fromStdWString(m_hover.Description()));
}

void CBrowserMenuItem::SetHoverText(const std::wstring& text, CBrowserMenuItem* target) {
    m_hover.SetText(text, target);
    setAccessibleDescription(QString::fromStdWString(m_hover.Description()));
}

void CBrowserMenuItem::SetHoverDisplay() {
    m_display = true;
    KindChanged();
}

bool CBrowserMenuItem::IsLink() const {
    // An item with no text or no click handler is no link, so the order in which a page sets the
    // two doesn't matter: KindChanged runs after each.
    return !m_static && !m_display && m_contentMode == 0 && !m_text.empty() && m_clicked;
}

void CBrowserMenuItem::Activate() {
    if (m_clicked) {
        m_clicked(m_id);
    }
}

void CBrowserMenuItem::KindChanged() {
    setFocusPolicy(IsLink() ? Qt::StrongFocus : Qt::NoFocus);
    // A picture gets an empty name even if m_text still holds an earlier text, so that text isn't
    // announced for it.
    setAccessibleName(m_contentMode == 0 ? QString::fromStdWString(m_text) : QString());
}

void CBrowserMenuItem::SetText(const std::wstring& text) {
    // Hovering pushes the same text at each tracked move, and this return spares the refit and
    // repaint. The mode is compared as well, because an item showing a picture may still hold an
    // equal text and has to switch back.
    if (text == m_text && m_contentMode == 0) {
        return;
    }
    m_text = text;
    m_measured = false;
    m_contentMode = 0;
    KindChanged();
    FitHeight();
    Redraw();
}

void CBrowserMenuItem::SetText(unsigned stringId, unsigned) { SetText(setupres::String(stringId)); }

void CBrowserMenuItem::SetFontSize(int points) {
    m_fontSize = points;
    // MakeFont builds a font only while this flag is false, so clearing it is what makes the new
    // size take effect in FitHeight.
    if (m_fontMade) {
        m_fontMade = false;
    }
    FitHeight();
    Redraw();
}

void CBrowserMenuItem::FitHeight() {
    if (m_contentMode != 0 || !MakeFont()) {
        return;
    }
    // Computed from the template's height, not the present one, so the item shrinks again when a
    // long text is replaced. With a template height of 20, a text needing 48 makes it 48 high, and
    // an empty one brings it back to 20.
    resize(width(), std::max(m_templateHeight, TextHeight(m_bold, width(), m_format, m_text)));
}



void CBrowserMenuItem::SetTextFormat(unsigned format) {
    if (format != m_format) {
        m_format = format;
        m_measured = false;
        FitHeight();
    }
}

void CBrowserMenuItem::ShowIcon(int id) {
    if (m_contentMode == 1 && m_resourceId == id) {
        return;
    }
    m_resourceId = id;
    m_contentMode = 1;
    KindChanged();
    Redraw();
}

void CBrowserMenuItem::ShowBitmap(int id) {
    if (m_contentMode == 2 && m_resourceId == id) {
        return;
    }
    m_resourceId = id;
    m_contentMode = 2;
    KindChanged();
    Redraw();
}

bool CBrowserMenuItem::LoadBitmapFile(const std::wstring& path) {
    // The id of -1 makes paintEvent use m_fileBitmap instead of a resource. Id and mode change
    // before the file is read, so they stay changed when false is returned, with m_fileBitmap as
    // it was.
    m_resourceId = -1;
    m_contentMode = 2;
    KindChanged();
    QPixmap loaded;
    if (!LoadPixmapFile(path, loaded)) {
        return false;
    }
    m_fileBitmap = loaded;
    return true;
}

bool LoadPixmapFile(const std::wstring& path, QPixmap& pixmap) {
    // Read by the name's own bytes: Qt's file names are text.
    const std::optional<std::string> bytes = setupfiles::ReadRegularFile(setuptext::Native(path), LargestBitmapFile);
    // An unreadable file gives no bytes and stops before loadFromData. The size limit of 64 << 20,
    // or 67108864 bytes, keeps the cast to uint from losing anything.
    return bytes && pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size()));
}

void CBrowserMenuItem::Redraw() {
    // The page is updated as well, five pixels beyond the item on each side, because the item has
    // no background of its own and the page shows through it.
    if (QWidget* page = parentWidget()) {
        page->update(geometry().adjusted(-5, 0, 5, 0));
    }
    update();
}

bool CBrowserMenuItem::MakeFont() {
    if (!m_fontMade && BoldFontOf(this, m_fontSize, m_bold)) {
        m_fontMade = true;
    }
    return m_fontMade;
}

// Works out the text's extent as one line, from its advance width and the font's height. In an
// item 200 wide, a text of 80 lies from 60 to 140 when centred, from 120 to 200 when right-aligned
// and from 0 to 80 otherwise. Without a font it stays unmeasured, and a later move tries again.
void CBrowserMenuItem::Measure() {
    if (!m_fontMade) {
        return;
    }
    const QFontMetrics metrics(m_bold);
    const QString text = QString::fromStdWString(m_text);
    const int extentWidth = metrics.horizontalAdvance(text);
    m_hitTop = 0;
    m_hitBottom = metrics.height();
    const int right = width();
    if (m_format == (DT_CENTER | DT_WORDBREAK)) {
        m_hitLeft = (right - extentWidth) / 2;
        m_hitRight = right - m_hitLeft;
    } else if (m_format == (DT_RIGHT | DT_WORDBREAK)) {
        m_hitLeft = right - extentWidth;
        m_hitRight = right;
    } else {
        m_hitLeft = 0;
        m_hitRight = extentWidth;
    }
    m_measured = true;
}

// Nothing is hit until a tracked move has measured the text. The left edge itself is outside,
// while the top edge is inside; right and bottom are outside.
bool CBrowserMenuItem::HitTest(const QPoint& point) const {
    return m_measured && m_hitLeft < point.x() && point.x() < m_hitRight && m_hitTop <= point.y() &&
           point.y() < m_hitBottom;
}

bool CBrowserMenuItem::IsCursorOverText() const { return HitTest(mapFromGlobal(QCursor::pos())); }

void CBrowserMenuItem::paintEvent(QPaintEvent*) {
    // Tried at each paint, which is cheap once the font exists. If it can't be made, the text is
    // drawn in the painter's own font.
    MakeFont();
    QPainter painter(this);
    const QRect client = rect();
    if (m_contentMode == 0) {
        if (m_fontMade) {
            painter.setFont(m_bold);
        }
        painter.setPen(BrowserTextColor(m_scheme, isEnabled(), false));
        QRect drawn;
        painter.drawText(client, QtFlags(m_format), QString::fromStdWString(m_text), &drawn);
        if (hasFocus()) {
            PaintFocus(*this, painter, drawn);
        }
    } else if (m_contentMode == 1) {
        const QIcon icon = setupres::Icon(static_cast<unsigned>(m_resourceId));
        if (!icon.isNull()) {
            painter.drawPixmap((client.width() - 11) / 2 + client.left(), (client.height() - 12) / 2 + client.top(),
                               icon.pixmap(16, 16));
        }
    } else {
        const QPixmap bitmap = m_resourceId >= 0 ? setupres::Bitmap(static_cast<unsigned>(m_resourceId)) : m_fileBitmap;
        if (!bitmap.isNull()) {
            // Half the spare room goes on each side: a bitmap 40 wide in an item 100 wide starts
            // at 30. One 140 wide starts at -20 and is cut at both edges.
            painter.drawPixmap((client.width() - bitmap.width()) / 2 + client.left(),
                               (client.height() - bitmap.height()) / 2 + client.top(), bitmap);
        }
    }
}

void CBrowserMenuItem::mouseMoveEvent(QMouseEvent* event) {
    // An ignored mouse event goes on to the parent, so the page sees moves over a label as its
    // own.
    if (m_static) {
        event->ignore();
        return;
    }
    // The first move after the mouse enters only starts tracking; the hit test and the hover begin
    // with the second. leaveEvent clears the flag for the next visit.
    if (!m_tracking) {
        m_tracking = true;
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (!m_measured) {
        Measure();
    }
    m_hover.Move(*this, HitTest(event->position().toPoint()), m_resourceId);
    QWidget::mouseMoveEvent(event);
}

void CBrowserMenuItem::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        Activate();
    }
}

void CBrowserMenuItem::keyPressEvent(QKeyEvent* event) {
    if (IsLink() && IsActivationKey(*event)) {
        // Accepted before Activate, and nothing is done with the item after it, since the handler
        // is the page's code. Keys that follow no link go to the base class.
        event->accept();
        Activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CBrowserMenuItem::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Keyboard users have no cursor over the text, so focus alone shows the hover, and losing it
    // empties the target.
    m_hover.Show(true, m_resourceId);
    update();
}

void CBrowserMenuItem::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    m_hover.Show(false, m_resourceId);
    update();
}

void CBrowserMenuItem::leaveEvent(QEvent* event) {
    m_tracking = false;
    m_hover.Leave(*this);
    QWidget::leaveEvent(event);
}

// ------------------------------------------------------------- the check box

CBrowserCheckbox::CBrowserCheckbox(QWidget* page, int id, const QRect& rect)
    : QAbstractButton(page), m_id(id), m_templateHeight(rect.height()) {
    setGeometry(rect);
    setCheckable(true);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CBrowserCheckbox::SetHoverTarget(unsigned id, CBrowserMenuItem* target, int mode) {
    m_hover.SetTarget(id, target, mode, m_resourceId);
    setAccessibleDescription(QString::fromStdWString(m_hover.Description()));
}

void CBrowserCheckbox::SetHoverText(const std::wstring& text, CBrowserMenuItem* target) {
    m_hover.SetText(text, target);
    setAccessibleDescription(QString::fromStdWString(m_hover.Description()));
}

void CBrowserCheckbox::SetClickHandler(std::function<void(int)> handler) {
    // The clicked signal comes after the box has changed, so the handler finds the new state in
    // isChecked. Each call adds a connection and leaves earlier handlers connected. Qt emits it
    // for the mouse and for Space alike, so no key handling is needed here.
    QObject::connect(this, &QAbstractButton::clicked, this, [this, handler] { handler(m_id); });
}

void CBrowserCheckbox::SetText(const std::wstring& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    m_measured = false;
    setAccessibleName(QString::fromStdWString(text));
    FitHeight();
    Redraw();
}

void CBrowserCheckbox::SetText(unsigned stringId) { SetText(setupres::String(stringId)); }

void CBrowserCheckbox::SetFontSize(int points) {
    m_fontSize = points;
    m_fontMade = false;
    FitHeight();
    Redraw();
}

void CBrowserCheckbox::FitHeight() {
    if (!MakeFont()) {
        return;
    }
    // The text is wrapped in the width left of the indent, the same width paintEvent draws it in;
    // the two have to agree or the height won't fit the lines.
    resize(width(), std::max(m_templateHeight, TextHeight(m_bold, width() - TextIndent(), m_format, m_text)));
}

double CBrowserCheckbox::PageScale() const {
    const auto* page = dynamic_cast<const CDialogSK*>(parentWidget());
    return page != nullptr ? page->Scale() : 1.0;
}

// Rounded to whole pixels, halves away from zero: a page scale of 1.5 gives 30, and a page that is
// no CDialogSK keeps 20.
int CBrowserCheckbox::TextIndent() const { return static_cast<int>(std::lround(ClassicIndent * PageScale())); }



void CBrowserCheckbox::Redraw() {
    update();
    if (QWidget* page = parentWidget()) {
        page->update(geometry());
    }
}

bool CBrowserCheckbox::MakeFont() {
    if (!m_fontMade && BoldFontOf(this, m_fontSize, m_bold)) {
        m_fontMade = true;
    }
    return m_fontMade;
}

bool CBrowserCheckbox::HitTest(const QPoint& point) const {
    return m_measured && 0 <= point.x() && point.x() < m_extentWidth && 0 <= point.y() && point.y() < m_extentHeight;
}

void CBrowserCheckbox::paintEvent(QPaintEvent*) {
    MakeFont();
    QPainter painter(this);
    const QRect client = rect();
    QStyleOptionButton box;
    box.initFrom(this);
    // A square grown as the page is (its template, and with it the text),
    // in the middle of the template's height, which a taller text does not
    // move.
    const int side = static_cast<int>(std::lround(ClassicBox * PageScale()));
    const int band = std::min(client.height(), m_templateHeight);
    // At scale 1.5 the side is 19.5 rounded to 20, so in a band of 24 the box starts 2 pixels
    // down. A box taller than the band starts at the top instead of above it.
    box.rect = QRect(client.left(), client.top() + std::max(0, (band - side) / 2), side, side);
    box.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, this);
    if (m_fontMade) {
        painter.setFont(m_bold);
    }
    painter.setPen(BrowserTextColor(m_scheme, isEnabled(), true));
    QRect drawn;
    painter.drawText(client.adjusted(TextIndent(), 0, 0, 0), QtFlags(m_format), QString::fromStdWString(m_text),
                     &drawn);
    if (hasFocus()) {
        PaintFocus(*this, painter, drawn);
    }
}

void CBrowserCheckbox::mouseMoveEvent(QMouseEvent* event) {
    if (m_static) {
        event->ignore();
        return;
    }
    if (!m_tracking) {
        m_tracking = true;
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    // Measured once, on the first tracked move after a text change, and only when a font exists;
    // until then HitTest is false and the cursor stays an arrow.
    if (!m_measured && m_fontMade) {
        const QFontMetrics metrics(m_bold);
        m_extentWidth = metrics.horizontalAdvance(QString::fromStdWString(m_text));
        m_extentHeight = metrics.height();
        m_measured = true;
    }
    m_hover.Move(*this, HitTest(event->position().toPoint()), m_resourceId);
    QAbstractButton::mouseMoveEvent(event);
}

void CBrowserCheckbox::leaveEvent(QEvent* event) {
    // Clearing the flag makes the next entering move start tracking afresh, as for an item. Leave
    // also empties the target when the check box still has the focus.
    m_tracking = false;
    m_hover.Leave(*this);
    QAbstractButton::leaveEvent(event);
}

void CBrowserCheckbox::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    m_hover.Show(true, m_resourceId);
    update();
}

void CBrowserCheckbox::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_hover.Show(false, m_resourceId);
    update();
}
