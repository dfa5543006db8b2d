// Drive paths, files on drives and the copies onto and off them, over a
// temporary folder offered as drive E.

#include "DVX_DriveFile.h"
#include "DVX_Drives.h"
#include "DVX_FolderDrive.h"
#include "DVX_RemovableMediaError.h"
#include "DVX_StreamCopy.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_File.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace {

using dvx::test::FolderDrive_t;
namespace fs = std::filesystem;

constexpr std::uint32_t MiB = 1048576;

// The remainder binds before the sum: with seed 3, offset 35 gives 3 + 245 and offset 36 gives 3 +
// 252 % 251 = 4. The bytes repeat every 251, which does not divide a chunk of 1 MiB, so a chunk
// lost, doubled or out of order shows in the comparison.
std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) {
        bytes[at] = static_cast<char>(seed + at * 7 % 251);
    }
    return bytes;
}

// Records each advance.
class CountingProgress_t : public thr::Progress_t {
public:
    // The largest 32-bit total, far above what the copies in these tests advance.
    CountingProgress_t() : thr::Progress_t(0xFFFFFFFFu) {}
    void Advance(std::uint32_t delta) override {
        steps.push_back(delta);
        thr::Progress_t::Advance(delta);
    }
    std::vector<std::uint32_t> steps;
};

// Asks for a stop from the given test on (1 = the first).
class StopAt_t : public thr::CancelRequested_t {
public:
    explicit StopAt_t(int from) : m_from(from) {}
    // Written out because an atomic cannot be copied. The count is left behind, so a clone keeps
    // the limit but counts from its own first question.
    StopAt_t(const StopAt_t& other) : thr::CancelRequested_t(other), m_from(other.m_from) {}
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new StopAt_t(*this));
    }
    // Counts the question before comparing: StopAt_t(2) says no once and yes from then on, and
    // StopAt_t(1000) never stops the few chunks copied here. The count is mutable because the
    // question is const.
    bool IsCancelRequested() const override { return ++m_asked >= m_from; }

private:
    int m_from;
    mutable std::atomic<int> m_asked{0};
};

std::wstring Wide(const fs::path& path) { return path.wstring(); }

// Only the named error type is caught; another one leaves the function and fails the test, so the
// type is checked along with the code. A call that throws nothing records a failure and returns 0.
template <typename Error>
std::uint32_t CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& failure) {
        return failure.GetCode();
    }
    ADD_FAILURE() << "no error";
    return 0;
}

// The entries of a folder that are not the given ones (left-over temporaries).
std::vector<std::string> Strays(const fs::path& folder, const std::vector<std::string>& expected) {
    // Looks at the folder's direct entries only and compares names with regard to case.
    std::vector<std::string> strays;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            strays.push_back(name);
        }
    }
    return strays;
}

TEST(DrivePaths, SplitIntoLetterFoldersAndName) {
    const dvx::DrivePath_t image = dvx::ParseDrivePath(L"e:\\vorlix\\vmapsupp.img");
    EXPECT_EQ(image.letter, L'E');
    EXPECT_EQ(image.folders, std::vector<std::wstring>{L"vorlix"});
    EXPECT_EQ(image.name, L"vmapsupp.img");
    EXPECT_EQ(image.GetDriveText(), L"E:");
    // Both kinds of slash separate, and the doubled one adds no empty folder.
    const dvx::DrivePath_t gpx = dvx::ParseDrivePath(L"E:/vorlix\\GPX//userdata.gpx");
    EXPECT_EQ(gpx.folders, (std::vector<std::wstring>{L"vorlix", L"GPX"}));

    // These lack a drive letter or a file name, or hold a "." or ".." part, wherever in the path
    // it stands.
    for (const wchar_t* bad : {L"vorlix\\a", L"E:", L"E:\\", L"1:\\a", L"E:\\..\\etc\\passwd", L"E:\\a\\.\\b",
                               L"E:\\a\\..", L"/etc/passwd"}) {
        EXPECT_EQ(CodeOf<win::FileError_t>([&] { dvx::ParseDrivePath(bad); }), win::ErrorInvalidName)
            << fs::path(bad).string();
    }
    // The explicit length keeps the null inside the string; built from the pointer alone, the path
    // would end as a plain E:\a.
    EXPECT_EQ(CodeOf<win::FileError_t>([] { dvx::ParseDrivePath(std::wstring(L"E:\\a\0b", 7)); }),
              win::ErrorInvalidName);
}

TEST(DrivePaths, FreeBytesFromTheTableColumnOrTheFileSystem) {
    FolderDrive_t drive(123456789);
    EXPECT_EQ(dvx::GetDriveFreeBytes(L'e'), 123456789u);
    // Without a figure of its own the drive reports what the file system has free.
    drive.SetFreeBytes(std::nullopt);
    // Other programs write to the same file system meanwhile.
    const double free = static_cast<double>(dvx::GetDriveFreeBytes(L'E'));
    EXPECT_NEAR(free, static_cast<double>(fs::space(drive.Root()).available), 256.0 * MiB);
    // Only E is offered, so F stands for a drive that is not there.
    EXPECT_THROW(dvx::GetDriveFreeBytes(L'F'), win::DeviceNotReadyError_t);
}

TEST(DriveFiles, ExistingNamesAreFoundWithoutRegardToCase) {
    FolderDrive_t drive;
    // Stored in capitals and asked for in lower case below, folders and file name alike.
    FolderDrive_t::Write(drive.Root() / "VORLIX" / "UserData" / "USERDATA.ADM", "container");
    const auto found = dvx::FindDriveFile(L"E:\\vorlix\\userdata\\userdata.adm");
    ASSERT_TRUE(found.IsSet());
    EXPECT_EQ(found.Get().size, 9u);
    dvx::DriveReadFile_t file(L"E:\\vorlix\\userdata\\userdata.adm");
    char bytes[16] = {};
    // The buffer is larger than the file, so the read returns the nine bytes there are.
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 9u);
    EXPECT_EQ(std::string(bytes, 9), "container");

    // The search gives an unset result whether a folder or only the file is missing; opening,
    // below, tells the two apart by code.
    EXPECT_FALSE(dvx::FindDriveFile(L"E:\\vorlix\\GPX\\userdata.gpx").IsSet());
    EXPECT_FALSE(dvx::FindDriveFile(L"E:\\vorlix\\userdata\\other.adm").IsSet());
    EXPECT_EQ(CodeOf<win::FileError_t>([] { dvx::DriveReadFile_t(L"E:\\vorlix\\missing"); }), win::ErrorFileNotFound);
    EXPECT_EQ(CodeOf<win::FileError_t>([] { dvx::DriveReadFile_t(L"E:\\nofolder\\missing"); }),
              win::ErrorPathNotFound);
    // A missing drive is an error even for the search, unlike a missing file.
    EXPECT_THROW(dvx::FindDriveFile(L"F:\\vorlix\\vmapsupp.img"), win::DeviceNotReadyError_t);
}

// Nothing outside the drive's folder is read, written or replaced through a
// link placed on the drive.
TEST(DriveFiles, LinksOnTheDriveAreNeverFollowed) {
    FolderDrive_t drive;
    const fs::path outside = drive.Scratch("outside");
    FolderDrive_t::Write(outside / "vmapsupp.img", "secret");
    FolderDrive_t::Write(drive.Scratch("target.img"), "secret");
    // Two kinds of link are set up: here a folder on the way to the file, and below, in a real
    // folder, the file's own name.
    fs::create_directory_symlink(outside, drive.Root() / "vorlix");
    fs::create_directories(drive.Root() / "real");
    fs::create_symlink(drive.Scratch("target.img"), drive.Root() / "real" / "vmapsupp.img");

    EXPECT_FALSE(dvx::FindDriveFile(L"E:\\vorlix\\vmapsupp.img").IsSet());
    EXPECT_FALSE(dvx::FindDriveFile(L"E:\\real\\vmapsupp.img").IsSet());
    EXPECT_THROW(dvx::DriveReadFile_t(L"E:\\real\\vmapsupp.img"), win::FileError_t);

    FolderDrive_t::Write(drive.Scratch("new.img"), "new image");
    win::File_t source(Wide(drive.Scratch("new.img")), win::GenericRead, win::OpenExisting);
    thr::Progress_t progress(100);
    // A linked folder makes the copy fail, as there is no real folder to write in.
    EXPECT_THROW(dvx::CopyStreamToFile(source, L"E:\\vorlix\\vmapsupp.img", progress, StopAt_t(1000)),
                 dvx::RemovableMediaDeviceError_t);
    EXPECT_EQ(FolderDrive_t::Read(outside / "vmapsupp.img"), "secret");
    // A temporary left behind in the linked folder would show up here.
    EXPECT_EQ(Strays(outside, {"vmapsupp.img"}), std::vector<std::string>());

    // The link itself is replaced; what it pointed at stays.
    win::File_t again(Wide(drive.Scratch("new.img")), win::GenericRead, win::OpenExisting);
    dvx::CopyStreamToFile(again, L"E:\\real\\vmapsupp.img", progress, StopAt_t(1000));
    // Needed beside the content check, since reading through a link that was still there could
    // give the same bytes.
    EXPECT_FALSE(fs::is_symlink(drive.Root() / "real" / "vmapsupp.img"));
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "real" / "vmapsupp.img"), "new image");
    EXPECT_EQ(FolderDrive_t::Read(drive.Scratch("target.img")), "secret");
}

TEST(CopyStream, CopiesInChunksAndAdvancesPerChunk) {
    FolderDrive_t drive;
    struct Case_t {
        std::size_t size;
        std::vector<std::uint32_t> steps;
    };
    // An empty source advances nothing, and one of exactly a chunk has no extra step of zero at
    // its end. The last case, 2621440 bytes, gives two steps of 1048576 and one of 524288.
    for (const Case_t& test : {Case_t{0, {}}, Case_t{MiB, {MiB}}, Case_t{MiB * 5 / 2, {MiB, MiB, MiB / 2}}}) {
        const std::string bytes = Pattern(test.size, 3);
        FolderDrive_t::Write(drive.Scratch("in"), bytes);
        win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
        win::File_t destination(Wide(drive.Scratch("out")), win::GenericWrite, win::CreateAlways);
        CountingProgress_t progress;
        EXPECT_TRUE(dvx::CopyStream(source, destination, progress, StopAt_t(1000), MiB));
        // Closed before the file is read back and compared.
        destination.Close();
        EXPECT_EQ(progress.steps, test.steps) << test.size;
        EXPECT_EQ(FolderDrive_t::Read(drive.Scratch("out")), bytes);
    }
}

TEST(CopyStream, AStopIsReportedAndKeepsTheWholeChunksBeforeIt) {
    FolderDrive_t drive;
    const std::string bytes = Pattern(MiB * 5 / 2, 9);
    FolderDrive_t::Write(drive.Scratch("in"), bytes);
    // The stop is asked for before each chunk: at 1 nothing has been written, at 2 one whole chunk
    // has, hence (stopAt - 1) * MiB.
    for (int stopAt : {1, 2}) {
        win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
        win::File_t destination(Wide(drive.Scratch("out")), win::GenericWrite, win::CreateAlways);
        CountingProgress_t progress;
        EXPECT_THROW(dvx::CopyStream(source, destination, progress, StopAt_t(stopAt), MiB), glo::Terminate_t);
        destination.Close();
        EXPECT_EQ(FolderDrive_t::Read(drive.Scratch("out")), bytes.substr(0, (stopAt - 1) * MiB));
    }
    // The event form: a set event is a stop; an unset one lets the copy run.
    win::Event_t abort(true, false);
    win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
    win::File_t destination(Wide(drive.Scratch("out")), win::GenericWrite, win::CreateAlways);
    CountingProgress_t progress;
    // The chunk size is the caller's: 2.5 MiB in chunks of 2 MiB makes a full step and one of half
    // a MiB.
    EXPECT_TRUE(dvx::CopyStream(source, destination, progress, abort, 2 * MiB));
    EXPECT_EQ(progress.steps, (std::vector<std::uint32_t>{2 * MiB, MiB / 2}));
    abort.Set();
    win::File_t again(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
    EXPECT_THROW(dvx::CopyStream(again, destination, progress, abort, MiB), glo::Terminate_t);
}

TEST(CopyStream, AFullDestinationIsDiskFull) {
    FolderDrive_t drive;
    FolderDrive_t::Write(drive.Scratch("in"), Pattern(MiB + 10, 1));
    win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
    // On Linux each write to this device fails for lack of space, so no disk has to be filled.
    win::File_t full(L"/dev/full", win::GenericWrite, win::OpenExisting);
    CountingProgress_t progress;
    EXPECT_EQ(CodeOf<win::FileError_t>([&] { dvx::CopyStream(source, full, progress, StopAt_t(1000), MiB); }),
              win::ErrorDiskFull);
    // Progress moves only after a chunk has been written, so the failed first write leaves no
    // step.
    EXPECT_TRUE(progress.steps.empty());

    FolderDrive_t::Write(drive.Root() / "vorlix" / "userdata" / "userdata.adm", Pattern(MiB + 10, 1));
    thr::PhasedProgress_t<ioa::Phase_t> phased(0, ioa::Phase_t::Initializing);
    // The same failure through CopyFileToFile arrives as the removable media error, with the disk
    // full code kept.
    EXPECT_EQ(CodeOf<dvx::RemovableMediaDeviceError_t>([&] {
                  dvx::CopyFileToFile(L"E:\\vorlix\\userdata\\userdata.adm", L"/dev/full", phased, StopAt_t(1000));
              }),
              win::ErrorDiskFull);
}

TEST(CopyStreamToFile, MakesTheFoldersAndReplacesTheOldFileUnderItsName) {
    FolderDrive_t drive;
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "VMAPSUPP.IMG", "old image");
    const std::string bytes = Pattern(MiB * 3 / 2, 5);
    FolderDrive_t::Write(drive.Scratch("in"), bytes);
    for (const wchar_t* path : {L"E:\\vorlix\\vmapsupp.img", L"E:\\vorlix\\userdata\\userdata.adm"}) {
        win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
        CountingProgress_t progress;
        // Two cases in turn: the first path names a file that exists in other capitals, the second
        // needs a new folder below the existing one.
        dvx::CopyStreamToFile(source, path, progress, StopAt_t(1000));
        EXPECT_EQ(progress.steps, (std::vector<std::uint32_t>{MiB, MiB / 2}));
    }
    // Names already on the drive keep their spelling, new ones take that of the path, and the full
    // list shows that no temporary stayed.
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"Vorlix", "Vorlix/VMAPSUPP.IMG", "Vorlix/userdata",
                                                         "Vorlix/userdata/userdata.adm"}));
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "Vorlix" / "VMAPSUPP.IMG"), bytes);
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "Vorlix" / "userdata" / "userdata.adm"), bytes);
}

TEST(CopyStreamToFile, AStopOrAFailureLeavesTheOldFileAndNoTemporary) {
    FolderDrive_t drive;
    FolderDrive_t::Write(drive.Root() / "vorlix" / "vmapsupp.img", "old image");
    FolderDrive_t::Write(drive.Scratch("in"), Pattern(MiB * 3, 5));
    {
        win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
        CountingProgress_t progress;
        // The second question comes after one of the three chunks has been copied, so there is a
        // partial copy to clear away.
        EXPECT_THROW(dvx::CopyStreamToFile(source, L"E:\\vorlix\\vmapsupp.img", progress, StopAt_t(2)),
                     glo::Terminate_t);
    }
    {
        // Set from the start, so the stop comes before any data.
        win::Event_t abort(true, true);
        win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
        CountingProgress_t progress;
        EXPECT_THROW(dvx::CopyStreamToFile(source, L"E:\\vorlix\\vmapsupp.img", progress, abort), glo::Terminate_t);
    }
    {
        // A source that fails to read.
        win::File_t source(Wide(drive.Scratch("in")), win::GenericWrite, win::OpenExisting);
        CountingProgress_t progress;
        // The source is open for writing only, which makes its reads fail.
        EXPECT_THROW(dvx::CopyStreamToFile(source, L"E:\\vorlix\\vmapsupp.img", progress, StopAt_t(1000)),
                     dvx::RemovableMediaDeviceError_t);
    }
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "vorlix" / "vmapsupp.img"), "old image");
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"vorlix", "vorlix/vmapsupp.img"}));

    win::File_t source(Wide(drive.Scratch("in")), win::GenericRead, win::OpenExisting);
    thr::Progress_t progress(0);
    // The absent drive, a DeviceNotReadyError_t from the search, comes out of the copy as the
    // removable media error with the not ready code.
    EXPECT_EQ(CodeOf<dvx::RemovableMediaDeviceError_t>(
                  [&] { dvx::CopyStreamToFile(source, L"F:\\vorlix\\vmapsupp.img", progress, StopAt_t(1000)); }),
              win::ErrorNotReady);
}

TEST(CopyFileToFile, SetsTheUserDataPhaseAndCopiesOffTheDrive) {
    FolderDrive_t drive;
    const std::string bytes = Pattern(MiB + 1, 2);
    FolderDrive_t::Write(drive.Root() / "VORLIX" / "GPX" / "USERDATA.GPX", bytes);
    thr::PhasedProgress_t<ioa::Phase_t> phased(0, ioa::Phase_t::Initializing);
    dvx::CopyFileToFile(L"E:\\vorlix\\GPX\\userdata.gpx", Wide(drive.Scratch("copy")), phased, StopAt_t(1000));
    EXPECT_EQ(phased.GetPhase(), ioa::Phase_t::UserDataTransfer);
    // The total is set two above the file's size: 1048579 for 1048577 bytes. The copy advances by
    // the bytes alone, so the position ends two short of it.
    EXPECT_EQ(phased.GetTotal(), MiB + 3);
    EXPECT_EQ(phased.GetPosition(), MiB + 1);
    EXPECT_EQ(FolderDrive_t::Read(drive.Scratch("copy")), bytes);

    win::Event_t abort(true, false);
    dvx::StorageProgress_t storage(0, dvx::StoragePhase_t::Initializing);
    // The overload for storage progress and an event sets its own phase type but reckons the total
    // in the same way.
    dvx::CopyFileToFile(L"E:\\vorlix\\GPX\\userdata.gpx", Wide(drive.Scratch("copy2")), storage, abort);
    EXPECT_EQ(storage.GetPhase(), dvx::StoragePhase_t::TransferringUserData);
    EXPECT_EQ(storage.GetTotal(), MiB + 3);
    abort.Set();
    EXPECT_THROW(
        dvx::CopyFileToFile(L"E:\\vorlix\\GPX\\userdata.gpx", Wide(drive.Scratch("copy3")), storage, abort),
        glo::Terminate_t);

    // A missing source is the file error as it came.
    EXPECT_EQ(CodeOf<win::FileError_t>([&] {
                  // Unlike the full destination, a missing source is not turned into the removable
                  // media error.
                  dvx::CopyFileToFile(L"E:\\vorlix\\GPX\\none.gpx", Wide(drive.Scratch("copy4")), phased,
                                      StopAt_t(1000));
              }),
              win::ErrorFileNotFound);
    // The source is opened first, so a missing one leaves no empty destination behind.
    EXPECT_FALSE(fs::exists(drive.Scratch("copy4")));
}

TEST(CopyFileToFile, ASourceOfFourGibibytesFailsBeforeTheDestinationExists) {
    FolderDrive_t drive;
    fs::create_directories(drive.Root() / "vorlix");
    {
        std::ofstream(drive.Root() / "vorlix" / "vmapsupp.img");
    }
    // 4294967296 bytes, one more than 32 bits can hold. Only the length is set; no data is
    // written.
    fs::resize_file(drive.Root() / "vorlix" / "vmapsupp.img", 1ull << 32);
    thr::PhasedProgress_t<ioa::Phase_t> phased(0, ioa::Phase_t::Initializing);
    EXPECT_THROW(dvx::CopyFileToFile(L"E:\\vorlix\\vmapsupp.img", Wide(drive.Scratch("copy")), phased, StopAt_t(1000)),
                 glo::OutOfRange_t);
    EXPECT_FALSE(fs::exists(drive.Scratch("copy")));
    // The size is checked before the phase changes, so the progress stands as it was.
    EXPECT_EQ(phased.GetPhase(), ioa::Phase_t::Initializing);
}

}  // namespace
