// NAND aviation cards of both kinds in the simulated programmer: the serial
// number a card is given or keeps, the directory that WriteRegions rewrites,
// the rooms of the regions, and the refusals.
#include "GLO_Exception.h"
#include "THR_Progress.h"
#include "USB_AvtnCard.h"
#include "USB_AvtnNandCardIntf.h"
#include "USB_AvtnNandDataCard.h"
#include "USB_Exception.h"
#include "USB_NandFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

namespace {

using namespace nandtest;

// Stores the low byte first whatever the host's byte order: 0x0BADF00D becomes 0D F0 AD 0B.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
    // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted
    // by 24 does not fit a signed int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// A directory as the card's maker leaves it, written by hand here.
Bytes Directory(std::uint32_t base, std::uint32_t obstacle, std::uint32_t airport, std::uint32_t terrain,
                std::uint32_t serial) {
    // Five names of 16 bytes fill 0 to 79, five offsets follow at 80 to 99, the four region sizes
    // at 100 to 115 stay zero, and one more word sits at 116.
    Bytes d(120, 0);
    const char* names[] = {"basemap.bin", "obstacle.odb", "airport.adb", "terrain.tdb", "esn.txt"};
    for (int i = 0; i < 5; ++i) {
        // The terminator is not copied; the zero fill supplies it, as the longest name has 12
        // characters in a field of 16.
        std::memcpy(d.data() + 16 * i, names[i], std::strlen(names[i]));
    }
    const std::uint32_t offsets[] = {base, obstacle, airport, terrain, serial};
    for (int i = 0; i < 5; ++i) {
        Put32(d, 80 + 4 * i, offsets[i]);
    }
    // An easily recognised value, by which a later test sees that a rewrite of the directory keeps
    // this word.
    Put32(d, 116, 0x0BADF00D);
    return d;
}

class AvtnNandCardTest : public NandCardTest {
protected:
    // A fixed seed makes the serial numbers handed out the same in each run.
    void SetUp() override { usb::SeedSerialNumbers(61); }

    // Opening is not a pure read: a card without a valid serial number is given one by it, so
    // tests that count writes must mind when they call this.
    std::unique_ptr<usb::AvtnNandDataCard_t> OpenAvtn() {
        auto card = std::make_unique<usb::AvtnNandDataCard_t>(m_abort, kPath);
        return card;
    }
    // Block 0 of the card through the plain data card, which knows nothing
    // of directories.
    Bytes Block0(std::uint32_t block) {
        usb::DataCard_t card(m_abort, kPath);
        Bytes bytes(block);
        card.ReadAt(0, bytes.data(), block);
        return bytes;
    }
    // Replaces the whole of block 0, so a serial number or table that was there is lost. Bytes
    // past head become 0xFF, the erased state, which makes a serial number place among them look
    // blank.
    void PutBlock0(const Bytes& head, std::uint32_t block) {
        usb::DataCard_t card(m_abort, kPath);
        Bytes bytes(block, 0xFF);
        std::copy(head.begin(), head.end(), bytes.begin());
        thr::Progress_t progress(std::numeric_limits<std::uint32_t>::max());
        // NAND cells must be erased before they are written anew, as writing alone can only clear
        // bits.
        card.EraseRange(0, block, progress);
        card.WriteAt(0, bytes.data(), block, progress);
    }
    static bool Writes(const Lines& events) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a test for a prefix.
        return std::any_of(events.begin(), events.end(), [](const std::string& e) {
            return e.rfind("erase", 0) == 0 || e.rfind("write", 0) == 0;
        });
    }
};

TEST(AvtnNandDirectory, SerialNumberValidityAndTheGenerator) {
    for (const std::uint32_t invalid : {0u, 0xFFFFFFFFu, 0x37303630u}) {
        EXPECT_FALSE(usb::IsValidSerialNumber(invalid)) << invalid;
    }
    // This is the last refused number with its bytes reversed, so the check must depend on the
    // byte order.
    EXPECT_TRUE(usb::IsValidSerialNumber(0x30363037));
    usb::SeedSerialNumbers(5);
    std::vector<std::uint32_t> first;
    for (int i = 0; i < 50; ++i) {
        first.push_back(usb::NewSerialNumber());
    }
    // The same seed must start the sequence over, which lets the second loop compare number by
    // number with the first.
    usb::SeedSerialNumbers(5);
    std::set<std::uint32_t> distinct;
    for (int i = 0; i < 50; ++i) {
        const std::uint32_t serial = usb::NewSerialNumber();
        EXPECT_EQ(serial, first[i]);
        EXPECT_TRUE(usb::IsValidSerialNumber(serial));
        distinct.insert(serial);
    }
    // A few repeats among the 50 are tolerated; a generator stuck on a few values is not.
    EXPECT_GT(distinct.size(), 45u);
    // Every byte position takes high and low values alike.
    std::uint32_t ored = 0;
    std::uint32_t anded = 0xFFFFFFFF;
    for (const std::uint32_t serial : first) {
        ored |= serial;
        anded &= serial;
    }
    // All bits set here and none left in anded means that each of the 32 bits was 1 in some number
    // and 0 in another.
    EXPECT_EQ(ored, 0xFFFFFFFFu);
    EXPECT_EQ(anded, 0u);
}

TEST(AvtnNandDirectory, BuildsNamesOffsetsAndKeepsTheSizesInUse) {
    // The filler shows the origin of each word: 0xEEEEEEEE in the result was copied from the
    // current directory, anything else was built or put in below.
    Bytes current(120, 0xEE);
    Put32(current, 100, 11);
    Put32(current, 112, 44);
    const usb::AvtnDirectory_t d = usb::BuildDirectory(usb::AvtnNand128Offsets, current.data());
    const Bytes bytes(d.begin(), d.end());
    // Only the names of this directory are used; its zero offsets lie past the 80 bytes compared.
    const Bytes names = Directory(0, 0, 0, 0, 0);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 80), Bytes(names.begin(), names.begin() + 80));
    EXPECT_EQ(Get32(bytes, 80), 1024u);
    EXPECT_EQ(Get32(bytes, 84), 0xA00000u);
    EXPECT_EQ(Get32(bytes, 88), 0x1200000u);
    EXPECT_EQ(Get32(bytes, 92), 0x1E00000u);
    EXPECT_EQ(Get32(bytes, 96), 502u);
    EXPECT_EQ(Get32(bytes, 100), 11u);
    // This size was left at the filler, so it must come through unchanged even though it makes no
    // sense as a size.
    EXPECT_EQ(Get32(bytes, 104), 0xEEEEEEEEu);
    EXPECT_EQ(Get32(bytes, 112), 44u);
    EXPECT_EQ(Get32(bytes, 116), 0xEEEEEEEEu);
}

TEST(AvtnNandDirectory, OffsetsOfADirectoryAreCheckedAgainstTheCard) {
    constexpr std::uint32_t capacity = 1u << 20;
    constexpr std::uint32_t block = 4096;
    // The card's last whole block, kept for the copy of block 0.
    constexpr std::uint32_t kept = capacity - block;
    EXPECT_EQ(usb::AvtnKeptBlock(capacity, block), kept);
    // A partial block at the end does not count: 256 whole blocks and 4095 bytes still give block
    // 255, at 1044480. With a single whole block the result is block 0 itself.
    EXPECT_EQ(usb::AvtnKeptBlock(capacity + block - 1, block), kept);
    EXPECT_EQ(usb::AvtnKeptBlock(2 * block - 1, block), 0u);
    // The bad-block table at 512 to 1023 of block 0.
    const auto offsets = [&](const Bytes& d) {
        return usb::ReadDirectoryOffsets(d.data(), d.size(), capacity, block, 512, 512);
    };
    struct Good {
        const char* what;
        Bytes directory;
    };
    // The base map may start inside a block, and inside block 0 past the
    // table; the regions after it start on one. The serial number lies
    // before the blocks the sends write, or past the last whole block.
    const Good good[] = {
        {"base map in block 1", Directory(4196, 8192, 8192, 12288, 200)},
        {"base map in block 0", Directory(1024, 8192, 8192, 12288, 200)},
        {"serial in a block before the base map's", Directory(2 * block, 3 * block, 4 * block, 8 * block, 4100)},
        {"serial before the base map in block 0", Directory(2000, 8192, 8192, kept, 1500)},
        {"terrain at the kept block", Directory(4096, 8192, 8192, kept, 200)},
    };
    // The checks must pass the offsets on unaltered, so they are compared with the plain unchecked
    // reading. Several rows have obstacles and airports both at 8192, which shows that a region of
    // no length is accepted.
    for (const Good& g : good) {
        const usb::AvtnNandOffsets_t o = offsets(g.directory);
        EXPECT_EQ(o.baseMap, usb::GetDirectoryOffsets(g.directory.data()).baseMap) << g.what;
        EXPECT_EQ(o.serialNumber, usb::GetDirectoryOffsets(g.directory.data()).serialNumber) << g.what;
    }
    const usb::AvtnNandOffsets_t o = offsets(Directory(4196, 8192, 8192, 12288, 200));
    EXPECT_EQ(o.baseMap, 4196u);
    EXPECT_EQ(o.terrain, 12288u);
    EXPECT_EQ(o.serialNumber, 200u);
    struct Bad {
        const char* what;
        Bytes directory;
    };
    // The rows sit close to the limits. Terrain at 1044480 was accepted above, while 1048576 is
    // refused. A serial number at 4100 is below the base map at 4196 but shares its block, which
    // begins at 4096 and is rewritten with the map. At 0xFFFFFFFE, adding the four bytes of the
    // number wraps round to 2 in 32 bits, so an end computed that way would look small.
    const Bad bad[] = {
        {"unwritten", Bytes(120, 0xFF)},
        {"zeros", Bytes(120, 0)},
        {"descending", Directory(8192, 4096, 12288, 16384, 200)},
        {"terrain past the card", Directory(4096, 8192, 12288, capacity + block, 200)},
        {"terrain past the kept block's start", Directory(4096, 8192, 12288, capacity, 200)},
        {"base map at the table", Directory(512, 8192, 12288, 16384, 200)},
        {"base map before the table", Directory(300, 8192, 12288, 16384, 200)},
        {"base map inside the table", Directory(1020, 8192, 12288, 16384, 200)},
        {"serial inside the table", Directory(4096, 8192, 12288, 16384, 1020)},
        {"serial inside the base map's room", Directory(1024, 8192, 12288, 16384, 2000)},
        {"serial inside the terrain's room", Directory(4096, 8192, 12288, 16384, 20000)},
        {"serial before the base map in its block", Directory(4196, 8192, 12288, 16384, 4100)},
        {"serial in the kept block", Directory(4096, 8192, 12288, 16384, kept + 8)},
        {"base map in the directory", Directory(100, 8192, 12288, 16384, 200)},
        {"obstacles start inside a block", Directory(4096, 8292, 12288, 16384, 200)},
        {"airports start inside a block", Directory(4096, 8192, 12388, 16384, 200)},
        {"terrain starts inside a block", Directory(4096, 8192, 12288, 16484, 200)},
        {"serial past the card", Directory(4096, 8192, 12288, 16384, capacity - 3)},
        {"serial across two blocks", Directory(4096, 8192, 12288, 16384, 2 * block - 2)},
        {"serial near 4 GB", Directory(4096, 8192, 12288, 16384, 0xFFFFFFFE)},
    };
    for (const Bad& b : bad) {
        EXPECT_THROW(offsets(b.directory), usb::AvtnDataCardUnknown_t) << b.what;
    }
    // One byte short of the 120 that a directory takes, so the length must be checked before the
    // words are read.
    const Bytes shortOne(119, 0);
    EXPECT_THROW(usb::ReadDirectoryOffsets(shortOne.data(), shortOne.size(), capacity, block, 512, 512),
                 usb::AvtnDataCardUnknown_t);
}

// Each place for a copy of block 0 by its erase block and its logical
// address, for cards of both kinds with bad blocks at or before the places
// and a table that reserves bytes at the end; and with the table unknown,
// the blocks where a table lost from block 0 is looked for hold every one.
TEST(AvtnNandCopyPlaces, EachPlaceIsNamedByItsBlockAndItsAddress) {
    using Place = usb::AvtnNandDataCard_t::CopyPlace_t;
    constexpr std::uint32_t b1 = 16384;
    constexpr std::uint32_t b2 = 131072;
    // The physical number counts all erase blocks of the chip; the address in a Place counts good
    // blocks only.
    struct Case {
        const char* what;
        unsigned chip;  // chip table entry
        std::uint8_t device;
        std::vector<std::uint16_t> bad;
        std::uint32_t capacity;
        std::vector<Place> places;
    };
    // An address is the physical number less the bad blocks before it, times the block size. In
    // the first case block 639 has only block 3 before it and gives 638, 1151 also has 700 and
    // gives 1149, and 1919 has all three and gives 1916. Blocks 639, 1151 and 1919 are the ones
    // just before 0xA00000, 0x1200000 and 0x1E00000. A bad one among them is left out, whereas a
    // bad block 1 or a bad last block is replaced by the nearest good one.
    const Case cases[] = {
        {"128 MB", 11, 0x79, {3, 700, 1156}, (8192 - 3) * b1,
         {{639, 638 * b1}, {1151, 1149 * b1}, {1919, 1916 * b1}, {1, b1}, {8191, 8188 * b1}}},
        // The base map's last block bad, block 1 and the last one too.
        {"128 MB, places bad", 11, 0x79, {1, 639, 8191}, (8192 - 3) * b1,
         {{1151, 1149 * b1}, {1919, 1917 * b1}, {2, b1}, {8190, 8188 * b1}}},
        // The last good block short by the table's reserved bytes.
        {"128 MB, bytes reserved", 11, 0x79, {1, 639, 8191}, (8192 - 3) * b1 - 3,
         {{1151, 1149 * b1}, {1919, 1917 * b1}, {2, b1}, {8189, 8187 * b1}}},
        {"256 MB", 13, 0xDA, {2, 9}, (2048 - 2) * b2, {{511, 509 * b2}, {1023, 1021 * b2}, {1, b2}, {2047, 2045 * b2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const usb::CardId_t id{0x98, c.device, 1, 1};
        const usb::CardGeometry_t& geometry = usb::ChipTableGeometry(c.chip);
        EXPECT_EQ(usb::AvtnNandDataCard_t::CopyPlaces(id, geometry, &c.bad, c.capacity), c.places);
        // A null table stands for one that cannot be read. Only the physical numbers are compared,
        // because the addresses depend on the bad blocks, which are then unknown.
        const std::vector<Place> looked = usb::AvtnNandDataCard_t::CopyPlaces(id, geometry, nullptr, 0);
        for (const Place& place : c.places) {
            EXPECT_TRUE(std::any_of(looked.begin(), looked.end(), [&](const Place& p) { return p.physical == place.physical; }))
                << place.physical;
        }
    }
}

TEST_F(AvtnNandCardTest, ABlank128MbCardIsGivenASerialNumberOnceAndKeepsIt) {
    Create("--kind 1 --bad-blocks 1,7");
    std::uint32_t serial = 0;
    {
        auto card = OpenAvtn();
        serial = card->GetSerialNumber();
        EXPECT_TRUE(usb::IsValidSerialNumber(serial));
        // 502 is the place that the directory of this kind names in its word at 96.
        EXPECT_EQ(card->ReadWord(502), serial);
        EXPECT_EQ(card->GetBlockSize(), 16384u);
    }
    // Drops the events of the first opening, which did write, so that the check below sees only
    // the second.
    Events();
    auto again = OpenAvtn();
    EXPECT_EQ(again->GetSerialNumber(), serial);
    EXPECT_FALSE(Writes(Events()));
    // The bad-block table in block 0 survived the rewrite of the block.
    usb::DataCard_t plain(m_abort, kPath);
    EXPECT_EQ(plain.GetBadBlockTable().GetBadBlocks(), (std::vector<std::uint16_t>{1, 7}));
}

TEST_F(AvtnNandCardTest, A128MbSerialNumberMovesFromItsFormerPlace) {
    Create("--kind 1");
    {
        auto card = OpenAvtn();
        // An invalid number at the present place is what makes the next opening look at the former
        // one; the card has to be closed and opened again for that.
        card->WriteWord(502, 0xFFFFFFFF);
        card->WriteWord(usb::AvtnNandCard128_t::FormerSerialNumberOffset, 0x12345678);
    }
    {
        auto card = OpenAvtn();
        EXPECT_EQ(card->GetSerialNumber(), 0x12345678u);
        EXPECT_EQ(card->ReadWord(502), 0x12345678u);
        // The move clears the former place, so the number is not held twice.
        EXPECT_EQ(card->ReadWord(usb::AvtnNandCard128_t::FormerSerialNumberOffset), 0xFFFFFFFFu);
    }
    // Invalid numbers at both places: a new one, the former place untouched.
    for (const std::uint32_t invalid : {0u, 0x37303630u}) {
        {
            // This card is closed at the end of the inner block, so the opening below meets the
            // invalid numbers afresh.
            auto card = OpenAvtn();
            card->WriteWord(502, invalid);
            card->WriteWord(usb::AvtnNandCard128_t::FormerSerialNumberOffset, invalid);
        }
        auto card = OpenAvtn();
        const std::uint32_t serial = card->GetSerialNumber();
        EXPECT_TRUE(usb::IsValidSerialNumber(serial)) << invalid;
        // Only a valid number is moved and its old place cleared; an invalid one is left as it was
        // found.
        EXPECT_EQ(card->ReadWord(usb::AvtnNandCard128_t::FormerSerialNumberOffset), invalid);
    }
}

TEST_F(AvtnNandCardTest, RegionsOfThe128MbCard) {
    Create("--kind 1 --bad-blocks 3");
    auto card = OpenAvtn();
    // Region numbers with their offsets, in ascending order of address, which is not the order of
    // the numbers.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {3, 1024}, {39, 0xA00000}, {40, 0x1200000}, {33, 0x1E00000}};
    for (const auto& [region, offset] : expected) {
        EXPECT_EQ(card->GetRegionOffset(region), offset) << region;
    }
    // The base map ends where the obstacles begin: 0xA00000 is 10485760, less the 1024 bytes
    // before the map.
    EXPECT_EQ(card->GetRegionSize(3), 10484736u);
    EXPECT_EQ(card->GetRegionSize(39), 0x1200000u - 0xA00000u);
    // Up to the last good block, kept for the copy of block 0.
    EXPECT_EQ(card->GetRegionSize(33), card->GetCapacity() - 0x1E00000u - 16384);
    for (const std::uint32_t region : {0u, 5u, 34u, 0xFFFFFFFFu}) {
        EXPECT_THROW(card->GetRegionOffset(region), usb::AvtnRegionInvalid_t);
        EXPECT_THROW(card->GetRegionSize(region), usb::AvtnRegionInvalid_t);
    }
    std::wstring message;
    try {
        // An unknown region throws, unlike data that is too large, for which WriteRegions returns
        // false and fills in the message.
        card->WriteRegions(5, 10, message);
        FAIL();
    } catch (const usb::AvtnRegionInvalid_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Region 5 is not a valid region number for transfer to an aviation data card.");
    }
    // 8192 is the middle of a 16384-byte block, and ReadBlock takes block starts only.
    EXPECT_THROW(card->ReadBlock(8192, *std::make_unique<Bytes>()), glo::Assert_t);
}

TEST_F(AvtnNandCardTest, WriteRegionsRecordsOneSizeAndRefusesWhatDoesNotFit) {
    Create("--kind 1");
    auto card = OpenAvtn();
    const std::uint32_t room = card->GetRegionSize(40);
    Events();
    // Thirty-two pages of 512 bytes make up block 0. The raw copy shows that a refused size leaves
    // it unchanged, beyond the absence of write events.
    const Bytes before = Raw(0, 32 * kRawPage);
    std::wstring message;
    EXPECT_FALSE(card->WriteRegions(40, room + 1, message));
    EXPECT_EQ(message, L"The airport data will not fit on the data card.");
    EXPECT_FALSE(Writes(Events()));
    EXPECT_EQ(Raw(0, 32 * kRawPage), before);

    const struct {
        std::uint32_t region;
        std::uint32_t size;
        const wchar_t* text;
    } regions[] = {{3, 10484736, L"The basemap will not fit on the data card."},
                   {39, 0x800000, L"The obstacle data will not fit on the data card."},
                   {40, room, L"The airport data will not fit on the data card."},
                   {33, 77, L"The terrain data will not fit on the data card."}};
    // Each region is first refused at one byte over its room and then accepted. The sizes for 3,
    // 39 and 40 fill their rooms exactly, so the limit itself must pass; 77 stands for a small
    // size.
    for (const auto& r : regions) {
        std::wstring refused;
        EXPECT_FALSE(card->WriteRegions(r.region, card->GetRegionSize(r.region) + 1, refused));
        EXPECT_EQ(refused, r.text);
        EXPECT_TRUE(card->WriteRegions(r.region, r.size, message)) << r.region;
    }
    Bytes block;
    card->ReadBlock(0, block);
    // The sizes lie at 100, 104, 108 and 112 for regions 3, 39, 40 and 33. Checking them after all
    // four calls shows that each rewrite kept the sizes recorded before it.
    EXPECT_EQ(Get32(block, 100), 10484736u);
    EXPECT_EQ(Get32(block, 104), 0x800000u);
    EXPECT_EQ(Get32(block, 108), room);
    EXPECT_EQ(Get32(block, 112), 77u);
    // Never written here: as the blank card had it.
    EXPECT_EQ(Get32(block, 116), 0xFFFFFFFFu);
    // The string ends at the zero fill of the second 16-byte name field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 16)), "obstacle.odb");
    EXPECT_EQ(Get32(block, 96), 502u);
    // The serial number beside the directory survived each rewrite.
    EXPECT_EQ(card->ReadWord(502), card->GetSerialNumber());
}

TEST_F(AvtnNandCardTest, A256MbCardTakesItsOffsetsFromItsDirectory) {
    Create("--kind 2 --bad-blocks 2");
    constexpr std::uint32_t b = 131072;
    // Block 0 as the maker wrote it; the base map not on a block boundary.
    PutBlock0(Directory(b + 100, 8 * b, 12 * b, 40 * b, 1000), b);
    Events();
    auto card = OpenAvtn();
    EXPECT_EQ(card->GetBlockSize(), b);
    EXPECT_EQ(card->GetRegionOffset(3), b + 100);
    // From b + 100 to the obstacles at 8 * b leaves 7 * b - 100, so the odd start shortens only
    // this region.
    EXPECT_EQ(card->GetRegionSize(3), 7 * b - 100);
    EXPECT_EQ(card->GetRegionSize(40), 28 * b);
    // The last b is the block kept for the copy of block 0.
    EXPECT_EQ(card->GetRegionSize(33), card->GetCapacity() - 40 * b - b);
    // The blank serial place got a number.
    const std::uint32_t serial = card->GetSerialNumber();
    EXPECT_TRUE(usb::IsValidSerialNumber(serial));
    EXPECT_EQ(card->ReadWord(1000), serial);
    std::wstring message;
    ASSERT_TRUE(card->WriteRegions(33, 1234, message));
    // Reading through the plain card shows what is really stored, not what the aviation card
    // object may hold in memory.
    const Bytes block = Block0(b);
    EXPECT_EQ(Get32(block, 112), 1234u);
    // The maker's word, the offsets and the serial number must come through, although the whole
    // block was erased and written to change one size.
    EXPECT_EQ(Get32(block, 116), 0x0BADF00Du);
    EXPECT_EQ(Get32(block, 80), b + 100);
    EXPECT_EQ(Get32(block, 1000), serial);
    // The temporary pointer owns the card until the end of the full expression, so the cast result
    // stays valid for the call. The same serial number shows that the rewritten card is still
    // accepted.
    EXPECT_EQ(dynamic_cast<usb::AvtnNandDataCard_t*>(usb::CreateAvtnCard(m_abort, kPath).Get())->GetSerialNumber(),
              serial);
}

TEST_F(AvtnNandCardTest, A256MbCardWithoutAUsableDirectoryIsRefusedUntouched) {
    Create("--kind 2");
    Events();
    // This kind takes its offsets from the card, so a blank directory leaves nothing to work with;
    // the 128 MB kind has fixed offsets and is set up from blank.
    EXPECT_THROW(OpenAvtn(), usb::AvtnDataCardUnknown_t);
    EXPECT_THROW(usb::CreateAvtnCard(m_abort, kPath), usb::AvtnDataCardUnknown_t);
    // One look covers both attempts: neither the direct opening nor the factory may write a serial
    // number before the directory has been accepted.
    EXPECT_FALSE(Writes(Events()));
    // A serial number place inside the bad-block table would never hold.
    PutBlock0(Directory(131072, 131072 * 2, 131072 * 3, 131072 * 4, 3000), 131072);
    EXPECT_THROW(OpenAvtn(), usb::AvtnDataCardUnknown_t);
}

TEST_F(AvtnNandCardTest, TheFactoryBuildsNandAviationCardsOfBothKinds) {
    Create("--kind 1");
    glo::AutoPtr_t<usb::AvtnCard_t> card = usb::CreateAvtnCard(m_abort, kPath);
    ASSERT_NE(dynamic_cast<usb::AvtnNandDataCard_t*>(card.Get()), nullptr);
    EXPECT_EQ(card->GetRegionOffset(33), 0x1E00000u);
    // Gives up the first card before another is created in its place.
    card.Reset();
    // A data card of no aviation kind.
    Create("--chip 98:73");
    // The refusal comes from the aviation class itself, so it holds for callers who do not go
    // through the factory.
    EXPECT_THROW(OpenAvtn(), usb::AvtnDataCardUnknown_t);
}

}  // namespace
