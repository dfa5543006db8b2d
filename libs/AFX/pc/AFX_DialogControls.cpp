/*
 * Turns the control descriptions of a dialog template into Qt widgets that report back by control
 * id and notification code. BuildControls walks the template once: it makes each widget, gives it
 * its id, focus policy, pixel geometry and state, and ties labels to controls at the end, when all
 * of them exist. Qt signals and a focus filter call the notify function, of which each connection
 * holds its own copy. Facts needed later, such as the tab stop and the default button, are kept as
 * dynamic properties on the widgets, where the lookup functions read them.
 */
#include "impl/AFX_DialogControls.h"

#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>

namespace afx::impl {

namespace {

// Written by BuildControls for each control and read by FirstTabStop; a widget made elsewhere
// lacks it and so counts as having no tab stop.
constexpr const char* kTabStopProperty = "afxTabStop";
constexpr const char* kDefaultProperty = "afxDefault";

// Tells the dialog when an edit control takes or loses the focus.
class FocusNotifier_t : public QObject {
public:
    FocusNotifier_t(QObject* parent, std::uint32_t id, Notify_t notify)
        : QObject(parent), m_id(id), m_notify(std::move(notify)) {}

    // Only watches: the base call returns false, so the edit control still gets the focus event
    // and draws its cursor as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            m_notify(m_id, EnSetFocus);
        } else if (event->type() == QEvent::FocusOut) {
            m_notify(m_id, EnKillFocus);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::uint32_t m_id;
    Notify_t m_notify;
};

// Centre wins when both the centre and the right style are set. The vertical part is top, which
// suits labels; MakeEdit masks it off for its single-line field.
Qt::Alignment TextAlignment(std::uint32_t style) {
    if ((style & CsCenter) != 0) {
        return Qt::AlignHCenter | Qt::AlignTop;
    }
    if ((style & CsRight) != 0) {
        return Qt::AlignRight | Qt::AlignTop;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// The radioGroup reference belongs to BuildControls and carries the open group from one radio
// button to the next, so this must be called in template order.
QWidget* MakeButton(QWidget* parent, const ControlTemplate_t& control, const Notify_t& notify,
                    QButtonGroup*& radioGroup) {
    const QString text = QString::fromStdWString(control.text);
    QAbstractButton* button = nullptr;
    switch (control.kind) {
    case ControlKind_t::CheckBox: button = new QCheckBox(text, parent); break;
    case ControlKind_t::RadioButton: {
        auto* radio = new QRadioButton(text, parent);
        // Radio buttons exclude each other within a group that starts at a
        // button with the group style, as in a dialog resource.
        if (radioGroup == nullptr || (control.style & CsGroup) != 0) {
            radioGroup = new QButtonGroup(parent);
        }
        radioGroup->addButton(radio);
        button = radio;
        break;
    }
    default: {
        auto* push = new QPushButton(text, parent);
        // The dialog decides what Enter presses.
        push->setAutoDefault(false);
        push->setDefault(false);
        // Qt's own default flag stays off, and the template's choice is kept as a property that
        // DefaultPushButton finds when Enter is pressed.
        push->setProperty(kDefaultProperty, control.kind == ControlKind_t::DefPushButton);
        button = push;
        break;
    }
    }
    const std::uint32_t id = control.id;
    // The signal is clicked, not toggled, so checking a box from code sends no notification. The
    // button is also the context object, which ends the connection when the button is deleted.
    QObject::connect(button, &QAbstractButton::clicked, button, [notify, id] { notify(id, BnClicked); });
    return button;
}

QWidget* MakeEdit(QWidget* parent, const ControlTemplate_t& control, const Notify_t& notify) {
    const std::uint32_t id = control.id;
    QWidget* edit = nullptr;
    if ((control.style & CsMultiLine) != 0) {
        auto* text = new QPlainTextEdit(parent);
        text->setReadOnly((control.style & CsReadOnly) != 0);
        text->setVerticalScrollBarPolicy((control.style & CsVScroll) != 0 ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy((control.style & CsHScroll) != 0 ? Qt::ScrollBarAsNeeded
                                                                            : Qt::ScrollBarAlwaysOff);
        // A horizontal scroll bar means the lines are not wrapped.
        text->setLineWrapMode((control.style & CsHScroll) != 0 ? QPlainTextEdit::NoWrap
                                                                : QPlainTextEdit::WidgetWidth);
        QObject::connect(text, &QPlainTextEdit::textChanged, text, [notify, id] { notify(id, EnChange); });
        edit = text;
    } else {
        auto* line = new QLineEdit(parent);
        line->setReadOnly((control.style & CsReadOnly) != 0);
        line->setAlignment(TextAlignment(control.style) & Qt::AlignHorizontal_Mask);
        // Set before the connection below, so the template's own text raises no EnChange. Later
        // calls of setText do raise it, as typing does.
        line->setText(QString::fromStdWString(control.text));
        QObject::connect(line, &QLineEdit::textChanged, line, [notify, id] { notify(id, EnChange); });
        edit = line;
    }
    // The filter is a child of the edit control it watches, so both go together and nobody else
    // has to delete it.
    edit->installEventFilter(new FocusNotifier_t(edit, id, notify));
    return edit;
}

QWidget* MakeStatic(QWidget* parent, const ControlTemplate_t& control) {
    auto* label = new QLabel(parent);
    if (control.kind == ControlKind_t::Frame) {
        label->setFrameShape(QFrame::Box);
        label->setFrameShadow(QFrame::Sunken);
        return label;
    }
    if (control.kind == ControlKind_t::Static) {
        label->setText(QString::fromStdWString(control.text));
        label->setWordWrap(true);
        // Without this Qt guesses the format, and a text that looks like markup would be drawn as
        // rich text.
        label->setTextFormat(Qt::PlainText);
    }
    label->setAlignment(TextAlignment(control.style));
    if ((control.style & CsBorder) != 0) {
        label->setFrameShape(QFrame::Box);
    } else if ((control.style & CsSunken) != 0) {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
    }
    return label;
}

QWidget* MakeListView(QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    // Starts with no columns at all, so the dialog has to add its own before rows can show
    // anything.
    list->setColumnCount(0);
    list->header()->setStretchLastSection(false);
    return list;
}

QWidget* MakeControl(QWidget* parent, const ControlTemplate_t& control, const Notify_t& notify,
                     QButtonGroup*& radioGroup) {
    const std::uint32_t id = control.id;
    switch (control.kind) {
    case ControlKind_t::PushButton:
    case ControlKind_t::DefPushButton:
    case ControlKind_t::CheckBox:
    case ControlKind_t::RadioButton: return MakeButton(parent, control, notify, radioGroup);
    case ControlKind_t::GroupBox: return new QGroupBox(QString::fromStdWString(control.text), parent);
    case ControlKind_t::Static:
    case ControlKind_t::Frame:
    case ControlKind_t::Picture: return MakeStatic(parent, control);
    case ControlKind_t::Edit: return MakeEdit(parent, control, notify);
    case ControlKind_t::ComboBox: {
        auto* combo = new QComboBox(parent);
        // This signal also comes from changes made in code: adding the first item to an empty
        // drop-down moves the index from -1 to 0 and notifies the dialog while it is still filling
        // the list.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [notify, id] { notify(id, CbnSelChange); });
        return combo;
    }
    case ControlKind_t::ListBox: {
        auto* list = new QListWidget(parent);
        // A list box reports a new row with the same code as a drop-down, so a handler tells them
        // apart by the control id alone.
        QObject::connect(list, &QListWidget::currentRowChanged, list, [notify, id] { notify(id, CbnSelChange); });
        return list;
    }
    case ControlKind_t::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind_t::ListView: return MakeListView(parent);
    }
    // A kind without a case above still gets a bare widget, so its id and its place in the dialog
    // exist.
    return new QWidget(parent);
}

// The label of a control: a text of its own that ends with a colon, on the
// control's line to its left ("Device:" before a drop-down) or just above it
// ("Storage Location:" over a list). Only controls without a text of their own
// take one.
bool TakesLabel(ControlKind_t kind) {
    return kind == ControlKind_t::Edit || kind == ControlKind_t::ComboBox || kind == ControlKind_t::ListBox ||
           kind == ControlKind_t::ListView;
}

// Trailing spaces are skipped, so "Device: " counts. An empty or blank text gives npos and is no
// label.
bool IsLabelText(const std::wstring& text) {
    const std::size_t end = text.find_last_not_of(L' ');
    return end != std::wstring::npos && text[end] == L':';
}

// How far the control lies from where its label leads (dialog units), or -1
// when the label does not lead to it.
int LabelDistance(const ControlTemplate_t& label, const ControlTemplate_t& control) {
    // A drop-down's template height includes its open list.
    const int controlBottom = control.y + std::min(control.cy, 2 * label.cy);
    // Two rows overlap when each starts above the other's end. A label at x 7, y 10, 40 wide and 8
    // high, and a drop-down at x 50, y 8 with height 60: the drop-down counts as 16 high and ends
    // at 24, so they share a line and the distance is 50 - 47 = 3.
    const bool sameLine = control.y < label.y + label.cy && label.y < controlBottom;
    if (sameLine && control.x >= label.x + label.cx / 2) {
        return control.x - (label.x + label.cx);
    }
    const bool overlapping = control.x < label.x + label.cx && label.x < control.x + control.cx;
    const int gap = control.y - (label.y + label.cy);
    // For a label above its control. With the label's bottom at 18, a control at y 20 has a gap of
    // 2 and returns 2; one at y 16 overlaps by 2 and returns 0; one at y 25 is 7 away and returns
    // -1.
    return overlapping && gap >= -2 && gap <= 6 ? std::max(gap, 0) : -1;
}

// Ties each label to its control: assistive technology names the control by
// it, and its Alt letter (when it has one) leads there.
void TieLabels(const std::vector<std::pair<const ControlTemplate_t*, QWidget*>>& made) {
    for (const auto& [label, labelWidget] : made) {
        auto* text = qobject_cast<QLabel*>(labelWidget);
        if (label->kind != ControlKind_t::Static || text == nullptr || !IsLabelText(label->text)) {
            continue;
        }
        QWidget* nearest = nullptr;
        int best = 0;
        for (const auto& [control, widget] : made) {
            const int distance = TakesLabel(control->kind) ? LabelDistance(*label, *control) : -1;
            // The strict comparison keeps the earlier control in template order when two are
            // equally near.
            if (distance >= 0 && (nearest == nullptr || distance < best)) {
                nearest = widget;
                best = distance;
            }
        }
        if (nearest == nullptr) {
            continue;
        }
        text->setBuddy(nearest);
        // A name that is already there stays. When two labels lead to one control, the first names
        // it, though both have it as their buddy.
        if (nearest->accessibleName().isEmpty()) {
            // "&Device: " becomes "Device:" here, and "Device" once the colon is cut off.
            // IsLabelText has made sure that the last character left is a colon.
            QString name = QString::fromStdWString(label->text).remove(QLatin1Char('&')).trimmed();
            name.chop(1);  // the colon
            nearest->setAccessibleName(name.trimmed());
        }
    }
}

Qt::FocusPolicy FocusPolicyOf(const ControlTemplate_t& control) {
    switch (control.kind) {
    case ControlKind_t::GroupBox:
    case ControlKind_t::Static:
    case ControlKind_t::Frame:
    case ControlKind_t::Picture:
    case ControlKind_t::ProgressBar: return Qt::NoFocus;
    // A control without a tab stop can still be focused by a click; it is only left out of the Tab
    // order.
    default: return (control.style & CsTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
    }
}

}  // namespace

// The horizontal unit is the average width of the 52 letters, rounded: a total of 338 pixels gives
// 338 / 26 = 13, then (13 + 1) / 2 = 7, for a true average of 6.5.
BaseUnits_t GetBaseUnits(const QWidget* window) {
    const QFontMetrics metrics(window->font());
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits_t{(width / 26 + 1) / 2, metrics.height()};
}

// A horizontal unit is a quarter of the base width, and the 2 rounds to the nearest pixel: 7 units
// at base 6 give (42 + 2) / 4 = 11.
int DialogUnitsToPixelsX(int units, const BaseUnits_t& base) { return (units * base.x + 2) / 4; }

// A vertical unit is an eighth of the base height, rounded by the 4: 14 units at base 13 give (182
// + 4) / 8 = 23.
int DialogUnitsToPixelsY(int units, const BaseUnits_t& base) { return (units * base.y + 4) / 8; }

QSize BuildControls(QWidget* window, const DialogTemplate_t& dialogTemplate, const Notify_t& notify) {
    // A style sheet's font comes with the polish: measured before it, the
    // controls would be laid out for one font and drawn in another.
    window->ensurePolished();
    const BaseUnits_t base = GetBaseUnits(window);
    QButtonGroup* radioGroup = nullptr;
    // Points into the template's control list, so the list must not change until TieLabels has
    // run.
    std::vector<std::pair<const ControlTemplate_t*, QWidget*>> made;
    for (const ControlTemplate_t& control : dialogTemplate.controls) {
        // Any other control between two radio buttons closes the group, and the next radio button
        // opens a new one even without the group style.
        if (control.kind != ControlKind_t::RadioButton) {
            radioGroup = nullptr;
        }
        QWidget* widget = MakeControl(window, control, notify, radioGroup);
        made.emplace_back(&control, widget);
        SetControlId(widget, control.id);
        widget->setObjectName(QString::number(control.id));
        widget->setProperty(kTabStopProperty, (control.style & CsTabStop) != 0);
        widget->setFocusPolicy(FocusPolicyOf(control));
        const int left = DialogUnitsToPixelsX(control.x, base);
        const int top = DialogUnitsToPixelsY(control.y, base);
        // Sizes are the difference of two converted edges, so controls that touch in dialog units
        // also touch in pixels. At base 13, a control at y 1 with height 1 runs from pixel 2 to 3
        // and is 1 high; converting the height alone would give 2 and overlap the next one.
        int height = DialogUnitsToPixelsY(control.y + control.cy, base) - top;
        if (control.kind == ControlKind_t::ComboBox) {
            // A drop-down's template height is that of its opened list; closed,
            // it is one line high and must not cover the controls below it.
            widget->ensurePolished();
            height = std::min(height, widget->sizeHint().height());
        }
        widget->setGeometry(left, top, DialogUnitsToPixelsX(control.x + control.cx, base) - left, height);
        widget->setEnabled((control.style & CsDisabled) == 0);
        widget->setVisible((control.style & CsHidden) == 0);
    }
    TieLabels(made);
    // The size is only returned; the caller decides whether the window gets it as a fixed or a
    // changeable size.
    return QSize(DialogUnitsToPixelsX(dialogTemplate.cx, base), DialogUnitsToPixelsY(dialogTemplate.cy, base));
}

QWidget* FirstTabStop(const QWidget* window) {
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Tests isHidden and not isVisible, because during initialisation the window is not shown
        // yet and none of its children counts as visible. Only direct children are looked at, so
        // the inner parts of a control are passed over.
        if (widget != nullptr && widget->property(kTabStopProperty).toBool() && widget->isEnabled() &&
            !widget->isHidden()) {
            return widget;
        }
    }
    return nullptr;
}

// Finds the button even when it is disabled or hidden; the caller has to check that before
// pressing it.
QWidget* DefaultPushButton(const QWidget* window) {
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget->property(kDefaultProperty).toBool()) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace afx::impl

namespace afx::impl {

namespace {
constexpr const char* kSizingFrameProperty = "afxSizingFrame";
}

// A window that was never marked has no such property, which reads as false.
bool HasSizingFrame(const QWidget* window) { return window->property(kSizingFrameProperty).toBool(); }

void SetSizingFrame(QWidget* window, bool on) { window->setProperty(kSizingFrameProperty, on); }

}  // namespace afx::impl
