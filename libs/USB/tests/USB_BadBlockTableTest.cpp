// unity: alone (file-local names that another source of its target defines too)
#include "GLO_Exception.h"
#include "USB_BadBlockTable.h"
#include "USB_Exception.h"
#include "USB_Page512.h"
#include "USB_RawCard.h"
#include "USB_NandFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace nandtest;

// Block numbers in a record have to be below this limit. At 32 pages of 512 bytes a block, it
// makes a card of 16 MB.
constexpr std::uint32_t kBlocks = 1024;

Bytes Record(const usb::BadBlockRecord_t& record, std::uint32_t length = 512) {
    // The fill value is neither zero nor erased, so a byte that the serialiser leaves unwritten
    // shows up in the comparisons.
    Bytes bytes(length, 0xEE);
    usb::SerialiseBadBlockRecord(record, bytes.data(), length);
    return bytes;
}

// The record is five magic bytes, a checksum byte, a 16-bit count and then 16-bit block numbers,
// low byte first. The checksum brings the 8-bit sum of header and list to zero: the magic adds up
// to 0x84, and 0x84 + 0x7C = 0x100.
TEST(BadBlockRecord, AnEmptyTableIsItsHeaderAndZeros) {
    const Bytes bytes = Record(usb::BadBlockRecord_t{});
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{0x58, 0x42, 0x4C, 0x4B, 0x53, 0x7C, 0x00, 0x00}));
    EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](std::uint8_t b) { return b == 0; }));

    usb::BadBlockRecord_t two;
    two.blocks = {5, 9};
    const Bytes withTwo = Record(two);
    EXPECT_EQ(Bytes(withTwo.begin() + 6, withTwo.begin() + 12), (Bytes{2, 0, 5, 0, 9, 0}));
    std::uint8_t sum = 0;
    // Header and two entries are 8 + 2 * 2 = 12 bytes. Their sum rises by 2 + 5 + 9 = 16, so the
    // checksum has to fall by the same amount.
    for (int i = 0; i < 12; ++i) {
        sum = static_cast<std::uint8_t>(sum + withTwo[i]);
    }
    EXPECT_EQ(sum, 0);
}

TEST(BadBlockRecord, DamagedRecordsAreCorruptAndOthersAreNoTable) {
    usb::BadBlockRecord_t good;
    good.blocks = {5, 9};
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int outcome;  // 1 read, 0 no table, -1 corrupt
    };
    // Some cases keep the checksum valid so that another rule has to catch them. Swapping two
    // bytes leaves the sum alone. 0x04 in byte 11 turns block 9 into 1033, past the 1024 blocks,
    // and byte 5 gives up the same 4. Clearing the 5 in byte 8 is made good by adding 5.
    const Case cases[] = {
        {"intact", [](Bytes&) {}, 1},
        {"other magic", [](Bytes& b) { b[4] = 'T'; }, 0},
        {"erased", [](Bytes& b) { std::fill(b.begin(), b.end(), 0xFF); }, 0},
        {"checksum", [](Bytes& b) { b[5] ^= 1; }, -1},
        {"a block changed", [](Bytes& b) { b[8] = 6; }, -1},
        {"161 blocks", [](Bytes& b) { b[6] = 161; }, -1},
        {"descending", [](Bytes& b) { std::swap(b[8], b[10]); }, -1},
        {"beyond the card", [](Bytes& b) { b[11] = 0x04; b[5] = static_cast<std::uint8_t>(b[5] - 4); }, -1},
        // Block 0 holds the table and is never mapped around.
        {"block 0", [](Bytes& b) { b[8] = 0; b[5] = static_cast<std::uint8_t>(b[5] + 5); }, -1},
        {"trailer changed (not summed)", [](Bytes& b) { b[13] = 0x55; }, 1},
    };
    for (const Case& c : cases) {
        Bytes bytes = Record(good);
        c.damage(bytes);
        usb::BadBlockRecord_t parsed;
        // A value that no case produces: the output must still hold it whenever no table was read
        // or an exception was thrown.
        parsed.blocks = {1};
        try {
            const bool read = usb::ParseBadBlockRecord(bytes.data(), 512, kBlocks, parsed);
            EXPECT_EQ(read ? 1 : 0, c.outcome) << c.what;
            EXPECT_EQ(parsed.blocks, read ? good.blocks : std::vector<std::uint16_t>{1}) << c.what;
        } catch (const usb::BbtCorrupted_t& e) {
            EXPECT_EQ(c.outcome, -1) << c.what;
            EXPECT_EQ(e.GetMessage(), L"BBT is corrupted");
            EXPECT_EQ(parsed.blocks, std::vector<std::uint16_t>{1}) << c.what;
        }
    }
    // The shortest record allowed is 334 bytes: a header of 8, room for 160 blocks at 2 bytes
    // each, and a trailer of 6. One byte less is refused, and so is a list of 161 blocks.
    Bytes shortRecord = Record(good, 334);
    usb::BadBlockRecord_t parsed;
    EXPECT_THROW(usb::ParseBadBlockRecord(shortRecord.data(), 333, kBlocks, parsed), glo::Assert_t);
    usb::BadBlockRecord_t tooMany;
    tooMany.blocks.resize(161);
    Bytes buffer(512);
    EXPECT_THROW(usb::SerialiseBadBlockRecord(tooMany, buffer.data(), 512), glo::Exception_t);
}

TEST(BadBlockRecord, TheTrailerIsCarriedAsItWasRead) {
    usb::BadBlockRecord_t written;
    written.blocks = {3};
    Bytes bytes = Record(written);
    // With one block the trailer starts at 8 + 2 = 10: a tag, a reserved byte and a 32-bit value,
    // low byte first. The sum ends before it, so these edits need no new checksum.
    bytes[10] = 7;     // a creator tag of no known kind
    bytes[11] = 0;     // reserved byte 0: still present
    bytes[12] = 0x78;  // the 32-bit value
    bytes[15] = 0x12;
    usb::BadBlockRecord_t parsed;
    ASSERT_TRUE(usb::ParseBadBlockRecord(bytes.data(), 512, kBlocks, parsed));
    EXPECT_FALSE(parsed.creator.IsSet());
    ASSERT_TRUE(parsed.reserved.IsSet());
    EXPECT_EQ(parsed.reserved.Get(), 0);
    EXPECT_EQ(parsed.value.Get(), 0x12000078u);
    const Bytes again = Record(parsed);
    // An unknown tag is not kept: the 7 is read as unset and written as 0. The reserved byte and
    // the value return unchanged.
    EXPECT_EQ(Bytes(again.begin() + 10, again.begin() + 16), (Bytes{0, 0, 0x78, 0, 0, 0x12}));

    bytes[10] = 2;
    ASSERT_TRUE(usb::ParseBadBlockRecord(bytes.data(), 512, kBlocks, parsed));
    EXPECT_EQ(parsed.creator.Get(), usb::BadBlockRecord_t::Creator_t::Tag2);
}

// The table on its own, over the raw card, as the data card builds it.
class TableTest : public NandCardTest {
protected:
    // The members are initialised in the order of their declaration, and raw is built from the
    // other two, so it has to come last.
    struct Parts {
        explicit Parts(win::Event_t& abort)
            : device(abort, kPath), geometry(usb::ChipTableGeometry(5)), raw(device, geometry, true) {}
        usb::DataCardDevice_t device;
        usb::CardGeometry_t geometry;
        usb::RawCard_t raw;
    };
    std::unique_ptr<usb::BadBlockTable_t> Table(Parts& parts) {
        // The constructor already loads the table, repairs block 0 if needed and throws when the
        // card has no valid table; the tests below rely on this.
        return std::make_unique<usb::BadBlockTable_t>(parts.device, parts.geometry, parts.raw, kBlocks);
    }
    // The record as stored in page 1 of a block.
    Bytes StoredRecord(std::uint32_t block) { return Page(block * 32 + 1); }
};

TEST_F(TableTest, TheFactoryTableLoadsWithoutWritingAnything) {
    Create("--chip 98:73 --bad-blocks 5,9");
    Parts parts(m_abort);
    // Drops the events so far, so that the list below begins with the loading of the table.
    Events();
    auto table = Table(parts);
    EXPECT_EQ(table->GetBadBlocks(), (std::vector<std::uint16_t>{5, 9}));
    EXPECT_EQ(table->GetReservedByte(), 0);
    const Lines events = Events();
    EXPECT_EQ(events.front(), "reset");
    EXPECT_TRUE(Only(events, "erase").empty());
    EXPECT_TRUE(Only(events, "write").empty());
}

TEST_F(TableTest, BlockZeroIsRepairedFromTheFirstCopy) {
    // Block 0 either never had a table or has one that can't be read; in both cases the copy in
    // block 3 has to take its place.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        Create(damaged ? "--chip 98:73 --bad-blocks 5,9 --table-copies 3"
                       : "--chip 98:73 --bad-blocks 5,9 --no-table --table-copies 3");
        const Bytes user = Pattern(512, 4);
        if (damaged) {
            // Two flipped bits in the stored table page: beyond correction.
            Bytes page = Raw(kRawPage, kRawPage);
            page[20] ^= 0x02;
            page[200] ^= 0x10;
            PutRaw(kRawPage, page);
        }
        Parts parts(m_abort);
        auto table = Table(parts);
        EXPECT_EQ(table->GetBadBlocks(), (std::vector<std::uint16_t>{5, 9}));
        EXPECT_EQ(StoredRecord(0), StoredRecord(3));
        // Block 0 reads as a table again, and its other pages stayed erased.
        EXPECT_TRUE(table->ReadFromBlock(0));
        // Pages 0 and 2 stand on either side of the table page and are still all 0xFF, so the
        // repair wrote no data into them.
        EXPECT_EQ(Raw(0, kRawPage), Bytes(kRawPage, 0xFF));
        EXPECT_EQ(Raw(2 * kRawPage, kRawPage), Bytes(kRawPage, 0xFF));
    }
}

TEST_F(TableTest, ACardWithoutAnyTableIsRefusedAndLeftAlone) {
    Create("--chip 98:73 --bad-blocks 5,9 --no-table");
    // Covers blocks 0 to 40 in raw form, so a change outside the 512 data bytes of a page would be
    // seen too.
    const Bytes before = Raw(0, 41 * 32 * kRawPage);
    Parts parts(m_abort);
    Events();
    try {
        Table(parts);
        ADD_FAILURE() << "opened";
    } catch (const usb::BbtCorrupted_t& e) {
        EXPECT_EQ(e.GetMessage(), L"BBT is corrupted");
    }
    const Lines events = Events();
    EXPECT_TRUE(Only(events, "erase").empty());
    EXPECT_TRUE(Only(events, "write").empty());
    EXPECT_EQ(Raw(0, before.size()), before);
}

// A table that names block 0 would have the data card write block 0's
// bytes where it reads others: it is no table, and a card with no other
// is refused.
TEST_F(TableTest, ATableNamingBlockZeroIsCorrupt) {
    Create("--chip 98:73 --bad-blocks 5,9");
    ReserveTableBytes({0, 5, 9}, 0);
    const Bytes before = Raw(0, 41 * 32 * kRawPage);
    Parts parts(m_abort);
    EXPECT_THROW(Table(parts), usb::BbtCorrupted_t);
    EXPECT_EQ(Raw(0, before.size()), before);
}

TEST_F(TableTest, BackupTakesTheFirstGoodBlockAndRestorePutsEverythingBack) {
    Create("--chip 98:73 --bad-blocks 1,2");
    Parts parts(m_abort);
    auto table = Table(parts);
    // Block 3 holds data in its first page only.
    const Bytes data = Pattern(512, 8);
    parts.raw.Write(3 * kBlock, data.data(), 512);
    Events();
    const usb::BadBlockTable_t::Backup_t backup = table->Backup();
    // Blocks 1 and 2 are bad, so the first usable one after block 0 is 3, at 3 * 0x4000 = 0xC000.
    // Its old contents are handed back in the backup, because the block now holds a copy of the
    // table.
    EXPECT_EQ(backup.block, 3u);
    EXPECT_EQ(Only(Events(), "erase"), Lines{"erase 0 0xc000 1"});
    EXPECT_EQ(StoredRecord(3), StoredRecord(0));

    table->Restore(backup.block, backup.contents);
    // Block 0 is erased first, while block 3 still holds the copy of the table; only then is block
    // 3 cleared for its old data.
    EXPECT_EQ(Only(Events(), "erase"), (Lines{"erase 0 0x0 1", "erase 0 0xc000 1"}));
    EXPECT_TRUE(table->ReadFromBlock(0));
    EXPECT_EQ(Page(3 * 32), data);
    // The pages that were erased are erased again, so they can take data.
    EXPECT_EQ(Raw((3 * 32 + 1) * kRawPage, kRawPage), Bytes(kRawPage, 0xFF));
    EXPECT_EQ(table->GetBadBlocks(), (std::vector<std::uint16_t>{1, 2}));
}

TEST_F(TableTest, AFailedParseKeepsTheTableHeld) {
    Create("--chip 98:73 --bad-blocks 5,9");
    Parts parts(m_abort);
    auto table = Table(parts);
    usb::BadBlockRecord_t other;
    other.blocks = {4};
    Bytes bytes = Record(other);
    // Everything else in this record is valid, so only the checksum keeps block 4 from replacing
    // the table in use.
    bytes[5] ^= 0x40;
    EXPECT_THROW(table->Parse(bytes.data(), 512), usb::BbtCorrupted_t);
    EXPECT_EQ(table->GetBadBlocks(), (std::vector<std::uint16_t>{5, 9}));
}

TEST_F(TableTest, ReadsAndWritesMoveOnePageAndWritesAreReadBack) {
    EXPECT_EQ(usb::RawCard_t::TransferSize(264, true), 520u);
    EXPECT_EQ(usb::RawCard_t::TransferSize(528, true), 528u);
    EXPECT_EQ(usb::RawCard_t::TransferSize(2112, true), 2112u);
    // With false, sizes are rounded up to whole units of 64 bytes: 264 becomes 5 * 64 = 320 and
    // 528 becomes 9 * 64 = 576, while 2112 is already 33 * 64.
    EXPECT_EQ(usb::RawCard_t::TransferSize(264, false), 320u);
    EXPECT_EQ(usb::RawCard_t::TransferSize(528, false), 576u);
    EXPECT_EQ(usb::RawCard_t::TransferSize(2112, false), 2112u);

    Create("--chip 98:73 --bad-blocks 5,9 --description 'VORLIX Card Programmer'");  // full speed
    Parts parts(m_abort);
    Events();
    const Bytes data = Pattern(512, 1);
    parts.raw.Write(6 * kBlock, data.data(), 512);
    // Block 6 starts at 6 * 0x4000 = 0x18000. The write sends exactly the 528 bytes of a raw page,
    // the read-back asks for the rounded 576, and both belong to the one Write call.
    EXPECT_EQ(Events(), (Lines{"write 0 0x18000", "bulk-write 528", "end-write", "read 0 0x18000", "bulk-read 576",
                               "end-read"}));
    Bytes back(512);
    parts.raw.Read(6 * kBlock, back.data(), 512);
    EXPECT_EQ(back, data);

    // A physically bad block does not take the page: the read-back tells.
    try {
        parts.raw.Write(5 * kBlock, data.data(), 512);
        ADD_FAILURE() << "written";
    } catch (const usb::CardCorrupted_t& e) {
        EXPECT_EQ(e.GetMessage().rfind(L"Data card is corrupted", 0), 0u);
    }
    EXPECT_THROW(parts.raw.ReadPage(100), glo::Assert_t);
}

}  // namespace
