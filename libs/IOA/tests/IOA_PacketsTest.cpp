/*
 * Checks how packet types turn into link frames and back, mostly against bytes written out by
 * hand, so that each direction is pinned by itself and not just by a round trip. Read and Fill
 * push bytes through FromFrame, while Written takes the data from ToFrame. Numbers are
 * little-endian and variable texts end with a zero byte. Data too short for a packet's required
 * part raises iol::BadFrame_t, whereas a frame with another packet's id is an assertion. Packets
 * that end in a list are more lenient: they drop a cut-off last element and keep the ones before
 * it.
 */
#include "GLO_Exception.h"
#include "IOA_AppPackets.h"
#include "IOA_Packet.h"
#include "IOA_ProductData.h"
#include "IOA_ProductInventory.h"
#include "IOA_TimeData.h"
#include "IOA_Vftp.h"
#include "IOL_Exception.h"

#include "IOA_TestBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using ioatest::Bytes_t;
using ioatest::Join;
using ioatest::Text;

// The frame gets the type's own id, so a failure comes from the bytes and not from the id check.
template <typename Packet_t>
Packet_t Read(const Bytes_t& bytes) {
    Packet_t packet;
    packet.FromFrame(iol::Frame_t(Packet_t::PacketId, bytes));
    return packet;
}

// Works on an existing packet, so one object can take several frames in a row, bad ones included.
template <typename Packet_t>
void Fill(Packet_t& packet, const Bytes_t& bytes) {
    packet.FromFrame(iol::Frame_t(Packet_t::PacketId, bytes));
}

// Checks on the way that the frame carries the id which the packet reports for itself.
template <typename Packet_t>
Bytes_t Written(const Packet_t& packet) {
    const iol::Frame_t frame = packet.ToFrame();
    EXPECT_EQ(frame.GetId(), packet.GetPacketId());
    return frame.GetData();
}

TEST(IoaOneValuePackets, WriteTheValueAloneAndRefuseShortFrames) {
    EXPECT_EQ(Written(ioa::Packet_t<10, std::uint16_t>(0x1234)), (Bytes_t{0x34, 0x12}));
    // -3 is 0xFFFD in sixteen bits, hence FD FF.
    EXPECT_EQ(Written(ioa::Packet_t<75, std::int16_t>(-3)), (Bytes_t{0xFD, 0xFF}));
    EXPECT_EQ(Written(ioa::Packet_t<91, std::uint32_t>(0x01020304)), (Bytes_t{4, 3, 2, 1}));
    EXPECT_EQ(Written(ioa::Packet_t<890, std::uint8_t>(7)), (Bytes_t{7}));
    EXPECT_EQ(Written(ioa::Packet_t<876, std::string>("\xE4z")), (Bytes_t{0xE4, 'z', 0}));  // no conversion

    // Extra bytes after the value are ignored, here the 9. A text likewise ends at its first zero
    // byte, so the second one in the next line isn't read.
    EXPECT_EQ((Read<ioa::Packet_t<91, std::uint32_t>>({4, 3, 2, 1, 9}).GetValue()), 0x01020304u);
    EXPECT_EQ((Read<ioa::Packet_t<891, std::string>>(Join({Text("Parks"), Text("x")})).GetValue()), "Parks");
    EXPECT_THROW((Read<ioa::Packet_t<91, std::uint32_t>>({4, 3, 2})), iol::BadFrame_t);
    EXPECT_THROW((Read<ioa::Packet_t<27, std::uint16_t>>({})), iol::BadFrame_t);
    EXPECT_THROW((Read<ioa::Packet_t<891, std::string>>({'a', 'b'})), iol::BadFrame_t);  // no zero byte

    // The two bytes would do for the value; it is the id 27 in a packet of id 12 that is refused.
    ioa::Packet_t<12, std::uint16_t> complete;
    EXPECT_THROW(complete.FromFrame(iol::Frame_t(27, Bytes_t{1, 0})), glo::Assert_t);
}

TEST(IoaProductData, ReadsDescriptionsToTheEndOfTheData) {
    // 39 05 is 0x0539 and 4A 01 is 330. The last two letters have no zero byte after them.
    const auto product = Read<ioa::ProductData_t>(Join({{0x39, 0x05, 0x4A, 0x01}, Text("Unit"), Text("Map"), {'c', 'u'}}));
    EXPECT_EQ(product.productId, 0x0539);
    EXPECT_EQ(product.softwareVersion, 330);
    EXPECT_EQ(product.descriptions, (std::vector<std::wstring>{L"Unit", L"Map"}));  // the cut text is dropped
    EXPECT_TRUE(Read<ioa::ProductData_t>({1, 0, 0xFF, 0xFF}).descriptions.empty());
    // The version is signed, so FF FF reads as -1.
    EXPECT_EQ(Read<ioa::ProductData_t>({1, 0, 0xFF, 0xFF}).softwareVersion, -1);
    EXPECT_THROW(Read<ioa::ProductData_t>({1, 0, 2}), iol::BadFrame_t);
    // The dropped fragment doesn't come back, so the written data is two bytes shorter than what
    // was read.
    EXPECT_EQ(Written(product), Join({{0x39, 0x05, 0x4A, 0x01}, Text("Unit"), Text("Map")}));
}

TEST(IoaAppPackets, FixedLayouts) {
    ioa::TimeData_t time;
    EXPECT_EQ(Written(time), Bytes_t(8, 0));
    // The year takes two bytes in the middle of the packet: D0 07 is 0x07D0, or 2000.
    time = Read<ioa::TimeData_t>({12, 31, 0xD0, 0x07, 23, 0, 59, 58});
    EXPECT_EQ(time.month, 12);
    EXPECT_EQ(time.year, 2000);
    EXPECT_EQ(time.second, 58);
    EXPECT_EQ(Written(time), (Bytes_t{12, 31, 0xD0, 0x07, 23, 0, 59, 58}));
    EXPECT_THROW(Read<ioa::TimeData_t>({12, 31, 0xD0, 0x07, 23, 0, 59}), iol::BadFrame_t);

    EXPECT_EQ(Read<ioa::UnitIdPacket_t>({1, 2, 3, 4}).unitId, 0x04030201u);
    EXPECT_THROW(Read<ioa::UnitIdPacket_t>({1, 2, 3}), iol::BadFrame_t);
    // All bits set is passed on as a plain value and not taken for an error.
    EXPECT_EQ(Read<ioa::DeviceDisconnectTimeout_t>({0xFF, 0xFF, 0xFF, 0xFF}).value, 0xFFFFFFFFu);
    EXPECT_EQ(Read<ioa::UnitNamePacket_t>(Text("Kite")).name, L"Kite");
    // A letter without its zero byte is an unfinished text, and here that raises instead of being
    // dropped.
    EXPECT_THROW(Read<ioa::UnitNamePacket_t>({'K'}), iol::BadFrame_t);

    const auto fix = Read<ioa::InitFixData_t>({1, 2, 0x34, 0x12});
    EXPECT_EQ(fix.first, 1);
    EXPECT_EQ(fix.second, 2);
    EXPECT_EQ(fix.value, 0x1234);
    EXPECT_TRUE(Written(fix).empty());  // sent as a bare request
    EXPECT_THROW(Read<ioa::InitFixData_t>({1, 2, 3}), iol::BadFrame_t);
}

TEST(IoaAppPackets, RegionInfoTakesAnOptionalTrailingByteUpToFour) {
    const Bytes_t fixed{1, 0, 2, 0, 3, 0, 0, 0};
    // Eight bytes are enough; the missing ninth reads as 0.
    EXPECT_EQ(Read<ioa::VmapRgnInfo_t>(fixed).trailing, 0);
    EXPECT_EQ(Read<ioa::VmapRgnInfo_t>(Join({fixed, {4}})).trailing, 4);
    EXPECT_THROW(Read<ioa::VmapRgnInfo_t>(Join({fixed, {5}})), iol::BadFrame_t);
    EXPECT_THROW(Read<ioa::VmapRgnInfo_t>({1, 0, 2, 0, 3, 0, 0}), iol::BadFrame_t);
    const auto info = Read<ioa::VmapRgnInfo_t>(Join({fixed, {2}}));
    EXPECT_EQ(info.third, 3u);
    EXPECT_EQ(Written(info), Join({fixed, {2}}));
    // Writing puts out the trailing byte even when it is 0, so a packet read from eight bytes is
    // written as nine.
    EXPECT_EQ(Written(ioa::VmapRgnInfo_t()), Bytes_t(9, 0));
}

TEST(IoaAppPackets, DataRequestMask) {
    // 05 20 is 0x2005, bits 0, 2 and 13. Reading stops after bit 12, which is why a full mask
    // gives 13 kinds.
    EXPECT_EQ(Read<ioa::DataRqst_t>({0x05, 0x20}).kinds, (std::set<int>{0, 2}));  // bit 13 is not read
    EXPECT_EQ(Read<ioa::DataRqst_t>({0xFF, 0xFF}).kinds.size(), 13u);
    ioa::DataRqst_t request;
    EXPECT_EQ(Written(request), (Bytes_t{0, 0}));
    // Bit 16 lies just above the sixteen that are written, so the kind leaves no trace.
    request.kinds = {16};
    EXPECT_EQ(Written(request), (Bytes_t{0, 0}));
    // The bit number is taken modulo 32 before the mask is cut to sixteen bits, so 33 sets bit 1.
    // Together with 0, 2 and 15 that makes 0x8007. Kind 15 is written although reading would not
    // return it.
    request.kinds = {0, 2, 33, 15};
    EXPECT_EQ(Written(request), (Bytes_t{0x07, 0x80}));
    EXPECT_THROW(Read<ioa::DataRqst_t>({1}), iol::BadFrame_t);
}

TEST(IoaAppPackets, InventoryItemsWithFixedTexts) {
    // The eight leading bytes hold the 1, a 99 that appears nowhere in the item, 250 as FA 00, and
    // a mask of 0x80000035. Its bits 0, 2 and 4 are reported, but the set bits 5 and 31 are not.
    const Bytes_t first = Join({{1, 99, 0xFA, 0x00, 0x35, 0, 0, 0x80},
                                {'0', '0', '6', '-', 'D', '1', '2', '3', '4', '-', '0', '0', '!'},  // full field
                                {'B', 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                Text("City Maps")});
    // The 26 zero bytes are the two fixed text fields of 13 bytes, both empty.
    const Bytes_t second = Join({{2, 0, 3, 0, 0, 0, 0, 0}, Bytes_t(26, 0), Text("")});
    const auto inventory = Read<ioa::ProductInventory_t>(Join({first, second, {7, 7, 7}}));
    ASSERT_EQ(inventory.GetItems().size(), 2u);  // the fragment after them ends the list
    // A fixed field yields at most 12 characters, so the exclamation mark in the thirteenth place
    // is lost. In the second field the text ends at the first zero and the x behind it is ignored.
    EXPECT_EQ(inventory.GetItems()[0],
              (ioa::ProductInventory_t::Item_t{1, 250, {0, 2, 4}, L"006-D1234-00", L"B", L"City Maps"}));
    EXPECT_EQ(inventory.GetItems()[1], (ioa::ProductInventory_t::Item_t{2, 3, {}, L"", L"", L""}));
    EXPECT_TRUE(Read<ioa::ProductInventory_t>({}).GetItems().empty());
    // An item whose last text is cut off is not taken.
    EXPECT_EQ(Read<ioa::ProductInventory_t>(Join({first, Bytes_t(second.begin(), second.end() - 1)})).GetItems().size(),
              1u);
}

TEST(IoaProtocolTime, EpochAndConversions) {
    EXPECT_EQ(ioa::GetProtocolEpoch(), glo::Time_t(1989, 12, 31, 0, 0, 0));
    // These three values stand for no time at all, so a count of 0 does not convert to the epoch.
    for (const std::uint32_t none : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(ioa::ToOptionalTime(none).IsSet()) << none;
    }
    EXPECT_EQ(ioa::ToOptionalTime(1).Get(), glo::Time_t(1989, 12, 31, 0, 0, 1));
    // One day after the epoch, thus 24 * 3600 seconds.
    EXPECT_EQ(ioa::FromTime(glo::Time_t(1990, 1, 1, 0, 0, 0)), 86400u);
    EXPECT_EQ(ioa::FromTime(ioa::GetProtocolEpoch()), 0u);
    // The count is unsigned, so a time one second before the epoch has no value.
    EXPECT_THROW(ioa::FromTime(glo::Time_t(1989, 12, 30, 23, 59, 59)), glo::Assert_t);
    // Beyond what a time value holds (2038).
    EXPECT_THROW(ioa::ToOptionalTime(0xFFFFFFFE), glo::OutOfRange_t);
}

TEST(IoaFileTransferPackets, LayoutsAndRanges) {
    const ioa::VftpRequest_t request(0, ioa::VftpDescriptor_t{0, 10, L"CHARTBAY.CBX"});
    const Bytes_t wire = Join({{0, 0, 0, 0, 10, 0}, Text("CHARTBAY.CBX")});
    EXPECT_EQ(Written(request), wire);
    ioa::VftpRequest_t back;
    Fill(back, wire);
    EXPECT_EQ(back.descriptor.secondSelector, 10);
    EXPECT_EQ(back.descriptor.fileName, L"CHARTBAY.CBX");
    // The first three frames are complete in length, with an empty text at the end, so their
    // numbers are what is refused. The last one stops before the text's zero byte.
    for (const Bytes_t& bad : {Bytes_t{2, 0, 0, 0, 0, 0, 0}, Bytes_t{1, 0, 6, 0, 0, 0, 0}, Bytes_t{1, 0, 5, 0, 4, 0, 0},
                               Bytes_t{1, 0, 5, 0, 3, 0}}) {
        EXPECT_THROW(Fill(back, bad), iol::BadFrame_t);
    }

    const auto data = Read<ioa::VftpData_t>({7, 1, 2, 3});
    EXPECT_EQ(data.sequence, 7);
    EXPECT_EQ(data.data, (Bytes_t{1, 2, 3}));
    // The sequence byte alone is a valid packet with no data; an empty frame lacks even that.
    EXPECT_TRUE(Read<ioa::VftpData_t>({7}).data.empty());
    EXPECT_THROW(Read<ioa::VftpData_t>({}), iol::BadFrame_t);
    EXPECT_EQ(Written(data), (Bytes_t{7, 1, 2, 3}));

    ioa::VftpError_t error;
    Fill(error, Join({{5, 0}, Text("Full")}));
    EXPECT_EQ(error.text, L"Full");
    // Code 5 was accepted just above, so 6 is the first one out of range.
    EXPECT_THROW(Fill(error, Join({{6, 0}, Text("")})), iol::BadFrame_t);
    // An empty text still writes its zero byte after the two of the code.
    EXPECT_EQ(Written(ioa::VftpError_t(0, L"")), (Bytes_t{0, 0, 0}));

    // The comma and the text follow the code when there is a text.
    EXPECT_EQ(ioa::VftpTransferError_t(__FILE__, __LINE__, 2, L"").GetMessage(), L"Code: 2");
    EXPECT_EQ(ioa::VftpTransferError_t(__FILE__, __LINE__, 3, L"Busy").GetMessage(), L"Code: 3, Busy");
    // A handler for glo::CommunicationsError_t must not catch these by accident, so the relation
    // is checked at compile time.
    static_assert(!std::is_base_of_v<glo::CommunicationsError_t, ioa::VftpException_t>);
    // The path given to the constructor doesn't become the message.
    EXPECT_TRUE(ioa::VftpLocalFileError_t(__FILE__, __LINE__, L"/x").GetMessage().empty());
}

}  // namespace
