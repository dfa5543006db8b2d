// Setup's USB link: against a scripted device file for the pipes' details,
// and against a simulated unit of the device folder end to end.

#include "UsbLink.h"

#include "../../../libs/IOU/tests/IOU_ScriptedDriver.h"

#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Unit.h"
#include "GPSSIM_Units.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace {

using ioutest::Bytes_t;
using ioutest::Packet;

// Polls a condition for up to two seconds (the link's threads work apart).
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

std::vector<Bytes_t> Drain() {
    std::vector<Bytes_t> packets;
    for (;;) {
        bool present = false;
        std::uint32_t length = 0;
        setupusb::PeekUsbPacket(present, length);
        if (!present) {
            return packets;
        }
        Bytes_t buffer(4096);
        EXPECT_TRUE(setupusb::PopUsbPacket(buffer.data(), buffer.size()));
        buffer.resize(length);
        packets.push_back(buffer);
    }
}

class SetupUsbLinkScripted : public ::testing::Test {
protected:
    SetupUsbLinkScripted() {
        file->AnswerSession(0x1234, std::nullopt);
        setupusb::UseDriverForTest(&driver, L"\\\\.\\scripted");
    }
    ~SetupUsbLinkScripted() override {
        setupusb::CloseUsbLink();
        setupusb::UseDriverForTest(nullptr, L"");
    }

    // Opens and waits until the session has started.
    void OpenWithSession() {
        ASSERT_TRUE(setupusb::OpenUsbLink());
        file->QueueInterrupt(Packet(0, 2));
        file->Announce({Packet(20, 1)});
        ASSERT_TRUE(Eventually([] { return setupusb::QueuedPacketCount() == 1; }));
        Drain();
    }

    std::shared_ptr<ioutest::ScriptedFile_t> file = std::make_shared<ioutest::ScriptedFile_t>();
    ioutest::ScriptedDriver_t driver{file};
};

TEST_F(SetupUsbLinkScripted, OpenStartsTheSessionAndQueuesOnlyThen) {
    file->onWrite = nullptr;  // the unit does not confirm the session yet
    ASSERT_TRUE(setupusb::OpenUsbLink());
    EXPECT_TRUE(setupusb::IsUsbLinkOpen());
    ASSERT_EQ(file->Writes().size(), 1u);
    EXPECT_EQ(file->Writes()[0], Packet(0, 5));

    // Before the session has started, application packets are dropped and
    // data-available is not followed.
    file->QueueInterrupt(Packet(20, 99));
    file->Announce({Packet(20, 98)});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(setupusb::QueuedPacketCount(), 0u);
    EXPECT_EQ(file->BulkLeft(), 1u);

    file->QueueInterrupt(Packet(0, 6, ioutest::U32(1)));
    file->QueueInterrupt(Packet(0, 2));
    ASSERT_TRUE(Eventually([] { return setupusb::QueuedPacketCount() == 1; }));
    file->Announce({Packet(20, 300, Bytes_t{1, 2, 3})});
    ASSERT_TRUE(Eventually([] { return setupusb::QueuedPacketCount() == 2; }));
    const std::vector<Bytes_t> packets = Drain();
    EXPECT_EQ(packets[0], Packet(20, 98));
    EXPECT_EQ(packets[1], Packet(20, 300, Bytes_t{1, 2, 3}));
}

TEST_F(SetupUsbLinkScripted, AZeroLengthWriteFollowsAWholeMultipleOfThePacketSize) {
    OpenWithSession();
    const Bytes_t whole = Packet(20, 7, Bytes_t(52, 0xAA));  // 64 bytes
    const Bytes_t twelve = Packet(20, 8);
    EXPECT_EQ(setupusb::SendUsbPacket(whole.data(), 64, 1000), setupusb::SendDone);
    EXPECT_EQ(setupusb::SendUsbPacketWait(twelve.data(), 12), setupusb::SendDone);
    const std::vector<Bytes_t> writes = file->Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], whole);
    EXPECT_TRUE(writes[2].empty());
    EXPECT_EQ(writes[3], twelve);
}

TEST_F(SetupUsbLinkScripted, WriteOutcomes) {
    OpenWithSession();
    const Bytes_t packet = Packet(20, 9);
    file->writeResults.push_back({win::ErrorTimeout, 0});
    EXPECT_EQ(setupusb::SendUsbPacket(packet.data(), 12, 1000), setupusb::SendTimedOut);
    file->writeResults.push_back({win::ErrorIoDevice, 0});
    EXPECT_EQ(setupusb::SendUsbPacket(packet.data(), 12, 1000), setupusb::SendFailed);
    // A write that moved only part of the packet failed.
    file->writeResults.push_back({win::ErrorSuccess, 5});
    EXPECT_EQ(setupusb::SendUsbPacket(packet.data(), 12, 1000), setupusb::SendFailed);
    EXPECT_EQ(setupusb::SendUsbPacket(packet.data(), 12, 1000), setupusb::SendDone);
    // Failed writes end nothing else: the interrupt reader still runs.
    EXPECT_TRUE(setupusb::IsUsbLinkOpen());
    EXPECT_EQ(file->Cancels(), 0);
}

// A close while a send waits for its write: the send ends (failed) at once,
// and the close waits for it before it takes the link's events away.
TEST_F(SetupUsbLinkScripted, CloseDuringASendEndsTheSendBeforeTheLinkGoes) {
    OpenWithSession();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    file->onWrite = [&, released](const Bytes_t& bytes) {
        if (!bytes.empty() && bytes[4] == 11) {
            entered.set_value();
            released.wait();
        }
    };
    const Bytes_t packet = Packet(20, 11);
    std::future<int> sent = std::async(std::launch::async, [&] {
        return setupusb::SendUsbPacketWait(packet.data(), 12);
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::future<void> closed = std::async(std::launch::async, [] { setupusb::CloseUsbLink(); });
    // The write still hangs; the send must not.
    const bool ended = sent.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    closed.get();
    ASSERT_TRUE(ended) << "the send went on waiting for a link being closed";
    EXPECT_EQ(sent.get(), setupusb::SendFailed);
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
}

TEST_F(SetupUsbLinkScripted, AStartThatIsNotWrittenLeavesTheLinkOpen) {
    file->writeResults.push_back({win::ErrorTimeout, 0});
    EXPECT_FALSE(setupusb::OpenUsbLink());
    EXPECT_TRUE(setupusb::IsUsbLinkOpen());
    const Bytes_t packet = Packet(20, 10);
    EXPECT_EQ(setupusb::SendUsbPacketWait(packet.data(), 12), setupusb::SendDone);
}

TEST_F(SetupUsbLinkScripted, InterruptMessagesContinueWhileStepsAreFull) {
    OpenWithSession();
    // A 128-byte message in two full steps and an empty one: one block that
    // holds two packets (a 64-byte packet and a 64-byte one).
    const Bytes_t first = Packet(20, 20, Bytes_t(52, 1));
    const Bytes_t second = Packet(20, 21, Bytes_t(52, 2));
    file->QueueInterrupt(first);
    file->QueueInterrupt(second);
    file->QueueInterrupt(Bytes_t{});
    ASSERT_TRUE(Eventually([] { return setupusb::QueuedPacketCount() == 2; }));
    const std::vector<Bytes_t> packets = Drain();
    EXPECT_EQ(packets[0], first);
    EXPECT_EQ(packets[1], second);
}

TEST_F(SetupUsbLinkScripted, BulkReadsAreSplitByTheirHeadersAndJoinedAcrossReads) {
    OpenWithSession();
    Bytes_t two = Packet(20, 30, Bytes_t{1});
    const Bytes_t b = Packet(20, 31, Bytes_t{2, 2});
    two.insert(two.end(), b.begin(), b.end());
    // A long packet in two reads, and a truncated one that the burst's end drops.
    const Bytes_t longPacket = Packet(20, 32, Bytes_t(5000, 3));
    const Bytes_t head(longPacket.begin(), longPacket.begin() + 4096);
    const Bytes_t tail(longPacket.begin() + 4096, longPacket.end());
    Bytes_t truncated = Packet(20, 33, Bytes_t(10, 4));
    truncated.resize(truncated.size() - 3);
    file->Announce({two, head, tail, truncated});
    ASSERT_TRUE(Eventually([&] { return setupusb::QueuedPacketCount() == 3 && file->BulkLeft() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(setupusb::QueuedPacketCount(), 3u);
    bool present = false;
    std::uint32_t length = 0;
    setupusb::PeekUsbPacket(present, length);
    EXPECT_TRUE(present);
    EXPECT_EQ(length, 13u);
    Bytes_t buffer(4096);
    ASSERT_TRUE(setupusb::PopUsbPacket(buffer.data(), buffer.size()));
    ASSERT_TRUE(setupusb::PopUsbPacket(buffer.data(), buffer.size()));
    EXPECT_EQ(setupusb::IdOf(buffer.data()), 31);
    // The long packet does not fit the caller's buffer: removed, not copied.
    setupusb::PeekUsbPacket(present, length);
    EXPECT_EQ(length, 5012u);
    EXPECT_FALSE(setupusb::PopUsbPacket(buffer.data(), buffer.size()));
    EXPECT_EQ(setupusb::QueuedPacketCount(), 0u);
}

TEST_F(SetupUsbLinkScripted, AFailedInterruptReadClosesTheLinkWhichReopensWhole) {
    OpenWithSession();
    file->QueueInterrupt(Bytes_t{}, win::ErrorNotReady);
    ASSERT_TRUE(Eventually([] { return !setupusb::IsUsbLinkOpen(); }));
    EXPECT_TRUE(setupusb::OpenUsbLink());
    EXPECT_TRUE(setupusb::IsUsbLinkOpen());
    // The queue of the old link went with it.
    EXPECT_EQ(setupusb::QueuedPacketCount(), 0u);
}

TEST_F(SetupUsbLinkScripted, CloseOnALinkNeverOpenedAndOpenWithoutADevice) {
    setupusb::CloseUsbLink();
    setupusb::CloseUsbLink();
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
    driver.openError = win::ErrorFileNotFound;
    EXPECT_FALSE(setupusb::OpenUsbLink());
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
    const Bytes_t packet = Packet(20, 1);
    EXPECT_EQ(setupusb::SendUsbPacket(packet.data(), 12, 100), setupusb::SendFailed);
}

TEST(SetupUsbDispatch, TakesOnlyWholePacketsAndDropsOverlongOnes) {
    setupusb::SetSessionForTest(true);
    struct Case_t {
        Bytes_t bytes;
        std::size_t queued;
    };
    Bytes_t huge = Packet(20, 1);
    huge[11] = 0x10;  // 256 MiB announced
    const Bytes_t whole = Packet(20, 2, Bytes_t{9, 9});
    const Case_t cases[] = {
        {Bytes_t{20, 0, 0, 0}, 0},                            // shorter than a header
        {Bytes_t(whole.begin(), whole.end() - 1), 0},         // data cut short
        {whole, 1},
        {huge, 0},
        {Packet(0, 77), 0},                                   // unknown transport packet
    };
    for (const Case_t& c : cases) {
        setupusb::DispatchUsbPacket(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(setupusb::QueuedPacketCount(), c.queued);
        Drain();
    }
    setupusb::SetSessionForTest(false);
    setupusb::DispatchUsbPacket(whole.data(), whole.size());
    EXPECT_EQ(setupusb::QueuedPacketCount(), 0u);
}

TEST(SetupUsbLinkSimulated, TalksToASimulatedUnit) {
    const devsim::ScopedDeviceFolder_t folder;
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    entry.trace = true;
    entry.usb.packetSize = 64;
    gpssim::CreateUnit("unit", entry, true);

    ASSERT_TRUE(setupusb::OpenUsbLink());
    const Bytes_t request = Packet(20, 254);
    EXPECT_EQ(setupusb::SendUsbPacketWait(request.data(), 12), setupusb::SendDone);
    ASSERT_TRUE(Eventually([] { return setupusb::QueuedPacketCount() == 2; }));
    const std::vector<Bytes_t> packets = Drain();
    EXPECT_EQ(setupusb::IdOf(packets[0].data()), 255);
    EXPECT_EQ(Bytes_t(packets[0].begin() + 12, packets[0].end()), gpssim::ProductDataFrame(entry).data);
    EXPECT_EQ(setupusb::IdOf(packets[1].data()), 253);

    // A 64-byte packet reaches the unit whole thanks to its zero-length write.
    const Bytes_t whole = Packet(20, 700, Bytes_t(52, 1));
    EXPECT_EQ(setupusb::SendUsbPacketWait(whole.data(), 64), setupusb::SendDone);
    setupusb::CloseUsbLink();
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
    std::ifstream in(gpssim::TracePath(gpssim::EntryPath("unit")));
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("usb out 64\nusb out 0\npc   700:"), std::string::npos) << trace;

    // Unplugged: nothing opens.
    gpssim::RemoveUnit("unit");
    EXPECT_FALSE(setupusb::OpenUsbLink());
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
}

}  // namespace
