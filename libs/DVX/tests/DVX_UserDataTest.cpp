// The user-data container and the GPX user-data file over real files.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DSK_Geometry.h"
#include "DSK_PartitionParams.h"
#include "DVX_StorageSamples.h"
#include "DVX_UserData.h"
#include "GLO_Exception.h"
#include "GPXEX_DocumentIntf.h"
#include "MPL_FileMedia.h"
#include "TUI_RecordingMessageBox.h"
#include "WDB_Database.h"
#include "WDB_Route.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using dvx::test::Counts;
using dvx::test::Fill;

// Collects the phase notifications as letters in the order they arrive, so that a test can compare
// the whole sequence with one short string. A phase that is not announced leaves no letter.
class Phases_t : public dvx::AdmImagePhaseChangeIntf_t {
public:
    void StartWaypoints() override { order += "W"; }
    void StartProximityWaypoints() override { order += "P"; }
    void StartRoutes() override { order += "R"; }
    void StartTracks() override { order += "T"; }
    std::string order;
};

class UserData : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so it needs a writable string, and the folder is taken
    // from that string only once the call has succeeded.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dvx-userdata-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::wstring Path(const std::string& name) const { return (folder / name).wstring(); }

    // Makes a new medium and a new disk over the file on each call, so that a test looks at what
    // reached the file and not at what an earlier disk object still held in memory.
    dsk::DiskPtr_t Open(const std::string& name, bool readOnly) const {
        const dsk::MediaPtr_t media(new mpl::FileMedia_t(Path(name), readOnly, std::wstring(), go));
        return dsk::DiskPtr_t(new dsk::Disk_t(media, 8));
    }

    fs::path folder;
    // Records the messages that the file functions would show. The tests read them back through
    // GetAsked, and an empty list stands for a run without a reported problem.
    tui::test::RecordingMessageBox_t box;
    dvx::test::StopWhen_t go = dvx::test::NeverStop();
};

// Writes one source database under several sets of data types and reads it back under others. What
// arrives is the overlap of both sets: written {1, 3, 4} and read {4} leaves the track alone.
TEST_F(UserData, TheContainerCarriesTheAskedForKindsBack) {
    wdb::Database_t source(L"WPT", 10);
    Fill(source, true);
    struct Case_t {
        dvx::DataTypes_t written;
        dvx::DataTypes_t read;
        std::string counts;
    };
    // The counts are waypoints/routes/tracks: type 1 alone gives 3/0/0 and type 4 alone 0/0/1.
    // Type 0 in the last case adds nothing to the file that could be counted.
    for (const Case_t& test : {Case_t{{1, 3, 4}, {1, 3, 4}, "3/1/1"}, Case_t{{1, 3, 4}, {4}, "0/0/1"},
                               Case_t{{1}, {1, 3, 4}, "3/0/0"}, Case_t{{0, 4}, {1, 3, 4}, "0/0/1"}}) {
        dvx::WriteAdmFile(box, go, source, test.written, L"E:", glo::Optional_t<std::uint64_t>(1u << 20),
                          Path("userdata.adm"));
        // A new database for each case, as the reader adds to what it is given and a shared one
        // would mix the counts of several rounds.
        wdb::Database_t back(L"WPT", 10);
        thr::Progress_t progress(10);
        dvx::ReadAdmFile(box, progress, go, Path("userdata.adm"), test.read, back);
        EXPECT_EQ(Counts(back), test.counts);
        EXPECT_EQ(progress.GetPosition(), 2u);
    }
    // Reading asked for types that some of the containers do not hold, such as 3 and 4 where only
    // 1 was written. That counts as an ordinary outcome and shows no message.
    EXPECT_TRUE(box.GetAsked().empty());
    // A proximity distance survives the trip.
    wdb::Database_t back(L"WPT", 10);
    thr::Progress_t progress(10);
    dvx::WriteAdmFile(box, go, source, {1}, L"E:", {}, Path("userdata.adm"));
    dvx::ReadAdmFile(box, progress, go, Path("userdata.adm"), {1}, back);
    EXPECT_FALSE(back.HasNoProximityWaypoints());
}

TEST_F(UserData, ProximityFileOnlyWithAProximityWaypointAndTheNotificationOrder) {
    // Runs the same round trip with and without a proximity waypoint. The proximity file must
    // appear in the first round only, while the waypoint file is there in both.
    for (bool proximity : {true, false}) {
        wdb::Database_t source(L"WPT", 10);
        Fill(source, proximity);
        dvx::WriteAdmFile(box, go, source, {1, 3, 4}, L"E:", {}, Path("userdata.adm"));
        const dsk::DiskPtr_t disk = Open("userdata.adm", true);
        // Asserted, not merely expected, because the next lines use partition 0 without a further
        // check.
        ASSERT_EQ(disk->GetPartitionCount(), 1u);
        EXPECT_EQ(disk->GetPartition(0)->GetDescription(), L"USERDATA");
        dsk::Directory_t& root = *disk->GetPartition(0)->GetRootDirectory();
        EXPECT_EQ(root.IsFile(L"USERDATA.PRX"), proximity);
        EXPECT_TRUE(root.IsFile(L"USERDATA.WPT"));

        Phases_t phases;
        thr::Progress_t progress(0);
        wdb::Database_t back(L"WPT", 10);
        // Reading announces the proximity phase before the waypoints, P then W. Writing goes the
        // other way round, as the WPRT of a later test shows, so the two orders must not be mixed
        // up.
        dvx::ReadAdmImage(progress, phases, disk, {1, 3, 4}, back);
        // A missing proximity file is no error.
        EXPECT_EQ(phases.order, "PWRT");
        EXPECT_EQ(Counts(back), "3/1/1");
    }
}

// A container holding a map set keeps it: user data goes into a second
// partition, which is what is read and rewritten from then on.
TEST_F(UserData, AMapSetContainerGetsASecondPartitionAndKeepsItsMaps) {
    const std::string map = "map-management bytes";
    {
        // The inner block ends the life of the disk and its medium before the same path is opened
        // again below.
        const dsk::MediaPtr_t media(new mpl::FileMedia_t(Path("card.img"), false, std::wstring(), go));
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8, dsk::Geometry_t(4u << 20), false));
        // The map partition is asked for with the disk's whole count of free sectors, so the user
        // data later meets a container whose room was handed to the maps.
        dsk::PrivPartition_t* maps = disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        maps->Format();
        dsk::File_t file(L"CHARTBAY.CBX", *maps->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
        file.Write(map.data(), static_cast<std::uint32_t>(map.size()));
        file.Close();
        disk->Flush();
    }
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    {
        const dsk::DiskPtr_t disk = Open("card.img", false);
        Phases_t phases;
        thr::Progress_t progress(0);
        wdb::Database_t none(L"WPT", 10);
        // With nothing but the map partition present, reading finds no user data: no counts, no
        // phases and no exception. The map partition is not mistaken for a user-data one.
        dvx::ReadAdmImage(progress, phases, disk, {1, 3, 4}, none);
        EXPECT_EQ(Counts(none), "0/0/0");
        EXPECT_EQ(phases.order, "");
        // The same Phases_t goes on being used. It was still empty after the read, so WRT comes
        // from the write alone; P is missing because the source was filled without a proximity
        // distance.
        dvx::WriteAdmImage(progress, phases, source, {1, 3, 4}, disk);
        EXPECT_EQ(phases.order, "WRT");
        disk->Flush();
    }
    // Round 0 reads what the block above wrote, 3/1/1, and then writes type 4 only. Round 1
    // therefore finds 0/0/1. The partition count stays at 2, so a rewrite reuses the second
    // partition instead of adding a third.
    for (int rewrite = 0; rewrite < 2; ++rewrite) {
        const dsk::DiskPtr_t disk = Open("card.img", false);
        ASSERT_EQ(disk->GetPartitionCount(), 2u);
        // The map file is compared byte for byte in both rounds, the second time after the user
        // data has been rewritten.
        dsk::File_t file(L"CHARTBAY.CBX", *disk->GetPartition(0)->GetRootDirectory(), dsk::File_t::ModeRead, disk);
        std::string bytes(file.GetSize(), '\0');
        file.Read(bytes.data(), file.GetSize());
        EXPECT_EQ(bytes, map);
        Phases_t phases;
        thr::Progress_t progress(0);
        wdb::Database_t back(L"WPT", 10);
        dvx::ReadAdmImage(progress, phases, disk, {1, 3, 4}, back);
        // The partition is laid out afresh on each write.
        EXPECT_EQ(Counts(back), rewrite == 0 ? "3/1/1" : "0/0/1");
        dvx::WriteAdmImage(progress, phases, source, {4}, disk);
        disk->Flush();
    }
}

// Feeds three unreadable containers to ReadAdmFile. None of them may throw out of it; each must
// end in exactly one message, and the first must still deliver the parts that precede the damage.
TEST_F(UserData, ADamagedContainerIsReportedOnceAndKeepsWhatWasRead) {
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    dvx::WriteAdmFile(box, go, source, {1, 3, 4}, L"E:", {}, Path("userdata.adm"));
    const std::uintmax_t size = fs::file_size(folder / "userdata.adm");
    std::string bytes(size, '\0');
    std::ifstream(folder / "userdata.adm", std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
    // The track file's bytes spoilt: waypoints and routes are read before it.
    const std::size_t track = bytes.rfind("Walk");
    ASSERT_NE(track, std::string::npos);
    // XOR with a value other than zero changes every byte it touches, so these 80 bytes are sure
    // to differ, while the length of the file and the position of all else stay the same.
    for (std::size_t at = track - 40; at < track + 40; ++at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    std::ofstream(folder / "damaged.adm", std::ios::binary) << bytes;
    std::ofstream(folder / "garbage.adm", std::ios::binary) << std::string(3000, 'x');
    // A header time that is no time.
    std::string timeless = bytes;
    // Overwrites four bytes at offset 56 with four NULs. The count replaced equals the count put
    // in, so nothing behind them moves.
    timeless.replace(56, 4, 4, '\0');
    std::ofstream(folder / "timeless.adm", std::ios::binary) << timeless;

    wdb::Database_t back(L"WPT", 10);
    thr::Progress_t progress(10);
    dvx::ReadAdmFile(box, progress, go, Path("damaged.adm"), {1, 3, 4}, back);
    // Checked straight after the first read, before the other two files are read into the same
    // database.
    EXPECT_EQ(Counts(back), "3/1/0");
    dvx::ReadAdmFile(box, progress, go, Path("garbage.adm"), {1, 3, 4}, back);
    dvx::ReadAdmFile(box, progress, go, Path("timeless.adm"), {1, 3, 4}, back);
    const auto asked = box.GetAsked();
    // Three reads and three messages in total, so no read reports its problem twice.
    ASSERT_EQ(asked.size(), 3u);
    for (const auto& shown : asked) {
        EXPECT_EQ(shown.text, L"There was a problem reading from the card.  Please try re-writing it.");
        EXPECT_EQ(shown.type, 48u);
    }
}

// Where the container cannot be made, WriteAdmFile shows a message and then throws ExitThread_t. A
// caller gets no return value to test; its thread is meant to unwind.
TEST_F(UserData, AContainerThatCannotFitNamesTheDestinationAndEndsTheWorker) {
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    // Below a sector, too small for the files, too small for the directory.
    for (std::uint64_t capacity : {std::uint64_t{100}, std::uint64_t{2048}, std::uint64_t{50000}}) {
        EXPECT_THROW(dvx::WriteAdmFile(box, go, source, {1, 3, 4}, L"E:", glo::Optional_t<std::uint64_t>(capacity),
                                       Path("userdata.adm")),
                     glo::ExitThread_t);
    }
    const auto asked = box.GetAsked();
    ASSERT_EQ(asked.size(), 3u);
    // Index 1 belongs to the capacity of 2048. The E: in the text is the destination handed to
    // WriteAdmFile, not the folder the file really lies in.
    EXPECT_EQ(asked[1].text, L"There is not enough free disk space on E:.\nPlease free up some space and try again.");
}

// New files that a container cannot hold are refused before its partition is
// laid out afresh: the old files stay, and read back whole.
TEST_F(UserData, FilesThatDoNotFitLeaveTheOldOnesInTheContainer) {
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    dvx::WriteAdmFile(box, go, source, {1, 3, 4}, L"E:", glo::Optional_t<std::uint64_t>(64 * 1024),
                      Path("userdata.adm"));
    wdb::Database_t more(L"WPT", 10);
    // 2000 waypoints in a container of 65536 bytes leave less than 33 bytes for each, names
    // included, which is what makes the new files too large.
    for (int i = 0; i < 2000; ++i) {
        more.InsertWaypoint(wdb::WaypointId_t(L"WPT" + std::to_wstring(i)), dvx::test::At(i * 1000, i * 500));
    }
    more.CompleteTransaction();
    {
        const dsk::DiskPtr_t disk = Open("userdata.adm", false);
        Phases_t phases;
        thr::Progress_t progress(0);
        // WriteAdmImage works on an open disk and lets DiskFull_t through to its caller, unlike
        // WriteAdmFile, which turns a lack of room into a message. No phase has been announced by
        // then, so the refusal comes before the first file.
        EXPECT_THROW(dvx::WriteAdmImage(progress, phases, more, {1}, disk), dsk::DiskFull_t);
        EXPECT_EQ(phases.order, "");
    }
    wdb::Database_t back(L"WPT", 10);
    thr::Progress_t progress(10);
    dvx::ReadAdmFile(box, progress, go, Path("userdata.adm"), {1, 3, 4}, back);
    EXPECT_EQ(Counts(back), "3/1/1");
    EXPECT_TRUE(box.GetAsked().empty());
}

// The container's files are made once: the look at a container's room and
// the write take them as made, whatever the database holds afterwards. A
// stop ends the making at its next record.
TEST_F(UserData, TheFilesAreMadeOnceAndAStopEndsTheMaking) {
    wdb::Database_t source(L"WPT", 10);
    Fill(source, true);
    // The files are made while the source is full. The waypoints and tracks are cleared right
    // after, so the 3/1/1 read back at the end can only stem from these files and not from a
    // second look at the database.
    const dvx::AdmFiles_t files = dvx::BuildAdmFiles(source, {1, 3, 4}, go);
    source.ClearWaypoints();
    source.ClearTracks();
    dvx::WriteAdmFile(box, go, source, {1, 3, 4}, L"E:", glo::Optional_t<std::uint64_t>(1u << 20),
                      Path("userdata.adm"));
    // The fit is judged for the container on disk, made just above with a capacity of 1 << 20,
    // that is 1048576.
    EXPECT_TRUE(dvx::AdmImageFits(Path("userdata.adm"), go, files));
    {
        const dsk::DiskPtr_t disk = Open("userdata.adm", false);
        Phases_t phases;
        thr::Progress_t progress(0);
        dvx::WriteAdmImage(progress, phases, files, disk);
        EXPECT_EQ(phases.order, "WPRT");
        disk->Flush();
    }
    wdb::Database_t back(L"WPT", 10);
    thr::Progress_t progress(10);
    dvx::ReadAdmFile(box, progress, go, Path("userdata.adm"), {1, 3, 4}, back);
    EXPECT_EQ(Counts(back), "3/1/1");

    wdb::Database_t many(L"WPT", 10);
    for (int i = 0; i < 200; ++i) {
        many.InsertWaypoint(wdb::WaypointId_t(L"WPT" + std::to_wstring(i)), dvx::test::At(i * 1000, i * 500));
    }
    many.CompleteTransaction();
    int asked = 0;
    // Answers no to the first 20 questions and yes from the 21st on. A final count of 21 proves
    // that the making stopped at the first yes and did not ask again, though 200 waypoints were
    // waiting.
    const dvx::test::StopWhen_t stopSoon([&asked] { return ++asked > 20; });
    EXPECT_THROW(dvx::BuildAdmFiles(many, {1}, stopSoon), glo::Terminate_t);
    EXPECT_EQ(asked, 21);
}

// What the GPX file of each request holds, checked by reading it back and by
// xmllint against the published schema.
TEST_F(UserData, TheGpxFileHoldsThePrunedCopy) {
    wdb::Database_t source(L"WPT", 10);
    // Without a proximity distance: a route point of GPX carries none, so the
    // import would keep such a waypoint apart from its route point.
    Fill(source, false);
    struct Case_t {
        dvx::DataTypes_t kinds;
        std::string counts;
    };
    // Type 3 alone gives 2/1/0: the route brings along the two waypoints it runs through, and the
    // third is pruned. Types 1 and 4 keep all three waypoints but drop the route.
    for (const Case_t& test : {Case_t{{1, 3, 4}, "3/1/1"}, Case_t{{3}, "2/1/0"}, Case_t{{1, 4}, "3/0/1"},
                               Case_t{{4}, "0/0/1"}}) {
        const std::wstring path = Path("userdata.gpx");
        // Single types pass the stop object and the others leave it out, so both ways of calling
        // WriteGpxFile are used.
        if (test.kinds.size() == 1) {
            dvx::WriteGpxFile(source, test.kinds, path, go);
        } else {
            dvx::WriteGpxFile(source, test.kinds, path);
        }
        // The schema folder is a macro that must expand to a string literal, as it is joined to
        // its neighbours at compile time. --nonet keeps xmllint from fetching anything, and an
        // absent xmllint also gives a status other than 0 and fails the test.
        const std::string command = "xmllint --noout --nonet --schema " SKYFERRY_SCHEMA_DIR
                                    "/check/GpxWithExtensions.xsd " +
                                    (folder / "userdata.gpx").string() + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        wdb::Database_t back(L"WPT", 10);
        const gpxex::DocumentPtr_t document = gpxex::CreateDocument(path);
        ASSERT_TRUE(document.Get() != nullptr);
        document->ToDatabase(back);
        EXPECT_EQ(Counts(back), test.counts) << *test.kinds.begin();
        // Waypoint C lies on no route, so it is the one that the pruning takes out.
        if (test.counts == "2/1/0") {
            EXPECT_EQ(back.GetWaypoints().count(wdb::WaypointId_t(L"C")), 0u);
        }
    }
    // The database handed in is left as it was.
    EXPECT_EQ(Counts(source), "3/1/1");
}

}  // namespace
