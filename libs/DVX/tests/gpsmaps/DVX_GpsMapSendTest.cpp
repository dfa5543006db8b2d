// A map set sent to the simulated GPS unit: built from an installed family
// (the catalogue is built once per process, hence a program of its own) and
// kept by the unit as one region, byte for byte the image that was built;
// and one a Windows Mobile handheld has no room for beside its old one.
#include "BIN_MemStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_CreateMapImage.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "DVX_GpsTransfers.h"
#include "DVXMAP_InstalledFamily.h"
#include "DVX_UsbGps.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WindowsMobileDevice.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "GPSSIM_Units.h"
#include "IOL_Link.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "PPD_Utilities.h"
#include "THR_CancelRequested.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace dvxmaptest;

// The last part, "unit", is the name under which Plug creates the simulated unit and the tests
// look up its files and records, so all of these must stay the same.
const std::wstring UnitPath = L"\\\\.\\unit";
// Plug announces this region in the unit's region info, and the tests look for the stored image
// under the same number.
constexpr std::int16_t Region = 9;

// Every phase set, in order.
class RecordingProgress_t : public dvx::TransferProgress_t {
public:
    // The phase given to the base here is not in the list: phases holds just what reaches SetPhase
    // once the object is built.
    RecordingProgress_t() : dvx::TransferProgress_t(0, ioa::Phase_t::Initializing) {}
    // The call is passed on after it is noted, so the transfer sees the same progress behaviour as
    // without the recording.
    void SetPhase(ioa::Phase_t phase, std::uint32_t total) override {
        phases.push_back(static_cast<int>(phase));
        dvx::TransferProgress_t::SetPhase(phase, total);
    }
    std::vector<int> phases;
};

// The USB unit that keeps a copy of the region it sends and the link's
// time-out at that moment.
class KeepingUnit_t : public dvx::UsbGps_t {
public:
    KeepingUnit_t(const fs::path& copy)
        : dvx::UsbGps_t(UnitPath, dvx::CapabilitiesFinderList_t::Get()), m_copy(copy) {}

    // Reading uses up the incoming stream, so the bytes are held in a buffer, saved for the test,
    // and sent on through a second stream over that buffer. The base class then does the real
    // sending with the same size and region.
    void SendRegionFile(iol::Link_t& link, ioa::Channel_t& channel, dvx::TransferProgress_t& progress,
                        bin::istream& stream, std::uint32_t size, std::int16_t region) override {
        // Taken before the base class runs, so that the test sees the value the caller set for the
        // region and not one changed while sending.
        timeout = link.GetTimeout();
        std::vector<std::uint8_t> bytes(size);
        stream.read(bytes.data(), size);
        EXPECT_FALSE(stream.fail());
        // The unnamed stream is closed at the end of this statement, so the copy is complete on
        // disk before the transfer starts.
        std::ofstream(m_copy, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bin::imemstream copy(bytes.data(), size);
        dvx::UsbGps_t::SendRegionFile(link, channel, progress, copy, size, region);
    }

    // Stays 0 when no region is sent, so the comparison with 15000 also fails if Send never gets
    // as far as SendRegionFile.
    std::uint32_t timeout = 0;

private:
    fs::path m_copy;
};

class DvxGpsMapSend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A static local is initialised once per process, even if the suite is set up again in a
        // repeated run. The comma expression merely gives the catalogue call a value to initialise
        // it with.
        static const bool made = (MakeCatalogue(), true);
        (void)made;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }

    // Starts from the default unit and replaces its protocol list and region info, so that a test
    // case differs from another only in the protocols it passes.
    void Plug(const std::string& protocols) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = protocols;
        entry.regionInfo = gpssim::RegionInfo_t{static_cast<std::uint16_t>(Region), 10, 1u << 24, 0};
        gpssim::CreateUnit("unit", entry, true);
    }

    // Lists the temporary files as they are now. Tests compare a list taken before a send with one
    // taken after it, so files left there by something else do not count against the send.
    std::vector<fs::path> TemporaryFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(win::HostPath(win::GetProgramWorkFolder()))) {
            // With a start position of 0, rfind can match only at the beginning, which makes this
            // a test for the prefix.
            if (entry.path().filename().string().rfind("tmp", 0) == 0) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    devsim::ScopedDeviceFolder_t folder;
    // No test sets this event. Its handle feeds the cancel functors, so the sends here run without
    // being cancelled.
    win::Event_t never{true, false};
};

TEST_F(DvxGpsMapSend, TheUnitKeepsTheImageAsOneRegion) {
    // The two cases differ in A914 alone: with it the image must also hold 00000001.DEM, without
    // it that subfile must be left out.
    const std::string base = "P000 L001 A010 T001 A100 D110 A900";
    struct Case {
        const char* name;
        std::string protocols;
        std::vector<std::wstring> mapFiles;
    };
    const Case cases[] = {
        {"no elevation", base, {L"00000001.LBL", L"00000001.NOD", L"00000001.RGN", L"00000001.TRE"}},
        {"elevation with A914", base + " A914",
         {L"00000001.DEM", L"00000001.LBL", L"00000001.NOD", L"00000001.RGN", L"00000001.TRE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(c.protocols);
        // Must be taken before Send, which makes and removes its temporary image in that folder.
        const std::vector<fs::path> before = TemporaryFiles();
        wdb::Database_t selection(L"WPT", 10);
        selection.InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
        selection.UpdateVolume(wdb::Volume_t{L"Coast set", false});
        const fs::path copy = folder.GetPath() / "sent.img";
        KeepingUnit_t unit(copy);
        tui::test::RecordingMessageBox_t box;
        RecordingProgress_t progress;
        const thr::AbortSignaledFunctor_t cancel(never.GetHandle());
        // Send builds the image and comes to KeepingUnit_t::SendRegionFile, which fills in
        // sent.img and the time-out checked below.
        unit.Send(selection, {dvx::GpsMaps}, cancel, progress, box);
        EXPECT_TRUE(box.GetAsked().empty());
        EXPECT_EQ(unit.timeout, 15000u);
        // Index, traffic and image build, then the region, then the end.
        ASSERT_GE(progress.phases.size(), 4u);
        // The size check above is fatal because begin() + 3 and back() need those elements. The
        // numbers are Phase_t values in the order of the build, index 2, traffic 3, image 1, which
        // is not their numeric order.
        EXPECT_EQ(std::vector<int>(progress.phases.begin(), progress.phases.begin() + 3), (std::vector<int>{2, 3, 1}));
        EXPECT_EQ(progress.phases.back(), 14);
        // The temporary image is gone.
        EXPECT_EQ(TemporaryFiles(), before);

        // What the unit kept is the image, checked with tools of their own.
        const fs::path kept = gpssim::RegionPath(gpssim::EntryPath("unit"), Region);
        // cmp exits with 0 only when both files are equal. This compares what was handed to the
        // transfer with what the unit stored, so a lost or reordered block would show.
        EXPECT_EQ(RunTool("cmp '" + copy.string() + "' '" + kept.string() + "'").first, 0);
        const auto [verifyStatus, verifyOutput] = RunTool("/usr/sbin/sfdisk --verify '" + kept.string() + "'");
        EXPECT_EQ(verifyStatus, 0) << verifyOutput;
        EXPECT_EQ(ReadAll(kept).substr(16, 6), "DSKIMG");

        const auto files = ReadImage(kept, folder.GetPath() / "extracted");
        std::vector<std::wstring> mapFiles;
        for (const auto& [name, bytes] : files) {
            // Keeps the files of map 1, whose number is padded to eight digits, and passes over
            // the set's other files such as CHARTBAY.CBX. The vectors are compared in order, so
            // the expected names must be listed in the order the image gives them.
            if (name.rfind(L"00000001.", 0) == 0) {
                mapFiles.push_back(name);
            }
        }
        EXPECT_EQ(mapFiles, c.mapFiles);
        EXPECT_EQ(files.at(L"00000001.RGN"), kSubfiles[1].second);
        EXPECT_EQ(files.count(L"CHARTBAY.CBX"), 1u);
    }
}

// One Send call with both kinds of data must deliver both: the region file has to exist and the
// unit has to hold track records. A single trackpoint is enough for that.
TEST_F(DvxGpsMapSend, TracksFollowTheMapSet) {
    Plug("P000 L001 A010 T001 A100 D110 A301 D312 D302 A900");
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
    wdb::Track_t track;
    track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(0x1000, 0x2000)));
    selection.InsertTrack(wdb::TrackId_t(L"Walk"), track);
    KeepingUnit_t unit(folder.GetPath() / "sent.img");
    tui::test::RecordingMessageBox_t box;
    RecordingProgress_t progress;
    const thr::AbortSignaledFunctor_t cancel(never.GetHandle());
    unit.Send(selection, {dvx::GpsMaps, dvx::GpsTracks}, cancel, progress, box);
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_TRUE(fs::exists(gpssim::RegionPath(gpssim::EntryPath("unit"), Region)));
    const auto tracks = gpssim::GetRecords("unit", gpssim::command::Tracks);
    ASSERT_TRUE(tracks.has_value());
    EXPECT_GT(tracks->count, 0u);
}

// A map set whose maps alone have no room beside the card's old one, which
// stays until the new one is whole, is refused before it is built: its own
// message, not trouble communicating, and the old one stays as it was.
TEST_F(DvxGpsMapSend, AMapSetWithoutRoomBesideAHandheldsOldOneIsRefusedBeforeItIsBuilt) {
    tui::test::EnsureApplication();
    pdasim::ScopedPocketPc_t handheld;
    // Declared after the handheld, so it is destroyed first and the connection is let go while the
    // simulated device still exists.
    const ppd::ConnectionGuard_t link(ppd::Connection_t::Instance());
    const fs::path files = handheld.GetFolder() / "files";
    fs::create_directories(files / "Storage Card" / "Vorlix");
    // This description names the folder and the img extension for the map set. It lies at the path
    // the device object is opened with below, seen from the host's side.
    dvx::test::WriteFile(files / "Storage Card" / "Vorlix" / "VorlixDevice.XML",
                         dvx::test::Document(2, dvx::test::Model() + dvx::test::Id("7") +
                                                    dvx::test::MassStorage(dvx::test::DataType(
                                                        "SupplementalMaps", dvx::test::File({"IMG", "/Storage Card/Vorlix",
                                                                                             "-", "img", "InputToUnit"})))));
    // The old map set leaves the card room for the new one only in its place.
    const fs::path old = files / "Storage Card" / "Vorlix" / "temp.img";
    dvx::test::WriteFile(old, std::string(4 * 1048576, 'o'));
    // The old file takes 4 * 1048576 = 4194304 bytes and 1000 are free, so 4195304 would be
    // available only if the old file went first.
    handheld.WriteFile("free", "/Storage Card\t1000\n");

    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
    dvx::VorlixDeviceFileFactory_t factory;
    dvx::WindowsMobileDevice_t device(L"/Storage Card/Vorlix/VorlixDevice.XML", factory);
    dvx::test::User_t user(false);
    EXPECT_THROW(device.Send(selection, {0}), dvx::IncompleteTransfer_t);

    const win::SmartTempFile_t scratch(L"doc");
    // The expected size comes from the estimate itself, so the message can be compared word for
    // word without a fixed byte count that changes with the test maps.
    const std::uint64_t least = dvx::EstimateMapFilesImageSize(selection, scratch.GetPath(), true);
    const std::string told =
        "/Storage Card/Vorlix/temp.img needs " + glo::WideToNarrow(ppd::FormatByteCount(least), glo::Utf8CodePage) +
        " on the device, but only " + glo::WideToNarrow(ppd::FormatByteCount(1000), glo::Utf8CodePage) +
        " is free beside the file already at that place, which is kept until the new one is complete. Removing "
        "that file from the device would make room; then send again.";
    // Comparing the whole list also proves that this was the one message: a further one about
    // communication would fail the test.
    EXPECT_EQ(user.messages, std::vector<std::string>{told});
    EXPECT_EQ(fs::file_size(old), 4u * 1048576u);
    // No partly written new file may be left beside the old one.
    EXPECT_FALSE(fs::exists(old.string() + ".part"));
}

}  // namespace
