// The device's hold: one transfer at a time, whatever holds it - another
// process, another thread, an earlier transfer of the same thread - but a
// thread's own transfer that opens the device again; and a hold file that
// every user who may write the device's folder can lock and no one else can.
#include "TEST_Users.h"
#include "WIN_DeviceHold.h"
#include "WIN_TestSupport.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

using State_t = win::DeviceHold_t::State_t;
using Mode_t = win::DeviceHold_t::Mode_t;

constexpr char kFile[] = "vrlx1300-0.lock";

State_t Try(const std::string& folder, Mode_t mode = Mode_t::Take) {
    return win::DeviceHold_t(folder, kFile, mode).GetState();
}

State_t InAnotherThread(const std::string& folder, Mode_t mode) {
    return std::async(std::launch::async, [&] { return Try(folder, mode); }).get();
}

// The state another process finds (as its exit status).
int InAnotherProcess(const std::string& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(static_cast<int>(Try(folder)));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DeviceHold, ASecondHoldIsRefusedWhereverItComesFromButInItsOwnTransfer) {
    const wintest::ScratchFolder_t folder;
    std::optional<win::DeviceHold_t> first(std::in_place, folder.Path(), kFile);
    ASSERT_EQ(first->GetState(), State_t::Held);
    const struct {
        const char* who;
        std::function<int()> tries;
        State_t finds;
    } cases[] = {
        {"another process", [&] { return InAnotherProcess(folder.Path()); }, State_t::InUse},
        {"another thread", [&] { return static_cast<int>(InAnotherThread(folder.Path(), Mode_t::Take)); },
         State_t::InUse},
        {"another thread joining", [&] { return static_cast<int>(InAnotherThread(folder.Path(), Mode_t::Join)); },
         State_t::InUse},
        {"another transfer of this thread", [&] { return static_cast<int>(Try(folder.Path())); }, State_t::InUse},
        {"this thread's transfer, joining", [&] { return static_cast<int>(Try(folder.Path(), Mode_t::Join)); },
         State_t::Held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(c.tries(), static_cast<int>(c.finds));
    }
    // A joined hold keeps the device held after the transfer's own goes.
    std::optional<win::DeviceHold_t> joined(std::in_place, folder.Path(), kFile, Mode_t::Join);
    ASSERT_TRUE(joined->IsHeld());
    first.reset();
    EXPECT_EQ(InAnotherProcess(folder.Path()), static_cast<int>(State_t::InUse));
    joined.reset();
    EXPECT_EQ(InAnotherProcess(folder.Path()), static_cast<int>(State_t::Held));
    EXPECT_EQ(Try(folder.Path()), State_t::Held);
}

// The hold file opens for reading and writing to exactly the classes of
// user that may write the folder, whatever the umask: as root, the user
// "nobody" holds a device of a folder it may write (and finds it in use
// while root holds it), and is refused one of a folder it may only read -
// also where an older file there would let it read.
TEST(DeviceHold, TheHoldFileOpensForTheUsersWhoMayWriteTheFolderAlone) {
    char pattern[] = "/tmp/skyferry-device-hold-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    uid_t nobody = 0;
    gid_t nogroup = 0;
    const bool otherUser = ::geteuid() == 0 && testsupport::NobodyIds(nobody, nogroup) &&
                           testsupport::ReachableByEveryone(base);
    const struct {
        const char* folder;
        mode_t mode;
        bool groupIsNobodys;
        mode_t oldFile;  // a file of this user there already (0: none)
        mode_t file;
        bool nobodyMayHold;
    } cases[] = {
        {"the user's alone", 0700, false, 0, 0600, false},
        {"read by all", 0755, false, 0, 0600, false},
        {"read by all, an old file read by all", 0755, false, 0644, 0600, false},
        {"written by its group", 0770, true, 0, 0660, true},
        {"written by all", 0777, false, 0, 0666, true},
        {"shared and sticky", 01777, false, 0, 0666, true},
    };
    const mode_t umask = ::umask(077);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = base + "/" + std::to_string(&c - cases);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        if (c.groupIsNobodys && ::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 0, nogroup), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.oldFile != 0) {
            wintest::WriteWholeFile(folder + "/" + kFile, "");
            ASSERT_EQ(::chmod((folder + "/" + kFile).c_str(), c.oldFile), 0);
        }
        std::optional<win::DeviceHold_t> held(std::in_place, folder, kFile);
        ASSERT_TRUE(held->IsHeld());
        struct stat file {};
        ASSERT_EQ(::stat((folder + "/" + kFile).c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 07777, c.file);
        if (!otherUser) {
            continue;
        }
        const auto nobodyFinds = [&] {
            return testsupport::AsNobody([&] { return static_cast<int>(Try(folder)); });
        };
        EXPECT_EQ(nobodyFinds(), static_cast<int>(c.nobodyMayHold ? State_t::InUse : State_t::Refused));
        held.reset();
        EXPECT_EQ(nobodyFinds(), static_cast<int>(c.nobodyMayHold ? State_t::Held : State_t::Refused));
    }
    ::umask(umask);
    std::filesystem::remove_all(base);
}

// What another user put where the hold file goes in a folder every user may
// write (as /run/lock is) - a link, a folder, a special file, a file closed
// to others - is nobody's hold: the device is told as held by nothing any
// transfer can hold, with what stands there and whose it is, never as in
// use by another transfer, nor as a folder this user may not write.
TEST(DeviceHold, WhatAnotherUserPutInTheHoldFilesPlaceIsToldWithWhatItIsAndWhose) {
    uid_t nobody = 0;
    gid_t nogroup = 0;
    if (::geteuid() != 0 || !testsupport::NobodyIds(nobody, nogroup)) {
        GTEST_SKIP() << "two users need root";
    }
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    using Kind_t = win::DeviceHold_t::Planted_t::Kind_t;
    const struct {
        const char* what;
        bool plantedByNobody;  // else by root, found by nobody
        std::function<int(const std::string&)> plant;
        Kind_t kind;
        const wchar_t* words;
    } cases[] = {
        {"a link", true, [](const std::string& at) { return ::symlink("/etc/passwd", at.c_str()); }, Kind_t::Link,
         L"a symbolic link"},
        {"a folder", true, [](const std::string& at) { return ::mkdir(at.c_str(), 0700); }, Kind_t::Folder,
         L"a folder"},
        {"a pipe", true, [](const std::string& at) { return ::mkfifo(at.c_str(), 0600); }, Kind_t::Special,
         L"a special file"},
        {"a closed file", false,
         [](const std::string& at) {
             const int fd = ::open(at.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
             return fd < 0 ? -1 : ::close(fd);
         },
         Kind_t::ClosedFile, L"a file that you may not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char pattern[] = "/tmp/skyferry-planted-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string folder = pattern;
        const struct Removed_t {
            std::string folder;
            ~Removed_t() { std::filesystem::remove_all(folder); }
        } removed{folder};
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        const std::string file = folder + "/" + kFile;
        if (c.plantedByNobody) {
            ASSERT_EQ(testsupport::AsNobody([&] { return c.plant(file) == 0 ? 0 : 1; }), 0);
        } else {
            ASSERT_EQ(c.plant(file), 0);
        }
        const auto finds = [&](win::DeviceHold_t::Planted_t& planted) {
            const win::DeviceHold_t hold(folder, kFile);
            planted = hold.GetPlanted();
            return hold.GetState();
        };
        win::DeviceHold_t::Planted_t planted;
        if (c.plantedByNobody) {
            ASSERT_EQ(finds(planted), State_t::Planted);
            EXPECT_EQ(planted.kind, c.kind);
            EXPECT_EQ(planted.owner, nobody);
            EXPECT_EQ(planted.path, file);
            EXPECT_EQ(win::PlantedHoldText(L"The card programmer", planted),
                      L"The card programmer cannot be reserved for this transfer: in the place of its hold file " +
                          std::wstring(file.begin(), file.end()) + L" stands " + c.words + L" of the user " +
                          testsupport::UserWords(nobody) +
                          L", which no transfer can hold.\nPlease ask that user or the administrator to remove "
                          L"it, then try again.");
        } else {
            // As nobody, told what root's file is, by the exit status.
            EXPECT_EQ(testsupport::AsNobody([&] {
                          const State_t state = finds(planted);
                          return state == State_t::Planted && planted.kind == c.kind && planted.owner == 0 ? 0 : 1;
                      }),
                      0);
        }
    }
}

}  // namespace
