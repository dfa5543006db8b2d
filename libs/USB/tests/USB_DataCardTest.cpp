// unity: alone (file-local names that another source of its target defines too)
#include "BIN_MemStream.h"
#include "GLO_Exception.h"
#include "THR_Progress.h"
#include "USB_BadBlockTable.h"
#include "USB_DataCard.h"
#include "USB_Exception.h"
#include "USB_NandFixture.h"
#include "USB_Page512.h"

#include <gtest/gtest.h>

namespace {

using namespace nandtest;

constexpr std::uint64_t kCardSize = 16u << 20;

class DataCardTest : public NandCardTest {
protected:
    void SetUp() override { Create("--chip 98:73 --bad-blocks 5,9"); }
};

TEST_F(DataCardTest, LogicalAddressesGoAroundTheBadBlocks) {
    auto card = Open();
    EXPECT_EQ(card->GetCapacity(), kCardSize - 2 * kBlock);
    Bytes buffer(3 * kBlock);
    card->ReadAt(5 * kBlock, buffer.data(), kBlock);
    EXPECT_EQ(Only(Events(), "read"), Lines{"read 0 0x18000"});  // physical block 6
    card->ReadAt(8 * kBlock, buffer.data(), kBlock);
    EXPECT_EQ(Only(Events(), "read"), Lines{"read 0 0x28000"});  // physical block 10
    card->ReadAt(4 * kBlock, buffer.data(), 3 * kBlock);        // blocks 4, then 6 and 7
    EXPECT_EQ(Only(Events(), "read"), (Lines{"read 0 0x10000", "read 0 0x18000"}));

    // Written at logical 4 B, read back across the gap.
    const Bytes data = Pattern(3 * kBlock, 2);
    thr::Progress_t progress(3 * kBlock);
    card->WriteAt(4 * kBlock, data.data(), 3 * kBlock, progress);
    EXPECT_EQ(Only(Events(), "write"), (Lines{"write 0 0x10000", "write 0 0x18000"}));
    EXPECT_EQ(progress.GetPosition(), 3 * kBlock);
    card->ReadAt(4 * kBlock, buffer.data(), 3 * kBlock);
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(Page(6 * 32), Bytes(data.begin() + kBlock, data.begin() + kBlock + 512));

    // Before any request: beyond the capacity, part of a block, a short first block.
    Events();
    const std::uint32_t capacity = card->GetCapacity();
    EXPECT_THROW(card->ReadAt(capacity - 512, buffer.data(), 1024), glo::Assert_t);
    EXPECT_THROW(card->EraseRange(kBlock, kBlock / 2, progress), glo::Assert_t);
    EXPECT_THROW(card->EraseRange(capacity - kBlock, 2 * kBlock, progress), glo::Assert_t);
    EXPECT_THROW(card->WriteAt(0, data.data(), 512, progress), glo::Assert_t);
    EXPECT_TRUE(Events().empty());
}

TEST_F(DataCardTest, TheReservedByteOfTheTableComesOffTheCapacity) {
    ReserveTableBytes({5, 9}, 3);
    auto card = Open();
    EXPECT_EQ(card->GetCapacity(), kCardSize - 2 * kBlock - 3);
    // The reserved bytes at the end are nobody's to write either.
    const Bytes data = Pattern(kBlock, 1);
    thr::Progress_t progress(kBlock);
    EXPECT_THROW(card->WriteAt(kCardSize - 3 * kBlock, data.data(), kBlock, progress), glo::Assert_t);
    EXPECT_TRUE(Only(Events(), "write").empty());
    // Up to them the last block is written and read, its last page in part.
    card->WriteAt(kCardSize - 3 * kBlock, data.data(), kBlock - 3, progress);
    Bytes back(kBlock - 3);
    card->ReadAt(kCardSize - 3 * kBlock, back.data(), kBlock - 3);
    EXPECT_EQ(back, Bytes(data.begin(), data.end() - 3));
    EXPECT_EQ(Raw((1023 * 32 + 31) * kRawPage + 509, 3), Bytes(3, 0xFF));
}

TEST_F(DataCardTest, AWriteLeavesTheTableAreaAndVerifyPassesOverItToo) {
    auto card = Open();
    const Bytes table = Page(1);
    const Bytes image = Pattern(5 * 512 + 100, 3);  // non-zero bytes where the table lies
    bin::imemstream in(image.data(), static_cast<std::uint32_t>(image.size()));
    card->Write(in, static_cast<std::uint32_t>(image.size()), m_progress);
    EXPECT_EQ(Events(), (Lines{"write 0 0x0", "bulk-write 528", "end-write", "write 0 0x400", "bulk-write 2112",
                               "end-write"}));
    EXPECT_EQ(Page(0), Bytes(image.begin(), image.begin() + 512));
    EXPECT_EQ(Page(1), table);
    EXPECT_EQ(Page(2), Bytes(image.begin() + 1024, image.begin() + 1536));
    Bytes last = Page(5);
    EXPECT_TRUE(std::equal(image.begin() + 2560, image.end(), last.begin()));
    EXPECT_TRUE(std::all_of(last.begin() + 100, last.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(m_progress.phases.back(), std::make_pair(usb::Phase_t::Write, std::uint32_t(image.size())));

    bin::imemstream again(image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_TRUE(card->Verify(again, static_cast<std::uint32_t>(image.size()), m_progress));
    EXPECT_EQ(m_progress.phases.back().first, usb::Phase_t::Verify);

    Bytes changed = image;
    changed[2000] ^= 0x04;
    bin::imemstream other(changed.data(), static_cast<std::uint32_t>(changed.size()));
    EXPECT_FALSE(card->Verify(other, static_cast<std::uint32_t>(changed.size()), m_progress));

    EXPECT_THROW(card->Write(in, card->GetCapacity() + 1, m_progress), glo::Assert_t);
}

TEST_F(DataCardTest, EraseSendsOneRequestPerRunOfGoodBlocks) {
    Create("--chip 98:73 --bad-blocks 7");
    auto card = Open();
    card->Erase(m_progress);
    const Lines events = Events();
    // The table's own erases (backup block 1, then block 0), then the two runs.
    EXPECT_EQ(Only(events, "erase"),
              (Lines{"erase 0 0x4000 1", "erase 0 0x0 1", "erase 0 0x4000 6", "erase 0 0x20000 1016"}));
    const auto second = std::find(events.begin(), events.end(), "erase 0 0x4000 6");
    const auto third = std::find(events.begin(), events.end(), "erase 0 0x20000 1016");
    EXPECT_EQ(std::count(second, third, "status"), 6);
    EXPECT_EQ(std::count(third, events.end(), "status"), 1016);
    EXPECT_EQ(m_progress.phases, (std::vector<std::pair<usb::Phase_t, std::uint32_t>>{{usb::Phase_t::Erase, 1024}}));
    EXPECT_EQ(m_progress.GetPosition(), 1024u);
    EXPECT_EQ(m_progress.steps, 1024u);
    // Only block 0's table is left, and the card counts as blank.
    EXPECT_EQ(Raw(32 * kRawPage, 32 * kRawPage), Bytes(32 * kRawPage, 0xFF));
    EXPECT_TRUE(card->IsBlank(m_progress));
    EXPECT_EQ(m_progress.phases.back(), std::make_pair(usb::Phase_t::BlankTest, std::uint32_t(kCardSize)));
}

// A NOR card has no pages: opened as a data card it is refused as one of the
// driver's failures before anything is read from it.
TEST_F(DataCardTest, ANorCardIsRefusedBeforeAnythingIsRead) {
    Create("--kind 4");
    Events();
    EXPECT_THROW(usb::DataCard_t(m_abort, kPath), usb::PageSizeUnknown_t);
    EXPECT_TRUE(Only(Events(), "read").empty());
}

TEST_F(DataCardTest, IsBlankSeesTheFirstWrittenPage) {
    auto card = Open();
    EXPECT_TRUE(card->IsBlank(m_progress));
    const Bytes data = Pattern(512, 5);
    thr::Progress_t progress(512);
    card->WriteAt(12 * kBlock, data.data(), 512, progress);  // physical block 14
    Events();
    EXPECT_FALSE(card->IsBlank(m_progress));
    // It stopped at the written page: the requests got no further than block 14.
    EXPECT_EQ(Only(Events(), "read").back(), "read 0 0x28000");
}

// Erasing block 0 keeps the table and gives the backup block its contents
// back in a state that still takes data where it had none.
TEST_F(DataCardTest, EraseRangeOfBlockZeroKeepsTheTableAndTheNextBlock) {
    auto card = Open();
    thr::Progress_t progress(0xFFFFFFFF);
    const Bytes first = Pattern(2048, 6);
    card->WriteAt(kBlock, first.data(), 2048, progress);  // block 1: the backup block
    card->EraseRange(0, kBlock, progress);
    Bytes back(2048);
    card->ReadAt(kBlock, back.data(), 2048);
    EXPECT_EQ(back, first);
    const Bytes more = Pattern(4096, 7);
    EXPECT_NO_THROW(card->WriteAt(kBlock + 2048, more.data(), 4096, progress));
    Bytes block(kBlock);
    card->ReadAt(0, block.data(), kBlock);
    EXPECT_EQ(Bytes(block.begin() + 512, block.begin() + 1024), Page(1));  // the table, as it is

    // Block 0 written around its table and read back whole.
    const Bytes zero = Pattern(kBlock, 8);
    card->WriteAt(0, zero.data(), kBlock, progress);
    card->ReadAt(0, block.data(), kBlock);
    EXPECT_TRUE(std::equal(zero.begin(), zero.begin() + 512, block.begin()));
    EXPECT_TRUE(std::equal(zero.begin() + 1024, zero.end(), block.begin() + 1024));
    EXPECT_EQ(card->GetBadBlockTable().GetBadBlocks(), (std::vector<std::uint16_t>{5, 9}));
    EXPECT_FALSE(AnyNote(Events()));
}

// A progress that nobody keeps honest: the card keeps its own cursor.
class StuckProgress_t : public Progress_t {
public:
    void SetPosition(std::uint32_t) override { Progress_t::SetPosition(0); }
};

TEST_F(DataCardTest, StreamedOperationsKeepTheirOwnCursor) {
    auto card = Open();
    const Bytes image = Pattern(6 * kBlock, 9);
    StuckProgress_t stuck;
    bin::imemstream in(image.data(), static_cast<std::uint32_t>(image.size()));
    card->Write(in, static_cast<std::uint32_t>(image.size()), stuck);
    bin::imemstream again(image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_TRUE(card->Verify(again, static_cast<std::uint32_t>(image.size()), stuck));
    Bytes block(kBlock);
    card->ReadAt(5 * kBlock, block.data(), kBlock);  // behind bad block 5
    EXPECT_EQ(block, Bytes(image.begin() + 5 * kBlock, image.end()));
}

TEST_F(DataCardTest, TheAbortEventEndsAStreamedWrite) {
    auto card = Open();
    const Bytes image = Pattern(20 * kBlock, 10);
    bin::imemstream in(image.data(), static_cast<std::uint32_t>(image.size()));
    m_progress.onPosition = [&](std::uint32_t position) {
        if (position > 3 * kBlock) {
            m_abort.Set();
        }
    };
    EXPECT_THROW(card->Write(in, static_cast<std::uint32_t>(image.size()), m_progress), glo::Terminate_t);
    const Lines events = Events();
    EXPECT_EQ(events.back(), "end-write");
    EXPECT_LT(Count(events, "bulk-write 65472"), 8u);
    m_abort.Reset();
    // The card opens again and still reads what was written.
    auto again = Open();
    Bytes block(kBlock);
    again->ReadAt(2 * kBlock, block.data(), kBlock);
    EXPECT_EQ(block, Bytes(image.begin() + 2 * kBlock, image.begin() + 3 * kBlock));
}

}  // namespace
