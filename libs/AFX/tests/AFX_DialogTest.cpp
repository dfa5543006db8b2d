// Dialogs from templates under Qt: controls by id, the keys and the close
// box, resizing with registered controls, saved placements, embedding, the
// size grip and control members.

#include "AFX_Dialog.h"
#include "AFX_DialogTemplate.h"
#include "AFX_GetDlgItem.h"
#include "AFX_InitControlMember.h"
#include "AFX_SizeGrip.h"
#include "AFX_Utilities.h"
#include "TUI_TestApplication.h"
#include "WIN_RegKey.h"
#include "WIN_SyncProbe.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

constexpr std::uint32_t kResizable = 60001;
constexpr std::uint32_t kFixed = 60002;
constexpr std::uint32_t kPane = 60003;

// DsThickFrame is what makes this dialog resizable, in contrast to the fixed one below. Ids 1 and
// 2 are the OK and Cancel commands, and a click on control 5 makes the test dialog's handler
// throw. The list's 186 units plus a margin of 7 on both sides fill the width of 200.
const afx::DialogTemplateRegistration_t g_resizable({kResizable,
                                                     L"Resizable",
                                                     200,
                                                     100,
                                                     afx::DsCaption | afx::DsSysMenu | afx::DsThickFrame,
                                                     {
                                                         {100, afx::ControlKind_t::ListView, L"", 7, 7, 186, 55, afx::CsTabStop | afx::CsBorder},
                                                         {101, afx::ControlKind_t::Static, L"Name:", 7, 68, 40, 8, 0},
                                                         {102, afx::ControlKind_t::Edit, L"", 50, 66, 80, 12, afx::CsTabStop},
                                                         {103, afx::ControlKind_t::RadioButton, L"One", 140, 64, 50, 10, afx::CsGroup | afx::CsTabStop},
                                                         {104, afx::ControlKind_t::RadioButton, L"Two", 140, 74, 50, 10, 0},
                                                         {5, afx::ControlKind_t::PushButton, L"Fail", 7, 82, 40, 14, afx::CsTabStop},
                                                         {2, afx::ControlKind_t::PushButton, L"Cancel", 90, 82, 50, 14, afx::CsTabStop},
                                                         {1, afx::ControlKind_t::DefPushButton, L"OK", 143, 82, 50, 14, afx::CsTabStop},
                                                     }});

// Three things are left out on purpose for the tests: a thick frame, so only the position is
// restored; DsSysMenu, so closing the window does nothing; and a default button, so Enter has none
// to press.
const afx::DialogTemplateRegistration_t g_fixed({kFixed,
                                                 L"Fixed",
                                                 120,
                                                 50,
                                                 afx::DsCaption | afx::DsModalFrame,
                                                 {
                                                     {101, afx::ControlKind_t::Static, L"Text", 7, 7, 100, 8, 0},
                                                     {102, afx::ControlKind_t::ComboBox, L"", 7, 16, 60, 60, afx::CsTabStop | afx::CsVScroll},
                                                     {2, afx::ControlKind_t::PushButton, L"Close", 63, 30, 50, 14, afx::CsTabStop},
                                                 }});

// The label at 50 lies just below the list, which ends at 48. The resize rules of the embedded
// dialog keep that order when the pane is stretched.
const afx::DialogTemplateRegistration_t g_pane({kPane,
                                                L"",
                                                120,
                                                60,
                                                afx::DsChild,
                                                {
                                                    {100, afx::ControlKind_t::ListView, L"", 0, 0, 120, 48, afx::CsTabStop},
                                                    {101, afx::ControlKind_t::Static, L"Below", 0, 50, 60, 8, 0},
                                                }});

constexpr std::uint32_t kLabels = 60004;

// Labels as the program's templates place them: after their control, above
// a list, and a text without a colon beside a field.
const afx::DialogTemplateRegistration_t g_labels({kLabels,
                                                  L"Labels",
                                                  160,
                                                  150,
                                                  afx::DsCaption | afx::DsModalFrame,
                                                  {
                                                      {100, afx::ControlKind_t::ComboBox, L"", 36, 59, 113, 79, afx::CsTabStop},
                                                      {101, afx::ControlKind_t::Static, L"Device:", 7, 61, 25, 8, 0},
                                                      {102, afx::ControlKind_t::Static, L"Storage Location:", 0, 80, 142, 8, 0},
                                                      {103, afx::ControlKind_t::ListView, L"", 0, 90, 141, 40, afx::CsTabStop},
                                                      {104, afx::ControlKind_t::Static, L"Note", 0, 135, 30, 8, 0},
                                                      {105, afx::ControlKind_t::Edit, L"", 34, 134, 60, 12, afx::CsTabStop},
                                                  }});

class QtDialog : public testing::Test {
protected:
    // Runs once before the first test of the suite, since widgets cannot be made before the
    // application object exists.
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
};

// Runs the dialog modally with a script played inside its loop (from a timer:
// a posted event's handler would hold back the calls that workers post); a
// dialog the script leaves open is ended with -2.
template <typename Dialog>
int RunWith(Dialog& dialog, const std::function<void()>& script) {
    // The timer can fire only once the modal loop runs, so the script finds the window open. The
    // script is copied into the callback; the dialog is held by reference, which lasts because
    // DoModal blocks until the run is over. An ASSERT that fails in a script returns from that
    // script alone, and the dialog is then ended below.
    QTimer::singleShot(1, [&dialog, script] {
        try {
            script();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the script failed: " << e.what();  // nothing may reach Qt's loop
        }
        // A script that closed the dialog itself leaves no visible window, and the result it
        // caused stands.
        if (dialog.GetWindow() != nullptr && dialog.GetWindow()->isVisible()) {
            dialog.EndDialog(-2);
        }
    });
    return dialog.DoModal();
}

// sendEvent delivers the key before it returns and does not take the event over, so an event on
// the stack will do. It goes to the window itself and not to the control with the focus.
void Press(QWidget* window, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
}

// A dialog whose handlers the test watches.
class TestDialog_t : public afx::NoRegDialog_t {
public:
    explicit TestDialog_t(std::uint32_t templateId = kResizable) : afx::NoRegDialog_t(templateId, nullptr) {}

    // Called after the base class has handled the initialization, so the controls can be looked up
    // and registered in it. It runs again at each modal run until it is cleared.
    std::function<void(TestDialog_t&)> onInit;
    // One entry for each command in order of arrival, written as id:code, for example 1:0. Entries
    // add up over repeated runs of the same dialog.
    std::vector<std::wstring> commands;

protected:
    bool OnInitDialog() override {
        const bool result = afx::NoRegDialog_t::OnInitDialog();
        if (onInit) {
            onInit(*this);
        }
        return result;
    }
    void OnCommand(std::uint32_t id, std::uint32_t code) override {
        // Recorded before anything else, so a command whose handler throws is in the list too.
        commands.push_back(std::to_wstring(id) + L":" + std::to_wstring(code));
        if (id == 5 && code == afx::BnClicked) {
            throw glo::Exception_t(__FILE__, __LINE__, L"handler failed");
        }
        afx::NoRegDialog_t::OnCommand(id, code);
    }
};

// The rectangle is relative to the control's parent, with right and bottom being left plus width
// and top plus height.
win::Rect_t ChildRect(const afx::DialogWindow_t& dialog, std::uint32_t id) {
    return afx::GetChildRect(afx::GetDlgItem(dialog, id));
}

TEST_F(QtDialog, TheTemplatesControlsAreThereByIdInTemplateProportions) {
    TestDialog_t dialog;
    RunWith(dialog, [&] {
        EXPECT_EQ(afx::GetWindowText(dialog.GetWindow()), L"Resizable");
        EXPECT_EQ(afx::GetWindowText(afx::GetDlgItem(dialog, 1)), L"OK");
        EXPECT_NE(qobject_cast<QTreeWidget*>(afx::GetDlgItem(dialog, 100)), nullptr);
        // 186 of the dialog's 200 units wide.
        const win::Rect_t list = ChildRect(dialog, 100);
        const int width = dialog.GetWindow()->width();
        // Scales the list's pixels back up to the whole dialog: 186 of 200 units, so a list 372
        // pixels wide means a window about 400 wide. The 4 pixels allow for rounding units to
        // pixels.
        EXPECT_NEAR(list.Width() * 200.0 / 186.0, width, 4.0);
        // In units, Cancel ends at 90 + 50 = 140 and OK starts at 143, so a gap has to survive the
        // conversion.
        EXPECT_LT(ChildRect(dialog, 2).right, ChildRect(dialog, 1).left);
        try {
            afx::GetDlgItem(dialog, 1234);
            ADD_FAILURE() << "no exception";
        } catch (const glo::Exception_t& e) {
            EXPECT_EQ(e.GetMessage(), L"Resource Id: 1234");
            EXPECT_TRUE(std::string(e.GetFile()).ends_with("AFX_GetDlgItem.cpp"));
        }
    });
    EXPECT_EQ(dialog.GetWindow(), nullptr);  // gone with the modal run
}

TEST_F(QtDialog, ADropDownIsOneLineHighAndLeavesTheControlsBelowItFree) {
    TestDialog_t dialog(kFixed);
    RunWith(dialog, [&] {
        const win::Rect_t combo = ChildRect(dialog, 102);
        // The template's height of 60 is not used for the closed control; its height is the one
        // the widget itself asks for. Between its top at 16 and the button's at 30 there are only
        // 14 units.
        EXPECT_EQ(combo.Height(), afx::GetDlgItem(dialog, 102)->sizeHint().height());
        EXPECT_LE(combo.bottom, ChildRect(dialog, 2).top);  // 60 units would reach far below the button
    });
}

// A font that the application's style sheet sets is the one the controls
// are laid out in, as it is the one they are drawn in: a line of text keeps
// its height, a button its text.
TEST_F(QtDialog, TheControlsAreLaidOutInTheFontOfTheStyleSheet) {
    // Puts the old style sheet back when the test is left, also by an exception. Otherwise the
    // tests that follow would run with the 30 pixel font.
    struct Restore_t {
        // Read when the object is made, so it has to be declared before the new sheet is set.
        QString sheet = qApp->styleSheet();
        ~Restore_t() { qApp->setStyleSheet(sheet); }
    } restore;
    qApp->setStyleSheet(QStringLiteral("QWidget { font-size: 30px; }"));
    TestDialog_t dialog(kFixed);
    RunWith(dialog, [&] {
        const QWidget* text = afx::GetDlgItem(dialog, 101);
        // Makes sure that the style sheet's font really reached the control; with a smaller font
        // the comparisons below would prove little.
        ASSERT_GE(text->fontMetrics().height(), 30);
        EXPECT_GE(text->height(), text->fontMetrics().height());
        const QWidget* close = afx::GetDlgItem(dialog, 2);
        EXPECT_GE(close->width(), close->fontMetrics().horizontalAdvance(QStringLiteral("Close")));
        const QWidget* list = afx::GetDlgItem(dialog, 102);
        EXPECT_GE(list->height(), list->fontMetrics().height());
    });
}

TEST_F(QtDialog, EscapeEnterAndTheCloseBoxAreTheOkAndCancelCommands) {
    struct Case_t {
        const char* what;
        std::function<void(TestDialog_t&)> act;
        int result;
    };
    const std::vector<Case_t> cases = {
        {"Escape", [](TestDialog_t& d) { Press(d.GetWindow(), Qt::Key_Escape); }, afx::IdCancel},
        {"Enter presses the default button", [](TestDialog_t& d) { Press(d.GetWindow(), Qt::Key_Return); },
         afx::IdOk},
        {"Enter presses the focused button",
         [](TestDialog_t& d) {
             // Focus on Cancel outweighs the default button OK, which the same key would press
             // otherwise. The two Enter rows also cover both key codes, Key_Return of the main
             // keys and Key_Enter of the keypad.
             afx::GetDlgItem(d, 2)->setFocus();
             Press(d.GetWindow(), Qt::Key_Enter);
         },
         afx::IdCancel},
        {"the close box", [](TestDialog_t& d) { d.GetWindow()->close(); }, afx::IdCancel},
        {"button 1", [](TestDialog_t& d) { qobject_cast<QPushButton*>(afx::GetDlgItem(d, 1))->click(); }, afx::IdOk},
    };
    for (const Case_t& c : cases) {
        // A fresh dialog for each case, so neither focus nor recorded commands carry over.
        TestDialog_t dialog;
        EXPECT_EQ(RunWith(dialog, [&] { c.act(dialog); }), c.result) << c.what;
    }
}

TEST_F(QtDialog, WithoutADefaultButtonEnterIsOkAndWithoutACloseBoxClosingDoesNothing) {
    TestDialog_t dialog(kFixed);
    // Noted inside the script, because the Enter key that follows ends the dialog and the window
    // is gone after the run.
    bool stillOpen = false;
    EXPECT_EQ(RunWith(dialog,
                      [&] {
                          dialog.GetWindow()->close();
                          stillOpen = dialog.GetWindow()->isVisible();
                          dialog.GetWindow()->setFocus();  // not on the button, which Enter would press
                          Press(dialog.GetWindow(), Qt::Key_Return);
                      }),
              afx::IdOk);
    EXPECT_TRUE(stillOpen);
    // A single entry: the close that was ignored sent no Cancel command, and Enter sent OK once.
    EXPECT_EQ(dialog.commands, (std::vector<std::wstring>{L"1:0"}));
}

TEST_F(QtDialog, AFailingHandlerEndsTheRunAndIsThrownByDoModal) {
    TestDialog_t dialog;
    try {
        // The exception must not come back out of click(), where RunWith would report it as a
        // failed script. It is held until the modal loop has ended and is thrown from DoModal.
        RunWith(dialog, [&] { qobject_cast<QPushButton*>(afx::GetDlgItem(dialog, 5))->click(); });
        FAIL() << "no exception";
    } catch (const glo::Exception_t& e) {
        EXPECT_EQ(e.GetMessage(), L"handler failed");
    }
    // The window is taken down on the failing path just as on the normal one.
    EXPECT_EQ(dialog.GetWindow(), nullptr);
}

TEST_F(QtDialog, RegisteredControlsFollowTheResizedWindow) {
    TestDialog_t dialog;
    // The second argument is the rule for the horizontal direction, the third for the vertical
    // one. Stretch moves only the far edge, FollowEnd moves both edges by the growth, and
    // KeepStart moves neither.
    dialog.onInit = [](TestDialog_t& d) {
        d.AddControl(100, afx::ResizeStretch, afx::ResizeStretch);
        d.AddControl(1, afx::ResizeFollowEnd, afx::ResizeFollowEnd);
        d.AddControl(101, afx::ResizeKeepStart, afx::ResizeFollowEnd);
        d.AddControl(102, afx::ResizeStretch, afx::ResizeFollowEnd);
    };
    RunWith(dialog, [&] {
        EXPECT_TRUE(dialog.IsResizable());
        // These are taken before the resize, because the expected rectangles are the old ones plus
        // the growth of 50 and 30.
        const win::Rect_t list = ChildRect(dialog, 100);
        const win::Rect_t ok = ChildRect(dialog, 1);
        const win::Rect_t label = ChildRect(dialog, 101);
        const win::Rect_t cancel = ChildRect(dialog, 2);
        QWidget* window = dialog.GetWindow();
        // The window is visible, so the controls have been moved by the time this call returns and
        // can be measured at once.
        window->resize(window->width() + 50, window->height() + 30);
        EXPECT_EQ(ChildRect(dialog, 100), (win::Rect_t{list.left, list.top, list.right + 50, list.bottom + 30}));
        EXPECT_EQ(ChildRect(dialog, 1), (win::Rect_t{ok.left + 50, ok.top + 30, ok.right + 50, ok.bottom + 30}));
        EXPECT_EQ(ChildRect(dialog, 101), (win::Rect_t{label.left, label.top + 30, label.right, label.bottom + 30}));
        EXPECT_EQ(ChildRect(dialog, 2), cancel);  // not registered: stays
    });
}

TEST_F(QtDialog, DoModalStartsWithoutTheRulesAndTheMinimumOfTheRunBefore) {
    // One object is run twice, so whatever the first run leaves in it could show up in the second.
    TestDialog_t dialog;
    dialog.onInit = [](TestDialog_t& d) {
        d.AddControl(1, afx::ResizeFollowEnd, afx::ResizeFollowEnd);
        // Without arguments the current size becomes the minimum, as the comparison with the
        // window's width shows.
        d.SetMinTrackSize();
    };
    RunWith(dialog, [&] {
        // Get() below needs a value that is set; the ASSERT leaves the script if there is none.
        ASSERT_TRUE(dialog.GetMinTrackSize().IsSet());
        EXPECT_EQ(dialog.GetMinTrackSize().Get().width, dialog.GetWindow()->width());
        dialog.GetWindow()->resize(10, 10);  // refused below the minimum
        EXPECT_EQ(dialog.GetWindow()->width(), dialog.GetMinTrackSize().Get().width);
    });
    // Without the hook the second run registers nothing, so a rule or a minimum found in it could
    // only be left over from the first.
    dialog.onInit = nullptr;
    RunWith(dialog, [&] {
        EXPECT_FALSE(dialog.GetMinTrackSize().IsSet());
        const win::Rect_t ok = ChildRect(dialog, 1);
        dialog.GetWindow()->resize(dialog.GetWindow()->width() + 40, dialog.GetWindow()->height());
        // With its rule gone, the OK button stays put although the window grew by 40.
        EXPECT_EQ(ChildRect(dialog, 1), ok);
    });
}

// --------------------------------------------------------- saved placement

class SavedDialog_t : public afx::Dialog_t {
public:
    SavedDialog_t(std::uint32_t templateId, const std::wstring& subKey)
        : afx::Dialog_t(templateId, win::GetProgramSettingsKey(), subKey, nullptr) {}

    // Called between the base initialization and the restoring of the placement, for settings that
    // have to be in force by then, such as the minimum size.
    std::function<void(SavedDialog_t&)> beforeRestore;

protected:
    bool OnInitDialog() override {
        const bool result = afx::Dialog_t::OnInitDialog();
        if (beforeRestore) {
            beforeRestore(*this);
        }
        // Comes last because it changes the window's size and position: the controls and the
        // minimum size have to be in place already.
        RestorePlacement();
        return result;
    }
};

// Opens the key anew at each call, so the answer comes from the settings and not from what a
// dialog remembers. It is unset when there is no value named Position.
glo::Optional_t<win::Rect_t> StoredPosition(const std::wstring& subKey) {
    const win::RegKey_t key(win::GetProgramSettingsKey(), subKey);
    if (!key.HasValue(L"Position")) {
        return {};
    }
    return win::ConstRegValue_t<win::Rect_t>(key, L"Position").GetCache();
}

// A key of the test's own (tests run side by side), emptied first.
std::wstring FreshKey() {
    // The running test's own name tells its key apart from those of the other tests.
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Widening char by char is enough, since a test name is a C++ identifier and these are plain
    // ASCII.
    const std::wstring test(name.begin(), name.end());
    const win::RegKey_t parent(win::GetProgramSettingsKey(), L"DialogTest");
    // Only the subkey is deleted, and only if an earlier run left one; the parent is shared with
    // the other tests and stays.
    if (parent.HasSubKey(test)) {
        parent.DeleteSubKey(test);
    }
    return L"DialogTest\\" + test;
}

// Plants a placement before a dialog is opened, under the value name that StoredPosition reads.
void Store(const std::wstring& subKey, const win::Rect_t& rect) {
    win::RegValue_t<win::Rect_t>(win::RegKey_t(win::GetProgramSettingsKey(), subKey), L"Position").Set(rect);
}

TEST_F(QtDialog, APlacementIsStoredAtFirstAndRestoredAfterwards) {
    const std::wstring subKey = FreshKey();
    {
        SavedDialog_t dialog(kResizable, subKey);
        win::Rect_t first;
        RunWith(dialog, [&] {
            first = afx::GetWindowRect(dialog.GetWindow());
            // With the key emptied there is nothing to restore, and opening alone already writes
            // the place where the window appeared.
            ASSERT_EQ(StoredPosition(subKey), glo::Optional_t<win::Rect_t>(first));  // stored where it opened
            // Moves the window to 30, 40 and makes it 60 wider and 20 higher, so that both
            // position and size differ from those stored at the start.
            afx::MoveWindow(dialog.GetWindow(), win::Rect_t{30, 40, 30 + first.Width() + 60, 40 + first.Height() + 20},
                            false);
            // The move alone is not relied on to store anything; saving is asked for while the
            // window still exists.
            dialog.SavePlacement();
        });
    }
    const glo::Optional_t<win::Rect_t> saved = StoredPosition(subKey);
    ASSERT_TRUE(saved.IsSet());
    EXPECT_EQ(saved.Get().left, 30);
    SavedDialog_t again(kResizable, subKey);
    // Compared with what was stored, not with the numbers asked for above, so the test holds even
    // if the window ended up slightly different.
    RunWith(again, [&] { EXPECT_EQ(afx::GetWindowRect(again.GetWindow()), saved.Get()); });
}

TEST_F(QtDialog, AnUnusableStoredPlacementIsReplacedByTheCurrentOne) {
    const std::wstring subKey = FreshKey();
    const win::Rect_t screen = afx::GetVirtualScreenRect();
    // Starts 10 pixels beyond the right edge of the virtual screen, so that no part of the
    // rectangle could be seen.
    Store(subKey, win::Rect_t{screen.right + 10, 0, screen.right + 400, 300});
    SavedDialog_t dialog(kResizable, subKey);
    RunWith(dialog, [&] {
        const win::Rect_t where = afx::GetWindowRect(dialog.GetWindow());
        EXPECT_LT(where.left, screen.right);
        // The unusable value has been overwritten with the place where the window really opened.
        EXPECT_EQ(StoredPosition(subKey), glo::Optional_t<win::Rect_t>(where));
    });

    // A value of another size does not keep the dialog from opening.
    const win::RegKey_t key(win::GetProgramSettingsKey(), subKey);
    // Four bytes in all, too few for the four coordinates of a rectangle.
    const std::uint8_t shortValue[4] = {1, 2, 3, 4};
    key.SetValue(L"Position", win::RegBinary, shortValue, sizeof shortValue);
    SavedDialog_t damaged(kResizable, subKey);
    RunWith(damaged, [&] {
        EXPECT_EQ(StoredPosition(subKey), glo::Optional_t<win::Rect_t>(afx::GetWindowRect(damaged.GetWindow())));
    });
}

TEST_F(QtDialog, ADialogThatCannotBeResizedRestoresItsPositionOnly) {
    const std::wstring subKey = FreshKey();
    // This rectangle is 680 wide and 470 high, much larger than the template. The left and top are
    // taken over, while the width has to stay below 680.
    Store(subKey, win::Rect_t{20, 30, 700, 500});
    SavedDialog_t dialog(kFixed, subKey);
    RunWith(dialog, [&] {
        EXPECT_FALSE(dialog.IsResizable());
        const win::Rect_t where = afx::GetWindowRect(dialog.GetWindow());
        EXPECT_EQ(where.left, 20);
        EXPECT_EQ(where.top, 30);
        EXPECT_LT(where.Width(), 680);
    });
}

TEST_F(QtDialog, TheMinimumTrackingSizeWidensARestoredPlacement) {
    const std::wstring subKey = FreshKey();
    // Only 40 by 20, less than the minimum that the hook sets before the restoring. The left edge
    // stays at 20 and the window grows to the right.
    Store(subKey, win::Rect_t{20, 30, 60, 50});
    SavedDialog_t dialog(kResizable, subKey);
    dialog.beforeRestore = [](SavedDialog_t& d) { d.SetMinTrackSize(); };
    RunWith(dialog, [&] {
        const win::Rect_t where = afx::GetWindowRect(dialog.GetWindow());
        EXPECT_EQ(where.left, 20);
        EXPECT_EQ(where.Width(), dialog.GetMinTrackSize().Get().width);
        EXPECT_EQ(where.Height(), dialog.GetMinTrackSize().Get().height);
    });
}

// Settings that cannot be written (their disk full) keep no placement and
// stop no dialog: not where its key cannot be made, nor where its placement
// cannot be stored, when it opens or when it is saved.
TEST_F(QtDialog, APlacementThatCannotBeKeptStopsNoDialog) {
    for (const bool keyMade : {false, true}) {
        SCOPED_TRACE(keyMade ? "its key made before" : "no key yet");
        const std::wstring subKey = FreshKey();
        if (keyMade) {
            // Constructing the object is enough to make the key. It happens before the probe is
            // set up, as it has to succeed.
            const win::RegKey_t key(win::GetProgramSettingsKey(), subKey);
        }
        win::test::SyncProbe_t probe;
        // ENOSPC is the system's error for a full disk; from here on each sync of the settings
        // fails with it.
        probe.FailSyncs(ENOSPC);
        bool ran = false;
        {
            // The inner block ends the dialog's life while writing still fails, so its destructor
            // is covered as well.
            SavedDialog_t dialog(kResizable, subKey);
            EXPECT_EQ(RunWith(dialog,
                              [&] {
                                  const win::Rect_t first = afx::GetWindowRect(dialog.GetWindow());
                                  afx::MoveWindow(dialog.GetWindow(),
                                                  win::Rect_t{30, 40, 30 + first.Width() + 60, 40 + first.Height()},
                                                  false);
                                  dialog.SavePlacement();
                                  // Reached only if SavePlacement returned without throwing.
                                  ran = true;
                              }),
                      -2);
        }
        // Ends the failures before the settings are opened again to look for the value.
        probe.FailSyncs(0);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(StoredPosition(subKey).IsSet());
    }
}

// ------------------------------------------------------------- embedding

class Pane_t : public afx::EmbeddedDialog_t {
public:
    Pane_t() : afx::EmbeddedDialog_t(kPane) {}

protected:
    bool OnInitDialog() override {
        const bool result = afx::EmbeddedDialog_t::OnInitDialog();
        // The rules are registered while the pane still has its template size. When it then takes
        // the placeholder's size, the list stretches and the label moves down with the bottom
        // edge.
        AddControl(100, afx::ResizeStretch, afx::ResizeStretch);
        AddControl(101, afx::ResizeKeepStart, afx::ResizeFollowEnd);
        return result;
    }
};

// A page with a placeholder control 900 at 10, 10.
struct Page_t {
    explicit Page_t(int placeholderWidth, int placeholderHeight) {
        page.resize(300, 200);
        // The page is the parent and deletes the label, so the plain pointer needs no cleanup.
        placeholder = new QLabel(&page);
        afx::SetControlId(placeholder, 900);
        placeholder->setGeometry(10, 10, placeholderWidth, placeholderHeight);
        // Shown here so that a hidden placeholder later on can only be the embedded dialog's
        // doing.
        page.show();
    }
    QWidget page;
    QLabel* placeholder;
};

TEST_F(QtDialog, AnEmbeddedDialogTakesThePlaceholdersPlaceAndSize) {
    Page_t host(260, 170);
    Pane_t pane;
    // The arguments are the template, the id of the placeholder to replace and the page that holds
    // it.
    pane.Create(kPane, 900, &host.page);
    QWidget* dialog = pane.GetWindow();
    EXPECT_TRUE(host.placeholder->isHidden());
    EXPECT_EQ(dialog->parentWidget(), &host.page);
    EXPECT_FALSE(dialog->isWindow());
    // The placeholder's geometry given as edges: 10 + 260 = 270 and 10 + 170 = 180.
    EXPECT_EQ(afx::GetChildRect(dialog), (win::Rect_t{10, 10, 270, 180}));
    // The placeholder was large enough for the dialog, so the page does not grow.
    EXPECT_EQ(host.page.size(), QSize(300, 200));
    // Its own controls followed: the list fills all but the label's line.
    const win::Rect_t list = ChildRect(pane, 100);
    EXPECT_EQ(list.Width(), 260);
    const win::Rect_t label = ChildRect(pane, 101);
    EXPECT_GT(list.Height(), 100);
    EXPECT_LT(list.bottom, label.top);  // the label went down with the bottom edge
    EXPECT_GT(label.top, 120);
}

TEST_F(QtDialog, ASmallPlaceholderGrowsToTheDialogAndThePageByAsMuch) {
    Page_t host(20, 20);
    Pane_t pane;
    pane.Create(kPane, 900, &host.page);
    const win::Rect_t placed = afx::GetChildRect(pane.GetWindow());
    EXPECT_EQ(placed.left, 10);
    EXPECT_GT(placed.Width(), 20);
    EXPECT_GT(placed.Height(), 20);
    // The page grows by what the placeholder lacked: a dialog placed 200 wide would take it from
    // 300 to 300 + 200 - 20 = 480.
    EXPECT_EQ(host.page.width(), 300 + placed.Width() - 20);
    EXPECT_EQ(host.page.height(), 200 + placed.Height() - 20);
    // The page has no control 901, so there is no place to take and Create throws.
    EXPECT_THROW(Pane_t().Create(kPane, 901, &host.page), glo::Exception_t);
}

TEST_F(QtDialog, AnEmbeddedDialogGoesWithItsPage) {
    // Declared outside the block so that it outlives the page whose destruction deletes its
    // window.
    Pane_t pane;
    {
        Page_t host(200, 100);
        pane.Create(kPane, 900, &host.page);
        EXPECT_NE(pane.GetWindow(), nullptr);
    }
    // The pane notices that Qt deleted the window along with its parent, and gives null rather
    // than a stale pointer.
    EXPECT_EQ(pane.GetWindow(), nullptr);
}

// ------------------------------------------------------------- size grip

class GripDialog_t : public TestDialog_t {
public:
    afx::SizeGrip_t grip;

protected:
    bool OnInitDialog() override {
        const bool result = TestDialog_t::OnInitDialog();
        // The base class has run by now, so the window that the grip is put into exists.
        grip.Create(*this);
        return result;
    }
    void OnSize(std::int32_t width, std::int32_t height) override {
        TestDialog_t::OnSize(width, height);
        // A size change may arrive before the grip has been created, and Reposition asserts when
        // there is none.
        if (grip.IsCreated()) {
            grip.Reposition();
        }
    }
};

TEST_F(QtDialog, TheSizeGripLiesAlongTheBottomAfterEverySizeChange) {
    GripDialog_t dialog;
    RunWith(dialog, [&] {
        QStatusBar* bar = dialog.grip.GetWindow();
        ASSERT_NE(bar, nullptr);
        // All bits set, a value that InitControlMember refuses as an id, so the bar cannot be
        // attached as an ordinary control.
        EXPECT_EQ(afx::GetControlId(bar), 0xFFFFFFFFu);
        EXPECT_TRUE(bar->isSizeGripEnabled());
        const QSizeGrip* sizeGrip = bar->findChild<QSizeGrip*>();
        ASSERT_NE(sizeGrip, nullptr);
        EXPECT_TRUE(sizeGrip->isVisible());
        QWidget* window = dialog.GetWindow();
        // No explicit Reposition follows: the resize has to bring the bar along by way of OnSize.
        window->resize(window->width() + 70, window->height() + 25);
        const win::Rect_t rect = afx::GetChildRect(bar);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.right, window->width());
        EXPECT_EQ(rect.bottom, window->height());
    });
    // The grip's window went with the dialog's, and the grip object knows it, so using it now
    // asserts instead of touching a deleted widget.
    EXPECT_FALSE(dialog.grip.IsCreated());
    EXPECT_THROW(dialog.grip.Reposition(), glo::Assert_t);
}

// -------------------------------------------------------- control members

TEST_F(QtDialog, AMemberIsAttachedToItsControlAndLetsGoWithTheWindow) {
    TestDialog_t dialog;
    // Both live outside the run, so they can be examined after the window and its controls are
    // gone.
    afx::Ctrl_t<QLabel> label;
    afx::Ctrl_t<QLabel> wrongKind;
    dialog.onInit = [&](TestDialog_t& d) { afx::InitControlMember(d, 101, label); };
    RunWith(dialog, [&] {
        ASSERT_TRUE(label.IsAttached());
        EXPECT_EQ(label->text(), QString("Name:"));
        EXPECT_THROW(afx::InitControlMember(dialog, 101, label), glo::Assert_t);      // attached already
        EXPECT_THROW(afx::InitControlMember(dialog, 1, wrongKind), glo::Assert_t);    // a button
        // 0 and all bits set do not identify a control, so they fail an assertion before any
        // lookup error could be raised.
        EXPECT_THROW(afx::InitControlMember(dialog, 0, wrongKind), glo::Assert_t);
        EXPECT_THROW(afx::InitControlMember(dialog, 0xFFFFFFFFu, wrongKind), glo::Assert_t);
        EXPECT_FALSE(wrongKind.IsAttached());
    });
    // Letting go is also what makes the next run possible, as attaching a member that is still
    // attached asserts.
    EXPECT_FALSE(label.IsAttached());
    // The next run attaches it again.
    RunWith(dialog, [&] { EXPECT_TRUE(label.IsAttached()); });
}

TEST_F(QtDialog, AMissingControlNamesItsIdAndThatOfItsParent) {
    QWidget parent;
    afx::Ctrl_t<QLabel> member;
    try {
        // This parent has no id yet, so the message consists of the missing control's id alone.
        afx::InitControlMember(&parent, 555, member);
        FAIL() << "no exception";
    } catch (const afx::BadControlInitialization_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Resource Id: 555");
        EXPECT_TRUE(e.GetSubId().empty());
        EXPECT_TRUE(std::string(e.GetFile()).ends_with("AFX_InitControlMember.cpp"));
    }
    afx::SetControlId(&parent, 77);
    try {
        afx::InitControlMember(&parent, 555, member);
        FAIL() << "no exception";
    } catch (const afx::BadControlInitialization_t& e) {
        // Once the parent has an id, it is added to the message on a second line.
        EXPECT_EQ(e.GetMessage(), L"Resource Id: 555\nParent Id: 77");
    }
}

// A text that ends with a colon labels the control on its line to its right
// or the one just below it, wherever the template lists it: assistive
// technology reads the control by that name. A text without a colon labels
// nothing.
TEST_F(QtDialog, ALabelNamesTheControlItStandsBeforeOrAbove) {
    TestDialog_t dialog(kLabels);
    RunWith(dialog, [&] {
        // The cast is unchecked and holds only for Static controls, such as 101, 102 and 104 here.
        const auto label = [&](std::uint32_t id) { return static_cast<QLabel*>(afx::GetDlgItem(dialog, id)); };
        const auto read = [&](std::uint32_t id) { return QAccessible::queryAccessibleInterface(afx::GetDlgItem(dialog, id)); };
        // The label stands on the line of the drop-down, ending at 7 + 25 = 32 where the drop-down
        // starts at 36, and is listed after it. The next one ends at 80 + 8 = 88, just above the
        // list that starts at 90.
        EXPECT_EQ(label(101)->buddy(), afx::GetDlgItem(dialog, 100));
        EXPECT_EQ(label(102)->buddy(), afx::GetDlgItem(dialog, 103));
        EXPECT_EQ(label(104)->buddy(), nullptr);
        // The empty drop-down reads as its label, which is its label (the
        // relation a screen reader reads it by).
        EXPECT_EQ(read(100)->text(QAccessible::Name), QStringLiteral("Device"));
        const auto relations = read(100)->relations(QAccessible::Label);
        // Guards the access to the first entry below.
        ASSERT_EQ(relations.size(), 1);
        EXPECT_EQ(relations[0].first->object(), label(101));
        EXPECT_EQ(read(103)->text(QAccessible::Name), QStringLiteral("Storage Location"));
        // "Note" stands right before this field, yet without a colon it must not give the field a
        // name.
        EXPECT_TRUE(read(105)->text(QAccessible::Name).isEmpty());
    });
}

TEST_F(QtDialog, ButtonKinds) {
    TestDialog_t dialog;
    RunWith(dialog, [&] {
        EXPECT_TRUE(afx::IsPushButton(afx::GetDlgItem(dialog, 1)));
        EXPECT_FALSE(afx::IsRadioButton(afx::GetDlgItem(dialog, 1)));
        // A radio button counts here as well, because the check accepts every QAbstractButton;
        // code that wants to leave radio buttons out has to ask IsRadioButton too.
        EXPECT_TRUE(afx::IsPushButton(afx::GetDlgItem(dialog, 103)));
        EXPECT_TRUE(afx::IsRadioButton(afx::GetDlgItem(dialog, 103)));
        EXPECT_FALSE(afx::IsPushButton(afx::GetDlgItem(dialog, 101)));
        EXPECT_FALSE(afx::IsRadioButton(afx::GetDlgItem(dialog, 102)));
    });
    // Null is a broken precondition and fails the assertion; it is not answered with false.
    EXPECT_THROW(afx::IsPushButton(nullptr), glo::Assert_t);
    EXPECT_THROW(afx::IsRadioButton(nullptr), glo::Assert_t);
}

}  // namespace
