// The aviation database records and blocks, the region packets and the
// built-in information, against bytes written here from the field tables.
#include "IOA_AVDChannel.h"
#include "IOA_RegionPackets.h"
#include "IOL_Exception.h"

#include "IOA_TestBytes.h"

#include <gtest/gtest.h>

namespace {

using ioatest::Bytes_t;
using ioatest::Join;

Bytes_t U32(std::uint32_t v) {
    return Bytes_t{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                   static_cast<std::uint8_t>(v >> 24)};
}

const Bytes_t kPartNumber{0x01, 0x02, 0x03, 0xA4, 0x05, 0x06, 0xFF};

// unit id, unit id offset, part number offset, part number, region
Bytes_t D901Bytes() { return Join({U32(0xD09F1A21), U32(0x100), U32(0x2000), kPartNumber, Bytes_t{3}}); }

// The D901 fields and three TAWS databases: a full 9-byte name, none, a short one.
Bytes_t D902Bytes() {
    return Join({D901Bytes(), Bytes_t{'T', 'A', 'W', 'S', '-', '1', '2', '3', '4'}, Bytes_t{4},
                 Bytes_t{'N', 'O', 'N', 'E', 0, 0, 0, 0, 0}, Bytes_t{255}, Bytes_t{'T', '3', 0, 'x', 0, 0, 0, 0, 0},
                 Bytes_t{0}});
}

TEST(IoaAvdPackets, D901RecordsComeFromTheUnit) {
    ioa::UnitAVDInfo_t info;
    EXPECT_EQ(info.transferKind, 1);
    EXPECT_TRUE(info.built);
    EXPECT_TRUE(info.navDataPartNumber.empty());

    info.FromFrame(iol::Frame_t(38, D901Bytes()));
    EXPECT_EQ(info.unitId, 0xD09F1A21u);
    EXPECT_EQ(info.unitIdOffset, 0x100u);
    EXPECT_EQ(info.partNumberOffset, 0x2000u);
    EXPECT_EQ(info.navDataPartNumber, kPartNumber);
    EXPECT_EQ(info.databaseRegion, 3);
    EXPECT_EQ(info.transferKind, 0);
    EXPECT_FALSE(info.built);
    EXPECT_EQ(info.ToFrame().GetData(), D901Bytes());
    // Each group is checked: three numbers, the part number, the region.
    const Bytes_t whole = D901Bytes();
    for (const std::size_t size : {0u, 11u, 12u, 18u, 19u}) {
        ioa::UnitAVDInfo_t shorter;
        EXPECT_THROW(shorter.FromFrame(iol::Frame_t(38, Bytes_t(whole.begin(), whole.begin() + size))),
                     iol::BadFrame_t)
            << size;
    }
    EXPECT_THROW(ioa::UnitAVDInfo_t(0, 0, 0, 0, Bytes_t(6), 1, true), glo::Assert_t);
    EXPECT_THROW(ioa::UnitAVDInfo_t(256, 0, 0, 0, Bytes_t(7), 1, true), glo::Assert_t);
}

TEST(IoaAvdPackets, D902RecordsCarryThreeTawsDatabases) {
    ioa::D902AvdInfo_t record;
    record.FromFrame(iol::Frame_t(38, D902Bytes()));
    EXPECT_EQ(record.unitId, 0xD09F1A21u);
    EXPECT_EQ(record.databaseRegion, 3);
    const auto& taws = record.taws.databases;
    EXPECT_EQ(taws[0], (ioa::TawsDatabase_t{L"TAWS-1234", 4}));  // nine characters, no zero byte
    EXPECT_EQ(taws[1], (ioa::TawsDatabase_t{L"NONE", std::nullopt}));
    EXPECT_EQ(taws[2], (ioa::TawsDatabase_t{L"T3", 0}));
    // Written back: names padded with zero bytes (what followed the first one is gone).
    Bytes_t written = D902Bytes();
    written[43] = 0;  // the 'x' after "T3"
    EXPECT_EQ(record.ToFrame().GetData(), written);
    const Bytes_t whole = D902Bytes();
    for (const std::size_t size : {19u, 20u, 29u, 49u}) {
        ioa::D902AvdInfo_t shorter;
        EXPECT_THROW(shorter.FromFrame(iol::Frame_t(38, Bytes_t(whole.begin(), whole.begin() + size))),
                     iol::BadFrame_t)
            << size;
    }
    ioa::D902AvdInfo_t longName;
    longName.taws.databases[0].partNumber = L"ABCDEFGHIJK";
    const Bytes_t cut = longName.ToFrame().GetData();
    ASSERT_EQ(cut.size(), 50u);
    EXPECT_EQ(Bytes_t(cut.begin() + 20, cut.begin() + 30), (Bytes_t{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 255}));
}

TEST(IoaAvdPackets, BlocksAndRegionPackets) {
    ioa::AVDData_t block;
    const Bytes_t data = Join({U32(384), Bytes_t(128, 0x5A)});
    block.FromFrame(iol::Frame_t(36, data));
    EXPECT_EQ(block.offset, 384u);
    EXPECT_EQ(block.ToFrame().GetData(), data);
    EXPECT_THROW(block.FromFrame(iol::Frame_t(36, Bytes_t(data.begin(), data.end() - 1))), iol::BadFrame_t);

    ioa::RgnStatus_t status;
    status.FromFrame(iol::Frame_t(74, Bytes_t{11, 0}));
    EXPECT_EQ(status.status, 11);
    EXPECT_THROW(status.FromFrame(iol::Frame_t(74, Bytes_t{12, 0})), iol::BadFrame_t);
    EXPECT_THROW(status.FromFrame(iol::Frame_t(74, Bytes_t{0})), iol::BadFrame_t);
    EXPECT_EQ(status.status, 11);  // a failed read leaves the packet as it was

    ioa::RgnData_t region(0x12345678, data.data(), 3);
    EXPECT_EQ(region.ToFrame().GetData(), Join({U32(0x12345678), Bytes_t(data.begin(), data.begin() + 3)}));
    EXPECT_EQ(ioa::RgnCmplt_t(0xFFFE).ToFrame().GetData(), (Bytes_t{0xFE, 0xFF}));
}

TEST(IoaAvdPackets, TheBuiltInInformation) {
    const auto& table = ioa::GetBuiltInAvdInfo();
    EXPECT_EQ(table.size(), 8u);
    for (const std::int32_t product : {22, 36, 39, 45, 48, 53, 71, 112}) {
        const ioa::UnitAVDInfo_t& info = table.at(product);
        EXPECT_EQ(info.transferKind, product == 71 || product == 112 ? 0 : 1) << product;
        EXPECT_EQ(info.unitId, 0u);
        EXPECT_EQ(info.databaseRegion, 0);
        EXPECT_TRUE(info.built);
        EXPECT_EQ(info.navDataPartNumber.size(), 7u);
    }
}

}  // namespace
