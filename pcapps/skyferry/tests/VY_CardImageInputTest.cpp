// The hand-off to the card-image tool below the page: the folder-tree
// deletion, run.sh, the component check and the Cardforge child.

#include "FPL_Exception.h"
#include "VY_CardImageBuilder.h"
#include "VY_CardImageInput.h"
#include "VY_TestSupport.h"
#include "WIN_Error.h"
#include "WIN_Wait.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace vytest;
using State_t = vy::CardImageBuilder_t::State_t;

// A tree with a file and a subfolder at each of two levels.
void MakeTree(const fs::path& root) {
    fs::create_directories(root / "fpl" / "deep");
    WriteFile(root / "top.fpl", "1");
    WriteFile(root / "fpl" / "a.fpl", "2");
    WriteFile(root / "fpl" / "deep" / ".hidden", "3");
}

// The script's text run by /bin/sh; the exit status.
int RunScript(const fs::path& script) {
    const char* argv[] = {"/bin/sh", script.c_str(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CardImageInput, PathsAreBuiltInTheWorkFolder) {
    const vy::CardImageInput_t input(L"/tmp/Skyferry", L"/tmp/Skyferry/_fpl_1.tmp", L"/opt/skyferry/bin/");
    EXPECT_EQ(input.workFolder, L"/tmp/Skyferry/");
    EXPECT_EQ(input.imageFolder, L"/tmp/Skyferry/image/");
    EXPECT_EQ(input.planFolder, L"/tmp/Skyferry/image/fpl/");
    EXPECT_EQ(input.scriptFile, L"/tmp/Skyferry/run.sh");
    EXPECT_EQ(input.GetPlanOutputPath(L"Lake Tour.fpl"), L"/tmp/Skyferry/image/fpl/Lake Tour.fpl");
    EXPECT_EQ(input.GetCardforgePath(), L"/opt/skyferry/bin/cardforge");
    EXPECT_EQ(vy::GetCardforgeComponents(), (std::vector<std::wstring>{L"cardforge", L"libOmbrel.so"}));
    EXPECT_EQ(vy::FileNameOf(L"/a/b\\c.fpl"), L"b\\c.fpl");
}

TEST(FolderTree, IsDeletedWithEverythingInItWithOrWithoutItsSeparator) {
    const ScratchFolder_t scratch("tree");
    for (const std::string separator : {"", "/"}) {
        MakeTree(scratch / "image");
        EXPECT_TRUE(vy::DeleteFolderTree(W(scratch / "image") + W(separator)));
        EXPECT_FALSE(fs::exists(scratch / "image"));
    }
    // A folder that is not there cannot be searched.
    EXPECT_FALSE(vy::DeleteFolderTree(W(scratch / "image")));
    EXPECT_FALSE(vy::PathExists(W(scratch / "image")));
}

// Links inside the tree, and the folder itself as a link, lose only
// themselves: what they point to stays untouched.
TEST(FolderTree, FollowsNoSymbolicLink) {
    const ScratchFolder_t scratch("links");
    const fs::path outside = scratch / "outside";
    MakeTree(outside);
    fs::create_directories(scratch / "image" / "fpl");
    fs::create_directory_symlink(outside, scratch / "image" / "fpl" / "folder-link");
    fs::create_symlink(outside / "top.fpl", scratch / "image" / "file-link.fpl");
    fs::create_symlink(scratch / "nowhere", scratch / "image" / "broken-link");
    EXPECT_TRUE(vy::DeleteFolderTree(W(scratch / "image")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "image")));

    fs::create_directory_symlink(outside, scratch / "image");
    EXPECT_TRUE(vy::DeleteFolderTree(W(scratch / "image/")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "image")));

    EXPECT_EQ(ReadFile(outside / "top.fpl"), "1");
    EXPECT_EQ(ReadFile(outside / "fpl" / "a.fpl"), "2");
    EXPECT_EQ(ReadFile(outside / "fpl" / "deep" / ".hidden"), "3");
}

// An entry that cannot be deleted ends the walk with failure; the folder
// stays, and so does what is in it.
TEST(FolderTree, AnEntryThatCannotBeDeletedEndsTheWalk) {
    const ScratchFolder_t scratch("stuck");
    MakeTree(scratch / "image");
    fs::permissions(scratch / "image" / "fpl" / "deep", fs::perms(0500));
    {
        const WithoutFileOverrides_t asUser;
        EXPECT_FALSE(vy::DeleteFolderTree(W(scratch / "image")));
    }
    fs::permissions(scratch / "image" / "fpl" / "deep", fs::perms(0700));
    EXPECT_TRUE(vy::PathExists(W(scratch / "image")));
    EXPECT_TRUE(fs::exists(scratch / "image" / "fpl" / "deep" / ".hidden"));
}

TEST(RunScript, ExportsBothPathsAndCallsCardforgeByItsFullPath) {
    const vy::CardImageInput_t input(L"/tmp/Skyferry/", L"/tmp/Skyferry/_fpl_1A.tmp", L"/opt/skyferry/bin/");
    EXPECT_EQ(vy::MakeRunScript(input),
              "export KZV_LOAD_ROOT='/tmp/Skyferry/image/'\n"
              "export KZV_LOAD_OUT='/tmp/Skyferry/_fpl_1A.tmp'\n"
              "'/opt/skyferry/bin/cardforge'\n");
}

// Quotes, blanks, "$( )", ";" and backquotes in any of the paths reach
// Cardforge as they are when the script runs: every value is quoted.
TEST(RunScript, RunByTheShellHandsEveryPathOnUnchanged) {
    const ScratchFolder_t scratch("script");
    const std::string odd = "it's a $(touch pwned) `x` \"folder\"; & | *";
    const FakeCardforge_t fake(scratch / ("bin " + odd));
    const fs::path work = scratch / ("work " + odd);
    fs::create_directories(work);
    const vy::CardImageInput_t input(W(work), W(work / "card image's.tmp"), fake.ProgramFolder());
    vy::WriteRunScript(input);
    EXPECT_EQ(ModeOf(work / "run.sh"), 0700u);
    EXPECT_EQ(ReadFile(work / "run.sh"), vy::MakeRunScript(input));
    // Written again, it replaces the old script.
    WriteFile(work / "run.sh", "exit 9\n");
    vy::WriteRunScript(input);

    ASSERT_EQ(RunScript(work / "run.sh"), 0);
    const FakeCardforge_t::Run_t run = fake.GetLastRun();
    EXPECT_EQ(run.root, (work / "image").string() + "/");
    EXPECT_EQ(run.out, (work / "card image's.tmp").string());
    EXPECT_EQ(run.program, (fake.Folder() / "cardforge").string());
    EXPECT_EQ(run.argumentCount, "0");
    EXPECT_FALSE(fs::exists(scratch / "pwned"));
    EXPECT_FALSE(fs::exists(work / "pwned"));
}

TEST(RunScript, AScriptThatCannotBeWrittenIsAFileError) {
    const ScratchFolder_t scratch("no-script");
    fs::create_directories(scratch / "run.sh" / "in the way");
    const vy::CardImageInput_t input(W(scratch.Path()), L"/tmp/x.tmp", L"/opt/bin/");
    EXPECT_THROW(vy::WriteRunScript(input), win::FileError_t);
    EXPECT_TRUE(fs::is_directory(scratch / "run.sh" / "in the way"));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

TEST(Components, CardforgeAndItsKernelMustLieInTheProgramFolder) {
    const ScratchFolder_t scratch("components");
    const FakeCardforge_t fake(scratch / "bin");
    EXPECT_NO_THROW(vy::CheckCardforgeComponents(fake.ProgramFolder()));
    for (const char* missing : {"cardforge", "libOmbrel.so"}) {
        const FakeCardforge_t other(scratch / missing);
        fs::remove(other.Folder() / missing);
        EXPECT_THROW(vy::CheckCardforgeComponents(other.ProgramFolder()), fpl::CardforgeMissing_t) << missing;
    }
}

class Builder : public ::testing::Test {
protected:
    Builder() : scratch("builder"), fake(scratch / "bin"), input(W(scratch / "work"), W(scratch / "card.img"), fake.ProgramFolder()) {}

    // Waits for the build's end through its process handle, as the wait
    // dialog's worker does. Nothing may ask the state before: asking collects
    // a child that has already ended, and its handle goes with it.
    State_t AwaitEnd(vy::CardImageBuilder_t& builder) {
        EXPECT_EQ(win::WaitForSingle(builder.GetProcessHandle(), win::Infinite), win::WaitObject0);
        return builder.GetState();
    }
    // Until the fake has told what it got (it runs on while held).
    void AwaitStarted(vy::CardImageBuilder_t& builder, std::size_t runs) {
        while (fake.Started().size() < runs) {
            ASSERT_EQ(builder.GetState(), State_t::Running);
        }
    }

    ScratchFolder_t scratch;
    FakeCardforge_t fake;
    vy::CardImageInput_t input;
};

// Started directly: its own path as $0, no arguments, the two paths in its
// environment (whatever the program's environment held before), none of
// the program's descriptors.
TEST_F(Builder, StartsCardforgeDirectlyWithThePathsInItsEnvironment) {
    ::setenv("KZV_LOAD_ROOT", "/somewhere/else/", 1);
    const int marker = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(marker, 0);
    ASSERT_EQ(::dup2(marker, 37), 37);
    vy::CardImageBuilder_t builder;
    EXPECT_EQ(builder.GetState(), State_t::NotStarted);
    builder.Start(input);
    EXPECT_EQ(AwaitEnd(builder), State_t::Succeeded);
    EXPECT_EQ(builder.GetEndText(), "exit status 0");
    ::close(37);
    ::close(marker);
    ::unsetenv("KZV_LOAD_ROOT");

    const FakeCardforge_t::Run_t run = fake.GetLastRun();
    EXPECT_EQ(run.root, N(input.imageFolder));
    EXPECT_EQ(run.out, N(input.cardImageFile));
    EXPECT_EQ(run.program, N(input.GetCardforgePath()));
    EXPECT_EQ(run.argumentCount, "0");
    EXPECT_EQ(run.fd37, "closed");
}

TEST_F(Builder, OnlyExitStatusZeroIsASuccess) {
    vy::CardImageBuilder_t builder;
    fake.SetStatus(71);
    builder.Start(input);
    EXPECT_EQ(AwaitEnd(builder), State_t::Failed);
    EXPECT_EQ(builder.GetEndText(), "exit status 71");
    // The end stays known until the next start.
    EXPECT_EQ(builder.GetState(), State_t::Failed);
    // Files too large for the card: a failure of its own, which the user can mend.
    fake.SetStatus(77);
    builder.Start(input);
    EXPECT_EQ(AwaitEnd(builder), State_t::CardFull);
    EXPECT_EQ(builder.GetEndText(), "exit status 77");
    fake.SetStatus(0);
    builder.Start(input);
    EXPECT_EQ(AwaitEnd(builder), State_t::Succeeded);
}

// A build still running is ended and collected: by Stop, by a new Start,
// and by the builder's end.
TEST_F(Builder, ARunningBuildIsStoppedByStopByANewStartAndWithTheBuilder) {
    fake.Hold();
    {
        vy::CardImageBuilder_t builder;
        builder.Start(input);
        AwaitStarted(builder, 1);
        builder.Stop();
        EXPECT_EQ(builder.GetState(), State_t::NotStarted);
        EXPECT_FALSE(ProcessExists(fake.Started()[0]));

        builder.Start(input);
        AwaitStarted(builder, 2);
        builder.Start(input);
        EXPECT_FALSE(ProcessExists(fake.Started()[1]));
        AwaitStarted(builder, 3);
        // A kill shows as a failure.
        ::kill(builder.GetProcessId(), SIGKILL);
        EXPECT_EQ(AwaitEnd(builder), State_t::Failed);
        EXPECT_EQ(builder.GetEndText(), "signal 9");

        builder.Start(input);
        AwaitStarted(builder, 4);
    }
    EXPECT_FALSE(ProcessExists(fake.Started()[3]));
}

TEST_F(Builder, ACardforgeThatCannotStartIsASystemError) {
    vy::CardImageBuilder_t builder;
    fs::permissions(fake.Folder() / "cardforge", fs::perms(0644));
    EXPECT_THROW(builder.Start(input), win::Error_t);
    // Failed, with the input kept for a start again.
    EXPECT_EQ(builder.GetState(), State_t::Failed);
    ASSERT_NE(builder.GetInput(), nullptr);
    EXPECT_EQ(builder.GetInput()->imageFolder, input.imageFolder);
    EXPECT_EQ(builder.GetEndText(), "not started: Permission denied");
    fs::remove(fake.Folder() / "cardforge");
    try {
        builder.Start(input);
        ADD_FAILURE() << "started";
    } catch (const win::Error_t& e) {
        EXPECT_EQ(e.GetCode(), 2u);  // not found
    }
    EXPECT_TRUE(fake.Started().empty());
}

}  // namespace
