// unity: alone (file-local names that another source of its target defines too)
// The region file sender against a scripted link: the packets of each
// exchange, the chunks and their split at 64 KB blocks, and how every kind
// of failure ends.
#include "BIN_MemStream.h"
#include "IOA_Channel.h"
#include "IOA_Exception.h"
#include "IOA_FileSender.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"

#include "IOA_TestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using ioatest::Bytes_t;

// Byte i is i * 13 plus i / 256, cut to eight bits. The first term alone would repeat every 256
// bytes, since 13 * 256 is a multiple of 256; the second shifts each page, so byte 0 is 0 but byte
// 256 is 1, and a chunk taken from a neighbouring page shows up as a mismatch.
Bytes_t Pattern(std::size_t size) {
    Bytes_t bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    }
    return bytes;
}

// Low byte first, as the packets carry their numbers: 7 becomes 07 00.
Bytes_t U16(std::uint16_t value) { return Bytes_t{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}; }

// Little-endian and without a bounds check, so at least four bytes must follow the given position.
// Each byte is widened before its shift, which keeps the top one out of the sign bit of an int.
std::uint32_t U32At(const Bytes_t& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

// A source whose reads fail once its good bytes are used up.
class FailingStream_t : public bin::istream {
public:
    // The count of good bytes is a limit on whole reads, not on single bytes.
    explicit FailingStream_t(std::uint32_t good) : m_good(good) {}
    void ignore(std::uint32_t) override {}
    int peek() override { return -1; }
    void seekg(std::uint32_t) override {}
    std::int64_t tellg() override { return m_at; }
    // A read succeeds whole or not at all. With 500 good bytes and reads of 250, two succeed; the
    // third would reach 750, so it sets badbit and leaves both buffer and position untouched.
    void read(void* buffer, std::uint32_t count) override {
        if (m_at + count > m_good) {
            setstate(badbit);
            return;
        }
        std::memset(buffer, 0x5A, count);
        m_at += count;
    }
    // The answer is the same before and after the good bytes run out, so the coming failure shows
    // in read alone.
    std::int64_t remaining() override { return -1; }

private:
    std::uint32_t m_good;
    std::uint32_t m_at = 0;
};

// A data packet as the unit takes it apart.
struct Data_t {
    // Counted from the start of the region, not from the current 64 KB block.
    std::uint32_t offset;
    std::size_t size;
};

// Each test queues what the unit will answer, runs Send, and then judges the frames the link
// recorded, the exception that came out and the progress object. A second link serves tests that
// run two transfers, so that the frames of the first don't mix with those of the second.
class IoaFileSender : public ::testing::Test {
protected:
    // Runs the three steps over the source, the unit ready unless told.
    void Send(std::uint32_t byteCount, bin::istream& source, std::optional<std::uint32_t> maxPacketSize = {}) {
        Send(link, byteCount, source, maxPacketSize);
    }
    void Send(ioltest::FakeLink_t& on, std::uint32_t byteCount, bin::istream& source,
              std::optional<std::uint32_t> maxPacketSize = {}) {
        // A fresh sender runs for each transfer, on region 7. Start sends packet 75, WaitReady
        // takes the unit's status 74, and SendFile sends the data in packets 36 and closes with
        // 45. An exception from any step skips the later ones and reaches the test.
        ioa::FileSender_t sender(on);
        sender.Start(7);
        sender.WaitReady(7, progress);
        sender.SendFile(7, byteCount, source, progress, maxPacketSize);
    }

    std::vector<Data_t> DataSent() const { return DataSent(link); }
    static std::vector<Data_t> DataSent(const ioltest::FakeLink_t& from) {
        std::vector<Data_t> data;
        for (const iol::Frame_t& frame : from.GetSent()) {
            if (frame.GetId() == 36) {
                // The four offset bytes come before the payload, so they are taken off the size: a
                // frame of 254 bytes carries 250.
                data.push_back(Data_t{U32At(frame.GetData(), 0), frame.GetSize() - 4});
            }
        }
        return data;
    }

    std::vector<std::uint16_t> IdsSent() const { return IdsSent(link); }
    static std::vector<std::uint16_t> IdsSent(const ioltest::FakeLink_t& from) {
        std::vector<std::uint16_t> ids;
        for (const iol::Frame_t& frame : from.GetSent()) {
            // A run of equal ids counts once: 75, 36, 36, 36, 45 gives 75, 36, 45. This pins the
            // order of the exchange without the number of chunks, which DataSent tells.
            if (ids.empty() || ids.back() != frame.GetId()) {
                ids.push_back(frame.GetId());
            }
        }
        return ids;
    }

    // A link to a unit that is ready for the region.
    ioltest::FakeLink_t& Ready(ioltest::FakeLink_t& on) {
        // Status 0 lets the data begin. It is queued before the transfer starts, and the link is
        // handed back so that the call can stand inside the arguments of Send.
        on.Queue(74, U16(0));
        return on;
    }

    // Declared before the links because both are constructed from it.
    win::Event_t abort{true, false};
    ioltest::FakeLink_t link{abort};
    ioltest::FakeLink_t other{abort};
    ioa::TransferProgress_t progress{0, ioa::Phase_t::Initializing};
};

TEST_F(IoaFileSender, SendsTheRegionInChunksAndCompletesIt) {
    Ready(link);
    const Bytes_t bytes = Pattern(1000);
    bin::imemstream source(bytes.data(), 1000);
    Send(1000, source);
    const std::vector<iol::Frame_t> sent = link.GetSent();
    // One start, four data packets and one completion.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].GetId(), 75);
    EXPECT_EQ(sent[0].GetData(), U16(7));
    Bytes_t received;
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(sent[i].GetId(), 36);
        EXPECT_EQ(U32At(sent[i].GetData(), 0), (i - 1) * 250);
        // The payloads are joined without their offsets, so the comparison below proves both
        // content and order.
        received.insert(received.end(), sent[i].GetData().begin() + 4, sent[i].GetData().end());
    }
    EXPECT_EQ(received, bytes);  // a byte count that is a multiple of 250 ends with a full packet
    EXPECT_EQ(sent[5].GetId(), 45);
    EXPECT_EQ(sent[5].GetData(), U16(7));
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::UserDataTransfer);
    EXPECT_EQ(progress.GetTotal(), 1000u);
    EXPECT_EQ(progress.GetPosition(), 1000u);
}

TEST_F(IoaFileSender, TheStartHasAMinuteAndTheLinkItsTimeOutBack) {
    Ready(link);
    // An odd value that differs from the minute used by the start, so that a missing restore would
    // show.
    link.SetTimeout(1234);
    const Bytes_t bytes = Pattern(10);
    bin::imemstream source(bytes.data(), 10);
    Send(10, source);
    EXPECT_EQ(link.GetCalls().front().timeout, 60000u);
    EXPECT_EQ(link.GetTimeout(), 1234u);
    EXPECT_EQ(link.GetFrameTimeouts().front(), iol::NoTimeout);  // the status is waited for without limit
}

TEST_F(IoaFileSender, ChunksFollowTheGivenPacketSize) {
    Ready(link);
    const Bytes_t bytes = Pattern(300);
    bin::imemstream source(bytes.data(), 300);
    // 104 bytes less the four of the offset leave 100 for data, so 300 bytes take three packets.
    Send(300, source, 104);
    const std::vector<Data_t> data = DataSent();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].size, 100u);
    EXPECT_EQ(data[2].size, 100u);

    // The first source has been read to its end, so the second transfer gets its own. A packet of
    // 4 bytes would hold the offset and nothing else.
    bin::imemstream again(bytes.data(), 300);
    EXPECT_THROW(Send(Ready(other), 300, again, 4), ioa::Exception_t);  // no room for data
}

TEST_F(IoaFileSender, NoPacketCrossesA64KBlock) {
    Ready(link);
    const Bytes_t bytes = Pattern(65750);
    bin::imemstream source(bytes.data(), 65750);
    // 262 chunks of 250 bytes reach 65500. A full chunk would run to 65750 across the boundary at
    // 65536, so it is split into 36 bytes before it and 214 after it.
    Send(65750, source);
    const std::vector<Data_t> data = DataSent();
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[data.size() - 2].offset, 65500u);
    EXPECT_EQ(data[data.size() - 2].size, 36u);
    EXPECT_EQ(data.back().offset, 65536u);
    EXPECT_EQ(data.back().size, 214u);
}

TEST_F(IoaFileSender, TheUnitRefusesTheRegion) {
    // A status other than 0 before the data is a refusal. The region is still closed with packet
    // 45, though no data went out.
    link.Queue(74, U16(3));
    const Bytes_t bytes = Pattern(10);
    bin::imemstream source(bytes.data(), 10);
    try {
        Send(10, source);
        FAIL();
    } catch (const iol::Abort_t& e) {
        EXPECT_EQ(e.GetReason(), iol::Abort_t::UnitRefused);
    }
    EXPECT_EQ(IdsSent(), (std::vector<std::uint16_t>{75, 45}));
}

TEST_F(IoaFileSender, TheUnitEndsTheTransferDuringTheData) {
    Ready(link);
    // The callback runs while the third chunk, the one at offset 500, is being sent. The sender
    // therefore finds the status after three packets, skips the unknown 999 and stops. A nonzero
    // status at this stage is reported as UnitAborted, not UnitRefused.
    link.OnSend([this](const iol::Frame_t& frame) {
        // The id is tested first because the start packet has two bytes of data, too few for
        // U32At.
        if (frame.GetId() == 36 && U32At(frame.GetData(), 0) == 500) {
            link.Queue(999).Queue(74, U16(1));  // noise, then the unit's status
        }
    });
    const Bytes_t bytes = Pattern(2000);
    bin::imemstream source(bytes.data(), 2000);
    try {
        Send(2000, source);
        FAIL();
    } catch (const iol::Abort_t& e) {
        EXPECT_EQ(e.GetReason(), iol::Abort_t::UnitAborted);
    }
    EXPECT_EQ(IdsSent(), (std::vector<std::uint16_t>{75, 36, 45}));
    EXPECT_EQ(DataSent().size(), 3u);
}

TEST_F(IoaFileSender, ASourceThatFailsOrEndsEarlyIsNeverCompleted) {
    Ready(link);
    FailingStream_t failing(500);
    try {
        // Chunks at 0 and 250 use up the 500 good bytes; the read for the third fails before
        // anything of it is sent.
        Send(1000, failing);
        FAIL();
    } catch (const iol::Abort_t& e) {
        EXPECT_EQ(e.GetReason(), iol::Abort_t::SourceFailed);
    }
    EXPECT_EQ(DataSent().size(), 2u);
    // The abort command, never the completion.
    EXPECT_EQ(IdsSent(), (std::vector<std::uint16_t>{75, 36, 10}));
    EXPECT_EQ(link.GetSent().back().GetData(), U16(0));

    // Fewer bytes than the count: no region that looks whole.
    const Bytes_t bytes = Pattern(600);
    // Two chunks leave 100 bytes where 250 are due. The partial chunk isn't sent, so the count
    // stays at two packets.
    bin::imemstream shorter(bytes.data(), 600);
    EXPECT_THROW(Send(Ready(other), 1000, shorter), iol::Abort_t);
    EXPECT_EQ(DataSent(other).size(), 2u);
    EXPECT_EQ(IdsSent(other), (std::vector<std::uint16_t>{75, 36, 10}));
}

TEST_F(IoaFileSender, ACancelWhileWaitingStillCompletesTheRegion) {
    // The cancel takes the place of the unit's status, so the wait ends in Terminate_t with no
    // data sent.
    link.QueueAbort();
    const Bytes_t bytes = Pattern(10);
    bin::imemstream source(bytes.data(), 10);
    EXPECT_THROW(Send(10, source), glo::Terminate_t);
    EXPECT_EQ(IdsSent(), (std::vector<std::uint16_t>{75, 45}));
    EXPECT_FALSE(abort.Wait(0));  // reset for the closing packet, and left so
}

TEST_F(IoaFileSender, ALinkFailurePassesWithoutTheClosingPacket) {
    Ready(link);
    // The link records a frame before the callback throws, which is why 36 is among the ids. After
    // a link error no closing packet is tried, unlike after a refusal or a cancel.
    link.OnSend([](const iol::Frame_t& frame) {
        if (frame.GetId() == 36) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
    });
    const Bytes_t bytes = Pattern(10);
    bin::imemstream source(bytes.data(), 10);
    EXPECT_THROW(Send(10, source), glo::Timeout_t);
    EXPECT_EQ(IdsSent(), (std::vector<std::uint16_t>{75, 36}));
}

TEST_F(IoaFileSender, TheChannelRunsTheThreeSteps) {
    // The handshake of a unit with a protocol list, then the region's status.
    link.Queue(255, Bytes_t{0xE8, 0x03, 0x4A, 0x01, 'U', 0}).Queue(253, Bytes_t{'A', 10, 0});
    // The status is queued when the start packet goes out, so it isn't lying in the queue while
    // the channel's constructor still reads the handshake.
    link.OnSend([this](const iol::Frame_t& frame) {
        if (frame.GetId() == 75) {
            link.Queue(74, U16(0));
        }
    });
    ioa::Channel_t channel(link);
    const Bytes_t bytes = Pattern(300);
    bin::imemstream source(bytes.data(), 300);
    // A negative region number travels as its two's complement: -2 becomes 0xFFFE, in the start
    // and in the completion alike.
    channel.SendRegionFile(-2, 300, source, progress);
    const std::vector<iol::Frame_t> sent = link.GetSent();
    EXPECT_EQ(sent[2].GetData(), U16(0xFFFE));  // the region start after the handshake's 254 and 28
    EXPECT_EQ(sent.back().GetId(), 45);
    EXPECT_EQ(sent.back().GetData(), U16(0xFFFE));
}

}  // namespace
