// unity: alone (file-local names that another source of its target defines too)
// The progress dialog's calls from a worker: their bytes on the stack, their
// dispatch on the UI side, and a worker driving a dialog served by a headless
// window.

#include "DIO_LocalAccessPoint.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "THR_Progress.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_ProxyProgressDlg.h"
#include "TUI_RecordingProgressDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// The recording dialog is registered under this id and the proxies address it, so both sides have
// to agree on it.
const dio::ObjectId_t kDialogId{dio::ProgressDlgClass, 1};

// Passes calls on to the next access point and keeps the bytes of each call
// and of its reply.
class Tap_t : public dio::AccessPointIntf_t {
public:
    explicit Tap_t(dio::AccessPointIntf_t& next) : m_next(next) {}
    glo::AutoPtr_t<dio::AccessPointIntf_t> Clone() const override {
        // The copy forwards to the same point but begins with no records of its own.
        return glo::AutoPtr_t<dio::AccessPointIntf_t>(new Tap_t(m_next));
    }
    void Call(dio::Stack_t& stack) override {
        // Taken before forwarding, since the callee works on this very stack and leaves the reply
        // in it. A call that throws therefore has no matching entry in replies.
        calls.push_back(stack.GetBytes());
        m_next.Call(stack);
        replies.push_back(stack.GetBytes());
    }

    std::vector<Bytes_t> calls;
    std::vector<Bytes_t> replies;

private:
    dio::AccessPointIntf_t& m_next;
};

// The dialog's side: the recording dialog registered at a local access point.
struct DialogSide_t {
    // Runs after the members below are built. The dialog must stay declared before the reference,
    // which is given its address.
    DialogSide_t() { local.Register(kDialogId, &reference); }

    tui::test::RecordingProgressDlg_t dialog;
    tui::ProgressDlgRef_t reference{&dialog};
    dio::LocalAccessPoint_t local;
};

// Ties proxy, tap and dialog together on one thread. The order of the members matters: the tap
// refers to the side's access point and the proxy is built from the tap.
struct Tapped_t {
    DialogSide_t side;
    std::shared_ptr<Tap_t> tap = std::make_shared<Tap_t>(side.local);
    tui::ProxyProgressDlg_t proxy{dio::RemoteReference_t(kDialogId, tap)};
};

Bytes_t Concat(std::initializer_list<Bytes_t> parts) {
    Bytes_t all;
    for (const Bytes_t& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The class name backwards behind its terminating zero, then the object number 1 with its low byte
// first: 1 + 16 + 4 = 21 bytes.
const Bytes_t kDialogIdBytes = {0,   's', 's', 'a', 'l', 'C', 'g', 'l', 'D', 's',
                                's', 'e', 'r', 'g', 'o', 'r', 'P', 1,   0,   0,   0};

TEST(ProxyProgressDlg, SetItemTextTravelsByteForByte) {
    Tapped_t t;
    t.proxy.SetItemText(5881, L"Hi");
    ASSERT_EQ(t.tap->calls.size(), 1u);
    // 5881 is 0x16F9, hence the bytes F9, 16, 0, 0. The id is pushed before the text and so lies
    // below it.
    EXPECT_EQ(t.tap->calls[0], Concat({{0xF9, 0x16, 0, 0},       // control id 5881
                                       {0, 0, 'i', 0, 'H', 0},   // the text, terminator first
                                       {0, 0, 0, 0},             // method 0
                                       kDialogIdBytes}));
    // A call without a result brings back just a zero word and the object id; both arguments have
    // been consumed.
    EXPECT_EQ(t.tap->replies[0], Concat({{0, 0, 0, 0}, kDialogIdBytes}));
    EXPECT_EQ(t.side.dialog.GetCalls(), std::vector<std::wstring>{L"SetItemText 5881 Hi"});
}

TEST(ProxyProgressDlg, EveryOperationReachesItsCounterpartUnderItsMethodNumber) {
    // One row ties an operation to the number it travels under and to the line the recording
    // dialog writes. A method number changed on one side alone would send calls to the wrong
    // operation.
    struct Case_t {
        std::function<void(tui::ProgressDlgIntf_t&)> call;
        std::uint32_t method;
        std::wstring recorded;
    };
    const std::vector<Case_t> cases = {
        {[](auto& d) { d.SetItemText(5883, L""); }, 0, L"SetItemText 5883 "},
        {[](auto& d) { d.SetPosition(40); }, 1, L"SetPosition 40"},
        {[](auto& d) { d.SetTitle(L"Writing \u00E9"); }, 2, L"SetTitle Writing \u00E9"},
        {[](auto& d) { d.HideProgressBar(); }, 3, L"HideProgressBar"},
        {[](auto& d) { d.StartIndefinite(); }, 4, L"StartIndefinite"},
        {[](auto& d) { d.StopIndefinite(); }, 5, L"StopIndefinite"},
        {[](auto& d) { d.DisableCancel(); }, 6, L"DisableCancel"},
        {[](auto& d) { d.EnableCancel(); }, 7, L"EnableCancel"},
        {[](auto& d) { d.HideCancel(); }, 8, L"HideCancel"},
        {[](auto& d) { d.ShowCancel(); }, 9, L"ShowCancel"},
        {[](auto& d) { d.ShowComplete(); }, 10, L"ShowComplete"},
        {[](auto& d) { d.Close(); }, 11, L"Close"},
        {[](auto& d) { d.ShowProgressBar(); }, 12, L"ShowProgressBar"},
        {[](auto& d) { d.ShowItem(5882, tui::SwHide); }, 13, L"ShowItem 5882 0"},
        {[](auto& d) { d.CenterOnParent(); }, 14, L"CenterOnParent"},
        {[](auto& d) { d.Collapse(); }, 15, L"Collapse"},
    };
    for (const Case_t& c : cases) {
        // Fresh for each case, so call 0 and the single recorded line belong to this operation.
        Tapped_t t;
        c.call(t.proxy);
        ASSERT_EQ(t.tap->calls.size(), 1u) << c.method;
        const Bytes_t& bytes = t.tap->calls[0];
        // The method number is the last word pushed before the object id, whatever the arguments
        // below it. For SetItemText with an empty text that is 4 + 2 + 4 + 21 = 31 bytes, and the
        // number starts at 31 - 21 - 4 = 6.
        const std::size_t at = bytes.size() - kDialogIdBytes.size() - 4;
        // The numbers stay below 256, so the low byte carries the value and the other three are
        // zero.
        EXPECT_EQ(Bytes_t(bytes.begin() + at, bytes.begin() + at + 4),
                  (Bytes_t{static_cast<std::uint8_t>(c.method), 0, 0, 0}));
        EXPECT_EQ(t.side.dialog.GetCalls(), std::vector<std::wstring>{c.recorded});
    }
    // The empty text is a single zero unit; the show command lies above the id.
    Tapped_t t;
    t.proxy.SetItemText(5883, L"");
    t.proxy.ShowItem(5882, tui::SwHide);
    EXPECT_EQ(t.tap->calls[0], Concat({{0xFB, 0x16, 0, 0}, {0, 0}, {0, 0, 0, 0}, kDialogIdBytes}));
    EXPECT_EQ(t.tap->calls[1], Concat({{0xFA, 0x16, 0, 0}, {0, 0, 0, 0}, {13, 0, 0, 0}, kDialogIdBytes}));
}

// Checks the throwing file and the empty message together, which tells the dispatcher's own
// refusal from an exception that came out of the stack or the dialog.
bool RaisedHere(const dio::Exception_t& e) {
    const std::string file = e.GetFile();
    return file.ends_with("TUI_ProgressDlgRef.cpp") && e.GetMessage().empty();
}

TEST(ProgressDlgRef, RefusesUnknownMethodsLeftoverBytesAndConstCalls) {
    DialogSide_t side;
    dio::Stack_t unknown;
    // The table of operations ends at 15, so 16 is the first number without a counterpart.
    unknown.PushValue<std::uint32_t>(16);
    try {
        side.reference.Invoke(unknown);
        FAIL() << "no exception";
    } catch (const dio::Exception_t& e) {
        EXPECT_TRUE(RaisedHere(e)) << e.GetFile();
    }

    dio::Stack_t leftover;
    // Method 10, ShowComplete, takes no arguments, so the 99 is still on the stack once the method
    // number has been taken off.
    leftover.PushValue<std::uint32_t>(99);  // a stray value under the call
    leftover.PushValue<std::uint32_t>(10);
    EXPECT_THROW(side.reference.Invoke(leftover), dio::Exception_t);

    dio::Stack_t plain;
    // Number 11, Close, is a valid method for Invoke, so the refusal here is due to the const call
    // alone.
    plain.PushValue<std::uint32_t>(11);
    try {
        side.reference.InvokeConst(plain);
        FAIL() << "no exception";
    } catch (const dio::Exception_t& e) {
        EXPECT_TRUE(RaisedHere(e)) << e.GetFile();
    }
    // Also covers the leftover case: the check for stray bytes must come before the operation
    // runs, or ShowComplete would have been recorded.
    EXPECT_TRUE(side.dialog.GetCalls().empty());
}

// A worker's job: copy "files", showing the progress through the dialog.
struct CopyJob_t {
    std::uint32_t files = 4;
    bool failureRaised = false;
};

// Turns a count of finished steps into positions of the bar. The dialog is held by reference and
// must outlive the progress object.
class DialogProgress_t : public thr::Progress_t {
public:
    DialogProgress_t(std::uint32_t total, tui::ProgressDlgIntf_t& dialog) : thr::Progress_t(total), m_dialog(dialog) {}

protected:
    // Through a proxy every change of the progress becomes a call to the dialog's thread. With 4
    // files the four steps send 25, 50, 75 and 100.
    void OnChanged() override { m_dialog.SetPosition(static_cast<std::uint32_t>(GetPercent())); }

private:
    tui::ProgressDlgIntf_t& m_dialog;
};

std::uint32_t Copy(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<CopyJob_t>();
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t(kDialogId, context.GetAccessPoint()));
    dialog.SetTitle(L"Copying");
    dialog.SetItemText(5881, L"4 files");
    DialogProgress_t progress(job->files, dialog);
    for (std::uint32_t i = 0; i < job->files; ++i) {
        progress.Advance(1);
    }
    try {
        // The recording dialog does not know this control, and its assertion is raised again in
        // the worker with its type kept, so the worker can catch it like a local one.
        dialog.SetItemText(9999, L"no such control");
    } catch (const glo::Assert_t&) {
        job->failureRaised = true;  // raised on the dialog's thread, arrives here
    }
    // Shows that the connection is still usable after a failed call.
    dialog.ShowComplete();
    return 0;
}

TEST(ProxyProgressDlg, AWorkerDrivesTheDialogServedOnItsWindow) {
    DialogSide_t side;
    dio::Server_t server(&side.local);
    dio::ServerLoop_t loop([&](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    });
    const auto job = std::make_shared<CopyJob_t>();
    thr::UIThread_t thread(&Copy, loop.GetWindow(), dio::CallMessage, job);
    // Serves calls on this thread until the worker has ended. The worker waits for replies, so
    // this thread must keep serving rather than just wait.
    loop.RunUntil(thread.GetHandle());
    EXPECT_TRUE(job->failureRaised);
    // The failed SetItemText leaves no line, and no position is sent before the first file is
    // done.
    EXPECT_EQ(side.dialog.GetCalls(),
              (std::vector<std::wstring>{L"SetTitle Copying", L"SetItemText 5881 4 files", L"SetPosition 25",
                                         L"SetPosition 50", L"SetPosition 75", L"SetPosition 100", L"ShowComplete"}));
}

}  // namespace
