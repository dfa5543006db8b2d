// unity: alone (file-local names that another source of its target defines too)
// The wizard by keyboard alone, as a user without a mouse drives it: every
// key goes to the control that has the focus (Tab, Enter, Space, F2, the
// buttons' Alt letters), and the focus is where such a user can go on from.

#include "AFX_GetDlgItem.h"
#include "DVX_DeviceDialog.h"
#include "GLO_String.h"
#include "TUI_TestApplication.h"
#include "VY_InPlaceList.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"
#include "WIN_Library.h"
#include "WIN_Utilities.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QScrollArea>
#include <QSpontaneKeyEvent>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vytest;

constexpr std::uint32_t SlotColumn = vy::FlightplanListCtrlHeader_t::ColumnSlot;

// A key as the keyboard gives it: to the window that has the focus, which
// hands it to its shortcuts (the buttons' Alt letters) or to the control
// that has the focus.
void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    QTest::keyClick(focus, key, modifiers);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A key as the window system gives it, at its time (the X server's
// milliseconds), marked as a repeat of a key held down or not, to the
// control that has the focus - a press offered first as a shortcut (a
// button's Alt letter), as Qt offers it.
void KeyAt(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, std::uint64_t time, bool repeat = false) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString(QChar(key)).toLower();
    if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(focus, time, key, modifiers, text, repeat)) {
        return;
    }
    QKeyEvent event(type, key, modifiers, text, repeat);
    event.setTimestamp(time);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(focus, &event);
    QCoreApplication::sendPostedEvents();
}

// Tab until the control has the focus; false when a whole round of the
// window's controls passes without it.
bool TabTo(const QWidget* control) {
    for (int press = 0; press < 40 && QApplication::focusWidget() != control; ++press) {
        Type(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == control;
}

// The window as the window system makes it the active one, which takes the
// keys.
void Activate(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

std::wstring AccessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name).toStdWString() : std::wstring();
}

class Keyboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    Keyboard() : scratch("keyboard"), fake(scratch / "bin") {
        for (const char* sample : {"lake-tour.fpl", "seattle-portland.fpl", "waypoints-only.fpl"}) {
            fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / sample, scratch / sample);
        }
    }

    // Runs the wizard with the script; its result (-2: still open at the end).
    int Run(const std::function<void(vy::WizardFrame_t&, vy::WizardSheet_t&)>& script,
            vy::WizardOptions_t options = {}) {
        if (options.programFolder.empty()) {
            options = TestOptions(fake.ProgramFolder());
        }
        vy::WizardFrame_t frame(options);
        return RunWith(frame, [&] {
            Activate(frame.GetWindow());
            script(frame, frame.GetSheet());
        });
    }

    static vy::SelectInputPage_t& ListPage(vy::WizardSheet_t& sheet) {
        return static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1));
    }

    ScratchFolder_t scratch;
    FakeCardforge_t fake;
};

// Enter on Next, from page to page: where Next is off when its page opens
// (the empty list, the device page before its first search) the focus goes
// to the page's first control - never to Cancel, where the next Enter would
// end the wizard - and back to Next once Next is on.
TEST_F(Keyboard, TheFocusNeverFallsToCancelAndGoesBackToNextOnceItIsOn) {
    User_t fileDialog(tui::test::IsActiveFileDialog, [&](QWidget& window) {
        tui::test::OpenInFileDialog(static_cast<QFileDialog&>(window),
                                    QString::fromStdString((scratch / "lake-tour.fpl").string()));
    });
    MessageReader_t messages;
    const int result = Run([&](vy::WizardFrame_t& frame, vy::WizardSheet_t& sheet) {
        const QWidget* cancel = sheet.GetButton(afx::IdCancel);
        // Enter, Enter from the Welcome page: the list page, and there the
        // second Enter meets Next off and does nothing.
        Type(Qt::Key_Return);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        vy::SelectInputPage_t& page = ListPage(sheet);
        EXPECT_NE(QApplication::focusWidget(), cancel);
        EXPECT_EQ(QApplication::focusWidget(), page.GetList().GetList());
        Type(Qt::Key_Return);
        ASSERT_TRUE(frame.GetWindow()->isVisible()) << "Enter ended the wizard";
        ASSERT_EQ(sheet.GetActiveIndex(), 1);

        // A plan added by keys: Tab to Add, Space, the path typed.
        ASSERT_TRUE(TabTo(afx::GetDlgItem(page, vy::IdcAddFlightPlan)));
        Type(Qt::Key_Space);
        ASSERT_EQ(page.GetFileCount(), 1);
        Activate(frame.GetWindow());

        // Tab to Next, Enter: the device page, its first search still to
        // come, Next off.
        ASSERT_TRUE(TabTo(sheet.GetButton(vy::IdWizNext)));
        Type(Qt::Key_Return);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        ASSERT_FALSE(sheet.GetButton(vy::IdWizNext)->isEnabled());
        QWidget* focus = QApplication::focusWidget();
        EXPECT_NE(focus, cancel);
        QWidget* devicePage = sheet.GetPage(2).GetWindow();
        EXPECT_TRUE(focus == devicePage || devicePage->isAncestorOf(focus)) << "the focus left the page";
        Type(Qt::Key_Return);
        ASSERT_TRUE(frame.GetWindow()->isVisible()) << "Enter ended the wizard";

        // The search found the programmer: Next is on and has the focus, and
        // Enter goes on (to the stand-in programmer, which is none of the
        // aviation kinds).
        AwaitFirstSearch(sheet);
        EXPECT_EQ(QApplication::focusWidget(), sheet.GetButton(vy::IdWizNext));
        Type(Qt::Key_Return);
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{TextNotSupported});
        EXPECT_TRUE(frame.GetWindow()->isVisible());
    });
    EXPECT_EQ(result, -2) << "the wizard ended";
    EXPECT_EQ(fileDialog.GetSeen(), 1);
}

// A key's press is judged as a click is, by its time: within the
// double-click interval of the press that brought the page it presses
// nothing. And a key held down is one press: its repeats, as the window
// system marks them, press nothing - on the device page, whose search
// turns Next on while Enter or Alt+N is still held. Enter, Next's Alt
// letter, and Space on Next (which presses at the key's release) alike.
// (What the X server sends of a held key: KeyRepeat.*.)
TEST_F(Keyboard, AKeyPressIsJudgedByItsTimeAndAKeyHeldDownIsOnePress) {
    struct Case_t {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool atRelease;
    };
    const std::uint64_t interval = QApplication::doubleClickInterval();
    for (const Case_t& c : {Case_t{Qt::Key_Return, Qt::NoModifier, false}, Case_t{Qt::Key_N, Qt::AltModifier, false},
                            Case_t{Qt::Key_Space, Qt::NoModifier, true}}) {
        SCOPED_TRACE(c.key);
        MessageReader_t messages;
        Run([&](vy::WizardFrame_t&, vy::WizardSheet_t& sheet) {
            QPushButton* next = sheet.GetButton(vy::IdWizNext);
            // An Alt letter shows its button pressed a moment before it
            // presses it.
            const auto press = [&](std::uint64_t time, bool repeat = false) {
                KeyAt(QEvent::KeyPress, c.key, c.modifiers, time, repeat);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !next->isDown() || c.atRelease; }));
            };
            const auto release = [&](std::uint64_t time, bool repeat = false) {
                KeyAt(QEvent::KeyRelease, c.key, c.modifiers, time, repeat);
            };
            const auto toDevicePage = [&] {
                ASSERT_EQ(sheet.GetActiveIndex(), 2);
                AwaitFirstSearch(sheet);
                QCoreApplication::sendPostedEvents();
                ASSERT_EQ(QApplication::focusWidget(), next);
            };
            const std::uint64_t first = 1'000'000;
            next->setFocus();
            press(first);
            release(first + 30);
            ASSERT_EQ(sheet.GetActiveIndex(), 1);
            ListPage(sheet).AddFile(W(scratch / "lake-tour.fpl"));
            next->setFocus();
            press(first + interval / 2);
            release(first + interval / 2 + 30);
            EXPECT_EQ(sheet.GetActiveIndex(), 1) << "the second half of a double press went on";
            // Held down: one press, on to the device page.
            std::uint64_t at = first + interval + 10;
            press(at);
            if (!c.atRelease) {
                toDevicePage();
            }
            for (int repeat = 0; repeat < 3; ++repeat) {
                at += repeat == 0 ? 660 : 40;
                if (c.atRelease) {
                    release(at, true);
                }
                press(at, true);
            }
            release(at + 20);
            if (c.atRelease) {
                toDevicePage();
            }
            EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{}) << "a repeat pressed Next";
            EXPECT_EQ(sheet.GetActiveIndex(), 2);
            // Let go, a press of its own (whose release goes to the message
            // it brings, where it is not Space's).
            press(at + 300);
            if (c.atRelease) {
                release(at + 330);
            }
            EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{TextNotSupported});
        });
    }
}

// While nothing in the wizard has the focus (for a moment, as a dialog over
// it goes), a key goes to its window, whose own Enter presses the default
// button: a repeat there presses nothing either.
TEST_F(Keyboard, ARepeatWithNothingFocusedPressesNothing) {
    const int result = Run([&](vy::WizardFrame_t& frame, vy::WizardSheet_t& sheet) {
        sheet.SetActivePage(3);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QApplication::focusWidget()->clearFocus();
        ASSERT_EQ(QApplication::focusWidget(), nullptr);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        repeat.setTimestamp(1'000'000);
        QApplication::sendEvent(frame.GetWindow(), &repeat);
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(frame.GetWindow()->isVisible()) << "a repeat pressed Finish";
    });
    EXPECT_EQ(result, -2) << "the wizard ended";
}

// F2, Space and Alt+Down on the list open the slot chooser over the current
// row's slot; Down picks the next number and Enter takes it.
TEST_F(Keyboard, TheSlotChooserOpensForTheCurrentRow) {
    Run([&](vy::WizardFrame_t&, vy::WizardSheet_t& sheet) {
        sheet.SetActivePage(1);
        vy::SelectInputPage_t& page = ListPage(sheet);
        for (const char* plan : {"lake-tour.fpl", "seattle-portland.fpl", "waypoints-only.fpl"}) {
            page.AddFile(W(scratch / plan));
        }
        vy::FlightplanListCtrl_t& list = page.GetList();
        QTreeWidget* tree = list.GetList();
        tree->setFocus();
        Type(Qt::Key_Home);
        Type(Qt::Key_Down);
        ASSERT_EQ(tree->currentItem(), tree->topLevelItem(1));
        struct Case_t {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int downs;
            std::wstring slot;
        };
        // Row 1 holds 2; 3 is row 2's, which the chooser refuses.
        for (const Case_t& open : {Case_t{Qt::Key_F2, Qt::NoModifier, 2, L"4"},
                                   Case_t{Qt::Key_Space, Qt::NoModifier, 1, L"5"},
                                   Case_t{Qt::Key_Down, Qt::AltModifier, 1, L"6"}}) {
            SCOPED_TRACE(open.key);
            Type(open.key, open.modifiers);
            vy::InPlaceList_t* chooser = list.GetSlotChooser();
            ASSERT_NE(chooser, nullptr) << "no chooser opened";
            EXPECT_EQ(chooser->GetRow(), 1);
            EXPECT_EQ(QApplication::focusWidget(), chooser);
            for (int down = 0; down < open.downs; ++down) {
                Type(Qt::Key_Down);
            }
            Type(Qt::Key_Return);
            EXPECT_EQ(list.GetSlotChooser(), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), tree);
            EXPECT_EQ(list.GetItemText(1, SlotColumn), open.slot);
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
        }
        EXPECT_EQ(list.GetItemText(0, SlotColumn), L"1");
        EXPECT_EQ(list.GetItemText(2, SlotColumn), L"3");
        // With no current row the keys open nothing.
        tree->setCurrentItem(nullptr);
        Type(Qt::Key_F2);
        EXPECT_EQ(list.GetSlotChooser(), nullptr);
    });
}

// A slot chosen by keys and followed at once by Alt+N - which presses Next
// without taking the focus from the chooser - is the slot the plan goes to
// the card with, and the one the list shows on the way back.
TEST_F(Keyboard, ASlotChosenByKeysGoesOnWithAltN) {
    Run([&](vy::WizardFrame_t&, vy::WizardSheet_t& sheet) {
        Type(Qt::Key_Return);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        vy::SelectInputPage_t& page = ListPage(sheet);
        page.AddFile(W(scratch / "lake-tour.fpl"));
        QTreeWidget* tree = page.GetList().GetList();
        ASSERT_TRUE(TabTo(tree));
        Type(Qt::Key_Home);
        Type(Qt::Key_F2);
        vy::InPlaceList_t* chooser = page.GetList().GetSlotChooser();
        ASSERT_NE(chooser, nullptr);
        for (int down = 0; down < 3; ++down) {
            Type(Qt::Key_Down);
        }
        ASSERT_EQ(chooser->currentText(), "4");
        Type(Qt::Key_N, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 2; }));
        const std::string plan =
            ReadFile(fs::path(N(sheet.GetBuildFolder())) / "image" / "fpl" / "lake-tour.fpl");
        EXPECT_NE(plan.find("<flight-plan-index>4</flight-plan-index>"), std::string::npos) << plan;
        Type(Qt::Key_B, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 1; }));
        EXPECT_EQ(page.GetList().GetItemText(0, SlotColumn), L"4");
    });
}

// On a window narrower than the page (a small screen, a large font) the
// page's area scrolls; Tab into the plan list, wider than the area, shows
// the list from its start - the names of the plans whole, not cut at their
// start as the area's own scrolling to the list's middle would show them.
TEST_F(Keyboard, TabShowsAControlWiderThanThePageAreaFromItsStart) {
    Run([&](vy::WizardFrame_t& frame, vy::WizardSheet_t& sheet) {
        Type(Qt::Key_Return);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        vy::SelectInputPage_t& page = ListPage(sheet);
        page.AddFile(W(scratch / "lake-tour.fpl"));
        QTreeWidget* tree = page.GetList().GetList();
        QScrollArea* area = nullptr;
        for (QWidget* above = tree->parentWidget(); above != nullptr && area == nullptr; above = above->parentWidget()) {
            area = qobject_cast<QScrollArea*>(above);
        }
        ASSERT_NE(area, nullptr);
        frame.GetWindow()->setFixedSize(tree->width() * 2 / 3, frame.GetWindow()->height());
        QCoreApplication::processEvents();
        ASSERT_LT(area->viewport()->width(), tree->width());
        // The list's current cell is a slot, at its far end (as after a
        // slot chosen); from Add, back to the list and on again.
        tree->setCurrentItem(tree->topLevelItem(0), SlotColumn);
        afx::GetDlgItem(page, vy::IdcAddFlightPlan)->setFocus();
        for (const Qt::KeyboardModifiers way : {Qt::ShiftModifier, Qt::NoModifier, Qt::ShiftModifier}) {
            Type(Qt::Key_Tab, way);
            if (QApplication::focusWidget() == tree) {
                EXPECT_GE(tree->mapTo(area->viewport(), QPoint(0, 0)).x(), 0) << "the list shows cut at its start";
            }
        }
        EXPECT_EQ(QApplication::focusWidget(), tree);
    });
}

// Remove goes off with the rows it removed: the focus stays with the list,
// where the user chooses the next rows, and does not move on to Back - nor
// to Next, where the list had it when the page opened with Next off: from
// Next the arrow keys lead to Cancel. The page is entered by Enter from
// Welcome, as a user comes to it.
TEST_F(Keyboard, AfterRemoveTheFocusIsWithTheList) {
    std::vector<std::string> plans = {"lake-tour.fpl", "seattle-portland.fpl"};
    std::size_t chosen = 0;
    User_t fileDialog(tui::test::IsActiveFileDialog, [&](QWidget& window) {
        tui::test::OpenInFileDialog(static_cast<QFileDialog&>(window),
                                    QString::fromStdString((scratch / plans.at(chosen++)).string()));
    });
    const int result = Run([&](vy::WizardFrame_t& frame, vy::WizardSheet_t& sheet) {
        Type(Qt::Key_Return);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        vy::SelectInputPage_t& page = ListPage(sheet);
        QTreeWidget* tree = page.GetList().GetList();
        ASSERT_EQ(QApplication::focusWidget(), tree) << "Next is off: the focus waits in the list";
        for (std::size_t plan = 0; plan < plans.size(); ++plan) {
            ASSERT_TRUE(TabTo(afx::GetDlgItem(page, vy::IdcAddFlightPlan)));
            Type(Qt::Key_Space);
            Activate(frame.GetWindow());
        }
        ASSERT_EQ(page.GetFileCount(), 2);
        ASSERT_TRUE(TabTo(tree));
        Type(Qt::Key_End);
        ASSERT_TRUE(tree->topLevelItem(1)->isSelected());
        ASSERT_TRUE(TabTo(afx::GetDlgItem(page, vy::IdcRemoveFlightPlans)));
        Type(Qt::Key_Space);
        EXPECT_EQ(page.GetFileCount(), 1);
        EXPECT_EQ(QApplication::focusWidget(), tree);
        // Down stays in the list; Enter goes on with the plan left.
        Type(Qt::Key_Down);
        Type(Qt::Key_Return);
        ASSERT_TRUE(frame.GetWindow()->isVisible()) << "the keys ended the wizard";
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
    });
    EXPECT_EQ(result, -2) << "the wizard ended";
}

// With no programmer at the device page's first search, the focus waits on
// Find Device; once Enter there finds one, it goes on to Next, so that the
// next Enter goes on instead of searching again.
TEST_F(Keyboard, OnceFindDeviceFindsAProgrammerTheFocusGoesToNext) {
    User_t fileDialog(tui::test::IsActiveFileDialog, [&](QWidget& window) {
        tui::test::OpenInFileDialog(static_cast<QFileDialog&>(window),
                                    QString::fromStdString((scratch / "lake-tour.fpl").string()));
    });
    MessageReader_t messages;
    int searches = 0;
    vy::WizardOptions_t options = TestOptions(fake.ProgramFolder());
    options.makeFinders = [&](bool first) {
        ++searches;
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        if (!first) {
            finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new CardProgrammerFinder_t));
        }
        return finders;
    };
    Run(
        [&](vy::WizardFrame_t& frame, vy::WizardSheet_t& sheet) {
            Type(Qt::Key_Return);
            vy::SelectInputPage_t& page = ListPage(sheet);
            ASSERT_TRUE(TabTo(afx::GetDlgItem(page, vy::IdcAddFlightPlan)));
            Type(Qt::Key_Space);
            Activate(frame.GetWindow());
            ASSERT_TRUE(TabTo(sheet.GetButton(vy::IdWizNext)));
            Type(Qt::Key_Return);
            ASSERT_EQ(sheet.GetActiveIndex(), 2);
            AwaitFirstSearch(sheet);
            QCoreApplication::sendPostedEvents();
            dvx::DeviceDialog_t& pane = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2)).GetDeviceDialog();
            ASSERT_EQ(QApplication::focusWidget(), afx::GetDlgItem(pane.GetWindow(), dvx::DeviceDialog_t::FindDeviceButton));
            Type(Qt::Key_Return);
            EXPECT_EQ(searches, 2);
            AwaitSearch(pane);
            EXPECT_EQ(QApplication::focusWidget(), sheet.GetButton(vy::IdWizNext));
            Type(Qt::Key_Return);
            EXPECT_EQ(searches, 2) << "Enter searched again";
            EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{TextNotSupported});
        },
        options);
}

// Assistive technologies read a name for the list and for the window menu's
// button, whose own text is an icon or a glyph.
TEST_F(Keyboard, TheListAndTheMenuButtonHaveNamesToRead) {
    Run([&](vy::WizardFrame_t& frame, vy::WizardSheet_t& sheet) {
        sheet.SetActivePage(1);
        EXPECT_EQ(AccessibleName(ListPage(sheet).GetList().GetList()), L"Flight plan files");
        EXPECT_EQ(AccessibleName(frame.GetMenuButton()), L"Menu");
    });
}

// The wizard's buttons come from the program's language: with a translation
// of their texts, they read translated and their Alt letters follow; the
// device pane stays within its page whatever the device is called.
TEST_F(Keyboard, TheButtonsSpeakTheProgramsLanguage) {
    const win::Library_t translation(glo::NarrowToWide(SKYFERRY_TEST_TRANSLATION, glo::Utf8CodePage, false));
    ASSERT_TRUE(win::SetResourceModule(translation.GetHandle()));
    struct Restore_t {
        ~Restore_t() { win::SetResourceModule(nullptr); }
    } restore;
    vy::WizardOptions_t options = TestOptions(fake.ProgramFolder());
    options.makeFinders = [](bool) {
        class LongName_t : public CardProgrammer_t {
        public:
            const std::wstring& GetName() override { return m_name; }

        private:
            std::wstring m_name =
                L"USB Aviation Data Card Programmer with a name far longer than the page is wide, number 1";
        };
        class Finder_t : public dvx::Finder_t {
        public:
            void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override { devices.push_back(new LongName_t); }
        };
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new Finder_t));
        return finders;
    };
    Run(
        [&](vy::WizardFrame_t&, vy::WizardSheet_t& sheet) {
            const std::vector<std::pair<std::uint32_t, QString>> texts = {
                {vy::IdWizBack, "< &Zurück"}, {vy::IdWizNext, "&Weiter >"}, {vy::IdWizFinish, "Fertig stellen"},
                {afx::IdCancel, "Abbrechen"}, {vy::IdHelp, "&Hilfe"}};
            for (const auto& [id, text] : texts) {
                QPushButton* button = sheet.GetButton(id);
                EXPECT_EQ(button->text(), text);
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(QString(text).remove('&')))
                    << text.toStdString();
            }
            // A button's Alt letter presses it as a click would, seen for a
            // moment.
            Type(Qt::Key_W, Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 1; }));
            Type(Qt::Key_Z, Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == 0; }));

            sheet.SetActivePage(2);
            AwaitFirstSearch(sheet);
            const QWidget* pane = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2)).GetDeviceDialog().GetWindow();
            EXPECT_LE(pane->geometry().right(), sheet.GetPage(2).GetWindow()->width() - 1);
        },
        options);
}

}  // namespace
