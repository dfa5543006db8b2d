// Replacing a file durably: the new file reaches the disk before it takes the
// old one's place and its name after; a failure or a drop keeps the old file
// and leaves nothing beside it.
#include "WIN_DurableFile.h"
#include "WIN_SyncProbe.h"
#include "WIN_TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using wintest::ReadWholeFile;
using wintest::WriteWholeFile;

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The probe's calls on the folder and the files in it, in words.
std::vector<std::string> Steps(const win::test::SyncProbe_t& probe, const std::string& folder,
                               const std::string& target) {
    const std::string place = std::filesystem::canonical(folder).string();
    std::vector<std::string> steps;
    for (const win::test::SyncCall_t& call : probe.GetCalls()) {
        if (call.kind == win::test::SyncCall_t::Rename) {
            steps.push_back(call.path == place + "/" + target ? "renamed over the target" : "renamed " + call.path);
        } else if (call.path == place) {
            steps.push_back("folder synced");
        } else if (std::filesystem::path(call.path).parent_path() == place) {
            steps.push_back(call.kind == win::test::SyncCall_t::DataSync ? "data synced" : "file synced");
        }
    }
    return steps;
}

TEST(DurableFile, TheFileReachesTheDiskBeforeTheRenameAndItsNameAfter) {
    const wintest::ScratchFolder_t folder;
    const std::string target = folder / "hive.txt";
    // Form 3, a work file, is only renamed over the target.
    for (const int form : {0, 1, 2, 3}) {
        SCOPED_TRACE(form);
        WriteWholeFile(target, "old");
        win::test::SyncProbe_t probe;
        if (form != 2) {
            win::DurableFile_t file;
            ASSERT_EQ(file.Create(target), 0);
            ASSERT_EQ(file.Write("new", 3), 0);
            EXPECT_EQ(form == 3 ? file.CommitUnsynced() : file.Commit(form == 1), 0);
        } else {
            // Another writer's temporary file.
            WriteWholeFile(folder / "hive.txt.partial", "new");
            EXPECT_EQ(win::CommitDurably(folder / "hive.txt.partial", target), 0);
        }
        EXPECT_EQ(ReadWholeFile(target), "new");
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"hive.txt"});
        const std::vector<std::string> steps =
            form == 3 ? std::vector<std::string>{"renamed over the target"}
                      : std::vector<std::string>{form == 1 ? "data synced" : "file synced", "renamed over the target",
                                                 "folder synced"};
        EXPECT_EQ(Steps(probe, folder.Path(), "hive.txt"), steps);
    }
}

TEST(DurableFile, AWriterThatPatchesItsFileReadsItBackOnlyWhenItAsked) {
    const wintest::ScratchFolder_t folder;
    const std::string target = folder / "index.bin";
    char byte = 0;
    {
        win::DurableFile_t file;
        ASSERT_EQ(file.Create(target, 0600), 0);
        ASSERT_EQ(file.Write("abc", 3), 0);
        EXPECT_EQ(::pread(file.GetDescriptor(), &byte, 1, 1), -1);
    }
    win::DurableFile_t file;
    ASSERT_EQ(file.Create(target, 0600, O_RDWR), 0);
    ASSERT_EQ(file.Write("abc", 3), 0);
    ASSERT_EQ(::pread(file.GetDescriptor(), &byte, 1, 1), 1);
    EXPECT_EQ(byte, 'b');
    EXPECT_EQ(file.Commit(), 0);
    EXPECT_EQ(ReadWholeFile(target), "abc");
}

TEST(DurableFile, AFailureOrADropKeepsTheOldFileAndLeavesNothingBeside) {
    const wintest::ScratchFolder_t folder;
    const std::string target = folder / "hive.txt";
    const std::string place = std::filesystem::canonical(folder.Path()).string() + "/";
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "the sync failed");
        WriteWholeFile(target, "old");
        {
            win::test::SyncProbe_t probe;
            probe.FailSyncs(EIO);
            win::DurableFile_t file;
            ASSERT_EQ(file.Create(target), 0);
            ASSERT_EQ(file.Write("new", 3), 0);
            if (!drop) {
                EXPECT_EQ(file.Commit(), EIO);
                EXPECT_FALSE(file.IsOpen());
            }
        }
        EXPECT_EQ(ReadWholeFile(target), "old");
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"hive.txt"});
        for (const std::string& open : win::test::OpenDescriptorPaths()) {
            EXPECT_NE(open.rfind(place, 0), 0u) << open;
        }
    }
}

}  // namespace
