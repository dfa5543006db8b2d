#include "VY_WizardSheet.h"

#include "GLO_Exception.h"
#include "VY_DialogUnits.h"
#include "VY_FinishPage.h"
#include "VY_Help.h"
#include "VY_PropertyPage.h"
#include "VY_SelectInputPage.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WelcomePage.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vy {

namespace {

// The sheet's buttons, in dialog units.
constexpr int ButtonWidth = 50;
constexpr int ButtonHeight = 14;
constexpr int ButtonGap = 7;

QPushButton* MakeButton(QWidget* parent, int id, const QString& text) {
    auto* button = new QPushButton(text, parent);  // owned by the sheet
    SetControlId(button, id);
    // The Enter key is the sheet's to handle, not the dialog's.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumSize(DialogUnits_t(button->font()).Size(ButtonWidth, ButtonHeight));
    return button;
}

}  // namespace

std::vector<std::unique_ptr<PropertyPage_t>> WizardSheet_t::MakePages(const WizardOptions_t& options) {
    std::vector<std::unique_ptr<PropertyPage_t>> pages;
    pages.push_back(std::make_unique<WelcomePage_t>());
    pages.push_back(std::make_unique<SelectInputPage_t>());
    pages.push_back(std::make_unique<UnitSelectionPage_t>(options.preselectedUnitId));
    pages.push_back(std::make_unique<FinishPage_t>());
    return pages;
}

WizardSheet_t::WizardSheet_t(const WizardOptions_t& options, QWidget* parent)
    : QWidget(parent), m_options(options), m_pages(MakePages(options)),
      m_cardImage(new win::SmartTempFile_t(CardImagePrefix)) {  // held by the reference count
    setWindowTitle(QStringLiteral("Skyferry"));
    auto* layout = new QVBoxLayout(this);  // owned by the sheet
    m_stack = new QStackedWidget(this);
    QSize pageSize;
    for (const std::unique_ptr<PropertyPage_t>& page : m_pages) {
        page->SetSheet(this);
        m_stack->addWidget(page.get());
        pageSize = pageSize.expandedTo(DialogUnits_t(font()).Size(page->GetTemplateSize().width(),
                                                                   page->GetTemplateSize().height()));
    }
    m_stack->setFixedSize(pageSize);
    layout->addWidget(m_stack);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    BuildButtons();
    layout->addLayout(m_buttonRow);
    qApp->installEventFilter(this);
}

WizardSheet_t::~WizardSheet_t() { qApp->removeEventFilter(this); }

void WizardSheet_t::BuildButtons() {
    m_back = MakeButton(this, IdWizBack, QStringLiteral("< &Back"));
    m_next = MakeButton(this, IdWizNext, QStringLiteral("&Next >"));
    m_finish = MakeButton(this, IdWizFinish, QStringLiteral("Finish"));
    m_cancel = MakeButton(this, IdCancel, QStringLiteral("Cancel"));
    m_help = MakeButton(this, IdHelp, QStringLiteral("&Help"));
    m_finish->hide();
    m_buttonRow = new QHBoxLayout;  // owned by the sheet's layout
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(m_back);
    m_buttonRow->addWidget(m_next);
    m_buttonRow->addWidget(m_finish);
    m_buttonRow->addSpacing(DialogUnits_t(font()).X(ButtonGap));
    m_buttonRow->addWidget(m_cancel);
    m_buttonRow->addSpacing(DialogUnits_t(font()).X(ButtonGap));
    m_buttonRow->addWidget(m_help);
    QObject::connect(m_back, &QPushButton::clicked, this, [this] { Guard([this] { OnBack(); }); });
    QObject::connect(m_next, &QPushButton::clicked, this, [this] { Guard([this] { OnNext(); }); });
    QObject::connect(m_finish, &QPushButton::clicked, this, [this] { Guard([this] { OnFinish(); }); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { Guard([this] { OnCancel(); }); });
    QObject::connect(m_help, &QPushButton::clicked, this, [this] {
        Guard([this] {
            if (PropertyPage_t* page = GetActivePage()) {
                page->OnHelp();
            }
        });
    });
}

void WizardSheet_t::AddCornerWidget(QWidget* widget) {
    widget->setParent(this);
    m_buttonRow->insertWidget(0, widget);
}

PropertyPage_t& WizardSheet_t::GetPage(int index) const {
    GLO_ASSERT(index >= 0 && index < GetPageCount());
    return *m_pages[static_cast<std::size_t>(index)];
}

int WizardSheet_t::GetPageIndexOfTemplate(int templateId) const {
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
    PropertyPage_t& page = GetPage(index);
    page.Create();
    const int previous = m_activeIndex;
    m_activeIndex = index;
    m_stack->setCurrentWidget(&page);
    setWindowTitle(page.GetCaption());
    m_help->setVisible(page.HasHelp());
    if (!page.OnSetActive() && previous >= 0 && previous != index) {
        m_activeIndex = previous;
        m_stack->setCurrentWidget(&GetPage(previous));
        setWindowTitle(GetPage(previous).GetCaption());
    }
}

void WizardSheet_t::SetWizardButtons(std::uint32_t buttons) {
    const bool finish = (buttons & WizFinish) != 0;
    m_back->setEnabled((buttons & WizBack) != 0);
    m_next->setEnabled((buttons & WizNext) != 0);
    m_next->setVisible(!finish);
    m_finish->setVisible(finish);
    m_finish->setEnabled(finish);
}

QPushButton* WizardSheet_t::GetButton(int id) const {
    switch (id) {
    case IdWizBack:
        return m_back;
    case IdWizNext:
        return m_next;
    case IdWizFinish:
        return m_finish;
    case IdCancel:
        return m_cancel;
    case IdHelp:
        return m_help;
    default:
        return nullptr;
    }
}

QWidget* WizardSheet_t::FindControl(int id) const {
    if (PropertyPage_t* page = GetActivePage()) {
        if (QWidget* control = page->GetDlgItem(id)) {
            return control;
        }
    }
    return GetButton(id);
}

bool WizardSheet_t::OpenHelp() {
    const bool opened = m_options.openHelp ? m_options.openHelp() : OpenProgramHelp();
    if (!opened) {
        ShowHelpFailure();
    }
    return opened;
}

void WizardSheet_t::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        // Nothing may leave through the event loop: the failure ends the
        // wizard and is thrown again where the wizard was run.
        if (!m_failure) {
            m_failure = std::current_exception();
        }
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            dialog->done(QDialog::Rejected);
        }
    }
}

std::exception_ptr WizardSheet_t::TakeFailure() { return std::exchange(m_failure, nullptr); }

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
    const int target = result == 0 ? m_activeIndex + step : GetPageIndexOfTemplate(result);
    if (target >= 0 && target < GetPageCount()) {
        SetActivePage(target);
    }
}

void WizardSheet_t::OnFinish() {
    PropertyPage_t* page = GetActivePage();
    if (page != nullptr && page->OnWizardFinish()) {
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            dialog->done(QDialog::Accepted);
        }
    }
}

void WizardSheet_t::OnCancel() {
    if (PropertyPage_t* page = GetActivePage()) {
        page->OnCancel();
    }
}

bool WizardSheet_t::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0) {
        return false;
    }
    auto* focus = static_cast<QWidget*>(watched);
    if (!isAncestorOf(focus)) {
        return false;
    }
    bool handled = false;
    Guard([&] { handled = HandleReturn(); });
    return handled;
}

bool WizardSheet_t::HandleReturn() {
    QWidget* focus = QApplication::focusWidget();
    auto* button = qobject_cast<QAbstractButton*>(focus);
    if (button != nullptr && qobject_cast<QRadioButton*>(focus) == nullptr) {
        button->click();
        return true;
    }
    PropertyPage_t* page = GetActivePage();
    const int id = GetDefaultId();
    if (page == nullptr || id == 0) {
        return false;
    }
    QWidget* control = FindControl(id);
    GLO_ASSERT(control != nullptr);
    if (auto* defaultButton = qobject_cast<QAbstractButton*>(control)) {
        defaultButton->click();
    }
    return true;
}

int WizardSheet_t::GetDefaultId() const {
    PropertyPage_t* page = GetActivePage();
    if (page == nullptr) {
        return 0;
    }
    if (const int id = page->GetDefaultId(); id != 0) {
        return id;
    }
    // The wizard's own default: Next, or Finish where it stands instead.
    return m_finish->isHidden() ? IdWizNext : IdWizFinish;
}

}  // namespace vy
