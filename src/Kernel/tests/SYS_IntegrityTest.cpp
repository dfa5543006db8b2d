// The card build run by a task of the kernel: the host folder becomes the
// FAT volume of the card image; what the card cannot take is reported
// before anything is written; a host file that is not read whole, a full
// card and a write that does not reach the image fail the build.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "FIL_TestFat.h"
#include "HWM_host_file.h"
#include "SYS_card_name.h"
#include "SYS_integrity.h"

namespace {

namespace fs = std::filesystem;
using fattest::Image;

// The device staged as the host's boot leaves it, over the image that an
// earlier build left.
class CardBuild : public fattest::FatTest {
protected:
    void SetUp() override {
        HWM_devices_ws_set_staged(1);
        fattest::FatTest::SetUp();
    }
    void PrepareWorkFolder() override {
        const std::vector<uint8_t> earlier = Earlier();
        std::ofstream(work_->Image(), std::ios::binary)
            .write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));
    }
    void TearDown() override {
        fattest::FatTest::TearDown();
        HWM_devices_ws_set_staged(0);
    }
    uint32_t ImageSize() const override { return 4u << 20; }

    // A file of the host folder with len bytes of a pattern.
    void Put(const std::string& rel, size_t len, uint8_t seed = 1) {
        const fs::path path = fs::path(work_->Root()) / rel;
        fs::create_directories(path.parent_path());
        const std::vector<uint8_t> bytes = hwmtest::Pattern(len, seed);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(len));
    }
    int32_t Build() {
        int32_t status = -1;
        Run([&status] { status = SYS_integrity_run(); });
        return status;
    }
    // The build in its steps: the folder read and checked, the format and
    // the mount; then the copy, the write-out and the trim.
    int32_t PrepareAndMount() {
        int32_t status = -1;
        Run([&status] {
            status = SYS_integrity_prepare(&job_);
            if (status == 0)
                status = SYS_integrity_mount(&job_);
        });
        return status;
    }
    int32_t FillAndRelease() {
        int32_t status = -1;
        Run([&status] {
            status = SYS_integrity_fill(&job_);
            SYS_integrity_release(&job_);
        });
        return status;
    }
    // The card's files, extracted by mtools.
    std::string Extract() {
        const std::string out = work_->Path() + "/extracted";
        fs::create_directories(out);
        const std::string padded = work_->Image() + ".padded";
        fs::copy_file(work_->Image(), padded, fs::copy_options::overwrite_existing);
        Image img(work_->Image());
        fs::resize_file(padded, uint64_t{img.total} * 512);
        fattest::ToolRun run = fattest::RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " +
                                                fattest::Quote(fattest::Tool("mcopy")) + " -s -n -i " +
                                                fattest::Quote(padded) + " '::/*' " + fattest::Quote(out));
        EXPECT_EQ(run.status, 0) << run.out;
        return out;
    }
    // Every file below a folder, with its size.
    static std::vector<std::pair<std::string, uintmax_t>> Files(const std::string& dir) {
        std::vector<std::pair<std::string, uintmax_t>> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            files.emplace_back(fs::relative(e.path(), dir).string(), e.is_regular_file() ? e.file_size() : 0);
        std::sort(files.begin(), files.end());
        return files;
    }
    static std::vector<uint8_t> Earlier() { return hwmtest::Pattern(3000, 77); }
    static inline SYS_integrity_job_type job_;  // the file operations take the task's own memory
    // The names in the work folder.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_->Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the work folder holds when a build has ended.
    static std::vector<std::string> Ended() { return {"card.img", "image", "ombrel_nand.bin"}; }
    // The earlier image as it was, and nothing new beside it.
    void ExpectImageUntouched() const {
        EXPECT_EQ(hwmtest::ReadFile(work_->Image()), Earlier());
        EXPECT_EQ(Entries(), Ended());
    }
};

TEST_F(CardBuild, TheFolderBecomesTheCardWithItsSubfoldersAndNothingElse) {
    Put("fpl/KSEA-KPDX.fpl", 700);
    Put("fpl/KPDX-KSFO.fpl", 800, 2);
    Put("fpl/KSFO-KLAX.fpl", 900, 3);
    Put("a/one.txt", 10);
    Put("b/two.txt", 20);
    Put("eight.bin", 8192);
    Put("zero.bin", 0);
    Put(".dotfile", 5);
    Put(".dotfolder/hidden.txt", 6);
    fs::create_directories(fs::path(work_->Root()) / "empty" / "deeper");
    EXPECT_EQ(Build(), SYS_INTEGRITY_DONE);
    const uint64_t size = hwmtest::FileSize(work_->Image());
    EXPECT_EQ(size % 2048, 0u) << "trimmed to whole 2048-byte pieces";
    EXPECT_LT(size, 4u << 20);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    const std::string out = Extract();
    EXPECT_EQ(Files(out), (std::vector<std::pair<std::string, uintmax_t>>{{".dotfile", 5},
                                                                           {"a", 0},
                                                                           {"a/one.txt", 10},
                                                                           {"b", 0},
                                                                           {"b/two.txt", 20},
                                                                           {"eight.bin", 8192},
                                                                           {"fpl", 0},
                                                                           {"fpl/KPDX-KSFO.fpl", 800},
                                                                           {"fpl/KSEA-KPDX.fpl", 700},
                                                                           {"fpl/KSFO-KLAX.fpl", 900},
                                                                           {"zero.bin", 0}}));
    EXPECT_EQ(hwmtest::ReadFile(out + "/fpl/KSFO-KLAX.fpl"), hwmtest::Pattern(900, 3));
    EXPECT_EQ(hwmtest::ReadFile(out + "/eight.bin"), hwmtest::Pattern(8192, 1));
}

// The copy reads up to 256 KiB at a time and the rest with one byte more,
// and writes what it read at once: a file of 16 pages or more straight to
// the image, to its last part page, a smaller one through the cache. Files
// on either side of a page's or a read's end arrive whole.
TEST_F(CardBuild, FilesAroundThePieceSizeArriveWhole) {
    const std::vector<size_t> sizes = {1,     4095,  4096,  4097,   8191,   12289,  65535,
                                       65536, 65537, 139265, 262143, 262144, 262145, 528385};
    for (size_t i = 0; i < sizes.size(); i++)
        Put("size" + std::to_string(sizes[i]) + ".bin", sizes[i], static_cast<uint8_t>(i + 1));
    ASSERT_EQ(Build(), SYS_INTEGRITY_DONE);
    const std::string out = Extract();
    for (size_t i = 0; i < sizes.size(); i++) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(hwmtest::ReadFile(out + "/size" + std::to_string(sizes[i]) + ".bin"),
                  hwmtest::Pattern(sizes[i], static_cast<uint8_t>(i + 1)));
    }
}

// Entries are made in name order: the order of the host's directory does
// not show on the card.
TEST_F(CardBuild, EntriesAreMadeInNameOrder) {
    for (const char* name : {"c.fpl", "A.fpl", "b.fpl", "B2.FPL"})
        Put(name, 3);
    EXPECT_EQ(Build(), SYS_INTEGRITY_DONE);
    Run([] {
        EXPECT_EQ(filtest::List("/mnt/card0", 1024),
                  (std::vector<std::string>{".", "..", "A.fpl", "B2.FPL", "b.fpl", "c.fpl"}));
    });
}

// A host name that is the short name another name would be given is made
// first, so that the other one takes the next tail: both files keep their
// own data. Made in name order, "FLIGHT~1.FPL" would find "FLIGHT PLAN.FPL"
// by its short name and overwrite it.
TEST_F(CardBuild, ANameThatIsAnotherNamesShortNameKeepsBothFiles) {
    Put("FLIGHT PLAN.FPL", 10, 1);
    Put("FLIGHT~1.FPL", 20, 2);
    Put("flight~2.fpl", 30, 3);
    Put("fpl/KSEA-KPDX.fpl", 40, 4);
    Put("fpl/KSEA-K~1.FPL", 50, 5);
    EXPECT_EQ(Build(), SYS_INTEGRITY_DONE);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    const std::string out = Extract();
    EXPECT_EQ(Files(out), (std::vector<std::pair<std::string, uintmax_t>>{{"FLIGHT PLAN.FPL", 10},
                                                                           {"FLIGHT~1.FPL", 20},
                                                                           {"flight~2.fpl", 30},
                                                                           {"fpl", 0},
                                                                           {"fpl/KSEA-KPDX.fpl", 40},
                                                                           {"fpl/KSEA-K~1.FPL", 50}}));
    EXPECT_EQ(hwmtest::ReadFile(out + "/FLIGHT PLAN.FPL"), hwmtest::Pattern(10, 1));
    EXPECT_EQ(hwmtest::ReadFile(out + "/fpl/KSEA-KPDX.fpl"), hwmtest::Pattern(40, 4));
}

TEST_F(CardBuild, WhatTheCardCannotTakeIsReportedBeforeAnythingIsWritten) {
    Put("fpl/A.fpl", 3);
    Put("fpl/a.FPL", 3);
    Put("Plan.fpl", 3);
    Put("plan.fpl.", 3);
    Put("con.fpl", 3);
    Put("a:b.fpl", 3);
    Put(std::string(41, 'n'), 3);
    Put(std::string(40, 'd') + "/" + std::string(40, 'e') + "/" + std::string(40, 'f'), 3);
    ASSERT_EQ(mkfifo((work_->Root() + "pipe").c_str(), 0600), 0);
    Put("bad\xFF.fpl", 3);
    EXPECT_EQ(Build(), SYS_INTEGRITY_REFUSED);
    EXPECT_TRUE(DebugContains("fpl/: \"A.fpl\" and \"a.FPL\" would be the same name on the card"));
    EXPECT_TRUE(DebugContains("\"Plan.fpl\" and \"plan.fpl.\" would be the same name on the card"));
    EXPECT_TRUE(DebugContains("con.fpl: not a name a FAT card can hold"));
    EXPECT_TRUE(DebugContains("a:b.fpl: not a name a FAT card can hold (the characters :)"));
    EXPECT_TRUE(DebugContains("bad\xFF.fpl: not a name a FAT card can hold"));
    EXPECT_TRUE(DebugContains(std::string(41, 'n') + ": name longer than 40 bytes"));
    EXPECT_TRUE(DebugContains(std::string(40, 'f') + ": path on the card longer than 116 bytes"));
    EXPECT_TRUE(DebugContains("pipe: neither a file nor a folder"));
    ExpectImageUntouched();
}

// The rule for one name, as the build applies it and as the programs that
// prepare a host folder call it: the verdict, and the characters named.
TEST(CardNameRule, SaysWhyTheCardCannotHoldAName) {
    struct Case_t {
        std::string folder;
        std::string name;
        SYS_card_name_verdict verdict;
        std::string bad;
    };
    const std::string cyrillic20 = "\xD0\x9C\xD0\xB0\xD1\x80\xD1\x88\xD1\x80\xD1\x83\xD1\x82\xD0\xBA"
                                   "\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0"
                                   "\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0";  // 20 two-byte letters, 40 bytes
    const std::vector<Case_t> cases = {
        {"fpl/", "KSEA-KPDX.fpl", SYS_CARD_NAME_OK, ""},
        {"fpl/", std::string(36, 'n') + ".fpl", SYS_CARD_NAME_OK, ""},
        {"fpl/", std::string(37, 'n') + ".fpl", SYS_CARD_NAME_TOO_LONG, ""},
        {"fpl/", cyrillic20, SYS_CARD_NAME_OK, ""},
        {"fpl/", cyrillic20 + "a", SYS_CARD_NAME_TOO_LONG, ""},
        {"fpl/", "KSEA>KPDX.fpl", SYS_CARD_NAME_BAD_CHARS, ">"},
        {"fpl/", "Route: coast.fpl", SYS_CARD_NAME_BAD_CHARS, ":"},
        {"fpl/", "a<b>c<d|e?.fpl", SYS_CARD_NAME_BAD_CHARS, "<>|?"},
        {"fpl/", "say \"hi\"\t*.fpl", SYS_CARD_NAME_BAD_CHARS, "\"\t*"},
        {"fpl/", "back\\slash.fpl", SYS_CARD_NAME_BAD_CHARS, "\\"},
        {"fpl/", "aux.fpl", SYS_CARD_NAME_RESERVED, ""},
        {"", "CON", SYS_CARD_NAME_RESERVED, ""},
        {"", "lpt1.txt", SYS_CARD_NAME_RESERVED, ""},
        {"", "lpt0.txt", SYS_CARD_NAME_OK, ""},
        {"", "auxiliary.fpl", SYS_CARD_NAME_OK, ""},
        {"", "bad\xFF.fpl", SYS_CARD_NAME_NOT_TEXT, ""},
        {"", "...", SYS_CARD_NAME_NOT_TEXT, ""},
        {"", "plan.fpl. ", SYS_CARD_NAME_OK, ""},
        {std::string(40, 'd') + "/" + std::string(40, 'e') + "/", std::string(40, 'f'), SYS_CARD_NAME_PATH_TOO_LONG,
         ""},
        {std::string(40, 'd') + "/" + std::string(40, 'e') + "/", std::string(34, 'f'), SYS_CARD_NAME_OK, ""},
        {std::string(40, 'd') + "/" + std::string(40, 'e') + "/", std::string(35, 'f'), SYS_CARD_NAME_PATH_TOO_LONG,
         ""},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.folder + c.name);
        char bad[64] = "untouched";
        EXPECT_EQ(SYS_card_name_check(c.folder.c_str(), c.name.c_str(), bad, sizeof bad), c.verdict);
        EXPECT_EQ(std::string(bad), c.bad);
    }
    // A list cut short holds whole characters only.
    char small[3];
    EXPECT_EQ(SYS_card_name_check("", "a:b\xC2\xA0*?.fpl", small, sizeof small), SYS_CARD_NAME_BAD_CHARS);
    EXPECT_EQ(std::string(small), ":*");
    EXPECT_EQ(SYS_card_name_check("", "a:b.fpl", nullptr, 0), SYS_CARD_NAME_BAD_CHARS);

    EXPECT_TRUE(SYS_card_names_clash("Plan.fpl", "plan.FPL"));
    EXPECT_TRUE(SYS_card_names_clash("Plan.fpl", "plan.fpl. "));
    EXPECT_FALSE(SYS_card_names_clash("Plan.fpl", "Plan2.fpl"));
    EXPECT_FALSE(SYS_card_names_clash("\xC3\x84.fpl", "\xC3\xA4.fpl")) << "only ASCII letters fold";
}

TEST_F(CardBuild, ARootWithMoreEntriesThanTheFixedRootHoldsIsReportedBeforeTheBuild) {
    // Names of two entries each: 256 fill the 512 entries of the root.
    for (int i = 0; i < 257; i++)
        Put("plan " + std::to_string(1000 + i) + ".fpl", 1);
    EXPECT_EQ(Build(), SYS_INTEGRITY_REFUSED);
    EXPECT_TRUE(DebugContains("needs 514 directory entries on the card, 512 fit"));
    ExpectImageUntouched();
}

TEST_F(CardBuild, ARootOfExactly512EntriesIsBuilt) {
    for (int i = 0; i < 256; i++)
        Put("plan " + std::to_string(1000 + i) + ".fpl", 1);
    EXPECT_EQ(Build(), SYS_INTEGRITY_DONE);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// A host file whose length is not what it delivers (a file of /proc
// reports 0 bytes and has more) fails the build instead of being cut.
TEST_F(CardBuild, AHostFileThatIsNotReadWholeFailsTheBuild) {
    Put("first.fpl", 10);
    fs::create_symlink("/proc/self/status", fs::path(work_->Root()) / "status.txt");
    EXPECT_EQ(Build(), SYS_INTEGRITY_HOST_READ);
    EXPECT_TRUE(DebugContains("status.txt: changed while it was copied"));
}

// A file that became a pipe after the scan fails its copy at once instead
// of holding the build for good.
TEST_F(CardBuild, AFileThatIsNoLongerAFileFailsTheBuild) {
    Put("fpl/KSEA-KPDX.fpl", 10);
    ASSERT_EQ(PrepareAndMount(), 0);
    const std::string path = work_->Root() + "fpl/KSEA-KPDX.fpl";
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(FillAndRelease(), SYS_INTEGRITY_HOST_READ);
    EXPECT_TRUE(DebugContains("KSEA-KPDX.fpl: no longer a file"));
}

TEST_F(CardBuild, AMissingHostFolderEndsWith73) {
    fs::remove_all(work_->Root());
    EXPECT_EQ(Build(), SYS_INTEGRITY_NO_FOLDER);
    EXPECT_TRUE(DebugContains("not a folder that can be read"));
}

// Writes that do not reach the image file, at any time of the build, fail
// it even when the copy itself went through: the image file cannot be
// written, for the host's reason, told once.
TEST_F(CardBuild, AnImageWriteThatFailedFailsTheBuild) {
    Put("fpl/KSEA-KPDX.fpl", 20000);
    ASSERT_EQ(PrepareAndMount(), 0);
    int32_t status = -1;
    {
        hwmtest::WriteLimit limit(8192);  // the boot sector is out; nothing else gets there
        status = FillAndRelease();
    }
    EXPECT_EQ(status, SYS_INTEGRITY_NO_IMAGE);
    EXPECT_EQ(DebugCount("card build: "), 1u);
    EXPECT_TRUE(DebugContains("card build: " + work_->Image() + ": File too large\n"));
    EXPECT_EQ(hwmtest::ReadFile(work_->Image()), Earlier());
}

class SmallCardBuild : public CardBuild {
protected:
    uint32_t ImageSize() const override { return 64u << 10; }
};

TEST_F(SmallCardBuild, AFolderLargerThanTheCardEndsWith77) {
    Put("big.bin", 100000);
    EXPECT_EQ(Build(), SYS_INTEGRITY_CARD_FULL);
    EXPECT_TRUE(DebugContains("big.bin: the card is full"));
    ExpectImageUntouched();
}

class TinyCardBuild : public CardBuild {
protected:
    uint32_t ImageSize() const override { return 4096; }
};

TEST_F(TinyCardBuild, AnImageThatCannotBeMountedEndsWith71) {
    Put("a.fpl", 3);
    EXPECT_EQ(Build(), SYS_INTEGRITY_NOT_MOUNTED);
    EXPECT_TRUE(DebugContains("the card image cannot be mounted"));
    ExpectImageUntouched();
}

// The image is written beside the one an earlier build left, unnamed or,
// on a host without unnamed files, under a hidden name: a build stopped on
// its way (the process ends) or one that fails leaves the earlier image as
// it was, and a whole build takes its place.
class StagedCardBuild : public CardBuild, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        HWM_host_file_set_unnamed(GetParam());
        CardBuild::SetUp();
    }
    void TearDown() override {
        CardBuild::TearDown();
        HWM_host_file_set_unnamed(1);
    }
};

TEST_P(StagedCardBuild, AStoppedBuildLeavesTheEarlierImageAndAWholeOneTakesItsPlace) {
    Put("fpl/KSEA-KPDX.fpl", 20000);
    ASSERT_EQ(PrepareAndMount(), 0);
    Sync();
    EXPECT_EQ(hwmtest::ReadFile(work_->Image()), Earlier()) << "formatted and written out, not yet whole";
    EXPECT_EQ(FillAndRelease(), SYS_INTEGRITY_DONE);
    EXPECT_EQ(Entries(), Ended());
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_EQ(hwmtest::ReadFile(Extract() + "/fpl/KSEA-KPDX.fpl"), hwmtest::Pattern(20000, 1));
}

TEST_P(StagedCardBuild, AFailedBuildLeavesTheEarlierImageAndNothingBeside) {
    Put("con.fpl", 3);
    EXPECT_EQ(Build(), SYS_INTEGRITY_REFUSED);
    ExpectImageUntouched();
}

INSTANTIATE_TEST_SUITE_P(UnnamedOrHidden, StagedCardBuild, ::testing::Values(1, 0));

// An image file named where the build cannot make it is told by its name
// and the reason, before anything is written (no failed check on the way);
// nothing appears where it was named.
struct OutputCase {
    const char* id;
    const char* name;   // below the work folder; "<elsewhere>" outside it
    const char* reason;
    bool as_user;       // root may write anywhere
};

class OutputCardBuild : public CardBuild, public ::testing::WithParamInterface<OutputCase> {
protected:
    void PrepareWorkFolder() override {
        const fs::path work = work_->Path();
        fs::create_directories(work / "folder.img");
        fs::create_directories(work / "locked");
        fs::permissions(work / "locked", fs::perms(0555));
        std::ofstream(work / "locked.img") << "earlier";
        fs::permissions(work / "locked.img", fs::perms(0444));
        fs::create_symlink(work / "locked.img", work / "link.img");
        fs::create_directories(Elsewhere());
        const std::string name = GetParam().name;
        out_ = name == "<elsewhere>" ? Elsewhere() + "/card.img"
               : name == "<long>"    ? work_->Path() + "/" + LongFolders() + "card.img"
                                     : work_->Path() + "/" + name;
        work_->SetImage(out_);
    }
    void TearDown() override {
        fs::permissions(work_->Path() + "/locked", fs::perms::owner_all);
        fs::remove_all(Elsewhere());
        CardBuild::TearDown();
    }
    std::string Elsewhere() const { return work_->Path() + "_elsewhere"; }
    // Folders whose names make a path longer than the host takes.
    static std::string LongFolders() {
        std::string folders;
        while (folders.size() <= PATH_MAX)
            folders += std::string(200, 'd') + "/";
        return folders;
    }
    std::string out_;
};

TEST_P(OutputCardBuild, IsToldByItsNameAndReason) {
    if (GetParam().as_user && geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    Put("fpl/KSEA-KPDX.fpl", 10);
    EXPECT_EQ(Build(), SYS_INTEGRITY_NO_IMAGE);
    std::string reason = GetParam().reason;
    if (reason.empty())
        reason = "not in " + work_->Path() + " (the folder that holds " + work_->Root() + ") or a folder below it";
    EXPECT_TRUE(DebugContains("card build: " + out_ + ": " + reason + "\n")) << reason;
    EXPECT_FALSE(fs::exists(Elsewhere() + "/card.img"));
    EXPECT_FALSE(fs::exists(work_->Path() + "/missing"));
    EXPECT_TRUE(fs::is_empty(work_->Path() + "/folder.img"));
    EXPECT_TRUE(fs::is_empty(work_->Path() + "/locked"));
    EXPECT_EQ(hwmtest::FileSize(work_->Path() + "/locked.img"), 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Where, OutputCardBuild,
    ::testing::Values(OutputCase{"MissingFolder", "missing/card.img", "No such file or directory", false},
                      OutputCase{"Folder", "folder.img", "a folder, not a file", false},
                      OutputCase{"OutsideTheWorkFolder", "<elsewhere>", "", false},
                      OutputCase{"Link", "link.img", "a symbolic link, which the build does not follow", false},
                      OutputCase{"PathTooLong", "<long>",
                                 "a name too long for the host (it takes paths of up to 4095 bytes, file names of "
                                 "up to 255)",
                                 false},
                      OutputCase{"ReadOnlyFolder", "locked/card.img", "Permission denied", true},
                      OutputCase{"ReadOnlyFile", "locked.img", "Permission denied", true}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.id); });

// An image file inside the host folder is not copied onto the card.
class InsideCardBuild : public CardBuild {
protected:
    void PrepareWorkFolder() override {
        work_->SetImage(work_->Root() + "card.img");
        CardBuild::PrepareWorkFolder();
    }
};

TEST_F(InsideCardBuild, TheImageFileIsLeftOutOfTheCard) {
    Put("fpl/KSEA-KPDX.fpl", 10);
    EXPECT_EQ(Build(), SYS_INTEGRITY_DONE);
    EXPECT_EQ(Files(Extract()), (std::vector<std::pair<std::string, uintmax_t>>{{"fpl", 0}, {"fpl/KSEA-KPDX.fpl", 10}}));
}

}  // namespace
