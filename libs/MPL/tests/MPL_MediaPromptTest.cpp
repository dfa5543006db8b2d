// The default disk prompt: no answer but Cancel without a GUI thread; under
// Qt a warning box with OK and Cancel, asked at once on the GUI thread and
// through the cross-thread message box from a worker.

#include "DSK_MediaPrompter.h"
#include "FIL_MediaUnavailable.h"
#include "GLO_String.h"
#include "MPL_FileMedia.h"
#include "MPL_TestSupport.h"
#include "TUI_TestApplication.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// The user: presses a button on each disk prompt that appears.
class User_t {
public:
    // The timer's handler holds a pointer to this object, so a User_t has to stay where it was
    // made. Its timer dies with it, which also ends the connection.
    explicit User_t(QMessageBox::StandardButton press) : m_press(press) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        // The timer runs only while the thread's event loop does, which includes the loop of an
        // open modal box. That is how a press can come while the prompt blocks its caller.
        m_timer.start(5);
    }

    // What the user does before pressing (say, insert the disk).
    std::function<void()> beforePress;
    int seen = 0;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool topmost = false;
    bool owned = true;

private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Other top-level windows, and prompts already closed but not yet destroyed, are
            // passed over; otherwise a prompt could be counted twice.
            if (box == nullptr || !box->isVisible() || box->objectName() != QStringLiteral("DiskPrompt")) {
                continue;
            }
            ++seen;
            caption = box->windowTitle();
            // Zero-width spaces are taken out of the copy, so the tests can compare plain text;
            // the box keeps its own.
            text = box->text().remove(QChar(0x200B));
            icon = box->icon();
            buttons = box->standardButtons();
            topmost = (box->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
            owned = box->parentWidget() != nullptr;
            // This has to come before the click, because the click lets the waiting code go on and
            // look for the disk.
            if (beforePress) {
                beforePress();
            }
            box->button(m_press)->click();
        }
    }

    QMessageBox::StandardButton m_press;
    QTimer m_timer;
};

TEST(DiskPrompt, WithoutAGuiThreadTheAnswerIsCancel) {
    // An application made by an earlier test in the same process would supply the GUI thread whose
    // absence is tested here.
    if (QCoreApplication::instance() != nullptr) {
        GTEST_SKIP() << "this program already runs a Qt application";
    }
    mpltest::Scratch_t scratch;
    mpltest::Drives_t drives(scratch);
    // Form A: the default prompter.
    EXPECT_THROW(mpl::FileMedia_t(drives.removable.wstring() + L"/maps.img", true, L"Insert %s", mpltest::Never()),
                 fil::MediaUnavailable_t);
}

class QtDiskPrompt : public testing::Test {
protected:
    // Runs once for the suite: the application must exist before a box is shown, and the module is
    // selected for the program's own texts.
    static void SetUpTestSuite() {
        tui::test::EnsureApplication();
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
};

TEST_F(QtDiskPrompt, OnTheGuiThreadTheBoxIsShownAtOnce) {
    User_t user(QMessageBox::Cancel);
    dsk::MediaPrompter_t prompter;
    // Only the first %s is replaced by the drive; the second must stay as it is. The answer 2
    // stands for Cancel.
    EXPECT_EQ(prompter.Prompt(L"Please insert the disk into drive %s, then %s.", L"E:"), 2);
    EXPECT_EQ(user.seen, 1);
    EXPECT_EQ(user.caption, QStringLiteral("Disk Not In Drive"));
    EXPECT_EQ(user.text, QStringLiteral("Please insert the disk into drive E:, then %s."));
    EXPECT_EQ(user.icon, QMessageBox::Warning);
    EXPECT_EQ(user.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(user.topmost);
    EXPECT_FALSE(user.owned);
}

TEST_F(QtDiskPrompt, AWorkerAsksThroughTheGuiThreadAndTheFileIsThenFound) {
    mpltest::Scratch_t scratch;
    mpltest::Drives_t drives(scratch);
    // The file starts outside the drive, so the first attempt to open it must fail and lead to a
    // prompt.
    mpltest::WriteHost(scratch / "maps.img", {1, 2, 3, 4});
    User_t user(QMessageBox::Ok);
    // Runs on the GUI thread while the worker waits for its answer, so the file is in place when
    // OK is pressed.
    user.beforePress = [&] { std::filesystem::rename(scratch / "maps.img", drives.removable / "maps.img"); };
    win::Event_t done(true, false);
    std::uint32_t size = 0;
    std::string failure;
    std::thread worker([&] {
        try {
            mpl::FileMedia_t medium((drives.removable / "maps.img").wstring(), true, L"Insert the disk into %s.",
                                    mpltest::Never());
            size = medium.GetSize();
        } catch (const glo::Exception_t& e) {
            failure = glo::WideToNarrow(e.GetMessage(), glo::Utf8CodePage);
        }
        // Set on success and on failure alike, or the event loop below would go on waiting.
        done.Set();
    });
    // The box needs this thread's event loop. Joining first would leave the worker waiting for an
    // answer that this thread could not give.
    tui::test::RunEventLoopUntil(done);
    worker.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(size, 4u);
    // One prompt is enough: the attempt after OK finds the file.
    EXPECT_EQ(user.seen, 1);
    EXPECT_EQ(user.caption, QStringLiteral("Disk Not In Drive"));
    EXPECT_EQ(user.text, QStringLiteral("Insert the disk into E:."));
}

TEST_F(QtDiskPrompt, CancelFromAWorkerIsMediaUnavailable) {
    mpltest::Scratch_t scratch;
    mpltest::Drives_t drives(scratch);
    User_t user(QMessageBox::Cancel);
    win::Event_t done(true, false);
    std::wstring message;
    std::thread worker([&] {
        try {
            // Nothing ever puts the file on this drive, so only the answer decides the outcome.
            mpl::FileMedia_t medium((drives.cdrom / "maps.img").wstring(), true, L"Insert %s", mpltest::Never());
        } catch (const fil::MediaUnavailable_t& e) {
            message = e.GetMessage();
        }
        done.Set();
    });
    tui::test::RunEventLoopUntil(done);
    worker.join();
    // The message names the drive alone, without the path of the file.
    EXPECT_EQ(message, L"Drive: G:");
    EXPECT_EQ(user.seen, 1);
}

}  // namespace
