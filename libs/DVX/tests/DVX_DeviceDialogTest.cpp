#include "AFX_GetDlgItem.h"
#include "DVX_DeviceDialog.h"
#include "DVX_DeviceDialogListener.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Fakes.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_TestApplication.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using dvx::test::AddFinder;
using dvx::test::DeviceSpec_t;
using dvx::test::FakeFinder_t;
using Devices_t = std::vector<DeviceSpec_t>;

constexpr int Card = dvx::DataFlightPlanCard;
constexpr std::uint32_t Placeholder = 1021;

// A device with a settings pane of a fixed size, deleted with the device.
class PaneDevice_t : public dvx::test::FakeDevice_t {
public:
    PaneDevice_t(DeviceSpec_t spec, QSize size) : FakeDevice_t(std::move(spec)), m_size(size) {}
    ~PaneDevice_t() override { delete m_pane.data(); }

    bool HasSettings(const dvx::DataTypes_t&) override { return true; }
    QWidget* CreateSettingsPane(const dvx::DataTypes_t& types, QWidget* parent) override {
        GLO_ASSERT(HasSettings(types));
        if (m_pane.isNull()) {
            m_pane = new QLabel(QStringLiteral("Baud rate"), parent);
            m_pane->resize(m_size);
        }
        return m_pane.data();
    }
    QWidget* GetPane() const { return m_pane.data(); }

private:
    QSize m_size;
    QPointer<QWidget> m_pane;
};

class PaneFinder_t : public dvx::Finder_t {
public:
    explicit PaneFinder_t(QSize size) : m_size(size) {}
    void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override {
        devices.push_back(new PaneDevice_t({L"Serial GPS", {Card}}, m_size));
    }

private:
    QSize m_size;
};

// The device dialog over finders the test describes, with a recording box.
class Dialog_t : public dvx::DeviceDialog_t, public dvx::DeviceDialogListener_t {
public:
    explicit Dialog_t(Devices_t devices, glo::Optional_t<std::uint32_t> unitId = {}, bool withPane = false)
        : dvx::DeviceDialog_t(Card, unitId), m_devices(std::move(devices)), m_withPane(withPane) {}

    glo::SmartPtr_t<dvx::Finders_t> CreateFinders(bool first) override {
        firstFlags.push_back(first);
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        if (before) {
            AddFinder(*finders, before());
        }
        AddFinder(*finders, new FakeFinder_t(L"", m_devices, nullptr));
        if (m_withPane) {
            AddFinder(*finders, new PaneFinder_t(QSize(400, 60)));
        }
        return finders;
    }
    tui::MessageBoxIntf_t& GetMessageBox() override { return box; }

    // Told of every change; the first search has run once this is set.
    void OnDeviceChanged() override {
        ++told;
        if (GetSelection().IsFirstSearchDone()) {
            searched.Set();
        }
    }

    QComboBox* List() const { return qobject_cast<QComboBox*>(afx::GetDlgItem(GetWindow(), DeviceList)); }
    QPushButton* Button() const { return qobject_cast<QPushButton*>(afx::GetDlgItem(GetWindow(), FindDeviceButton)); }
    std::vector<std::wstring> Items() const {
        std::vector<std::wstring> items;
        for (int i = 0; i < List()->count(); ++i) {
            items.push_back(List()->itemText(i).toStdWString());
        }
        return items;
    }

    tui::test::RecordingMessageBox_t box;
    // A finder of the test's own ahead of the others.
    std::function<dvx::FinderIntf_t*()> before;
    std::vector<bool> firstFlags;
    int told = 0;
    win::Event_t searched{true, false};

private:
    Devices_t m_devices;
    bool m_withPane;
};

// A page with the placeholder 1021 for the pane.
struct Page_t {
    Page_t() {
        page.resize(480, 360);
        auto* placeholder = new QLabel(&page);
        afx::SetControlId(placeholder, Placeholder);
        placeholder->setGeometry(10, 10, 320, 170);
        page.show();
    }
    QWidget page;
};

class DeviceDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override { dvx::DeviceSettings_t::Instance().LastDevice().Set(L""); }

    // Creates the pane, checks the state before the first search, and runs
    // the event loop until that search has been shown.
    static void Open(Dialog_t& dialog, Page_t& host) {
        dialog.Create(Placeholder, &host.page);
        dialog.AddListener(&dialog);
        EXPECT_FALSE(dialog.List()->isEnabled());
        EXPECT_FALSE(dialog.Button()->isEnabled());
        EXPECT_EQ(dialog.List()->count(), 0);
        EXPECT_TRUE(dialog.firstFlags.empty());
        tui::test::RunEventLoopUntil(dialog.searched);
    }

    // Find Device as the user clicks it, and the loop run until that search
    // has been shown.
    static void FindDevice(Dialog_t& dialog) {
        dialog.Button()->click();
        QElapsedTimer waited;
        waited.start();
        while (dialog.IsSearching() && waited.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        ASSERT_FALSE(dialog.IsSearching());
    }

    static std::wstring Text(std::uint32_t number) {
        return win::ResourceString_t(number, __FILE__, __LINE__).GetText();
    }
};

TEST_F(DeviceDialog, TheFirstSearchRunsByItselfAfterCreation) {
    Page_t host;
    Dialog_t dialog({{L"zeta", {17, 42}}, {L"Removable Disk (E:)", {0, 1, 2}}, {L"Alpha", {42}}});
    Open(dialog, host);
    EXPECT_EQ(dialog.firstFlags, (std::vector<bool>{true}));
    EXPECT_EQ(dialog.Items(), (std::vector<std::wstring>{L"Alpha", L"zeta"}));
    EXPECT_EQ(dialog.List()->currentIndex(), 0);
    EXPECT_EQ(dialog.GetSelectedDevice()->GetName(), L"Alpha");
    EXPECT_TRUE(dialog.List()->isEnabled());
    EXPECT_TRUE(dialog.Button()->isEnabled());
    EXPECT_GE(dialog.told, 2);  // at once when added, then after the search
    EXPECT_TRUE(dialog.box.GetAsked().empty());
    // The open list is wide enough for the widest name.
    EXPECT_GT(dialog.List()->view()->minimumWidth(),
              dialog.List()->fontMetrics().horizontalAdvance(QStringLiteral("zeta")));

    // The user's choice, remembered on request.
    dialog.List()->setCurrentIndex(1);
    EXPECT_EQ(dialog.GetSelectedDevice()->GetName(), L"zeta");
    dialog.RememberSelectedDevice();
    EXPECT_EQ(dvx::DeviceSettings_t::Instance().LastDevice().GetValue(), L"zeta");
    FindDevice(dialog);
    EXPECT_EQ(dialog.firstFlags, (std::vector<bool>{true, false}));
    EXPECT_EQ(dialog.List()->currentText(), QStringLiteral("zeta"));
}

// The closed list shows the chosen name whole, so that two programmers
// numbered at the end of one name read apart.
TEST_F(DeviceDialog, TheClosedListShowsTheWholeName) {
    Page_t host;
    Dialog_t dialog({{L"USB Aviation Data Card Programmer 1", {Card}}, {L"USB Aviation Data Card Programmer 2", {Card}}});
    Open(dialog, host);
    QComboBox* list = dialog.List();
    for (int i = 0; i < 2; ++i) {
        list->setCurrentIndex(i);
        QStyleOptionComboBox option;
        option.initFrom(list);
        const QRect field =
            list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        EXPECT_GE(field.width(), list->fontMetrics().horizontalAdvance(list->currentText())) << i;
        EXPECT_LE(list->geometry().right(), dialog.GetWindow()->width());
    }
}

// A name too long for the page (or a settings pane too wide) grows the pane
// only as far as the page's right edge.
TEST_F(DeviceDialog, ThePaneGrowsNoFurtherThanThePage) {
    for (const bool withPane : {false, true}) {
        SCOPED_TRACE(withPane);
        Page_t host;
        host.page.resize(400, 360);
        Dialog_t dialog({{L"USB Aviation Data Card Programmer with a name far longer than any page is wide 1", {Card}}},
                        {}, withPane);
        Open(dialog, host);
        if (withPane) {
            dialog.List()->setCurrentIndex(dialog.List()->findText(QStringLiteral("Serial GPS")));
        }
        const QWidget* window = dialog.GetWindow();
        EXPECT_GT(window->width(), 300) << "it grew";
        EXPECT_LE(window->geometry().right(), host.page.width() - 1);
        EXPECT_LE(dialog.List()->geometry().right(), window->width() - 1);
    }
}

TEST_F(DeviceDialog, NothingToListIsReportedOnlyWhenTheUserSearches) {
    Page_t host;
    Dialog_t nothing({});
    Open(nothing, host);
    EXPECT_FALSE(nothing.List()->isEnabled());
    EXPECT_TRUE(nothing.box.GetAsked().empty());
    FindDevice(nothing);
    ASSERT_EQ(nothing.box.GetAsked().size(), 1u);
    EXPECT_EQ(nothing.box.GetAsked()[0].text, Text(8410));
    EXPECT_EQ(nothing.GetSelectedDevice(), nullptr);

    Page_t other;
    Dialog_t incapable({{L"Removable Disk (E:)", {0, 1, 2, 3, 4}}});
    Open(incapable, other);
    FindDevice(incapable);
    ASSERT_EQ(incapable.box.GetAsked().size(), 1u);
    EXPECT_EQ(incapable.box.GetAsked()[0].text, Text(8411));
    EXPECT_FALSE(incapable.List()->isEnabled());
}

TEST_F(DeviceDialog, AUnitIdChoosesBeforeTheLastDevice) {
    dvx::DeviceSettings_t::Instance().LastDevice().Set(L"card a");
    Page_t host;
    Dialog_t byName({{L"Card A", {Card, 9}, 1}, {L"Card B", {Card, 9}, 2}});
    Open(byName, host);
    EXPECT_EQ(byName.List()->currentText(), QStringLiteral("Card A"));

    Page_t other;
    Dialog_t byUnit({{L"Card A", {Card, 9}, 1}, {L"Card B", {Card, 9}, 2}}, 2u);
    Open(byUnit, other);
    EXPECT_EQ(byUnit.List()->currentText(), QStringLiteral("Card B"));
}

TEST_F(DeviceDialog, TheSettingsPaneOfTheChosenDeviceGrowsThePane) {
    Page_t host;
    Dialog_t dialog({{L"Aviation Programmer", {Card}}}, {}, true);
    Open(dialog, host);
    QWidget* window = dialog.GetWindow();
    ASSERT_EQ(dialog.Items(), (std::vector<std::wstring>{L"Aviation Programmer", L"Serial GPS"}));
    const QSize without = window->size();
    const win::Rect_t placeholder =
        afx::GetChildRect(afx::GetDlgItem(window, dvx::DeviceDialog_t::SettingsPlaceholder));

    dialog.List()->setCurrentIndex(1);
    auto* device = dynamic_cast<PaneDevice_t*>(dialog.GetSelectedDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->GetPane(), nullptr);
    EXPECT_TRUE(device->GetPane()->isVisible());
    EXPECT_EQ(device->GetPane()->pos(), QPoint(placeholder.left, placeholder.bottom));
    EXPECT_EQ(window->height(), without.height() + 60 + placeholder.Height());
    const int grown = window->width();
    EXPECT_GE(grown, 400);

    // Back to a device without a pane: the height shrinks back, the width stays.
    dialog.List()->setCurrentIndex(0);
    EXPECT_FALSE(device->GetPane()->isVisible());
    EXPECT_EQ(window->height(), without.height());
    EXPECT_EQ(window->width(), grown);

    // A new search deletes the devices and their panes.
    QPointer<QWidget> pane = device->GetPane();
    dialog.Button()->click();
    EXPECT_TRUE(pane.isNull());
    FindDevice(dialog);
}

TEST_F(DeviceDialog, EnterPressesTheFocusedButtonOfThePane) {
    Page_t host;
    Dialog_t dialog({{L"Card", {Card}}});
    Open(dialog, host);
    dialog.Button()->setFocus();
    QApplication::setActiveWindow(&host.page);
    ASSERT_EQ(QApplication::focusWidget(), dialog.Button());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.Button(), &enter);
    EXPECT_EQ(dialog.firstFlags.size(), 2u);
    QKeyEvent shiftEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    QApplication::sendEvent(dialog.Button(), &shiftEnter);
    EXPECT_EQ(dialog.firstFlags.size(), 2u);
}

// A search's finders run on a worker while the window goes on serving the
// user: the pane says that it searches and starts no other search
// meanwhile, a finder's question is answered on the window's thread, and the
// devices come into the list when the finders are through. The finder here
// holds its search until the window has served an event during it (or ten
// seconds have passed, when nothing could serve one).
TEST_F(DeviceDialog, TheFindersRunWhileTheWindowServesTheUser) {
    class HeldFinder_t : public dvx::Finder_t {
    public:
        explicit HeldFinder_t(win::Event_t& release, std::thread::id& thread, std::uint32_t& answer)
            : m_release(release), m_thread(thread), m_answer(answer) {}
        void Find(dvx::DeviceList_t&, tui::MessageBoxIntf_t& messageBox) override {
            m_thread = std::this_thread::get_id();
            m_answer = messageBox.Show(L"Go on?", tui::MbYesNo, 0);
            m_release.Wait(10'000);
        }

    private:
        win::Event_t& m_release;
        std::thread::id& m_thread;
        std::uint32_t& m_answer;
    };
    win::Event_t release(true, false);
    std::thread::id finderThread;
    std::uint32_t answer = 0;
    Page_t host;
    Dialog_t dialog({{L"Card", {Card}}});
    dialog.box.AddAnswer(tui::IdYes);
    dialog.before = [&] { return new HeldFinder_t(release, finderThread, answer); };
    bool served = false;
    QString shown;
    bool searchable = true;
    // Once the question has been answered, the finder waits: a timer on the
    // window's thread then looks at the pane and lets it go on.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog.box.GetAsked().empty() && !served) {
            served = true;
            shown = dialog.List()->placeholderText();
            searchable = dialog.Button()->isEnabled() || dialog.List()->isEnabled();
            release.Set();
        }
    });
    poll.start(5);
    Open(dialog, host);
    release.Set();
    EXPECT_TRUE(served) << "the window served nothing while the finders ran";
    EXPECT_EQ(shown.toStdWString(), Text(8500));
    EXPECT_FALSE(searchable);
    EXPECT_NE(finderThread, std::this_thread::get_id());
    EXPECT_EQ(answer, tui::IdYes);
    ASSERT_EQ(dialog.box.GetAsked().size(), 1u);
    EXPECT_EQ(dialog.box.GetAsked()[0].text, L"Go on?");
    EXPECT_EQ(dialog.Items(), std::vector<std::wstring>{L"Card"});
    EXPECT_TRUE(dialog.List()->placeholderText().isEmpty());
    EXPECT_TRUE(dialog.Button()->isEnabled());
}

}  // namespace
