#include "IOL_Exception.h"
#include "IOL_FakeLink.h"
#include "IOL_Link.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// The link trace is switched on for this whole program, before anything
// reads the debug settings. Each process gets a temp folder of its own:
// CTest runs the cases of this program side by side, and they would
// otherwise write one trace file together.
class TraceOn_t : public ::testing::Environment {
public:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/iol-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        ::setenv("TMPDIR", folder.c_str(), 1);
        win::RegValue_t<bool>(win::GetProgramSettingsKey(), L"ShowDebug").Set(true);
    }
};
const auto* const g_traceOn = ::testing::AddGlobalTestEnvironment(new TraceOn_t);

// A switch of the wrong type fails the first read of the debug settings:
// the link trace is off, and its one-time setup never waits for itself while
// that failure's exception is built (the trace it would write is the
// program's, whose own setup reads the same settings). In a program of its
// own, where nothing has read the settings yet; a hang ends at the alarm.
TEST(IolLinkTraceSwitch, AnUnreadableSwitchLeavesTheTraceOffWithoutAHang) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(30);
            const std::uint32_t dword = 1;
            win::GetProgramSettingsKey().SetValue(L"ShowDebug", win::RegDword, &dword, sizeof dword);
            std::_Exit(iol::GetLinkDebugServer().IsEnabled() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// One 16-bit field.
class Word_t : public iol::Packet_t {
public:
    explicit Word_t(std::uint16_t id) : iol::Packet_t(id) {}

    void FromFrame(const iol::Frame_t& frame) override {
        iol::Packet_t::FromFrame(frame);
        iol::FrameStream_t in(frame);
        std::uint16_t read = 0;
        in >> read;
        if (!in) {
            throw iol::BadFrame_t(__FILE__, __LINE__, frame);
        }
        value = read;
    }

    std::uint16_t value = 0;
};

class IolLink : public ::testing::Test {
protected:
    // The trace file is opened before any time is taken.
    IolLink() { iol::GetLinkDebugServer().WriteText("\n"); }

    win::Event_t abort{true, false};
    ioltest::FakeLink_t link{abort};
};

TEST_F(IolLink, GetPacketDropsOtherIdsForGoodAndWaitsTheFullTimeOutEachTime) {
    link.Queue(27, {5, 0}).Queue(12, {7, 0}).Queue(27, {9, 0});
    Word_t complete(12);
    link.GetPacket(complete, 400);
    EXPECT_EQ(complete.value, 7);
    Word_t records(27);
    link.GetPacket(records, 400);
    EXPECT_EQ(records.value, 9);  // the first 27 went while the link looked for 12
    EXPECT_EQ(link.GetFrameTimeouts(), (std::vector<std::uint32_t>{400, 400, 400}));
}

TEST_F(IolLink, GetPacketWithoutLimitEndsOnlyByAFrameAnAbortOrAnError) {
    link.Queue(1).Queue(2).Queue(27, {1, 0});
    Word_t records(27);
    link.GetPacket(records, iol::NoTimeout);
    EXPECT_EQ(link.GetFrameTimeouts(), (std::vector<std::uint32_t>(3, iol::NoTimeout)));

    link.Queue(1).QueueAbort();
    EXPECT_THROW(link.GetPacket(records, iol::NoTimeout), glo::Terminate_t);
    abort.Reset();
    link.Queue(27, {1});  // too short
    EXPECT_THROW(link.GetPacket(records, iol::NoTimeout), iol::BadFrame_t);
    link.QueueTimeout();
    EXPECT_THROW(link.GetPacket(records, iol::NoTimeout), glo::Timeout_t);  // the link's own
}

TEST_F(IolLink, GetPacketGivesUpBetweenFramesOnceTheTimeOutHasPassed) {
    for (int i = 0; i < 5; ++i) {
        link.Queue(1, {}, 250);
    }
    Word_t records(27);
    EXPECT_THROW(link.GetPacket(records, 400), glo::Timeout_t);
    // 500 ms had passed after the second frame; a loaded machine may already
    // have let 400 ms pass during the first.
    const std::size_t frames = link.GetFrameTimeouts().size();
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, 2u);
    EXPECT_EQ(link.GetPending(), 5u - frames);
}

TEST_F(IolLink, GetAnyPacketFillsTheFirstPacketOfTheFramesId) {
    Word_t first(27), second(27), done(12);
    link.Queue(99).Queue(27, {3, 0}).Queue(12, {6, 0});
    EXPECT_EQ(link.GetAnyPacket({&first, &second, &done}, 1000), 0u);
    EXPECT_EQ(first.value, 3);
    EXPECT_EQ(second.value, 0);
    EXPECT_EQ(link.GetAnyPacket({&first, &second, &done}, iol::NoTimeout), 2u);
    EXPECT_EQ(done.value, 6);

    for (int i = 0; i < 4; ++i) {
        link.Queue(99, {}, 250);
    }
    EXPECT_THROW(link.GetAnyPacket({&done}, 400), glo::Timeout_t);
    EXPECT_GE(link.GetPending(), 2u);  // 3 when the first frame alone took 400 ms
    EXPECT_LE(link.GetPending(), 3u);
}

TEST_F(IolLink, GetAnyPacketRefusesAnEmptyListBeforeUsingTheLink) {
    Word_t done(12);
    link.Queue(12, {0, 0});
    EXPECT_THROW(link.GetAnyPacket({}, 100), glo::Assert_t);
    EXPECT_THROW(link.GetAnyPacket({&done, nullptr}, 100), glo::Assert_t);
    EXPECT_TRUE(link.GetCalls().empty());
}

TEST_F(IolLink, SendPacketSendsThePacketsFrameWithTheGivenTimeOut) {
    const Word_t request(254);
    link.SendPacket(request, 667);
    ASSERT_EQ(link.GetCalls().size(), 1u);
    EXPECT_EQ(link.GetCalls()[0].kind, ioltest::FakeLink_t::Call_t::Send);
    EXPECT_EQ(link.GetCalls()[0].timeout, 667u);
    EXPECT_EQ(link.GetCalls()[0].frame.GetId(), 254);
    EXPECT_EQ(link.GetCalls()[0].frame.GetSize(), 0u);
    EXPECT_EQ(link.GetTimeout(), iol::DefaultTimeout);
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(glo::WideToNarrow(path, glo::Utf8CodePage), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(IolLink, GetPacketWritesItsTraceLines) {
    win::DebugServer_t& trace = iol::GetLinkDebugServer();
    ASSERT_TRUE(trace.IsEnabled());
    EXPECT_EQ(trace.GetFileName(), L"IoLinkDebug.txt");
    trace.WriteText("\nmark\n");
    link.Queue(99).Queue(27, {4, 0});
    Word_t records(27);
    link.GetPacket(records, 3000);
    trace.WriteText("\n");

    std::string text = ReadAll(win::GetProgramTempFolder() + L"IoLinkDebug.txt");
    text = text.substr(text.rfind("mark\n") + 5);
    // Without the time stamps of the channel, and with every elapsed time 0 or more.
    text = std::regex_replace(text, std::regex("[0-9]{1,2}:[0-9]{2}:[0-9]{2}:"), "");
    text = std::regex_replace(text, std::regex("time:? [0-9]+"), "time N");
    EXPECT_EQ(text,
              "\niol::Link_t: Entering Get Packet looking for packet id: 27: Timeout = 3000"
              "\niol::Link_t: Start receive frame loop at time N"
              "\niol::Link_t: Start GetFrame with timeout at time N"
              "\niol::Link_t: End GetFrame with timeout at time N found Frame id: 99"
              "\niol::Link_t: Wrong frame repeat loop"
              "\niol::Link_t: Start receive frame loop at time N"
              "\niol::Link_t: Start GetFrame with timeout at time N"
              "\niol::Link_t: End GetFrame with timeout at time N found Frame id: 27"
              "\niol::Link_t: Found the frame we were looking for start accept frame"
              "\niol::Link_t: End accept frame\n");
}

TEST(IolSerialFake, RefusesLongFramesUntilAllowed) {
    win::Event_t abort(true, false);
    ioltest::FakeSerialLink_t link(abort);
    EXPECT_THROW(link.SendFrame(iol::Frame_t(300), 100), iol::BadFrame_t);
    EXPECT_THROW(link.SendFrame(iol::Frame_t(3, Bytes_t(256)), 100), iol::BadFrame_t);
    EXPECT_TRUE(link.GetSent().empty());
    link.SetLongFramesAllowed(true);
    EXPECT_NO_THROW(link.SendFrame(iol::Frame_t(300), 100));
}

}  // namespace
