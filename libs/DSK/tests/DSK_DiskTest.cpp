// Whole images: created, written back when released, opened again; the
// partition table, trimming, the byte sum the checksum byte keeps, and the
// quick write path against the plain one.

#include "DSK_TestImages.h"
#include "impl/DSK_WriteMode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using dsktest::Bytes_t;
using dsktest::Files_t;

// The sizes cover the edges: an empty file, a single byte, a multiple of 512, and 70,000 bytes
// that span many blocks.
Files_t SomeFiles() {
    return {{L"00000001.TRE", dsktest::Pattern(5000, 11)},
            {L"00000001.RGN", dsktest::Pattern(70000, 12)},
            {L"00000001.LBL", dsktest::Pattern(1, 13)},
            {L"MAPSET.MDR", dsktest::Pattern(0, 14)},
            {L"MAPSET.TYP", dsktest::Pattern(8192, 15)}};
}

// An empty file does not come back when an image is read, so expectations leave it out.
Files_t WithoutEmpty(Files_t files) {
    std::erase_if(files, [](const auto& entry) { return entry.second.empty(); });
    return files;
}

// The cast is unchecked: it holds only for a pointer made from a MemoryMedia_t, and the reference
// lasts no longer than the medium.
Bytes_t& BytesOf(const dsk::MediaPtr_t& medium) { return static_cast<dsktest::MemoryMedia_t*>(medium.Get())->bytes; }

TEST(Disk, RoundTripKeepsNamesAndBytesAlsoScrambled) {
    dsk::MediaPtr_t medium;
    dsktest::BuildMapSet(medium, SomeFiles());
    // The checksum byte brings the sum of a whole unscrambled image to 0 modulo 256; the tests
    // below repeat this check after their changes.
    EXPECT_EQ(dsktest::ByteSum(BytesOf(medium)), 0);
    EXPECT_EQ(dsktest::ReopenAndRead(medium), WithoutEmpty(SomeFiles()));

    // A unit's copy scrambled with 0x5A reads the same and is written back
    // scrambled, sector 0 included.
    dsk::MediaPtr_t scrambled(new dsktest::MemoryMedia_t(dsktest::Scrambled(BytesOf(medium), 0x5A)));
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(scrambled, 32));
        EXPECT_EQ(dsktest::ReadFiles(*disk->GetPartition(0)), WithoutEmpty(SomeFiles()));
        dsk::File_t file(L"00000001.TRE", *disk->GetPartition(0)->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
        const Bytes_t changed(100, 0x77);
        file.Write(changed.data(), 100);
    }
    // 'D' is 0x44 and 0x44 ^ 0x5A = 0x1E, so sector 0 went back with the key it was read with.
    EXPECT_EQ(BytesOf(scrambled)[16], 0x1E);
    const Bytes_t plain = dsktest::Scrambled(BytesOf(scrambled), 0x5A);
    EXPECT_EQ(dsktest::ByteSum(plain), 0);
    Files_t expected = WithoutEmpty(SomeFiles());
    // Writing 100 bytes into an existing file does not cut it: the other 4,900 bytes have to stay.
    std::fill_n(expected[L"00000001.TRE"].begin(), 100, 0x77);
    EXPECT_EQ(dsktest::ReopenAndRead(scrambled), expected);
}

TEST(Disk, ANewImageWithoutPartitionsWritesNothingAndAReadImageNoByte) {
    auto* memory = new dsktest::MemoryMedia_t();
    dsk::MediaPtr_t medium(memory);
    { dsk::Disk_t disk(medium, 32, dsk::Geometry_t(1u << 20), true); }
    // Without a partition there is no cache and no changed header, so the release returns before
    // it touches sector 0.
    EXPECT_EQ(memory->writes, 0u);
    EXPECT_TRUE(memory->bytes.empty());

    dsk::MediaPtr_t built;
    auto* image = dsktest::BuildMapSet(built, SomeFiles());
    // Building has written to the medium, so the count restarts here to show the writes made by
    // reading alone.
    image->writes = 0;
    EXPECT_EQ(dsktest::ReopenAndRead(built).size(), 4u);
    EXPECT_EQ(image->writes, 0u);
}

TEST(Disk, PartitionsFillTheFreeSectorsAndNoMore) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(1u << 20), false));
    EXPECT_EQ(disk->GetFreeSectors(), 2048u);
    disk->CreatePartition(L"A", dsk::PartitionSize_t(1000, 0), true);
    // 1,000 sectors are taken, so 1,049 more would need 2,049 of the 2,048, one too many; the
    // refusal has to leave the count and the free space alone.
    EXPECT_THROW(disk->CreatePartition(L"B", dsk::PartitionSize_t(1049, 0), true), dsk::DiskFull_t);
    EXPECT_EQ(disk->GetPartitionCount(), 1u);
    EXPECT_EQ(disk->GetFreeSectors(), 1048u);
    // The inner size works out the blocks for the 1,048 free sectors; the outer one takes that
    // count with E2 0, one sector a block, and so uses up the rest exactly.
    disk->CreatePartition(L"B", dsk::PartitionSize_t(dsk::PartitionSize_t(disk->GetFreeSectors()).GetBlockCount(), 0), true);
    EXPECT_EQ(disk->GetFreeSectors(), 0u);
    EXPECT_THROW(disk->GetPartition(2), glo::Assert_t);

    dsk::MediaPtr_t other(new dsktest::MemoryMedia_t());
    dsk::DiskPtr_t four(new dsk::Disk_t(other, 32, dsk::Geometry_t(1u << 20), false));
    // Four partitions take 40 of 2,048 sectors, so the fifth is refused for the limit of the table
    // and not for want of space.
    for (int i = 0; i < 4; ++i) {
        four->CreatePartition(L"P", dsk::PartitionSize_t(10, 0), true);
    }
    EXPECT_THROW(four->CreatePartition(L"P", dsk::PartitionSize_t(10, 0), true), glo::Assert_t);
}

// The user-data container beside a map set: the map partition trimmed, then
// "USERDATA" from the free sectors.
TEST(Disk, UserDataBesideAMapSetKeepsTheImageSumAndReadsBack) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    const Files_t maps = SomeFiles();
    const Files_t user = {{L"USER.ADM", dsktest::Pattern(20000, 16)}};
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(4u << 20), false));
        const dsk::PartitionSize_t whole(disk->GetFreeSectors());
        dsk::PrivPartition_t* map = disk->CreatePartition(L"Maps", whole, true);
        map->Format(dsktest::SizesOf(maps));
        for (const auto& [name, bytes] : maps) {
            dsktest::WriteFile(disk, *map->GetRootDirectory(), name, bytes);
        }
        EXPECT_EQ(disk->GetFreeSectors(), 0u);
        const std::uint32_t used = map->GetUsedSpace();
        disk->TrimLastPartition();
        EXPECT_EQ(map->GetFreeSpace(), 0u);
        EXPECT_EQ(map->GetUsedSpace(), used);
        EXPECT_THROW(disk->TrimLastPartition(), dsk::DiskFull_t);
        dsk::PrivPartition_t* data =
            disk->CreatePartition(L"USERDATA", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        data->Format();
        dsktest::WriteFile(disk, *data->GetRootDirectory(), L"USER.ADM", user.at(L"USER.ADM"));
        // The sum is checked while the disk is still open and again after its release: a second
        // write back must not count the running bytes of the first again.
        disk->Flush();
        EXPECT_EQ(dsktest::ByteSum(BytesOf(medium)), 0);
    }
    EXPECT_EQ(dsktest::ByteSum(BytesOf(medium)), 0);
    EXPECT_EQ(dsktest::ReopenAndRead(medium, 0), WithoutEmpty(maps));
    EXPECT_EQ(dsktest::ReopenAndRead(medium, 1), user);

    // Rewritten by another session, with the flag of an image not written here.
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32));
        EXPECT_FALSE(disk->IsPreProgrammed());
        // Only partition 1 is opened here, so the checksum byte in sector 0 has to follow a change
        // made through a single cache, with partition 0 untouched.
        dsktest::WriteFile(disk, *disk->GetPartition(1)->GetRootDirectory(), L"MORE.ADM", dsktest::Pattern(9000, 17));
    }
    EXPECT_EQ(dsktest::ByteSum(BytesOf(medium)), 0);
}

TEST(Disk, TheFlagsAndATrimOfPartitionZeroKeepTheSum) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(4u << 20), true));
        // The last argument is false, which leaves the written flag clear; IsPreProgrammed has to
        // report that both before and after the image is reopened.
        dsk::PrivPartition_t* partition = disk->CreatePartition(L"Pre", dsk::PartitionSize_t(2000, 0), false);
        partition->Format();
        dsktest::WriteFile(disk, *partition->GetRootDirectory(), L"A.BIN", dsktest::Pattern(30000, 18));
        // This is the only partition, so its new block count goes into the boot record in sector 0
        // and not into a boot sector of its own.
        disk->TrimLastPartition();
        EXPECT_TRUE(disk->IsPreProgrammed());
    }
    EXPECT_EQ(dsktest::ByteSum(BytesOf(medium)), 0);
    EXPECT_EQ(std::string(BytesOf(medium).begin() + 16, BytesOf(medium).begin() + 22), "DSDIMG");
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 8));
    EXPECT_TRUE(disk->IsPreProgrammed());
    EXPECT_EQ(disk->GetPartition(0)->GetFreeSpace(), 0u);
    EXPECT_EQ(dsktest::ReadFiles(*disk->GetPartition(0)).at(L"A.BIN"), dsktest::Pattern(30000, 18));
}

TEST(Disk, ATrimStopsAtTheLastBlockInUseAlsoWithFreeBlocksBeforeIt) {
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(4u << 20), false));
        dsk::PrivPartition_t* partition = disk->CreatePartition(L"", dsk::PartitionSize_t(2000, 0), true);
        partition->Format();
        dsk::Directory_t& root = *partition->GetRootDirectory();
        dsktest::WriteFile(disk, root, L"A.BIN", dsktest::Pattern(20 * 512, 20));
        dsktest::WriteFile(disk, root, L"B.BIN", dsktest::Pattern(3 * 512, 21));
        {
            // A is cut to one block: its other 19 blocks lie free before B's
            // and C's.
            dsktest::WriteFile(disk, root, L"C.BIN", dsktest::Pattern(100, 22));
            dsk::File_t a(L"A.BIN", root, dsk::File_t::ModeWrite, disk);
            dsk::File_t c(L"C.BIN", root, dsk::File_t::ModeRead, disk);
            a.CopyFrom(c);
        }
        // C was the last file created, so its block should be the highest in use; the next check
        // makes sure of that before the trim is judged by it.
        const std::uint16_t last = root.Find(L"C.BIN")->GetBlocks().back();
        EXPECT_GT(last, root.Find(L"B.BIN")->GetBlocks().back());
        disk->TrimLastPartition();
        // Block numbers start at 0, so keeping the block numbered last means a count of last + 1.
        EXPECT_EQ(partition->GetBootRecord().GetBlockCount(), last + 1);
        // Cutting A from 20 blocks to 1 leaves 19 free ones, 19 * 512 = 9,728 bytes, which a trim
        // cannot take since B and C lie behind them.
        EXPECT_EQ(partition->GetFreeSpace(), 19u * 512);
        EXPECT_THROW(disk->TrimLastPartition(), dsk::DiskFull_t);
    }
    EXPECT_EQ(dsktest::ByteSum(BytesOf(medium)), 0);
    const Files_t files = dsktest::ReopenAndRead(medium);
    EXPECT_EQ(files.at(L"A.BIN"), dsktest::Pattern(100, 22));
    EXPECT_EQ(files.at(L"B.BIN"), dsktest::Pattern(3 * 512, 21));
}

TEST(Disk, BlocksFreedBeforeATrimNeverReachThePartitionMadeAfterIt) {
    // A file rewritten shorter leaves its freed blocks changed (0xFF) in the
    // cache; the trim gives them back to the image; the next partition takes
    // their sectors and writes more blocks than its cache holds, so some of
    // them reach the medium before the image is released.
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t());
    const Files_t maps = {{L"A.BIN", dsktest::Pattern(100, 30)},
                          {L"B.BIN", dsktest::Pattern(3 * 512, 31)},
                          {L"C.BIN", dsktest::Pattern(100, 30)}};
    // 40 blocks against a cache of 32, so at least eight have to leave the cache before the
    // release.
    const Files_t user = {{L"USER.ADM", dsktest::Pattern(40 * 512, 32)}};
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(4u << 20), false));
        dsk::PrivPartition_t* map = disk->CreatePartition(L"Maps", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        map->Format();
        dsk::Directory_t& root = *map->GetRootDirectory();
        // B and C are written before A, so that the blocks A frees lie at the end of the used
        // space and fall to the trim.
        dsktest::WriteFile(disk, root, L"B.BIN", maps.at(L"B.BIN"));
        dsktest::WriteFile(disk, root, L"C.BIN", maps.at(L"C.BIN"));
        dsktest::WriteFile(disk, root, L"A.BIN", dsktest::Pattern(20 * 512, 33));
        {
            // A, the last file, rewritten with C's bytes (copying truncates
            // it): its first block stays, the 19 after it are freed.
            dsk::File_t a(L"A.BIN", root, dsk::File_t::ModeWrite, disk);
            dsk::File_t c(L"C.BIN", root, dsk::File_t::ModeRead, disk);
            a.CopyFrom(c);
        }
        disk->TrimLastPartition();
        dsk::PrivPartition_t* data =
            disk->CreatePartition(L"USERDATA", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        data->Format();
        dsktest::WriteFile(disk, *data->GetRootDirectory(), L"USER.ADM", user.at(L"USER.ADM"));
    }
    EXPECT_EQ(dsktest::ByteSum(BytesOf(medium)), 0);
    EXPECT_EQ(dsktest::ReopenAndRead(medium, 0), maps);
    EXPECT_EQ(dsktest::ReopenAndRead(medium, 1), user);
    // The partition table as a tool that shares no code with the container's
    // reads it.
    const std::string path = ::testing::TempDir() + "trimmed-" + std::to_string(::getpid()) + ".img";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(BytesOf(medium).data()), std::streamsize(BytesOf(medium).size()));
    }
    const std::string report = path + ".sfdisk";
    // Exit status 0 means the table was accepted; otherwise the report goes into the failure
    // message. EXPECT lets the test go on, so both temporary files are removed either way.
    EXPECT_EQ(std::system(("/usr/sbin/sfdisk --verify '" + path + "' >'" + report + "' 2>&1").c_str()), 0)
        << std::ifstream(report).rdbuf();
    std::remove(report.c_str());
    std::remove(path.c_str());
}

TEST(Disk, FlushReportsWhatTheReleaseSwallows) {
    auto* memory = new dsktest::MemoryMedia_t();
    dsk::MediaPtr_t medium(memory);
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(4u << 20), false));
    dsk::PrivPartition_t* partition = disk->CreatePartition(L"", dsk::PartitionSize_t(2000, 0), true);
    partition->Format();
    dsktest::WriteFile(disk, *partition->GetRootDirectory(), L"A.BIN", dsktest::Pattern(30000, 19));
    // The limit counts from what has been written already, so that blocks evicted earlier do not
    // trip it; the flush has more than these 4,096 bytes left to write and fails part of the way.
    memory->failWritesAfter = static_cast<std::int64_t>(memory->writtenBytes) + 4096;
    EXPECT_THROW(disk->Flush(), glo::Exception_t);
    // Dropping the last pointer runs the destructor, which tries the write again and catches the
    // failure.
    EXPECT_NO_THROW(disk = dsk::DiskPtr_t());
}

TEST(Disk, TheQuickWritePathLeavesTheBytesOfThePlainOne) {
    Files_t many;
    for (int i = 0; i < 100; ++i) {
        wchar_t name[16];
        // 7919 and 100 have no common factor, so the 100 names differ and come in mixed order:
        // numbers 0, 19 and 38 for i = 0, 1 and 2.
        std::swprintf(name, 16, L"F%07d.%s", (i * 7919) % 100, i % 2 ? L"TRE" : L"RGN");
        many[name] = dsktest::Pattern(static_cast<std::size_t>(1 + (i * 977) % 20000), static_cast<unsigned>(i));
    }
    many[L"BIG.IMG"] = dsktest::Pattern(100000, 99);
    const auto build = [&](bool plain) {
        // The switch is global, so each build sets it first and puts it back to the normal path at
        // its end, for the tests that follow.
        dsk::impl::SetPlainWrites(plain);
        dsk::MediaPtr_t medium;
        dsktest::BuildMapSet(medium, many);
        // Reopened and added to, then some files rewritten shorter.
        {
            dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32));
            const dsk::PartitionSize_t free(disk->GetFreeSectors());
            dsk::PrivPartition_t* data = disk->CreatePartition(L"USERDATA", free, true);
            data->Format();
            for (int i = 0; i < 50; ++i) {
                dsktest::WriteFile(disk, *data->GetRootDirectory(), L"U" + std::to_wstring(i),
                                   dsktest::Pattern(static_cast<std::size_t>(i * 1000), 500u + i));
            }
            // Every seventh file takes U1's 1,000 bytes; U49 goes from 49,000 bytes to 1,000,
            // which frees most of its blocks.
            for (int i = 0; i < 50; i += 7) {
                dsk::File_t file(L"U" + std::to_wstring(i), *data->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
                dsk::File_t source(L"U1", *data->GetRootDirectory(), dsk::File_t::ModeRead, disk);
                file.CopyFrom(source);
            }
            // Formatted again over what was written, as the user-data writer does.
            data->Format();
            dsktest::WriteFile(disk, *data->GetRootDirectory(), L"AFTER.ADM", dsktest::Pattern(5000, 600));
        }
        dsk::impl::SetPlainWrites(false);
        // The disk is released by now, so everything is on the medium; the return makes a copy,
        // since the medium goes when the lambda ends.
        return BytesOf(medium);
    };
    Bytes_t plain = build(true);
    const Bytes_t quick = build(false);
    EXPECT_EQ(dsktest::ByteSum(quick), 0);
    EXPECT_EQ(dsktest::ByteSum(plain), 0);
    // The two images were made at different times: the time fields and the
    // checksum byte that balances them may differ, nothing else.
    ASSERT_EQ(plain.size(), quick.size());
    for (std::size_t at : {10u, 11u, 15u, 57u, 58u, 59u, 60u, 61u, 62u, 63u}) {
        plain[at] = quick[at];
    }
    // This form of mismatch reads as many bytes from quick as plain has, so the size check above
    // has to stop the test first if they differ.
    const auto differs = std::mismatch(plain.begin(), plain.end(), quick.begin());
    EXPECT_TRUE(differs.first == plain.end()) << "first difference at byte " << (differs.first - plain.begin());
}

}  // namespace
