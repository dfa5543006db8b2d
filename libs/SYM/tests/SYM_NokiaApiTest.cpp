// The phone file access layer over the simulated phones of the PDA folder.

#include "PDASIM_Phones.h"
#include "SYM_Exception.h"
#include "SYM_NokiaApi.h"
#include "THR_Progress.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next call reads them. Binary mode keeps sizes exact.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets the cancel event once the copy has moved, as a user pressing Cancel
// during it would.
class CancelOnProgress_t : public thr::Progress_t {
public:
    explicit CancelOnProgress_t(win::Event_t& cancel) : thr::Progress_t(1u << 30), m_cancel(cancel) {}
    void SetPosition(std::uint32_t position) override {
        // The base class records the position first, so the test can read afterwards how far the
        // copy had come when the event was set.
        thr::Progress_t::SetPosition(position);
        // A report of 0 does not cancel; the copy must have moved some bytes.
        if (position > 0) {
            m_cancel.Set();
        }
    }

private:
    win::Event_t& m_cancel;
};

// Gives each test its own simulated phones with P1 connected, plus a cancel event and a progress.
// The NokiaApi_t behind Api() is the process-wide one, so names recorded by one test are still
// there in the next.
class NokiaApi : public ::testing::Test {
protected:
    NokiaApi() : card(phones.AddPhone(L"P1", "Ann's phone")), cancel(true, false) {}

    sym::NokiaApi_t& Api() { return sym::NokiaApi_t::Instance(); }
    fs::path Local(const std::string& name) const { return phones.GetRoot() / name; }

    // Must stay above card: members are initialised in the order of declaration, and card comes
    // from a call on phones.
    pdasim::ScopedPhones_t phones;
    fs::path card;
    win::Event_t cancel;
    thr::Progress_t progress{1u << 30};
};

TEST(PhonePaths, SplitKeepsTheCardPrefixAsFolderText) {
    struct Case {
        std::wstring path, drive, folder, name, extension;
    };
    // The second and third rows differ only in the closing backslash, which decides whether Maps
    // is part of the folder or the file name.
    const Case cases[] = {
        {L"\\\\E:\\Vorlix\\Maps\\gmapsupp.img", L"", L"\\\\E:\\Vorlix\\Maps\\", L"gmapsupp", L".img"},
        {L"\\\\E:\\Vorlix\\Maps\\", L"", L"\\\\E:\\Vorlix\\Maps\\", L"", L""},
        {L"\\\\E:\\Vorlix\\Maps", L"", L"\\\\E:\\Vorlix\\", L"Maps", L""},
        {L"C:\\data\\a.b.gpx", L"C:", L"\\data\\", L"a.b", L".gpx"},
        {L"name", L"", L"", L"name", L""},
    };
    for (const Case& c : cases) {
        const sym::PathParts_t parts = sym::SplitPath(c.path);
        EXPECT_EQ(parts.drive, c.drive);
        EXPECT_EQ(parts.folder, c.folder);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
    }
    EXPECT_EQ(sym::NormalisePath(L"\\\\E:/Vorlix/x"), L"\\\\E:\\Vorlix\\x");
    // The name alone has 256 characters, one above the limit of 255.
    EXPECT_THROW(sym::SplitPath(L"\\\\E:\\" + std::wstring(256, L'a')), sym::Exception_t);
}

// Follows the steps by which CreateFolder climbs, from Maps to Vorlix to the card prefix, where it
// has to stop.
TEST(PhonePaths, SplitParentStopsAtTheCardPrefix) {
    struct Case {
        std::wstring path;
        bool split;
        std::wstring parent, name;
    };
    const Case cases[] = {
        {L"\\\\E:\\Vorlix\\Maps\\", true, L"\\\\E:\\Vorlix\\", L"Maps"},
        {L"\\\\E:\\Vorlix\\", true, L"\\\\E:\\", L"Vorlix"},
        {L"\\\\E:\\", false, L"\\\\", L"E:"},
        {L"\\", false, L"\\", L""},
        {L"Maps", false, L"Maps", L""},
    };
    for (const Case& c : cases) {
        std::wstring parent;
        std::wstring name;
        EXPECT_EQ(sym::SplitParent(c.path, parent, name), c.split);
        EXPECT_EQ(parent, c.parent);
        // After false the name has no meaning: it is "E:" for the prefix and untouched for the
        // other two.
        if (c.split) {
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST_F(NokiaApi, OnlyPhonesWithTheDescriptionAreListedInOrder) {
    // P0 has no description file, so it must be missing from the list and its name must not be
    // recorded.
    phones.AddPhone(L"P0", "Without");
    const fs::path third = phones.AddPhone(L"P2", "Bob's phone");
    Write(card / "Vorlix" / "VorlixDevice.xml", "<Device/>");
    Write(third / "Vorlix" / "VorlixDevice.xml", "<Device/>");
    EXPECT_EQ(Api().GetDevices(), (std::vector<std::wstring>{L"P1", L"P2"}));
    EXPECT_EQ(Api().GetName(L"P2"), L"Bob's phone");
    // P0 was connected but not recorded, so it gets the same default as a serial that does not
    // exist.
    EXPECT_EQ(Api().GetName(L"P0"), L"Roamly XT");
    EXPECT_EQ(Api().GetName(L"never"), L"Roamly XT");
    EXPECT_EQ(pdasim::InstalledPhones().GetOpenConnections(), 0);

    // P1 still answers, yet the listing throws as a whole: a phone that fails is not treated as
    // one without the file.
    phones.SetFault(L"P2", "info", "0x80000001");
    EXPECT_THROW(Api().GetDevices(), sym::Exception_t);
}

TEST_F(NokiaApi, FileTestsTellMissingFromFailed) {
    Write(card / "Vorlix" / "a.gpx", "12345");
    // Mixed separators reach the same file, since the path is normalised before it is split.
    EXPECT_TRUE(Api().FileExists(L"P1", L"\\\\E:/Vorlix/a.gpx"));
    EXPECT_EQ(Api().GetFileSize(L"P1", L"\\\\E:\\Vorlix\\a.gpx").Get(), 5u);
    // Here the file is missing in an existing folder; the check after it has the folder missing
    // too. Both count as absent.
    EXPECT_FALSE(Api().GetFileSize(L"P1", L"\\\\E:\\Vorlix\\b.gpx").IsSet());
    EXPECT_FALSE(Api().FileExists(L"P1", L"\\\\E:\\Other\\a.gpx"));
    struct Case {
        const char* answer;
        bool throws;
    };
    // The first two answers mean absent and give false; the third stands for other failures and
    // must throw.
    for (const Case c : {Case{"0x80400004", false}, Case{"0x80500001", false}, Case{"0x80000001", true}}) {
        phones.SetFault(L"P1", "info", c.answer);
        if (c.throws) {
            EXPECT_THROW(Api().FileExists(L"P1", L"\\\\E:\\Vorlix\\a.gpx"), sym::Exception_t) << c.answer;
        } else {
            EXPECT_FALSE(Api().FileExists(L"P1", L"\\\\E:\\Vorlix\\a.gpx")) << c.answer;
        }
    }
    // Counted after the throwing case as well, so the connection is closed on that way out too.
    EXPECT_EQ(pdasim::InstalledPhones().GetOpenConnections(), 0);
}

TEST_F(NokiaApi, FreeSpaceOfTheMemoryCard) {
    // Above 4294967296, so the value needs a fifth byte; reading only four would give 705032704.
    phones.SetFree(L"P1", 5000000000u);
    EXPECT_EQ(Api().GetFreeSpace(L"P1"), 5000000000u);
    phones.SetFault(L"P1", "memory", "0x80000001");
    EXPECT_THROW(Api().GetFreeSpace(L"P1"), sym::Exception_t);
    // The fault above was set for P1 only, so this exception is due to the serial that no phone
    // has.
    EXPECT_THROW(Api().GetFreeSpace(L"unknown"), sym::Exception_t);
}

TEST_F(NokiaApi, FoldersAreCreatedParentsFirst) {
    // With its trailing backslash Maps is a folder; without it a file name.
    EXPECT_TRUE(Api().CreateFolder(L"P1", L"\\\\E:\\Vorlix\\Maps\\"));
    EXPECT_TRUE(fs::is_directory(card / "Vorlix" / "Maps"));
    // The same call again: the last folder exists now, which gives false and not an exception.
    EXPECT_FALSE(Api().CreateFolder(L"P1", L"\\\\E:\\Vorlix\\Maps\\"));

    const fs::path other = phones.AddPhone(L"P3", "Other");
    // Maps counts as a file name here, so the true refers to Vorlix, the only folder made.
    EXPECT_TRUE(Api().CreateFolder(L"P3", L"\\\\E:/Vorlix/Maps"));
    EXPECT_TRUE(fs::is_directory(other / "Vorlix"));
    EXPECT_FALSE(fs::exists(other / "Vorlix" / "Maps"));
    // The bare prefix has no parent to split off, so there is nothing to create.
    EXPECT_FALSE(Api().CreateFolder(L"P3", L"\\\\E:\\"));

    phones.SetFault(L"P3", "mkdir", "0x80000001");
    EXPECT_THROW(Api().CreateFolder(L"P3", L"\\\\E:\\New\\"), sym::Exception_t);
}

TEST_F(NokiaApi, CopiesBothWaysWithProgress) {
    // 3145728 bytes, enough for progress to be reported before the end.
    const std::string bytes(3 << 20, 'x');
    Write(Local("map.img"), bytes);
    // CopyToPhone creates no folders, so the target folder has to be there first.
    fs::create_directories(card / "Vorlix");
    Api().CopyToPhone(L"P1", Local("map.img").wstring(), L"\\\\E:\\Vorlix\\gmapsupp.img", progress, cancel);
    EXPECT_EQ(Read(card / "Vorlix" / "gmapsupp.img"), bytes);
    EXPECT_EQ(progress.GetPosition(), bytes.size());

    // "in" exists as a folder, so the copy keeps its phone name inside it; "copy.img" below does
    // not exist and is taken as the name of the new file.
    fs::create_directories(Local("in"));
    Api().CopyFromPhone(L"P1", L"\\\\E:\\Vorlix\\gmapsupp.img", Local("in").wstring(), progress, cancel);
    EXPECT_EQ(Read(Local("in") / "gmapsupp.img"), bytes);
    Api().CopyFromPhone(L"P1", L"\\\\E:\\Vorlix\\gmapsupp.img", Local("copy.img").wstring(), progress, cancel);
    EXPECT_EQ(Read(Local("copy.img")), bytes);
    EXPECT_THROW(Api().CopyFromPhone(L"P1", L"\\\\E:\\Vorlix\\none.img", Local("in").wstring(), progress, cancel),
                 sym::Exception_t);
    // Checked after a copy that threw, so listener and connection are gone on the failing path as
    // well.
    EXPECT_EQ(pdasim::InstalledPhones().GetListeners(), 0);
    EXPECT_EQ(pdasim::InstalledPhones().GetOpenConnections(), 0);
}

TEST_F(NokiaApi, NamesUpToTheirLimitCopyBothWays) {
    fs::create_directories(card / "Vorlix");
    fs::create_directories(Local("in"));
    // The extension takes 4 characters, so 255 is a name of 251 and ".img": each part fits the
    // limit of SplitPath, and the whole is 255 long.
    for (const std::size_t length : {243u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".img";
        const std::wstring wide(name.begin(), name.end());
        // The file's own name is its content, so a mix-up of the two lengths would show.
        Write(Local(name), name);
        Api().CopyToPhone(L"P1", Local(name).wstring(), L"\\\\E:\\Vorlix\\" + wide, progress, cancel);
        EXPECT_EQ(Read(card / "Vorlix" / name), name);
        Api().CopyFromPhone(L"P1", L"\\\\E:\\Vorlix\\" + wide, Local("in").wstring(), progress, cancel);
        EXPECT_EQ(Read(Local("in") / name), name);
    }
}

TEST_F(NokiaApi, AHeldTargetIsBusyAndKeepsItsFile) {
    Write(Local("map.img"), "new");
    Write(card / "Vorlix" / "gmapsupp.img", "old");
    phones.Hold(L"P1", "Vorlix/gmapsupp.img");
    EXPECT_THROW(Api().CopyToPhone(L"P1", Local("map.img").wstring(), L"\\\\E:\\Vorlix\\gmapsupp.img", progress,
                                   cancel),
                 sym::FileBusy_t);
    // The refused copy must leave the old content in place, neither emptied nor half replaced.
    EXPECT_EQ(Read(card / "Vorlix" / "gmapsupp.img"), "old");
}

TEST_F(NokiaApi, CancelDuringACopyEndsTheThread) {
    Write(Local("map.img"), std::string(3 << 20, 'x'));
    fs::create_directories(card / "Vorlix");
    // Sets the same event that is passed to the copy, from inside the copy's own progress report.
    CancelOnProgress_t cancelling(cancel);
    EXPECT_THROW(Api().CopyToPhone(L"P1", Local("map.img").wstring(), L"\\\\E:\\Vorlix\\gmapsupp.img", cancelling,
                                   cancel),
                 glo::ExitThread_t);
    // The first report, at 1048576 of 3145728 bytes, set the event, and no later one moved the
    // position.
    EXPECT_EQ(cancelling.GetPosition(), 1u << 20);
    // The part already written must not stay behind on the card.
    EXPECT_TRUE(fs::is_empty(card / "Vorlix"));
    EXPECT_EQ(pdasim::InstalledPhones().GetListeners(), 0);
}

TEST_F(NokiaApi, AFailedStopListeningIsAnErrorOnlyWhenNothingElseFailed) {
    Write(Local("map.img"), "abc");
    fs::create_directories(card / "Vorlix");
    // The copy itself succeeds; the exception comes from the explicit Stop after it.
    phones.SetFault(L"P1", "unlisten", "0x80000001");
    EXPECT_THROW(Api().CopyToPhone(L"P1", Local("map.img").wstring(), L"\\\\E:\\Vorlix\\a.img", progress, cancel),
                 sym::Exception_t);
    // The copy's own failure is what the caller sees.
    cancel.Set();
    // Stopping is refused here too, but in the listener's destructor, which only logs, so the
    // cancel still reaches the caller.
    EXPECT_THROW(Api().CopyToPhone(L"P1", Local("map.img").wstring(), L"\\\\E:\\Vorlix\\b.img", progress, cancel),
                 glo::ExitThread_t);
    // Listening starts before the copy, so its refusal throws first, although the cancel event is
    // still set, and no file appears.
    phones.SetFault(L"P1", "listen", "0x80000001");
    EXPECT_THROW(Api().CopyToPhone(L"P1", Local("map.img").wstring(), L"\\\\E:\\Vorlix\\c.img", progress, cancel),
                 sym::Exception_t);
    EXPECT_FALSE(fs::exists(card / "Vorlix" / "c.img"));
}

TEST_F(NokiaApi, PathsStayOnTheCard) {
    Write(phones.GetRoot() / "phones" / "P1" / "secret", "s");
    // A path that climbs out with ".." is reported as missing, and copying from it fails.
    EXPECT_FALSE(Api().FileExists(L"P1", L"\\\\E:\\..\\secret"));
    EXPECT_THROW(Api().CopyFromPhone(L"P1", L"\\\\E:\\..\\secret", Local("x").wstring(), progress, cancel),
                 sym::Exception_t);
    // A serial that is itself a path throws; it does not pass for a phone without the file.
    EXPECT_THROW(Api().FileExists(L"../P1", L"\\\\E:\\a"), sym::Exception_t);
}

}  // namespace
