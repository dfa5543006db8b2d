// Message boxes asked from a worker: the bytes of the call, its dispatch, a
// recording box behind a headless window, and the real box under Qt.

#include "DIO_LocalAccessPoint.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "THR_UIThread.h"
#include "TUI_CallWindow.h"
#include "TUI_MessageBox.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_ProxyMessageBox.h"
#include "TUI_ProxyProgressDlg.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_TestApplication.h"
#include "WIN_Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Both ends must use this same id: the side registers its dispatcher under it, and the workers'
// proxies address their calls to it.
const dio::ObjectId_t kBoxId{dio::MessageBoxClass, 1};

// Keeps the bytes of each call and its reply on the way to the next point.
class Tap_t : public dio::AccessPointIntf_t {
public:
    // Holds a reference, not a copy, so the next access point must outlive the tap.
    explicit Tap_t(dio::AccessPointIntf_t& next) : m_next(next) {}
    glo::AutoPtr_t<dio::AccessPointIntf_t> Clone() const override {
        // A clone shares the next point but starts with empty records, so calls made through it
        // would not show up in this tap's vectors.
        return glo::AutoPtr_t<dio::AccessPointIntf_t>(new Tap_t(m_next));
    }
    void Call(dio::Stack_t& stack) override {
        // The bytes are copied before the call goes on, because the same stack comes back holding
        // the reply in place of the arguments. If the next point throws, the call is kept and no
        // reply is added for it.
        calls.push_back(stack.GetBytes());
        m_next.Call(stack);
        replies.push_back(stack.GetBytes());
    }
    std::vector<Bytes_t> calls;
    std::vector<Bytes_t> replies;

private:
    dio::AccessPointIntf_t& m_next;
};

// The UI side of a message box: the box registered and served.
template <typename Box>
struct BoxSide_t {
    // The members are already built here, in the order they are declared: the box before the
    // reference that takes its address, the access point before the server that takes its address.
    // Reordering them would hand out addresses of objects not yet constructed.
    BoxSide_t() { local.Register(kBoxId, &reference); }
    // Runs on whichever thread pumps the window's messages, which is how a call from a worker ends
    // up on the box's own thread. Messages other than the call message are ignored.
    void Serve(std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }

    Box box;
    tui::MessageBoxRef_t reference{&box};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
};

// The class name lies on the stack backwards, its terminating zero first, in one byte per
// character. The object number 1 follows as four bytes, lowest first, which makes 1 + 15 + 4 = 20
// bytes.
const Bytes_t kBoxIdBytes = {0, 's', 's', 'a', 'l', 'C', 'x', 'o', 'B', 'e', 'g', 'a', 's', 's', 'e', 'M', 1, 0, 0, 0};

// Joins the fields in the order given, so an expected stack can be written one field at a time,
// from the first value pushed to the last.
Bytes_t Concat(std::initializer_list<Bytes_t> parts) {
    Bytes_t all;
    for (const Bytes_t& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The three flags combine to 0x134, which is why the type travels as the bytes 0x34, 0x01, 0, 0.
// The second button of a yes/no box is No, so No is the default.
constexpr std::uint32_t kAskType = tui::MbYesNo | tui::MbIconExclamation | tui::MbDefButton2;

// No thread or window takes part: the proxy's call goes through the tap straight into the local
// access point and returns on this thread.
TEST(ProxyMessageBox, ShowTravelsByteForByteAndBringsTheButtonBack) {
    BoxSide_t<tui::test::RecordingMessageBox_t> side;
    side.box.AddAnswer(tui::IdNo);
    const auto tap = std::make_shared<Tap_t>(side.local);
    tui::ProxyMessageBox_t proxy(dio::RemoteReference_t(kBoxId, tap));

    EXPECT_EQ(proxy.Show(L"Ok?", kAskType, 0), tui::IdNo);
    // Arguments are pushed in order, so the text lies lowest and the object id on top. Within the
    // text the 16-bit units run backwards, terminator first, while each unit keeps its low byte
    // first.
    EXPECT_EQ(tap->calls[0], Concat({{0, 0, '?', 0, 'k', 0, 'O', 0},  // text
                                     {0x34, 0x01, 0, 0},              // type
                                     {0, 0, 0, 0},                    // help id
                                     {0, 0, 0, 0},                    // method 0
                                     kBoxIdBytes}));
    // In the reply the arguments are gone and the result 7, IdNo, lies at the bottom, below a zero
    // word and the object id.
    EXPECT_EQ(tap->replies[0], Concat({{7, 0, 0, 0}, {0, 0, 0, 0}, kBoxIdBytes}));
    // The last field tells the two ways of asking apart: true for Show, false for ShowNoReply.
    EXPECT_EQ(side.box.GetAsked(), (std::vector<tui::test::AskedBox_t>{{L"Ok?", kAskType, 0, true}}));
}

TEST(MessageBoxRef, RefusesAnUnknownMethod) {
    // The dispatcher is called directly here, without proxy or access point, so the stack built
    // below ends with the method number and carries no object id.
    BoxSide_t<tui::test::RecordingMessageBox_t> side;
    dio::Stack_t stack;
    stack.PushText(std::wstring(L"x"));
    stack.PushValue<std::uint32_t>(0);
    stack.PushValue<std::uint32_t>(0);
    // The arguments are well formed for Show, so the method number 2 is the one thing left to
    // refuse.
    stack.PushValue<std::uint32_t>(2);
    // Caught by hand rather than with EXPECT_THROW because the source file matters: it shows that
    // the dispatcher itself refused, and not some lower layer such as the stack.
    try {
        side.reference.Invoke(stack);
        FAIL() << "no exception";
    } catch (const dio::Exception_t& e) {
        EXPECT_TRUE(std::string(e.GetFile()).ends_with("TUI_MessageBoxRef.cpp")) << e.GetFile();
    }
    // The refusal has to come before the box is touched.
    EXPECT_TRUE(side.box.GetAsked().empty());
}

struct AskJob_t {
    // Written by the worker and read by the test after the thread has ended, so it needs no lock.
    std::vector<std::uint32_t> answers;
};

// Each Show blocks until its answer is back, so the second question is not put before the first is
// answered and the answers line up with the questions.
std::uint32_t AskTwice(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<AskJob_t>();
    // The context's access point leads to the window the thread was created with, while the id
    // picks the object behind it.
    tui::ProxyMessageBox_t box(dio::RemoteReference_t(kBoxId, context.GetAccessPoint()));
    job->answers.push_back(box.Show(L"Erase the card?", kAskType, 0));
    job->answers.push_back(box.Show(L"Really?", tui::MbOkCancel | tui::MbIconQuestion, 0));
    return 0;
}

TEST(ProxyMessageBox, AWorkerAsksAndTheHeadlessWindowAnswers) {
    BoxSide_t<tui::test::RecordingMessageBox_t> side;
    side.box.AddAnswer(tui::IdYes);
    side.box.AddAnswer(tui::IdCancel);
    // The handler captures the side by reference, so the side is declared first and outlives the
    // loop.
    dio::ServerLoop_t loop([&](std::uint32_t m, dio::Stack_t* s, const win::Handle_t* e) { side.Serve(m, s, e); });
    const auto job = std::make_shared<AskJob_t>();
    thr::UIThread_t thread(&AskTwice, loop.GetWindow(), dio::CallMessage, job);
    // The worker is blocked inside Show until this thread serves its call. A plain wait on the
    // thread handle here would leave both waiting for each other.
    loop.RunUntil(thread.GetHandle());
    EXPECT_EQ(job->answers, (std::vector<std::uint32_t>{tui::IdYes, tui::IdCancel}));
    EXPECT_EQ(side.box.GetAsked().size(), 2u);
}

std::uint32_t TellWithoutWaiting(thr::UIThreadContext_t& context) {
    tui::ProxyMessageBox_t box(dio::RemoteReference_t(kBoxId, context.GetAccessPoint()));
    // Returns once the call is on its way. The thread may then end with the call still unserved,
    // so the posted call must not depend on anything the worker owns.
    box.ShowNoReply(L"Done.", tui::MbIconInformation, 0);
    return 0;
}

TEST(ProxyMessageBox, ShowNoReplyIsOneWayAndDoesNotWait) {
    BoxSide_t<tui::test::RecordingMessageBox_t> side;
    dio::ServerLoop_t loop([&](std::uint32_t m, dio::Stack_t* s, const win::Handle_t* e) { side.Serve(m, s, e); });
    {
        // The inner block destroys the thread object before the call is served, which checks that
        // the queued call outlives its sender.
        thr::UIThread_t thread(&TellWithoutWaiting, loop.GetWindow(), dio::CallMessage, nullptr);
        // The worker ends although nobody has served its call yet.
        EXPECT_EQ(win::WaitForSingle(thread.GetHandle(), win::Infinite), win::WaitObject0);
    }
    EXPECT_TRUE(side.box.GetAsked().empty());
    // A timeout of 0 is enough: the worker has ended, so its call must already be waiting in the
    // queue.
    EXPECT_TRUE(loop.ServeOne(0));
    EXPECT_EQ(side.box.GetAsked(), (std::vector<tui::test::AskedBox_t>{{L"Done.", tui::MbIconInformation, 0, false}}));
}

// ---------------------------------------------------------------- under Qt

// What a shown box looked like.
struct SeenBox_t {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Stays NoButton when the box has no default button.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// The user: presses a button on each message box that appears.
class User_t {
public:
    // Takes one press for each box expected, in order of appearance. Each must be a button that
    // its box has, since QMessageBox::button returns null for one it lacks.
    explicit User_t(std::vector<QMessageBox::StandardButton> presses) : m_presses(std::move(presses)) {
        // The box's modal loop still delivers timer events, so the user can act while Show blocks
        // the same thread.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }
    const std::vector<SeenBox_t>& GetSeen() const { return m_seen; }

private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Once the presses are used up, further boxes are left alone; pressing on would index
            // past the end of the list.
            if (box == nullptr || !box->isVisible() || m_seen.size() >= m_presses.size()) {
                continue;
            }
            QAbstractButton* byDefault = box->defaultButton();
            // Recorded before the click, because the click ends the box.
            m_seen.push_back({box->text(), box->icon(), box->standardButtons(),
                              byDefault ? box->standardButton(byDefault) : QMessageBox::NoButton});
            // The entry was just added, so the first box makes the size 1 and takes press 0.
            box->button(m_presses[m_seen.size() - 1])->click();
        }
    }

    std::vector<QMessageBox::StandardButton> m_presses;
    std::vector<SeenBox_t> m_seen;
    QTimer m_timer;
};

class QtMessageBox : public testing::Test {
protected:
    // Widgets need a QApplication, so it is made before the first test of the suite runs.
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
};

TEST_F(QtMessageBox, AWorkerAsksAndTheUserAnswersOnTheGuiThread) {
    BoxSide_t<tui::MessageBox_t> side;
    tui::CallWindow_t window([&](std::uint32_t m, dio::Stack_t* s, const win::Handle_t* e) { side.Serve(m, s, e); });
    User_t user({QMessageBox::Yes, QMessageBox::Cancel});
    const auto job = std::make_shared<AskJob_t>();
    thr::UIThread_t thread(&AskTwice, window.GetHandle(), dio::CallMessage, job);
    // Runs Qt's loop instead of waiting on the handle, since both the worker's calls and the
    // user's timer are delivered by it.
    tui::test::RunEventLoopUntil(thread.GetHandle());

    EXPECT_EQ(job->answers, (std::vector<std::uint32_t>{tui::IdYes, tui::IdCancel}));
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(user.GetSeen().size(), 2u);
    const SeenBox_t& first = user.GetSeen()[0];
    EXPECT_EQ(first.text, QString("Erase the card?"));
    EXPECT_EQ(first.icon, QMessageBox::Warning);
    EXPECT_EQ(first.buttons, QMessageBox::Yes | QMessageBox::No);
    // MbDefButton2 in the type selects the second button, No.
    EXPECT_EQ(first.defaultButton, QMessageBox::No);
    const SeenBox_t& second = user.GetSeen()[1];
    EXPECT_EQ(second.icon, QMessageBox::Question);
    EXPECT_EQ(second.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // The second question names no default button, so the first one, Ok, gets it.
    EXPECT_EQ(second.defaultButton, QMessageBox::Ok);
}

TEST_F(QtMessageBox, ShowNoReplyShowsTheSameBoxAsShow) {
    tui::MessageBox_t box;
    User_t user({QMessageBox::No, QMessageBox::No});
    EXPECT_EQ(box.Show(L"Keep the file?", kAskType, 0), tui::IdNo);
    box.ShowNoReply(L"Keep the file?", kAskType, 0);
    // No event loop runs between ShowNoReply and this line, so the second box must have been shown
    // and pressed inside the call: used directly, ShowNoReply is modal as well.
    ASSERT_EQ(user.GetSeen().size(), 2u);
    EXPECT_EQ(user.GetSeen()[0].text, user.GetSeen()[1].text);
    EXPECT_EQ(user.GetSeen()[0].icon, user.GetSeen()[1].icon);
    EXPECT_EQ(user.GetSeen()[0].buttons, user.GetSeen()[1].buttons);
    EXPECT_EQ(user.GetSeen()[0].defaultButton, user.GetSeen()[1].defaultButton);
}

TEST_F(QtMessageBox, TheBoxRefusesAThreadOtherThanTheGuiThread) {
    tui::MessageBox_t box;
    bool refused = false;
    // The exception is caught inside the thread, as one that leaves a std::thread's function
    // terminates the program.
    std::thread other([&] {
        try {
            box.Show(L"From the wrong thread", tui::MbOk, 0);
        } catch (const glo::Assert_t&) {
            refused = true;
        }
    });
    // The join also makes the plain bool fit to read here.
    other.join();
    EXPECT_TRUE(refused);
}

// Shared by two workers: one sets raised, the other sets gone.
struct FailJob_t {
    bool raised = false;
    bool gone = false;
};

std::uint32_t CallAnUnregisteredDialog(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<FailJob_t>();
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    try {
        // No dialog is registered under this id, so the lookup fails on the GUI thread and the
        // exception is raised again here, out of the worker's own call.
        dialog.SetPosition(10);
    } catch (const dio::Exception_t&) {
        job->raised = true;
    }
    return 0;
}

TEST_F(QtMessageBox, AFailureWhileServedReachesTheWorkerNotTheEventLoop) {
    BoxSide_t<tui::MessageBox_t> side;  // serves message boxes only
    tui::CallWindow_t window([&](std::uint32_t m, dio::Stack_t* s, const win::Handle_t* e) { side.Serve(m, s, e); });
    const auto job = std::make_shared<FailJob_t>();
    thr::UIThread_t thread(&CallAnUnregisteredDialog, window.GetHandle(), dio::CallMessage, job);
    // The failure happens inside a handler run by Qt's loop. It has to be caught there and sent
    // back as the reply, or the worker would stay blocked and this loop would not end.
    tui::test::RunEventLoopUntil(thread.GetHandle());
    EXPECT_TRUE(job->raised);
}

std::uint32_t AskAWindowThatGoes(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<FailJob_t>();
    tui::ProxyMessageBox_t box(dio::RemoteReference_t(kBoxId, context.GetAccessPoint()));
    try {
        box.Show(L"Anyone there?", tui::MbOk, 0);
    } catch (const dio::WindowsError_t& e) {
        // Only the code for an invalid window handle counts. Any other Windows error leaves gone
        // false and fails the test.
        job->gone = e.GetCode() == dio::ErrorInvalidWindowHandle;
    }
    return 0;
}

TEST_F(QtMessageBox, AWorkerAskingAWindowThatIsDestroyedIsReleased) {
    BoxSide_t<tui::MessageBox_t> side;
    const auto job = std::make_shared<FailJob_t>();
    // Held by pointer so that the test can destroy it while the worker is still running.
    auto window = std::make_unique<tui::CallWindow_t>(
        [&](std::uint32_t m, dio::Stack_t* s, const win::Handle_t* e) { side.Serve(m, s, e); });
    thr::UIThread_t thread(&AskAWindowThatGoes, window->GetHandle(), dio::CallMessage, job);
    // The window goes without serving anything: whether the worker posted
    // before or after, its call fails and it ends.
    window.reset();
    // A blocking wait works here, unlike in the tests above, because no call is left that this
    // thread would have to serve.
    EXPECT_EQ(win::WaitForSingle(thread.GetHandle(), win::Infinite), win::WaitObject0);
    EXPECT_TRUE(job->gone);
    QCoreApplication::processEvents();  // nothing is left for the dropped window
}

}  // namespace

// What the user reads of a box: the words of its label as drawn, and whether
// the box with its buttons lies within the screen.
struct ReadBox_t {
    // If no box is seen, the label stays empty and onScreen stays false, which the callers' checks
    // would catch.
    QString label;
    Qt::TextFormat format = Qt::AutoText;
    bool onScreen = false;
};

// Show blocks until the timer's handler has read the box and pressed OK, so the handler may safely
// refer to this function's locals.
ReadBox_t ReadAndClose(const std::wstring& text) {
    ReadBox_t read;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) {
                continue;
            }
            // Qt gives the text label of its message boxes this object name; the displayed text is
            // read from there and not from the box's text property.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            read.label = label->text();
            read.format = label->textFormat();
            const QRect screen = box->screen()->availableGeometry();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            // The button sits inside a child of the box, so its corner is mapped into the box's
            // coordinates before the comparison.
            const QRect okArea(ok->mapTo(box, QPoint(0, 0)), ok->size());
            // Three things must hold: the framed window fits the usable screen area, the whole OK
            // button lies within the box, and the label is at least as wide as it needs to be, so
            // no word is cut off.
            read.onScreen = screen.contains(box->frameGeometry()) && box->rect().contains(okArea) &&
                            label->minimumSizeHint().width() <= label->width();
            ok->click();
        }
    });
    look.start(5);
    tui::MessageBox_t().Show(text, tui::MbOk | tui::MbIconExclamation, 0);
    return read;
}

// Names in a message are the user's: a plan called "a<b>c|%1$@.fpl" is shown
// exactly as written, and a name too wide for the screen breaks within it.
TEST_F(QtMessageBox, NamesAreShownAsWrittenAndWithinTheScreen) {
    // Holds tags, an ampersand and a placeholder pattern, each of which would come out changed if
    // the text were taken as markup or as a format string.
    const std::wstring marked = L"The flight plan a<b>c|%1$@ & <i>d</i>.fpl holds characters the card cannot hold: \"<\" \">\"";
    const ReadBox_t plain = ReadAndClose(marked);
    EXPECT_EQ(plain.format, Qt::PlainText);
    EXPECT_EQ(plain.label, QString::fromStdWString(marked));

    // An unbroken run of 200 letters gives word wrapping no place to break.
    const std::wstring name(200, L'n');
    const std::wstring longName = L"The file /home/pilot/" + name + L"end.fpl could not be read.";
    const ReadBox_t wide = ReadAndClose(longName);
    // Only where it must break does the name carry a zero-width space.
    EXPECT_NE(wide.label, QString::fromStdWString(longName));
    // With the zero-width spaces taken out the text must be the original again, so they are the
    // only change. The copy is needed because remove works in place.
    EXPECT_EQ(QString(wide.label).remove(QChar(0x200B)), QString::fromStdWString(longName));
    EXPECT_TRUE(wide.onScreen);
}
