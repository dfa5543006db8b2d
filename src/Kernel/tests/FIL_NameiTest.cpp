// Name lookup: symbolic links, mounts and their crossing, file system
// types, the dentry cache and the inode table at their limits.
#include <map>

#include "FIL_TestVfs.h"

namespace {

using filtest::IsHandle;
using filtest::kCreate;
using filtest::kDir;
using filtest::kRead;
using filtest::List;
using filtest::MakeFile;
using filtest::TinyFs;
using Names = std::vector<std::string>;

// Checks path lookup and the limits behind it through the file operations, on a RAM root that the
// base fixture mounts anew. The body passed to Run executes in a task of process 1 and has ended
// when Run returns, so the checks on kernel asserts and debug text come after it. The bodies are
// lambdas without captures and share data through statics; an ASSERT_ that fails inside one leaves
// the lambda, and the test function goes on.
class Namei : public filtest::VfsTest {};

// Folds the open error, the read error and the content into one string, so a test compares a
// single value either way. Reads at most 63 bytes, so longer files come back cut.
std::string ReadText(const char* path, uint32_t flags = kRead) {
    int32_t fd = FIL_vfs_open(path, flags, 0);
    if (!IsHandle(fd))
        return "error " + std::to_string(fd);
    char buf[64] = {};
    int32_t n = FIL_vfs_read(fd, buf, sizeof buf - 1);
    FIL_vfs_close(fd);
    return n < 0 ? "error " + std::to_string(n) : std::string(buf, static_cast<size_t>(n));
}

// Tells which file system serves a path by opening it and asking for the status record; folders
// need kDir in flags.
std::string FsTypeOf(const char* path, uint32_t flags = kRead) {
    int32_t fd = FIL_vfs_open(path, flags, 0);
    if (!IsHandle(fd))
        return "error " + std::to_string(fd);
    FIL_stat_type st{};
    EXPECT_EQ(FIL_vfs_fstat(fd, &st), ERR_NO_ERR);
    FIL_vfs_close(fd);
    // The length is bounded by the field, so a type name that fills it without a terminator is
    // still read correctly.
    return std::string(st.fstype, strnlen(st.fstype, sizeof st.fstype));
}

TEST_F(Namei, SymbolicLinksLeadToAbsolutePathsAndRelativeTextFails) {
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/dir", 0x755), ERR_NO_ERR);
        MakeFile("/dir/t", "target", 6);
        EXPECT_EQ(FIL_vfs_symlink("/dir/t", "/l"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_symlink("/dir", "/ld"), ERR_NO_ERR);
        EXPECT_EQ(ReadText("/l"), "target");
        EXPECT_EQ(ReadText("/ld/t"), "target") << "a link in the middle of a path";
        int32_t fd = FIL_vfs_open("/ld", kDir, 0);
        EXPECT_TRUE(IsHandle(fd));
        FIL_vfs_close(fd);
        EXPECT_EQ(FIL_vfs_open("/l", kRead | FIL_OPEN_NOFOLLOW, 0), ERR_LOOP);
        EXPECT_EQ(FIL_vfs_symlink("/x", "/l"), ERR_EXIST);

        // The link text is not checked when the link is made; the relative target is refused when
        // the link is followed.
        EXPECT_EQ(FIL_vfs_symlink("dir/t", "/rel"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_open("/rel", kRead, 0), ERR_INVAL);
        // After the two dot entries the RAM file system lists the newest entry first, so the
        // expected names run backwards through the order of creation.
        EXPECT_EQ(List("/"), (Names{".", "..", "rel", "ld", "l", "dir"}));
        EXPECT_EQ(FIL_vfs_delete("/l"), ERR_NO_ERR) << "the link goes, not its target";
        EXPECT_EQ(ReadText("/dir/t"), "target");
    });
    ExpectAsserts(1);  // the relative text
}

TEST_F(Namei, SixNestedLinksResolveAndASeventhIsALoop) {
    Run([] {
        MakeFile("/t", "end", 3);
        EXPECT_EQ(FIL_vfs_symlink("/t", "/c6"), ERR_NO_ERR);
        char target[8];
        char link[8];
        // Builds the chain from its end: i = 5 makes /c5 lead to /c6, and i = 0 makes /c0 lead to
        // /c1. From /c1 the lookup passes c1 to c6, six links, before /t; starting at /c0 adds the
        // seventh.
        for (int i = 5; i >= 0; i--) {
            snprintf(target, sizeof target, "/c%d", i + 1);
            snprintf(link, sizeof link, "/c%d", i);
            ASSERT_EQ(FIL_vfs_symlink(target, link), ERR_NO_ERR);
        }
        EXPECT_EQ(ReadText("/c1"), "end") << "six links";
        EXPECT_EQ(ReadText("/c0"), "error " + std::to_string(ERR_LOOP)) << "seven";
        EXPECT_EQ(FIL_vfs_symlink("/self", "/self"), ERR_NO_ERR);
        EXPECT_EQ(ReadText("/self"), "error " + std::to_string(ERR_LOOP));
    });
    // The two lookups that end in ERR_LOOP, through /c0 and /self.
    ExpectAsserts(2);
}

TEST_F(Namei, CreatingThroughALinkToAMissingNameCreatesTheTarget) {
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/dir", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_symlink("/dir/new", "/ln"), ERR_NO_ERR);
        int32_t fd = FIL_vfs_open("/ln", kCreate, 0);
        ASSERT_TRUE(IsHandle(fd));
        EXPECT_EQ(FIL_vfs_write(fd, "via link", 8), 8);
        FIL_vfs_close(fd);
        EXPECT_EQ(List("/dir"), (Names{".", "..", "new"}));
        EXPECT_EQ(ReadText("/dir/new"), "via link");
        // The earlier open has made /dir/new, so both the link and its target exist by now.
        EXPECT_EQ(FIL_vfs_open("/ln", kCreate | FIL_OPEN_EXCL, 0), ERR_EXIST);

        // The target ends in a slash and so leaves no last name to create.
        ASSERT_EQ(FIL_vfs_symlink("/dir/", "/slash"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_open("/slash", kCreate, 0), ERR_ISDIR);
        // A chain l1, l2, l3 to the missing /l4. Creating through /l1 passes three links and
        // fails; through /l2 it passes two and works. The failing open comes first, while /l4 does
        // not exist yet.
        ASSERT_EQ(FIL_vfs_symlink("/l2", "/l1"), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_symlink("/l3", "/l2"), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_symlink("/l4", "/l3"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_open("/l1", kCreate, 0), ERR_LOOP) << "a third link while creating";
        fd = FIL_vfs_open("/l2", kCreate, 0);
        EXPECT_TRUE(IsHandle(fd)) << "two links lead to /l4";
        FIL_vfs_close(fd);
        // /l4 stands first as the newest entry, and appears once.
        EXPECT_EQ(List("/"), (Names{".", "..", "l4", "l3", "l2", "l1", "slash", "ln", "dir"}));
    });
}

TEST_F(Namei, AMountedFileSystemIsReachedThroughItsMountPoint) {
    Run([] {
        ASSERT_EQ(TinyFs::Register(), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0", 0x755), ERR_NO_ERR);
        // Written to the RAM root before the mount, so that the lookup of it further down shows
        // the mount covering the folder's old content.
        MakeFile("/mnt/card0/under", "hidden", 6);
        ASSERT_EQ(FIL_mount_dev(nullptr, "/mnt/card0", "tinyfs", 0, nullptr), ERR_NO_ERR);
        EXPECT_EQ(List("/mnt/card0"), (Names{".", ".."})) << "the mounted root";
        MakeFile("/mnt/card0/f", "on tiny", 7);
        EXPECT_EQ(ReadText("/mnt/card0/f"), "on tiny");
        EXPECT_EQ(FsTypeOf("/mnt/card0/f"), "tinyfs");
        EXPECT_EQ(FsTypeOf("/mnt/card0", kDir), "tinyfs");
        EXPECT_EQ(FsTypeOf("/mnt/card0/..", kDir), "tinyfs") << "\"..\" at the end names the folder itself";
        // A successful lookup fills nd and must be paired with a release; the name is read from
        // the dentry before that.
        FIL_nameidata_type nd;
        ASSERT_EQ(FIL_namei_lookup("/mnt/..", FIL_LOOKUP_FOLLOW, &nd), ERR_NO_ERR);
        EXPECT_STREQ(nd.dentry->name.name, "mnt") << "the folder itself, not its parent";
        FIL_namei_release(&nd);
        EXPECT_EQ(ReadText("/mnt/card0/under"), "error " + std::to_string(ERR_NOENT));

        ASSERT_EQ(FIL_vfs_symlink("/mnt/card0", "/card"), ERR_NO_ERR);
        EXPECT_EQ(ReadText("/card/f"), "on tiny") << "a link to the mount point";

        // The root is ramfs and the source is on tinyfs, so this rename would cross file systems;
        // the next one stays inside tinyfs and works.
        EXPECT_EQ(FIL_vfs_rename("/mnt/card0/f", "/f"), ERR_EXDEV);
        EXPECT_EQ(FIL_vfs_rename("/mnt/card0/f", "/mnt/card0/g"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rmdir("/mnt/card0"), ERR_BUSY);
        EXPECT_EQ(FIL_vfs_rename("/mnt/card0", "/mnt/c"), ERR_BUSY);
    });
    ExpectAsserts(1);  // the rename of the mount point
}

TEST_F(Namei, MountsAndFileSystemTypesHaveTheirRules) {
    Run([] {
        ASSERT_EQ(TinyFs::Register(), ERR_NO_ERR);
        // Offering the record that is already registered gives ERR_BUSY; a different record whose
        // name is taken gives ERR_EXIST. The fixture has registered "ramfs" beforehand.
        EXPECT_EQ(FIL_super_register(&TinyFs::type), ERR_BUSY);
        static FIL_fs_type other{};
        other.name = "ramfs";
        EXPECT_EQ(FIL_super_register(&other), ERR_EXIST);
        EXPECT_EQ(FIL_super_register(nullptr), ERR_INVAL);

        ASSERT_EQ(FIL_vfs_mkdir("/a", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/b", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/c", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/d", 0x755), ERR_NO_ERR);
        MakeFile("/file", "x", 1);
        EXPECT_EQ(FIL_mount_dev(nullptr, "/a", "fat", 0, nullptr), ERR_DONT_EXISTS);
        // A type name of 25 letters is refused as invalid, unlike the short unknown name above,
        // which is looked up and not found.
        EXPECT_EQ(FIL_mount_dev(nullptr, "/a", "abcdefghijklmnopqrstuvwxy", 0, nullptr), ERR_INVAL);
        EXPECT_EQ(FIL_mount_dev(nullptr, "/none", "tinyfs", 0, nullptr), ERR_NOENT);
        EXPECT_EQ(FIL_mount_dev(nullptr, "", "tinyfs", 0, nullptr), ERR_INVAL);
        EXPECT_EQ(FIL_mount_dev(nullptr, "/a", "tinyfs", 0, nullptr), ERR_NO_ERR);
        EXPECT_EQ(FIL_mount_dev(nullptr, "/b", "tinyfs", 0, nullptr), ERR_NO_ERR);
        EXPECT_EQ(FIL_mount_dev(nullptr, "/c", "tinyfs", 0, nullptr), ERR_NO_ERR);
        // The root's own mount counts: with /a, /b and /c that makes four, and /d would be the
        // fifth.
        EXPECT_EQ(FIL_mount_dev(nullptr, "/d", "tinyfs", 0, nullptr), ERR_NOMEM) << "a fifth mount";
        EXPECT_EQ(FsTypeOf("/d", kDir), "ramfs") << "nothing mounted";
    });
    ExpectAsserts(3);  // unknown type, empty path, no mount record
}

TEST_F(Namei, AFileSystemIsMountedOnFoldersOnlyAndTheFourthSuperBlockIsTheLast) {
    Run([] {
        ASSERT_EQ(TinyFs::Register(), ERR_NO_ERR);
        MakeFile("/file", "x", 1);
        // The refused mount still uses up a super block. With the root's and those for /a and /b
        // that makes four, so /c fails here although fewer than four mounts exist.
        EXPECT_EQ(FIL_mount_dev(nullptr, "/file", "tinyfs", 0, nullptr), ERR_NOTDIR);
        ASSERT_EQ(FIL_vfs_mkdir("/a", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/b", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/c", 0x755), ERR_NO_ERR);
        // A super block stays once made, the refused mount's too.
        EXPECT_EQ(FIL_mount_dev(nullptr, "/a", "tinyfs", 0, nullptr), ERR_NO_ERR);
        EXPECT_EQ(FIL_mount_dev(nullptr, "/b", "tinyfs", 0, nullptr), ERR_NO_ERR);
        EXPECT_EQ(FIL_mount_dev(nullptr, "/c", "tinyfs", 0, nullptr), ERR_NOMEM) << "a fifth super block";
    });
    EXPECT_TRUE(DebugContains("mount failed"));
    ExpectAsserts(1);
}

TEST_F(Namei, ARelativeNameIsSearchedInTheCardFoldersInOrder) {
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/mnt", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card1", 0x755), ERR_NO_ERR);
        MakeFile("/mnt/card1/x", "from card1", 10);
        MakeFile("/mnt/card1/y", "y1", 2);
        MakeFile("/mnt/card0/y", "y0", 2);
        // Present in card1 alone, so the search has to go on after card0 fails to give it.
        int32_t fd = FIL_find_std("x", kRead);
        ASSERT_TRUE(IsHandle(fd));
        char buf[16] = {};
        EXPECT_EQ(FIL_vfs_read(fd, buf, sizeof buf), 10);
        FIL_vfs_close(fd);
        fd = FIL_find_std("y", kRead);
        EXPECT_EQ(FIL_vfs_read(fd, buf, sizeof buf), 2);
        // Just two bytes are compared, since the rest of buf still holds text from the first read.
        // The card0 file was made after the card1 one, so folder order decides, not age.
        EXPECT_EQ(std::string(buf, 2), "y0") << "the first folder that has it";
        FIL_vfs_close(fd);
        EXPECT_EQ(FIL_find_std("z", kRead), ERR_NOENT);
        EXPECT_EQ(FIL_find_std("/x", kRead), ERR_INVAL);
        EXPECT_EQ(FIL_find_std("x", kCreate), ERR_INVAL);
        // The name is copied into the task's own stack. With "/mnt/card0/", 11 characters, its 117
        // letters would make a path of 128 characters before the terminator.
        char name[128];
        snprintf(name, sizeof name, "%s", std::string(117, 'n').c_str());
        EXPECT_EQ(FIL_find_std(name, kRead), ERR_NAMETOOLONG);
    });
    ExpectAsserts(3);  // the absolute name, the create flag, the long name
}

// A name's bucket as the cache computes it.
uint32_t Bucket(const FIL_dentry_type* parent, const char* name) {
    // Must stay in step with the cache's own formula: if that changes, the names picked below may
    // no longer collide and the test would pass without testing anything. The parent's address
    // takes part, so equal names in different folders can land in different buckets.
    const uint32_t h = FIL_dcache_name_hash(name, static_cast<uint32_t>(strlen(name))) +
                       (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent)) >> 14);
    // Folds higher bits into the low ten, giving 0 to 1023. For h = 0xC05, h >> 10 is 3, the
    // exclusive or gives 0xC06 and the mask leaves 6.
    return (h ^ (h >> 10)) & 1023u;
}

TEST_F(Namei, NamesThatShareABucketAreBothFound) {
    const FIL_dentry_type* root = FIL_mount_ns_root()->root;
    static char first[16];
    static char second[16];
    std::map<uint32_t, int> seen;
    // Ends by itself: there are 1024 buckets, so among the first 1025 names two must share one.
    for (int i = 0;; i++) {
        char name[16];
        snprintf(name, sizeof name, "n%d", i);
        // emplace leaves an existing entry alone, so on a collision it->second is still the number
        // of the earlier name.
        auto [it, fresh] = seen.emplace(Bucket(root, name), i);
        if (!fresh) {
            // The slash makes a path for the file operations; the hash above was taken over the
            // bare name.
            snprintf(first, sizeof first, "/n%d", it->second);
            snprintf(second, sizeof second, "/n%d", i);
            break;
        }
    }
    Run([] {
        MakeFile(first, "one", 3);
        MakeFile(second, "two", 3);
        // Asks the cache to drop as much as it can before the lookups; both files must still be
        // found afterwards.
        FIL_dcache_prune(FIL_MAX_DENTRIES);
        EXPECT_EQ(ReadText(first), "one");
        EXPECT_EQ(ReadText(second), "two");
    });
}

TEST_F(Namei, TheDentryCacheGivesUpAnUnusedEntryAndRefusesTheEightyFirstLiveOne) {
    Run([] {
        // The root holds one record; every file one more, kept while it
        // exists.
        char path[16];
        // 78 files and the root take 79 records; the failed open of /missing then takes the 80th,
        // which stays behind unused.
        for (int i = 0; i < 78; i++) {
            snprintf(path, sizeof path, "/f%d", i);
            MakeFile(path, "", 0);
        }
        EXPECT_EQ(FIL_vfs_open("/missing", kRead, 0), ERR_NOENT);
        EXPECT_EQ(FIL_dcache_stats().in_use, 80u);
        EXPECT_EQ(FIL_dcache_stats().unused, 1u) << "the name found missing";
        // Takes over the record of /missing, so the count stays at 80 and nothing unused is left
        // for the next two calls.
        MakeFile("/f78", "", 0);
        EXPECT_EQ(FIL_dcache_stats().in_use, 80u);
        EXPECT_EQ(FIL_vfs_open("/f79", kCreate, 0), ERR_NOMEM);
        EXPECT_EQ(FIL_vfs_mkdir("/d", 0x755), ERR_NOMEM);
        // Deleting a file gives its record back, and the create that failed above now succeeds.
        EXPECT_EQ(FIL_vfs_delete("/f0"), ERR_NO_ERR);
        MakeFile("/f79", "", 0);
    });
    // Reported for /f78, where pruning then helped, and for /f79 and /d, where it did not.
    EXPECT_EQ(DebugCount("out of unused dentrys"), 3u);
    ExpectAsserts(2);  // nothing left to prune, twice
}

TEST_F(Namei, TheHundredAndFirstInodeCannotBeTaken) {
    static std::vector<FIL_inode_type*> held;
    // The static outlives the test, so a repeated run would otherwise start with pointers already
    // given back.
    held.clear();
    Run([] {
        // Takes whatever is free instead of a fixed number, as the root already holds an inode.
        while (FIL_inode_stats().free > 0)
            held.push_back(FIL_inode_new(nullptr));
        EXPECT_EQ(FIL_inode_new(nullptr), nullptr);
        // Running out of inodes shows as ERR_NOSPC, while running out of dentries in the test
        // above gives ERR_NOMEM.
        EXPECT_EQ(FIL_vfs_mkdir("/d", 0x755), ERR_NOSPC);
        EXPECT_EQ(FIL_vfs_symlink("/x", "/l"), ERR_NOSPC);
        for (FIL_inode_type* inode : held)
            FIL_inode_put(inode);
        // A count of one shows that the refused mkdir and symlink kept no inode; the mkdir that
        // follows shows that the name /d is still usable.
        EXPECT_EQ(FIL_inode_stats().used, 1u) << "the root";
        EXPECT_EQ(FIL_vfs_mkdir("/d", 0x755), ERR_NO_ERR);
    });
    ExpectAsserts(4);  // the table full (three times), and the node not made
}

}  // namespace
