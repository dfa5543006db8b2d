// The channel against a scripted link: the exact frames of each exchange.
#include "IOA_Channel.h"
#include "IOA_Exception.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"
#include "WIN_StopWatch.h"

#include "IOA_TestBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ioatest::Bytes_t;
using ioatest::Join;
using ioatest::Text;

// Product data of a product id and version with descriptions.
Bytes_t ProductBytes(std::uint16_t id, std::int16_t version, std::initializer_list<std::string> descriptions) {
    // The cast to unsigned lets a negative version be split into its two bytes, low byte first, by
    // plain shifts.
    const auto v = static_cast<std::uint16_t>(version);
    Bytes_t bytes{static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(v),
                  static_cast<std::uint8_t>(v >> 8)};
    for (const std::string& text : descriptions) {
        bytes = Join({bytes, Text(text)});
    }
    return bytes;
}

// "A010 T001" as packet 253 bytes.
Bytes_t ListBytes(const std::string& list) {
    Bytes_t bytes;
    // An entry takes five characters: a letter, three digits and a space. "A010 T001" gives 'A',
    // 10, 0, 'T', 1, 0; the last entry has no space, but the step to 10 still passes the length of
    // 9 and ends the loop.
    for (std::size_t at = 0; at < list.size(); at += 5) {
        const unsigned number = static_cast<unsigned>(std::stoul(list.substr(at + 1, 3)));
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(list[at]), static_cast<std::uint8_t>(number & 0xFF),
                                   static_cast<std::uint8_t>(number >> 8)});
    }
    return bytes;
}

// A sent frame reduced to its id and bytes, with equality, so that a test can compare a whole
// exchange with one expected vector.
struct Sent_t {
    std::uint16_t id;
    Bytes_t data;
    friend bool operator==(const Sent_t&, const Sent_t&) = default;
};

std::vector<Sent_t> Sent(const ioltest::FakeLink_t& link) {
    std::vector<Sent_t> sent;
    for (const iol::Frame_t& frame : link.GetSent()) {
        sent.push_back({frame.GetId(), frame.GetData()});
    }
    return sent;
}

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the id and the
// bytes.
void PrintTo(const Sent_t& sent, std::ostream* out) {
    *out << sent.id << ":" << ::testing::PrintToString(sent.data);
}

class IoaChannel : public ::testing::Test {
protected:
    // A unit that sends its product data and list.
    void QueueHandshake(const std::string& list = "P000 L001 A010 A100 D110",
                        std::initializer_list<std::string> descriptions = {"Unit 60 Software Version 3.30"}) {
        link.Queue(255, ProductBytes(1000, 330, descriptions)).Queue(253, ListBytes(list));
    }

    // Must stay declared before the link, which is constructed with it: members are initialized in
    // the order of declaration.
    win::Event_t abort{true, false};
    ioltest::FakeLink_t link{abort};
};

TEST_F(IoaChannel, HandshakeInOrder) {
    link.Queue(99).Queue(255, ProductBytes(1000, 330, {"Unit"})).Queue(98).Queue(253, ListBytes("L001 A010"));
    const ioa::Channel_t channel(link);
    EXPECT_EQ(Sent(link), (std::vector<Sent_t>{{254, {}}, {28, {0, 0}}}));
    // Packets 99 and 98 are passed over without an answer. They do show in the waits below: two of
    // 3000 until the product data has come, two of 1600 until the list has.
    EXPECT_EQ(link.GetFrameTimeouts(), (std::vector<std::uint32_t>{3000, 3000, 1600, 1600}));
    EXPECT_EQ(channel.GetProductData().productId, 1000);
    // The unit's list has no A001; the channel adds it at the end.
    EXPECT_EQ(channel.GetProtocols().ToText(), "L001 A010 A001");
    EXPECT_EQ(&channel.GetLink(), &link);
}

TEST_F(IoaChannel, AUnitWithoutAListGetsTheProductTable) {
    link.SetTimeout(5000);
    link.Queue(255, ProductBytes(7, 100, {})).QueueTimeout();
    const ioa::Channel_t channel(link);
    // The time-out while waiting for the list is not an error here: the protocols come from the
    // table entry for product 7, version 100.
    EXPECT_EQ(channel.GetProtocols().ToText(),
              "L001 A010 A100 D100 A200 D200 D100 A500 D500 P000 A000 A600 D600 A700 D700");
    // The first wait follows the link's time-out of 5000, while the wait for the list stays at
    // 1600.
    EXPECT_EQ(link.GetFrameTimeouts(), (std::vector<std::uint32_t>{5000, 1600}));
    EXPECT_EQ(Sent(link).back(), (Sent_t{28, {0, 0}}));

    // An empty list counts as none.
    ioltest::FakeLink_t empty(abort);
    empty.Queue(255, ProductBytes(7, 100, {})).Queue(253, {});
    // The same 15 entries as in the text above, so an empty packet 253 leads to the table as a
    // time-out does.
    EXPECT_EQ(ioa::Channel_t(empty).GetProtocols().GetEntries().size(), 15u);
}

TEST_F(IoaChannel, HandshakeFailuresLeaveTheConstructor) {
    // Product 9999 sends no list and gets no protocols from the table either, so the constructor
    // gives up before data request 28.
    link.Queue(255, ProductBytes(9999, 100, {})).QueueTimeout();
    EXPECT_THROW(ioa::Channel_t channel(link), ioa::InvalidProtocolInformation_t);
    EXPECT_EQ(Sent(link), (std::vector<Sent_t>{{254, {}}}));  // no data request

    ioltest::FakeLink_t silent(abort);
    EXPECT_THROW(ioa::Channel_t channel(silent), glo::Timeout_t);
    ioltest::FakeLink_t shortData(abort);
    // Three bytes are one short of the product id and version, which take two bytes each.
    shortData.Queue(255, {1, 0, 2});
    EXPECT_THROW(ioa::Channel_t channel(shortData), iol::BadFrame_t);
    ioltest::FakeLink_t cancelled(abort);
    cancelled.Queue(255, ProductBytes(7, 100, {})).QueueAbort();
    EXPECT_THROW(ioa::Channel_t channel(cancelled), glo::Terminate_t);  // only a time-out is forgiven
}

TEST_F(IoaChannel, TheSerialLinkLearnsWhetherTheUnitTakesLongFrames) {
    for (const bool t001 : {false, true}) {
        ioltest::FakeSerialLink_t serial(abort);
        // The rounds differ only in T001. The name is queued in both, so the exception in the
        // first round comes from the request and not from a lacking answer.
        serial.Queue(255, ProductBytes(1000, 330, {})).Queue(253, ListBytes(t001 ? "A010 A601 T001" : "A010 A601"));
        ioa::Channel_t channel(serial);
        EXPECT_EQ(serial.GetLongFrameSettings(), std::vector<bool>{t001});
        serial.Queue(525, Text("Kite"));
        if (t001) {
            EXPECT_EQ(channel.GetUnitName(), L"Kite");
        } else {
            EXPECT_THROW(channel.GetUnitName(), iol::BadFrame_t);  // request 526 cannot go
        }
    }
}

TEST_F(IoaChannel, FramingServices) {
    QueueHandshake();
    ioa::Channel_t channel(link);
    // Marks the end of the handshake, so that the comparison below sees only the frames sent by
    // this test.
    const std::size_t before = link.GetSent().size();
    channel.SendCommand(7);
    channel.SendTransferComplete(0x0102);
    link.Queue(27, {3, 1});
    EXPECT_EQ(channel.ReceiveRecordCount(), 0x0103);
    // Two completions are queued: the first matches the expected 6, the second carries 7 and must
    // make the same wait throw.
    link.Queue(12, {6, 0}).Queue(12, {7, 0});
    channel.WaitTransferComplete(6);
    EXPECT_THROW(channel.WaitTransferComplete(6), ioa::Exception_t);
    // The receiving calls send nothing, so only the command and the completion appear, their
    // numbers low byte first: 0x0102 goes as 2, 1.
    const std::vector<Sent_t> sent = Sent(link);
    EXPECT_EQ(std::vector<Sent_t>(sent.begin() + before, sent.end()),
              (std::vector<Sent_t>{{10, {7, 0}}, {12, {2, 1}}}));
    EXPECT_NO_THROW(channel.CheckCommandProtocol());

    ioltest::FakeLink_t noCommands(abort);
    // Without A010 the channel can still be constructed; only the explicit check for commands
    // throws.
    noCommands.Queue(255, ProductBytes(1000, 330, {})).Queue(253, ListBytes("L001 A100 D110"));
    EXPECT_THROW(ioa::Channel_t(noCommands).CheckCommandProtocol(), ioa::Exception_t);
}

TEST_F(IoaChannel, AbortTransferResetsTheEventAndKeepsTheCancel) {
    QueueHandshake();
    ioa::Channel_t channel(link);
    EXPECT_FALSE(channel.IsCancelRequested());
    // Without a limit on the link, the abort command has to bring its own, AbortCommandTimeout.
    // The second link below has a limit of 500, and there that one is used.
    link.SetTimeout(iol::NoTimeout);
    abort.Set();
    channel.AbortTransfer();
    EXPECT_FALSE(abort.Wait(0));  // reset, so the abort command could go
    EXPECT_TRUE(channel.IsCancelRequested());
    EXPECT_EQ(link.GetCalls().back().frame.GetId(), 10);
    EXPECT_EQ(link.GetCalls().back().frame.GetData(), (Bytes_t{0, 0}));
    EXPECT_EQ(link.GetCalls().back().timeout, ioa::Channel_t::AbortCommandTimeout);

    // A cancel pressed while the command goes stays set for the next wait.
    ioltest::FakeLink_t other(abort);
    other.Queue(255, ProductBytes(1000, 330, {})).Queue(253, ListBytes("A010"));
    ioa::Channel_t second(other);
    other.SetTimeout(500);
    // Sets the event from inside the send, that is after AbortTransfer has reset it, to show that
    // this later cancel is not wiped out.
    other.OnSend([this](const iol::Frame_t&) { abort.Set(); });
    second.AbortTransfer();
    EXPECT_EQ(other.GetCalls().back().timeout, 500u);
    EXPECT_TRUE(second.IsCancelRequested());
    // No frame is queued: the event still being set is what ends this wait.
    EXPECT_THROW(second.ReceiveRecordCount(), glo::Terminate_t);
}

TEST_F(IoaChannel, PauseWaitsUnlessCancelled) {
    QueueHandshake();
    ioa::Channel_t channel(link);
    win::StopWatch_t watch;
    channel.Pause();
    // Only a lower bound, as a busy machine may take longer. The cancelled pause must stay under
    // 150, clearly apart from a full one.
    EXPECT_GE(watch.GetElapsed(), 190u);
    abort.Set();
    watch.Start();
    EXPECT_THROW(channel.Pause(), glo::Terminate_t);
    EXPECT_LT(watch.GetElapsed(), 150u);
}

TEST_F(IoaChannel, SoftwareNames) {
    // The first description counts, cut before " Software" or " software" but not before "
    // SOFTWARE". A " Beta" in front goes too, and that longer match wins over an earlier plain
    // one: "Unit Software Beta Software" keeps "Unit Software". No description gives an empty
    // name.
    const struct {
        std::initializer_list<std::string> descriptions;
        const wchar_t* name;
    } cases[] = {
        {{"Unit 60 Software Version 3.30", "Other Software"}, L"Unit 60"},
        {{"Unit 60 Beta Software Version 3.31"}, L"Unit 60"},
        {{"Unit 60 software 2"}, L"Unit 60"},
        {{"Unit 60 SOFTWARE 2"}, L"Unit 60 SOFTWARE 2"},
        {{"Unit Software Beta Software"}, L"Unit Software"},
        {{}, L""},
    };
    for (const auto& c : cases) {
        ioltest::FakeLink_t unit(abort);
        unit.Queue(255, ProductBytes(1000, 330, c.descriptions)).Queue(253, ListBytes("A010"));
        ioa::Channel_t channel(unit);
        EXPECT_EQ(channel.GetSoftwareName(), c.name);
        // The port is appended even to an empty name, which then reads " (COM3)"; an empty port
        // adds no parentheses.
        EXPECT_EQ(channel.GetDisplayName(L"COM3"), std::wstring(c.name) + L" (COM3)");
        EXPECT_EQ(channel.GetDisplayName(L""), c.name);
        for (const iol::Frame_t& frame : unit.GetSent()) {
            EXPECT_NE(frame.GetId(), 526);  // no unit-name request without A601
        }
    }
}

TEST_F(IoaChannel, DisplayNameOfAUnitThatTellsItsName) {
    // A601 in the list is what makes the channel ask for the name with request 526.
    QueueHandshake("A010 A601", {"Unit 60 Software Version 3.30"});
    ioa::Channel_t channel(link);
    link.Queue(525, Text("Kite"));
    EXPECT_EQ(channel.GetDisplayName(L"USB"), L"Kite");
    EXPECT_EQ(link.GetSent().back().GetId(), 526);
    // An empty name, a time-out and a frame holding only 'K' are tried in turn; in each case the
    // display name falls back to the software name and no exception gets out.
    link.Queue(525, Text(""));
    EXPECT_EQ(channel.GetDisplayName(L"USB"), L"Unit 60 (USB)");
    link.QueueTimeout();
    EXPECT_EQ(channel.GetDisplayName(L"USB"), L"Unit 60 (USB)");
    link.Queue(525, {'K'});
    EXPECT_EQ(channel.GetDisplayName(L""), L"Unit 60");
}

TEST_F(IoaChannel, RequestsSendTheirCommandAndReadTheAnswer) {
    QueueHandshake();
    ioa::Channel_t channel(link);
    // Answers are queued ahead of the calls, since the scripted link hands them out when the
    // channel asks for a frame. Here the low byte comes first: 1, 2, 3, 4 is 0x04030201.
    link.Queue(38, {1, 2, 3, 4});
    EXPECT_EQ(channel.GetUnitId(), 0x04030201u);
    link.Queue(1523, {30, 0, 0, 0});
    EXPECT_EQ(channel.GetDisconnectTimeout(), 30u);
    // Month, day, the year as 0x07E8 = 2024, the hour in two bytes, then minute and second.
    link.Queue(14, {5, 1, 0xE8, 0x07, 13, 0, 45, 59});
    EXPECT_EQ(channel.GetTimeData().hour, 13);
    ioa::VmapRgnInfo_t info;
    link.Queue(95, {1, 0, 2, 0, 3, 0, 0, 0, 4});
    channel.GetMapRegionInfo(info);
    EXPECT_EQ(info.trailing, 4);
    ioa::InitFixData_t fix;
    link.Queue(1501, {1, 2, 3, 0});
    channel.GetInitFixData(fix);
    EXPECT_EQ(fix.value, 3);
    ioa::ProductInventory_t inventory;
    link.Queue(247, {});
    channel.GetProductInventory(inventory);
    const std::vector<Sent_t> sent = Sent(link);
    // One command per request, in the order of the calls. The two-byte numbers include 0x02AD =
    // 685 for the disconnect time-out and 0x0284 = 644 for the fix data.
    EXPECT_EQ(std::vector<Sent_t>(sent.end() - 6, sent.end()),
              (std::vector<Sent_t>{{10, {14, 0}}, {10, {0xAD, 0x02}}, {10, {5, 0}}, {10, {63, 0}}, {10, {0x84, 0x02}},
                                   {10, {151, 0}}}));
}

}  // namespace
