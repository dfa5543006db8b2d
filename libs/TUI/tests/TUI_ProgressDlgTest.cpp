// unity: alone (file-local names that another source of its target defines too)
// The progress dialog under Qt: its start, the cancel and completion rules of
// its buttons and keys, the show delay, the two bars, and a worker driving it
// through the cross-thread proxies.

#include "AFX_Geometry.h"
#include "AFX_GetDlgItem.h"
#include "DIO_RemoteReference.h"
#include "ERR_ProxyFatalDialog.h"
#include "THR_UIThread.h"
#include "TUI_IndefiniteProgressCtrl.h"
#include "TUI_ProgressDlg.h"
#include "TUI_ProxyMessageBox.h"
#include "TUI_ProxyProgressDlg.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_TestApplication.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Reports_t = std::shared_ptr<tui::test::FatalReports_t>;

// The dialog takes ownership of the recorder, while the reports are shared and remain readable
// through the test's own pointer.
glo::AutoPtr_t<err::FatalDialogIntf_t> Recorder(const Reports_t& reports) {
    return glo::AutoPtr_t<err::FatalDialogIntf_t>(new tui::test::RecordingFatalDialog_t(reports));
}

// A progress dialog as the program's transfer dialogs derive it: it starts its
// worker (when the test gives one) from its initialisation.
class TestDlg_t : public tui::ProgressDlg_t {
public:
    // Base classes are initialised before members, so the recorder gets its copy of the shared
    // pointer before the parameter is moved into the member.
    TestDlg_t(std::uint32_t showDelay, bool indefinite, QWidget* parent = nullptr,
              Reports_t reports = std::make_shared<tui::test::FatalReports_t>())
        : tui::ProgressDlg_t(parent, showDelay, indefinite, tui::ProgressDlgTemplateId, Recorder(reports)),
          reports(std::move(reports)) {}
    // Lets go of the worker while the job and the base dialog with its call window still exist.
    // StopWorker is not used, so the count of stops stays what the dialog itself caused.
    ~TestDlg_t() override { worker.reset(); }

    void StopWorker() override {
        // Counted even when there is no worker, so the tests of buttons and keys can check the
        // request to stop without starting a thread.
        ++stops;
        worker.reset();
    }
    // Plays the timer's event by hand, which spares the tests from waiting for a real delay.
    void FireTimer(std::uint32_t id) { OnTimer(id); }

    Reports_t reports;
    // Null means that the dialog runs without a worker. Like the job, it has to be set before
    // DoModal, because the initialisation reads it.
    thr::UIThread_t::Procedure_t work = nullptr;
    // Untyped, so that one dialog class serves jobs of different kinds; each worker names the type
    // again when it fetches its job.
    std::shared_ptr<void> job;
    std::unique_ptr<thr::UIThread_t> worker;
    int stops = 0;

protected:
    bool OnInitDialog() override {
        // The base goes first, so that the controls are set up before a worker can send its first
        // call to them.
        const bool result = tui::ProgressDlg_t::OnInitDialog();
        if (work != nullptr) {
            worker = std::make_unique<thr::UIThread_t>(work, GetCallWindow(), dio::CallMessage, job);
        }
        return result;
    }
};

class ProgressDialog : public testing::Test {
protected:
    static void SetUpTestSuite() {
        tui::test::EnsureApplication();
        // Expected texts such as "Initializing..." and "&Abort" depend on this.
        win::SetResourceModule(nullptr);  // the program's own texts
    }
};

// The null check covers a dialog whose window does not exist, before or after its modal run.
bool IsOpen(const TestDlg_t& dialog) { return dialog.GetWindow() != nullptr && dialog.GetWindow()->isVisible(); }

// Runs the dialog with a script played inside its modal loop (from a timer:
// a posted event's handler would hold back the calls that workers post); a
// dialog the script leaves open is ended with -2.
int RunWith(TestDlg_t& dialog, const std::function<void()>& script) {
    // The timer is set before DoModal but can fire only once the modal loop runs, so the script
    // finds the dialog initialised. The script is captured by value and the dialog by reference,
    // which holds because DoModal blocks below.
    QTimer::singleShot(1, [&dialog, script] {
        try {
            script();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the script failed: " << e.what();  // nothing may reach Qt's loop
        }
        if (dialog.GetWindow() != nullptr && dialog.GetWindow()->isVisible()) {
            // The value -2 differs from IdOk and IdCancel, so a dialog ended by the helper is not
            // mistaken for one ended by a button. Without this, DoModal would not return.
            dialog.EndDialog(-2);
        }
    });
    return dialog.DoModal();
}

// Runs the dialog with its worker; once the worker has ended, the script is
// played (from a timer that looks, never from a nested loop, which would keep
// a message box of the worker from returning) and a dialog it leaves open is
// ended with -2.
int RunUntilWorkerEnds(TestDlg_t& dialog, const std::function<void()>& script) {
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // A timeout of 0 only asks whether the thread has ended. Blocking here would stop the GUI
        // thread from serving the very calls the worker is waiting on. A null worker means that
        // none is there to look at.
        if (dialog.worker == nullptr || win::WaitForSingle(dialog.worker->GetHandle(), 0) != win::WaitObject0) {
            return;
        }
        // Stopped before the script, so that events handled during the script cannot start it a
        // second time.
        look.stop();
        script();
        if (IsOpen(dialog)) {
            dialog.EndDialog(-2);
        }
    });
    look.start(2);
    return dialog.DoModal();
}

// sendEvent delivers at once, so the effect can be checked on the next line. The key goes to the
// dialog's window and not to the focused button, which puts the dialog's own key rules to the
// test.
void Press(TestDlg_t& dialog, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.GetWindow(), &press);
}

std::wstring Text(const TestDlg_t& dialog, std::uint32_t id) { return afx::GetWindowText(afx::GetDlgItem(dialog, id)); }

QWidget* Item(const TestDlg_t& dialog, std::uint32_t id) { return afx::GetDlgItem(dialog, id); }

TEST_F(ProgressDialog, WithoutAFatalDialogThereIsNoProgressDialog) {
    class Bare_t : public tui::ProgressDlg_t {
    public:
        Bare_t()
            : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                                 glo::AutoPtr_t<err::FatalDialogIntf_t>()) {}
        void StopWorker() override {}
    };
    // The fatal dialog is passed as an empty pointer, and the constructor itself must refuse it,
    // before a window is ever run.
    EXPECT_THROW(Bare_t(), glo::Assert_t);
}

TEST_F(ProgressDialog, StartsInitializingAtItsTemplateSizeWithThePlainBar) {
    TestDlg_t dialog(0, false);
    RunWith(dialog, [&] {
        EXPECT_EQ(Text(dialog, tui::IdcLine1), L"");
        EXPECT_EQ(Text(dialog, tui::IdcLine2), L"Initializing...");
        EXPECT_EQ(Text(dialog, tui::IdcLine3), L"");
        EXPECT_EQ(Text(dialog, tui::IdcAbort), L"&Abort");
        // Abort, what the user can act on, has the focus; the bars are named
        // by the title, as it changes.
        EXPECT_EQ(dialog.GetWindow()->focusWidget(), Item(dialog, tui::IdcAbort));
        dialog.SetTitle(L"Sending to the card");
        for (const std::uint32_t bar : {tui::IdcProgressBar, tui::IdcIndefiniteBar}) {
            // Asked through the accessibility interface, as a screen reader would, and after the
            // title has changed, so a name fixed at start would fail.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(Item(dialog, bar))->text(QAccessible::Name),
                      QStringLiteral("Sending to the card"));
        }
        EXPECT_TRUE(Item(dialog, tui::IdcProgressBar)->isVisible());
        EXPECT_FALSE(Item(dialog, tui::IdcIndefiniteBar)->isVisible());
        // Never collapsed: the size it has is the one it started with.
        EXPECT_FALSE(dialog.IsCollapsed());
        const win::Rect_t rect = afx::GetWindowRect(dialog.GetWindow());
        EXPECT_EQ(rect, dialog.GetRememberedRect());
        // Compared as a ratio, since dialog units scale with the font: 249 / 57 is about 4.4.
        EXPECT_GT(rect.Width(), 4 * rect.Height());  // 249 × 57 units
        EXPECT_TRUE(dialog.HasSystemMenu());
    });
}

TEST_F(ProgressDialog, ButtonsAndKeysFollowTheCancelAndCompletionRules) {
    // The rows cover three ways to end. A user's cancel gives IdCancel and stops the worker; after
    // completion Escape or Enter gives IdOk and still stops it; the worker's own Close gives a
    // result by whether the job was finished and does not call StopWorker. With cancel disabled or
    // hidden, the dialog stays open even after completion.
    struct Case_t {
        const char* what;
        std::function<void(TestDlg_t&)> act;
        bool stillOpen;
        // Ignored for rows that stay open, whose run the helper ends with -2.
        int result;  // when it ended
        // How often the dialog must have called StopWorker by the time it has closed.
        int stops;
    };
    const std::vector<Case_t> cases = {
        {"Escape while running", [](TestDlg_t& d) { Press(d, Qt::Key_Escape); }, false, afx::IdCancel, 1},
        {"Abort while running",
         [](TestDlg_t& d) { qobject_cast<QPushButton*>(Item(d, tui::IdcAbort))->click(); }, false, afx::IdCancel, 1},
        {"Enter while running", [](TestDlg_t& d) { Press(d, Qt::Key_Return); }, true, 0, 0},
        {"Escape with cancel disabled",
         [](TestDlg_t& d) {
             d.DisableCancel();
             Press(d, Qt::Key_Escape);
         },
         true, 0, 0},
        {"the close box with cancel hidden",
         [](TestDlg_t& d) {
             d.HideCancel();
             d.GetWindow()->close();
         },
         true, 0, 0},
        {"the close box while running", [](TestDlg_t& d) { d.GetWindow()->close(); }, false, afx::IdCancel, 1},
        {"Escape after completion",
         [](TestDlg_t& d) {
             d.ShowComplete();
             Press(d, Qt::Key_Escape);
         },
         false, afx::IdOk, 1},
        {"Enter after completion",
         [](TestDlg_t& d) {
             d.ShowComplete();
             Press(d, Qt::Key_Return);
         },
         false, afx::IdOk, 1},
        {"Escape after completion with cancel disabled",
         [](TestDlg_t& d) {
             d.ShowComplete();
             d.DisableCancel();
             Press(d, Qt::Key_Escape);
         },
         true, 0, 0},
        {"the worker closes an unfinished dialog", [](TestDlg_t& d) { d.Close(); }, false, afx::IdCancel, 0},
        {"the worker closes a finished dialog",
         [](TestDlg_t& d) {
             d.ShowComplete();
             d.Close();
         },
         false, afx::IdOk, 0},
    };
    for (const Case_t& c : cases) {
        // A new dialog for each row, as completion and a disabled cancel would carry over to the
        // next one.
        TestDlg_t dialog(0, false);
        bool open = false;
        const int result = RunWith(dialog, [&] {
            c.act(dialog);
            // Read inside the script, because the helper closes a dialog left open as soon as the
            // script returns.
            open = IsOpen(dialog);
        });
        EXPECT_EQ(open, c.stillOpen) << c.what;
        if (!c.stillOpen) {
            EXPECT_EQ(result, c.result) << c.what;
        }
        // Checked after the modal run, so it also shows that ending the dialog from outside does
        // not stop the worker.
        EXPECT_EQ(dialog.stops, c.stops) << c.what;
    }
}

TEST_F(ProgressDialog, HidingAfterDisablingLeavesTheButtonDisabledInSight) {
    TestDlg_t dialog(0, false);
    RunWith(dialog, [&] {
        QWidget* abort = Item(dialog, tui::IdcAbort);
        // Disabling and hiding lead to one common state in which cancel is unavailable, and the
        // first of them decides how the button looks. HideCancel on a disabled button therefore
        // changes nothing.
        dialog.DisableCancel();
        EXPECT_FALSE(abort->isEnabled());
        EXPECT_FALSE(dialog.HasSystemMenu());
        dialog.HideCancel();
        EXPECT_TRUE(abort->isVisible());
        // Makes cancel available again, so that the next HideCancel does take the button out of
        // sight.
        dialog.EnableCancel();
        EXPECT_TRUE(abort->isEnabled());
        EXPECT_TRUE(dialog.HasSystemMenu());
        EXPECT_FALSE(dialog.IsCancelUnavailable());
        dialog.HideCancel();
        EXPECT_FALSE(abort->isVisible());
        EXPECT_TRUE(dialog.IsCancelUnavailable());
        dialog.ShowCancel();
        EXPECT_TRUE(abort->isVisible());
        EXPECT_FALSE(dialog.IsCancelUnavailable());
        dialog.ShowCancel();  // only while unavailable: nothing
        EXPECT_TRUE(abort->isVisible());
    });
}

TEST_F(ProgressDialog, CompletionTurnsAbortIntoAFocusedOk) {
    TestDlg_t dialog(0, false);
    RunWith(dialog, [&] {
        dialog.ShowComplete();
        // The control keeps its id; the text and the meaning of the button change.
        EXPECT_EQ(Text(dialog, tui::IdcAbort), L"OK");
        EXPECT_EQ(dialog.GetWindow()->focusWidget(), Item(dialog, tui::IdcAbort));
        EXPECT_TRUE(dialog.IsFinished());
    });
}

TEST_F(ProgressDialog, ItemsTextsTitleAndAMissingControl) {
    TestDlg_t dialog(0, false);
    RunWith(dialog, [&] {
        dialog.SetTitle(L"Writing the card");
        dialog.SetItemText(tui::IdcLine1, L"Slot 3: KSEA-KPDX.fpl");
        // The show commands follow the Windows ones: SwHide hides the control, and SwShowNormal
        // below brings it back.
        dialog.ShowItem(tui::IdcLine3, tui::SwHide);
        EXPECT_EQ(afx::GetWindowText(dialog.GetWindow()), L"Writing the card");
        EXPECT_EQ(Text(dialog, tui::IdcLine1), L"Slot 3: KSEA-KPDX.fpl");
        EXPECT_FALSE(Item(dialog, tui::IdcLine3)->isVisible());
        dialog.ShowItem(tui::IdcLine3, tui::SwShowNormal);
        EXPECT_TRUE(Item(dialog, tui::IdcLine3)->isVisible());
        try {
            dialog.SetItemText(1234, L"nowhere");
            ADD_FAILURE() << "no exception";
        } catch (const glo::Exception_t& e) {
            // The message names the missing control, which is what a worker gets to see when its
            // call fails.
            EXPECT_EQ(e.GetMessage(), L"Resource Id: 1234");
        }
        EXPECT_THROW(dialog.ShowItem(1234, tui::SwShow), glo::Exception_t);
        dialog.SetPosition(250);  // beyond the range: the end of the bar
        EXPECT_EQ(dialog.GetProgressBar()->value(), 100);
    });
}

TEST_F(ProgressDialog, TheBarsSwapBetweenKnownAndUnknownAmounts) {
    TestDlg_t indefinite(0, true);
    RunWith(indefinite, [&] {
        EXPECT_TRUE(Item(indefinite, tui::IdcIndefiniteBar)->isVisible());
        EXPECT_FALSE(Item(indefinite, tui::IdcProgressBar)->isVisible());
        EXPECT_TRUE(indefinite.GetIndefiniteBar().IsRunning());
        // A known amount ends the indefinite mode by itself: the animation stops and the bars
        // change places, without a call to StopIndefinite.
        indefinite.SetPosition(30);
        EXPECT_FALSE(indefinite.IsIndefinite());
        EXPECT_FALSE(indefinite.GetIndefiniteBar().IsRunning());
        EXPECT_FALSE(Item(indefinite, tui::IdcIndefiniteBar)->isVisible());
        EXPECT_TRUE(Item(indefinite, tui::IdcProgressBar)->isVisible());
        EXPECT_EQ(indefinite.GetProgressBar()->value(), 30);
        // Hiding and showing act on the plain bar now that the dialog is out of the indefinite
        // mode.
        indefinite.HideProgressBar();
        EXPECT_FALSE(Item(indefinite, tui::IdcProgressBar)->isVisible());
        indefinite.ShowProgressBar();
        EXPECT_TRUE(Item(indefinite, tui::IdcProgressBar)->isVisible());
    });

    TestDlg_t plain(0, false);
    RunWith(plain, [&] {
        plain.GetIndefiniteBar().SetRunning(false);
        plain.StopIndefinite();  // not indefinite: nothing
        EXPECT_FALSE(plain.IsIndefinite());
        EXPECT_TRUE(Item(plain, tui::IdcProgressBar)->isVisible());
        plain.StartIndefinite();
        EXPECT_TRUE(plain.IsIndefinite());
        EXPECT_TRUE(plain.GetIndefiniteBar().IsRunning());
        EXPECT_TRUE(Item(plain, tui::IdcIndefiniteBar)->isVisible());
        EXPECT_FALSE(Item(plain, tui::IdcProgressBar)->isVisible());
        // Halts the animation but does not leave the mode, so IsIndefinite stays true. In the
        // first half of this test it was SetPosition that left it.
        plain.StopIndefinite();
        EXPECT_FALSE(plain.GetIndefiniteBar().IsRunning());
        EXPECT_TRUE(plain.IsIndefinite());
    });
}

// ------------------------------------------------------------ show delay

constexpr std::uint32_t kLongDelay = 3600 * 1000;  // the tests end it themselves

// A window the dialog belongs to, at a known place.
struct Owner_t {
    Owner_t() {
        // Spans x from 100 to 700 and y from 80 to 480, the rectangle that the centring test
        // expects as its base. It has to be shown to count as a window in place.
        window.setGeometry(100, 80, 600, 400);
        window.show();
    }
    QWidget window;
};

TEST_F(ProgressDialog, WithAShowDelayTheDialogStartsCollapsed) {
    Owner_t owner;
    TestDlg_t dialog(kLongDelay, false, &owner.window);
    RunWith(dialog, [&] {
        EXPECT_TRUE(dialog.IsCollapsed());
        // Collapsed means shrunk to an empty rectangle at the origin; the real size is kept in the
        // remembered rectangle for the moment the dialog is shown.
        EXPECT_EQ(afx::GetWindowRect(dialog.GetWindow()), (win::Rect_t{0, 0, 0, 0}));
        EXPECT_GT(dialog.GetRememberedRect().Width(), 0);
        // OnTimer must look at the id, or any timer of the window would open the dialog early.
        dialog.FireTimer(7);  // another timer: nothing
        EXPECT_TRUE(dialog.IsCollapsed());
    });
}

TEST_F(ProgressDialog, WhenTheDelayEndsARunningJobIsShownCentredWhateverItsPosition) {
    // Includes 100, so a job that has reached the end of the bar but is not marked complete is
    // still shown.
    for (const std::uint32_t position : {40u, 60u, 100u}) {
        Owner_t owner;
        TestDlg_t dialog(kLongDelay, false, &owner.window);
        RunWith(dialog, [&] {
            dialog.SetPosition(position);
            // Stands in for the end of the hour-long delay, which cannot run out during the test.
            dialog.FireTimer(tui::ProgressDlg_t::ShowDelayTimer);
            EXPECT_FALSE(dialog.IsCollapsed()) << position;
            const win::Rect_t remembered = dialog.GetRememberedRect();
            // The size comes from the remembered rectangle, as the window itself was empty until
            // now, and the place comes from the owner's area.
            EXPECT_EQ(afx::GetWindowRect(dialog.GetWindow()),
                      afx::CenteredRect(win::Rect_t{100, 80, 700, 480}, remembered.Width(), remembered.Height()))
                << position;
            // The timer is gone: firing again changes nothing.
            dialog.Collapse();
            dialog.FireTimer(tui::ProgressDlg_t::ShowDelayTimer);
            EXPECT_TRUE(dialog.IsCollapsed());
        });
    }
}

TEST_F(ProgressDialog, ADialogOfNoWindowIsShownOnTheScreenAndCannotCentreOnAParent) {
    TestDlg_t dialog(kLongDelay, true);
    RunWith(dialog, [&] {
        // A failed assertion returns from the script alone; the helper then still ends the dialog,
        // so the test does not hang.
        ASSERT_EQ(dialog.GetParentWindow(), nullptr);
        dialog.FireTimer(tui::ProgressDlg_t::ShowDelayTimer);
        EXPECT_FALSE(dialog.IsCollapsed());
        // Only the width is compared, because the place depends on the screen the test runs on.
        EXPECT_EQ(afx::GetWindowRect(dialog.GetWindow()).Width(), dialog.GetRememberedRect().Width());
        // Without a parent the explicit request is refused, whereas the timer above manages
        // without one.
        EXPECT_THROW(dialog.CenterOnParent(), glo::Assert_t);
    });
}

// --------------------------------------------------------- from a worker

struct Job_t {
    std::wstring failure;
    std::uint32_t answer = 0;
    bool shownWhenAsked = false;
};

std::uint32_t Copy(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<Job_t>();
    // The dialog answers under its class with the number 1, so a worker needs nothing but the
    // context to reach it.
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    dialog.SetTitle(L"Copying");
    dialog.SetItemText(tui::IdcLine1, L"KSEA-KPDX.fpl");
    dialog.SetPosition(40);
    try {
        // The call fails on the GUI thread, and the exception arrives with its message intact. The
        // dialog stays usable, as ShowComplete afterwards shows.
        dialog.SetItemText(9999, L"no such line");
    } catch (const glo::Exception_t& e) {
        job->failure = e.GetMessage();  // raised on the dialog's thread, arrives here
    }
    dialog.ShowComplete();
    return 0;
}

TEST_F(ProgressDialog, AWorkerDrivesTheDialogThroughTheProxies) {
    TestDlg_t dialog(0, false);
    const auto job = std::make_shared<Job_t>();
    // Set before the dialog runs, because the worker is started from OnInitDialog.
    dialog.work = &Copy;
    dialog.job = job;
    // The script runs after the worker's last call has been served, so it sees the final state.
    // Position 40 is still in place, as completing does not move the bar.
    const int result = RunUntilWorkerEnds(dialog, [&] {
        EXPECT_EQ(afx::GetWindowText(dialog.GetWindow()), L"Copying");
        EXPECT_EQ(Text(dialog, tui::IdcLine1), L"KSEA-KPDX.fpl");
        EXPECT_EQ(dialog.GetProgressBar()->value(), 40);
        EXPECT_EQ(Text(dialog, tui::IdcAbort), L"OK");
        Press(dialog, Qt::Key_Return);  // the focused OK button
    });
    // IdOk rather than -2 shows that the key closed the dialog and not the helper.
    EXPECT_EQ(result, afx::IdOk);
    EXPECT_EQ(job->failure, L"Resource Id: 9999");
}

// Presses a button of each message box and notes whether the progress dialog
// could be seen at that moment.
class User_t {
public:
    // Keeps a reference to the dialog, which must therefore be declared before the user.
    User_t(const TestDlg_t& dialog, QMessageBox::StandardButton press) : m_dialog(dialog), m_press(press) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }
    int answered = 0;
    bool dialogSeen = false;

private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible()) {
                // Looked up before the click, while the question is still open. Both the flag and
                // the real width are checked, since a collapsed window has a width of 0.
                dialogSeen = !m_dialog.IsCollapsed() && m_dialog.GetWindow()->width() > 0;
                ++answered;
                box->button(m_press)->click();
            }
        }
    }

    const TestDlg_t& m_dialog;
    QMessageBox::StandardButton m_press;
    QTimer m_timer;
};

std::uint32_t Ask(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<Job_t>();
    tui::ProxyMessageBox_t box(dio::RemoteReference_t({dio::MessageBoxClass, 1}, context.GetAccessPoint()));
    // Blocks the worker until the user has pressed a button, so the job holds the answer by the
    // time the thread ends.
    job->answer = box.Show(L"Erase the card?", tui::MbYesNo | tui::MbIconQuestion, 0);
    return 0;
}

TEST_F(ProgressDialog, ACollapsedDialogIsShownBeforeItAsksTheUser) {
    Owner_t owner;
    // With this delay the timer cannot have shown the dialog, so if it is in sight, the question
    // brought it there.
    TestDlg_t dialog(kLongDelay, false, &owner.window);
    const auto job = std::make_shared<Job_t>();
    dialog.work = &Ask;
    dialog.job = job;
    User_t user(dialog, QMessageBox::No);
    // The empty script leaves the dialog open, and the helper ends it once the worker is done.
    RunUntilWorkerEnds(dialog, [] {});
    EXPECT_EQ(user.answered, 1);
    EXPECT_TRUE(user.dialogSeen);
    EXPECT_EQ(job->answer, tui::IdNo);
}

std::uint32_t Fail(thr::UIThreadContext_t& context) {
    const dio::RemoteReference_t fatal({dio::FatalDialogClass, 1}, context.GetAccessPoint());
    try {
        // Thrown for real so that the report carries an exception with a source file, a message
        // and the sub id "42" that the test can look for.
        throw glo::Exception_t(__FILE__, __LINE__, L"the card went away", "42");
    } catch (const glo::Exception_t& e) {
        // Building the proxy from the exception is what sends the report; the object is not used
        // afterwards.
        err::ProxyFatalDialog_t report(fatal, e);
    }
    return 0;
}

TEST_F(ProgressDialog, AWorkersFailureReachesTheFatalDialogWithTheDialogInSight) {
    Owner_t owner;
    TestDlg_t dialog(kLongDelay, false, &owner.window);
    dialog.work = &Fail;
    // Checked in the script, while the dialog is still running: the failure must have opened it
    // long before its delay was over.
    RunUntilWorkerEnds(dialog, [&] { EXPECT_FALSE(dialog.IsCollapsed()); });
    const std::vector<tui::test::FatalReport_t> reports = dialog.reports->Get();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, L"the card went away");
    EXPECT_EQ(reports[0].subId, "42");
    // __FILE__ may carry a path that differs between builds, so just the end is compared.
    EXPECT_TRUE(reports[0].sourceFile.ends_with("TUI_ProgressDlgTest.cpp"));
}

TEST_F(ProgressDialog, AFailingHandlerIsReportedAndTheDialogGoesOn) {
    TestDlg_t dialog(0, false);
    bool open = false;
    RunWith(dialog, [&] {
        // Guarded catches what the handler throws and passes it to the fatal dialog, so the
        // exception does not travel on into Qt's event loop.
        dialog.Guarded([] { throw glo::Exception_t(__FILE__, __LINE__, L"paint failed"); });
        open = IsOpen(dialog);
    });
    EXPECT_TRUE(open);
    ASSERT_EQ(dialog.reports->Get().size(), 1u);
    EXPECT_EQ(dialog.reports->Get()[0].message, L"paint failed");
}

// ------------------------------------------------------- indefinite bar

TEST(IndefiniteStripes, StripesOf13PixelsEvery26StartingLeftOfTheBar) {
    // The arguments are left, top, width, height and step. Each stripe is drawn as 13 slanted
    // lines, one for each pixel of its width.
    const std::vector<tui::impl::StripeLine_t> lines = tui::impl::IndefiniteStripes(0, 0, 100, 10, 0);
    // 100 / 26 is 3 in whole numbers, so 5 stripes give 65 lines. The two extra ones cover the
    // slant and the shift at both ends.
    ASSERT_EQ(lines.size(), 5u * 13u);  // 100 / 26 + 2 stripes
    // The first line starts at step - 25 and moves right by the bar's height, here 10, on its way
    // down: from -25 to -15.
    EXPECT_EQ(lines.front(), (tui::impl::StripeLine_t{-25, 0, -15, 10}));
    EXPECT_EQ(lines[12], (tui::impl::StripeLine_t{-13, 0, -3, 10}));
    EXPECT_EQ(lines[13], (tui::impl::StripeLine_t{1, 0, 11, 10}));
    // The last stripe starts at -25 + 4 * 26 = 79, and its thirteenth line at 79 + 12 = 91.
    EXPECT_EQ(lines.back(), (tui::impl::StripeLine_t{91, 0, 101, 10}));
    // At the last step, 25, the first line has reached the left edge: 5 + 25 - 25 = 5. Step 0 then
    // continues the pattern without a jump, as the stripes repeat every 26 pixels.
    const std::vector<tui::impl::StripeLine_t> moved = tui::impl::IndefiniteStripes(5, 2, 100, 10, 25);
    EXPECT_EQ(moved.front(), (tui::impl::StripeLine_t{5, 2, 15, 12}));
}

TEST_F(ProgressDialog, TheIndefiniteBarPaintsMovingStripes) {
    TestDlg_t dialog(0, true);
    RunWith(dialog, [&] {
        QWidget* bar = Item(dialog, tui::IdcIndefiniteBar);
        tui::IndefiniteProgressCtrl_t& control = dialog.GetIndefiniteBar();
        // Wait for the animation to come round to step 0 and then to 1.
        const QColor stripe = QApplication::palette().color(QPalette::Highlight);
        for (const int step : {0, 1}) {
            while (control.GetStep() != step) {
                // Sleeps until an event arrives, and the animation's own timer supplies them. The
                // step is checked after each round.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            // No events are handled between reaching the step and this grab, so the picture
            // belongs to that step.
            const QImage picture = bar->grab().toImage();
            // At the top row stripes cover x = step - 25 .. step - 13 and 26 further on.
            EXPECT_EQ(picture.pixelColor(1 + step, 0), stripe) << step;
            EXPECT_EQ(picture.pixelColor(13 + step, 0), stripe) << step;
            EXPECT_NE(picture.pixelColor(14 + step, 0), stripe) << step;
            EXPECT_NE(picture.pixelColor(step, 0), stripe) << step;
        }
        control.SetRunning(false);
        const int stopped = control.GetStep();
        QTimer later;
        bool waited = false;
        later.singleShot(100, [&] { waited = true; });
        // Events keep being handled during the wait, so an animation that was still running would
        // get its ticks and move the step.
        while (!waited) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        EXPECT_EQ(control.GetStep(), stopped);  // the picture stands still
    });
}

}  // namespace
