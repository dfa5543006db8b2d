// Partitions and directories: formatting, names, the records of the root
// directory, and damaged directories of images that come from units.

#include "DSK_DirectoryRecord.h"
#include "DSK_PrivPartition.h"
#include "DSK_TestImages.h"
#include "FIL_FileError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using dsktest::Bytes_t;
using dsktest::Files_t;

// With E2 of 0 this is the size of a sector, of a block and of a directory record at once, which
// is why the offsets below use it for all three.
constexpr std::size_t kSector = 512;

// An image of 512-byte blocks (block b at byte b × 512), extra blocks free.
Bytes_t BuildSmallBlocks(const Files_t& files, std::uint16_t extraBlocks = 0) {
    // The medium is declared outside the inner scope so that it outlives the disk: the disk is
    // gone, and its writes done, before the bytes are copied out.
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(64u * 1024 * 1024), false));
        const dsk::PartitionParams_t params(dsktest::SizesOf(files), std::uint8_t{0});
        dsk::PrivPartition_t* partition = disk->CreatePartition(
            L"Test", dsk::PartitionSize_t(static_cast<std::uint16_t>(params.GetBlockCount() + extraBlocks), 0), true);
        // The root gets exactly the blocks the files' records need, not the default share, so the
        // extra blocks remain room for data.
        partition->Format(params.GetRootDirectoryBlocks());
        for (const auto& [name, bytes] : files) {
            dsktest::WriteFile(disk, *partition->GetRootDirectory(), name, bytes);
        }
    }
    return static_cast<dsktest::MemoryMedia_t*>(medium.Get())->bytes;
}

// The byte offset of the first record whose name field starts with the name.
std::size_t RecordOf(const Bytes_t& image, const std::string& name) {
    // The records start behind the first 8 sectors, the root's own record first. A zero first byte
    // marks an unused slot. The search does not stop at the end of the directory, but the
    // directory lies ahead of the file data, so a record is met before any data that looks like
    // one. A short name matches as a prefix, so it has to be unique among the files of the image.
    for (std::size_t at = 8 * kSector; at + kSector <= image.size(); at += kSector) {
        if (image[at] != 0 && std::memcmp(&image[at + 1], name.data(), name.size()) == 0) {
            return at;
        }
    }
    ADD_FAILURE() << "no record " << name;
    return 0;
}

// Block numbers start at byte 32 of a record, two bytes each with the low one first, so a record
// holds (512 - 32) / 2 = 240 of them. The index is not checked: 240 would already write into the
// next record.
void SetBlock(Bytes_t& image, std::size_t record, std::size_t index, std::uint16_t block) {
    image[record + 32 + 2 * index] = static_cast<std::uint8_t>(block);
    image[record + 33 + 2 * index] = static_cast<std::uint8_t>(block >> 8);
}

std::uint16_t GetBlock(const Bytes_t& image, std::size_t record, std::size_t index) {
    return static_cast<std::uint16_t>(image[record + 32 + 2 * index] | (image[record + 33 + 2 * index] << 8));
}

// A directory record naming a sub-directory of one block.
void PutSubDirectoryRecord(Bytes_t& image, std::size_t at, const char* name, std::uint16_t block) {
    // Filling with 0xFF first turns the block numbers that are not set below into 0xFFFF, the mark
    // that ends the list.
    std::memset(&image[at], 0xFF, kSector);
    image[at] = 1;
    // The name field is 8 + 3 characters padded with spaces and without a dot, so the name may
    // have at most 11.
    std::memset(&image[at + 1], ' ', 11);
    std::memcpy(&image[at + 1], name, std::strlen(name));
    const std::uint32_t size = kSector;
    // Copied in the byte order of the host, which matches the image on a little-endian machine.
    std::memcpy(&image[at + 12], &size, 4);
    image[at + 16] = 1;
    image[at + 17] = 0;
    SetBlock(image, at, 0, block);
}

// The medium gets its own copy of the bytes, and the directory is not read until a partition is
// asked for.
dsk::DiskPtr_t Open(const Bytes_t& image) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t(image, true));
    return dsk::DiskPtr_t(new dsk::Disk_t(medium, 8));
}

TEST(Format, DefaultRootOfAHundredSmallBlocksHoldsTenRecords) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(1u << 20), false));
        dsk::PrivPartition_t* partition = disk->CreatePartition(L"USERDATA", dsk::PartitionSize_t(100, 0), true);
        partition->Format();
        EXPECT_EQ(partition->GetUsedSpace(), 10 * kSector);
        EXPECT_EQ(partition->GetFreeSpace(), 90 * kSector);
    }
    const Bytes_t& image = static_cast<dsktest::MemoryMedia_t*>(medium.Get())->bytes;
    // The root's 10 blocks have been written and the 90 free ones have not, so the image ends
    // right behind the root.
    ASSERT_EQ(image.size(), 10 * kSector);
    EXPECT_EQ(Bytes_t(image.begin() + kSector, image.begin() + 8 * kSector), Bytes_t(7 * kSector, 0));
    const std::size_t root = 8 * kSector;
    EXPECT_EQ(image[root], 1);
    EXPECT_EQ(std::string(image.begin() + root + 1, image.begin() + root + 12), std::string(11, ' '));
    EXPECT_EQ(image[root + 12] | (image[root + 13] << 8), 5120);
    EXPECT_EQ(image[root + 16], 1);  // a directory, not read-only
    // The root's record lists the blocks from 0 on, including those ahead of its records, so its
    // size is 10 × 512 = 5,120 although it has two record slots.
    for (std::uint16_t b = 0; b < 10; ++b) {
        EXPECT_EQ(GetBlock(image, root, b), b);
    }
    EXPECT_EQ(GetBlock(image, root, 10), 0xFFFF);
    EXPECT_EQ(Bytes_t(image.begin() + root + 18, image.begin() + root + 32), Bytes_t(14, 0xFF));
    // The second slot is free: a zero in the first byte and 0xFF in the rest.
    Bytes_t empty(kSector, 0xFF);
    empty[0] = 0;
    EXPECT_EQ(Bytes_t(image.begin() + 9 * kSector, image.end()), empty);
}

// The default root is a tenth of the blocks, rounded down. For 89 blocks that is 8, which ends
// where the root's own record would have to begin; 90 would be the first count to give it room.
TEST(Format, TooSmallForTheRootIsDiskFull) {
    for (const std::uint16_t blocks : {9, 10, 89}) {
        dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(1u << 20), false));
        dsk::PrivPartition_t* partition = disk->CreatePartition(L"", dsk::PartitionSize_t(blocks, 0), true);
        EXPECT_THROW(partition->Format(), dsk::DiskFull_t) << blocks;
        // A failed format leaves no root directory behind that could be used by mistake.
        EXPECT_THROW(partition->GetRootDirectory(), glo::Assert_t);
    }
}

TEST(Format, TwelveBlocksOf8KiBGive184RecordSlotsTheFirstTheRoots) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(16u << 20), false));
        // The partition has 100 blocks, but the given 12 replaces the default root.
        disk->CreatePartition(L"", dsk::PartitionSize_t(100, 4), true)->Format(std::uint16_t{12});
    }
    const Bytes_t& image = static_cast<dsktest::MemoryMedia_t*>(medium.Get())->bytes;
    ASSERT_EQ(image.size(), 98304u);
    std::size_t slots = 0;
    // 12 × 8,192 = 98,304 bytes less the 4,096 ahead of the records leave 94,208, or 184 slots of
    // 512.
    for (std::size_t at = 4096; at < 98304; at += kSector) {
        ++slots;
        EXPECT_EQ(image[at], at == 4096 ? 1 : 0) << at;
    }
    EXPECT_EQ(slots, 184u);
    // Bit 0 marks a directory and bit 1 read-only. The default format above leaves bit 1 clear.
    EXPECT_EQ(image[4096 + 16], 3);  // directory, read-only
}

// The room a writer asks about before it formats is the room formatting and
// writing then find: files of the given sizes, written one after the other
// into the default layout, fit exactly when the answer says so.
TEST(Format, TheRoomAskedBeforeFormattingIsTheRoomWritingFinds) {
    struct Case_t {
        std::uint16_t blocks;
        std::uint8_t e2;
        std::vector<std::uint32_t> sizes;
        bool fits;
    };
    // Two things can run out: data blocks and record slots. In the last row the root takes 40 of
    // 400 blocks; the first file is one byte over 359 blocks and so takes 360, which leaves none
    // for the second, although the bytes together are just one over the room.
    const Case_t cases[] = {
        // 100 blocks of 512 bytes: a root of 10 blocks with two record slots.
        {100, 0, {90 * kSector}, true},
        {100, 0, {90 * kSector + 1}, false},
        {100, 0, {kSector, kSector}, false},  // no slot for the second file's record
        // 1,000 blocks: a root of 100 blocks; a file of 900 blocks takes 4 records.
        {1000, 0, {900 * kSector}, true},
        {1000, 0, {900 * kSector, 1}, false},
        // 300 blocks: 22 slots, the root's own record and 21 files.
        {300, 0, std::vector<std::uint32_t>(21, 100), true},
        {300, 0, std::vector<std::uint32_t>(22, 100), false},
        // Blocks of 2,048 bytes: sizes count in whole blocks.
        {400, 2, {360 * 4 * kSector}, true},
        {400, 2, {359 * 4 * kSector + 1, 4 * kSector}, false},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, E2 " + std::to_string(c.e2) + ", " +
                     std::to_string(c.sizes.size()) + " files");
        dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(16u << 20), false));
        dsk::PrivPartition_t* partition = disk->CreatePartition(L"", dsk::PartitionSize_t(c.blocks, c.e2), true);
        // Asked before the partition is formatted, so the answer has to come from the block count
        // and E2 and not from an existing directory.
        EXPECT_EQ(partition->FitsAfterFormat(c.sizes), c.fits);
        // Running out of blocks and running out of slots have different exceptions, but both count
        // as not fitting. Another exception would fail the test.
        bool written = true;
        try {
            partition->Format();
            for (std::size_t i = 0; i < c.sizes.size(); ++i) {
                // Different names give each file its own record; one name used again would write
                // into the same file.
                dsktest::WriteFile(disk, *partition->GetRootDirectory(), L"F" + std::to_wstring(i) + L".DAT",
                                   dsktest::Pattern(c.sizes[i], static_cast<unsigned>(i)));
            }
        } catch (const dsk::DiskFull_t&) {
            written = false;
        } catch (const dsk::RootDirFull_t&) {
            written = false;
        }
        EXPECT_EQ(written, c.fits);
    }
}

TEST(Directory, AFileOf241BlocksHasTwoRecords) {
    const Bytes_t image = BuildSmallBlocks({{L"BIG.DAT", dsktest::Pattern(241 * kSector, 2)}});
    const std::size_t first = RecordOf(image, "BIG");
    // The two parts lie in neighbouring slots, since there is no other file in the image.
    const std::size_t second = first + kSector;
    EXPECT_EQ(image[first + 17], 0);
    EXPECT_EQ(image[second + 17], 1);
    // Index 239 is the last one in a record. A full record has no room for an end mark, so a
    // reader has to look for the next part, where the one remaining number is followed by the
    // mark.
    EXPECT_NE(GetBlock(image, first, 239), 0xFFFF);  // 240 numbers, no end mark
    EXPECT_NE(GetBlock(image, second, 0), 0xFFFF);
    EXPECT_EQ(GetBlock(image, second, 1), 0xFFFF);
    EXPECT_EQ(image[second + 12], 0);  // no size in a further part
    EXPECT_EQ(dsktest::ReadFiles(*Open(image)->GetPartition(0)),
              (Files_t{{L"BIG.DAT", dsktest::Pattern(241 * kSector, 2)}}));
}

TEST(Directory, NamesAreEightDotThreeAndCompareExactly) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(1u << 20), false));
    dsk::PrivPartition_t* partition = disk->CreatePartition(L"", dsk::PartitionSize_t(400, 0), true);
    partition->Format();
    dsk::Directory_t& root = *partition->GetRootDirectory();

    // Eight characters before the dot and three after it are the limit, and a longer name is
    // refused on looking up as well as on creating.
    for (const wchar_t* bad : {L"NINECHARS", L"NAME.LONG", L"ABCDEFGHI.TX"}) {
        EXPECT_THROW(root.Find(bad), fil::BadFileName_t) << bad;
        EXPECT_THROW(root.CreateFile(bad, false), fil::BadFileName_t) << bad;
    }
    for (const wchar_t* unstorable : {L"", L".EXT", L"A B", L"A/B", L"A\\B", L"A:B", L"A\x01", L"\x00e9T"}) {
        EXPECT_THROW(root.CreateFile(unstorable, false), fil::BadFileName_t) << unstorable;
    }
    dsk::FileBuffer_t& upper = root.CreateFile(L"MAP.IMG", false);
    dsk::FileBuffer_t& lower = root.CreateFile(L"map.img", false);
    EXPECT_NE(&upper, &lower);
    // Creating a name that exists returns the entry that is there instead of a second one.
    EXPECT_EQ(&root.CreateFile(L"MAP.IMG", false), &upper);
    EXPECT_TRUE(root.IsFile(L"MAP.IMG"));
    EXPECT_FALSE(root.IsFile(L"Map.img"));
    EXPECT_FALSE(root.IsFile(L""));  // the root's own entry is a directory
    // A valid name that is absent gives null, whereas an invalid one throws, so a caller has to be
    // ready for both.
    EXPECT_EQ(root.Find(L"NONAME"), nullptr);
}

TEST(Directory, AnEmptyFileIsGoneOnceTheImageIsReadAgain) {
    const Bytes_t image = BuildSmallBlocks({{L"EMPTY.TXT", {}}, {L"ONE.TXT", {'x'}}});
    const Files_t files = dsktest::ReadFiles(*Open(image)->GetPartition(0));
    EXPECT_EQ(files, (Files_t{{L"ONE.TXT", {'x'}}}));
}

TEST(Directory, DamagedRecordsOfAUnitAreABadStream) {
    const Files_t files = {{L"A.TRE", dsktest::Pattern(1500, 3)}, {L"B.RGN", dsktest::Pattern(700, 4)}};
    // The 40 extra blocks make the block numbers used for the nested directories below lie inside
    // the partition, so that they are not refused for being out of range.
    const Bytes_t image = BuildSmallBlocks(files, 40);
    // The undamaged image has to read first; otherwise the refusals below would prove nothing.
    ASSERT_EQ(dsktest::ReadFiles(*Open(image)->GetPartition(0)), files);
    const std::size_t a = RecordOf(image, "A");
    const std::size_t b = RecordOf(image, "B");
    const std::size_t root = 8 * kSector;
    // The image ends with the last block written, so its length in sectors is the number of the
    // first free block. The root takes 11 blocks, A.TRE 3 and B.RGN 2, which gives 16.
    const std::uint16_t firstFree = static_cast<std::uint16_t>(image.size() / kSector);
    // The damage works on known values: the root owns blocks 0 to 10, so block 2 is taken, and the
    // size of A.TRE changes from 0x05DC to 0x10DC, or 4,316 bytes, while its three blocks hold
    // 1,536.
    const struct {
        const char* what;
        std::function<void(Bytes_t&)> damage;
    } cases[] = {
        {"block beyond the partition", [&](Bytes_t& i) { SetBlock(i, a, 0, 0x7FFF); }},
        {"block claimed twice", [&](Bytes_t& i) { SetBlock(i, b, 0, GetBlock(i, a, 1)); }},
        {"file in the root's blocks", [&](Bytes_t& i) { SetBlock(i, b, 0, 2); }},
        {"parts not starting at 0", [&](Bytes_t& i) { i[a + 17] = 1; }},
        {"parts out of sequence", [&](Bytes_t& i) { i[b] = 1; i[b + 17] = 2; std::memcpy(&i[b + 1], "A       TRE", 11); }},
        {"two entries of one name", [&](Bytes_t& i) { std::memcpy(&i[b + 1], "A       TRE", 11); }},
        {"size beyond the blocks", [&](Bytes_t& i) { i[a + 13] = 0x10; }},
        {"root record part 1", [&](Bytes_t& i) { i[root + 17] = 1; }},
        {"control byte in a name", [&](Bytes_t& i) { i[a + 2] = 0x07; }},
        {"slash in a name", [&](Bytes_t& i) { i[a + 2] = '/'; }},
        {"backslash in an extension", [&](Bytes_t& i) { i[a + 10] = '\\'; }},
        {"colon in a name", [&](Bytes_t& i) { i[a + 2] = ':'; }},
        {"dot in the name field", [&](Bytes_t& i) { i[a + 2] = '.'; }},
        {"sub-directory that holds itself",
         [&](Bytes_t& i) {
             // Turns A.TRE into a directory. Its size has to become a multiple of 512 too, or it
             // would be refused for that instead; the bytes 0 and 2 make 0x0200.
             i[a + 16] = 1;
             i[a + 12] = 0;
             i[a + 13] = 2;  // 512 bytes
             // The record lies in the block it names, so going down into it leads back to the same
             // record without end.
             PutSubDirectoryRecord(i, GetBlock(i, a, 0) * kSector, "LOOP", GetBlock(i, a, 0));
         }},
        {"sub-directories nested 17 deep",
         [&](Bytes_t& i) {
             i[a + 16] = 1;
             i[a + 12] = 0;
             i[a + 13] = 2;
             // The new blocks have to exist in the image: the chain below reaches firstFree + 17,
             // and 20 are added.
             i.resize((firstFree + 20) * kSector, 0xFF);
             PutSubDirectoryRecord(i, GetBlock(i, a, 0) * kSector, "D", firstFree);
             for (std::uint16_t level = 0; level < 17; ++level) {
                 // Each block holds one record that leads to the next block, so no block is used
                 // twice and the depth is what is wrong.
                 PutSubDirectoryRecord(i, (firstFree + level) * kSector, "D", static_cast<std::uint16_t>(firstFree + level + 1));
             }
         }},
    };
    for (const auto& c : cases) {
        Bytes_t damaged = image;
        c.damage(damaged);
        // Opening still succeeds because sector 0 is intact; the directory is read, and refused,
        // when the partition is asked for.
        dsk::DiskPtr_t disk = Open(damaged);
        EXPECT_THROW(disk->GetPartition(0), dsk::BadStream_t) << c.what;
    }

    // Nesting within the limit reads.
    Bytes_t nested = image;
    nested[a + 16] = 1;
    nested[a + 12] = 0;
    nested[a + 13] = 2;
    nested.resize((firstFree + 2) * kSector, 0xFF);
    // One level below A.TRE, which is now a directory. The block SUB points to keeps its 0xFF
    // filling and holds no record of its own.
    PutSubDirectoryRecord(nested, GetBlock(nested, a, 0) * kSector, "SUB", firstFree);
    // The file beside the nested directories must still be found, so reading them has not ended
    // the walk through the root.
    EXPECT_EQ(dsktest::ReadFiles(*Open(nested)->GetPartition(0)).count(L"B.RGN"), 1u);

    // A directory whose size is no multiple of 512 is no directory file.
    Bytes_t odd = image;
    odd[a + 16] = 1;
    // The size stays 1,500, which is two records and 476 bytes. The error is that of a bad file,
    // not of a bad stream as in the cases above.
    EXPECT_THROW(Open(odd)->GetPartition(0), fil::BadFile_t);
}

TEST(Directory, AnOpenedImageOnAReadOnlyMediumTakesNoNewFile) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(1u << 20), false));
        disk->CreatePartition(L"", dsk::PartitionSize_t(400, 0), true)->Format();
    }
    dsk::DiskPtr_t disk = Open(static_cast<dsktest::MemoryMedia_t*>(medium.Get())->bytes);
    dsk::Directory_t& root = *disk->GetPartition(0)->GetRootDirectory();
    EXPECT_THROW(root.CreateFile(L"NEW.TXT", false), fil::BadFile_t);
    // The refused creation must not leave an entry in the directory held in memory either.
    EXPECT_EQ(root.Find(L"NEW.TXT"), nullptr);
}

TEST(Directory, FormattingWaitsForOpenFiles) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(1u << 20), false));
    dsk::PrivPartition_t* partition = disk->CreatePartition(L"", dsk::PartitionSize_t(400, 0), true);
    partition->Format();
    {
        // Opening for writing creates the file, and leaving the scope closes it, which lets the
        // second format through.
        dsk::File_t open(L"OPEN.TXT", *partition->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
        EXPECT_THROW(partition->Format(), fil::FileIsOpen_t);
    }
    partition->Format();
    // The root is fetched again after formatting rather than kept from before.
    EXPECT_EQ(partition->GetRootDirectory()->Find(L"OPEN.TXT"), nullptr);
}

}  // namespace
