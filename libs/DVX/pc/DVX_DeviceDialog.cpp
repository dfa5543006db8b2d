#include "DVX_DeviceDialog.h"

#include "AFX_GetDlgItem.h"
#include "AFX_InitControlMember.h"
#include "AFX_Utilities.h"
#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DVX_DeviceDialogListener.h"
#include "THR_UIThread.h"
#include "TUI_CallWindow.h"
#include "TUI_MessageBox.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProxyMessageBox.h"
#include "WIN_Utilities.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace dvx {

namespace {

constexpr std::uint32_t StartTimer = 1;
constexpr std::uint32_t StartDelayMilliseconds = 50;
// What the list shows while a search runs.
constexpr std::uint32_t TextSearching = 8500;

// Enter on a push button of the pane (or of a settings pane in it) presses
// that button, not the default button of the page around the pane.
class EnterPressesButton_t : public QObject {
public:
    explicit EnterPressesButton_t(QWidget* pane) : m_pane(pane) {}

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || m_pane.isNull()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0) {
            return false;
        }
        auto* button = qobject_cast<QAbstractButton*>(target);
        if (button == nullptr || button != QApplication::focusWidget() || !m_pane->isAncestorOf(button) ||
            !afx::IsPushButton(button) || afx::IsRadioButton(button)) {
            return false;
        }
        button->click();
        return true;
    }

private:
    QPointer<QWidget> m_pane;
};

// The width the pane may grow to: never narrower than it is, and never past
// the right edge of the window it lies in (a long name, a translated text or
// a larger font would push it beyond the page).
int GrownWidth(const QWidget* pane, int wanted) {
    const QWidget* parent = pane->parentWidget();
    const int room = parent != nullptr ? parent->width() - pane->x() : wanted;
    return std::max(pane->width(), std::min(wanted, room));
}

}  // namespace

// The rules, asking the dialog's own capability test and finders.
class DeviceDialog_t::Rules_t : public DeviceSelection_t {
public:
    Rules_t(DeviceDialog_t& dialog, int dataType, const glo::Optional_t<std::uint32_t>& unitId)
        : DeviceSelection_t(dataType, unitId), m_dialog(dialog) {}

    bool IsCapable(Device_t* device) override { return m_dialog.IsCapable(device); }
    glo::SmartPtr_t<Finders_t> CreateFinders(bool first) override { return m_dialog.CreateFinders(first); }
    bool IsCapableByDefault(Device_t* device) { return DeviceSelection_t::IsCapable(device); }

private:
    DeviceDialog_t& m_dialog;
};

struct DeviceDialog_t::Window_t {
    afx::Ctrl_t<QComboBox> list;
    tui::MessageBox_t messageBox;
    std::unique_ptr<EnterPressesButton_t> enterFilter;
};

namespace {

// What a search's worker works with, and what it leaves.
struct SearchJob_t {
    glo::SmartPtr_t<Finders_t> finders;
    glo::AutoPtr_t<DeviceList_t> devices{new DeviceList_t};
    std::exception_ptr failure;
};

// The finders' work, with their messages shown by the pane's message box on
// the window's thread.
std::uint32_t RunSearch(thr::UIThreadContext_t& context) {
    const auto job = context.GetJob<SearchJob_t>();
    try {
        tui::ProxyMessageBox_t messageBox(
            dio::RemoteReference_t({dio::MessageBoxClass, 1}, context.GetAccessPoint()));
        RunFinders(*job->devices, *job->finders, messageBox, true);
    } catch (...) {
        job->failure = std::current_exception();
    }
    return 0;
}

}  // namespace

// A search under way: the finders run on a worker, so that the window goes
// on serving the user (a serial port that does not answer costs seconds);
// the worker's messages are served on the window's thread, and its end is
// seen there when its thread's end event comes.
struct DeviceDialog_t::Search_t {
    // The pane's message box, asked at each message (GetMessageBox).
    class Messages_t : public tui::MessageBoxIntf_t {
    public:
        explicit Messages_t(DeviceDialog_t& dialog) : m_dialog(dialog) {}
        std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
            return m_dialog.GetMessageBox().Show(text, type, helpId);
        }
        void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
            m_dialog.GetMessageBox().ShowNoReply(text, type, helpId);
        }

    private:
        DeviceDialog_t& m_dialog;
    };

    Search_t(DeviceDialog_t& dialog, bool asked)
        : asked(asked),
          messages(dialog),
          reference(&messages),
          server(&local),
          window([this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
              if (message == dio::CallMessage) {
                  server.ServeCall(stack, event);
              }
          }) {
        local.Register({dio::MessageBoxClass, 1}, &reference);
    }

    // Waits for the worker's end: the finders' own waits are bounded, and a
    // message it is showing ends with the stop.
    ~Search_t() {
        while (worker && !worker->Stop(thr::UIThread_t::StopTimeout)) {
        }
    }

    bool asked;
    std::shared_ptr<SearchJob_t> job = std::make_shared<SearchJob_t>();
    Messages_t messages;
    tui::MessageBoxRef_t reference;
    dio::LocalAccessPoint_t local;
    dio::Server_t server;
    tui::CallWindow_t window;
    std::unique_ptr<thr::UIThread_t> worker;
    std::unique_ptr<QSocketNotifier> ended;
};

DeviceDialog_t::DeviceDialog_t(int dataType, const glo::Optional_t<std::uint32_t>& unitId)
    : afx::EmbeddedDialog_t(TemplateId),
      m_window(std::make_unique<Window_t>()),
      m_rules(std::make_unique<Rules_t>(*this, dataType, unitId)) {}

DeviceDialog_t::~DeviceDialog_t() {
    // A search's worker ends first: it works for the rules.
    m_search.reset();
    // The devices and their settings panes go before the window they lie in.
    m_rules.reset();
    DestroyWindow();
}

void DeviceDialog_t::Create(std::uint32_t placeholderId, QWidget* parent) {
    afx::EmbeddedDialog_t::Create(TemplateId, placeholderId, parent);
}

void DeviceDialog_t::AddListener(DeviceDialogListener_t* listener) { m_rules->AddListener(listener); }

void DeviceDialog_t::RemoveListener(DeviceDialogListener_t* listener) { m_rules->RemoveListener(listener); }

Device_t* DeviceDialog_t::GetSelectedDevice() const { return m_rules->GetSelectedDevice(); }

void DeviceDialog_t::RememberSelectedDevice() { m_rules->RememberSelectedDevice(); }

bool DeviceDialog_t::IsCapable(Device_t* device) { return m_rules->IsCapableByDefault(device); }

glo::SmartPtr_t<Finders_t> DeviceDialog_t::CreateFinders(bool first) { return MakeFinderList(first); }

const DeviceSelection_t& DeviceDialog_t::GetSelection() const { return *m_rules; }

tui::MessageBoxIntf_t& DeviceDialog_t::GetMessageBox() { return m_window->messageBox; }

bool DeviceDialog_t::OnInitDialog() {
    const bool result = afx::EmbeddedDialog_t::OnInitDialog();
    QWidget* window = GetWindow();
    m_initialSize = afx::Size_t{window->width(), window->height()};

    AddControl(SettingsFrame, afx::ResizeStretch, afx::ResizeStretch);
    AddControl(Introduction, afx::ResizeStretch, afx::ResizeKeepStart);
    AddControl(FindDeviceButton, afx::ResizeKeepCentre, afx::ResizeKeepStart);
    AddControl(DeviceList, afx::ResizeStretch, afx::ResizeKeepStart);
    afx::InitControlMember(*this, DeviceList, m_window->list);

    // The template's height of a drop-down list includes its open list; the
    // closed control is one line high.
    QComboBox* list = m_window->list.Get();
    list->resize(list->width(), list->sizeHint().height());
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The frame lies under the controls it frames and lets the mouse through.
    QWidget* frame = afx::GetDlgItem(window, SettingsFrame);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->lower();
    m_window->enterFilter = std::make_unique<EnterPressesButton_t>(window);
    qApp->installEventFilter(m_window->enterFilter.get());

    list->setEnabled(false);
    afx::GetDlgItem(window, FindDeviceButton)->setEnabled(false);

    GLO_ASSERT(m_timerId == 0);
    SetTimer(StartTimer, StartDelayMilliseconds);
    m_timerId = StartTimer;
    return result;
}

void DeviceDialog_t::OnDestroy() {
    m_search.reset();
    m_window->enterFilter.reset();
    m_timerId = 0;
    afx::EmbeddedDialog_t::OnDestroy();
}

void DeviceDialog_t::OnCommand(std::uint32_t controlId, std::uint32_t notifyCode) {
    if (!m_rules) {
        return;  // the devices are gone: the window is going too
    }
    if (controlId == DeviceList && notifyCode == afx::CbnSelChange) {
        m_rules->Select(m_window->list->currentIndex());
        OnDeviceChanged();
    } else if (controlId == FindDeviceButton && notifyCode == afx::BnClicked) {
        OnFindDevice();
    } else {
        afx::EmbeddedDialog_t::OnCommand(controlId, notifyCode);
    }
}

void DeviceDialog_t::OnTimer(std::uint32_t id) {
    if (id == m_timerId && m_timerId != 0) {
        KillTimer(m_timerId);
        m_timerId = 0;
        StartSearch(false);
    }
    afx::EmbeddedDialog_t::OnTimer(id);
}

void DeviceDialog_t::OnFindDevice() {
    StartSearch(true);
}

bool DeviceDialog_t::IsSearching() const { return m_search != nullptr; }

void DeviceDialog_t::StartSearch(bool asked) {
    if (m_search) {
        return;  // one search at a time; its end refills the list
    }
    QWidget* window = GetWindow();
    // The pane shown belongs to a device that goes now.
    const auto& entries = m_rules->GetEntries();
    if (m_paneIndex >= 0 && m_paneIndex < static_cast<int>(entries.size()) &&
        entries[static_cast<std::size_t>(m_paneIndex)].device->HasSettings(m_rules->GetWantedTypes())) {
        entries[static_cast<std::size_t>(m_paneIndex)].device->CreateSettingsPane(m_rules->GetWantedTypes(), window)->hide();
    }
    m_paneIndex = -1;
    auto search = std::make_unique<Search_t>(*this, asked);
    search->job->finders = m_rules->BeginSearch();
    // While the finders work, the list says so and nothing in the pane can
    // start another search. A control of the pane that had the focus hands
    // it to the pane, which keeps it for the page (a device found gives it
    // to Next) rather than let it go on to whatever follows.
    if (const QWidget* focus = QApplication::focusWidget(); focus != nullptr && window->isAncestorOf(focus)) {
        window->setFocus(Qt::OtherFocusReason);
    }
    QComboBox* list = m_window->list.Get();
    {
        const QSignalBlocker quiet(list);
        list->clear();
    }
    list->setPlaceholderText(QString::fromStdWString(win::ResourceString_t(TextSearching, __FILE__, __LINE__).GetText()));
    list->setEnabled(false);
    afx::GetDlgItem(window, FindDeviceButton)->setEnabled(false);
    window->setCursor(Qt::BusyCursor);
    OnDeviceChanged();
    search->worker = std::make_unique<thr::UIThread_t>(&RunSearch, search->window.GetHandle(), dio::CallMessage,
                                                      search->job);
    search->ended = std::make_unique<QSocketNotifier>(search->worker->GetHandle().Get(), QSocketNotifier::Read);
    QObject::connect(search->ended.get(), &QSocketNotifier::activated, window, [this] { Guarded([this] { EndSearch(); }); });
    m_search = std::move(search);
}

void DeviceDialog_t::EndSearch() {
    if (!m_search || !m_search->worker->Stop(0)) {
        return;
    }
    const std::unique_ptr<Search_t> search = std::move(m_search);
    // The notifier is in the middle of telling this: it goes once it is through.
    search->ended->setEnabled(false);
    search->ended.release()->deleteLater();
    QWidget* window = GetWindow();
    window->unsetCursor();
    m_window->list->setPlaceholderText(QString());
    afx::GetDlgItem(window, FindDeviceButton)->setEnabled(true);
    if (search->job->failure) {
        m_rules->SetFirstSearchDone();
        FillList();
        std::rethrow_exception(search->job->failure);
    }
    const std::size_t found = m_rules->EndSearch(std::move(search->job->devices));
    m_rules->SetFirstSearchDone();
    FillList();
    if (search->asked) {
        m_rules->ReportEmptyList(found, GetMessageBox());
    }
}

void DeviceDialog_t::FillList() {
    QComboBox* list = m_window->list.Get();
    {
        const QSignalBlocker quiet(list);
        list->clear();
        int widest = 0;
        const QFontMetrics metrics(list->font());
        for (const DeviceSelection_t::Entry_t& entry : m_rules->GetEntries()) {
            const QString text = QString::fromStdWString(entry.name);
            list->addItem(text);
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        list->setCurrentIndex(m_rules->GetSelection());
        // The open list shows the widest name whole.
        const QStyle* style = list->style();
        list->view()->setMinimumWidth(widest + metrics.averageCharWidth() +
                                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                                      style->pixelMetric(QStyle::PM_ScrollBarExtent));
        // So does the closed one: the pane grows when the widest name is
        // wider than the list's text field (names that differ only at their
        // end, such as numbered programmers, would read alike), as far as
        // the page has room.
        QStyleOptionComboBox option;
        option.initFrom(list);
        const int field =
            style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width();
        const int missing = widest + metrics.averageCharWidth() - field;
        if (missing > 0) {
            QWidget* window = GetWindow();
            window->resize(GrownWidth(window, window->width() + missing), window->height());
        }
    }
    OnDeviceChanged();
    list->setEnabled(list->count() > 0);
}

void DeviceDialog_t::OnDeviceChanged() {
    QWidget* window = GetWindow();
    const DataTypes_t& wanted = m_rules->GetWantedTypes();
    const auto& entries = m_rules->GetEntries();
    if (m_paneIndex >= 0 && m_paneIndex < static_cast<int>(entries.size())) {
        Device_t* shown = entries[static_cast<std::size_t>(m_paneIndex)].device;
        if (shown->HasSettings(wanted)) {
            shown->CreateSettingsPane(wanted, window)->hide();
        }
    }
    m_paneIndex = -1;

    glo::Optional_t<PaneSize_t> paneSize;
    const win::Rect_t placeholder = afx::GetChildRect(afx::GetDlgItem(window, SettingsPlaceholder));
    if (Device_t* device = m_rules->GetSettingsPaneDevice()) {
        m_paneIndex = m_rules->GetSelection();
        QWidget* pane = device->CreateSettingsPane(wanted, window);
        GLO_ASSERT(pane != nullptr);
        pane->show();
        pane->move(placeholder.left, placeholder.bottom);
        paneSize = PaneSize_t{pane->width(), pane->height()};
    }

    GLO_ASSERT(m_initialSize.IsSet());
    const afx::Size_t& initial = m_initialSize.Get();
    const PaneSize_t size =
        GetPaneSize(PaneSize_t{window->width(), window->height()}, PaneSize_t{initial.width, initial.height}, paneSize,
                    PaneSize_t{placeholder.Width(), placeholder.Height()});
    window->resize(GrownWidth(window, size.width), size.height);
    afx::GetDlgItem(window, Introduction)->update();
    m_rules->NotifyListeners();
}

}  // namespace dvx
