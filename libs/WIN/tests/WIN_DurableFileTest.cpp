// Replacing a file durably: the new file reaches the disk before it takes the
// old one's place and its name after; a failure or a drop keeps the old file
// and leaves nothing beside it.
#include "TEST_Users.h"
#include "WIN_DurableFile.h"
#include "WIN_SyncProbe.h"
#include "WIN_TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Another writer's clean-up racing a writer's new file: armed for one
// writer thread, at that thread's first lock of a temporary file of
// "map.img" the clean-up starts in a thread of its own, and the writer's
// lock waits until the clean-up has either locked that file (and then
// holds it until the writer's lock has been tried, and the writer waits for
// the clean-up's end) or ended.
struct CleanUpRace_t {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    std::thread::id writer;
    std::thread::id cleaner;
    bool writerSeen = false;
    bool cleanerHolds = false;
    bool cleanerDone = false;
    bool writerTried = false;
    std::function<void()> startCleanUp;
};

CleanUpRace_t g_race;

bool IsNewMapFile(int fd) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    const std::string text(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return text.find("/.map.img.") != std::string::npos && text.ends_with(".part");
}

}  // namespace

// Every flock of this test program goes through here to the kernel.
extern "C" int flock(int fd, int operation) {
    CleanUpRace_t& race = g_race;
    const std::thread::id self = std::this_thread::get_id();
    bool writerFirst = false;
    bool cleaner = false;
    {
        const std::lock_guard<std::mutex> hold(race.lock);
        if (race.armed && IsNewMapFile(fd)) {
            writerFirst = self == race.writer && !race.writerSeen;
            race.writerSeen = race.writerSeen || writerFirst;
            cleaner = self == race.cleaner;
        }
    }
    if (writerFirst) {
        race.startCleanUp();
        std::unique_lock<std::mutex> hold(race.lock);
        race.changed.wait(hold, [&] { return race.cleanerHolds || race.cleanerDone; });
    }
    const int result = static_cast<int>(::syscall(SYS_flock, fd, operation));
    const int error = errno;
    if (writerFirst) {
        std::unique_lock<std::mutex> hold(race.lock);
        race.writerTried = true;
        race.changed.notify_all();
        // A clean-up that holds the file has taken it for a left one: the
        // writer goes on once it has done with it, so that its removal
        // never comes after the writer's rename by chance.
        race.changed.wait(hold, [&] { return !race.cleanerHolds || race.cleanerDone; });
    }
    if (cleaner && result == 0) {
        std::unique_lock<std::mutex> hold(race.lock);
        race.cleanerHolds = true;
        race.changed.notify_all();
        race.changed.wait(hold, [&] { return race.writerTried; });
    }
    errno = error;
    return result;
}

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

// A target that writers of other runs share (a file on a user's drive): a
// writer killed before its end leaves its temporary file, and the next
// writer of the target removes every such file nobody holds - a killed
// writer's, a file of an old writer that never locked - while a live
// writer's and other names' files stay.
TEST(DurableFile, AWriterOfASharedTargetFirstRemovesWhatGoneWritersLeft) {
    const wintest::ScratchFolder_t folder;
    const int dir = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        win::DurableFile_t file;
        if (file.CreateInShared(dir, "userdata.gpx") == 0 && file.Write("partial", 7) == 0) {
            ::kill(::getpid(), SIGKILL);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string unlocked = ".userdata.gpx.17.3.part";
    const std::vector<std::string> others = {".other.gpx.17.3.part", ".userdata.gpx.notes.part",
                                             "userdata.gpx.17.3.part"};
    for (const std::string& name : others) {
        WriteWholeFile(folder / name, "other");
    }
    std::vector<std::string> before = Entries(folder.Path());
    ASSERT_EQ(before.size(), 4u) << "the killed writer's file";
    WriteWholeFile(folder / unlocked, "old");

    win::DurableFile_t live;
    ASSERT_EQ(live.CreateInShared(dir, "userdata.gpx"), 0);
    std::vector<std::string> kept = others;
    kept.push_back(live.GetTemporaryPath());
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> entries = Entries(folder.Path());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, kept);

    // The next writer keeps the live one's file; so does the removal alone.
    WriteWholeFile(folder / unlocked, "old");
    win::DurableFile_t next;
    ASSERT_EQ(next.CreateInShared(dir, "userdata.gpx"), 0);
    win::RemoveLeftTemporaries(dir, "userdata.gpx");
    EXPECT_TRUE(std::filesystem::exists(folder / live.GetTemporaryPath()));
    EXPECT_TRUE(std::filesystem::exists(folder / next.GetTemporaryPath()));
    EXPECT_FALSE(std::filesystem::exists(folder / unlocked));
    ASSERT_EQ(next.Write("next", 4), 0);
    ASSERT_EQ(next.Commit(), 0);
    ASSERT_EQ(live.Write("live", 4), 0);
    ASSERT_EQ(live.Commit(), 0);
    EXPECT_EQ(ReadWholeFile(folder / "userdata.gpx"), "live");
    ::close(dir);
}

// Writers of one shared target in several processes at once: each one's
// first step removes what gone writers left, yet no writer ever loses its
// own file to another's removal, from its making to its rename.
TEST(DurableFile, WritersOfASharedTargetSideBySideNeverLoseTheirFiles) {
    const wintest::ScratchFolder_t folder;
    constexpr int Writers = 4;
    constexpr int Rounds = 150;
    std::vector<pid_t> writers;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int dir = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int round = 0; round < Rounds; ++round) {
                win::DurableFile_t file;
                if (dir < 0 || file.CreateInShared(dir, "map.img") != 0 || file.Write("data", 4) != 0 ||
                    file.CommitUnsynced() != 0) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer lost its file";
    }
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"map.img"});
}

// Another writer's clean-up that runs while a writer makes its new file
// never takes that file for a left one: the clean-up either locks it first
// - the writer's own lock then fails, and the writer must not take that
// for its lock and lose its file to the removal - or finds it locked.
TEST(DurableFile, ACleanUpBesideAWriterMakingItsFileLeavesThatFile) {
    const wintest::ScratchFolder_t folder;
    const int dir = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    std::thread cleanUp;
    {
        const std::lock_guard<std::mutex> hold(g_race.lock);
        g_race.armed = true;
        g_race.writerSeen = g_race.cleanerHolds = g_race.cleanerDone = g_race.writerTried = false;
        g_race.writer = std::this_thread::get_id();
        g_race.startCleanUp = [&] {
            cleanUp = std::thread([&] {
                {
                    const std::lock_guard<std::mutex> own(g_race.lock);
                    g_race.cleaner = std::this_thread::get_id();
                }
                win::RemoveLeftTemporaries(dir, "map.img");
                const std::lock_guard<std::mutex> own(g_race.lock);
                g_race.cleanerDone = true;
                g_race.changed.notify_all();
            });
        };
    }
    win::DurableFile_t file;
    const int created = file.CreateInShared(dir, "map.img");
    const int written = created == 0 ? file.Write("data", 4) : -1;
    const int committed = written == 0 ? file.CommitUnsynced() : -1;
    if (cleanUp.joinable()) {
        cleanUp.join();
    }
    {
        const std::lock_guard<std::mutex> hold(g_race.lock);
        EXPECT_TRUE(g_race.writerSeen) << "the writer locked no file of its own";
        g_race.armed = false;
        g_race.startCleanUp = nullptr;
    }
    EXPECT_EQ(created, 0);
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(ReadWholeFile(folder / "map.img"), "data");
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"map.img"});
    ::close(dir);
}

// A folder's lock taken in a process of its own, as the plain user "nobody"
// where the test runs as root, and kept until the object goes: through the
// folder lock itself, and, where that was not held, through an flock on the
// folder opened for reading, as any reader of the folder could try.
testsupport::HoldingProcess_t OtherFolderLock(const std::string& folder) {
    return testsupport::HoldingProcess_t([folder] {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const auto* lock = new win::FolderLock_t(dir, 0);
        if (!lock->IsHeld()) {
            ::flock(dir, LOCK_EX | LOCK_NB);
        }
        return lock->IsHeld();
    });
}

// Another user holding the folder's lock costs a writer of a shared target
// no wait beyond the lock's bound - the clean-up of what gone writers left is
// skipped, the file is written and put in place, and the clean-up is done
// again once the lock is free - but only a user who may write the folder can
// hold it: one who may only read the folder holds nothing and costs nothing.
TEST(DurableFile, OnlyAWriterOfTheFolderCanHoldItsLockAndThatCostsOnlyTheCleanUp) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    const struct {
        const char* other;
        mode_t folderMode;
        bool holds;
    } cases[] = {
        {"another writer", 0777, true},
        {"a reader alone", 0755, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        char pattern[] = "/tmp/skyferry-folder-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string folder = pattern;
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string left = folder + "/.userdata.adm.17.3.part";
        WriteWholeFile(left, "left by a killed send");
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        {
            testsupport::HoldingProcess_t other = OtherFolderLock(folder);
            EXPECT_EQ(other.StepPassed(), c.holds);
            const auto started = std::chrono::steady_clock::now();
            win::DurableFile_t file;
            ASSERT_EQ(file.CreateInShared(dir, "userdata.adm"), 0);
            ASSERT_EQ(file.Write("sent", 4), 0);
            ASSERT_EQ(file.Commit(true), 0);
            win::RemoveLeftTemporaries(dir, "userdata.adm");
            // The bound twice (the creation and the removal), and some room.
            EXPECT_LT(std::chrono::steady_clock::now() - started,
                      std::chrono::milliseconds(2 * win::FolderLock_t::DefaultWait + 1500));
            EXPECT_EQ(ReadWholeFile(folder + "/userdata.adm"), "sent");
            EXPECT_EQ(std::filesystem::exists(left), c.holds);
            const win::FolderLock_t lock(dir, 0);
            EXPECT_EQ(lock.IsHeld(), !c.holds);
            EXPECT_EQ(lock.IsTakenElsewhere(), c.holds);
        }
        win::RemoveLeftTemporaries(dir, "userdata.adm");
        EXPECT_FALSE(std::filesystem::exists(left));
        // The lock's file went with each lock.
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"userdata.adm"});
        ::close(dir);
        std::filesystem::remove_all(folder);
    }
}


}  // namespace
