// Fatal-error reports from workers: what each kind of failure reports, the
// bytes of the report, and the road from a worker's catch handler to the
// dialog on the window's thread.

#include "DIO_LocalAccessPoint.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DIO_UIAccessPoint.h"
#include "ERR_FatalDialogRef.h"
#include "ERR_ProxyFatalDialog.h"
#include "THR_UIThread.h"
#include "WIN_StructuredException.h"
#include "WIN_Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// One Show call as the dialog got it, copied so that it can be checked after the call's arguments
// are gone.
struct Report_t {
    std::string file;
    std::uint16_t line = 0;
    std::wstring message;
    std::string subId;
    glo::Optional_t<std::uint64_t> address;
    glo::StackTrace_t trace;
};

class RecordingFatalDialog_t : public err::FatalDialogIntf_t {
public:
    void Show(const char* file, std::uint16_t line, const std::wstring& message, const std::string& subId,
              const glo::Optional_t<std::uint64_t>& address, const glo::StackTrace_t& trace) override {
        reports.push_back({file, line, message, subId, address, trace});
    }
    std::vector<Report_t> reports;
};

const dio::ObjectId_t kFatalId{dio::FatalDialogClass, 1};

// Keeps the bytes of each report on its way.
class Tap_t : public dio::AccessPointIntf_t {
public:
    explicit Tap_t(dio::AccessPointIntf_t& next) : m_next(next) {}
    glo::AutoPtr_t<dio::AccessPointIntf_t> Clone() const override {
        return glo::AutoPtr_t<dio::AccessPointIntf_t>(new Tap_t(m_next));
    }
    void Call(dio::Stack_t& stack) override {
        // The bytes are copied before the call goes on, because the receiving side works on this
        // same stack and may have emptied it on return.
        calls.push_back(stack.GetBytes());
        m_next.Call(stack);
    }
    std::vector<Bytes_t> calls;

private:
    dio::AccessPointIntf_t& m_next;
};

// Both ends of the road in one thread: remote, tap, local, reference, dialog. Members are built in
// the order they are declared, so one that refers to another must stay below it; the reference is
// registered once all of them exist.
struct DialogSide_t {
    DialogSide_t() { local.Register(kFatalId, &reference); }

    RecordingFatalDialog_t dialog;
    err::FatalDialogRef_t reference{&dialog};
    dio::LocalAccessPoint_t local;
    std::shared_ptr<Tap_t> tap = std::make_shared<Tap_t>(local);
    dio::RemoteReference_t remote{kFatalId, tap};
};

Bytes_t Concat(std::initializer_list<Bytes_t> parts) {
    Bytes_t all;
    for (const Bytes_t& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The object id as it lies on the stack: the class name from its last letter to its first behind a
// closing 0, so that taking bytes off the end reads it forwards, then the number 1 in four bytes,
// low byte first.
const Bytes_t kFatalIdBytes = {0,   's', 's', 'a', 'l', 'C', 'g', 'o', 'l', 'a',
                               'i', 'D', 'l', 'a', 't', 'a', 'F', 1,   0,   0,   0};

TEST(ProxyFatalDialog, AReportWithoutProgramAddressTravelsByteForByte) {
    DialogSide_t side;
    err::ProxyFatalDialog_t report(side.remote, "a.cpp", 300, std::wstring(L"Boom"));
    ASSERT_EQ(side.tap->calls.size(), 1u);
    // Arguments lie in the order they were pushed, with the method number and the id last, on top.
    // Numbers go low byte first: 300 is 0x012C, so 2C 01. Texts go last character first behind
    // their terminator, wide ones with two bytes a character.
    EXPECT_EQ(side.tap->calls[0], Concat({{0, 'p', 'p', 'c', '.', 'a'},              // source file
                                          {0x2C, 0x01},                              // line 300
                                          {0, 0, 'm', 0, 'o', 0, 'o', 0, 'B', 0},    // message
                                          {0},                                       // empty sub-id
                                          {0},                                       // absent address: the flag only
                                          {0, 0, 0, 0},                              // empty stack trace
                                          {0, 0, 0, 0},                              // method 0
                                          kFatalIdBytes}));
    ASSERT_EQ(side.dialog.reports.size(), 1u);
    const Report_t& r = side.dialog.reports[0];
    EXPECT_EQ(r.file, "a.cpp");
    EXPECT_EQ(r.line, 300);
    EXPECT_EQ(r.message, L"Boom");
    EXPECT_FALSE(r.address.IsSet());
}

TEST(ProxyFatalDialog, AFaultCarriesItsAddressAndStackAs64BitValues) {
    DialogSide_t side;
    // Both frames need more than 32 bits: cut to four bytes, the first would arrive as 0x11223344
    // and the checks below would fail.
    const glo::StackTrace_t frames = {0x00007F0011223344, 0x0000555500000010};
    const win::StructuredException_t fault(__FILE__, __LINE__, 0xC0000094, false, 0, 0x0000555500000010, frames);
    err::ProxyFatalDialog_t report(side.remote, "catch.cpp", 77, fault);

    const Bytes_t& bytes = side.tap->calls.at(0);
    // Under the method number and the id: the trace (last frame first, then the
    // count) and under it the present address with its flag.
    const Bytes_t tail(bytes.end() - kFatalIdBytes.size() - 4 - 20 - 9, bytes.end() - kFatalIdBytes.size() - 4);
    EXPECT_EQ(tail, Concat({{0x10, 0, 0, 0, 0x55, 0x55, 0, 0, 1},
                            {0x10, 0, 0, 0, 0x55, 0x55, 0, 0},
                            {0x44, 0x33, 0x22, 0x11, 0, 0x7F, 0, 0},
                            {2, 0, 0, 0}}));
    const Report_t& r = side.dialog.reports.at(0);
    EXPECT_EQ(r.file, "catch.cpp");
    EXPECT_EQ(r.line, 77);
    EXPECT_EQ(r.message, fault.GetMessage());
    EXPECT_EQ(r.subId, fault.GetSubId());
    ASSERT_TRUE(r.address.IsSet());
    EXPECT_EQ(r.address.Get(), 0x0000555500000010u);
    EXPECT_EQ(r.trace, frames);
}

TEST(ProxyFatalDialog, EachKindOfFailureReportsWhatItCarries) {
    DialogSide_t side;
    const glo::Assert_t failed(__FILE__, 1234);
    err::ProxyFatalDialog_t(side.remote, failed);
    // A standard exception knows no place, so the handler passes its own. The lone byte E9 is not
    // valid UTF-8 and must arrive as the one character U+00E9.
    err::ProxyFatalDialog_t(side.remote, "site.cpp", 9, std::runtime_error("caf\xE9 closed"));

    ASSERT_EQ(side.dialog.reports.size(), 2u);
    const Report_t& own = side.dialog.reports[0];
    EXPECT_EQ(own.file, __FILE__);
    EXPECT_EQ(own.line, 1234);
    EXPECT_EQ(own.message, failed.GetMessage());
    EXPECT_EQ(own.subId, failed.GetSubId());
    EXPECT_FALSE(own.address.IsSet());
    // Without this check two empty traces would pass the comparison below.
    EXPECT_FALSE(own.trace.empty());
    EXPECT_EQ(own.trace, failed.GetStackTrace());

    const Report_t& standard = side.dialog.reports[1];
    EXPECT_EQ(standard.file, "site.cpp");
    EXPECT_EQ(standard.line, 9);
    EXPECT_EQ(standard.message, L"caf\u00E9 closed");
    EXPECT_EQ(standard.subId, "");
    EXPECT_FALSE(standard.address.IsSet());
    EXPECT_TRUE(standard.trace.empty());
}

TEST(FatalDialogRef, RefusesOtherMethodsAndLeftoverBytes) {
    DialogSide_t side;
    dio::Stack_t other;
    // Show is method 0, so 1 is unknown here. Invoke is called directly, so no object id is
    // pushed.
    other.PushValue<std::uint32_t>(1);
    try {
        side.reference.Invoke(other);
        FAIL() << "no exception";
    } catch (const dio::Exception_t& e) {
        // The file name shows that the refusal comes from the reference itself and not from a
        // stack that ran out of bytes.
        EXPECT_TRUE(std::string(e.GetFile()).ends_with("ERR_FatalDialogRef.cpp")) << e.GetFile();
        EXPECT_TRUE(e.GetMessage().empty());
    }

    dio::Stack_t leftover;
    leftover.PushValue<std::uint8_t>(0xEE);  // a stray byte under the report
    leftover.PushText(std::string_view("f.cpp"));
    leftover.PushValue<std::uint16_t>(1);
    leftover.PushText(std::wstring_view(L"m"));
    leftover.PushText(std::string_view(""));
    leftover.PushOptional(glo::Optional_t<std::uint64_t>());
    leftover.PushList(glo::StackTrace_t());
    leftover.PushValue<std::uint32_t>(0);
    EXPECT_THROW(side.reference.Invoke(leftover), dio::Exception_t);
    // The stray byte has to be noticed before the dialog is called; a check made after Show would
    // leave a report here.
    EXPECT_TRUE(side.dialog.reports.empty());
}

// The road of a worker's failure: its handler reports through the proxy, the
// window's thread makes the report on its dialog, and the worker goes on.
struct Job_t {
    bool reported = false;
};

std::uint32_t FailAndReport(thr::UIThreadContext_t& context) {
    const dio::RemoteReference_t fatal(kFatalId, context.GetAccessPoint());
    try {
        throw glo::OutOfRange_t(__FILE__, __LINE__, L"Slot 20 is out of range");
    } catch (const glo::Exception_t& e) {
        err::ProxyFatalDialog_t report(fatal, e);
    }
    // Reached only when the report's constructor has returned without throwing, so the flag shows
    // that the worker went on after its failure.
    context.GetJob<Job_t>()->reported = true;
    return 0;
}

TEST(ProxyFatalDialog, AWorkersFailureIsReportedOnTheWindowsThread) {
    DialogSide_t side;
    dio::Server_t server(&side.local);
    dio::ServerLoop_t loop([&](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    });
    const auto job = std::make_shared<Job_t>();
    thr::UIThread_t thread(&FailAndReport, loop.GetWindow(), dio::CallMessage, job);
    // The loop has to run while the worker reports: a plain wait for the thread would leave its
    // call unserved. The flag is read after the thread has ended, so it needs no lock.
    loop.RunUntil(thread.GetHandle());
    EXPECT_TRUE(job->reported);
    ASSERT_EQ(side.dialog.reports.size(), 1u);
    EXPECT_EQ(side.dialog.reports[0].message, L"Slot 20 is out of range");
    EXPECT_TRUE(side.dialog.reports[0].file.ends_with("ERR_ProxyFatalDialogTest.cpp"));
}

TEST(ProxyFatalDialog, AReportToADialogThatHasGoneIsDropped) {
    DialogSide_t side;
    // Declared outside the block so that it outlives the loop and then still names the window of a
    // loop that has been destroyed.
    std::shared_ptr<dio::AccessPointIntf_t> gone;
    {
        dio::ServerLoop_t loop([](std::uint32_t, dio::Stack_t*, const win::Handle_t*) {});
        gone = std::make_shared<dio::UIAccessPoint_t>(loop.GetWindow(), dio::CallMessage);
    }
    const dio::RemoteReference_t remote(kFatalId, gone);
    // A constructor that reports swallows the failed call, so the error does not leave the catch
    // handler that makes the report.
    EXPECT_NO_THROW(err::ProxyFatalDialog_t(remote, "x.cpp", 1, std::wstring(L"lost")));
    // Built from the reference alone, the proxy sends nothing yet; a direct Show lets the error of
    // the failed call through to its caller.
    err::ProxyFatalDialog_t plain(remote);
    EXPECT_THROW(plain.Show("x.cpp", 1, L"lost", "", {}, {}), dio::WindowsError_t);
}

}  // namespace
