/*
 * Tests the simulated devices from the entry text up to the commands on whole devices. The Entry
 * tests format and parse entries in memory and check names and the folder lookup. The
 * CardStoreTest cases work on a bare card file, where unwritten bytes read as 0xFF and programming
 * can only clear bits. The Devices tests combine both by creating entries, loading card images and
 * dumping them again. Tests that touch files do so in a ScopedDeviceFolder_t, which must live as
 * long as the files are used.
 */
#include "DEVSIM_CardStore.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_Entry.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// A NOR card with one chip of 2^22 bytes (4 MB) in erase blocks of 2^16 (64 KB), which makes 64
// blocks. The page exponent of 0 is what marks it as NOR; tests change single fields from here.
devsim::ProgrammerEntry_t NorProgrammer() {
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    entry.card.inserted = true;
    entry.card.manufacturer = 0x01;
    entry.card.device = 0x41;
    entry.card.serial = 0xCAFE0001;
    entry.card.chip = devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4};
    return entry;
}

// ProgrammerEntry_t has no equality operator, so the fields are compared one by one. The values
// differ from the defaults, so a key lost in formatting or parsing shows up as a mismatch.
TEST(Entry, FormatAndParseRoundTrip) {
    devsim::ProgrammerEntry_t entry = NorProgrammer();
    entry.card.chips = 2;
    entry.faults.refused = {"0x86", "bulk-write"};
    entry.faults.shortTransfer = 11;
    entry.faults.pullCardAfter = 8192;
    entry.faults.pullCardAfterErase = 3;
    entry.faults.erasesBeforePull = 2;
    entry.faults.pullCardAfterChanges = 7;
    entry.faults.refuseAfterChanges = 4;
    entry.faults.hangAfterChanges = 5;
    entry.faults.error = 995;
    entry.trace = true;
    const devsim::ProgrammerEntry_t back = devsim::ParseEntry(devsim::FormatEntry(entry), "test");
    EXPECT_EQ(back.description, entry.description);
    EXPECT_TRUE(back.card.inserted);
    EXPECT_EQ(back.card.manufacturer, 0x01);
    EXPECT_EQ(back.card.device, 0x41);
    EXPECT_EQ(back.card.chips, 2);
    EXPECT_EQ(back.card.serial, 0xCAFE0001u);
    EXPECT_EQ(back.card.chip.sizeExponent, 22);
    EXPECT_EQ(back.card.chip.blockExponent, 16);
    EXPECT_EQ(back.card.chip.addressBytes, 4);
    EXPECT_EQ(back.faults.refused, entry.faults.refused);
    EXPECT_EQ(back.faults.shortTransfer, entry.faults.shortTransfer);
    EXPECT_EQ(back.faults.pullCardAfter, entry.faults.pullCardAfter);
    EXPECT_EQ(back.faults.pullCardAfterErase, entry.faults.pullCardAfterErase);
    EXPECT_EQ(back.faults.erasesBeforePull, 2u);
    EXPECT_EQ(back.faults.pullCardAfterChanges, 7u);
    EXPECT_EQ(back.faults.refuseAfterChanges, 4u);
    EXPECT_EQ(back.faults.hangAfterChanges, 5u);
    EXPECT_EQ(back.faults.error, entry.faults.error);
    EXPECT_TRUE(back.trace);
    // Two chips of 4 MB each give 8 MB, so this checks the chip count and the size exponent
    // together.
    EXPECT_EQ(back.card.DataSize(), 8u << 20);
}

// Apart from the first two cases, which concern the type itself, each text starts with a valid
// type line, so the refusal comes from what follows it.
TEST(Entry, MalformedTextIsRefusedWithItsLine) {
    const char* cases[] = {
        "description = x\n",                                     // no type
        "type = gps-unit\n",                                     // another kind of device
        "type = card-programmer\ncolour = red\n",                // unknown key
        "type = card-programmer\ncard.chips = 0\n",              // no chip
        "type = card-programmer\ncard.device = 0x100\n",         // not a byte
        "type = card-programmer\ncard.serial = -1\n",            // negative
        "type = card-programmer\nfault.refuse = 0x86 launch\n",  // not a request
        "type = card-programmer\njust words\n",                  // no key and value
        "type = card-programmer\nchip.size-exponent = 12\nchip.block-exponent = 16\n",  // block larger than chip
        "type = card-programmer\ndescription = "
        "12345678901234567890123456789012345678901234567890123456789012345\n",  // 65 bytes
    };
    for (const char* text : cases) {
        EXPECT_THROW(devsim::ParseEntry(text, "test"), glo::Exception_t) << text;
    }
    try {
        devsim::ParseEntry("type = card-programmer\n\ncolour = red\n", "dev");
        FAIL();
    } catch (const glo::Exception_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Device entry dev, line 3: unknown key \"colour\"");
    }
}

TEST(Entry, BadBlocksAndFlippedBitsOfANandCard) {
    devsim::ProgrammerEntry_t entry = NorProgrammer();
    // 16 MB in 16 KB blocks gives 1024 blocks. Pages hold 512 data bytes and 16 spare bytes, so a
    // raw page has bytes 0 to 527, and the card has 2^24 / 2^9 = 32768 pages.
    entry.card.chip = devsim::ChipGeometry_t{24, 14, 9, 16, 2, 3};
    entry.badBlocks = {5, 9};
    // Byte 3 lies in the data part of page 40 and byte 520 in its spare part, so both halves of a
    // raw page are covered.
    entry.faults.flips = {{40, 3, 0}, {40, 520, 7}};
    const devsim::ProgrammerEntry_t back = devsim::ParseEntry(devsim::FormatEntry(entry), "test");
    EXPECT_EQ(back.badBlocks, entry.badBlocks);
    EXPECT_EQ(back.faults.flips, entry.faults.flips);
    // Address 82020 lies 100 bytes into block 5, since 82020 >> 14 is 5. The next check takes the
    // first byte of block 6, which is not in the set.
    EXPECT_EQ(back.BadBlockAt(5 * 16384 + 100), std::optional<std::uint64_t>(5));
    EXPECT_EQ(back.BadBlockAt(6 * 16384), std::nullopt);

    const std::string nand = "type = card-programmer\nchip.size-exponent = 24\nchip.block-exponent = 14\n"
                             "chip.page-exponent = 9\nchip.spare = 16\n";
    // The numeric limits are tested at the first value out of range: block 1024, byte 528, bit 8
    // and page 32768.
    const char* refused[] = {
        "card.bad-blocks = 1024\n",  // a 16 MB card has blocks 0 to 1023
        "card.bad-blocks = 5 x\n",
        "fault.flip = 40:528:0\n",   // byte beyond the raw page
        "fault.flip = 40:3:8\n",     // no bit 8
        "fault.flip = 32768:0:0\n",  // page beyond the card
        "fault.flip = 40:3\n",
    };
    for (const char* line : refused) {
        EXPECT_THROW(devsim::ParseEntry(nand + line, "test"), glo::Exception_t) << line;
    }
    // A NOR chip has no pages, so a flip has nothing to refer to, even at position 0:0:0.
    EXPECT_THROW(devsim::ParseEntry("type = card-programmer\nfault.flip = 0:0:0\n", "test"), glo::Exception_t);  // NOR
}

TEST(Entry, NamesStayInsideTheFolder) {
    EXPECT_TRUE(devsim::IsValidEntryName("vrlx1300-0"));
    EXPECT_TRUE(devsim::IsValidEntryName("vrlx1200-31"));
    // The names with separators or leading dots could lead out of the folder, and
    // "vrlx1300-0.card" would collide with the card file of the entry "vrlx1300-0".
    for (const char* name : {"", "..", "a/b", "vrlx1300-0.card", "x y", "-\n"}) {
        EXPECT_FALSE(devsim::IsValidEntryName(name)) << name;
    }
}

TEST(Entry, DeviceFolderFollowsTheEnvironment) {
    // Its destructor puts back the variable's earlier value, even though the test unsets it
    // halfway through.
    devsim::ScopedDeviceFolder_t folder;
    EXPECT_EQ(devsim::DeviceDirectory(), folder.GetPath());
    ::unsetenv("VORLIX_DEVICE_DIR");
    const char* data = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string saved = data != nullptr ? data : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(devsim::DeviceDirectory(), std::filesystem::path("/data/home/vorlix/devices"));
    // Tests the pointer rather than the saved text, so a variable that was set but empty is not
    // turned into an unset one.
    if (data != nullptr) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

class CardStoreTest : public ::testing::Test {
protected:
    // Must be declared before m_file, whose initialiser uses the folder's path; members are
    // initialised in order of declaration.
    devsim::ScopedDeviceFolder_t m_folder;
    std::filesystem::path m_file = m_folder.GetPath() / "card";

    std::vector<std::uint8_t> Read(devsim::CardStore_t& store, std::uint64_t offset, std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        store.Read(offset, bytes.data(), n);
        return bytes;
    }
};

TEST_F(CardStoreTest, BlankCardIsAnEmptyFileThatReadsErased) {
    devsim::CardStore_t store(m_file, 4096);
    EXPECT_EQ(std::filesystem::file_size(m_file), 0u);
    // The range runs from 4000 to 4199 on a card of 4096 bytes, so it covers both unwritten cells
    // and positions past the end. Both read as 0xFF.
    EXPECT_EQ(Read(store, 4000, 200), std::vector<std::uint8_t>(200, 0xFF));
}

TEST_F(CardStoreTest, ProgrammingOnlyClearsBits) {
    devsim::CardStore_t store(m_file, 4096);
    const std::uint8_t first[] = {0xF0, 0x0F, 0xAA};
    EXPECT_EQ(store.Program(100, first, 3), 3u);
    // The file reaches only to the last programmed byte: 100 + 3 = 103.
    EXPECT_EQ(std::filesystem::file_size(m_file), 103u);
    EXPECT_EQ(Read(store, 99, 5), (std::vector<std::uint8_t>{0xFF, 0xF0, 0x0F, 0xAA, 0xFF}));
    // 0x80 fits under 0xF0, 0x0F does not fit under 0x0F's neighbour 0xAA.
    const std::uint8_t second[] = {0x80, 0x0F, 0x55};
    // 0xF0 can become 0x80 by clearing bits, and 0x0F over 0x0F changes nothing. 0x55 over 0xAA
    // would have to set bits, so that byte is left out of the count and keeps 0xAA rather than the
    // AND of both, 0x00.
    EXPECT_EQ(store.Program(100, second, 3), 2u);
    EXPECT_EQ(Read(store, 100, 3), (std::vector<std::uint8_t>{0x80, 0x0F, 0xAA}));
}

TEST_F(CardStoreTest, EraseRestoresOnesAndBytesPastTheEndAreDropped) {
    devsim::CardStore_t store(m_file, 4096);
    const std::vector<std::uint8_t> zeros(4096, 0);
    store.Program(0, zeros.data(), zeros.size());
    // Erases bytes 1024 to 2047; the two reads below straddle its edges to show that the
    // neighbours at 1023 and 2048 keep their zeros.
    store.Erase(1024, 1024);
    EXPECT_EQ(Read(store, 1023, 3), (std::vector<std::uint8_t>{0, 0xFF, 0xFF}));
    EXPECT_EQ(Read(store, 2047, 2), (std::vector<std::uint8_t>{0xFF, 0}));
    store.Erase(2048, 1 << 20);  // to the end: the file is cut
    EXPECT_EQ(std::filesystem::file_size(m_file), 2048u);
    // The full 200 is returned although only 4096 - 4000 = 96 bytes land on the card, so bytes
    // past the end do not count as failed.
    EXPECT_EQ(store.Program(4000, zeros.data(), 200), 200u);  // 96 bytes fit, the rest falls off the card
    EXPECT_EQ(std::filesystem::file_size(m_file), 4096u);
    EXPECT_EQ(Read(store, 4095, 2), (std::vector<std::uint8_t>{0, 0xFF}));
}

// The store keeps the file's length from its own writes; a file cut behind
// its back still leaves no hole of zeros (a hole would read as programmed
// cells): the cut is found by the read before the program.
TEST_F(CardStoreTest, AFileCutBehindTheStoresBackStaysErasedBeforeTheNextProgram) {
    // Cutting to 0 leaves nothing of the first program, while cutting to 1000 leaves a programmed
    // start in front of the gap.
    for (const std::uint64_t cutTo : {0u, 1000u}) {
        SCOPED_TRACE(cutTo);
        // The second round must not begin with the cells programmed in the first one.
        std::filesystem::remove(m_file);
        devsim::CardStore_t store(m_file, 16384);
        const std::vector<std::uint8_t> zeros(8192, 0);
        ASSERT_EQ(store.Program(0, zeros.data(), zeros.size()), zeros.size());
        // The store object stays in use across the cut, so the length it remembers, 8192, is now
        // wrong.
        std::filesystem::resize_file(m_file, cutTo);
        const std::vector<std::uint8_t> data(4096, 0x12);
        // A full count shows that the cut cells were taken as erased: 0x12 could not be programmed
        // over the earlier zeros.
        EXPECT_EQ(store.Program(4096, data.data(), data.size()), data.size());
        EXPECT_EQ(std::filesystem::file_size(m_file), 8192u);
        // With a cut to 1000, bytes 0 to 999 keep their zeros, 1000 to 4095 read as 0xFF, and 4096
        // to 8191 hold 0x12.
        std::vector<std::uint8_t> expected(8192, 0xFF);
        std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(cutTo), 0);
        std::fill(expected.begin() + 4096, expected.end(), 0x12);
        EXPECT_EQ(Read(store, 0, 8192), expected);
    }
}

TEST(Devices, CreateListDumpAndRemove) {
    devsim::ScopedDeviceFolder_t folder;
    devsim::CreateProgrammer("vrlx1300-2", NorProgrammer(), false);
    devsim::CreateProgrammer("vrlx1200-0", NorProgrammer(), false);
    EXPECT_THROW(devsim::CreateProgrammer("vrlx1200-0", NorProgrammer(), false), glo::Exception_t);
    // The name is refused even with the last argument true, while the duplicate above is refused
    // with it false.
    EXPECT_THROW(devsim::CreateProgrammer("../x", NorProgrammer(), true), glo::Exception_t);
    // The list comes sorted by name, not in the order of creation.
    EXPECT_EQ(devsim::ListDevices(), (std::vector<std::string>{"vrlx1200-0", "vrlx1300-2"}));

    const std::filesystem::path image = folder.GetPath() / "image.img";
    // The temporary stream is closed at the end of the statement, so the image is complete on disk
    // before LoadCard reads it.
    std::ofstream(image, std::ios::binary) << "FAT";
    devsim::LoadCard("vrlx1300-2", image, 10, false);
    const std::filesystem::path dump = folder.GetPath() / "dump.img";
    // Without a length the dump covers the whole 4 MB card, including the cells that were never
    // loaded.
    devsim::DumpCard("vrlx1300-2", dump, false, std::nullopt);
    EXPECT_EQ(std::filesystem::file_size(dump), 4u << 20);
    devsim::DumpCard("vrlx1300-2", dump, false, 14);
    std::ifstream in(dump, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 14 bytes are 10 erased ones before the load offset, the 3 loaded ones and 1 erased one
    // after them. The comparison also shows that the shorter dump replaced the 4 MB file.
    EXPECT_EQ(text, std::string(10, '\xFF') + "FAT\xFF");

    EXPECT_TRUE(devsim::RemoveDevice("vrlx1300-2"));
    EXPECT_FALSE(devsim::RemoveDevice("vrlx1300-2"));
    EXPECT_FALSE(std::filesystem::exists(folder.GetPath() / "vrlx1300-2.card"));
    // The image and dump files still lie in the folder here, and must not be listed as devices.
    EXPECT_EQ(devsim::ListDevices(), std::vector<std::string>{"vrlx1200-0"});
}

TEST(Devices, NandDumpLeavesTheSpareBytesOut) {
    devsim::ScopedDeviceFolder_t folder;
    devsim::ProgrammerEntry_t entry = NorProgrammer();
    entry.card.chip = devsim::ChipGeometry_t{16, 13, 9, 16, 2, 3};  // 64 KB chip, 512 + 16 byte pages
    devsim::CreateProgrammer("vrlx1200-1", entry, false);
    std::vector<std::uint8_t> raw(2 * 528);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Page 0 holds 'a' and page 1 holds 'b' in their 512 data bytes. The spare bytes are 0x00,
        // so one that slipped into the data dump would break the comparison.
        raw[i] = i % 528 < 512 ? static_cast<std::uint8_t>('a' + i / 528) : 0x00;
    }
    const std::filesystem::path file = folder.GetPath() / "raw";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), 1056);
    devsim::LoadCard("vrlx1200-1", file, 0, true);
    const std::filesystem::path dump = folder.GetPath() / "dump";
    // 1025 data bytes are two full pages and the first byte of a third, which was never loaded and
    // so reads as 0xFF.
    devsim::DumpCard("vrlx1200-1", dump, false, 1025);
    std::ifstream in(dump, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, std::string(512, 'a') + std::string(512, 'b') + "\xFF");
    devsim::DumpCard("vrlx1200-1", dump, true, std::nullopt);
    // The raw dump keeps the spare bytes: 64 KB / 512 = 128 pages of 528 bytes, 67584 in all.
    EXPECT_EQ(std::filesystem::file_size(dump), 128u * 528u);
}

}  // namespace
