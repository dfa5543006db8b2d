// unity: alone (file-local names that another source of its target defines too)
// Files and folders on the RAM root through the exported operations:
// creating, writing, reading, seeking, truncating, listing, status,
// renaming and removing, the descriptor tables and their limits.
#include <gtest/gtest-spi.h>

#include <algorithm>

#include "FIL_TestVfs.h"

namespace {

using filtest::Dirent;
using filtest::IsHandle;
using filtest::kCreate;
using filtest::kDir;
using filtest::kRead;
using filtest::kWrite;
using filtest::List;
using filtest::MakeFile;
using filtest::ParseDirents;
using Names = std::vector<std::string>;

// Drives the exported file operations against the RAM root and checks return codes, contents,
// positions and record counts. A test hands its body to Run, which executes it on a task of a
// kernel process, with kOther choosing a second process; opens and mkdirs made straight from the
// host thread get ERR_PERM. Files and open descriptors last from one Run to the next within a
// test. Paths and buffers given to the operations are literals, statics or stack arrays, because
// unregistered heap memory is refused with ERR_FAULT. Asserts that a body provokes on purpose are
// declared by ExpectAsserts after the Run.
class Vfs : public filtest::VfsTest {};

// Must be called from inside a Run body. The bytes land in a static buffer, which the operations
// accept, and are then copied to the vector. max must not exceed the 16384 bytes of that buffer. A
// failed open or read records a test failure and returns an empty vector, the same result as for
// an empty file.
std::vector<uint8_t> ReadAll(const char* path, uint32_t max = 16384) {
    std::vector<uint8_t> out;
    int32_t fd = FIL_vfs_open(path, kRead, 0);
    EXPECT_TRUE(IsHandle(fd)) << path << ": " << fd;
    if (!IsHandle(fd))
        return out;
    static uint8_t buf[16384];
    int32_t n = FIL_vfs_read(fd, buf, max);
    EXPECT_GE(n, 0);
    if (n > 0)
        out.assign(buf, buf + n);
    FIL_vfs_close(fd);
    return out;
}

TEST_F(Vfs, AFreshRootListsOnlyItselfAndNewFoldersComeNewestFirst) {
    Run([] {
        EXPECT_EQ(List("/"), (Names{".", ".."}));
        EXPECT_EQ(FIL_vfs_mkdir("/mnt", 0x755), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_mkdir("/mnt/card0", 0x755), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_mkdir("/mnt/card1", 0x755), ERR_NO_ERR);
        EXPECT_EQ(List("/mnt"), (Names{".", "..", "card1", "card0"}));
        // 28 bytes is the length of a "card0" record, while even the two shortest records need 24
        // + 24 = 48, so no call can return two and the listing has to continue from the
        // directory's position.
        EXPECT_EQ(List("/mnt", 28), (Names{".", "..", "card1", "card0"})) << "one record per call";
        EXPECT_EQ(FIL_vfs_mkdir("/mnt/card0", 0x755), ERR_EXIST);
    });
}

TEST_F(Vfs, DirectoryRecordsCarryPositionLengthSizeTimeModeAndName) {
    Run([] {
        SYS_usr_set_time(777000, 1);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0", 0x744), ERR_NO_ERR);
        // The clock moves on between the folders and the file, so the listing can tell whose time
        // a record carries. The "." record still shows 777000 although readme.txt was added to the
        // folder at 777100.
        SYS_usr_set_time(777100, 1);
        const std::vector<uint8_t> ten = filtest::Bytes(10, 1);
        // The bytes move from the heap vector to a stack array because a write from unregistered
        // heap memory is refused.
        uint8_t bytes[10];
        std::memcpy(bytes, ten.data(), 10);
        MakeFile("/mnt/readme.txt", bytes, 10);

        int32_t fd = FIL_vfs_open("/mnt", kDir, 0);
        ASSERT_TRUE(IsHandle(fd));
        alignas(4) uint8_t buf[252];
        // The fill pattern makes bytes that the call leaves alone recognisable, which the check of
        // byte 6 depends on.
        std::memset(buf, 0xEE, sizeof buf);
        int32_t n = FIL_vfs_read_dir(fd, buf, sizeof buf);
        // Record lengths are multiples of four that grow with the name: 24 each for "." and "..",
        // 32 for "readme.txt" and 28 for "card0", 108 bytes in all.
        ASSERT_EQ(n, 24 + 24 + 32 + 28);
        const std::vector<Dirent> d = ParseDirents(buf, n);
        ASSERT_EQ(d.size(), 4u);
        // Each record's position is where the next one stands; the last
        // one's, where the directory stands after the call.
        EXPECT_EQ(d[0].name, ".");
        EXPECT_EQ(d[0].pos, 1u);
        EXPECT_EQ(d[0].reclen, 24u);
        // The "." record holds the folder type alone although mkdir was given 0x755, while the
        // record of card0 joins type and permissions: 0x1000 | 0x744 = 0x1744.
        EXPECT_EQ(d[0].mode, 0x1000u);
        EXPECT_EQ(d[0].mtime, 777000u);
        EXPECT_EQ(d[1].name, "..");
        EXPECT_EQ(d[1].pos, 2u);
        EXPECT_EQ(d[2].name, "readme.txt");
        EXPECT_EQ(d[2].reclen, 32u);
        EXPECT_EQ(d[2].size, 10u);
        EXPECT_EQ(d[2].mtime, 777100u);
        EXPECT_EQ(d[2].mode, 0x2000u);
        EXPECT_EQ(d[2].pos, 3u);
        EXPECT_EQ(d[3].name, "card0");
        EXPECT_EQ(d[3].reclen, 28u);
        EXPECT_EQ(d[3].mode, 0x1744u);
        EXPECT_EQ(d[3].pos, 4u);
        EXPECT_EQ(buf[6], 0xEE) << "the two bytes after the length are not written";
        EXPECT_EQ(FIL_vfs_read_dir(fd, buf, sizeof buf), 0) << "the end";
        FIL_vfs_close(fd);

        fd = FIL_vfs_open("/mnt", kDir, 0);
        // A buffer too small for the next record is an error, not the 0 that means the end. The
        // position stays where it was, so the following call with 24 bytes still gets ".".
        EXPECT_EQ(FIL_vfs_read_dir(fd, buf, 20), ERR_INVAL) << "not even the first fits";
        EXPECT_EQ(FIL_vfs_read_dir(fd, buf, 24), 24);
        EXPECT_EQ(ParseDirents(buf, 24).front().name, ".");
        FIL_vfs_close(fd);
    });
}

TEST_F(Vfs, WritingPastTheEndLeavesZerosAndReadsAndSeeksFollowThePosition) {
    Run([] {
        int32_t fd = FIL_vfs_open("/f", kCreate, 0);
        ASSERT_TRUE(IsHandle(fd));
        const char data[11] = "0123456789";
        // Seeking past the end is allowed and does not need the file to grow first; the write of
        // 10 bytes at 5000 then gives a size of 5010, and bytes 0 to 4999 must read as zeros.
        EXPECT_EQ(FIL_vfs_seek(fd, 5000, 0), 5000);
        EXPECT_EQ(FIL_vfs_write(fd, data, 10), 10);
        EXPECT_EQ(FIL_vfs_size(fd), 5010);
        EXPECT_EQ(FIL_vfs_tell(fd), 5010);

        static uint8_t back[6000];
        EXPECT_EQ(FIL_vfs_seek(fd, 0, 0), 0);
        // The request for 6000 bytes is cut to the 5010 that exist, and the position ends at 5010,
        // which the next seeks count from.
        EXPECT_EQ(FIL_vfs_read(fd, back, sizeof back), 5010);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 5000), std::vector<uint8_t>(5000, 0));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back) + 5000, 10), "0123456789");
        EXPECT_EQ(FIL_vfs_read(fd, back, 10), 0) << "at the end";

        // Origin 1 counts from the position, 5010 - 8 = 5002, and origin 2 from the end, 5010 - 3
        // = 5007. Byte 5000 + i holds digit i, so the three bytes from 5007 are "789" and the
        // position is back at 5010.
        EXPECT_EQ(FIL_vfs_seek(fd, -8, 1), 5002);
        EXPECT_EQ(FIL_vfs_seek(fd, -3, 2), 5007);
        EXPECT_EQ(FIL_vfs_read(fd, back, 3), 3);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 3), "789");
        // 5010 - 6000 would be -990, and a position below zero is refused.
        EXPECT_EQ(FIL_vfs_seek(fd, -6000, 1), ERR_INVAL);
        EXPECT_EQ(FIL_vfs_tell(fd), 5010) << "a refused seek leaves the position";
        EXPECT_EQ(FIL_vfs_seek(fd, 7, 3), 7) << "origin 3 counts from the start";
        EXPECT_EQ(FIL_vfs_seek(fd, 7, 4), ERR_INVAL);

        EXPECT_EQ(FIL_vfs_read_ofst(fd, back, 4, 5002), 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), "2345");
        EXPECT_EQ(FIL_vfs_tell(fd), 7) << "an offset read keeps the position";
        // A negative offset gives ERR_BADF here, unlike a seek to a negative position, which gives
        // ERR_INVAL.
        EXPECT_EQ(FIL_vfs_read_ofst(fd, back, 4, -1), ERR_BADF);
        // Overwrites the last two bytes, 5008 and 5009, without moving the position, just as the
        // offset read did.
        EXPECT_EQ(FIL_vfs_write_ofst(fd, "ab", 2, 5008), 2);
        EXPECT_EQ(FIL_vfs_tell(fd), 7);
        EXPECT_EQ(FIL_vfs_close(fd), ERR_NO_ERR);

        int32_t empty = FIL_vfs_open("/empty", kCreate, 0);
        EXPECT_EQ(FIL_vfs_seek(empty, -1, 2), ERR_INVAL);
        FIL_vfs_close(empty);
    });
    ExpectAsserts(2);  // origin 3, and the negative offset
}

TEST_F(Vfs, AReadThatReachesTheEndReturnsWhatThereIsAndSaysSo) {
    Run([] {
        uint8_t hundred[100] = {};
        MakeFile("/small", hundred, 100);
        int32_t fd = FIL_vfs_open("/small", kRead, 0);
        static uint8_t buf[4096];
        // Asking for more than is left is a short read, not an error: 100 of 4096 bytes come back.
        // The kernel also writes a debug line that names the file by its last path component,
        // which is checked after the body.
        EXPECT_EQ(FIL_vfs_read(fd, buf, 4096), 100);
        EXPECT_EQ(FIL_vfs_tell(fd), 100);
        EXPECT_EQ(FIL_vfs_write(fd, buf, 1), ERR_BADF) << "not open for writing";
        FIL_vfs_close(fd);
    });
    EXPECT_TRUE(DebugContains("read past eof small"));
}

TEST_F(Vfs, AppendWritesGoToTheEndAndRefuseTruncation) {
    Run([] {
        MakeFile("/log", "abc", 3);
        int32_t fd = FIL_vfs_open("/log", kRead | kWrite | FIL_OPEN_APPEND, 0);
        ASSERT_TRUE(IsHandle(fd));
        // The seek succeeds but does not decide where an append goes: "de" lands after "abc", and
        // after the seek to 1 the "f" still lands at the end, giving "abcdef".
        EXPECT_EQ(FIL_vfs_seek(fd, 0, 0), 0);
        EXPECT_EQ(FIL_vfs_write(fd, "de", 2), 2);
        EXPECT_EQ(FIL_vfs_seek(fd, 1, 0), 1);
        EXPECT_EQ(FIL_vfs_write(fd, "f", 1), 1);
        EXPECT_EQ(FIL_vfs_truncate(fd, 1), ERR_PERM);
        FIL_vfs_close(fd);
        const std::vector<uint8_t> all = ReadAll("/log");
        EXPECT_EQ(std::string(all.begin(), all.end()), "abcdef");
    });
    ExpectAsserts(1);
}

TEST_F(Vfs, TruncationTakesLengthsUpTo128MiBOnFilesOpenForWriting) {
    Run([] {
        MakeFile("/t", "0123456789", 10);
        int32_t fd = FIL_vfs_open("/t", kRead | kWrite, 0);
        EXPECT_EQ(FIL_vfs_truncate(fd, 4), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_size(fd), 4);
        // 0x8000000 is 128 * 1024 * 1024, the largest length accepted; one byte more is refused.
        // Truncation also lengthens a file, here from 4 bytes to the limit.
        EXPECT_EQ(FIL_vfs_truncate(fd, 0x8000000), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_size(fd), 0x8000000);
        EXPECT_EQ(FIL_vfs_truncate(fd, 0x8000001), ERR_INVAL);
        EXPECT_EQ(FIL_vfs_truncate(fd, -1), ERR_INVAL);
        // The file went from 10 bytes to 4, up to the limit and down to 6, so bytes 4 and 5 lie in
        // the part that was cut and regained. They must be zeros and not the old '4' and '5'.
        EXPECT_EQ(FIL_vfs_truncate(fd, 6), ERR_NO_ERR);
        FIL_vfs_close(fd);
        const std::vector<uint8_t> all = ReadAll("/t");
        EXPECT_EQ(all, (std::vector<uint8_t>{'0', '1', '2', '3', 0, 0})) << "what was cut stays cut";

        int32_t ro = FIL_vfs_open("/t", kRead, 0);
        EXPECT_EQ(FIL_vfs_truncate(ro, 1), ERR_INVAL);
        FIL_vfs_close(ro);
        int32_t dir = FIL_vfs_open("/", kDir, 0);
        EXPECT_EQ(FIL_vfs_truncate(dir, 1), ERR_INVAL);
        FIL_vfs_close(dir);
    });
    // One for each refused truncation: the length over the limit, the negative length, the
    // read-only file and the folder.
    ExpectAsserts(4);
}

TEST_F(Vfs, WritesStopAtThe128MiBLimit) {
    Run([] {
        int32_t fd = FIL_vfs_open("/big", kCreate, 0);
        // Offset 0x7FFFFFF is the last one allowed, as one byte there ends exactly at 0x8000000.
        // Two bytes would end one past the limit, and that write is refused whole instead of
        // storing the byte that fits.
        EXPECT_EQ(FIL_vfs_write_ofst(fd, "x", 1, 0x7FFFFFF), 1);
        EXPECT_EQ(FIL_vfs_size(fd), 0x8000000);
        EXPECT_EQ(FIL_vfs_write_ofst(fd, "xy", 2, 0x7FFFFFF), ERR_FBIG);
        EXPECT_EQ(FIL_vfs_write(fd, "", 0), 0);
        FIL_vfs_close(fd);
    });
    ExpectAsserts(1);
}

TEST_F(Vfs, AnAttributeChangeStampsTheTimesUnlessTheCallerGivesThem) {
    Run([] {
        SYS_usr_set_time(100, 1);
        MakeFile("/a", "1", 1);
        SYS_usr_set_time(500, 1);
        FIL_nameidata_type nd;
        ASSERT_EQ(FIL_namei_lookup("/a", FIL_LOOKUP_FOLLOW, &nd), ERR_NO_ERR);
        FIL_inode_type* inode = nd.dentry->inode;
        FIL_iattr_type attr{};
        // Without the _SET flags the caller's 7 is ignored and all three times come from the
        // clock, 500.
        attr.valid = FIL_ATTR_ATIME | FIL_ATTR_MTIME | FIL_ATTR_CTIME;
        attr.atime = attr.mtime = 7;
        EXPECT_EQ(FIL_inode_change_attr(nd.dentry, &attr), ERR_NO_ERR);
        EXPECT_EQ(inode->atime, 500u);
        EXPECT_EQ(inode->mtime, 500u);
        EXPECT_EQ(inode->ctime, 500u);
        // With the _SET flags the access and modification times are taken from the caller. The
        // change time still follows the clock, 600. The two times are filled in again so that the
        // result does not rest on what the first call left in attr.
        attr.valid |= FIL_ATTR_ATIME_SET | FIL_ATTR_MTIME_SET;
        attr.atime = attr.mtime = 7;
        SYS_usr_set_time(600, 1);
        EXPECT_EQ(FIL_inode_change_attr(nd.dentry, &attr), ERR_NO_ERR);
        EXPECT_EQ(inode->atime, 7u);
        EXPECT_EQ(inode->mtime, 7u);
        EXPECT_EQ(inode->ctime, 600u);
        // The second argument 0 marks the clock as not valid, so 900 must not reach the inode and
        // the change time stays at 600, while the mode is still changed.
        SYS_usr_set_time(900, 0);
        attr.valid = FIL_ATTR_CTIME | FIL_ATTR_MODE;
        attr.mode = FIL_MODE_REG | 0x444u;
        EXPECT_EQ(FIL_inode_change_attr(nd.dentry, &attr), ERR_NO_ERR);
        EXPECT_EQ(inode->ctime, 600u) << "no valid time: the inode keeps its own";
        EXPECT_EQ(inode->mode, FIL_MODE_REG | 0x444u);
        // The inode was reached through the dentry that the lookup holds, so the release comes
        // after its last use.
        FIL_namei_release(&nd);
    });
}

TEST_F(Vfs, StatusRecordHas52BytesWithTheGapsLeftClear) {
    Run([] {
        SYS_usr_set_time(4242, 1);
        MakeFile("/s", "12345", 5);
        int32_t fd = FIL_vfs_open("/s", kRead, 0);
        alignas(4) uint8_t raw[64];
        // Filling the record first shows both things the test is after: the gap at byte 2 must be
        // cleared by the call, and byte 52, the first after the record, must keep 0xAB.
        std::memset(raw, 0xAB, sizeof raw);
        ASSERT_EQ(FIL_vfs_fstat(fd, reinterpret_cast<FIL_stat_type*>(raw)), ERR_NO_ERR);
        using filtest::Le;
        EXPECT_EQ(Le(raw + 0, 2), 0u) << "device";
        EXPECT_EQ(Le(raw + 2, 2), 0u);
        EXPECT_EQ(Le(raw + 4, 4), 0x2000u) << "mode";
        EXPECT_EQ(Le(raw + 12, 4), 5u) << "size";
        EXPECT_EQ(Le(raw + 16, 4), 4242u);
        EXPECT_EQ(Le(raw + 20, 4), 4242u);
        EXPECT_EQ(Le(raw + 24, 4), 4242u);
        EXPECT_EQ(Le(raw + 28, 4), 4096u) << "block size";
        EXPECT_EQ(Le(raw + 32, 4), 0u) << "blocks";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 40)), "ramfs");
        EXPECT_EQ(raw[52], 0xAB) << "52 bytes and no more";
        EXPECT_EQ(FIL_vfs_fstat(fd, reinterpret_cast<FIL_stat_type*>(uintptr_t{0x10})), ERR_FAULT);
        FIL_vfs_close(fd);
    });
}

TEST_F(Vfs, FilesAndFoldersAreRenamedWithinAndAcrossFolders) {
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/a", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/a/b", 0x755), ERR_NO_ERR);
        MakeFile("/a/f", "data", 4);
        EXPECT_EQ(FIL_vfs_rename("/a/f", "/a/b/g"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_open("/a/f", kRead, 0), ERR_NOENT);
        const std::vector<uint8_t> g = ReadAll("/a/b/g");
        EXPECT_EQ(std::string(g.begin(), g.end()), "data");
        // Moving a folder takes its contents along: g, moved into /a/b just before, is now found
        // in /c.
        EXPECT_EQ(FIL_vfs_rename("/a/b", "/c"), ERR_NO_ERR);
        EXPECT_EQ(List("/c"), (Names{".", "..", "g"}));
        EXPECT_EQ(List("/a"), (Names{".", ".."}));
        EXPECT_EQ(FIL_vfs_rename("/c", "/c"), ERR_NO_ERR) << "the same entry: nothing to do";
        EXPECT_EQ(FIL_vfs_rename("/nothing", "/x"), ERR_NOENT);
        EXPECT_EQ(FIL_vfs_rename("/c/g/", "/x"), ERR_NOTDIR);

        MakeFile("/x", "XX", 2);
        MakeFile("/y", "Y", 1);
        EXPECT_EQ(FIL_vfs_rename("/x", "/y"), ERR_NO_ERR) << "over an existing file";
        const std::vector<uint8_t> y = ReadAll("/y");
        EXPECT_EQ(std::string(y.begin(), y.end()), "XX");
        EXPECT_EQ(FIL_vfs_open("/x", kRead, 0), ERR_NOENT);

        ASSERT_EQ(FIL_vfs_mkdir("/empty", 0x755), ERR_NO_ERR);
        // A folder may replace another only when the target is empty; /c still holds g, so nothing
        // is moved and /a can be used for the next rename.
        EXPECT_EQ(FIL_vfs_rename("/a", "/c"), ERR_NOT_EMPTY);
        EXPECT_EQ(FIL_vfs_rename("/a", "/empty"), ERR_NO_ERR) << "over an empty folder";
        // The newest entry comes first, and an entry moved in counts as new: c entered the root
        // before y and empty. The old names a and x are gone, and each replaced target appears
        // once.
        EXPECT_EQ(List("/"), (Names{".", "..", "empty", "y", "c"}));
        EXPECT_EQ(FIL_vfs_rename("/", "/z"), ERR_BUSY);
    });
}

TEST_F(Vfs, AFolderCannotMoveBelowItselfNorOntoWhatHoldsIt) {
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/p", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/p/q", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/p/q/r", 0x755), ERR_NO_ERR);
        // The target lies inside the folder being moved; allowing it would cut /p off from the
        // root in a loop of its own.
        EXPECT_EQ(FIL_vfs_rename("/p", "/p/q/s"), ERR_INVAL);
        // /p holds q, so it is refused as a target that is not empty.
        EXPECT_EQ(FIL_vfs_rename("/p/q/r", "/p"), ERR_NOT_EMPTY);
        EXPECT_EQ(List("/p/q"), (Names{".", "..", "r"})) << "nothing moved";
    });
}

TEST_F(Vfs, RemovingFilesAndFoldersFollowsTheirKindAndContents) {
    // The counts are taken before the body and compared at the end, so an inode or dentry kept by
    // any of the refused or successful calls would show up.
    const FIL_inode_stats_type before = FIL_inode_stats();
    const FIL_dcache_stats_type dbefore = FIL_dcache_stats();
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/d", 0x755), ERR_NO_ERR);
        MakeFile("/d/f", "1", 1);
        EXPECT_EQ(FIL_vfs_rmdir("/d"), ERR_NOT_EMPTY);
        EXPECT_EQ(FIL_vfs_delete("/d"), ERR_ISDIR);
        EXPECT_EQ(FIL_vfs_delete("/d/"), ERR_ISDIR);
        // A trailing slash asks for a folder, so an existing file gives ERR_NOTDIR, while a name
        // that does not exist gives ERR_NOENT whether or not the slash is there.
        EXPECT_EQ(FIL_vfs_delete("/d/f/"), ERR_NOTDIR);
        EXPECT_EQ(FIL_vfs_delete("/d/none/"), ERR_NOENT);
        EXPECT_EQ(FIL_vfs_rmdir("/d/f"), ERR_NOTDIR);
        EXPECT_EQ(FIL_vfs_delete("/d/f"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_delete("/d/f"), ERR_NOENT);
        EXPECT_EQ(FIL_vfs_rmdir("/d"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rmdir("/d"), ERR_NOENT);
        EXPECT_EQ(List("/"), (Names{".", ".."}));

        EXPECT_EQ(FIL_vfs_rmdir("/"), ERR_BUSY);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt", 0x755), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rmdir("/mnt/."), ERR_INVAL);
        // "/mnt/.." leads to the root, yet the answer is ERR_NOT_EMPTY and not the ERR_BUSY that
        // "/" itself gets.
        EXPECT_EQ(FIL_vfs_rmdir("/mnt/.."), ERR_NOT_EMPTY);
        EXPECT_EQ(FIL_vfs_mkdir("/mnt/..", 0x755), ERR_EXIST);
        EXPECT_EQ(FIL_vfs_delete("/mnt/.."), ERR_ISDIR);
        EXPECT_EQ(FIL_vfs_rmdir("/mnt"), ERR_NO_ERR);
    });
    // Looking up a name that does not exist leaves a dentry for it in the cache. These must be
    // dropped before the dentry count can return to its starting value.
    Run([] { FIL_dcache_prune(FIL_MAX_DENTRIES); });  // the names found missing
    EXPECT_EQ(FIL_inode_stats().used, before.used) << "every inode went back";
    EXPECT_EQ(FIL_dcache_stats().in_use, dbefore.in_use) << "every dentry went back";
    ExpectAsserts(1);  // mkdir of ".."
}

TEST_F(Vfs, OpenRefusesFoldersWithoutTheFolderFlagAndFilesWithIt) {
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/d", 0x755), ERR_NO_ERR);
        MakeFile("/f", "1", 1);
        EXPECT_EQ(FIL_vfs_open("/d", kRead, 0), ERR_ISDIR);
        EXPECT_EQ(FIL_vfs_open("/d", kCreate, 0), ERR_ISDIR);
        // The folder flag does not make a folder writable; asking for write access is refused all
        // the same.
        EXPECT_EQ(FIL_vfs_open("/d", kDir | kWrite, 0), ERR_ISDIR);
        EXPECT_EQ(FIL_vfs_open("/f", kDir, 0), ERR_NOTDIR);
        EXPECT_EQ(FIL_vfs_open("/f", kCreate | FIL_OPEN_EXCL, 0), ERR_EXIST);
        EXPECT_EQ(FIL_vfs_open("/f/x", kRead, 0), ERR_NOTDIR);
        // Create makes only the last component, so a missing parent folder is an error.
        EXPECT_EQ(FIL_vfs_open("/none/x", kCreate, 0), ERR_NOENT);
        EXPECT_EQ(FIL_vfs_open("f", kRead, 0), ERR_INVAL);
        EXPECT_EQ(FIL_vfs_open("", kRead, 0), ERR_INVAL);
        int32_t fd = FIL_vfs_open("//d//", kDir, 0);
        EXPECT_TRUE(IsHandle(fd)) << "doubled and trailing slashes";
        FIL_vfs_close(fd);
        EXPECT_EQ(FIL_vfs_open("/f/", kRead, 0), ERR_NOTDIR) << "a trailing slash asks for a folder";
    });
    ExpectAsserts(2);  // the paths without a leading slash
}

TEST_F(Vfs, PathsOf128CharactersAreRefusedAndNamesOver40) {
    Run([] {
        // Each level adds a slash and 39 letters, so the three paths are 40, 80 and 120 characters
        // long. Adding "/123456" gives 127, and "/1234567" gives the refused 128.
        const std::string d1 = "/" + std::string(39, 'a');
        const std::string d2 = d1 + "/" + std::string(39, 'b');
        const std::string d3 = d2 + "/" + std::string(39, 'c');
        // The std::string paths may keep their text on the heap, so each is copied into this stack
        // array before the kernel sees it.
        char path[200];
        snprintf(path, sizeof path, "%s", d1.c_str());
        ASSERT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NO_ERR);
        snprintf(path, sizeof path, "%s", d2.c_str());
        ASSERT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NO_ERR);
        snprintf(path, sizeof path, "%s", d3.c_str());
        ASSERT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NO_ERR);
        snprintf(path, sizeof path, "%s/123456", d3.c_str());
        ASSERT_EQ(strlen(path), 127u);
        int32_t fd = FIL_vfs_open(path, kCreate, 0);
        EXPECT_TRUE(IsHandle(fd)) << "127 characters";
        FIL_vfs_close(fd);
        snprintf(path, sizeof path, "%s/1234567", d3.c_str());
        EXPECT_EQ(FIL_vfs_open(path, kCreate, 0), ERR_NAMETOOLONG);
        EXPECT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NAMETOOLONG);
        EXPECT_EQ(FIL_vfs_delete(path), ERR_NAMETOOLONG);
        EXPECT_EQ(FIL_vfs_rename(path, "/x"), ERR_NAMETOOLONG);
        EXPECT_EQ(FIL_vfs_symlink("/x", path), ERR_NAMETOOLONG);
        snprintf(path, sizeof path, "%s", d1.c_str());
        EXPECT_EQ(List("/"), (Names{".", "..", d1.substr(1)}));

        snprintf(path, sizeof path, "/%s", std::string(40, 'n').c_str());
        EXPECT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NO_ERR) << "40 characters";
        snprintf(path, sizeof path, "/%s", std::string(41, 'n').c_str());
        // A single name that is too long gives ERR_INVAL, whereas a whole path that is too long
        // gives ERR_NAMETOOLONG.
        EXPECT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_INVAL);
        EXPECT_EQ(FIL_vfs_open(nullptr, kRead, 0), ERR_FAULT);
    });
    // the path tests of mkdir, delete and rename, and the 41 characters
    ExpectAsserts(4);
}

TEST_F(Vfs, HostMemoryReachesTheOperationsOnlyWhenRegistered) {
    Run([] {
        const std::string heap_path = "/a-folder-on-the-heap";
        EXPECT_EQ(FIL_vfs_mkdir(heap_path.c_str(), 0x755), ERR_FAULT);
        {
            // The registered length includes the terminating zero, since the path is read as a
            // string.
            omb::HostBuf reg(heap_path.c_str(), static_cast<uint32_t>(heap_path.size() + 1));
            EXPECT_EQ(FIL_vfs_mkdir(heap_path.c_str(), 0x755), ERR_NO_ERR);
        }
        std::vector<uint8_t> heap(64, 7);
        int32_t fd = FIL_vfs_open("/f", kCreate, 0);
        EXPECT_EQ(FIL_vfs_write(fd, heap.data(), 64), ERR_FAULT);
        omb::HostBuf reg(heap.data(), 64);
        // The same buffer is accepted once registered. A size of 64 afterwards also shows that the
        // refused write had not moved the position; otherwise the file would end at 128.
        EXPECT_EQ(FIL_vfs_write(fd, heap.data(), 64), 64);
        EXPECT_EQ(FIL_vfs_size(fd), 64) << "the refused write left nothing";
        FIL_vfs_close(fd);
    });
    ExpectAsserts(2);  // mkdir's path test, and the refused copy
}

TEST_F(Vfs, OnceTheKernelRunsAHostThreadIsRefused) {
    EXPECT_EQ(FIL_vfs_open("/", kDir, 0), ERR_PERM);
    EXPECT_EQ(FIL_vfs_mkdir("/x", 0x755), ERR_PERM);
    EXPECT_EQ(FIL_vfs_has_dirty_data(), 0) << "a question is answered";
    EXPECT_EQ(FIL_vfs_get_nr_errs(), 0);
    ExpectAsserts(2);
}

TEST_F(Vfs, FortyDescriptorsPerProcessAndHandlesStayInTheirProcess) {
    // The handles are static so that the three bodies can share them without captures, and they
    // are cleared because a static keeps its contents if the test is repeated in the same run.
    static std::vector<int32_t> fds;
    fds.clear();
    Run([] {
        MakeFile("/f", "1", 1);
        for (int i = 0; i < 40; i++)
            fds.push_back(FIL_vfs_open("/f", kRead, 0));
        EXPECT_EQ(FIL_vfs_open("/f", kRead, 0), ERR_MFILE);
    });
    std::vector<int32_t> sorted = fds;
    std::sort(sorted.begin(), sorted.end());
    // std::unique finds only neighbouring duplicates, hence the sort; it returns the end when
    // every handle is different.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int32_t fd : fds)
        EXPECT_TRUE(IsHandle(fd)) << fd;

    Run([] {
        static uint8_t b[1];
        EXPECT_EQ(FIL_vfs_read(fds[0], b, 1), ERR_BADF) << "another process's handle";
        EXPECT_EQ(FIL_vfs_close(fds[0]), ERR_BADF);
        int32_t own = FIL_vfs_open("/f", kRead, 0);
        EXPECT_TRUE(IsHandle(own)) << "a table of its own";
        EXPECT_EQ(FIL_vfs_close(own), ERR_NO_ERR);
    }, filtest::kOther);

    Run([] {
        EXPECT_EQ(FIL_vfs_close(fds[3]), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_close(fds[3]), ERR_BADF);
        // The freed slot yields the same handle value again, so an old copy of a closed handle can
        // come to name a different open file.
        EXPECT_EQ(FIL_vfs_open("/f", kRead, 0), fds[3]) << "the first free slot";
        EXPECT_EQ(FIL_vfs_read(0, nullptr, 0), ERR_BADF);
        EXPECT_EQ(FIL_vfs_read(-6, nullptr, 0), ERR_BADF);
        FIL_vfs_close_proc(1);
        // Zero is reached because the other process has already closed the one file it opened.
        EXPECT_EQ(FIL_files_stats().used, 0u) << "the process's files are closed";
        EXPECT_EQ(FIL_vfs_close(fds[0]), ERR_BADF);
    });
    ExpectAsserts(3);  // the 41st open, the second close, the closed handle
}

TEST_F(Vfs, TheFileTableHolds200OpenFiles) {
    Run([] {
        MakeFile("/f", "1", 1);
        std::vector<FIL_file_type*> open;
        for (int i = 0; i < 200; i++) {
            // This call returns the file record itself and takes no descriptor, so one process can
            // go past its 40 descriptors and fill the table of 200.
            FIL_file_type* f = FIL_vfs_filp_open("/f", kRead, 0);
            ASSERT_FALSE(SYS_IS_ERR_PTR(f));
            open.push_back(f);
        }
        EXPECT_EQ(FIL_files_stats().free, 0u);
        // Descriptors are still free here, so the error is ERR_NFILE for the full file table, not
        // the ERR_MFILE of a full descriptor table.
        EXPECT_EQ(FIL_vfs_open("/f", kRead, 0), ERR_NFILE);
        FIL_files_put(open.back());
        open.pop_back();
        int32_t fd = FIL_vfs_open("/f", kRead, 0);
        EXPECT_TRUE(IsHandle(fd)) << "the slot of the failed open was given back";
        FIL_vfs_close(fd);
        for (FIL_file_type* f : open)
            FIL_files_put(f);
        EXPECT_EQ(FIL_files_stats().used, 0u);
    });
    ExpectAsserts(1);
}

// A fatal report stops the process of the task that runs the bodies: the
// next body fails the test at once instead of waiting on a task that can
// no longer wait for anything; the other process's task goes on.
TEST_F(Vfs, AFatalReportInTheRunnerFailsTheNextBodyAtOnce) {
    Run([] { UTL_REPORT_ERR(UTL_SEV_FATAL, "a fatal report"); });
    // The macro passes only if the statement produces exactly one nonfatal failure containing this
    // text, so the expected failure of the inner Run does not fail the test.
    EXPECT_NONFATAL_FAILURE(Run([] {}), "the runner task has ended");
    bool other = false;
    Run([&other] { other = true; }, filtest::kOther);
    EXPECT_TRUE(other);
    // The count is taken from the counter itself, so the test accepts whatever number of asserts
    // the fatal report added.
    ExpectAsserts(UTL_assert_stats.asserts);
}

}  // namespace
