// The wizard as assistive technology exposes it (QAccessible, which the
// desktop's accessibility bus reads): every control the user acts on is
// named, has its role and an action; the job is done by actions alone, the
// slot chooser included; and at each page change the focus goes straight to
// its place on the new page, named, never by way of Cancel.

#include "AFX_GetDlgItem.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_DeviceDialog.h"
#include "DVX_DeviceSettings.h"
#include "TUI_TestApplication.h"
#include "VY_FlightplanListAccessible.h"
#include "VY_InPlaceList.h"
#include "VY_NorProgrammer.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vytest;

constexpr int SlotColumn = vy::FlightplanListCtrlHeader_t::ColumnSlot;

// Where the focus went, as the focus events that assistive technology is
// sent follow it (QAccessible sends none on Qt's offscreen platform, which
// has no accessibility bus).
class FocusTrail_t {
public:
    FocusTrail_t() {
        QObject::connect(qApp, &QApplication::focusChanged, &m_context, [this](QWidget*, QWidget* now) {
            if (now != nullptr) {
                m_stops.push_back(now);
            }
        });
    }

    // The stops since the last call.
    std::vector<QWidget*> Take() { return std::exchange(m_stops, {}); }

private:
    QObject m_context;
    std::vector<QWidget*> m_stops;
};

QAccessibleInterface* Read(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// Invokes an action as assistive technology does, and lets the events it
// posted run.
void Act(QAccessibleInterface* target, const QString& action) {
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->actionInterface(), nullptr) << target->text(QAccessible::Name).toStdString();
    ASSERT_TRUE(target->actionInterface()->actionNames().contains(action))
        << target->text(QAccessible::Name).toStdString() << " has no " << action.toStdString();
    target->actionInterface()->doAction(action);
    QCoreApplication::processEvents();
}

// Every control of the window the user acts on (shown, enabled, reached by
// Tab) is named, has a role of its own and an action; a list's actions are
// its cells'.
void ExpectActionable(QWidget* window) {
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisible() || !control->isEnabled() || (control->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        QAccessibleInterface* read = Read(control);
        ASSERT_NE(read, nullptr);
        SCOPED_TRACE(control->metaObject()->className() + (": " + read->text(QAccessible::Name).toStdString()));
        EXPECT_FALSE(read->text(QAccessible::Name).isEmpty());
        EXPECT_NE(read->role(), QAccessible::Client);
        QAccessibleInterface* acting = read;
        if (QAccessibleTableInterface* table = read->tableInterface()) {
            if (table->rowCount() == 0) {
                continue;
            }
            acting = table->cellAt(0, 0);
        }
        ASSERT_NE(acting->actionInterface(), nullptr);
        EXPECT_FALSE(acting->actionInterface()->actionNames().isEmpty());
    }
}

void Activate(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

class Accessibility : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    // Each case starts as a user who has chosen no device yet: the first
    // one found is chosen.
    void SetUp() override { dvx::DeviceSettings_t::Instance().LastDevice().Set(std::wstring()); }

    Accessibility() : scratch("accessibility"), fake(scratch / "bin") {
        for (const char* sample : {"lake-tour.fpl", "seattle-portland.fpl"}) {
            fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / sample, scratch / sample);
        }
    }

    static vy::SelectInputPage_t& ListPage(vy::WizardSheet_t& sheet) {
        return static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1));
    }

    ScratchFolder_t scratch;
    FakeCardforge_t fake;
};

// The whole job by actions alone, as voice control or a switch drives it:
// Next, Add, the slot of a plan chosen through its cell and the chooser (a
// taken slot refused and said), the programmer, the write, Finish; and the
// window menu opened by its button's action.
TEST_F(Accessibility, TheJobIsDoneByAccessibleActionsAlone) {
    const devsim::ScopedDeviceFolder_t devices;
    const vy::WizardOptions_t options = WithNorProgrammer(TestOptions(fake.ProgramFolder()));
    const std::vector<std::string> plans = {"lake-tour.fpl", "seattle-portland.fpl"};
    std::size_t chosen = 0;
    User_t fileDialog(tui::test::IsActiveFileDialog, [&](QWidget& window) {
        tui::test::OpenInFileDialog(static_cast<QFileDialog&>(window),
                                    QString::fromStdString((scratch / plans.at(chosen++)).string()));
    });
    QStringList menuEntries;
    QString activeEntry;
    User_t menu([](QWidget& window) { return qobject_cast<QMenu*>(&window) != nullptr; },
                [&](QWidget& window) {
                    auto& shown = static_cast<QMenu&>(window);
                    for (const QAction* action : shown.actions()) {
                        if (!action->isSeparator()) {
                            menuEntries.append(action->text());
                        }
                    }
                    // What its opening left for its own loop has been done.
                    QCoreApplication::sendPostedEvents(&shown, QEvent::MetaCall);
                    activeEntry = shown.activeAction() != nullptr ? shown.activeAction()->text() : QString();
                    window.hide();
                });
    vy::WizardFrame_t frame(options);
    vy::WizardSheet_t& sheet = frame.GetSheet();
    const std::string image(100000, '\x5A');
    const int result = RunWith(frame, [&] {
        Activate(frame.GetWindow());
        QAccessibleInterface* next = Read(sheet.GetButton(vy::IdWizNext));
        ExpectActionable(frame.GetWindow());
        EXPECT_EQ(QApplication::focusWidget(), sheet.GetButton(vy::IdWizNext));

        // The window menu, opened by its button's action with its first
        // entry active, which actions and a screen reader reach.
        Act(Read(frame.GetMenuButton()), QAccessibleActionInterface::showMenuAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.GetSeen() == 1; }));
        EXPECT_EQ(menuEntries.size(), 2);
        EXPECT_EQ(activeEntry, menuEntries.value(0)) << "no entry of the menu is active";
        Activate(frame.GetWindow());

        // The list page: two plans added by Add's action.
        Act(next, QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 1; }));
        vy::SelectInputPage_t& page = ListPage(sheet);
        QTreeWidget* tree = page.GetList().GetList();
        EXPECT_EQ(QApplication::focusWidget(), tree);
        for (int added = 1; added <= 2; ++added) {
            Act(Read(afx::GetDlgItem(page, vy::IdcAddFlightPlan)), QAccessibleActionInterface::pressAction());
            ASSERT_TRUE(QTest::qWaitFor([&] { return page.GetFileCount() == added; }));
            Activate(frame.GetWindow());
        }
        ExpectActionable(frame.GetWindow());

        // The first plan's slot cell opens the chooser, the list's last child,
        // named by the column; the slot the other plan holds is marked.
        QAccessibleInterface* list = Read(tree);
        QAccessibleInterface* cell = list->tableInterface()->cellAt(0, SlotColumn);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("1"));
        EXPECT_EQ(cell->tableCellInterface()->columnHeaderCells().at(0)->text(QAccessible::Name),
                  QStringLiteral("Slot number"));
        EXPECT_FALSE(list->tableInterface()->cellAt(0, 0)->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));
        const auto openChooser = [&]() -> QAccessibleInterface* {
            Act(cell, QAccessibleActionInterface::showMenuAction());
            vy::InPlaceList_t* chooser = page.GetList().GetSlotChooser();
            if (chooser == nullptr) {
                ADD_FAILURE() << "no chooser opened";
                return nullptr;
            }
            QAccessibleInterface* read = list->child(list->childCount() - 1);
            EXPECT_EQ(read, Read(chooser));
            EXPECT_EQ(read->parent(), list);
            EXPECT_EQ(list->indexOfChild(read), list->childCount() - 1);
            EXPECT_EQ(read->role(), QAccessible::ComboBox);
            EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Slot number"));
            EXPECT_EQ(read->childCount(), vy::MaxSlot);
            return read;
        };
        QAccessibleInterface* chooser = openChooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->text(QAccessible::Value), QStringLiteral("1"));
        EXPECT_EQ(chooser->child(1)->text(QAccessible::Name), QStringLiteral("2, held by \"seattle-portland.fpl\""));
        EXPECT_EQ(chooser->child(6)->text(QAccessible::Name), QStringLiteral("7"));
        // A taken slot picked: refused as ever, and said - the focus comes
        // back to the cell, whose status says why.
        Act(chooser->child(1), QAccessibleActionInterface::pressAction());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(page.GetList().GetItemText(0, SlotColumn), L"1");
        EXPECT_EQ(cell->text(QAccessible::Description),
                  QStringLiteral("Slot 2 is held by \"seattle-portland.fpl\". The plan keeps its slot."));
        EXPECT_EQ(QApplication::focusWidget(), tree);
        EXPECT_EQ(list->focusChild(), cell);
        // A free one picked: taken, and the status goes.
        chooser = openChooser();
        ASSERT_NE(chooser, nullptr);
        Act(chooser->child(6), QAccessibleActionInterface::pressAction());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(page.GetList().GetItemText(0, SlotColumn), L"7");
        EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("7"));
        EXPECT_TRUE(cell->text(QAccessible::Description).isEmpty());
        EXPECT_EQ(page.GetList().GetSlotChooser(), nullptr);

        // The device page: the programmer found and named; the write, then
        // the Finish page.
        Act(next, QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 2; }));
        AwaitFirstSearch(sheet);
        QCoreApplication::processEvents();
        ExpectActionable(frame.GetWindow());
        dvx::DeviceDialog_t& pane = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2)).GetDeviceDialog();
        QWidget* devicesList = afx::GetDlgItem(pane.GetWindow(), dvx::DeviceDialog_t::DeviceList);
        const auto labels = Read(devicesList)->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->text(QAccessible::Name), QStringLiteral("Device:"));
        WriteFile(N(sheet.GetCardImagePath()), image);
        Act(next, QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 3; }, 60'000));
        Activate(frame.GetWindow());  // as the window system does once the write's dialog goes
        EXPECT_EQ(QApplication::focusWidget(), sheet.GetButton(vy::IdWizFinish));
        ExpectActionable(frame.GetWindow());
        Act(Read(sheet.GetButton(vy::IdWizFinish)), QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.GetWindow()->isVisible(); }));
    });
    EXPECT_EQ(result, afx::IdOk);
    EXPECT_EQ(fileDialog.GetSeen(), 2);
    // The plans went with the slots chosen.
    const std::string written = ReadFile(fs::path(N(sheet.GetBuildFolder())) / "image" / "fpl" / "lake-tour.fpl");
    EXPECT_NE(written.find("<flight-plan-index>7</flight-plan-index>"), std::string::npos);
}

// At each page change, by keys or by actions, the focus goes straight to the
// new page's first control that is no push button - else the default button,
// else the page, which is named - and never by way of Cancel: every control
// it stops at is named.
TEST_F(Accessibility, TheFocusGoesStraightToItsPlaceOnEachNewPage) {
    FocusTrail_t trail;
    User_t fileDialog(tui::test::IsActiveFileDialog, [&](QWidget& window) {
        tui::test::OpenInFileDialog(static_cast<QFileDialog&>(window),
                                    QString::fromStdString((scratch / "lake-tour.fpl").string()));
    });
    vy::WizardFrame_t frame(TestOptions(fake.ProgramFolder()));
    vy::WizardSheet_t& sheet = frame.GetSheet();
    const auto type = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QCoreApplication::processEvents();
    };
    // Where the focus stopped since the last look: each stop named, none on
    // Cancel, the last on the control given.
    const auto expectFocusWent = [&](QWidget* to, const char* what) {
        SCOPED_TRACE(what);
        const std::vector<QWidget*> stops = trail.Take();
        ASSERT_FALSE(stops.empty());
        for (QWidget* stop : stops) {
            EXPECT_NE(stop, sheet.GetButton(afx::IdCancel));
            EXPECT_FALSE(Read(stop)->text(QAccessible::Name).isEmpty()) << stop->metaObject()->className();
        }
        EXPECT_EQ(stops.back(), to) << stops.back()->metaObject()->className() << " "
                                    << Read(stops.back())->text(QAccessible::Name).toStdString();
        EXPECT_EQ(QApplication::focusWidget(), to);
    };
    RunWith(frame, [&] {
        Activate(frame.GetWindow());
        trail.Take();
        QPushButton* next = sheet.GetButton(vy::IdWizNext);
        ASSERT_EQ(QApplication::focusWidget(), next);
        // Enter on Next: the list page, whose Next is off; the list.
        type(Qt::Key_Return);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        QTreeWidget* tree = ListPage(sheet).GetList().GetList();
        expectFocusWent(tree, "to the empty list");
        // A plan, then Next by Tab and Enter: the device page, whose pane is
        // not searched yet - the page itself, named - and Next once found.
        Act(Read(afx::GetDlgItem(ListPage(sheet), vy::IdcAddFlightPlan)), QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ListPage(sheet).GetFileCount() == 1; }));
        Activate(frame.GetWindow());
        next->setFocus();
        trail.Take();
        type(Qt::Key_Return);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        expectFocusWent(sheet.GetPage(2).GetWindow(), "to the device page before its search");
        AwaitFirstSearch(sheet);
        QCoreApplication::processEvents();
        expectFocusWent(next, "to Next once a device is found");
        // Back by its action: the list, which has its plan; Back again: the
        // Welcome page, whose Next takes it.
        Act(Read(sheet.GetButton(vy::IdWizBack)), QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 1; }));
        expectFocusWent(tree, "back to the list");
        type(Qt::Key_B, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 0; }));
        expectFocusWent(next, "back to Welcome");
        // Next by its action, from Welcome: the list again.
        Act(Read(next), QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 1; }));
        expectFocusWent(tree, "to the list with its plan");
    });
    EXPECT_EQ(fileDialog.GetSeen(), 1);
}

}  // namespace
