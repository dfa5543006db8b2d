/*
 * Writes two files into a new disk image held in memory, lets the disk go, then opens the same
 * medium again and reads one file back. The medium outlives both disks, so the second disk sees
 * only what the first one left in the bytes.
 */
#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_TestMedia.h"

#include <gtest/gtest.h>

TEST(Smoke, RoundTrip) {
    // The raw pointer is kept only to look at the bytes later; medium owns the object, so it is
    // not deleted here.
    auto* memory = new dsktest::MemoryMedia_t();
    dsk::MediaPtr_t medium(memory);
    {
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(4u * 1024 * 1024), false));
        // The sizes must cover the two writes below, 1000 and 70000 bytes, since the partition is
        // created from the block count derived from them.
        dsk::PartitionParams_t params(std::vector<std::uint32_t>{1000, 70000});
        dsk::PrivPartition_t* partition =
            disk->CreatePartition(L"Maps", dsk::PartitionSize_t(params.GetBlockCount(), params.GetE2()), true);
        partition->Format(params.GetRootDirectoryBlocks());
        std::vector<std::uint8_t> a(1000, 'a'), b(70000, 'b');
        dsk::File_t fa(L"A.TRE", *partition->GetRootDirectory(), 1, disk);
        fa.Write(a.data(), 1000);
        fa.Close();
        dsk::File_t fb(L"B.RGN", *partition->GetRootDirectory(), 1, disk);
        fb.Write(b.data(), 70000);
    }
    // Checked only after the block has ended: fb, which is not closed explicitly, and the disk
    // handle are destroyed there first.
    EXPECT_EQ(dsktest::ByteSum(memory->bytes), 0);
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 8));
    // ASSERT rather than EXPECT, because the next line uses partition 0.
    ASSERT_EQ(disk->GetPartitionCount(), 1u);
    dsk::File_t fb(L"B.RGN", *disk->GetPartition(0)->GetRootDirectory(), 0, disk);
    EXPECT_EQ(fb.GetSize(), 70000u);
    std::vector<std::uint8_t> b(70000);
    fb.Read(b.data(), 70000);
    EXPECT_EQ(b, std::vector<std::uint8_t>(70000, 'b'));
}
