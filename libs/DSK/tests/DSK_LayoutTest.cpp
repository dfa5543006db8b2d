// The bytes of the first image sector, the sizing of geometries and
// partitions, and what a reader refuses in sector 0.

#include "DSK_BootRecord.h"
#include "DSK_FirstImageSector.h"
#include "DSK_Geometry.h"
#include "DSK_ImageHeader.h"
#include "DSK_PartitionParams.h"
#include "DSK_TestImages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using dsktest::Bytes_t;

// Reads two bytes, low byte first, as the image stores its numbers; at + 1 must lie inside the
// image.
std::uint16_t U16(const Bytes_t& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t U32(const Bytes_t& b, std::size_t at) {
    // The high half is widened before the shift: as a promoted int, a half of 0x8000 or more would
    // not fit after moving up 16 bits.
    return static_cast<std::uint32_t>(U16(b, at)) | (static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

// Take 1,000,000 bytes: 1,953 whole sectors are too many for 1,024 cylinders of one sector, so a
// track gets 2, and 1953 / 2 gives 976 cylinders. The capacity is 2 × 976 = 1,952, one sector less
// than the size offers. In the last row 32 × 256 × 1,024 would be 8,388,608 sectors, one more than
// there are, hence 1,023 cylinders.
TEST(Geometry, GrowsCylindersThenSectorsThenHeadsAndNeverExceedsTheSize) {
    const struct {
        std::uint32_t size;
        unsigned sectorsPerTrack, heads, cylinders;
    } cases[] = {
        {512, 1, 1, 1},
        {1024 * 512, 1, 1, 1024},
        {1000000, 2, 1, 976},
        {4194304, 8, 1, 1024},
        {0xFFFFFFFFu, 32, 256, 1023},
    };
    for (const auto& c : cases) {
        const dsk::Geometry_t geometry(c.size);
        EXPECT_EQ(geometry.GetSectorsPerTrack(), c.sectorsPerTrack) << c.size;
        EXPECT_EQ(geometry.GetHeads(), c.heads) << c.size;
        EXPECT_EQ(geometry.GetCylinders(), c.cylinders) << c.size;
        EXPECT_LE(geometry.GetCapacity(), c.size / 512) << c.size;
    }
    EXPECT_EQ(dsk::Geometry_t(1000000u).GetCapacity(), 1952u);
    // Less than one whole sector leaves nothing to build a geometry from.
    EXPECT_THROW(dsk::Geometry_t(511u), glo::OutOfRange_t);
    EXPECT_THROW(dsk::Geometry_t(0u), glo::OutOfRange_t);
}

// A block count has 16 bits, so 65,535 sectors still fit with blocks of one sector, while 65,536
// need blocks of two. An odd sector is lost: 131,071 / 2 gives 65,535 blocks.
TEST(PartitionSizing, BlockSizeAndCountForSectorsAndForFiles) {
    const struct {
        std::uint32_t sectors;
        unsigned blocks, e2;
    } sizes[] = {{65535, 65535, 0}, {65536, 32768, 1}, {131071, 65535, 1}, {0, 0, 0}};
    for (const auto& c : sizes) {
        const dsk::PartitionSize_t size(c.sectors);
        EXPECT_EQ(size.GetBlockCount(), c.blocks) << c.sectors;
        EXPECT_EQ(size.GetE2(), c.e2) << c.sectors;
    }

    const std::vector<std::uint32_t> oneByte = {1};
    const dsk::PartitionParams_t tiny(oneByte);
    EXPECT_EQ(tiny.GetE2(), 0);
    // The root takes 8 sectors ahead of its records, its own record and the file's: 10 blocks,
    // plus 1 for the data. With E2 of 1 the same 10 sectors are 5 blocks, so the total is 6.
    EXPECT_EQ(tiny.GetBlockCount(), 11);
    EXPECT_EQ(tiny.GetRootDirectoryBlocks(), 10);
    EXPECT_EQ(dsk::PartitionParams_t(oneByte, std::uint8_t{1}).GetBlockCount(), 6);
    // The argument's type picks the meaning: eight bits are E2, 32 bits are the block size in
    // bytes. A bare literal would not say which one is meant.
    EXPECT_EQ(dsk::PartitionParams_t(oneByte, std::uint32_t{1024}).GetBlockCount(), 6);

    const std::vector<std::uint32_t> large = {314572800};
    const dsk::PartitionParams_t best(large);
    // With no E2 given, the smallest partition wins. E2 of 6 has 9,600 data blocks and a root of 8
    // + 1 + 40 sectors, which fits one block: 9,601 × 64 = 614,464 sectors. E2 of 5 needs 19,203 ×
    // 32 = 614,496 and E2 of 7 needs 4,801 × 128 = 614,528.
    EXPECT_EQ(best.GetE2(), 6);
    EXPECT_EQ(best.GetBlockCount(), 9601);
    EXPECT_EQ(best.GetRootDirectoryBlocks(), 1);
    EXPECT_EQ(best.GetSectorCount(), 614464u);
    EXPECT_EQ(dsk::PartitionParams_t(large, std::uint8_t{5}).GetBlockCount(), 19203);
    EXPECT_EQ(dsk::PartitionParams_t(large, std::uint8_t{7}).GetBlockCount(), 4801);
    // Blocks of 2,048 bytes would make 153,600 of them, more than a 16-bit count can hold.
    EXPECT_THROW(dsk::PartitionParams_t(large, std::uint8_t{2}), dsk::DiskFull_t);

    // 241 blocks of one file need two records.
    const dsk::PartitionParams_t twoRecords(std::vector<std::uint32_t>{241 * 512}, std::uint8_t{0});
    // 8 sectors ahead of the records, the root's own record and two for the file make 11.
    EXPECT_EQ(twoRecords.GetRootDirectoryBlocks(), 11);

    const std::vector<std::uint32_t> tooMuch = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // The braces matter: with parentheses the statement would declare a new variable called
    // tooMuch instead of building the parameters from the list.
    EXPECT_THROW(dsk::PartitionParams_t{tooMuch}, dsk::ExceededMaxDiskSize_t);
}

TEST(PartNumber, PacksTwelveCharactersFromByte56Down) {
    // Twelve characters of 6 bits are 72 bits, exactly 9 bytes. Element 0 stands for byte 48 of
    // the sector and element 8 for byte 56.
    std::uint8_t field[9] = {};
    dsk::ImageHeader_t::PackPartNumber(L"006-A0417-00", field);
    // Bytes 56 to 48 as one big-endian number, 6 bits a character plus 32.
    std::wstring unpacked;
    for (int c = 0; c < 12; ++c) {
        unsigned value = 0;
        for (int bit = 0; bit < 6; ++bit) {
            // The first character fills the top six bits of field[8] and the second starts in its
            // lowest two. For "00" at the front, 48 - 32 = 16 is 010000 twice, so field[8] is
            // 01000001, or 0x41, and the remaining four zero bits open field[7].
            const int index = c * 6 + bit;  // from the most significant bit of byte 56
            const int byte = 8 - index / 8;
            value = (value << 1) | ((field[byte] >> (7 - index % 8)) & 1);
        }
        unpacked += static_cast<wchar_t>(value + 32);
    }
    EXPECT_EQ(unpacked, L"006-A0417-00");
    EXPECT_EQ(dsk::ImageHeader_t::UnpackPartNumber(field), L"006-A0417-00");
    // Packs over the first number without clearing the field, so old bits must not shine through.
    dsk::ImageHeader_t::PackPartNumber(L"000-00000-00", field);
    EXPECT_EQ(dsk::ImageHeader_t::UnpackPartNumber(field), L"000-00000-00");
    // A lower-case a is 97 - 32 = 65, and six bits end at 63.
    EXPECT_THROW(dsk::ImageHeader_t::PackPartNumber(L"006-a0417-00", field), glo::OutOfRange_t);
}

TEST(BootRecord, DescriptionIsSplitAroundTheGeometryAndTrimmedOnReading) {
    // 26 + 26 + 8 = 60 characters, ten more than the two parts of 20 and 30 can hold, so the
    // digits and the last two letters are dropped.
    const std::wstring sixty = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567";
    std::uint8_t sector[512] = {};
    // The geometry is given as sectors per track, heads and cylinders. 300 heads need both bytes
    // of their field, so a swap of the two fields or a lost high byte shows.
    dsk::BootRecord_t(sixty, dsk::Geometry_t(7, 300, 9), 4, 1234).Serialise(sector);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector + 73), 20), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector + 101), 30), "UVWXYZabcdefghijklmnopqrstuvwx");
    EXPECT_EQ(sector[93] | (sector[94] << 8), 300);  // heads first
    EXPECT_EQ(sector[95] | (sector[96] << 8), 7);
    EXPECT_EQ(sector[97], 9);
    EXPECT_EQ(sector[98], 4);
    const dsk::BootRecord_t read = dsk::BootRecord_t::Parse(sector);
    EXPECT_EQ(read.GetDescription(), sixty.substr(0, 50));
    // 2 to the power of 9 + 4, from the two exponents at bytes 97 and 98.
    EXPECT_EQ(read.GetBlockSize(), 8192u);
    EXPECT_EQ(read.GetBlockCount(), 1234);

    // The sector still holds the long description, so the short one has to overwrite the rest of
    // both parts; otherwise old letters would be read back after it.
    dsk::BootRecord_t(L"Hi", dsk::Geometry_t(1, 1, 1), 0, 1).Serialise(sector);
    EXPECT_EQ(dsk::BootRecord_t::Parse(sector).GetDescription(), L"Hi");
}

// A one-partition image made by this system, as its medium holds it.
Bytes_t SmallImage() {
    dsk::MediaPtr_t medium;
    auto* memory = dsktest::BuildMapSet(medium, {{L"A.TRE", dsktest::Pattern(3000, 1)}}, 4u * 1024 * 1024);
    // Returns a copy, which is needed because the medium ends with this function.
    return memory->bytes;
}

TEST(FirstImageSector, NewImageHasTheLaidDownFields) {
    const Bytes_t image = SmallImage();
    EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 22), "DSKIMG");
    EXPECT_EQ(image[14] & 1, 1);
    EXPECT_EQ(U16(image, 22), 512);
    EXPECT_EQ(U16(image, 24), 8);     // sectors per track
    EXPECT_EQ(U16(image, 26), 1);     // heads
    EXPECT_EQ(U16(image, 28), 1024);  // cylinders
    EXPECT_EQ(image[64], 8);
    EXPECT_EQ(std::string(image.begin() + 65, image.begin() + 71), "VORLIX");
    EXPECT_EQ(U16(image, 93), 1);  // heads before sectors per track
    EXPECT_EQ(U16(image, 95), 8);
    EXPECT_EQ(image[97], 9);
    // The expected sizes are calculated from the same 3,000 bytes instead of being written down,
    // so they follow the sizing rules tested above.
    const dsk::PartitionParams_t params(std::vector<std::uint32_t>{3000});
    EXPECT_EQ(image[98], params.GetE2());
    EXPECT_EQ(U16(image, 99), params.GetBlockCount());
    // Partition 0 from sector 0: CHS start (0, 0, 1) and the end of its sectors.
    EXPECT_EQ(U32(image, 446 + 8), 0u);
    EXPECT_EQ(U32(image, 446 + 12), params.GetSectorCount());
    EXPECT_EQ(image[446 + 1], 0);
    // Sectors count from 1 in a CHS address, so the first sector of the image is 1 while head and
    // cylinder are 0.
    EXPECT_EQ(image[446 + 2], 1);
    EXPECT_EQ(image[446 + 3], 0);
    EXPECT_EQ(image[510], 0x55);
    EXPECT_EQ(image[511], 0xAA);
    // Bytes outside the defined fields stay zero, and so do the unused partition entries: 462
    // opens the second one and 509 closes the fourth.
    for (std::size_t at : {30u, 40u, 47u, 131u, 300u, 445u, 462u, 509u}) {
        EXPECT_EQ(image[at], 0) << at;
    }
}

TEST(FirstImageSector, AScrambledImageReadsLikeItsPlainForm) {
    const Bytes_t image = SmallImage();
    const Bytes_t scrambled = dsktest::Scrambled(image, 0x5A);
    // The D of the signature, 0x44, combined with 0x5A by exclusive or.
    EXPECT_EQ(scrambled[16], 0x1E);
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t(scrambled, true));
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 8));
    // The disk is not told the key; it has to find it from the image before it can read the rest.
    EXPECT_EQ(disk->GetFirstImageSector().GetKey(), 0x5A);
    EXPECT_EQ(dsktest::ReadFiles(*disk->GetPartition(0)), (dsktest::Files_t{{L"A.TRE", dsktest::Pattern(3000, 1)}}));
}

TEST(FirstImageSector, RefusesWhatIsMalformed) {
    const Bytes_t image = SmallImage();
    // The offset is that of the head byte, one past the start of the entry. The cylinder has 10
    // bits, of which the upper two go into bits 7 and 6 of the sector byte: 1023 gives 0xC0 there
    // and 0xFF in the last byte.
    const auto chs = [](Bytes_t& b, std::size_t entry, int head, int sector, int cylinder) {
        b[entry] = static_cast<std::uint8_t>(head);
        b[entry + 1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0));
        b[entry + 2] = static_cast<std::uint8_t>(cylinder);
    };
    // Each case breaks one rule and keeps the rest intact where it can. The partition moved to
    // sector 1 also gets the matching CHS start, so that its wrong place is what is refused and
    // not a mismatch. E2 of 23 with E1 of 9 would mean blocks of 2^32 bytes, one more than 32 bits
    // can express.
    const struct {
        const char* what;
        std::function<void(Bytes_t&)> damage;
    } cases[] = {
        {"signature", [](Bytes_t& b) { b[19] = 'X'; }},
        {"sector size", [](Bytes_t& b) { b[23] = 4; }},
        {"no sectors per track", [](Bytes_t& b) { b[24] = 0; }},
        {"256 sectors per track", [](Bytes_t& b) { b[24] = 0; b[25] = 1; }},
        {"no heads", [](Bytes_t& b) { b[26] = 0; }},
        {"no cylinders", [](Bytes_t& b) { b[28] = 0; b[29] = 0; }},
        {"boot record marker", [](Bytes_t& b) { b[66] = 'X'; }},
        {"E1 of 8", [](Bytes_t& b) { b[97] = 8; }},
        {"E2 beyond 32-bit blocks", [](Bytes_t& b) { b[98] = 23; }},
        {"E2 that disagrees with the table", [](Bytes_t& b) { ++b[98]; }},
        {"boot record heads", [](Bytes_t& b) { b[93] = 2; }},
        {"boot indicator", [](Bytes_t& b) { b[446] = 0x80; }},
        {"partition type", [](Bytes_t& b) { b[446 + 4] = 0x0C; }},
        {"partition 0 from sector 1", [&](Bytes_t& b) { b[446 + 8] = 1; chs(b, 447, 0, 2, 0); }},
        {"CHS start", [&](Bytes_t& b) { chs(b, 447, 0, 3, 0); }},
        {"CHS end", [&](Bytes_t& b) { ++b[446 + 6]; }},
        {"end mark", [](Bytes_t& b) { b[511] = 0; }},
        {"beyond sector 2^23", [](Bytes_t& b) { b[446 + 15] = 0x7F; }},
        {"cut short", [](Bytes_t& b) { b.resize(300); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that the damage does not add up.
        Bytes_t damaged = image;
        c.damage(damaged);
        dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t(damaged, true));
        EXPECT_THROW(dsk::Disk_t(medium, 8), dsk::BadStream_t) << c.what;
        // Scrambled, the same damage is refused the same way.
        dsk::MediaPtr_t scrambled(new dsktest::MemoryMedia_t(dsktest::Scrambled(damaged, 0x5A), true));
        EXPECT_THROW(dsk::Disk_t(scrambled, 8), dsk::BadStream_t) << c.what << " (scrambled)";
    }

    Bytes_t badTime = image;
    badTime[57] = 0xB1;  // the year 1969
    badTime[58] = 0x07;
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t(badTime, true));
    // A date out of range is reported by its own exception and not as a bad stream, so callers
    // have two types to expect from opening an image.
    EXPECT_THROW(dsk::Disk_t(medium, 8), glo::OutOfRange_t);
}

TEST(FirstImageSector, IgnoresReservedBytesAndAcceptsAGapBeforeAContiguousEntry) {
    Bytes_t image = SmallImage();
    for (std::size_t at : {0u, 3u, 7u, 10u, 11u, 12u, 13u}) {
        image[at] = 0xA5;
    }
    // Entry 0 moved to slot 1: still from sector 0, the sum of the counts before it.
    std::copy(image.begin() + 446, image.begin() + 462, image.begin() + 462);
    // Slot 0 has to be empty after the copy, or two entries would claim the same sectors.
    std::fill(image.begin() + 446, image.begin() + 462, 0);
    dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t(image, true));
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 8));
    // Empty slots are not counted, so the entry in slot 1 becomes partition 0.
    ASSERT_EQ(disk->GetPartitionCount(), 1u);
    EXPECT_EQ(dsktest::ReadFiles(*disk->GetPartition(0)).size(), 1u);
}

}  // namespace
