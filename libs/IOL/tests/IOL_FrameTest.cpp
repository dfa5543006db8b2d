/*
 * Checks that frames share and keep their bytes, that the packet base compares ids but ignores
 * data, and that the link errors carry the dump or the reason. Frames are built in memory, so no
 * link or unit is needed.
 */
#include "IOL_Exception.h"
#include "IOL_Frame.h"
#include "IOL_Packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

TEST(IolFrame, CopiesShareOneBufferThatStreamsNeverChange) {
    const iol::Frame_t frame(38, Bytes_t{1, 2, 3});
    const iol::Frame_t copy = frame;
    EXPECT_TRUE(copy.SharesDataWith(frame));
    EXPECT_EQ(copy.GetId(), 38);

    iol::FrameStream_t stream(copy);
    std::uint8_t first = 0;
    stream >> first;
    EXPECT_EQ(first, 1);
    // Goes out low byte first, as 4 then 5, which makes the stream 1, 2, 3, 4, 5 with the 1
    // already read.
    stream << std::uint16_t{0x0504};  // appended after the copied bytes
    EXPECT_EQ(frame.GetData(), (Bytes_t{1, 2, 3}));
    EXPECT_EQ(copy.GetData(), (Bytes_t{1, 2, 3}));

    // A frame from a stream takes what is still unread: here 2, 3, 4, 5.
    const iol::Frame_t rest(7, stream);
    EXPECT_EQ(rest.GetData(), (Bytes_t{2, 3, 4, 5}));
    EXPECT_FALSE(rest.SharesDataWith(frame));
    // ... and nothing once the stream has been read to its end.
    EXPECT_EQ(iol::Frame_t(7, stream).GetSize(), 0u);

    EXPECT_EQ(iol::Frame_t().GetId(), 0);
    EXPECT_EQ(iol::Frame_t().GetSize(), 0u);
}

// Packet_t's constructor is protected, so a derived class has to set the id. 300 does not fit in
// one byte: an id cut to 8 bits would show as 44.
class Probe_t : public iol::Packet_t {
public:
    Probe_t() : iol::Packet_t(300) {}
};

TEST(IolFrame, ThePacketBaseChecksTheIdAndSendsNoData) {
    Probe_t probe;
    const iol::Frame_t frame = probe.ToFrame();
    EXPECT_EQ(frame.GetId(), 300);
    EXPECT_EQ(frame.GetSize(), 0u);
    EXPECT_NO_THROW(probe.FromFrame(iol::Frame_t(300, Bytes_t{9})));
    EXPECT_THROW(probe.FromFrame(iol::Frame_t(301)), glo::Assert_t);
}

TEST(IolFrame, BadFrameCarriesTheDumpAndAbortItsReason) {
    std::vector<std::uint8_t> data;
    // Seventeen bytes are one more than a dump row holds: 'A' + 16 is 'Q' (0x51), which lands
    // alone on row 0010.
    for (int i = 0; i < 17; ++i) {
        data.push_back(static_cast<std::uint8_t>('A' + i));
    }
    const iol::BadFrame_t bad(__FILE__, __LINE__, iol::Frame_t(255, data));
    EXPECT_EQ(bad.GetMessage(),
              L"Frame: (ID,DATA)\nID: 255\n"
              L"0000: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n"
              L"0010: 51                                                Q\n");
    EXPECT_EQ(bad.GetFrame().GetId(), 255);
    EXPECT_NE(dynamic_cast<const glo::CommunicationsError_t*>(&bad), nullptr);

    const iol::Abort_t abort(__FILE__, __LINE__, iol::Abort_t::UnitRefused);
    EXPECT_EQ(abort.GetReason(), 2);
    EXPECT_TRUE(abort.GetMessage().empty());
    EXPECT_NE(dynamic_cast<const iol::Exception_t*>(&abort), nullptr);
}

}  // namespace
