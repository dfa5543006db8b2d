// Whole-file operations: copy (running out of room included), CRC test,
// byte moves and fills, mappings, the user-side tree copy and removal, and
// write-back of the RAM root.
#include <algorithm>

#include "FIL_TestVfs.h"
#include "MTH_crc.h"

namespace {

using filtest::IsHandle;
using filtest::kCreate;
using filtest::kRead;
using filtest::kWrite;
using filtest::List;
using filtest::MakeFile;
using filtest::TinyFs;
using Names = std::vector<std::string>;

// Checks file operations by running each body through the fixture's Run and comparing result
// codes, sizes, positions and the bytes read back. The shared buffer g_src is both the content
// written and the value expected, so a Fill between writing a file and comparing it would spoil
// the comparison. Refused calls are also counted as assertions after Run. Failures for lack of
// room come from a tinyfs with a settable limit, and write-back is driven either by a direct sync
// or by events sent to the manager task.
class Copy : public filtest::VfsTest {};

// Pattern bytes in memory the tasks may pass.
uint8_t g_src[16384];

// Always starts at g_src[0] and leaves the bytes behind len as they were; len may be at most
// 16384, the size of the buffer.
void Fill(uint32_t len, uint8_t seed) {
    const std::vector<uint8_t> bytes = filtest::Bytes(len, seed);
    std::memcpy(g_src, bytes.data(), len);
}

// Reads with a single call, so a file longer than 16384 bytes would come back cut. A failed read
// gives an empty vector, just like an empty file.
std::vector<uint8_t> ReadAll(const char* path) {
    static uint8_t buf[16384];
    int32_t fd = FIL_vfs_open(path, kRead, 0);
    EXPECT_TRUE(IsHandle(fd)) << path;
    int32_t n = FIL_vfs_read(fd, buf, sizeof buf);
    FIL_vfs_close(fd);
    return n > 0 ? std::vector<uint8_t>(buf, buf + n) : std::vector<uint8_t>{};
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; after a
// failure the caller gets a zeroed structure unless the call filled it.
FIL_stat_type Stat(int32_t fd) {
    FIL_stat_type st{};
    EXPECT_EQ(FIL_vfs_fstat(fd, &st), ERR_NO_ERR);
    return st;
}

TEST_F(Copy, TheWholeSourceArrivesWithItsSizeAndTimes) {
    Run([] {
        // Three clock values tell the stamps apart: 1000 for the sources, 2000 for the old
        // destination and 3000 for the moment of the copy.
        SYS_usr_set_time(1000, 1);
        Fill(10000, 3);
        MakeFile("/src", g_src, 10000);
        MakeFile("/empty", "", 0);
        SYS_usr_set_time(2000, 1);
        MakeFile("/dst", g_src, 12000);  // longer than the source

        int32_t src = FIL_vfs_open("/src", kRead, 0);
        int32_t dst = FIL_vfs_open("/dst", kRead | kWrite, 0);
        // Moves the source off its start: a copy that began at the current position would lose the
        // first 5 bytes.
        EXPECT_EQ(FIL_vfs_seek(src, 5, 0), 5);
        SYS_usr_set_time(3000, 1);
        EXPECT_EQ(FIL_vfs_copy(dst, src), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_tell(src), 5) << "positions stay";
        EXPECT_EQ(FIL_vfs_tell(dst), 0);
        FIL_stat_type st = Stat(dst);
        EXPECT_EQ(st.size, 10000u);
        // Access and modification times come from the source, the change time from the clock
        // during the copy; nothing of the destination's 2000 is left.
        EXPECT_EQ(st.atime, 1000u);
        EXPECT_EQ(st.mtime, 1000u);
        EXPECT_EQ(st.ctime, 3000u);
        EXPECT_EQ(ReadAll("/dst"), std::vector<uint8_t>(g_src, g_src + 10000));

        // An empty source must still cut the destination from 10000 bytes to 0 and hand over its
        // times, which are 1000 as well.
        int32_t empty = FIL_vfs_open("/empty", kRead, 0);
        EXPECT_EQ(FIL_vfs_copy(dst, empty), ERR_NO_ERR);
        st = Stat(dst);
        EXPECT_EQ(st.size, 0u);
        EXPECT_EQ(st.mtime, 1000u);

        EXPECT_EQ(FIL_vfs_copy(empty, src), ERR_BADF) << "the destination must be open for writing";
        EXPECT_EQ(FIL_usr_copy_file("/copy", "/src"), ERR_NO_ERR);
        EXPECT_EQ(ReadAll("/copy"), std::vector<uint8_t>(g_src, g_src + 10000));
        EXPECT_EQ(FIL_usr_copy_file("/copy2", "/none"), ERR_NOENT);
        FIL_vfs_close(empty);
        FIL_vfs_close(src);
        FIL_vfs_close(dst);
    });
    ExpectAsserts(1);
}

class CopyIntoTiny : public filtest::VfsTest {
protected:
    // The source on the RAM root, the destination on tinyfs at /t.
    int32_t Copy(uint32_t src_len, uint32_t limit) {
        // Static because the lambdas capture nothing; they can only reach variables with static
        // storage, which is also why size_ is a static member.
        static int32_t result;
        static uint32_t len;
        len = src_len;
        // Lifts the limit a previous test may have left, so that registering and mounting cannot
        // fail for lack of room.
        TinyFs::limit = 0xFFFFFFFFu;
        Run([] {
            ASSERT_EQ(TinyFs::Register(), ERR_NO_ERR);
            ASSERT_EQ(FIL_vfs_mkdir("/t", 0x755), ERR_NO_ERR);
            ASSERT_EQ(FIL_mount_dev(nullptr, "/t", "tinyfs", 0, nullptr), ERR_NO_ERR);
            Fill(len, 9);
            MakeFile("/src", g_src, len);
        });
        // Set between the two runs, so the limit bears on the copy alone.
        TinyFs::limit = limit;
        Run([] {
            int32_t src = FIL_vfs_open("/src", kRead, 0);
            int32_t dst = FIL_vfs_open("/t/dst", kCreate, 0);
            result = FIL_vfs_copy(dst, src);
            // Taken through the open destination before it is closed, and kept for failed copies
            // too, since the tests compare it with the limit.
            size_ = FIL_vfs_size(dst);
            FIL_vfs_close(src);
            FIL_vfs_close(dst);
        });
        return result;
    }
    static inline int32_t size_ = 0;
};

TEST_F(CopyIntoTiny, ACopyThatRunsOutOfRoomFailsAndTheSizeIsNotClaimed) {
    EXPECT_EQ(Copy(10000, 4096), ERR_NOSPC);
    EXPECT_EQ(size_, 4096) << "what fitted, not the source's size";
    EXPECT_TRUE(DebugContains("error copy file -27"));
}

TEST_F(CopyIntoTiny, AWriteThatTakesFewerBytesThanGivenFailsTheCopy) {
    // The last piece of the source only partly fits: the write takes what
    // fits and says how much, and the copy must not claim the rest.
    EXPECT_EQ(Copy(8000, 6000), ERR_NOT_COMPLETE);
    EXPECT_EQ(size_, 6000);
}

// The boundary case: a limit equal to the source's length still counts as enough room.
TEST_F(CopyIntoTiny, ACopyThatFitsSucceeds) {
    EXPECT_EQ(Copy(8000, 8000), ERR_NO_ERR);
    EXPECT_EQ(size_, 8000);
}

TEST_F(CopyIntoTiny, RewritingUnchangedBytesBeforeTheEndWritesNothing) {
    // Leaves a 200-byte file whose content equals the first 200 bytes of g_src, which makes the
    // writes below rewrites of the same data.
    Copy(200, 0xFFFFFFFFu);
    Run([] {
        int32_t fd = FIL_vfs_open("/t/dst", kRead | kWrite, 0);
        // Only differences from this count matter, because the copy itself has already called for
        // prepares.
        const uint32_t before = TinyFs::prepares;
        EXPECT_EQ(FIL_vfs_write_ofst(fd, g_src, 100, 0), 100);
        EXPECT_EQ(TinyFs::prepares, before) << "the first 100 bytes, unchanged: skipped";
        // Bytes 100 to 199 are unchanged as well, but they reach the end of the 200-byte file, and
        // that alone makes the write go through.
        EXPECT_EQ(FIL_vfs_write_ofst(fd, g_src + 100, 100, 100), 100);
        EXPECT_EQ(TinyFs::prepares, before + 1) << "up to the end of the file: written";
        g_src[0] ^= 1;
        EXPECT_EQ(FIL_vfs_write_ofst(fd, g_src, 100, 0), 100);
        EXPECT_EQ(TinyFs::prepares, before + 2) << "a changed byte: written";
        FIL_vfs_close(fd);
    });
}

// A file whose last four bytes are the CRC register of the bytes before
// them, behind an optional prefix.
void MakeCrcFile(const char* path, uint32_t len, uint32_t prefix = 0) {
    // Needs len of at least 4, or len - 4 below wraps around, and prefix + len of at most 16384.
    Fill(prefix + len, 5);
    const uint32_t crc = MTH_crc32(g_src + prefix, len - 4, 0xFFFFFFFFu);
    // Stored low byte first: a CRC that runs on over these four bytes then ends at 0, the result
    // the tests expect of an intact file.
    for (int i = 0; i < 4; i++)
        g_src[prefix + len - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    MakeFile(path, g_src, prefix + len);
}

TEST_F(Copy, AFileEndingInItsCrcPassesAndAChangedByteFails) {
    Run([] {
        // The lengths move the four CRC bytes across offset 4096: with 4096 they end just before
        // it, with 4097 they lie at 4093 to 4096 on both sides, and with 4100 they start exactly
        // on it. Six is the shortest length accepted, as five is refused in the next test.
        for (uint32_t len : {6u, 4096u, 4097u, 4100u, 9000u}) {
            MakeCrcFile("/c", len);
            int32_t fd = FIL_vfs_open("/c", kRead | kWrite, 0);
            // Starts at 77 so that the 0 expected below proves the call stored a result.
            uint32_t result = 77;
            // Start and end both 0 stand for the whole file; the call with len as its end covers
            // the same bytes and shows that the result pointer may be null.
            EXPECT_EQ(FIL_vfs_crc32(fd, 0, 0, &result), ERR_NO_ERR) << len;
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(FIL_vfs_crc32(fd, 0, len, nullptr), ERR_NO_ERR) << len;
            // For len 6 this hits offset 3, inside the CRC itself; for 9000 it hits data at 4500.
            // The byte there must not already be a question mark, or nothing would change.
            EXPECT_EQ(FIL_vfs_write_ofst(fd, "?", 1, static_cast<int32_t>(len / 2)), 1);
            EXPECT_EQ(FIL_vfs_crc32(fd, 0, 0, &result), ERR_INTEGRITY) << len;
            EXPECT_NE(result, 0u);
            FIL_vfs_close(fd);
            EXPECT_EQ(FIL_vfs_delete("/c"), ERR_NO_ERR);
        }
        MakeCrcFile("/r", 5000, 100);
        int32_t fd = FIL_vfs_open("/r", kRead, 0);
        // The third argument is an end offset, not a length: 100 prefix bytes and 5000 checked
        // ones end at 5100.
        EXPECT_EQ(FIL_vfs_crc32(fd, 100, 5100, nullptr), ERR_NO_ERR) << "a range";
        EXPECT_EQ(FIL_vfs_tell(fd), 0);
        FIL_vfs_close(fd);
    });
    EXPECT_TRUE(DebugContains("file c CRC 0x"));
}

TEST_F(Copy, TheCrcTestRefusesWhatItCannotCheck) {
    Run([] {
        MakeFile("/five", "12345", 5);
        MakeCrcFile("/c", 100);
        int32_t five = FIL_vfs_open("/five", kRead, 0);
        int32_t fd = FIL_vfs_open("/c", kRead, 0);
        int32_t wo = FIL_vfs_open("/c", kWrite, 0);
        uint32_t result;
        EXPECT_EQ(FIL_vfs_crc32(five, 0, 0, &result), ERR_INVAL) << "five bytes";
        EXPECT_EQ(FIL_vfs_crc32(fd, 10, 10, &result), ERR_INVAL);
        // Two bytes, from 10 up to 12, cannot hold the four of the CRC.
        EXPECT_EQ(FIL_vfs_crc32(fd, 10, 12, &result), ERR_INVAL) << "no room for the CRC";
        EXPECT_EQ(FIL_vfs_crc32(fd, 0, 200, &result), ERR_NOT_COMPLETE) << "past the end: a short read";
        EXPECT_EQ(FIL_vfs_crc32(wo, 0, 0, &result), ERR_BADF);
        EXPECT_EQ(FIL_vfs_crc32(fd, 0, 0, reinterpret_cast<uint32_t*>(uintptr_t{0x10})), ERR_FAULT);
        FIL_vfs_close(five);
        FIL_vfs_close(fd);
        FIL_vfs_close(wo);
    });
    ExpectAsserts(3);  // the empty range, not open for reading, the result pointer
}

TEST_F(Copy, MovesWithinOneFileOverlapAndFillsRepeatTheirPattern) {
    Run([] {
        Fill(2000, 1);
        MakeFile("/m", g_src, 2000);
        std::vector<uint8_t> expect(g_src, g_src + 2000);
        int32_t fd = FIL_vfs_open("/m", kRead | kWrite, 0);
        // Source 0 to 1499 and target 100 to 1599 overlap, so a plain forward copy in pieces could
        // overwrite bytes before reading them. The move back below tests the other direction.
        EXPECT_EQ(FIL_vfs_memmove(fd, 100, fd, 0, 1500), ERR_NO_ERR);
        std::copy(g_src, g_src + 1500, expect.begin() + 100);
        EXPECT_EQ(ReadAll("/m"), expect);
        EXPECT_EQ(FIL_vfs_memmove(fd, 0, fd, 100, 1500), ERR_NO_ERR);
        // std::copy may be used on this overlap only because the target begins before the source.
        std::copy(expect.begin() + 100, expect.begin() + 1600, expect.begin());
        EXPECT_EQ(ReadAll("/m"), expect);
        // 1000 + 1001 is 2001, one byte more than the file has.
        EXPECT_EQ(FIL_vfs_memmove(fd, 0, fd, 1000, 1001), ERR_INVAL) << "past the source's end";
        // Fills 1998 to 2003 and so grows the file from 2000 to 2004 bytes. The pattern goes low
        // byte first and begins anew at the given offset, hence 1, 2, 3, 4, 1, 2.
        EXPECT_EQ(FIL_vfs_memset32(fd, 1998, 0x04030201u, 6), ERR_NO_ERR);
        const std::vector<uint8_t> all = ReadAll("/m");
        ASSERT_EQ(all.size(), 2004u);
        EXPECT_EQ(std::vector<uint8_t>(all.begin() + 1998, all.end()), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2}));
        FIL_vfs_close(fd);
    });
    ExpectAsserts(1);
}

TEST_F(Copy, AMappedFileShowsItsBytes) {
    Run([] {
        Fill(8192, 4);
        MakeFile("/map", g_src, 8192);
        int32_t fd = FIL_vfs_open("/map", kRead, 0);
        EXPECT_EQ(FIL_vfs_mmap(fd, 0, 8192, 100, MEM_PROT_READ, MEM_MAP_PRIVATE), SYS_ERR_PTR(ERR_INVAL));
        EXPECT_EQ(FIL_vfs_mmap(fd, 0x10, 8192, 0, MEM_PROT_READ, 1), SYS_ERR_PTR(ERR_INVAL));
        const uintptr_t addr = FIL_vfs_mmap(fd, 0, 8192, 0, MEM_PROT_READ, MEM_MAP_PRIVATE);
        // Errors come back encoded in the address, so this must stop the test before memcmp reads
        // through it.
        ASSERT_FALSE(SYS_IS_ERR_PTR(addr));
        EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(addr), g_src, 8192), 0);
        EXPECT_EQ(mem_unmap(addr, 8192), ERR_NO_ERR);
        FIL_vfs_close(fd);
    });
    ExpectAsserts(1);  // the offset
}

TEST_F(Copy, TreesAreCopiedAndRemovedWhole) {
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/s", 0x755), ERR_NO_ERR);
        MakeFile("/s/a", "AAA", 3);
        ASSERT_EQ(FIL_vfs_mkdir("/s/sub", 0x755), ERR_NO_ERR);
        MakeFile("/s/sub/b", "BB", 2);
        EXPECT_EQ(FIL_usr_copy_tree("/s", "/d"), ERR_NO_ERR);
        EXPECT_EQ(List("/d"), (Names{".", "..", "a", "sub"}));
        EXPECT_EQ(ReadAll("/d/sub/b"), (std::vector<uint8_t>{'B', 'B'}));
        EXPECT_EQ(ReadAll("/d/a"), (std::vector<uint8_t>{'A', 'A', 'A'}));
        EXPECT_EQ(FIL_usr_copy_tree("/none", "/x"), ERR_NOENT);
        EXPECT_EQ(FIL_usr_remove_tree("/d"), ERR_NO_ERR);
        EXPECT_EQ(FIL_usr_remove_tree("/s"), ERR_NO_ERR);
        // An empty root shows that both trees went with their subdirectories and that the failed
        // copy left no /x behind.
        EXPECT_EQ(List("/"), (Names{".", ".."}));
    });
}

TEST_F(Copy, ATreeCopyRefusesPathsOverTheLimitInsteadOfCuttingThem) {
    Run([] {
        const std::string x = std::string(40, 'x');
        const std::string y = std::string(40, 'y');
        // The base has 40 characters, and 40 more make the target of 80. The source's deepest path
        // is only 86 long, so it can be created while its copy, at 162, cannot.
        const std::string base = "/" + std::string(39, 'a');
        char path[200];
        ASSERT_EQ(FIL_vfs_mkdir("/s", 0x755), ERR_NO_ERR);
        snprintf(path, sizeof path, "/s/%s", x.c_str());
        ASSERT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NO_ERR);
        snprintf(path, sizeof path, "/s/%s/%s", x.c_str(), y.c_str());
        ASSERT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NO_ERR);
        snprintf(path, sizeof path, "/s/%s/%s/f", x.c_str(), y.c_str());
        MakeFile(path, "f", 1);
        snprintf(path, sizeof path, "%s", base.c_str());
        ASSERT_EQ(FIL_vfs_mkdir(path, 0x755), ERR_NO_ERR);
        // The copy of /s/x/y would be 80 + 41 + 41 characters long.
        snprintf(path, sizeof path, "%s/%s", base.c_str(), std::string(39, 'b').c_str());
        EXPECT_EQ(FIL_usr_copy_tree("/s", path), ERR_NAMETOOLONG);
        snprintf(path, sizeof path, "%s/%s/%s", base.c_str(), std::string(39, 'b').c_str(), x.c_str());
        // This level is 121 characters long and exists, but empty: the 162-character directory
        // below it was refused.
        EXPECT_EQ(List(path), (Names{".", ".."})) << "the level that fitted was made, and no further";
    });
    ExpectAsserts(3);  // the join, and the two levels that gave up
}

TEST_F(Copy, AfterASyncNothingIsDirtyAndPagesOfTheRamRootKeepTheirData) {
    Run([] {
        Fill(8192, 6);
        MakeFile("/f", g_src, 8192);
        ASSERT_EQ(FIL_vfs_symlink("/f", "/l"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_has_dirty_data(), 1) << "the link's inode";
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_has_dirty_data(), 0);

        // A page read from a hole holds nothing worth keeping; pages
        // written hold the only copy of their data.
        int32_t hole = FIL_vfs_open("/hole", kCreate, 0);
        // One byte at 8191 gives a file of 8192 bytes whose first 4096 were never written; the
        // read that follows brings that part into the page cache.
        EXPECT_EQ(FIL_vfs_write_ofst(hole, "x", 1, 8191), 1);
        static uint8_t b[10];
        EXPECT_EQ(FIL_vfs_read_ofst(hole, b, 10, 0), 10);
        FIL_vfs_close(hole);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
        EXPECT_GE(MEM_page_cache_shrink(64), 1u);

        FIL_nameidata_type nd;
        ASSERT_EQ(FIL_namei_lookup("/hole", FIL_LOOKUP_FOLLOW, &nd), ERR_NO_ERR);
        MEM_page_type* page = MEM_page_cache_find(nd.dentry->inode->mapping, 0);
        EXPECT_EQ(page, nullptr) << "the page read from the hole went";
        // Runs only when the expectation above has failed, to give back the page that the lookup
        // returned.
        if (page)
            MEM_page_put(page);
        FIL_namei_release(&nd);
        EXPECT_EQ(ReadAll("/f"), std::vector<uint8_t>(g_src, g_src + 8192));
        // Reading through the link needs its target text, so this fails if the shrink dropped the
        // link's page.
        EXPECT_EQ(ReadAll("/l"), std::vector<uint8_t>(g_src, g_src + 8192)) << "the link's text stayed";
    });
    ExpectAsserts(1);  // fewer pages to give than asked for
}

class Manager : public filtest::VfsTest {
protected:
    bool WithManager() const override { return true; }
};

TEST_F(Manager, EveryFourthWakeWritesBackAndKeepsDentriesFree) {
    Run([] {
        ASSERT_EQ(FIL_vfs_symlink("/f", "/l"), ERR_NO_ERR);
        char path[16];
        // Each failed open leaves an entry for a missing name, and 79 of them use up the free
        // dentries, which gives the manager something to free.
        for (int i = 0; i < 79; i++) {
            snprintf(path, sizeof path, "/m%d", i);
            EXPECT_EQ(FIL_vfs_open(path, kRead, 0), ERR_NOENT);  // cached as missing
        }
        EXPECT_EQ(FIL_dcache_stats().free, 0u);
    });
    // Counts from a manager that has had no periodic wake yet; an earlier one would shift the
    // write-back to a wake before the fourth.
    for (int wake = 1; wake <= 3; wake++) {
        Send(filtest::kManager, TSK_EV_PERIODIC);
        EXPECT_EQ(FIL_vfs_has_dirty_data(), 1) << "wake " << wake;
    }
    Send(filtest::kManager, TSK_EV_PERIODIC);
    EXPECT_EQ(FIL_vfs_has_dirty_data(), 0) << "the fourth wake wrote the link back";
    EXPECT_EQ(FIL_dcache_stats().free, 3u) << "and freed three unused dentries";
    Send(filtest::kManager, 0x4);
    ExpectAsserts(1);  // an event the task does not take
}

}  // namespace
