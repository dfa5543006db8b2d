// The frame on the line, the receiver's decoder and the block check, and the
// long-frame reassembly, without a port.
#include "IOL_Exception.h"
#include "IOS_Exception.h"
#include "IOS_LongFrame.h"
#include "IOS_LowLevelFrame.h"
#include "IOS_Receiver.h"
#include "IOS_Transmitter.h"
#include "IOS_PtyPeer.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using iostest::Bytes_t;

// Pins the exact bytes on the line. In the plain case the block sums to 10 + 2 + 1 + 2 = 15, so
// the checksum is 256 - 15 = 0xF1.
TEST(IosTransmitter, DoublesDleInsideTheFrameOnly) {
    struct Case_t {
        const char* what;
        std::uint16_t id;
        Bytes_t data;
        Bytes_t line;
    };
    const Case_t cases[] = {
        {"plain", 10, {1, 2}, {0x10, 10, 2, 1, 2, 0xF1, 0x10, 0x03}},
        {"data DLE", 36, {0x10}, {0x10, 36, 1, 0x10, 0x10, 0xCB, 0x10, 0x03}},
        {"id DLE", 0x10, {}, {0x10, 0x10, 0x10, 0, 0xF0, 0x10, 0x03}},
        {"size DLE", 1, Bytes_t(16, 0), {}},
        // 1 + 1 + 0xDE = 0xE0: the checksum 0x20; 0xEE + 2 = 0xF0: checksum 0x10, doubled.
        {"checksum DLE", 1, {0xEE}, {0x10, 1, 1, 0xEE, 0x10, 0x10, 0x10, 0x03}},
    };
    for (const Case_t& c : cases) {
        // An empty line in a case means the peer's own coder supplies the expected bytes. Only the
        // size case uses this: 16 data bytes make the size byte 0x10, which has to be doubled like
        // any other.
        const Bytes_t expected = c.line.empty() ? iostest::Encode(static_cast<std::uint8_t>(c.id), c.data) : c.line;
        EXPECT_EQ(ios::Transmitter_t::Encode(iol::Frame_t(c.id, c.data)), expected) << c.what;
    }
    // The id and the size each travel in one byte, so 256 has to throw; cut down to a byte, either
    // would go out as 0.
    EXPECT_THROW(ios::Transmitter_t::Encode(iol::Frame_t(256)), glo::OutOfRange_t);
    EXPECT_THROW(ios::Transmitter_t::Encode(iol::Frame_t(1, Bytes_t(256))), glo::OutOfRange_t);
}

class IosReceiver : public ::testing::Test {
protected:
    void Feed(const Bytes_t& bytes) { receiver.Feed(bytes.data(), bytes.size()); }
    // Every entry queued: the frame's id, or -1 for a bad block (its id in data).
    std::vector<iostest::WireFrame_t> Drain() {
        // Bad blocks are queued in line with good frames and surface as an exception from Pop, not
        // from Feed. The loop goes on after catching one, so it ends only because Pop removes the
        // bad entry before it throws.
        std::vector<iostest::WireFrame_t> out;
        for (;;) {
            try {
                std::optional<iol::Frame_t> frame = receiver.Pop();
                if (!frame) {
                    return out;
                }
                out.push_back({frame->GetId(), frame->GetData()});
            } catch (const ios::BadRcvBlock_t& bad) {
                out.push_back({-1, {bad.GetPacketId()}});
            }
        }
    }

    // Must stay declared before the receiver, which is constructed from it; members are
    // initialised in order of declaration.
    spo::SerialPort_t port;  // never opened: the decoder alone
    ios::Receiver_t receiver{port};
};

TEST_F(IosReceiver, DecodesFramesInOrderAcrossFeeds) {
    Bytes_t line = iostest::Encode(36, {0x10, 0x10, 3});
    const Bytes_t second = iostest::Encode(69, {});
    line.insert(line.end(), second.begin(), second.end());
    // Tries each split of the 17 bytes, the empty feed at either end included. Some cuts fall
    // between the two bytes of a doubled DLE or between DLE and ETX, so the decoder has to carry
    // its state from one Feed to the next.
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
        Feed(Bytes_t(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(cut)));
        Feed(Bytes_t(line.begin() + static_cast<std::ptrdiff_t>(cut), line.end()));
        const auto frames = Drain();
        ASSERT_EQ(frames.size(), 2u) << cut;
        EXPECT_EQ(frames[0].id, 36);
        EXPECT_EQ(frames[0].data, (Bytes_t{0x10, 0x10, 3}));
        EXPECT_EQ(frames[1].id, 69);
        // The same receiver serves the next cut, so nothing of this round may linger in it.
        EXPECT_EQ(receiver.GetState(), 0);
    }
}

TEST_F(IosReceiver, StrayBytesAndDleDleAfterTheStartAreNoFrame) {
    Feed({0x41, 0x10, 0x10, 0x05, 0x00, 0xFB, 0x10, 0x03});  // DLE DLE: back to state 0
    Feed({0x10, 0x03});
    // 0x05 + 0x00 + 0xFB comes to 256, so the block itself would pass its check; the 0x41 after
    // the DLE is what discards it, without even a bad-block entry.
    Feed({0x10, 0x05, 0x00, 0xFB, 0x10, 0x41});  // a DLE followed by neither: abandoned
    EXPECT_TRUE(Drain().empty());
    // A whole frame afterwards shows that the decoder found its way back to the start state.
    Feed(iostest::Encode(5, {}));
    ASSERT_EQ(Drain().size(), 1u);
}

TEST_F(IosReceiver, BlockChecks) {
    struct Case_t {
        const char* what;
        Bytes_t line;
        bool good;
    };
    // Encoded as 10 07 02 01 02 F4 10 03, so index 2 is the size and index 5 the checksum. With 3
    // and 0xF3 there the sum is still 256, and only the comparison of size and length can refuse
    // the block.
    Bytes_t sizeLies = iostest::Encode(7, {1, 2});
    sizeLies[2] = 3;        // size byte 3 for 2 data bytes
    sizeLies[5] -= 1;       // and a sum that still comes to 0
    Bytes_t longest = iostest::Encode(9, Bytes_t(255, 0x20));
    Bytes_t tooLong = longest;
    tooLong.insert(tooLong.begin() + 4, 0x20);  // 259 bytes between the markers
    // The two-byte block also sums to 256 (0x07 + 0xF9), so it has to be refused for its shape and
    // not for its checksum.
    const Case_t cases[] = {
        {"255 data bytes (258 in the block)", longest, true},
        {"259 bytes", tooLong, false},
        {"size disagrees, sum right", sizeLies, false},
        {"checksum wrong", iostest::Encode(7, {1}, 1), false},
        {"two bytes", {0x10, 7, 0xF9, 0x10, 0x03}, false},
    };
    for (const Case_t& c : cases) {
        Feed(c.line);
        const auto frames = Drain();
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0].id >= 0, c.good) << c.what;
    }
}

TEST_F(IosReceiver, BytesAfterABadBlockInTheSameReadAreStillDecoded) {
    Bytes_t line = iostest::Encode(7, {1}, 1);
    const Bytes_t next = iostest::Encode(8, {2});
    line.insert(line.end(), next.begin(), next.end());
    Feed(line);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id, -1);
    // The entry for a bad block still names the id byte it was received with.
    EXPECT_EQ(frames[0].data, Bytes_t{7});
    EXPECT_EQ(frames[1].id, 8);
}

TEST_F(IosReceiver, AnEndlessBlockIsNeverKeptWhole) {
    Bytes_t line{0x10, 1};
    // With no DLE among these bytes the block cannot end before the closing pair, and the whole
    // run must yield a single bad entry.
    line.insert(line.end(), 100000, 0x55);
    line.push_back(0x10);
    line.push_back(0x03);
    Feed(line);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, -1);
}

// The reassembly against a scripted unit.
class ScriptedIo_t : public ios::LongFrameIo_t {
public:
    std::deque<iol::Frame_t> incoming;
    std::vector<iol::Frame_t> answers;

    iol::Frame_t NextFrame() override {
        if (incoming.empty()) {
            // An exhausted script acts as a silent unit: a reassembly that asks for one frame too
            // many fails with a time-out instead of hanging.
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        iol::Frame_t frame = incoming.front();
        incoming.pop_front();
        return frame;
    }
    void Answer(const iol::Frame_t& answer) override { answers.push_back(answer); }
};

Bytes_t Pattern(std::size_t n) {
    Bytes_t bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // 13 is odd, so the values repeat only after 256 bytes. Parts that are swapped or shifted
        // by 249 or 254 bytes therefore show up in the comparison.
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return bytes;
}

TEST(IosLongFrame, SplitAndReassembled) {
    const Bytes_t data = Pattern(600);
    const iol::Frame_t frame(300, data);
    const iol::Frame_t start = ios::LongStartFrame(frame);
    EXPECT_EQ(start.GetId(), 123);
    ASSERT_EQ(start.GetSize(), 255u);
    // The start carries a six-byte header, low bytes first: the total in four bytes (600 = 0x0258)
    // and the id in two (300 = 0x012C). That leaves 255 - 6 = 249 bytes for data.
    EXPECT_EQ(Bytes_t(start.GetData().begin(), start.GetData().begin() + 6), (Bytes_t{0x58, 2, 0, 0, 0x2C, 1}));
    ScriptedIo_t io;
    // A segment spends one byte on its sequence number, so it holds up to 254 data bytes: 249 +
    // 254 + 97 = 600.
    io.incoming.push_back(ios::LongSegmentFrame(0, data.data() + 249, 254));
    io.incoming.push_back(ios::LongSegmentFrame(1, data.data() + 503, 97));
    const iol::Frame_t whole = ios::ReceiveLongFrame(start, io);
    EXPECT_EQ(whole.GetId(), 300);
    EXPECT_EQ(whole.GetData(), data);
    ASSERT_EQ(io.answers.size(), 3u);
    // An answer names the kind of frame it accepts, the long frame's id and the sequence number.
    // The start and each of the two segments get one, hence three.
    EXPECT_EQ(io.answers[0].GetData(), (Bytes_t{123, 0, 0x2C, 1, 0}));
    EXPECT_EQ(io.answers[2].GetData(), (Bytes_t{124, 0, 0x2C, 1, 1}));
    for (const iol::Frame_t& answer : io.answers) {
        EXPECT_EQ(answer.GetId(), 125);
    }
    // Everything in the start: no answer at all.
    ScriptedIo_t quiet;
    EXPECT_EQ(ios::ReceiveLongFrame(ios::LongStartFrame(iol::Frame_t(300, Pattern(10))), quiet).GetSize(), 10u);
    EXPECT_TRUE(quiet.answers.empty());
}

TEST(IosLongFrame, MalformedLongFramesAreRefused) {
    struct Case_t {
        const char* what;
        Bytes_t start;
        std::vector<iol::Frame_t> segments;
        std::uint16_t refusedKind;
    };
    const Bytes_t data = Pattern(400);
    const Bytes_t start400 = ios::LongStartFrame(iol::Frame_t(300, Pattern(369))).GetData();  // 249 now, 120 left
    // Each segment case begins with a valid start, so the fault lies in the segment alone. The
    // last two cases break the start itself: six data bytes against a total of 5, and a total of
    // 0xFFFFFFFF.
    const Case_t cases[] = {
        {"99 bytes when 120 remain", start400, {ios::LongSegmentFrame(0, data.data(), 99)}, 124},
        {"wrong sequence", start400, {ios::LongSegmentFrame(1, data.data(), 120)}, 124},
        {"not a segment", start400, {iol::Frame_t(36, Bytes_t{0, 1})}, 124},
        {"an empty segment", start400, {iol::Frame_t(124)}, 124},
        {"first part above the total", {5, 0, 0, 0, 1, 0, 1, 2, 3, 4, 5, 6}, {}, 123},
        {"total above the cap", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0}, {}, 123},
    };
    for (const Case_t& c : cases) {
        ScriptedIo_t io;
        io.incoming.assign(c.segments.begin(), c.segments.end());
        EXPECT_THROW(ios::ReceiveLongFrame(iol::Frame_t(123, c.start), io), iol::BadFrame_t) << c.what;
        ASSERT_FALSE(io.answers.empty()) << c.what;
        // In the segment cases the start has already been accepted with a 125, so the refusal is
        // the last answer, not the first.
        EXPECT_EQ(io.answers.back().GetId(), 126) << c.what;
        EXPECT_EQ(io.answers.back().GetData()[0], c.refusedKind) << c.what;
    }
    ScriptedIo_t io;
    // Three bytes cannot hold the six-byte header, so there is no long-frame id to name in a
    // refusal: the call throws and sends nothing.
    EXPECT_THROW(ios::ReceiveLongFrame(iol::Frame_t(123, Bytes_t{1, 0, 0}), io), iol::BadFrame_t);
    EXPECT_TRUE(io.answers.empty());
}

TEST(IosLowLevelFrame, FitsUpTo255) {
    EXPECT_TRUE(ios::LowLevelFrame_t::Fits(iol::Frame_t(255, Bytes_t(255))));
    EXPECT_FALSE(ios::LowLevelFrame_t::Fits(iol::Frame_t(256)));
    EXPECT_FALSE(ios::LowLevelFrame_t::Fits(iol::Frame_t(1, Bytes_t(256))));
    // The constructor asserts what Fits reports, so a caller has to ask Fits before it wraps a
    // frame that may be too large.
    EXPECT_THROW(ios::LowLevelFrame_t(iol::Frame_t(256)), glo::Assert_t);
}

}  // namespace
