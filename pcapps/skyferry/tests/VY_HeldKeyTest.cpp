// A key held down on a real desktop: the X server repeats it for as long as
// it is held (a release and a press of the same time, every few hundredths
// of a second), and the wizard takes it as the one press the user made - on
// Next, Enter, Alt+N or Space goes on one page, Enter on the device page
// writes the card and presses no Finish, and a key held down since before
// the wizard had the keyboard presses nothing. The cases of HeldKey run only
// on such a desktop (KeyRepeat.* starts one for them).

#include "DEVSIM_ScopedFolder.h"
#include "DVX_DeviceSettings.h"
#include "TUI_TestApplication.h"
#include "VY_Desktop.h"
#include "VY_NorProgrammer.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"

#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace vytest;

// The key repeat of the X server (and the held keys of xdotool) on a desktop
// of their own.
TEST(KeyRepeat, AKeyHeldDownIsOnePressOfAWizardButton) {
    const DesktopRun_t run = RunOnDesktop("1024x768", "8", "QT_SCALE_FACTOR=1", "HeldKey.*");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 3 tests."), std::string::npos) << run.output;
}

// The presses of a key that reach the application, each by its time (a key
// held down is many, each repeat of its own time), and the releases of the
// Control key that a test types as a mark behind the keys before it: seen
// before the wizard sees them.
class KeyPresses_t : public QObject {
public:
    explicit KeyPresses_t(Qt::Key key) : m_key(key) { qApp->installEventFilter(this); }
    ~KeyPresses_t() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (type != QEvent::KeyRelease && key->key() == m_key) {
                m_presses.insert(key->timestamp());
            } else if (type == QEvent::KeyRelease && key->key() == Qt::Key_Control) {
                m_marks.insert(key->timestamp());
            }
        }
        return false;
    }
    int Count() const { return static_cast<int>(m_presses.size()); }
    int Marks() const { return static_cast<int>(m_marks.size()); }

private:
    Qt::Key m_key;
    std::set<std::uint64_t> m_presses;
    std::set<std::uint64_t> m_marks;
};

// xdotool's keys into the window the widget lies in, made the active one
// first.
void XKeys(QWidget* widget, const std::string& action) {
    const std::string command =
        "xdotool windowactivate --sync " + std::to_string(widget->window()->winId()) + " " + action;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Lets the held keys go, and runs the loop until every key event before
// that has been handled: the Control key typed behind them has come (to the
// window, while it is open).
void LetGo(QWidget* widget, const std::string& keys, const KeyPresses_t& presses) {
    const int marks = presses.Marks();
    XKeys(widget, "keyup " + keys + " key ctrl");
    EXPECT_TRUE(RunUntil([&] { return presses.Marks() > marks || !widget->window()->isVisible(); }))
        << "the keys let go did not come";
}

bool FirstSearchDone(vy::WizardSheet_t& sheet) {
    return sheet.GetActiveIndex() == 2 &&
           static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2)).GetDeviceDialog().GetSelection().IsFirstSearchDone();
}

// How many repeats a held key makes on the page the test waits for, after
// it came: enough to press its buttons several times over; and on the page
// where it went down, a second's worth of them.
constexpr int Repeats = 5;
constexpr int HeldOnPage = 25;

class HeldKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override {
        if (!OnRealDesktop()) {
            GTEST_SKIP() << "on a real desktop only (KeyRepeat.*)";
        }
        dvx::DeviceSettings_t::Instance().LastDevice().Set(std::wstring());
    }

    HeldKey() : scratch("held-key"), fake(scratch / "bin") {
        fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / "lake-tour.fpl", scratch / "lake-tour.fpl");
    }

    // The wizard as the window manager shows it: framed, and with the
    // keyboard.
    static void AwaitFramed(vy::WizardFrame_t& frame) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.GetWindow()));
        ASSERT_TRUE(RunUntil([&] { return ServerFrame(frame.GetWindow()).has_value(); }));
        ASSERT_TRUE(RunUntil([&] { return frame.GetWindow()->isActiveWindow(); })) << "the wizard has no keyboard";
    }

    // The wizard on the device page, its programmer found and Next on.
    static void ToDevicePage(vy::WizardSheet_t& sheet, const fs::path& plan) {
        sheet.SetActivePage(1);
        static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1)).AddFile(W(plan));
        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        AwaitFirstSearch(sheet);
        QPushButton* next = sheet.GetButton(vy::IdWizNext);
        ASSERT_TRUE(next->isEnabled());
        ASSERT_TRUE(RunUntil([&] { return QApplication::focusWidget() == next; }));
    }

    ScratchFolder_t scratch;
    FakeCardforge_t fake;
};

// Enter, Alt+N and Space held on the plan page's Next, with one plan listed:
// the device page, whose search finds the programmer and turns its Next on
// while the key is still held - and the repeats press nothing there, where
// Next would have the card written. (Space presses at its release: at the
// first repeat's, where Qt does not tell it from a key let go, else at the
// key's; in the second case the key is held on the plan page as long.) Let
// go and pressed again, the key goes on (here to the stand-in programmer,
// which is none of the aviation kinds).
TEST_F(HeldKey, EnterAltNOrSpaceHeldOnNextGoesOnOnePage) {
    struct Held_t {
        const char* keys;  // as xdotool names them
        Qt::Key key;
        bool onNext;  // the focus on Next (Space presses the focused button)
    };
    for (const Held_t& held : {Held_t{"Return", Qt::Key_Return, false}, Held_t{"alt+n", Qt::Key_N, false},
                               Held_t{"space", Qt::Key_Space, true}}) {
        SCOPED_TRACE(held.keys);
        MessageReader_t messages;
        vy::WizardFrame_t frame(TestOptions(fake.ProgramFolder()));
        vy::WizardSheet_t& sheet = frame.GetSheet();
        RunWith(frame, [&] {
            AwaitFramed(frame);
            sheet.SetActivePage(1);
            static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1)).AddFile(W(scratch / "lake-tour.fpl"));
            QPushButton* next = sheet.GetButton(vy::IdWizNext);
            ASSERT_TRUE(next->isEnabled());
            if (held.onNext) {
                next->setFocus(Qt::OtherFocusReason);
            }
            const KeyPresses_t presses(held.key);
            XKeys(next, "keydown " + std::string(held.keys));
            int atSearch = -1;
            const bool repeated = RunUntil([&] {
                if (atSearch < 0 && FirstSearchDone(sheet)) {
                    atSearch = presses.Count();
                }
                return (atSearch >= 0 && presses.Count() >= atSearch + Repeats) ||
                       (held.onNext && sheet.GetActiveIndex() == 1 && presses.Count() > HeldOnPage) ||
                       sheet.GetActiveIndex() > 2 || !messages.GetTexts().empty();
            });
            LetGo(next, held.keys, presses);
            ASSERT_TRUE(repeated) << "the key was not repeated: " << presses.Count() << " presses, the search "
                                  << (atSearch < 0 ? "not done" : "done");
            ASSERT_TRUE(RunUntil([&] { return FirstSearchDone(sheet); })) << "the device page's search did not end";
            EXPECT_EQ(sheet.GetActiveIndex(), 2);
            EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{}) << "the device page's Next was pressed";
            // Let go, a press of its own.
            if (held.onNext) {
                ASSERT_EQ(QApplication::focusWidget(), next) << "Space has no Next to press";
            }
            XKeys(next, "key " + std::string(held.keys));
            EXPECT_TRUE(RunUntil([&] { return !messages.GetTexts().empty(); }));
            EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{TextNotSupported});
        });
    }
}

// Enter held on the device page's Next: the card is written, the Finish page
// comes, and the repeats there press no Finish - the wizard stays until the
// key is let go and pressed again.
TEST_F(HeldKey, EnterHeldOnTheDevicePageWritesTheCardAndPressesNoFinish) {
    const devsim::ScopedDeviceFolder_t devices;
    MessageReader_t messages;
    vy::WizardFrame_t frame(WithNorProgrammer(TestOptions(fake.ProgramFolder())));
    vy::WizardSheet_t& sheet = frame.GetSheet();
    const int result = RunWith(frame, [&] {
        AwaitFramed(frame);
        ToDevicePage(sheet, scratch / "lake-tour.fpl");
        WriteFile(N(sheet.GetCardImagePath()), std::string(100000, '\x5A'));
        QPushButton* next = sheet.GetButton(vy::IdWizNext);
        const KeyPresses_t presses(Qt::Key_Return);
        XKeys(next, "keydown Return");
        int atFinish = -1;
        const bool repeated = RunUntil(
            [&] {
                if (atFinish < 0 && sheet.GetActiveIndex() == 3) {
                    atFinish = presses.Count();
                }
                return (atFinish >= 0 && presses.Count() >= atFinish + Repeats) || !frame.GetWindow()->isVisible();
            },
            60'000);
        LetGo(next, "Return", presses);
        ASSERT_TRUE(frame.GetWindow()->isVisible()) << "Finish was pressed";
        ASSERT_TRUE(repeated) << "the key was not repeated on the Finish page: " << presses.Count() << " presses";
        EXPECT_EQ(sheet.GetActiveIndex(), 3);
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{});
        XKeys(sheet.GetButton(vy::IdWizFinish), "key Return");
        EXPECT_TRUE(RunUntil([&] { return !frame.GetWindow()->isVisible(); })) << "Enter pressed no Finish";
    });
    EXPECT_EQ(result, afx::IdOk);
}

// Enter held down in another program's window (the one that started the
// wizard, say) while the wizard comes to the front: its repeats there are
// none of the user's presses - the device page's Next stays as it is.
TEST_F(HeldKey, AKeyHeldSinceBeforeTheWizardHadTheKeyboardPressesNothing) {
    MessageReader_t messages;
    vy::WizardFrame_t frame(TestOptions(fake.ProgramFolder()));
    vy::WizardSheet_t& sheet = frame.GetSheet();
    RunWith(frame, [&] {
        AwaitFramed(frame);
        ToDevicePage(sheet, scratch / "lake-tour.fpl");
        QProcess other;
        other.start(QStringLiteral("xev"), {QStringLiteral("-name"), QStringLiteral("held-key-other")});
        ASSERT_TRUE(other.waitForStarted());
        const std::string before =
            "xdotool search --sync --name '^held-key-other$' windowactivate --sync %1 keydown Return";
        const KeyPresses_t presses(Qt::Key_Return);
        EXPECT_EQ(std::system(before.c_str()), 0) << before;
        XKeys(frame.GetWindow(), "");
        EXPECT_TRUE(RunUntil([&] { return presses.Count() >= Repeats || !messages.GetTexts().empty(); }))
            << "the key was not repeated in the wizard";
        LetGo(frame.GetWindow(), "Return", presses);
        other.kill();
        other.waitForFinished();
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{}) << "the device page's Next was pressed";
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
    });
}

}  // namespace
