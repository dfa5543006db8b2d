// The codes and records of the flash format: the 16-bit correcting code
// with its known answers, the CRC, and every kind of sector with one
// flipped bit (corrected) and with two (reported).
#include "JFFS_TestSupport.h"

namespace {

using jffstest::kRegular;
using jffstest::Pattern;

// One zeroed volume record serves as the error account of a whole test. The check functions repair
// the buffers they are given in place and add to the counts in sb_. The test framework builds a
// new fixture for each test, so exact totals can be expected at the end.
class JffsEcc : public omb::KernelTest {
protected:
    JFFS_sb_type sb_{};
};

TEST_F(JffsEcc, CodeOfTheFormatsKnownAnswers) {
    std::vector<uint8_t> zeros(512, 0);
    EXPECT_EQ(JFFS_ecc16(zeros.data(), 512), 0x0000);
    zeros[0] = 0x01;
    EXPECT_EQ(JFFS_ecc16(zeros.data(), 512), 0xC001);
    zeros[0] = 0x80;
    EXPECT_EQ(JFFS_ecc16(zeros.data(), 512), 0xC00E);
    EXPECT_EQ(JFFS_ecc16(reinterpret_cast<const uint8_t*>("abc"), 3), 0x0017);
    // Only the table's first 12 entries are compared.
    const uint8_t start[12] = {0, 1, 3, 2, 5, 4, 6, 7, 7, 6, 4, 5};
    EXPECT_TRUE(std::equal(start, start + 12, JFFS_ecc_parity_table));
    EXPECT_EQ(JFFS_crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x6F91) << "reflected, from 0xFFFF";
}

// A data sector and its spare record as the file system writes them.
struct Sector {
    std::vector<uint8_t> data;
    uint8_t spare[JFFS_SPARE_SIZE];
    // The same seed gives the same bytes, so a second Sector with that seed is an undamaged
    // reference. The spare is made last because its codes are computed over the finished data.
    explicit Sector(unsigned seed) : data(512) {
        const std::string bytes = Pattern(512, seed);
        std::memcpy(data.data(), bytes.data(), 512);
        JFFS_spare_make(spare, 3, JFFS_TYPE_DATA, 9, 4, data.data(), 512, 512);
    }
};

TEST_F(JffsEcc, EveryFlippedBitOfADataSectorIsCorrected) {
    const Sector good(1);
    // A step of 7 shares no factor with 8, so all eight bit positions within a byte are hit. The
    // last value is 4095, the top bit of byte 511, which makes 4095 / 7 + 1 = 586 flips.
    for (uint32_t bit = 0; bit < 512 * 8; bit += 7) {
        Sector s(1);
        s.data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ASSERT_EQ(JFFS_check_sector(&sb_, s.spare, s.data.data()), ERR_NO_ERR) << "bit " << bit;
        ASSERT_EQ(s.data, good.data) << "bit " << bit;
    }
    for (uint32_t bit = 0; bit < 16 * 8; bit++) {
        Sector s(1);
        s.spare[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ASSERT_EQ(JFFS_check_sector(&sb_, s.spare, s.data.data()), ERR_NO_ERR) << "spare bit " << bit;
        ASSERT_EQ(0, std::memcmp(s.spare, good.spare, 16)) << "spare bit " << bit;
    }
    EXPECT_EQ(sb_.uncorrectable, 0);
    // Each corrected flip counts once: 586 in the data and 128 in the spare's 16 bytes.
    EXPECT_EQ(sb_.ecc_errs, 586 + 128);
}

TEST_F(JffsEcc, TwoFlippedBitsAreReportedNotMiscorrected) {
    Sector s(2);
    s.data[10] ^= 0x04;
    s.data[300] ^= 0x40;
    // Taken after the damage and before the check, to show that a failed correction leaves the
    // data as it found it.
    const std::vector<uint8_t> damaged = s.data;
    EXPECT_EQ(JFFS_check_sector(&sb_, s.spare, s.data.data()), ERR_INTEGRITY);
    EXPECT_EQ(s.data, damaged);
    EXPECT_TRUE(DebugContains("unable to correct multibit ecc error"));
    EXPECT_TRUE(DebugContains("jffs unable to fix mnode decc error"));

    Sector t(3);
    t.spare[2] ^= 0x01;
    t.spare[6] ^= 0x10;
    // With no data passed, the error has to come from the spare record's own code.
    EXPECT_EQ(JFFS_check_sector(&sb_, t.spare, nullptr), ERR_INTEGRITY);
    EXPECT_TRUE(DebugContains("jffs unable to fix mnode ecc error"));
    EXPECT_EQ(sb_.uncorrectable, 2);
    ExpectAsserts(1);  // the data sector's failed correction
}

TEST_F(JffsEcc, NodesCorrectOneBitAnywhereTheirChecksCover) {
    const std::string name(90, 'n');
    std::vector<uint8_t> dirnode(512);
    JFFS_dirnode_make(dirnode.data(), 7, 12, 1, 0x12345678, name.data(), 90, 0);
    // The name starts at byte 36, so its 90th character lies at 36 + 89 = 125.
    EXPECT_EQ(dirnode[36 + 89], 'n');
    EXPECT_EQ(dirnode[126], 0) << "a name of 90 characters leaves byte 126 zero";
    EXPECT_EQ(JFFS_dirnode_name_len(dirnode.data()), 90u);
    JFFS_inode_image_type image{12, 1, 2, kRegular, 7000, 100, 200, 300};
    std::vector<uint8_t> inode(512);
    JFFS_inode_node_make(inode.data(), 4, &image);

    // The lengths are the bytes under check in each 512-byte buffer, so flips stay within the
    // first 128 or 56. Each flip is made in a fresh copy, which leaves both originals whole for
    // the steps below.
    for (const auto& [node, len] : {std::pair{&dirnode, 128u}, std::pair{&inode, 56u}}) {
        for (uint32_t bit = 0; bit < len * 8; bit++) {
            std::vector<uint8_t> copy = *node;
            copy[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ASSERT_EQ(JFFS_check_node(&sb_, copy.data()), ERR_NO_ERR) << "bit " << bit << " of " << len;
            ASSERT_EQ(copy, *node) << "bit " << bit << " of " << len;
        }
    }
    JFFS_inode_image_type back{};
    JFFS_inode_node_parse(inode.data(), &back);
    EXPECT_EQ(back.size, 7000u);
    EXPECT_EQ(back.mode, static_cast<uint32_t>(kRegular));
    EXPECT_EQ(back.owner, 1);

    std::vector<uint8_t> two = inode;
    two[24] ^= 0x01;
    two[30] ^= 0x02;
    EXPECT_EQ(JFFS_check_node(&sb_, two.data()), ERR_INTEGRITY);
    EXPECT_TRUE(DebugContains("jffs unable to fix node ecc error"));
    two = dirnode;
    // The place of the damage decides the report: bytes 40 and 41 lie in the name, while bytes 2
    // and 8 below lie in the header.
    two[40] ^= 0x01;
    two[41] ^= 0x01;
    EXPECT_EQ(JFFS_check_node(&sb_, two.data()), ERR_INTEGRITY);
    EXPECT_TRUE(DebugContains("jffs unable to fix dirnode ecc error"));
    two = dirnode;
    two[2] ^= 0x01;
    two[8] ^= 0x01;
    EXPECT_EQ(JFFS_check_node(&sb_, two.data()), ERR_INTEGRITY);
    EXPECT_TRUE(DebugContains("jffs unable to fix node hdr ecc error"));
    ExpectAsserts(1);  // the inode node's
}

TEST_F(JffsEcc, RecordsOfTheFormat) {
    uint8_t sp[16];
    JFFS_spare_make(sp, 0xFE, JFFS_TYPE_LARGE, 0x1234, 0x0102, nullptr, 0, 0);
    const uint8_t head[8] = {0xA1, 0xFE, 0x04, 0x80, 0x34, 0x12, 0x02, 0x01};
    EXPECT_EQ(0, std::memcmp(sp, head, 8));
    EXPECT_FALSE(JFFS_spare_erased(sp));
    EXPECT_FALSE(JFFS_spare_obsolete(sp));

    uint8_t obsolete[16];
    JFFS_spare_obsolete_make(obsolete);
    // Programming flash can only clear bits, which the AND imitates. A byte survives only where
    // the obsolete record has ones over the live record's ones.
    for (int i = 0; i < 16; i++)
        sp[i] &= obsolete[i];  // programmed over the live record
    EXPECT_TRUE(JFFS_spare_obsolete(sp));
    EXPECT_EQ(sp[0], 0xA1) << "the marker, version and index stay";
    EXPECT_EQ(sp[1], 0xFE);
    EXPECT_EQ(JFFS_get16(sp + 6), 0x0102);

    uint8_t erased[16];
    std::memset(erased, 0xFF, 16);
    EXPECT_TRUE(JFFS_spare_erased(erased));
    uint8_t bad[16];
    JFFS_spare_bad_make(bad);
    const uint8_t bad_head[4] = {0xA1, 0xFF, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(bad, bad_head, 4));
    EXPECT_EQ(bad[4], 0xFF);
}

}  // namespace
