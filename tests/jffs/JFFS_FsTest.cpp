// The flash file system through the file operations: mount and format,
// files and directories created, written, read, listed, truncated,
// renamed and removed on "/mnt/sys_nand0", each checked after a power
// cycle (no unmount) and against the independent reader.
#include "JFFS_VfsSupport.h"

namespace {

using namespace jffsvfs;
using jffstest::Pattern;

std::string M(const std::string& path) { return std::string(kMnt) + path; }

class JffsFs : public JffsVfsTest {
protected:
    void SetUp() override {
        JffsVfsTest::SetUp();
        MountNand();
    }
    int32_t Sync() {
        int32_t status = ERR_GENERIC;
        EXPECT_TRUE(Run([&status] { status = FIL_vfs_sync_all(); }));
        return status;
    }
    void ExpectReaderSees(const Tree& expected) {
        const jffstest::ReaderRun py = jffstest::PythonReader(work_->Nand());
        EXPECT_EQ(py.status, 0) << py.out;
        EXPECT_TRUE(py.tree == expected) << "reader:\n"
                                         << jffstest::Describe(py.tree) << "expected:\n"
                                         << jffstest::Describe(expected);
    }
    Tree ViewNow() {
        Tree t;
        EXPECT_TRUE(Run([&] { t = View(); }));
        return t;
    }
    // The node of a path, found by the task (reading a name reads flash).
    JFFS_mnode_type* Node(const std::string& path) {
        JFFS_mnode_type* node = nullptr;
        EXPECT_TRUE(Run([&] {
            JFFS_sb_lock(JFFS_mounted);
            node = jffstest::Lookup(JFFS_mounted, path);
            JFFS_sb_unlock(JFFS_mounted);
        }));
        return node;
    }
};

TEST_F(JffsFs, TheMountStartsTheManagerAndTheFirstFileGetsInodeSeven) {
    EXPECT_FALSE(omb::Tcb(kManager).run_state & TSK_RS_CREATED) << "event 16 went to task 19";
    ASSERT_TRUE(Run([this] {
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/logs")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(WriteAt(M("/logs/a.txt"), 0, "abc"), 3);
    }));
    ASSERT_NE(Node("/logs"), nullptr);
    EXPECT_EQ(Node("/logs")->ino, 7);
    EXPECT_EQ(Node("/logs/a.txt")->ino, 8);
}

TEST_F(JffsFs, FilesAndDirectoriesKeepWhatWasSyncedAcrossAPowerCycle) {
    const std::string big = Pattern(10000, 1);
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/etc")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/etc/sub")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(WriteAt(M("/etc/big"), 0, big), 10000);
        EXPECT_EQ(WriteAt(M("/etc/big"), 4090, "across a page"), 13);
        EXPECT_EQ(WriteAt(M("/etc/sub/empty"), 0, ""), 0);
        EXPECT_EQ(WriteAt(M("/" + std::string(40, 'n')), 0, "forty"), 5);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    std::string expected_big = big;
    expected_big.replace(4090, 13, "across a page");
    const Tree expected = {{"/etc", {true, ""}},
                           {"/etc/sub", {true, ""}},
                           {"/etc/big", {false, expected_big}},
                           {"/etc/sub/empty", {false, ""}},
                           {"/" + std::string(40, 'n'), {false, "forty"}}};
    EXPECT_TRUE(ViewNow() == expected) << jffstest::Describe(ViewNow());
    Reboot();
    EXPECT_TRUE(ViewNow() == expected) << jffstest::Describe(ViewNow());
    ExpectReaderSees(expected);
}

// A write-back that fails - here no sector is left for the inode node -
// leaves the inode dirty: the next sync writes the size its data has.
TEST_F(JffsFs, AFailedWriteBackIsWrittenByTheNextSync) {
    const std::string page = Pattern(4096, 3);
    ASSERT_TRUE(Run([&] {
        ASSERT_EQ(WriteAt(M("/page"), 0, page), 4096);
        JFFS_sb_type* sb = JFFS_mounted;
        JFFS_sb_lock(sb);
        const std::vector<uint32_t> taken = jffstest::TakeErased(sb);  // every erased block, as if full
        sb->next_free = static_cast<uint8_t>(sb->secs_per_blk);
        JFFS_sb_unlock(sb);
        EXPECT_NE(FIL_vfs_sync_all(), ERR_NO_ERR);
        JFFS_sb_lock(sb);
        jffstest::GiveBackErased(sb, taken);
        JFFS_sb_unlock(sb);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    Reboot();
    EXPECT_TRUE(ViewNow() == (Tree{{"/page", {false, page}}})) << jffstest::Describe(ViewNow());
}

// A write-back that fails when the inode's last user lets it go (here the
// dentry cache drops it, with no sector left for the inode node) keeps the
// inode: a lookup meanwhile finds what it holds, not the size on flash,
// and the next sync writes it.
TEST_F(JffsFs, AnInodeWhoseWriteBackFailsAtItsReleaseIsKeptForTheNextSync) {
    const std::string page = Pattern(4096, 4);
    ASSERT_TRUE(Run([&] {
        ASSERT_EQ(WriteAt(M("/kept"), 0, page), 4096);  // its size reaches the flash with the inode
        JFFS_sb_type* sb = JFFS_mounted;
        JFFS_sb_lock(sb);
        const std::vector<uint32_t> taken = jffstest::TakeErased(sb);  // every erased block, as if full
        sb->next_free = static_cast<uint8_t>(sb->secs_per_blk);
        JFFS_sb_unlock(sb);
        const uint32_t errors = FIL_inode_nr_errs();
        FIL_dcache_prune(FIL_MAX_DENTRIES);
        EXPECT_GT(FIL_inode_nr_errs(), errors) << "the release's write-back failed";
        EXPECT_EQ(ReadAll(M("/kept")), page);
        FIL_dcache_prune(FIL_MAX_DENTRIES);  // kept again: the flash is still full
        const uint32_t used = FIL_inode_stats().used;
        JFFS_sb_lock(sb);
        jffstest::GiveBackErased(sb, taken);
        JFFS_sb_unlock(sb);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
        EXPECT_EQ(FIL_inode_stats().used, used - 1) << "written at last, the kept inode goes";
    }));
    Reboot();
    EXPECT_TRUE(ViewNow() == (Tree{{"/kept", {false, page}}})) << jffstest::Describe(ViewNow());
}

// A sync sets an inode whose write-back fails aside until it has been
// through the others. A kept one is still the one a lookup finds
// meanwhile: an inode read anew from the flash would lack the size it
// failed to write, and its own write-back would undo the data.
TEST_F(JffsFs, AKeptInodeIsFoundWhileTheSyncHasItAside) {
    const std::map<std::string, std::string> files = {{"/one", Pattern(4096, 5)}, {"/two", Pattern(5000, 6)}};
    std::string seen = "<no lookup>";
    ASSERT_TRUE(Run([&] {
        std::map<uint32_t, std::string> path_of;
        for (const auto& [path, bytes] : files) {
            ASSERT_EQ(WriteAt(M(path), 0, bytes), static_cast<int32_t>(bytes.size()));
            JFFS_sb_lock(JFFS_mounted);
            path_of[jffstest::Lookup(JFFS_mounted, path)->ino] = path;
            JFFS_sb_unlock(JFFS_mounted);
        }
        bool syncing = false;
        uint32_t first = 0;
        filtest::WriteBackFault fault(JFFS_mounted->vfs_sb, [&](FIL_inode_type* inode) {
            if (!syncing || !path_of.count(inode->ino)) {
            } else if (first == 0) {
                first = inode->ino;
            } else if (inode->ino != first && seen == "<no lookup>") {
                seen = ReadAll(M(path_of[first]));  // another task's lookup, while the first waits aside
            }
            return ERR_NOSPC;
        });
        FIL_dcache_prune(FIL_MAX_DENTRIES);
        ASSERT_EQ(FIL_inode_stats().kept, 2u);
        syncing = true;
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NOSPC);
        EXPECT_EQ(seen, files.at(path_of[first])) << path_of[first];
    }));
    EXPECT_EQ(Sync(), ERR_NO_ERR);
    Reboot();
    EXPECT_TRUE(ViewNow() == (Tree{{"/one", {false, files.at("/one")}}, {"/two", {false, files.at("/two")}}}))
        << jffstest::Describe(ViewNow());
}

// Write-backs that keep failing keep no more inodes than a quarter of the
// table: the others go with their write-backs, and every volume still
// makes files, the RAM root among them. The next sync writes the kept
// ones and tells of those that went, once.
TEST_F(JffsFs, KeptInodesLeaveTheInodeTableToTheOtherVolumes) {
    ASSERT_TRUE(Run([&] {
        filtest::WriteBackFault fault(JFFS_mounted->vfs_sb, [](FIL_inode_type*) { return ERR_NOSPC; });
        for (uint32_t batch = 0; batch < 5; batch++) {
            for (uint32_t i = 0; i < 20; i++) {
                const std::string name = "/f" + std::to_string(batch) + "_" + std::to_string(i);
                ASSERT_EQ(WriteAt(M(name), 0, "kept?"), 5) << name;
            }
            FIL_dcache_prune(FIL_MAX_DENTRIES);
        }
        EXPECT_EQ(FIL_inode_stats().kept, FIL_INODE_KEPT_MAX);
        EXPECT_EQ(WriteAt("/on-the-ram-root", 0, "made"), 4);
        EXPECT_EQ(WriteAt(M("/on-the-flash"), 0, "made"), 4);
    }));
    EXPECT_EQ(Sync(), ERR_NOSPC) << "the write-backs that went with their inodes";
    EXPECT_EQ(FIL_inode_stats().kept, 0u) << "written at last";
    EXPECT_EQ(Sync(), ERR_NO_ERR) << "told once";
}

// Once the kept inodes fill their share, a write-back that fails on a full
// flash goes with its inode. Its error is told once to each file open
// when it went, at that file's next fsync (a synchronous write or
// truncation), so that one file's fsync never takes it from another, and
// once to a sync; a file opened after it is not told.
TEST_F(JffsFs, AWriteBackDroppedOnAFullFlashIsToldOnceToEachFileOpenThenAndToASync) {
    ASSERT_TRUE(Run([&] {
        const int32_t writers = FIL_vfs_open(KPath(M("/writers")), filtest::kCreate | FIL_OPEN_SYNC, 0);
        const int32_t others = FIL_vfs_open(KPath(M("/others")), filtest::kCreate | FIL_OPEN_SYNC, 0);
        ASSERT_TRUE(IsHandle(writers) && IsHandle(others));
        {
            filtest::WriteBackFault fault(JFFS_mounted->vfs_sb, [](FIL_inode_type*) { return ERR_NOSPC; });
            for (uint32_t i = 0; i < FIL_INODE_KEPT_MAX + 3; i++)
                ASSERT_EQ(WriteAt(M("/f" + std::to_string(i)), 0, "gone?"), 5) << i;
            FIL_dcache_prune(FIL_MAX_DENTRIES);
            ASSERT_EQ(FIL_inode_stats().kept, FIL_INODE_KEPT_MAX) << "the others went";
        }
        FIL_vfs_write_back();
        EXPECT_EQ(FIL_vfs_write(others, io_.data(), 10), ERR_NOSPC);
        EXPECT_EQ(FIL_vfs_write(others, io_.data(), 10), 10) << "told once";
        const int32_t late = FIL_vfs_open(KPath(M("/late")), filtest::kCreate | FIL_OPEN_SYNC, 0);
        EXPECT_EQ(FIL_vfs_write(late, io_.data(), 10), 10) << "a file opened after it";
        FIL_vfs_close(late);
        EXPECT_EQ(FIL_vfs_truncate(writers, 0), ERR_NOSPC) << "though another file was told first";
        EXPECT_EQ(FIL_vfs_write(writers, io_.data(), 10), 10) << "told once";
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NOSPC) << "a sync, though both files were told";
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR) << "told once";
        FIL_vfs_close(writers);
        FIL_vfs_close(others);
    }));
}

// Entries are made until the volume's room ends, past the 200 node records
// a volume once had: here 17 erased blocks are left, room for over 200
// entries of two sectors each besides the collector's reserve. The create
// that finds no room is an error its caller goes on from.
TEST_F(JffsFs, EntriesAreMadeUntilTheRoomEnds) {
    ASSERT_TRUE(Run([&] {
        JFFS_sb_type* sb = JFFS_mounted;
        JFFS_sb_lock(sb);
        jffstest::TakeErased(sb, 17);  // as if full of other files
        JFFS_sb_unlock(sb);
        int32_t status = ERR_NO_ERR;
        uint32_t made = 0;
        for (; made < 1000 && status == ERR_NO_ERR; made += status == ERR_NO_ERR) {
            const std::string name = (made % 2 ? "/dir" : "/file") + std::to_string(made);
            status = made % 2 ? FIL_vfs_mkdir(KPath(M(name)), 0x755) : WriteAt(M(name), 0, "", FIL_OPEN_EXCL);
        }
        EXPECT_EQ(status, ERR_NOSPC);
        EXPECT_EQ(WriteAt(M("/file0"), 0, Pattern(3000, 1)), ERR_NOSPC) << "a write says the same";
        EXPECT_GT(made, 200u);
        EXPECT_LE(sb->erased_blks, JFFS_RESERVE_NEW_SLOT) << "the room ended the creates";
        EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_CONTINUE));
        // The caller goes on: a removed entry makes room for another.
        EXPECT_EQ(FIL_vfs_delete(KPath(M("/file0"))), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rmdir(KPath(M("/dir1"))), ERR_NO_ERR);
        EXPECT_EQ(WriteAt(M("/after"), 0, "after", FIL_OPEN_EXCL), 5);
        EXPECT_EQ(ReadAll(M("/after")), "after");
    }));
}

TEST_F(JffsFs, DirectoryListingsStartWithDotAndDotDotAndCarryTheRecords) {
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/d")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(WriteAt(M("/d/file"), 0, Pattern(1234, 2)), 1234);
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/d/dir")), 0x700), ERR_NO_ERR);
        int32_t fd = FIL_vfs_open(KPath(M("/d")), filtest::kDir, 0);
        ASSERT_TRUE(IsHandle(fd));
        // One record at a time: 24 bytes take "." and ".." each.
        std::vector<std::string> names;
        for (int i = 0; i < 10; i++) {
            int32_t n = FIL_vfs_read_dir(fd, io_.data(), 24);
            if (n <= 0) {
                EXPECT_EQ(n, ERR_INVAL) << "a name longer than 3 does not fit in 24 bytes";
                break;
            }
            for (const filtest::Dirent& d : filtest::ParseDirents(io_.data(), n))
                names.push_back(d.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
        FIL_vfs_close(fd);
        std::vector<filtest::Dirent> all = Entries(M("/d"));
        ASSERT_EQ(all.size(), 2u);
        for (const filtest::Dirent& d : all) {
            if (d.name == "file") {
                EXPECT_EQ(d.size, 1234u);
                EXPECT_EQ(d.mode & FIL_MODE_TYPE_MASK, static_cast<uint32_t>(FIL_MODE_REG));
            } else {
                EXPECT_EQ(d.name, "dir");
                EXPECT_EQ(d.mode & FIL_MODE_TYPE_MASK, static_cast<uint32_t>(FIL_MODE_DIR));
                EXPECT_EQ(d.mode & 0x777u, 0x700u);
            }
        }
    }));
}

// Large files by name. Names: 90 characters on flash; the dentry cache
// takes 40, which ends them through the file operations.
TEST_F(JffsFs, LargeFilesAreChosenByNameAndNamesEndAtNinety) {
    struct Case {
        std::string name;
        bool large;
    };
    const std::vector<Case> cases = {
        {"navdata.bin", true},  {"splash_07.tga_crc", true}, {"splash_7.tga_crc", false},
        {"a.exe", true},        {"tools.dll", true},         {"x.bin", true},
        {".exe", false},        {"file.EXE", false},         {"notes.txt", false},
    };
    const std::string n90(90, 'n');
    const std::string n91(91, 'x');
    ASSERT_TRUE(Run([&] {
        for (const Case& c : cases)
            EXPECT_EQ(WriteAt(M("/" + c.name), 0, ""), 0) << c.name;
        EXPECT_EQ(WriteAt(M("/" + std::string(41, 'x')), 0, ""), ERR_INVAL);
        // Below the dentry cache: the directory's create with the longest
        // name and one more.
        FIL_nameidata_type nd;
        ASSERT_EQ(FIL_namei_lookup(KPath(kMnt), FIL_LOOKUP_FOLLOW, &nd), ERR_NO_ERR);
        FIL_inode_type* dir = nd.dentry->inode;
        FIL_dentry_type fake{};
        fake.name = FIL_qstr_type{n91.c_str(), 91, 0};
        EXPECT_EQ(dir->i_ops->create(dir, &fake, 0x644), ERR_NAMETOOLONG);
        JFFS_sb_lock(JFFS_mounted);
        EXPECT_NE(JFFS_create_node(JFFS_mounted, JFFS_mounted->root, n90.data(), 90, FIL_MODE_REG | 0x644), nullptr);
        JFFS_sb_unlock(JFFS_mounted);
        FIL_namei_release(&nd);
    }));
    for (const Case& c : cases) {
        JFFS_mnode_type* node = Node("/" + c.name);
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ((node->flags & JFFS_MN_LARGE) != 0, c.large) << c.name;
    }
    std::vector<std::string> names;
    ASSERT_TRUE(Run([&] {
        for (const filtest::Dirent& d : Entries(kMnt))
            names.push_back(d.name);
    }));
    EXPECT_NE(std::find(names.begin(), names.end(), n90), names.end()) << "listed whole";
    ExpectAsserts(2);  // the dentry cache's refusal and the create's
}

TEST_F(JffsFs, AWritePastTheEndFillsTheHoleWithZeros) {
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/hole"), 10000, Pattern(100, 3)), 100);
        EXPECT_EQ(ReadAll(M("/hole")), std::string(10000, '\0') + Pattern(100, 3));
        EXPECT_EQ(WriteAt(M("/tail"), 0, Pattern(700, 4)), 700);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    // No page of the file is cached after the boot: the sector the next
    // write starts in must still get the file's first 700 bytes.
    Reboot();
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/tail"), 1000, "after a hole"), 12);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    const std::string tail = Pattern(700, 4) + std::string(300, '\0') + "after a hole";
    Reboot();
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(ReadAll(M("/tail")), tail);
        EXPECT_EQ(ReadAll(M("/hole")), std::string(10000, '\0') + Pattern(100, 3));
    }));
}

TEST_F(JffsFs, TruncationKeepsTheFrontAndAHoleAfterItReadsAsZeros) {
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/t"), 0, Pattern(5000, 5)), 5000);
        EXPECT_EQ(Truncate(M("/t"), 1000), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    Reboot();
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(ReadAll(M("/t")), Pattern(5000, 5).substr(0, 1000));
        EXPECT_EQ(WriteAt(M("/t"), 3000, "x"), 1);
        EXPECT_EQ(ReadAll(M("/t")), Pattern(5000, 5).substr(0, 1000) + std::string(2000, '\0') + "x");
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    EXPECT_EQ(Node("/t")->secs, 6);
}

TEST_F(JffsFs, RemovingFilesAndDirectories) {
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/full")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(WriteAt(M("/full/f"), 0, Pattern(3000, 6)), 3000);
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/empty")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    const uint32_t writes = HWM_nand_sim_write_ops();
    ASSERT_TRUE(Run([&] { EXPECT_EQ(FIL_vfs_rmdir(KPath(M("/full"))), ERR_NOT_EMPTY); }));
    EXPECT_EQ(HWM_nand_sim_write_ops(), writes) << "a refused rmdir writes nothing";
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(FIL_vfs_rmdir(KPath(M("/empty"))), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_delete(KPath(M("/full/f"))), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_delete(KPath(M("/full/f"))), ERR_NOENT);
        EXPECT_EQ(FIL_vfs_rmdir(KPath(M("/full"))), ERR_NO_ERR);
        EXPECT_EQ(WriteAt(M("/kept"), 0, "kept"), 4);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    EXPECT_EQ(JFFS_find_node(JFFS_mounted, 8), nullptr) << "the file's node went with its inode";
    Reboot();
    const Tree expected = {{"/kept", {false, "kept"}}};
    EXPECT_TRUE(ViewNow() == expected) << jffstest::Describe(ViewNow());
    ExpectReaderSees(expected);
}

TEST_F(JffsFs, RenamesMoveEntriesAndReplaceFilesButNotFullDirectories) {
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/a")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/b")), 0x755), ERR_NO_ERR);
        EXPECT_EQ(WriteAt(M("/a/one"), 0, Pattern(2000, 7)), 2000);
        EXPECT_EQ(WriteAt(M("/b/two"), 0, Pattern(900, 8)), 900);
        EXPECT_EQ(WriteAt(M("/b/x"), 0, "x"), 1);
        EXPECT_EQ(FIL_vfs_rename(KPath(M("/a/one")), KPath(M("/a/uno"))), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rename(KPath(M("/a/uno")), KPath(M("/b/two"))), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rename(KPath(M("/a")), KPath(M("/b"))), ERR_NOT_EMPTY);
        EXPECT_EQ(FIL_vfs_rename(KPath(M("/nothing")), KPath(M("/b/y"))), ERR_NOENT);
        EXPECT_EQ(FIL_vfs_rename(KPath(M("/b")), KPath(M("/c"))), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    const Tree expected = {{"/a", {true, ""}},
                           {"/c", {true, ""}},
                           {"/c/two", {false, Pattern(2000, 7)}},
                           {"/c/x", {false, "x"}}};
    EXPECT_TRUE(ViewNow() == expected) << jffstest::Describe(ViewNow());
    Reboot();
    EXPECT_TRUE(ViewNow() == expected) << jffstest::Describe(ViewNow());
    ExpectReaderSees(expected);
}

// A power cut at every write of a rename onto an existing name leaves one
// of the two files under the name, never neither, and the moved file's
// old name only when the replaced file is still there.
TEST_F(JffsFs, ARenameOntoAnExistingNameLeavesOneFileAtEveryCut) {
    HWM_nand_sim_set_flush(0);
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/new"), 0, Pattern(1500, 9)), 1500);
        EXPECT_EQ(WriteAt(M("/cur"), 0, Pattern(800, 10)), 800);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    const std::vector<uint8_t> start = hwmtest::ReadFile(work_->Nand());
    const Tree before = {{"/new", {false, Pattern(1500, 9)}}, {"/cur", {false, Pattern(800, 10)}}};
    const Tree after = {{"/cur", {false, Pattern(1500, 9)}}};
    bool cut_happened = true;
    for (uint32_t cut = 0; cut_happened; cut++) {
        PowerCycle();
        hwmtest::WriteAt(work_->Nand(), 0, start);
        Boot();
        MountNand();
        HWM_nand_sim_set_power_cut(cut, cut + 1);
        Run([&] {
            FIL_vfs_rename(KPath(M("/new")), KPath(M("/cur")));
            FIL_vfs_sync_all();
        });
        cut_happened = HWM_nand_sim_power_cut() != 0;
        Reboot();
        const Tree got = ViewNow();
        EXPECT_TRUE(got == before || got == after) << "cut at write " << cut << "\n" << jffstest::Describe(got);
        if (cut % 3 == 0 || !cut_happened)
            ExpectReaderSees(got);
        ASSERT_LT(cut, 40u);
    }
}

TEST_F(JffsFs, LargeFilesKeepTheirOtherBytesWhenPartlyRewritten) {
    const std::string image = Pattern(70000, 11);
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/navdata.bin"), 0, image.substr(0, 1000)), 1000);
        EXPECT_EQ(WriteAt(M("/navdata.bin"), 1000, image.substr(1000)), 69000);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    ASSERT_TRUE(Node("/navdata.bin")->flags & JFFS_MN_LARGE);
    Reboot();
    std::string expected = image;
    expected.replace(33000, 7, "changed");
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/navdata.bin"), 33000, "changed"), 7);
        EXPECT_EQ(ReadAll(M("/navdata.bin")), expected);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    Reboot();
    ASSERT_TRUE(Run([&] { EXPECT_EQ(ReadAll(M("/navdata.bin")), expected); }));
    ExpectReaderSees({{"/navdata.bin", {false, expected}}});
}

TEST_F(JffsFs, AnOrdinaryFileHoldsAtMost1032Sectors) {
    const std::string full = Pattern(1032 * 512, 12);
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/max.dat"), 0, full), static_cast<int32_t>(full.size()));
        EXPECT_LT(WriteAt(M("/max.dat"), static_cast<uint32_t>(full.size()), "one more"), 0);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    Reboot();
    ASSERT_TRUE(Run([&] { EXPECT_EQ(ReadAll(M("/max.dat")), full); }));
    ExpectAsserts(1);  // the slot past the last
}

TEST_F(JffsFs, CopyGivesTheDestinationTheSourcesSizeAndFoldersGainExecuteBits) {
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/src"), 0, Pattern(6000, 13)), 6000);
        int32_t src = FIL_vfs_open(KPath(M("/src")), filtest::kRead, 0);
        int32_t dst = FIL_vfs_open(KPath(M("/dst")), filtest::kCreate, 0);
        EXPECT_EQ(FIL_vfs_copy(dst, src), ERR_NO_ERR);
        FIL_vfs_close(src);
        FIL_vfs_close(dst);
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/dir")), 0x600), ERR_NO_ERR);
        FIL_nameidata_type nd;
        ASSERT_EQ(FIL_namei_lookup(KPath(M("/dir")), FIL_LOOKUP_FOLLOW, &nd), ERR_NO_ERR);
        FIL_iattr_type attr{};
        attr.valid = FIL_ATTR_MTIME | FIL_ATTR_MTIME_SET;
        attr.mtime = 1234;
        EXPECT_EQ(nd.dentry->inode->i_ops->setattr(nd.dentry, &attr), ERR_NO_ERR);
        EXPECT_EQ(nd.dentry->inode->mode & 0x777u, 0x711u);
        FIL_namei_release(&nd);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    Reboot();
    ASSERT_TRUE(Run([&] { EXPECT_EQ(ReadAll(M("/dst")), Pattern(6000, 13)); }));
}

// A mount that fails after its scan - here the root finds no inode left -
// gives back every node its scan made: the next mount scans afresh, finds
// no node of the last one waiting under the same record, and keeps every
// file.
TEST_F(JffsFs, AMountThatFailsAfterItsScanLeavesNothingBehindForTheNext) {
    Tree expected;
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(FIL_vfs_mkdir(KPath(M("/etc")), 0x755), ERR_NO_ERR);
        for (int i = 0; i < 12; i++) {
            const std::string path = "/etc/file" + std::to_string(i);
            const std::string bytes = Pattern(700 + 300 * i, i);
            EXPECT_EQ(WriteAt(M(path), 0, bytes), static_cast<int32_t>(bytes.size()));
            expected[path] = {false, bytes};
        }
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    expected["/etc"] = {true, ""};
    PowerCycle();
    Boot();
    std::vector<FIL_inode_type*> taken;
    int32_t failed = ERR_NO_ERR;
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(JFFS_register(), ERR_NO_ERR);
        MakeNodes();
        FIL_vfs_mkdir(KPath("/mnt"), 0x755);
        FIL_vfs_mkdir(KPath(kMnt), 0x755);
        while (FIL_inode_type* inode = FIL_inode_new(nullptr))
            taken.push_back(inode);
        failed = FIL_mount_dev(kDev, kMnt, "jffs", 0, nullptr);
        for (FIL_inode_type* inode : taken)
            FIL_inode_put(inode);
    }));
    EXPECT_NE(failed, ERR_NO_ERR);
    EXPECT_EQ(JFFS_mounted, nullptr);
    ExpectAsserts(4);  // the table full twice, the root missing, the mount failed
    int32_t mounted = ERR_GENERIC;
    ASSERT_TRUE(Run([&] { mounted = FIL_mount_dev(kDev, kMnt, "jffs", 0, nullptr); }));
    ASSERT_EQ(mounted, ERR_NO_ERR);
    EXPECT_TRUE(ViewNow() == expected) << jffstest::Describe(ViewNow());
    ExpectReaderSees(expected);
}

TEST_F(JffsFs, FormatErasesTheVolume) {
    ASSERT_TRUE(Run([&] {
        EXPECT_EQ(WriteAt(M("/gone"), 0, "soon gone"), 9);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    }));
    PowerCycle();
    Boot();
    ASSERT_TRUE(Run([this] {
        MakeNodes();
        EXPECT_EQ(JFFS_format(kDev), ERR_NO_ERR);
        EXPECT_LT(JFFS_format("/dev/no_such_device"), 0);
    }));
    EXPECT_TRUE(DebugContains("jffs format device /dev//sys_nand0 complete"));
    EXPECT_TRUE(DebugContains("unable to open device /dev/no_such_device"));
    MountNand();
    EXPECT_TRUE(ViewNow().empty());
}

}  // namespace
