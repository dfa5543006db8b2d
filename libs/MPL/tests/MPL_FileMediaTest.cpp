// unity: alone (file-local names that another source of its target defines too)
// The file medium: opening in both modes with its sharing, reads and writes at
// the position, the cancel functor, and the disk prompt of removable drives.

#include "DSK_MediaResolver.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "MPL_FileMedia.h"
#include "MPL_TestSupport.h"
#include "WIN_Error.h"
#include "WIN_FileNotFound.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using mpltest::FakePrompter_t;
using Bytes_t = std::vector<std::uint8_t>;

std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

// The medium takes over the prompter, so the test keeps the shared log to see afterwards what was
// asked.
glo::AutoPtr_t<dsk::MediaPrompterIntf_t> Prompter(const std::shared_ptr<FakePrompter_t::Log_t>& log) {
    return glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new FakePrompter_t(log));
}

TEST(FileMedia, ReadsAndWritesAtThePositionAndEndsWithoutError) {
    mpltest::Scratch_t scratch;
    const auto path = scratch / "image.img";
    mpl::FileMedia_t medium(Wide(path), false, L"", mpltest::Never());
    EXPECT_EQ(medium.GetSize(), 0u);  // a missing file is created empty
    const Bytes_t data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    medium.Write(data.data(), 10);
    // The seek past the end of 10 bytes leaves a gap from 10 to 19, and the write of two bytes at
    // 20 makes the size 22.
    medium.Seek(20);
    medium.Write(data.data(), 2);
    EXPECT_EQ(medium.GetSize(), 22u);
    medium.Seek(18);
    // Filled with 0xEE so that the zeros expected from the gap can only come from the read.
    Bytes_t read(10, 0xEE);
    // From 18 to the end at 22 there are four bytes: two of the gap, then the 1 and 2 written at
    // 20.
    EXPECT_EQ(medium.Read(read.data(), 10), 4u);
    EXPECT_EQ(Bytes_t(read.begin(), read.begin() + 4), (Bytes_t{0, 0, 1, 2}));
    EXPECT_EQ(medium.Read(read.data(), 10), 0u);
    // Seek takes a position past the end. Read then returns 0 without asking the file, since the
    // position is not below the size the medium keeps.
    medium.Seek(1000);
    EXPECT_EQ(medium.Read(read.data(), 10), 0u);
    EXPECT_EQ(medium.GetName(), Wide(path));
}

TEST(FileMedia, ReadWriteKeepsAnExistingFileAndNeverFollowsALink) {
    mpltest::Scratch_t scratch;
    mpltest::WriteHost(scratch / "old.img", {9, 8, 7});
    { mpl::FileMedia_t medium(Wide(scratch / "old.img"), false, L"", mpltest::Never()); }
    // Opening for writing creates a missing file but does not cut an existing one.
    EXPECT_EQ(mpltest::ReadHost(scratch / "old.img"), (Bytes_t{9, 8, 7}));

    // The link points to a file that does not exist. If the open followed it, O_CREAT would create
    // that file, which the last check would find.
    std::filesystem::create_symlink(scratch / "elsewhere.img", scratch / "link.img");
    EXPECT_THROW(mpl::FileMedia_t(Wide(scratch / "link.img"), false, L"", mpltest::Never()), win::Error_t);
    EXPECT_FALSE(std::filesystem::exists(scratch / "elsewhere.img"));
}

TEST(FileMedia, ReadWriteHoldsTheFileAlone) {
    mpltest::Scratch_t scratch;
    const auto path = Wide(scratch / "held.img");
    mpl::FileMedia_t writer(path, false, L"", mpltest::Never());
    // The second open has its own file description, so the locks conflict within one process too.
    // LOCK_NB makes it fail instead of wait.
    EXPECT_THROW(mpl::FileMedia_t(path, false, L"", mpltest::Never()), win::Error_t);
    // The same conflict gives another exception here: a read-only open asks the resolver, which
    // gives up without prompt text, and GiveUp throws FileNotFound_t.
    EXPECT_THROW(mpl::FileMedia_t(path, true, L"", mpltest::Never()), win::FileNotFound_t);
}

TEST(FileMedia, ReadersShareAndAReadOnlyMediumRefusesWrites) {
    mpltest::Scratch_t scratch;
    mpltest::WriteHost(scratch / "maps.img", {1, 2, 3});
    const auto path = Wide(scratch / "maps.img");
    mpl::FileMedia_t first(path, true, L"", mpltest::Never());
    mpl::FileMedia_t second(path, true, L"", mpltest::Never());
    EXPECT_TRUE(first.IsReadOnly());
    // A writer needs the exclusive lock, which the two shared ones keep from it.
    EXPECT_THROW(mpl::FileMedia_t(path, false, L"", mpltest::Never()), win::Error_t);
    const Bytes_t data = {0};
    // The assertion comes before the first pwrite, so the file stays as it was.
    EXPECT_THROW(first.Write(data.data(), 1), glo::Assert_t);
    EXPECT_EQ(mpltest::ReadHost(scratch / "maps.img"), (Bytes_t{1, 2, 3}));
}

// An image is a regular file: a pipe, a folder or a device under its name is
// refused at once, where an open of a pipe would wait for a writer for good.
TEST(FileMedia, AReadOnlyMediumIsARegularFileAndNeverWaitsToOpen) {
    mpltest::Scratch_t scratch;
    // Nobody ever opens the pipe for writing, so an open without O_NONBLOCK would hang the test
    // here.
    ASSERT_EQ(::mkfifo((scratch / "pipe.img").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch / "folder.img");
    for (const std::filesystem::path& path : {scratch / "pipe.img", scratch / "folder.img",
                                              std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        // All three can be opened, so the failure comes from the check of the file type after the
        // open. That is why it is FileError_t and not FileNotFound_t.
        EXPECT_THROW(mpl::FileMedia_t(Wide(path), true, L"", mpltest::Never()), fil::FileError_t);
    }
    // Through a link, a regular file is one.
    mpltest::WriteHost(scratch / "maps.img", {1, 2, 3});
    // Only the read-write open refuses links. The read-only one follows them, and fstat then sees
    // the file behind the link.
    std::filesystem::create_symlink(scratch / "maps.img", scratch / "link.img");
    mpl::FileMedia_t linked(Wide(scratch / "link.img"), true, L"", mpltest::Never());
    EXPECT_EQ(linked.GetSize(), 3u);
}

TEST(FileMedia, SizesOfFourGiBAndMoreAreOutOfRange) {
    mpltest::Scratch_t scratch;
    const auto path = scratch / "huge.img";
    mpltest::WriteHost(path, {});
    // 0xFFFFFFFF is the largest size that fits the 32-bit result. Resizing writes no data, so the
    // test needs no 4 GiB of contents.
    std::filesystem::resize_file(path, 0xFFFFFFFFull);
    mpl::FileMedia_t medium(Wide(path), true, L"", mpltest::Never());
    EXPECT_EQ(medium.GetSize(), 0xFFFFFFFFu);
    // A read-only medium asks fstat on each call, so the open one sees the new size. One byte more
    // sets bit 32, which GetSize refuses.
    std::filesystem::resize_file(path, 0x100000000ull);
    EXPECT_THROW(medium.GetSize(), glo::OutOfRange_t);
}

TEST(FileMedia, AWriteThatComesUpShortIsContinuedThenFails) {
    mpltest::Scratch_t scratch;
    mpl::FileMedia_t medium(Wide(scratch / "limited.img"), false, L"", mpltest::Never());
    // The file size limit cuts the write short, then refuses the rest.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the process can raise it again afterwards.
    limited.rlim_cur = 1000;
    // SIGXFSZ would end the process by default. When it is ignored, the write past the limit
    // returns an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Bytes_t data(3000, 0x5A);
    try {
        // The first pwrite stores 1000 of the 3000 bytes. The loop goes on with the other 2000,
        // and that call fails and throws.
        medium.Write(data.data(), 3000);
        ADD_FAILURE() << "the write did not fail";
    } catch (const win::Error_t& e) {
        EXPECT_NE(e.GetCode(), 0u);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    // The size is updated after each partial write, so the 1000 bytes stored before the failure
    // count.
    EXPECT_EQ(medium.GetSize(), 1000u);
}

TEST(FileMedia, ACancelRequestEndsTheJob) {
    mpltest::Scratch_t scratch;
    mpltest::WriteHost(scratch / "maps.img", Bytes_t(100, 1));
    const auto state = std::make_shared<mpltest::CancelSwitch_t::State_t>();
    const mpltest::CancelSwitch_t cancel(state);
    // The medium holds its own copy of the functor, but the copy shares the state, so the switch
    // below reaches it.
    mpl::FileMedia_t medium(Wide(scratch / "maps.img"), true, L"", cancel);  // form C: a clone
    Bytes_t read(10);
    EXPECT_EQ(medium.Read(read.data(), 10), 10u);
    state->on = true;
    // Read asks after the transfer but before it moves the position, so the position stays at 10.
    EXPECT_THROW(medium.Read(read.data(), 10), glo::Terminate_t);
    // Seek has already set the position when it asks and throws.
    EXPECT_THROW(medium.Seek(0), glo::Terminate_t);
    EXPECT_NO_THROW(medium.GetSize());  // never asks
    EXPECT_THROW(mpl::FileMedia_t(Wide(scratch / "maps.img"), true, L"", cancel), glo::Terminate_t);

    // Read-write: the file is opened (and created) and closed again.
    EXPECT_THROW(mpl::FileMedia_t(Wide(scratch / "new.img"), false, L"", cancel), glo::Terminate_t);
    // This also shows that the cancelled open left no lock: an exclusive open would fail if the
    // descriptor were still there.
    EXPECT_NO_THROW(mpl::FileMedia_t(Wide(scratch / "new.img"), false, L"", mpltest::Never()));
    state->on = false;
    mpl::FileMedia_t writer(Wide(scratch / "out.img"), false, L"", cancel);
    // Says yes from the next question on. The constructor has had its answer, and Write asks only
    // once, after its loop, so all 10 bytes are stored before it throws.
    state->yesFrom = state->questions + 1;
    const Bytes_t data(10, 2);
    EXPECT_THROW(writer.Write(data.data(), 10), glo::Terminate_t);  // after the write
    EXPECT_EQ(writer.GetSize(), 10u);
}

// A cancel that comes while the file is being opened, before or after the
// open itself: the medium is either open or gone with its descriptor and its
// lock, never a file held by nobody that a later open finds locked.
TEST(FileMedia, ACancelWhileOpeningLeavesNothingHeld) {
    mpltest::Scratch_t scratch;
    mpltest::WriteHost(scratch / "maps.img", Bytes_t(100, 1));
    const auto path = Wide(scratch / "maps.img");
    for (const bool readOnly : {false, true}) {
        // Opening asks once, so a yes from question 1 cancels it, while 2 and 3 come too late and
        // the medium opens and closes normally.
        for (const int from : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(readOnly) + " from question " + std::to_string(from));
            const auto state = std::make_shared<mpltest::CancelSwitch_t::State_t>();
            state->yesFrom = from;
            // Both outcomes are accepted; what counts is the state left behind.
            try {
                mpl::FileMedia_t medium(path, readOnly, L"", mpltest::CancelSwitch_t(state));
            } catch (const glo::Terminate_t&) {
            }
            // The exclusive lock conflicts with a shared one as well, so this finds a descriptor
            // left over from either mode.
            EXPECT_NO_THROW(mpl::FileMedia_t(path, false, L"", mpltest::Never()));
        }
    }
}

TEST(FileMedia, NobodyIsAskedWithoutPromptTextOrOnAFixedDrive) {
    mpltest::Scratch_t scratch;
    mpltest::Drives_t drives(scratch);
    const auto log = std::make_shared<FakePrompter_t::Log_t>();
    const auto missingFixed = Wide(drives.fixed / "maps.img");
    const auto missingRemovable = Wide(drives.removable / "maps.img");
    // The drive is removable, but without prompt text there is nothing to ask.
    EXPECT_THROW(mpl::FileMedia_t(missingRemovable, true, L"", Prompter(log), mpltest::Never()), win::FileNotFound_t);
    try {
        // Here there is a text, but the drive is fixed. The exception carries the path both as its
        // path and as its message.
        mpl::FileMedia_t(missingFixed, true, L"Insert %s", Prompter(log), mpltest::Never());
        FAIL() << "no failure";
    } catch (const win::FileNotFound_t& e) {
        EXPECT_EQ(e.GetPath(), missingFixed);
        EXPECT_EQ(e.GetMessage(), missingFixed);
    }
    // A path on none of the test drives is treated like one on a fixed drive.
    EXPECT_THROW(mpl::FileMedia_t(Wide(scratch / "nodrive.img"), true, L"Insert %s", Prompter(log), mpltest::Never()),
                 win::FileNotFound_t);
    EXPECT_TRUE(log->prompts.empty());
}

TEST(FileMedia, TheUserInsertsTheDiskAndTheOpeningGoesOn) {
    mpltest::Scratch_t scratch;
    mpltest::Drives_t drives(scratch);
    mpltest::WriteHost(scratch / "maps.img", {4, 5, 6});
    const auto log = std::make_shared<FakePrompter_t::Log_t>();
    // Plays the user: the file appears on the drive while the prompt is open, so the next round of
    // the open loop finds it.
    log->onPrompt = [&] { std::filesystem::rename(scratch / "maps.img", drives.cdrom / "maps.img"); };
    mpl::FileMedia_t medium(Wide(drives.cdrom / "maps.img"), true, L"Insert the map disk into %s.", Prompter(log),
                            mpltest::Never());
    ASSERT_EQ(log->prompts.size(), 1u);
    // The prompter gets the text with its placeholder still in it and the drive as a separate
    // value.
    EXPECT_EQ(log->prompts[0].first, L"Insert the map disk into %s.");
    EXPECT_EQ(log->prompts[0].second, L"G:");
    EXPECT_FALSE(medium.GetResolver().IsPrompted());  // cleared by the success
    EXPECT_EQ(medium.GetSize(), 3u);
}

TEST(FileMedia, CancelAtThePromptIsMediaUnavailable) {
    mpltest::Scratch_t scratch;
    mpltest::Drives_t drives(scratch);
    const auto log = std::make_shared<FakePrompter_t::Log_t>();
    log->answer = 2;
    try {
        mpl::FileMedia_t(Wide(drives.removable / "maps.img"), true, L"Insert %s", Prompter(log), mpltest::Never());
        FAIL() << "no failure";
    } catch (const fil::MediaUnavailable_t& e) {
        // Resolve itself throws here. Had it returned true, the medium would have thrown
        // FileNotFound_t.
        EXPECT_EQ(e.GetMessage(), L"Drive: E:");
    }
    // The refusal ends the opening, so the user is not asked a second time.
    EXPECT_EQ(log->prompts.size(), 1u);
}

TEST(MediaResolver, AfterAConfirmedPromptFailuresAreRetriedQuietlyForTwentySeconds) {
    mpltest::Scratch_t scratch;
    mpltest::Drives_t drives(scratch);
    const auto log = std::make_shared<FakePrompter_t::Log_t>();
    dsk::MediaResolver_t resolver(L"Insert %s", Prompter(log));
    // 0x1000 below the wrap, so the count passes zero after 4096 ms, well inside the 20 seconds.
    std::uint32_t now = 0xFFFFF000u;  // the tick count wraps on the way
    std::vector<std::uint32_t> sleeps;
    // The clock and the sleep are replaced, and each sleep moves the clock on, so the 20 seconds
    // pass without real waiting.
    resolver.SetTiming([&] { return now; }, [&](std::uint32_t ms) {
        sleeps.push_back(ms);
        now += ms;
    });
    const std::wstring path = Wide(drives.removable / "x.img");
    EXPECT_FALSE(resolver.Resolve(path));
    EXPECT_EQ(log->prompts.size(), 1u);
    EXPECT_TRUE(resolver.IsPrompted());
    // The unsigned difference gives the time passed even after the wrap. The loop ends at the
    // first multiple of 30 not below 19970: 666 sleeps make 19980 ms.
    while (now - 0xFFFFF000u < 20000 - 30) {
        EXPECT_FALSE(resolver.Resolve(path));
    }
    EXPECT_EQ(log->prompts.size(), 1u);
    EXPECT_EQ(sleeps.size(), 666u);
    EXPECT_EQ(sleeps.front(), 30u);
    // At exactly 20000 ms the quiet time is over, and the user is asked again.
    now = 0xFFFFF000u + 20000;
    EXPECT_FALSE(resolver.Resolve(path));
    EXPECT_EQ(log->prompts.size(), 2u);

    resolver.ClearPrompted();
    resolver.SetPromptText(L"");
    // True means give up: with the text gone there is no prompt and no further try.
    EXPECT_TRUE(resolver.Resolve(path));
    EXPECT_EQ(log->prompts.size(), 2u);
}

TEST(MediaPrompter, OnlyTheFirstPlaceholderTakesTheDrive) {
    EXPECT_EQ(dsk::MediaPrompter_t::FormatText(L"Put %s in %s", L"E:"), L"Put E: in %s");
    EXPECT_EQ(dsk::MediaPrompter_t::FormatText(L"No placeholder", L"E:"), L"No placeholder");
    // Only the two characters %s count as a placeholder. Other format marks stay as they are, and
    // in %%s the second percent sign goes with the s, which leaves the first in place.
    EXPECT_EQ(dsk::MediaPrompter_t::FormatText(L"%1$@ %%s", L"E:"), L"%1$@ %E:");
}

}  // namespace
