// unity: alone (file-local names that another source of its target defines too)
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "TEST_Users.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_Library.h"
#include "WIN_MappedFile.h"
#include "WIN_MappedFileView.h"
#include "WIN_SmartTempFile.h"
#include "WIN_TestSupport.h"
#include "WIN_Utilities.h"
#include "impl/WIN_Folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

namespace {

std::wstring W(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, false); }

template <typename F>
std::uint32_t CodeOf(F&& f) {
    try {
        f();
    } catch (const win::Error_t& e) {
        return e.GetCode();
    }
    return win::ErrorSuccess;
}

TEST(File, WritesReadsAndTruncates) {
    const wintest::ScratchFolder_t folder;
    const std::wstring path = W(folder / "data.bin");
    {
        win::File_t file(path, win::GenericRead | win::GenericWrite, win::CreateNew);
        EXPECT_EQ(file.Write("hello world", 11), 11u);
        EXPECT_EQ(file.GetSize(), 11u);
        file.Flush();
    }
    win::File_t file(path, win::GenericRead, win::OpenExisting);
    char buffer[32] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 11u);  // fewer only at the end
    EXPECT_STREQ(buffer, "hello world");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    EXPECT_THROW(file.Write("x", 1), glo::Assert_t);
    EXPECT_THROW(file.Flush(), glo::Assert_t);
    file.Close();
    file.Close();  // closing twice is harmless

    win::File_t rewrite(path, win::GenericWrite, win::OpenExisting);
    rewrite.Truncate();
    EXPECT_EQ(rewrite.GetSize(), 0u);
}

TEST(File, OpenFailuresCarryCodeAndPath) {
    const wintest::ScratchFolder_t folder;
    const std::wstring path = W(folder / "there");
    win::File_t(path, win::GenericWrite, win::CreateAlways).Write("1", 1);

    const struct {
        std::wstring path;
        std::uint32_t creation;
        std::uint32_t code;
    } cases[] = {
        {path, win::CreateNew, win::ErrorFileExists},
        {W(folder / "missing"), win::OpenExisting, win::ErrorFileNotFound},
        {W(folder.Path()), win::OpenExisting, win::ErrorAccessDenied},  // a folder is no file
    };
    for (const auto& c : cases) {
        try {
            win::File_t(c.path, win::GenericRead, c.creation);
            ADD_FAILURE() << "opened";
        } catch (const win::FileError_t& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_NE(e.GetMessage().find(L"Path: " + c.path), std::wstring::npos);
        }
    }
}

// A write the disk cannot take names the file it was for (a full disk:
// /dev/full), as a read of a file that cannot be read does (a folder).
TEST(File, FailuresOfAnOpenFileCarryCodeAndPath) {
    try {
        win::File_t full(L"/dev/full", win::GenericWrite, win::OpenExisting);
        full.Write("1", 1);
        ADD_FAILURE() << "written";
    } catch (const win::FileError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorDiskFull);
        EXPECT_NE(e.GetMessage().find(L"Path: /dev/full"), std::wstring::npos) << e.GetMessage().size();
    }
}

TEST(File, AnOpenThatSharesNothingHoldsTheFileAlone) {
    const wintest::ScratchFolder_t folder;
    const std::wstring path = W(folder / "log.xml");
    win::File_t(path, win::GenericWrite, win::CreateAlways).Write("keep", 4);
    {
        win::File_t alone(path, win::GenericRead | win::GenericWrite, win::OpenExisting, win::FileAttributeNormal,
                          win::FileShareNone);
        EXPECT_EQ(CodeOf([&] { win::File_t(path, win::GenericRead, win::OpenExisting); }), win::ErrorSharingViolation);
        // A refused open that would have emptied the file leaves it alone.
        EXPECT_EQ(CodeOf([&] { win::File_t(path, win::GenericWrite, win::CreateAlways); }), win::ErrorSharingViolation);
        EXPECT_EQ(alone.GetSize(), 4u);
    }
    win::File_t reader(path, win::GenericRead, win::OpenExisting, win::FileAttributeNormal, win::FileShareRead);
    EXPECT_NO_THROW(win::File_t(path, win::GenericRead, win::OpenExisting));
    EXPECT_EQ(CodeOf([&] {
                  win::File_t(path, win::GenericWrite, win::OpenExisting, win::FileAttributeNormal, win::FileShareNone);
              }),
              win::ErrorSharingViolation);
}

std::set<std::wstring> Names(const std::wstring& pattern) {
    std::set<std::wstring> names;
    for (win::FoundFile_t found(pattern); found.IsFound(); found.FindNext()) {
        names.insert(found.GetName());
    }
    return names;
}

TEST(FoundFile, PatternsAndTheFolderItself) {
    const wintest::ScratchFolder_t folder;
    wintest::WriteWholeFile(folder / "a.fpl", "12345");
    wintest::WriteWholeFile(folder / "B.FPL", "");
    wintest::WriteWholeFile(folder / "readme", "");
    std::filesystem::create_directory(folder / "sub");
    const std::wstring base = W(folder.Path()) + L"/";

    EXPECT_EQ(Names(base + L"*.fpl"), (std::set<std::wstring>{L"a.fpl", L"B.FPL"}));
    EXPECT_EQ(Names(base + L"*"), (std::set<std::wstring>{L".", L"..", L"a.fpl", L"B.FPL", L"readme", L"sub"}));
    EXPECT_EQ(Names(base + L"*.*"), Names(base + L"*"));
    EXPECT_EQ(Names(base + L"?.fpl"), (std::set<std::wstring>{L"a.fpl", L"B.FPL"}));
    EXPECT_TRUE(Names(base + L"*.xml").empty());
    EXPECT_TRUE(Names(base + L"nothing/*").empty());
    EXPECT_TRUE(Names(L"").empty());

    win::FoundFile_t file(base + L"a.fpl");
    ASSERT_TRUE(file.IsFound());
    EXPECT_EQ(file.GetSize(), 5u);
    EXPECT_FALSE(file.IsDirectory());
    struct stat info {};
    ASSERT_EQ(::stat((folder / "a.fpl").c_str(), &info), 0);
    EXPECT_EQ(file.GetLastWriteTime().GetTime(), info.st_mtim.tv_sec);
    file.FindNext();
    EXPECT_FALSE(file.IsFound());
    EXPECT_THROW(file.FindNext(), glo::Assert_t);  // the search has ended
    EXPECT_THROW(file.GetName(), glo::Assert_t);

    // A folder path ending in a separator finds the folder's own entry.
    win::FoundFile_t self(base + L"sub/");
    ASSERT_TRUE(self.IsFound());
    EXPECT_EQ(self.GetName(), L"sub");
    EXPECT_TRUE(self.IsDirectory());
    EXPECT_THROW(win::FoundFile_t().FindNext(), glo::Assert_t);
}

TEST(Folders, EnsureAndCreateDirectories) {
    const wintest::ScratchFolder_t folder;
    const std::wstring base = W(folder.Path()) + L"/";
    EXPECT_TRUE(win::EnsureDirectory(base + L"one/"));
    EXPECT_FALSE(win::EnsureDirectory(base + L"one/"));
    EXPECT_TRUE(win::CreateDirectories(base + L"a/b/c/"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b/c"));
    EXPECT_FALSE(win::CreateDirectories(base + L"a/b/c/"));
    EXPECT_TRUE(win::CreateDirectories(base + L"a/b/d/leaf"));  // the last component is no folder
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b/d"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a/b/d/leaf"));
    EXPECT_THROW(win::EnsureDirectory(L""), glo::Assert_t);

    // A file where a folder should be is the user's: reported, never deleted.
    wintest::WriteWholeFile(folder / "taken", "user data");
    EXPECT_EQ(CodeOf([&] { win::EnsureDirectory(base + L"taken/"); }), win::ErrorAlreadyExists);
    EXPECT_EQ(CodeOf([&] { win::CreateDirectories(base + L"taken/x/"); }), win::ErrorAlreadyExists);
    EXPECT_EQ(wintest::ReadWholeFile(folder / "taken"), "user data");
}

TEST(Folders, VolumeRoots) {
    EXPECT_TRUE(win::IsRootPath(L"/"));
    EXPECT_TRUE(win::IsRootPath(L"/proc/"));  // a mounted file system
    EXPECT_TRUE(win::EnsureDirectory(L"/proc/"));  // a root counts as created
    const wintest::ScratchFolder_t folder;
    EXPECT_FALSE(win::IsRootPath(W(folder.Path()) + L"/"));
    EXPECT_FALSE(win::IsRootPath(W(folder / "missing")));
    EXPECT_THROW(win::IsRootPath(L""), glo::Assert_t);
}

TEST(Folders, TemporaryFoldersArePrivate) {
    const std::wstring temp = win::GetTempFolder();
    EXPECT_EQ(temp, W(std::getenv("TMPDIR")) + L"/");
    // The tests' runtime folder is the process's own.
    const std::wstring program = win::GetProgramTempFolder();
    EXPECT_EQ(program, W(std::getenv("XDG_RUNTIME_DIR")) + L"/Skyferry/");
    // Bulky work files go to disk, not to the runtime folder in memory.
    const std::wstring work = win::GetProgramWorkFolder();
    EXPECT_EQ(work, temp + L"Skyferry-" + std::to_wstring(::geteuid()) + L"/");
    for (const std::wstring& folder : {program, work}) {
        struct stat info {};
        ASSERT_EQ(::stat(glo::WideToNarrow(folder, glo::Utf8CodePage).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

// Each user's folder has a name of its own: in the runtime folder when that
// is the user's, else with the user id in the shared temporary folder.
TEST(Folders, ProgramTempFolderIsTheUsersOwnByName) {
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::wstring shared = win::GetTempFolder() + L"Skyferry-" + std::to_wstring(::geteuid()) + L"/";
    const wintest::ScratchFolder_t folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0700), 0);
    const struct {
        const char* what;
        std::optional<std::string> runtime;
        std::wstring expected;
    } cases[] = {
        {"runtime folder", runtime, W(runtime) + L"/Skyferry/"},
        {"another runtime folder", folder.Path() + "/", W(folder.Path()) + L"/Skyferry/"},
        {"no runtime folder", std::nullopt, shared},
        {"relative", std::string("run"), shared},
        {"missing", folder / "missing", shared},
        {"another user's", ::geteuid() == 0 ? folder / "foreign" : std::string("/"), shared},
    };
    ASSERT_EQ(::mkdir((folder / "foreign").c_str(), 0700), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((folder / "foreign").c_str(), 65534, 65534), 0);
    }
    for (const auto& c : cases) {
        if (c.runtime) {
            ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        EXPECT_EQ(win::impl::ProgramTempFolderPath(L"Skyferry"), c.expected) << c.what;
        EXPECT_EQ(win::impl::ProgramWorkFolderPath(L"Skyferry"), shared) << c.what;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// A folder of the user's own that others could enter is closed to them.
TEST(Folders, OwnFolderOpenToOthersIsClosed) {
    const wintest::ScratchFolder_t folder;
    const std::string open = folder / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(win::impl::MakePrivateFolder(W(open + "/")));
    struct stat info {};
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(win::impl::MakePrivateFolder(W(folder / "new/")));
}

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// What a run adds to the program's folders goes when it ends, but for what it
// keeps; a folder goes once empty. A run ended by a kill never reaches its
// end: the next run that finds no other process in the folders clears what
// it left there, but for what it kept (an empty kept folder goes), and takes
// the folders away once empty, though it did not make them.
TEST(Folders, WhatARunMadeGoesWhenItEnds) {
    const wintest::ScratchFolder_t folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0700), 0);
    const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + folder.Path(), "TMPDIR=" + folder / "tmp"};
    const std::string program = folder / "Skyferry";
    const std::string work = folder / ("tmp/Skyferry-" + std::to_string(::geteuid()));
    const std::string output = folder / "output.txt";
    ASSERT_EQ(wintest::HelperProcess_t({"temp-run"}, environment, output).Wait(), 0);
    EXPECT_EQ(wintest::ReadWholeFile(output), program + "/\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(program + "/Kept/report"));
    EXPECT_EQ(NamesIn(program), (std::set<std::string>{".kept", "Kept"}));
    EXPECT_FALSE(std::filesystem::exists(work));

    EXPECT_EQ(wintest::HelperProcess_t({"temp-run", "killed"}, environment, output).Wait(), -1);
    EXPECT_EQ(NamesIn(program), (std::set<std::string>{".kept", "Kept", "KeptEmpty", "made", "tree"}));
    EXPECT_EQ(NamesIn(work), std::set<std::string>{"image.tmp"});
    ASSERT_EQ(wintest::HelperProcess_t({"temp-run", "plain"}, environment, output).Wait(), 0);
    EXPECT_EQ(NamesIn(program), (std::set<std::string>{".kept", "Kept"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(program + "/Kept/report"));
    EXPECT_FALSE(std::filesystem::exists(work));  // empty, though the killed run made it

    // Once nothing kept is left, a run alone takes the folders away when it
    // ends, though an earlier run made them.
    std::filesystem::remove_all(program + "/Kept");
    ASSERT_EQ(wintest::HelperProcess_t({"temp-run", "plain"}, environment, output).Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(program));
    EXPECT_FALSE(std::filesystem::exists(work));
}

// A user's folders may be named in bytes that are no UTF-8 (another
// encoding, or none): the program's folders are made in those very folders,
// never in a look-alike of another name, and files reach them.
TEST(Folders, FoldersNamedInBytesThatAreNoUtf8AreUsedAsNamed) {
    const wintest::ScratchFolder_t folder;
    const std::string uid = std::to_string(::geteuid());
    const struct {
        const char* what;
        std::vector<std::string> made;  // folders the user has
        std::vector<std::string> environment;
        std::string expected[3];  // temporary, work and data folders
    } cases[] = {
        {"TMPDIR and XDG_DATA_HOME",
         {"tmp-\xff"},
         {"TMPDIR=" + folder / "tmp-\xff", "XDG_RUNTIME_DIR=", "XDG_DATA_HOME=" + folder / "data-\xfe\xc3"},
         {folder / ("tmp-\xff/Skyferry-" + uid + "/"), folder / ("tmp-\xff/Skyferry-" + uid + "/"),
          folder / "data-\xfe\xc3/vorlix/Maps/"}},
        {"XDG_RUNTIME_DIR and HOME",
         {"run-\xe9", "tmp"},
         {"TMPDIR=" + folder / "tmp", "XDG_RUNTIME_DIR=" + folder / "run-\xe9", "XDG_DATA_HOME=",
          "HOME=" + folder / "home-\xc0\xaf"},
         {folder / "run-\xe9/Skyferry/", folder / ("tmp/Skyferry-" + uid + "/"),
          folder / "home-\xc0\xaf/.local/share/vorlix/Maps/"}},
    };
    for (const auto& c : cases) {
        for (const std::string& name : c.made) {
            ASSERT_EQ(::mkdir((folder / name).c_str(), 0700), 0) << c.what;
        }
        const std::string output = folder / "output.txt";
        EXPECT_EQ(wintest::HelperProcess_t({"folders"}, c.environment, output).Wait(), 0)
            << c.what << ": " << wintest::ReadWholeFile(output);
        // The helper made a file in each (those of the program's own
        // folders went with the run's end).
        EXPECT_EQ(wintest::ReadWholeFile(output), c.expected[0] + "\n" + c.expected[1] + "\n" + c.expected[2] + "\n")
            << c.what;
        EXPECT_TRUE(std::filesystem::is_regular_file(c.expected[2] + "made")) << c.what;
        for (const std::string& name : NamesIn(folder.Path())) {
            EXPECT_EQ(name.find("\xef\xbf\xbd"), std::string::npos) << c.what << ": " << name;
        }
    }
}

// Only absolute folders are the user's, as the XDG base directory rules say:
// a relative HOME or XDG_CONFIG_HOME would put the settings in whatever
// folder the program runs in. The settings then lie below the home the
// password database gives, and the program's start leaves no relative
// folder variable for the libraries (and programs) that read them anew.
TEST(Folders, OnlyAbsoluteHomeAndConfigFoldersAreTaken) {
    const wintest::ScratchFolder_t folder;
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string home = entry->pw_dir;
    const struct {
        const char* what;
        std::vector<std::string> environment;
        std::string expected;
    } cases[] = {
        {"relative HOME and XDG_CONFIG_HOME",
         {"HOME=home", "XDG_CONFIG_HOME=config", "XDG_DATA_HOME=" + folder / "data", "XDG_RUNTIME_DIR=run"},
         home + "/.config/vorlix/registry/HKEY_CURRENT_USER.txt\nHOME=" + home +
             "\nXDG_CONFIG_HOME=(none)\nXDG_DATA_HOME=" + folder / "data" + "\nXDG_RUNTIME_DIR=(none)\n"},
        {"a relative XDG_CONFIG_HOME beside an absolute HOME",
         {"HOME=" + folder / "home", "XDG_CONFIG_HOME=config", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=" + folder / "run"},
         folder / "home/.config/vorlix/registry/HKEY_CURRENT_USER.txt" + "\nHOME=" + folder / "home" +
             "\nXDG_CONFIG_HOME=(none)\nXDG_DATA_HOME=(none)\nXDG_RUNTIME_DIR=" + folder / "run" + "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> environment = c.environment;
        environment.push_back("VORLIX_REGISTRY_DIR=");
        const std::string output = folder / "output.txt";
        EXPECT_EQ(wintest::HelperProcess_t({"home-folders"}, environment, output).Wait(), 0) << c.what;
        EXPECT_EQ(wintest::ReadWholeFile(output), c.expected) << c.what;
    }
}

// Anyone may take a name in the shared temporary folder first. Another
// user's folder or link by the work folder's name never stops the program,
// and nothing is written into it or through it: the program works in a
// private folder beside it. The next run finds that folder again, even once
// the name is free, and clears what a killed run left there.
TEST(Folders, ANameAnotherUserTookNeverStopsTheProgram) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of another owner needs root";
    }
    const std::string name = "Skyferry-" + std::to_string(::geteuid());
    const struct {
        const char* what;
        bool link;
        bool runtimeFolder;
        bool freed;                        // the name is free for the next run
        std::set<std::string> leftBeside;  // by the run after the killed one
    } cases[] = {
        {"another user's folder, a runtime folder", false, true, false, {}},
        {"another user's link, no runtime folder, then the name freed", true, false, true, {".kept", "Kept"}},
    };
    for (const auto& c : cases) {
        const wintest::ScratchFolder_t folder;
        ASSERT_EQ(::chmod(folder.Path().c_str(), 01777), 0);
        const std::string taken = folder / name;
        const std::string bait = folder / "bait";
        ASSERT_EQ(::mkdir(bait.c_str(), 0777), 0);
        ASSERT_EQ(c.link ? ::symlink(bait.c_str(), taken.c_str()) : ::mkdir(taken.c_str(), 0777), 0);
        ASSERT_EQ(::lchown(taken.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::mkdir((folder / "run").c_str(), 0700), 0);
        const std::vector<std::string> environment{"TMPDIR=" + folder.Path(),
                                                   "XDG_RUNTIME_DIR=" + (c.runtimeFolder ? folder / "run" : "")};
        const std::string output = folder / "run/output.txt";
        EXPECT_EQ(wintest::HelperProcess_t({"temp-run", "killed"}, environment, output).Wait(), -1)
            << c.what << ": " << wintest::ReadWholeFile(output);
        std::set<std::string> beside = NamesIn(folder.Path());
        for (const std::string& known : {name, std::string("bait"), std::string("run")}) {
            beside.erase(known);
        }
        ASSERT_EQ(beside.size(), 1u) << c.what;
        const std::string work = folder / *beside.begin();
        EXPECT_TRUE(work.starts_with(taken + "-")) << c.what;
        struct stat info {};
        ASSERT_EQ(::lstat(work.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.what;
        EXPECT_TRUE(NamesIn(work).count("image.tmp")) << c.what;
        const std::string temporary = c.runtimeFolder ? folder / "run/Skyferry/" : work + "/";
        EXPECT_EQ(wintest::ReadWholeFile(output), temporary + "\n") << c.what;

        if (c.freed) {
            ASSERT_EQ(::unlink(taken.c_str()), 0);
        }
        ASSERT_EQ(wintest::HelperProcess_t({"temp-run", "plain"}, environment, output).Wait(), 0)
            << c.what << ": " << wintest::ReadWholeFile(output);
        EXPECT_EQ(wintest::ReadWholeFile(output), temporary + "\n") << c.what;
        // Gone once empty.
        EXPECT_EQ(std::filesystem::exists(work), !c.leftBeside.empty()) << c.what;
        if (std::filesystem::exists(work)) {
            EXPECT_EQ(NamesIn(work), c.leftBeside) << c.what;
        }
        // What the other user put there is as it was; a freed name is not
        // made again while the folder beside it is the program's.
        if (c.freed) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(taken))) << c.what;
        } else {
            ASSERT_EQ(::lstat(taken.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(S_ISLNK(info.st_mode), c.link);
        }
        EXPECT_TRUE(NamesIn(bait).empty()) << c.what;
        if (!c.link) {
            EXPECT_TRUE(NamesIn(taken).empty()) << c.what;
        }
    }
}

// While another process of the user works in the folders, a run neither
// clears them when it starts nor removes anything when it ends: this test
// process uses the same folders.
TEST(Folders, ARunBesideAnotherRemovesNothing) {
    const std::string program = glo::WideToNarrow(win::GetProgramTempFolder(), glo::Utf8CodePage);
    const std::string work = glo::WideToNarrow(win::GetProgramWorkFolder(), glo::Utf8CodePage);
    wintest::WriteWholeFile(program + "mine", "x");
    wintest::WriteWholeFile(work + "mine", "x");
    const wintest::ScratchFolder_t folder;
    ASSERT_EQ(wintest::HelperProcess_t({"temp-run"}, {}, folder / "output.txt").Wait(), 0);
    for (const std::string& left : {program + "made", program + "tree/inner", program + "mine", work + "mine",
                                    work + "image.tmp"}) {
        EXPECT_TRUE(std::filesystem::exists(left)) << left;
    }
    for (const char* name : {"made", "tree", "Kept", "KeptEmpty", "mine", ".kept"}) {
        std::filesystem::remove_all(program + name);
    }
    for (const char* name : {"mine", "image.tmp"}) {
        std::filesystem::remove_all(work + name);
    }
}

// Two users, one after the other, each get a folder of their own in the
// same temporary folder (runuser needs root).
TEST(Folders, TwoUsersOneAfterTheOther) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching users needs root";
    }
    const wintest::ScratchFolder_t folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 01777), 0);
    // The other user starts where the test runs and writes to the folder.
    if (!testsupport::ReachableByEveryone(std::filesystem::current_path()) ||
        !testsupport::ReachableByEveryone(folder.Path())) {
        GTEST_SKIP() << "the build folder is closed to other users";
    }
    const std::vector<std::string> environment{"TMPDIR=" + folder.Path(), "XDG_RUNTIME_DIR="};
    const std::string output = folder / "output.txt";
    ASSERT_EQ(wintest::HelperProcess_t({"temp-run"}, environment, output).Wait(), 0);
    EXPECT_EQ(wintest::ReadWholeFile(output), folder / "Skyferry-0/\n");
    ASSERT_EQ(wintest::HelperProcess_t({"as-user", "65534", "temp-run"}, environment, output).Wait(), 0)
        << wintest::ReadWholeFile(output);
    EXPECT_EQ(wintest::ReadWholeFile(output), folder / "Skyferry-65534/\n");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "Skyferry-65534").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // root's again, after the other user's.
    ASSERT_EQ(wintest::HelperProcess_t({"temp-run"}, environment, output).Wait(), 0);
}

// A folder chosen for the run that is no longer the user's own when the run
// begins (the same user's ending run took it away, and another user its
// name) is chosen again; the start goes on.
TEST(Folders, AFolderTakenBetweenItsChoiceAndTheRunIsChosenAgain) {
    const wintest::ScratchFolder_t folder;
    wintest::WriteWholeFile(folder / "taken", "another user's");
    std::vector<std::wstring> chosen;
    const std::wstring begun = win::impl::BeginProgramFolder([&] {
        chosen.push_back(W(folder / (chosen.empty() ? "taken/" : "free/")));
        return chosen.back();
    });
    EXPECT_EQ(begun, W(folder / "free/"));
    EXPECT_EQ(chosen.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "free"));
    EXPECT_EQ(wintest::ReadWholeFile(folder / "taken"), "another user's");
}

// A work folder that another user owns could hold anything: refused.
TEST(Folders, ForeignOwnedFolderIsRefused) {
    const wintest::ScratchFolder_t folder;
    std::string foreign = "/usr/";
    if (::geteuid() == 0) {
        foreign = folder / "Skyferry/";
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(CodeOf([&] { win::impl::EnsurePrivateFolder(W(foreign)); }), win::ErrorAccessDenied);

    // Nor is a link in the folder's place followed.
    const std::string link = folder / "link/";
    ASSERT_EQ(::symlink(folder.Path().c_str(), (folder / "link").c_str()), 0);
    EXPECT_EQ(CodeOf([&] { win::impl::EnsurePrivateFolder(W(link)); }), win::ErrorAccessDenied);
    EXPECT_NO_THROW(win::impl::EnsurePrivateFolder(W(folder / "mine/")));
}

TEST(Folders, MakerDataFolders) {
    const std::wstring data = W(std::getenv("XDG_DATA_HOME"));
    EXPECT_EQ(win::GetMakerAppDataFolder(L""), data + L"/vorlix/");
    EXPECT_EQ(win::GetMakerAppDataFolder(L"Maps"), data + L"/vorlix/Maps/");
    EXPECT_TRUE(std::filesystem::is_directory(std::getenv("XDG_DATA_HOME") + std::string("/vorlix/Maps")));
}

TEST(Folders, ModuleFiles) {
    const std::wstring program = win::GetModuleFileName(win::GetProgramModule());
    EXPECT_EQ(glo::SplitPath_t(program).GetFileName(), L"win_tests");
    EXPECT_EQ(win::GetModuleDirectory() + L"win_tests", program);
    win::Library_t library(L"" WIN_TEST_LANGUAGE_LIBRARY);
    EXPECT_EQ(win::GetModuleFileName(library.GetHandle()), W(WIN_TEST_LANGUAGE_LIBRARY));
}

TEST(TempFile, NamedInTheWorkFolderAndDeletedWithTheLastOwner) {
    std::wstring path;
    {
        win::SmartTempFilePtr_t file(new win::SmartTempFile_t(L"fplist"));
        path = file->GetPath();
        const glo::SplitPath_t parts(path);
        EXPECT_EQ(parts.GetDrive() + parts.GetDirectory(), win::GetProgramWorkFolder());
        EXPECT_EQ(parts.GetName().substr(0, 3), L"fpl");
        EXPECT_EQ(parts.GetExtension(), L".tmp");
        const win::SmartTempFilePtr_t other = file;
        EXPECT_TRUE(std::filesystem::is_regular_file(glo::WideToNarrow(path, glo::Utf8CodePage)));
        EXPECT_EQ(std::filesystem::file_size(glo::WideToNarrow(path, glo::Utf8CodePage)), 0u);
        win::SmartTempFile_t second(L"fplist");
        EXPECT_NE(second.GetPath(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(glo::WideToNarrow(path, glo::Utf8CodePage)));

    // A number of the caller's only forms the name.
    const win::SmartTempFile_t named(L"abc", 0x1F2);
    EXPECT_EQ(named.GetPath(), win::GetProgramWorkFolder() + L"abc1F2.tmp");
    EXPECT_FALSE(std::filesystem::exists(glo::WideToNarrow(named.GetPath(), glo::Utf8CodePage)));

    std::vector<std::string> paths;
    {
        win::TempFileSet_t set;
        for (int i = 0; i < 3; ++i) {
            paths.push_back(glo::WideToNarrow(set.Add(L"dl"), glo::Utf8CodePage));
            EXPECT_TRUE(std::filesystem::exists(paths.back()));
        }
        EXPECT_EQ(set.GetCount(), 3u);
    }
    for (const std::string& p : paths) {
        EXPECT_FALSE(std::filesystem::exists(p)) << p;
    }
}

TEST(MappedFile, ViewsReadAndWriteTheFile) {
    const wintest::ScratchFolder_t folder;
    const std::wstring path = W(folder / "mapped");
    win::File_t file(path, win::GenericRead | win::GenericWrite, win::CreateAlways);
    file.Write("abc", 3);
    {
        // A read-write mapping larger than the file grows it.
        const win::MappedFile_t mapping(file, nullptr, win::PageReadWrite, 0, 8192);
        EXPECT_EQ(file.GetSize(), 8192u);
        win::MappedFileView_t view;
        view.Map(mapping, win::FileMapWrite, 0, 0, 0);
        ASSERT_TRUE(view.IsMapped());
        EXPECT_EQ(view.GetSize(), 8192u);
        EXPECT_EQ(std::memcmp(view.GetAddress(), "abc", 3), 0);
        std::memcpy(view.GetAddress(), "XYZ", 3);
        EXPECT_THROW(view.Map(mapping, win::FileMapRead, 0, 0, 0), glo::Assert_t);
        view.Unmap();
        view.Unmap();
        EXPECT_THROW(view.Map(mapping, win::FileMapRead, 0, 100, 0), win::Error_t);  // not on a page
    }
    EXPECT_EQ(wintest::ReadWholeFile(folder / "mapped").substr(0, 3), "XYZ");

    const win::File_t reader(path, win::GenericRead, win::OpenExisting);
    const win::MappedFile_t readOnly(reader, nullptr, win::PageReadOnly, 0, 0);
    win::MappedFileView_t view;
    EXPECT_THROW(view.Map(readOnly, win::FileMapWrite, 0, 0, 0), win::Error_t);
    EXPECT_THROW(win::MappedFile_t(reader, nullptr, win::PageReadWrite, 0, 0), win::MappedFileError_t);
    EXPECT_THROW(win::MappedFile_t(reader, nullptr, win::PageReadOnly, 0, 1u << 20), win::MappedFileError_t);
}

TEST(ByteSize, KilobytesAndMegabytes) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    const struct {
        std::uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 KB"},          {511, L"0 KB"},          {512, L"1 KB"},
        {1023487, L"999 KB"},  {1023488, L"0.98 MB"},   {1048576, L"1.00 MB"},
        {10239487, L"9.77 MB"}, {10239488, L"9.8 MB"},  {20971520, L"20.0 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::FormatByteSize(c.bytes), c.text) << c.bytes;
    }
}

TEST(Volumes, FreeSpaceAndLocks) {
    const wintest::ScratchFolder_t folder;
    EXPECT_GT(win::GetFreeDiskSpace(W(folder.Path())), 0u);
    EXPECT_EQ(win::GetFreeDiskSpaceOfPath(W(folder / "not-yet-written.img")) > 0, true);
    EXPECT_THROW(win::GetFreeDiskSpace(W(folder / "missing/")), win::Error_t);

    // A volume that is not removable is not looked at.
    EXPECT_NO_THROW(win::TestVolumeLockOfPath(W(folder / "file")));
    struct stat info {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &info), 0);
    EXPECT_NO_THROW(win::impl::TestVolumeLock(info.st_dev, false, 4, 0));
    // Taken as removable, the volume is busy while a file on it is open.
    const int open = ::open((folder / "busy").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(open, 0);
    EXPECT_TRUE(win::impl::IsVolumeInUse(info.st_dev));
    EXPECT_EQ(CodeOf([&] { win::impl::TestVolumeLock(info.st_dev, true, 4, 0); }), win::ErrorAccessDenied);
    ::close(open);
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

TEST(Bitmap, WrittenAndReadBack) {
    const wintest::ScratchFolder_t folder;
    const std::wstring path = W(folder / "image.bmp");
    const std::vector<std::uint8_t> header = Bytes(std::string(40, '\x28'));
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    win::WriteBitmapFile(path, header, pixels);
    const std::string file = wintest::ReadWholeFile(folder / "image.bmp");
    ASSERT_EQ(file.size(), 62u);
    EXPECT_EQ(file.substr(0, 14), std::string("BM\x3E\0\0\0\0\0\0\0\x36\0\0\0", 14));

    std::vector<std::uint8_t> headerRead;
    std::vector<std::uint8_t> pixelsRead;
    win::ReadBitmapFile(path, headerRead, pixelsRead);
    EXPECT_EQ(headerRead, header);
    EXPECT_EQ(pixelsRead, pixels);
    win::ReadBitmapFile(L"tests/resources/pixel.bmp", headerRead, pixelsRead);
    EXPECT_EQ(headerRead.size(), 40u);
    EXPECT_EQ(pixelsRead.size(), 8u);
}

// Offsets and sizes come from the file: they must describe it.
TEST(Bitmap, DamagedFilesAreRefused) {
    const wintest::ScratchFolder_t folder;
    const std::string good = wintest::ReadWholeFile("tests/resources/pixel.bmp");
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    const std::string cases[] = {
        "PK" + good.substr(2),           // not "BM"
        good.substr(0, 10),              // no whole file header
        patched(10, 10),                 // pixels inside the file header
        patched(10, 0x7FFFFFFF),         // pixels beyond the end
        patched(2, 0xFFFFFFF0),          // a file size far beyond the file
        patched(2, 50),                  // a file size before the pixel data
        good.substr(0, good.size() - 1)  // one pixel byte short
    };
    for (const std::string& bytes : cases) {
        wintest::WriteWholeFile(folder / "bad.bmp", bytes);
        std::vector<std::uint8_t> header;
        std::vector<std::uint8_t> pixels;
        EXPECT_THROW(win::ReadBitmapFile(W(folder / "bad.bmp"), header, pixels), glo::FileError_t);
    }
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> pixels;
    EXPECT_THROW(win::ReadBitmapFile(W(folder / "missing.bmp"), header, pixels), glo::FileError_t);
}

TEST(Bitmap, RewritingKeepsTheOldFileUntilTheNewOneIsComplete) {
    const wintest::ScratchFolder_t folder;
    const std::wstring path = W(folder / "image.bmp");
    win::WriteBitmapFile(path, Bytes("old"), Bytes("1"));
    ASSERT_EQ(::chmod((folder / "image.bmp").c_str(), 0640), 0);
    win::WriteBitmapFile(path, Bytes("new header"), Bytes("22"));
    EXPECT_EQ(wintest::ReadWholeFile(folder / "image.bmp").substr(14), "new header22");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "image.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Only the bitmap is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

}  // namespace
