// unity: alone (file-local names that another source of its target defines too)
// The image library's lower classes: first block, directory entries,
// allocation table, the exception's texts and block-group copies.

#include "IMG_AllocationTable.h"
#include "IMG_BootRecord.h"
#include "IMG_Exception.h"
#include "IMG_FileBuffer.h"
#include "IMG_FileDescriptor.h"
#include "IMG_FileIO.h"
#include "ImgTestImages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Runs the action and turns its outcome into a number, so a test can compare error codes directly.
// Only IMG_Exception is caught; another exception type passes through and fails the test.
template <typename F>
int CodeOf(F&& action) {
    try {
        action();
    } catch (const IMG_Exception& e) {
        return e.Code();
    }
    // Nothing was thrown. Zero could not mean this, because code 0 has a text of its own.
    return -1;
}

TEST(ImgBootRecord, TemplatesCarryGeometryPartitionAndSignature) {
    // Each row agrees with itself in two ways: spt * heads * cylinders gives sectors, and so does
    // blocks << e2. For class 9 that is 16 * 16 * 1024 = 262144 and 2048 << 7 = 262144. A changed
    // row must keep both.
    struct Row {
        int sizeClass;
        std::uint32_t sectors;
        unsigned spt, heads, cylinders, e2, blocks;
    };
    for (const Row& r : {Row{0, 2048, 4, 16, 32, 2, 512}, Row{4, 8192, 16, 16, 32, 2, 2048},
                         Row{9, 262144, 16, 16, 1024, 7, 2048}, Row{14, 8388608, 32, 256, 1024, 12, 2048}}) {
        SCOPED_TRACE(r.sizeClass);
        const auto b = IMG_BootRecord::Template(r.sizeClass);
        EXPECT_EQ(0, std::memcmp(&b[0x10], "DSKIMG\0", 7));
        EXPECT_EQ(2, b[0x17]);
        EXPECT_EQ(r.spt, b[0x18] | (b[0x19] << 8));
        EXPECT_EQ(r.heads, b[0x1A] | (b[0x1B] << 8));
        EXPECT_EQ(r.cylinders, b[0x1C] | (b[0x1D] << 8));
        // Heads and sectors per track are stored a second time here, in the opposite order to
        // 0x18..0x1B, so both copies have to change together.
        EXPECT_EQ(r.heads, b[0x5D] | (b[0x5E] << 8));
        EXPECT_EQ(r.spt, b[0x5F] | (b[0x60] << 8));
        EXPECT_EQ(8, b[0x40]);
        EXPECT_EQ(0, std::memcmp(&b[0x41], "VORLIX", 6));
        EXPECT_EQ(9, b[0x61]);
        EXPECT_EQ(r.e2, b[0x62]);
        EXPECT_EQ(r.blocks, b[0x63] | (b[0x64] << 8));
        EXPECT_EQ(0xDEAD, b[0x83] | (b[0x84] << 8));
        EXPECT_EQ(3, b[0x85]);
        EXPECT_EQ(5, b[0x86]);
        // Partition: type 0, CHS 0/0/1 to the last cylinder/head/sector, all sectors.
        EXPECT_EQ(1, b[0x1C0]);
        EXPECT_EQ(0, b[0x1C2]);
        EXPECT_EQ(r.heads - 1, b[0x1C3]);
        // The sector byte lends its two top bits to the cylinder number. With 1024 cylinders the
        // last is 1023, so 3 << 6 = 192 joins spt 16 to make 208, and the next byte holds the
        // remaining 255.
        EXPECT_EQ(r.spt | (((r.cylinders - 1) >> 8) << 6), b[0x1C4]);
        EXPECT_EQ((r.cylinders - 1) & 0xFF, b[0x1C5]);
        // The cast comes before the shift by 24 because a byte promotes to signed int, where a
        // high top byte would reach the sign bit.
        EXPECT_EQ(r.sectors, b[0x1CA] | (b[0x1CB] << 8) | (b[0x1CC] << 16) | (std::uint32_t(b[0x1CD]) << 24));
        EXPECT_EQ(0x55, b[0x1FE]);
        EXPECT_EQ(0xAA, b[0x1FF]);
        // First byte of the description's 20-byte part and last byte of its 30-byte part: an unset
        // description is blanks, not zeros.
        EXPECT_EQ(' ', b[0x49]);
        EXPECT_EQ(' ', b[0x65 + 29]);
    }
    // Class 14 is accepted above, so 15 and -1 test just outside both ends, once through Template
    // and once through the constructor.
    EXPECT_EQ(37, CodeOf([] { IMG_BootRecord::Template(15); }));
    EXPECT_EQ(37, CodeOf([] { IMG_BootRecord record(-1); }));
}

TEST(ImgBootRecord, PartNumberIsPackedSixBitsFromTheTopDown) {
    IMG_BootRecord record;
    record.SetPartNumber("abc");
    EXPECT_EQ("ABC", record.PartNumber());
    const auto& b = record.Bytes();
    // "ABC " -> 33, 34, 35, 0 in the 24 bits of 0x38, 0x37, 0x36.
    const std::uint32_t packed = (33u << 18) | (34u << 12) | (35u << 6) | 0u;
    // Each character is raised to upper case and stored as its code less 32, so 'A' (65) becomes
    // 33. The group packs to 0x8628C0, with its highest byte at the highest address: 0x86, 0x28,
    // 0xC0.
    EXPECT_EQ(packed >> 16, b[0x38]);
    EXPECT_EQ((packed >> 8) & 0xFF, b[0x37]);
    EXPECT_EQ(packed & 0xFF, b[0x36]);
    for (int i = 0x30; i <= 0x35; ++i) EXPECT_EQ(0, b[i]);  // blanks pack to zero

    // Twelve characters of six bits fill exactly the nine bytes 0x30..0x38, so "xyz" has no room
    // and is dropped.
    record.SetPartNumber("010-10101-00xyz");  // at most 12 characters
    EXPECT_EQ("010-10101-00", record.PartNumber());
    // A null part number clears the field, giving the same bytes as all blanks, and does not
    // throw.
    record.SetPartNumber(nullptr);
    for (int i = 0x30; i <= 0x38; ++i) EXPECT_EQ(0, record.Bytes()[i]);
}

TEST(ImgBootRecord, DescriptionVersionDatesAndFlags) {
    IMG_BootRecord record;
    const std::string long50 = "A description of the map set that is more than 50 characters long";
    record.SetDescription(long50.c_str());
    // The field holds 50 characters, but the 50th of this text is the blank after "50", so reading
    // it back trimmed leaves 49.
    EXPECT_EQ(long50.substr(0, 49), record.Description());  // trimmed
    EXPECT_EQ(0, std::memcmp(&record.Bytes()[0x49], long50.data(), 20));
    EXPECT_EQ(0, std::memcmp(&record.Bytes()[0x65], long50.data() + 20, 30));
    record.SetDescription("  short ");
    EXPECT_EQ("short", record.Description());

    // The minor number counts hundredths. 3.05 has no exact binary form and lies slightly below
    // its decimal value, so cutting off the fraction without rounding would give 4 instead of 5.
    record.SetVersion(3.05);
    EXPECT_EQ(3u, record.VersionMajor());
    EXPECT_EQ(5u, record.VersionMinor());
    EXPECT_DOUBLE_EQ(3.05, record.Version());

    // Month, day and year share 16 bits as 4, 5 and 7 bits: 12 * 4096 + 31 * 128 + 27 = 53147.
    EXPECT_EQ(53147, IMG_BootRecord::PackDate(12, 31, 2027));
    EXPECT_EQ(0, IMG_BootRecord::PackDate(0, 0, 0));
    record.SetDate(0, 12, 31, 2027);
    record.SetDate(1, 2, 3, 2004);
    int m, d, y;
    record.GetDate(0, m, d, y);
    EXPECT_EQ(std::make_tuple(12, 31, 2027), std::make_tuple(m, d, y));
    EXPECT_EQ(53147, record.Bytes()[0x22] | (record.Bytes()[0x23] << 8));
    record.GetDate(1, m, d, y);
    EXPECT_EQ(std::make_tuple(2, 3, 2004), std::make_tuple(m, d, y));

    record.SetHeaderFlag(true);
    record.SetDsd(true);
    EXPECT_TRUE(record.IsDsd());
    // Another size class keeps every user field.
    record.SetSizeClass(9);
    EXPECT_EQ(9, record.SizeClass());
    // 7 is the value class 9 has in the template test, so the geometry is replaced while the
    // fields checked below survive.
    EXPECT_EQ(7u, record.E2());
    EXPECT_TRUE(record.HeaderFlag());
    EXPECT_TRUE(record.IsDsd());
    EXPECT_EQ("short", record.Description());
    EXPECT_DOUBLE_EQ(3.05, record.Version());
    record.GetDate(0, m, d, y);
    EXPECT_EQ(std::make_tuple(12, 31, 2027), std::make_tuple(m, d, y));
}

TEST(ImgBootRecord, ChecksumBalancingByteAndHeaderSum) {
    IMG_BootRecord record;
    record.SetChecksum(0x01020304);
    EXPECT_EQ(4, record.Bytes()[0x24]);
    EXPECT_EQ(3, record.Bytes()[0x25]);
    EXPECT_EQ(2, record.Bytes()[0x26]);
    EXPECT_EQ(1, record.Bytes()[0x27]);
    EXPECT_EQ(242, record.Bytes()[0x0F]);

    std::uint32_t expected = 0;
    // The sum skips 0x0F and the four checksum bytes. It can therefore be taken before or after
    // the checksum is stored, which the second check confirms.
    for (std::size_t i = 0; i < 512; ++i)
        if (i != 0x0F && (i < 0x24 || i > 0x27)) expected += record.Bytes()[i];
    EXPECT_EQ(expected, record.HeaderSum());
    record.SetChecksum(0xFFFFFFFF);  // the header sum leaves the checksum out
    EXPECT_EQ(expected, record.HeaderSum());
}

TEST(ImgBootRecord, CreationStampAndReadingBySize) {
    IMG_BootRecord record;
    // An unstamped record reports zero as a special case; putting zero fields through the formula
    // below would give 461552640.
    EXPECT_EQ(0u, record.CreationTimeValue());
    record.StampCreation();
    const auto& b = record.Bytes();
    const unsigned year = b[0x39] | (b[0x3A] << 8);
    // The stamp comes from the clock, so only a lower bound can be tested, and the remaining
    // checks work from the bytes actually stored.
    EXPECT_GE(year, 2024u);
    EXPECT_EQ(year % 100 + 100, b[0x0B]);
    EXPECT_EQ(b[0x3B], b[0x0A]);
    // Every month counts as 31 days and every year as 12 such months, so the value is not true
    // elapsed time. The year product exceeds 32 bits and wraps; the arithmetic is unsigned, so the
    // wrap is well defined and must be the same on both sides.
    const std::uint32_t value = b[0x3F] + b[0x3E] * 60u + b[0x3D] * 3600u + b[0x3C] * 86400u + b[0x3B] * 2678400u +
                                year * 32140800u + 461552640u;
    EXPECT_EQ(value, record.CreationTimeValue());

    auto block = IMG_BootRecord::Template(0);
    // Only the exponent and block count change. The heads, cylinders and partition size still
    // describe class 0, so Read has to take the class from blocks << e2.
    block[0x62] = 4;
    block[0x63] = 0x00;
    block[0x64] = 0x08;  // 2048 blocks << 4 = 32768 sectors: class 6
    record.Read(block.data());
    EXPECT_EQ(6, record.SizeClass());
    block[0x62] = 13;  // 2048 << 13 sectors is more than any class holds
    EXPECT_EQ(37, CodeOf([&] { record.Read(block.data()); }));
    // With 0x83 cleared the marker word is no longer 0xDEAD, and the version reads as 0.0 although
    // 0x85 and 0x86 still hold 3 and 5.
    EXPECT_EQ(0.0, [&] {
        auto plain = IMG_BootRecord::Template(0);
        plain[0x83] = 0;
        IMG_BootRecord r;
        r.Read(plain.data());
        return r.FormatVersion();
    }());
}

TEST(ImgFileDescriptor, DiskNamesFollowTheEightThreeRule) {
    struct Row {
        const char* path;
        const char* fullName;
    };
    // The directory is dropped, and the last dot splits name from extension, so "tw.o.dots" keeps
    // its first dot. Both parts are cut or padded to 8 and 3, a blank survives while '!' becomes
    // '_', and the separating dot is present even without an extension.
    for (const Row& r : {Row{"/x/read me!.text", "READ ME_.TEX"}, Row{"a.b", "A       .B  "},
                         Row{"/d/LongFileName.img", "LONGFILE.IMG"}, Row{"noext", "NOEXT   .   "},
                         Row{"/d/tw.o.dots", "TW.O    .DOT"}}) {
        EXPECT_EQ(r.fullName, IMG_FileDescriptor::MakeFullName(r.path)) << r.path;
    }
    EXPECT_EQ(24, CodeOf([] { IMG_FileDescriptor::MakeFullName(nullptr); }));
}

TEST(ImgFileDescriptor, DiskFileSizeAndEntriesOfAPlacedFile) {
    const auto folder = imgtest::TestFolder("descriptor");
    imgtest::WriteFile(folder / "empty.dat", {});
    EXPECT_EQ(6, CodeOf([&] { IMG_FileDescriptor::FromDiskFile((folder / "empty.dat").string()); }));
    EXPECT_EQ(9, CodeOf([&] { IMG_FileDescriptor::FromDiskFile((folder / "missing").string()); }));

    // An entry has room for (512 - 32) / 2 = 240 block numbers, so 245 blocks force a second entry
    // holding five. The missing 100 bytes leave the last block partly filled.
    imgtest::WriteFile(folder / "big.dat", imgtest::Pattern(245 * 512 - 100, 1));
    const auto disk = IMG_FileDescriptor::FromDiskFile((folder / "big.dat").string());
    EXPECT_EQ(IMG_FileDescriptor::OnDisk, disk->GetOrigin());
    EXPECT_EQ(245u * 512 - 100, disk->Size());
    EXPECT_TRUE(disk->Blocks().empty());

    std::vector<std::uint16_t> blocks;
    for (std::uint16_t b = 0; b < 245; ++b) blocks.push_back(static_cast<std::uint16_t>(b + 10));
    const auto placed = IMG_FileDescriptor::Placed("/img", 512, disk, blocks);
    ASSERT_EQ(2u, placed->Entries().size());
    const auto& second = placed->Entries()[1];
    EXPECT_EQ(1, second[17]);
    // The continuation entry carries zero in its size bytes, and its unused block slots are filled
    // with 0xFFFF.
    EXPECT_EQ(0, second[12] | second[13] | second[14] | second[15]);
    EXPECT_EQ(250, second[32] | (second[33] << 8));  // 10 + 240
    EXPECT_EQ(0xFFFF, second[32 + 2 * 5] | (second[33 + 2 * 5] << 8));
    EXPECT_EQ(0xFFFF, second[510] | (second[511] << 8));
    EXPECT_EQ(blocks, placed->Blocks());
    EXPECT_EQ(disk->Size(), placed->Size());
    EXPECT_EQ("BIG     .DAT", placed->FullName());

    // Rename cuts to eight characters but keeps the case, unlike MakeFullName, and it must reach
    // the continuation entry as well as the first.
    placed->Rename("renamed-long");
    EXPECT_EQ("renamed-", placed->Name());
    EXPECT_EQ(0, std::memcmp(&placed->Entries()[1][1], "renamed-", 8));
    EXPECT_EQ(24, CodeOf([&] { placed->Rename(nullptr); }));
    EXPECT_EQ(32, CodeOf([&] { IMG_FileDescriptor::Placed("", 512, disk, blocks); }));
    EXPECT_EQ(32, CodeOf([&] { IMG_FileDescriptor::FromEntries("/img", 512, false, {}); }));
}

TEST(ImgAllocationTable, AllocatesFromTheUsedCountUpThenDown) {
    IMG_AllocationTable table;
    table.Init(10, 0);
    for (unsigned b : {0u, 1u, 2u, 3u, 4u, 7u}) table.Use(b);
    std::vector<std::uint16_t> got;
    // Six blocks are in use, so the search starts at block 6 and steps over 7. The blocks it
    // returns are marked used, which raises the count to nine for the next call.
    table.Allocate(3, got);
    EXPECT_EQ((std::vector<std::uint16_t>{6, 8, 9}), got);
    got.clear();
    table.Allocate(1, got);  // only block 5 is left, below the used count
    EXPECT_EQ((std::vector<std::uint16_t>{5}), got);

    table.Init(10, 2);
    table.Use(5);
    got.clear();
    // Only seven blocks are free. The request fails as a whole: nothing is appended and the used
    // count stays at 1.
    EXPECT_EQ(23, CodeOf([&] { table.Allocate(10, got); }));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(1u, table.UsedCount());
    // The second argument of Init keeps blocks 0 and 1 out of the free list without counting them
    // as used.
    EXPECT_EQ((std::vector<std::uint16_t>{2, 3, 4, 6, 7, 8, 9}), table.FreeBlocks());

    EXPECT_EQ(29, CodeOf([&] { table.Use(10); }));
    EXPECT_EQ(30, CodeOf([&] { table.Use(5); }));
    EXPECT_EQ(31, CodeOf([&] { table.Release(6); }));
    table.Release(5);
    EXPECT_TRUE(table.IsFree(5));
    // A table without Init has no blocks, so even block 0 is out of range.
    IMG_AllocationTable empty;
    EXPECT_EQ(29, CodeOf([&] { empty.IsFree(0); }));
}

TEST(ImgException, TextsAndTheFormattedSystemError) {
    EXPECT_STREQ("append_bytes call failed", IMG_Exception::TextOf(0));
    EXPECT_STREQ("Max file size is not large enough to accomodate the new file", IMG_Exception::TextOf(16));
    EXPECT_STREQ("Found a duplicate file while attempting to save the image", IMG_Exception::TextOf(38));

    // Without a fourth argument there is no system error to append, so both texts agree. The
    // source name loses its directory and extension.
    const IMG_Exception plain("/src/setup/img/IMG_FileIO.cpp", 12, 7);
    EXPECT_STREQ("Attempt to read past end of file", plain.what());
    EXPECT_EQ("Attempt to read past end of file", plain.FormatText());
    EXPECT_EQ("IMG_FileIO", plain.SourceName());

    const IMG_Exception system(__FILE__, __LINE__, 9, 5);
    EXPECT_EQ(std::string("Error opening file\n\n[ErrCode: 5] - ") + std::strerror(5), system.FormatText());
}

TEST(ImgFileBuffer, ScramblesFourBytesAtATimeAndTheRestSingly) {
    // The sizes cover an empty buffer, less than one group of four, exactly one group, and groups
    // with a remainder (7 = 4 + 3, 513 = 128 * 4 + 1).
    for (std::size_t size : {0u, 1u, 3u, 4u, 7u, 513u}) {
        IMG_FileBuffer buffer(size);
        buffer.Scramble();
        // A new buffer is zero-filled, so XOR with the key leaves the key itself in each byte.
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(imgtest::Key, buffer.Data()[i]) << size;
        buffer.Unscramble();
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(0, buffer.Data()[i]);
    }
    std::uint8_t outside[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    IMG_FileBuffer wrapped(outside, 8);
    // Wrapping outside memory writes to it: the last byte was 8 and is now zero. Detach gives
    // nothing back for such memory.
    EXPECT_EQ(0, outside[7]);
    EXPECT_EQ(nullptr, wrapped.Detach());
}

TEST(ImgFileIO, GroupsOfEqualSizeAndCopiesBetweenBlockSizes) {
    const auto folder = imgtest::TestFolder("fileio");
    imgtest::Spec spec;
    spec.e2 = 2;  // 2048-byte blocks
    spec.files = {{"DATA", "BIN", imgtest::Pattern(5 * 2048 + 300, 7)}};
    imgtest::WriteFile(folder / "src.img", imgtest::Build(spec));

    std::vector<IMG_Entry> entries(1);
    const auto raw = imgtest::Build(spec);
    std::memcpy(entries[0].data(), raw.data() + 8 * 512 + 512, 512);
    const auto source = IMG_FileDescriptor::FromEntries((folder / "src.img").string(), 2048, false, entries);

    IMG_FileIO io;
    io.OpenDestination((folder / "dst.img").c_str(), 8192, true);
    io.OpenSource((folder / "src.img").c_str(), 2048, false);
    // A group is the number of blocks that makes both sides equal in bytes: four of 2048 against
    // one of 8192.
    EXPECT_EQ(4u, io.SourceGroup());
    EXPECT_EQ(1u, io.DestinationGroup());
    // The target blocks are out of order and leave a gap, so the first 8192 bytes land in block 3
    // and the remaining 2348 in block 1.
    const auto target = IMG_FileDescriptor::Placed((folder / "dst.img").string(), 8192, source, {3, 1});
    const std::uint32_t sum = io.CopySubfile(*source, *target);
    // The destination is closed before the file is read back, so that no written data is still
    // pending.
    io.CloseDestination();

    auto written = imgtest::ReadFile(folder / "dst.img");
    ASSERT_EQ(4u * 8192, written.size());
    std::uint32_t expectedSum = 0;
    // The returned sum covers the whole of blocks 1 and 3, including the fill after the data's
    // end. Blocks 0 and 2 are not part of the copy and are left out.
    for (std::size_t i = 8192; i < written.size(); ++i) {
        if (i >= 2 * 8192 && i < 3 * 8192) continue;
        expectedSum += written[i];
    }
    EXPECT_EQ(expectedSum, sum);  // the bytes written, scrambled
    for (auto& byte : written) byte ^= imgtest::Key;
    const auto data = imgtest::Pattern(5 * 2048 + 300, 7);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8192, written.begin() + 3 * 8192));
    EXPECT_TRUE(std::equal(data.begin() + 8192, data.end(), written.begin() + 8192));

    IMG_FileIO reverse;
    reverse.OpenDestination((folder / "x").c_str(), 2048, false);
    reverse.OpenSource((folder / "src.img").c_str(), 8192, false);
    EXPECT_EQ(1u, reverse.SourceGroup());
    EXPECT_EQ(4u, reverse.DestinationGroup());
    EXPECT_EQ(9, CodeOf([&] { reverse.OpenSource((folder / "nothing").c_str(), 0, false); }));
    EXPECT_EQ(24, CodeOf([&] { reverse.OpenSource(nullptr, 0, false); }));
}

}  // namespace
