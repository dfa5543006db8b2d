#include "VY_WizardSheet.h"

#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "AFX_Utilities.h"
#include "GLO_Exception.h"
#include "VY_DialogUnits.h"
#include "VY_FinishPage.h"
#include "VY_HeldKeys.h"
#include "VY_Help.h"
#include "VY_PropertyPage.h"
#include "VY_SelectInputPage.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WelcomePage.h"
#include "WIN_Utilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace vy {

namespace {

// The sheet's buttons, in dialog units.
constexpr int ButtonWidth = 50;
constexpr int ButtonHeight = 14;
constexpr int ButtonGap = 7;

// The buttons' texts, in the program's language.
constexpr std::uint32_t IdsBack = 2080;
constexpr std::uint32_t IdsNext = 2081;
constexpr std::uint32_t IdsFinish = 2082;
constexpr std::uint32_t IdsCancel = 2083;
constexpr std::uint32_t IdsHelp = 2084;

// A wizard button: the classic size, which a longer text (a translation, a
// larger font) widens to the text; where the screen has no room for a row
// of those (a small screen at a high scaling), as narrow as its text lets
// it be, so that the whole row stays on the screen.
class SheetButton_t : public QPushButton {
public:
    SheetButton_t(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        // Narrower than its size only as the row needs.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        return QPushButton::sizeHint().expandedTo(DialogUnits_t(font()).Size(ButtonWidth, ButtonHeight));
    }
    QSize minimumSizeHint() const override {
        const int margins =
            2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) +
                 style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this));
        return QSize(fontMetrics().size(Qt::TextShowMnemonic, text()).width() + margins, sizeHint().height());
    }
};

QPushButton* MakeButton(QWidget* parent, std::uint32_t id, std::uint32_t text) {
    auto* button = new SheetButton_t(  // owned by the sheet's window
        QString::fromStdWString(win::ResourceString_t(text, __FILE__, __LINE__).GetText()), parent);
    afx::SetControlId(button, id);
    // Enter is the sheet's to handle (KeyFilter_t), not Qt's.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The keyboard's presses of the sheet's buttons - Enter (to the sheet,
// PreTranslateReturn, before the focused control sees it), a button's Alt
// letter, Space on a focused button - each one press however long its key
// is held, as long as the sheet's window lives: a repeat of a key held down
// (HeldKeys_t) presses nothing. A press that may press a wizard button is
// judged by its time, as a click is (TakeKeyPress).
class KeyFilter_t : public QObject {
public:
    KeyFilter_t(QWidget* window, WizardSheet_t& sheet) : QObject(window), m_window(window), m_sheet(sheet) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Offered before the shortcut (an Alt letter) that it may be.
            const auto* key = static_cast<const QKeyEvent*>(event);
            m_shortcut = Press_t{m_held.IsRepeat(*key), key->timestamp()};
            return false;
        }
        case QEvent::Shortcut:
            return OnShortcut(watched);
        case QEvent::KeyPress:
            return OnKeyPress(watched, *static_cast<const QKeyEvent*>(event));
        default:
            return false;
        }
    }

private:
    struct Press_t {
        bool repeat = false;
        std::uint64_t time = 0;
    };

    bool InWindow(QObject* watched) const {
        return watched->isWidgetType() && m_window->isAncestorOf(static_cast<QWidget*>(watched));
    }

    bool OnShortcut(QObject* watched) {
        const Press_t press = std::exchange(m_shortcut, Press_t{});
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button == nullptr || !InWindow(button)) {
            return false;
        }
        return press.repeat || !m_sheet.TakeKeyPress(button, press.time);
    }

    bool OnKeyPress(QObject* watched, const QKeyEvent& key) {
        if (!watched->isWidgetType()) {
            return false;
        }
        // Judged once, by its first receiver: the control that has the
        // focus, else (for a moment, as a dialog over the wizard goes) the
        // window itself, whose own Enter would press its default button.
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* const focus = QApplication::focusWidget();
        if ((focus != nullptr ? widget != focus : !widget->isWindow()) || widget->window() != m_window->window()) {
            return false;
        }
        const bool repeat = m_held.IsRepeat(key);
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        if (key.key() == Qt::Key_Space && modifiers == Qt::NoModifier && afx::IsPushButton(widget)) {
            // The button goes down now and is pressed when the key comes up.
            return repeat || !m_sheet.TakeKeyPress(static_cast<QAbstractButton*>(widget), key.timestamp());
        }
        // A control that takes Enter for itself (the slot chooser) gets it
        // first, as it would in a dialog.
        if ((key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) ||
            (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) != 0 || widget->property("vyOwnsReturn").toBool()) {
            return false;
        }
        if (repeat) {
            return true;
        }
        if (!InWindow(widget)) {
            return false;  // without a focus: the window's own way
        }
        bool handled = false;
        m_sheet.Guard([&] { handled = m_sheet.PreTranslateReturn(key.timestamp()); });
        return handled;
    }

    QWidget* m_window;
    WizardSheet_t& m_sheet;
    HeldKeys_t m_held;
    Press_t m_shortcut;
};

// Scrolls a bar as little as it takes to show a stretch of that length from
// its start, and as much of it as the room holds.
void ShowStart(QScrollBar* bar, int start, int length, int room) {
    if (start < bar->value() || length > room) {
        bar->setValue(start);
    } else if (start + length > bar->value() + room) {
        bar->setValue(start + length - room);
    }
}

// The pages' area: as large as the largest page, and where the window gets
// less room (a small screen, a large font) it scrolls, so that the buttons
// below it stay in the window.
class PageArea_t : public QScrollArea {
public:
    explicit PageArea_t(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        // The pages' controls take the focus, not the area around them.
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override { return widget() != nullptr ? widget()->size() : QScrollArea::sizeHint(); }

protected:
    // Tab brings the control it reaches into view, but from its start: the
    // area's own scrolling shows the far end of a control wider than the
    // area (the plan list), and the plans' names would show cut at their
    // start. The area moves no further than that needs.
    bool focusNextPrevChild(bool next) override {
        if (!QWidget::focusNextPrevChild(next)) {
            return false;
        }
        QWidget* focus = focusWidget();
        if (focus != nullptr && widget() != nullptr && widget()->isAncestorOf(focus)) {
            const QRect control(focus->mapTo(widget(), QPoint(0, 0)), focus->size());
            ShowStart(horizontalScrollBar(), control.left(), control.width(), viewport()->width());
            ShowStart(verticalScrollBar(), control.top(), control.height(), viewport()->height());
        }
        return true;
    }

    // The scroll bars by what the area holds now: left to themselves, those
    // of a smaller size before (the area is laid out more than once) stay.
    void resizeEvent(QResizeEvent* event) override {
        if (widget() != nullptr) {
            const QSize pages = widget()->size();
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
            bool across = width() < pages.width();
            bool down = height() < pages.height();
            down = down || (across && height() - bar < pages.height());
            across = across || (down && width() - bar < pages.width());
            setHorizontalScrollBarPolicy(across ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            setVerticalScrollBarPolicy(down ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        }
        QScrollArea::resizeEvent(event);
    }
};

// Shown (or to be shown with its window, which may not be yet) and enabled.
bool IsOn(const QWidget* control) { return control->isVisibleTo(control->window()) && control->isEnabled(); }

// Presses of the wizard buttons, judged by their own time: none while a
// button's work is under way (IsHandlingClick), and the second half
// of a double click on the button whose press brought the page goes nowhere
// (IsSecondHalfOfPageChange), however late it is handled - behind a page
// that took long to come, say - so that a double click on Next never goes
// on from a page the user has not seen (the device page, whose first search
// turns Next on, would have the card written with a programmer the user
// never chose). Every other press counts. The keyboard's presses are
// judged alike (KeyFilter_t, TakeKeyPress).
class SecondClickFilter_t : public QObject {
public:
    SecondClickFilter_t(QObject* owner, WizardSheet_t& sheet) : QObject(owner), m_sheet(sheet) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto timestamp = static_cast<const QMouseEvent*>(event)->timestamp();
            if (m_sheet.IsHandlingClick() || m_sheet.IsSecondHalfOfPageChange(timestamp)) {
                return true;
            }
            m_sheet.SetPressInHand(timestamp);
            return false;
        }
        case QEvent::MouseButtonRelease:
            // A release that makes no click (the pointer left the button)
            // spends the press too, once it has been handled.
            QTimer::singleShot(0, this, [this] { m_sheet.DropPressInHand(); });
            return false;
        default:
            return false;
        }
    }

private:
    WizardSheet_t& m_sheet;
};

}  // namespace

std::vector<std::unique_ptr<PropertyPage_t>> WizardSheet_t::MakePages(const WizardOptions_t& options) {
    std::vector<std::unique_ptr<PropertyPage_t>> pages;
    pages.push_back(std::make_unique<WelcomePage_t>());
    pages.push_back(std::make_unique<SelectInputPage_t>());
    pages.push_back(std::make_unique<UnitSelectionPage_t>(options));
    pages.push_back(std::make_unique<FinishPage_t>());
    return pages;
}

WizardSheet_t::WizardSheet_t(const WizardOptions_t& options)
    : m_options(options),
      m_pages(MakePages(options)),
      m_buildFolder(win::GetProgramWorkFolder()),
      // Held by the reference count; in the build folder, where Cardforge
      // takes its image file (beside the folder it copies).
      m_cardImage(new win::SmartTempFile_t(CardImagePrefix, 0, m_buildFolder.GetPath())) {
    for (const std::unique_ptr<PropertyPage_t>& page : m_pages) {
        page->SetSheet(this);
    }
}

WizardSheet_t::~WizardSheet_t() {
    // The pages' windows lie in the sheet's: they go first.
    m_pages.clear();
    // Its handlers call this sheet: the window may not outlive it.
    delete m_window.data();
}

void WizardSheet_t::Create(QWidget* parent) {
    GLO_ASSERT(parent != nullptr && m_window == nullptr);
    m_window = new QWidget(parent);  // owned by the parent
    m_window->setWindowTitle(QStringLiteral("Skyferry"));
    // The font a style sheet sets is the one the pages are measured in.
    m_window->ensurePolished();
    auto* layout = new QVBoxLayout(m_window);
    m_stack = new QStackedWidget;
    QSize pageSize;
    for (const std::unique_ptr<PropertyPage_t>& page : m_pages) {
        const QSize units = page->GetTemplateSize();
        pageSize = pageSize.expandedTo(DialogUnits_t(m_window->font()).Size(units.width(), units.height()));
    }
    m_stack->setFixedSize(pageSize);
    auto* area = new PageArea_t(m_window);  // owned by the sheet's window
    area->setWidget(m_stack);
    layout->addWidget(area, 1);
    auto* line = new QFrame(m_window);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    BuildButtons();
    layout->addLayout(m_buttonRow);
    m_activeIndex = -1;
    new KeyFilter_t(m_window, *this);  // owned by the sheet's window
    QObject::connect(qApp, &QApplication::focusChanged, m_window, [this](QWidget* old, QWidget* now) {
        // A window that opens over the wizard (a message, the file dialog)
        // takes the focus for a while and gives it back: that is no move.
        if (old != nullptr && old == m_parked.data() && now != nullptr && now->window() == m_window->window()) {
            m_parked = nullptr;
        }
    });
}

void WizardSheet_t::BuildButtons() {
    m_back = MakeButton(m_window, IdWizBack, IdsBack);
    m_next = MakeButton(m_window, IdWizNext, IdsNext);
    m_finish = MakeButton(m_window, IdWizFinish, IdsFinish);
    m_cancel = MakeButton(m_window, afx::IdCancel, IdsCancel);
    m_help = MakeButton(m_window, IdHelp, IdsHelp);
    m_finish->hide();
    m_buttonRow = new QHBoxLayout;  // owned by the sheet's layout
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(m_back);
    m_buttonRow->addWidget(m_next);
    m_buttonRow->addWidget(m_finish);
    m_buttonRow->addSpacing(DialogUnits_t(m_window->font()).X(ButtonGap));
    m_buttonRow->addWidget(m_cancel);
    m_buttonRow->addSpacing(DialogUnits_t(m_window->font()).X(ButtonGap));
    m_buttonRow->addWidget(m_help);
    const auto on = [this](QPushButton* button, void (WizardSheet_t::*handler)()) {
        QObject::connect(button, &QPushButton::clicked, m_window, [this, handler] {
            // One button's work at a time: a handler that runs an event loop
            // of its own (a dialog, the wait for the plans' rewrite) takes no
            // click of the wizard's buttons meanwhile, by mouse or by key -
            // it would go on from a page that is about to change. The press
            // in hand is this click's while it is handled, and spent after.
            if (m_handlingClicks > 0) {
                return;
            }
            ++m_handlingClicks;
            Guard([this, handler] { (this->*handler)(); });
            if (--m_handlingClicks == 0) {
                m_pressInHand.reset();
            }
        });
    };
    on(m_back, &WizardSheet_t::OnBack);
    on(m_next, &WizardSheet_t::OnNext);
    on(m_finish, &WizardSheet_t::OnFinish);
    on(m_cancel, &WizardSheet_t::OnCancel);
    on(m_help, &WizardSheet_t::OnHelpButton);
    auto* secondClicks = new SecondClickFilter_t(m_window, *this);  // owned by the sheet's window
    for (QPushButton* button : {m_back, m_next, m_finish}) {
        button->installEventFilter(secondClicks);
    }
}

bool WizardSheet_t::TakeKeyPress(const QAbstractButton* button, std::uint64_t pressTime) {
    if (button != m_back && button != m_next && button != m_finish) {
        return true;
    }
    // A press without a time (made by a program) is none of a double press.
    if (IsHandlingClick() || (pressTime != 0 && IsSecondHalfOfPageChange(pressTime))) {
        return false;
    }
    if (pressTime != 0) {
        SetPressInHand(pressTime);
    }
    return true;
}

bool WizardSheet_t::IsSecondHalfOfPageChange(std::uint64_t pressTime) const {
    // Event times are milliseconds of the window system's clock, which
    // wraps around; a press before the page's is none of its clicks.
    if (!m_pageChangePress.has_value()) {
        return false;
    }
    const auto since = static_cast<std::uint32_t>(pressTime - *m_pageChangePress);
    return since < static_cast<std::uint32_t>(QApplication::doubleClickInterval());
}

void WizardSheet_t::AddCornerWidget(QWidget* widget) {
    GLO_ASSERT(m_window != nullptr);
    widget->setParent(m_window);
    m_buttonRow->insertWidget(0, widget);
}

std::wstring WizardSheet_t::GetProgramFolder() const {
    return m_options.programFolder.empty() ? win::GetModuleDirectory() : m_options.programFolder;
}

PropertyPage_t& WizardSheet_t::GetPage(int index) const {
    GLO_ASSERT(index >= 0 && index < GetPageCount());
    return *m_pages[static_cast<std::size_t>(index)];
}

int WizardSheet_t::GetPageIndexOfTemplate(std::uint32_t templateId) const {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (GetPage(i).GetTemplateId() == templateId) {
            return i;
        }
    }
    return -1;
}

PropertyPage_t* WizardSheet_t::GetActivePage() const {
    return m_activeIndex < 0 ? nullptr : m_pages[static_cast<std::size_t>(m_activeIndex)].get();
}

void WizardSheet_t::SetActivePage(int index) {
    GLO_ASSERT(m_window != nullptr);
    PropertyPage_t& page = GetPage(index);
    if (!page.IsCreated()) {
        page.CreateChild(m_stack);
        m_stack->addWidget(page.GetWindow());
    }
    const int previous = m_activeIndex;
    // The focus leaves the sheet's control that has it before the page
    // changes, without a stop on the way: the page that goes would hand it
    // on to whatever Qt finds next (Cancel as likely as not), and the new
    // page may turn off the wizard button that has it. It comes to its place
    // on the new page (FocusNewPage) once that page is set up.
    QWidget* const before = m_window->window()->focusWidget();
    const bool moveFocus = index != previous && (before == nullptr || m_window->isAncestorOf(before));
    if (moveFocus && before != nullptr) {
        before->clearFocus();
    }
    m_activeIndex = index;
    m_parked = nullptr;
    m_stack->setCurrentWidget(page.GetWindow());
    m_window->setWindowTitle(page.GetCaption());
    m_help->setVisible(page.HasHelp());
    if (!page.OnSetActive() && previous >= 0 && previous != index) {
        m_activeIndex = previous;
        m_stack->setCurrentWidget(GetPage(previous).GetWindow());
        m_window->setWindowTitle(GetPage(previous).GetCaption());
    }
    if (m_activeIndex != previous) {
        m_pageChangePress = m_pressInHand;
    }
    if (!moveFocus) {
        return;
    }
    if (m_activeIndex != previous) {
        FocusNewPage();
    } else if (before != nullptr && IsOn(before)) {
        before->setFocus(Qt::OtherFocusReason);  // the page stays: so does the focus
    } else {
        PlaceFocus();
    }
}

void WizardSheet_t::SetWizardButtons(std::uint32_t buttons) {
    GLO_ASSERT(m_window != nullptr);
    QWidget* const focus = m_window->window()->focusWidget();
    const bool back = (buttons & WizBack) != 0;
    const bool finish = (buttons & WizFinish) != 0;
    const bool next = (buttons & WizNext) != 0 && !finish;
    // A wizard button that has the focus and goes off or hidden hands it on
    // (PlaceFocus), not to whichever button Qt moves it on to: Cancel would
    // end the wizard at the next Enter, and a screen reader would name it on
    // the way. The focus is taken from it first, so that Qt moves it nowhere.
    // The focus that went to the page for want of the default button goes
    // back to it once it is on, unless the user has moved it meanwhile.
    const bool lost = (focus == m_back && !back) || (focus == m_next && !next) || (focus == m_finish && !finish);
    if (lost) {
        focus->clearFocus();
    }
    m_back->setEnabled(back);
    m_next->setEnabled((buttons & WizNext) != 0);
    m_next->setVisible(!finish);
    m_finish->setVisible(finish);
    m_finish->setEnabled(finish);
    const bool waiting = focus != nullptr && focus == m_parked.data() && GetDefaultButton()->isEnabled();
    if (lost || waiting) {
        PlaceFocus();
    }
}

QPushButton* WizardSheet_t::GetDefaultButton() const { return m_finish->isHidden() ? m_next : m_finish; }

void WizardSheet_t::PlaceFocus() {
    // The default button takes the focus, so that Enter goes on; while it is
    // off, the page's first control that takes it (the page itself when none
    // does), never a button that would end or leave the wizard.
    QPushButton* const defaultButton = GetDefaultButton();
    m_parked = nullptr;
    if (IsOn(defaultButton)) {
        defaultButton->setFocus(Qt::OtherFocusReason);
        return;
    }
    PropertyPage_t* page = GetActivePage();
    if (page == nullptr || page->GetWindow() == nullptr) {
        return;
    }
    QWidget* first = FirstTabStop(page->GetWindow());
    ParkFocus(first != nullptr ? first : page->GetWindow());
}

void WizardSheet_t::FocusNewPage() {
    // The page's first control that shows or takes a choice (a list, a
    // drop-down): where a screen reader starts to read the page, and Enter
    // still goes on from. A push button is passed over (Enter would press
    // it); a page without such a control gives the focus to the default
    // button (PlaceFocus).
    const PropertyPage_t* page = GetActivePage();
    QWidget* control = page != nullptr && page->GetWindow() != nullptr ? FirstTabStop(page->GetWindow(), true) : nullptr;
    if (control == nullptr) {
        PlaceFocus();
    } else if (IsOn(GetDefaultButton())) {
        m_parked = nullptr;
        control->setFocus(Qt::OtherFocusReason);
    } else {
        ParkFocus(control);
    }
}

void WizardSheet_t::ParkFocus(QWidget* control) {
    m_parked = control;
    control->setFocus(Qt::OtherFocusReason);
}

QPushButton* WizardSheet_t::GetButton(std::uint32_t id) const {
    if (m_window == nullptr) {
        return nullptr;
    }
    switch (id) {
    case IdWizBack:
        return m_back;
    case IdWizNext:
        return m_next;
    case IdWizFinish:
        return m_finish;
    case afx::IdCancel:
        return m_cancel;
    case IdHelp:
        return m_help;
    default:
        return nullptr;
    }
}

QWidget* WizardSheet_t::FindControl(std::uint32_t id) const {
    if (PropertyPage_t* page = GetActivePage()) {
        if (QWidget* control = page->FindControl(id)) {
            return control;
        }
    }
    return GetButton(id);
}

bool WizardSheet_t::OpenHelp() {
    // The program's own help tells a failure of its opener when it comes.
    const bool opened = m_options.openHelp ? m_options.openHelp() : OpenProgramHelp(*m_window);
    if (!opened) {
        ShowHelpFailure();
    }
    return opened;
}

void WizardSheet_t::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        // Nothing may leave through Qt's event loop.
        if (m_failureHandler) {
            m_failureHandler(std::current_exception());
        } else if (!m_failure) {
            m_failure = std::current_exception();
        }
    }
}

void WizardSheet_t::OnBack() {
    if (PropertyPage_t* page = GetActivePage()) {
        GoTo(page->OnWizardBack(), -1);
    }
}

void WizardSheet_t::OnNext() {
    if (PropertyPage_t* page = GetActivePage()) {
        GoTo(page->OnWizardNext(), +1);
    }
}

void WizardSheet_t::GoTo(int result, int step) {
    if (result == -1) {
        return;
    }
    const int target =
        result == 0 ? m_activeIndex + step : GetPageIndexOfTemplate(static_cast<std::uint32_t>(result));
    if (target >= 0 && target < GetPageCount()) {
        SetActivePage(target);
    }
}

void WizardSheet_t::OnFinish() {
    PropertyPage_t* page = GetActivePage();
    if (page != nullptr && page->OnWizardFinish()) {
        GetTopLevelDialog(m_window).EndDialog(afx::IdOk);
    }
}

void WizardSheet_t::OnCancel() {
    if (PropertyPage_t* page = GetActivePage()) {
        page->OnCancel();
    }
}

void WizardSheet_t::OnHelpButton() {
    if (PropertyPage_t* page = GetActivePage()) {
        page->OnHelp();
    }
}

bool WizardSheet_t::PreTranslateReturn(std::uint64_t pressTime) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
        return false;
    }
    QWidget* control = focus;
    if (!afx::IsPushButton(focus) || afx::IsRadioButton(focus)) {
        const std::uint32_t id = GetDefaultId();
        if (id == 0) {
            return false;
        }
        control = FindControl(id);
        GLO_ASSERT(control != nullptr);
    }
    if (afx::IsPushButton(control)) {
        auto* button = static_cast<QAbstractButton*>(control);
        if (TakeKeyPress(button, pressTime)) {
            button->click();
            // A button that is off took no click: its press is spent too.
            DropPressInHand();
        }
    }
    return true;
}

std::uint32_t WizardSheet_t::GetDefaultId() const {
    PropertyPage_t* page = GetActivePage();
    if (page == nullptr) {
        return 0;
    }
    if (const std::uint32_t id = page->GetDefaultId(); id != 0) {
        return id;
    }
    return afx::GetControlId(GetDefaultButton());
}

QWidget* FirstTabStop(const QWidget* window, bool skipPushButtons) {
    // The focus chain runs through the whole top-level window in tab order.
    for (QWidget* widget = window->nextInFocusChain(); widget != nullptr && widget != window;
         widget = widget->nextInFocusChain()) {
        if (window->isAncestorOf(widget) && IsOn(widget) &&
            (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            !(skipPushButtons && qobject_cast<QPushButton*>(widget) != nullptr)) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace vy
