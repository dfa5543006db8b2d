// A map set image sent to a drive and read back, over an installed family:
// family 7 in the user's Maps folder, made before the process's catalogue is
// first used (the catalogue is built once per process, hence a program of its
// own), and a folder offered as drive E.

#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_DeviceSettings.h"
#include "DVX_DialogUser.h"
#include "DVX_FileTransfer.h"
#include "DVX_FolderDrive.h"
#include "DVX_MSTORXferThread.h"
#include "DVX_StorageSamples.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_RemovableMediaXferThread.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "DVX_WindowsMobileDevice.h"
#include "cardcatalogue/DVX_CatalogueFamily.h"
#include "DVXMAP_ImageFamily.h"
#include "ERR_FatalDialogRef.h"
#include "MPL_FileMedia.h"
#include "MPL_TestFiles.h"
#include "MPL_TrafficFixture.h"
#include "MPL_TrimFixture.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "PDASIM_Phones.h"
#include "PDASIM_PocketPc.h"
#include "TEST_Users.h"
#include "TUI_TestApplication.h"
#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_PrivPartition.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QWidget>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dvx::test::FolderDrive_t;

using dvx::test::catalogue::g_root;
using dvx::test::catalogue::kProduct;
using dvx::test::catalogue::MakeCatalogue;
using dvx::test::catalogue::Write;

// The steps of a map set's build, each where a user's Stop may come; the
// image's copy follows them.
const std::vector<dvx::StoragePhase_t> BuildSteps = {dvx::StoragePhase_t::BuildingIndexFiles,
                                                     dvx::StoragePhase_t::BuildingTrafficFiles,
                                                     dvx::StoragePhase_t::BuildingMapSet};

std::string Named(const std::vector<dvx::StoragePhase_t>& phases) {
    std::string names;
    for (const dvx::StoragePhase_t phase : phases) {
        names += " " + std::to_string(static_cast<int>(phase));
    }
    return names;
}

// Family 8 "Harbour", which numbers its map 1 as family 7 does, and family 50
// "Isles" of the settings, whose map 2's image is cut short inside its
// routing node subfile, behind what the map reader reads.
void MakeProductsThatMeetOrAreCut() {
    using namespace dvxmaptest;
    WriteFamily(8, "Harbour", std::string(), false, "Harbour Maps",
                MapSubfiles("00000001", 8001, {{mpl::test::Section_t::Rgn, 2000}}));
    std::vector<ImageMap_t> maps;
    for (std::uint32_t number : {1u, 2u}) {
        Subfiles_t files = MapSubfiles("0000000" + std::to_string(number), 50000 + number,
                                       {{mpl::test::Section_t::Rgn, 20000}, {mpl::test::Section_t::Nod, 6000}});
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const auto& file) { return file.first.find(".DEM") != std::string::npos; }),
                    files.end());
        maps.push_back({number, "Isle", files});
    }
    const fs::path cut = WriteImageFamily(50, "Isles", maps) / "images" / "00000002.img";
    fs::resize_file(cut, fs::file_size(cut) - 1000);
}

class DriveMapSet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool made = (MakeCatalogue(), MakeProductsThatMeetOrAreCut(), true);
        (void)made;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }

    DriveMapSet() {
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }

    void Run(int direction, const std::shared_ptr<wdb::Database_t>& database, dvx::DataTypes_t kinds = {0}) {
        auto params = std::make_shared<dvx::RemovableMediaXferParams_t>();
        params->database = database;
        params->direction = direction;
        params->kinds = std::move(kinds);
        params->driveLetter = L'E';
        params->onPhase = StopHook();
        worker = std::make_unique<thr::UIThread_t>(&dvx::RemovableMediaXferThreadEntry, loop.GetWindow(),
                                                   dio::CallMessage, params, true);
        worker->Resume();
        loop.RunUntil(worker->GetHandle());
        worker.reset();
    }

    // The mass-storage worker over the drive as a unit whose description
    // offers a map set file for each image format, the second only to be
    // taken in.
    void RunUnit(int direction, const std::shared_ptr<wdb::Database_t>& database, dvx::DataTypes_t kinds = {0}) {
        using namespace dvx::test;
        const std::string maps =
            File({"IMG-Format2", "/Vorlix/Second", "vmapsupp", "img", "InputToUnit"}) +
            File({"IMG-Format1", "/Vorlix/First", "vmapsupp", "img"}) + File({"IMG", "/Vorlix", "vmapsupp", "img"});
        FolderDrive_t::Write(drive.Root() / "Vorlix" / "VorlixDevice.xml",
                             Document(2, Model() + Id("42") + MassStorage(DataType("SupplementalMaps", maps))));
        auto params = std::make_shared<dvx::MSTORXferParams_t>();
        params->database = database;
        params->direction = direction;
        params->kinds = std::move(kinds);
        params->transfer = std::make_shared<dvx::MSDTransfer_t>(L"E:", L"Trail Stick");
        params->description.reset(
            dvx::VorlixDeviceFileFactory_t()
                .Create(win::WidePath(drive.Root() / "Vorlix" / "VorlixDevice.xml"))
                .Release());
        params->onPhase = StopHook();
        worker = std::make_unique<thr::UIThread_t>(&dvx::MSTORXferThreadEntry, loop.GetWindow(), dio::CallMessage,
                                                   params, true);
        worker->Resume();
        loop.RunUntil(worker->GetHandle());
        worker.reset();
    }

    // Records the phases the worker enters and, at stopAt, stops it as the
    // dialog's Abort does, on the worker's own thread: the worker's next
    // look at its stop event finds it set.
    dvx::StoragePhaseHook_t StopHook() {
        entered.clear();
        return [this](dvx::StoragePhase_t phase) {
            entered.push_back(phase);
            if (stopAt == phase) {
                win::SetEvent(worker->GetContext().GetStopEvent());
            }
        };
    }

    // Map 1 of family 7.
    static std::shared_ptr<wdb::Database_t> MapOne() {
        auto selection = std::make_shared<wdb::Database_t>(L"WPT", 10);
        selection->InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
        return selection;
    }

    // Received without a word: map 1 alone.
    void ExpectMapOne(const wdb::Database_t& back) const {
        EXPECT_TRUE(box.GetAsked().empty());
        ASSERT_EQ(back.GetMaps().size(), 1u);
        EXPECT_EQ(back.GetMaps().begin()->GetName(), L"One");
    }

    // A stopped worker says nothing and leaves the dialog to the Abort.
    void ExpectEndedQuietly() const {
        EXPECT_TRUE(box.GetAsked().empty());
        EXPECT_TRUE(reports->Get().empty());
        const auto calls = dialog.GetCalls();
        EXPECT_EQ(std::find(calls.begin(), calls.end(), L"ShowComplete"), calls.end());
        EXPECT_EQ(std::find(calls.begin(), calls.end(), L"Close"), calls.end());
    }

    // The phase texts the dialog showed, each once, in order.
    std::vector<std::wstring> PhaseTexts() const {
        std::vector<std::wstring> texts;
        for (const std::wstring& call : dialog.GetCalls()) {
            const std::wstring prefix = L"SetItemText 5882 ";
            if (call.rfind(prefix, 0) == 0 && (texts.empty() || texts.back() != call.substr(prefix.size()))) {
                texts.push_back(call.substr(prefix.size()));
            }
        }
        return texts;
    }

    FolderDrive_t drive{std::uint64_t{1} << 30};
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    std::shared_ptr<tui::test::FatalReports_t> reports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatal{reports};
    tui::ProgressDlgRef_t dialogRef{&dialog};
    tui::MessageBoxRef_t boxRef{&box};
    err::FatalDialogRef_t fatalRef{&fatal};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    dio::ServerLoop_t loop{[this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
    std::unique_ptr<thr::UIThread_t> worker;
    std::optional<dvx::StoragePhase_t> stopAt;
    std::vector<dvx::StoragePhase_t> entered;
};

// The image replaces the old one on the drive, and its maps come back.
TEST_F(DriveMapSet, AMapSetGoesOntoTheDriveAndComesBack) {
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "VMAPSUPP.IMG", std::string(5000, 'o'));
    auto selection = std::make_shared<wdb::Database_t>(L"WPT", 10);
    selection->InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
    Run(0, selection);
    EXPECT_TRUE(box.GetAsked().empty());
    ASSERT_TRUE(reports->Get().empty()) << fs::path(reports->Get()[0].message).string();
    // The old image was no disk image: replaced without a question.
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"Vorlix", "Vorlix/VMAPSUPP.IMG"}));
    EXPECT_NE(FolderDrive_t::Read(drive.Root() / "Vorlix" / "VMAPSUPP.IMG"), std::string(5000, 'o'));
    // The progress worker samples the phase, so a short phase may never be
    // shown; the completion text is the send's end.
    const std::vector<std::wstring> texts = PhaseTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), L"The data was successfully sent.");

    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, back);
    ExpectMapOne(*back);
}

// A map set sent with user data is one send: while another send holds the
// drive, it is refused and told before anything is written - no map set
// image of it reaches the drive either; once the other has ended, the map
// set and the user data go on together.
TEST_F(DriveMapSet, AMapSetWithUserDataIsOneSendThatAnotherSendHoldsOff) {
    auto selection = MapOne();
    selection->InsertWaypoint(wdb::WaypointId_t(L"HARBOUR"), dvx::test::At(300000, 400000));
    {
        testsupport::HoldingProcess_t other(
            [] {
                tui::test::RecordingMessageBox_t otherBox;
                new dvx::DriveHold_t(L'E', otherBox, dvx::DriveHold_t::Use_t::Send);
                return true;
            },
            false);
        ASSERT_TRUE(other.StepPassed());
        Run(0, selection, {0, 1});
        ASSERT_EQ(box.GetAsked().size(), 1u);
        EXPECT_EQ(box.GetAsked()[0].text,
                  L"The drive E: is in use by another transfer. Please wait until that transfer has finished, then "
                  L"try again.");
        EXPECT_FALSE(fs::exists(drive.Root() / "vorlix" / "vmapsupp.img"));
        EXPECT_FALSE(fs::exists(drive.Root() / "vorlix" / "userdata"));
    }
    Run(0, selection, {0, 1});
    EXPECT_EQ(box.GetAsked().size(), 1u);
    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, back, {0, 1});
    EXPECT_EQ(back->GetMaps().size(), 1u);
    EXPECT_EQ(back->GetWaypoints().size(), 1u);
}

// A stop at each step before the new image is whole leaves the old image as
// it was and nothing else on the drive; the dialog is left to the Abort that
// stopped it.
TEST_F(DriveMapSet, AStopDuringTheBuildLeavesTheOldImage) {
    const std::string old(5000, 'o');
    std::vector<dvx::StoragePhase_t> steps = BuildSteps;
    steps.push_back(dvx::StoragePhase_t::TransferringMapSet);
    for (const dvx::StoragePhase_t step : steps) {
        SCOPED_TRACE("stopped at phase" + Named({step}));
        FolderDrive_t::Write(drive.Root() / "vorlix" / "vmapsupp.img", old);
        stopAt = step;
        Run(0, MapOne());
        ASSERT_NE(std::find(entered.begin(), entered.end(), step), entered.end()) << "entered" << Named(entered);
        ExpectEndedQuietly();
        EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "vorlix" / "vmapsupp.img"), old);
        EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"vorlix", "vorlix/vmapsupp.img"}));
    }
}

// The new image is written beside the old one, which it replaces once whole:
// the old image is no room for it. Without room the user is told before
// anything is written, and the old image stays.
TEST_F(DriveMapSet, TheNewImageNeedsItsRoomBesideTheOldOne) {
    Run(0, MapOne());
    const fs::path image = drive.Root() / "vorlix" / "vmapsupp.img";
    const std::string old = FolderDrive_t::Read(image);
    ASSERT_FALSE(old.empty());
    ASSERT_TRUE(box.GetAsked().empty());

    // With the old image's bytes the new one would fit.
    drive.SetFreeBytes(old.size() - 1);
    Run(0, MapOne());
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text.rfind(L"The map set is approximately ", 0), 0u) << box.GetAsked()[0].text;
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_EQ(FolderDrive_t::Read(image), old);
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"vorlix", "vorlix/vmapsupp.img"}));

    // Room beside the old one is enough: the new image takes its place.
    drive.SetFreeBytes(2 * old.size());
    Run(0, MapOne());
    EXPECT_EQ(box.GetAsked().size(), 1u);
    EXPECT_TRUE(reports->Get().empty());
    const std::vector<std::wstring> calls = dialog.GetCalls();
    const auto refused = std::find(calls.rbegin(), calls.rend(), L"Close");
    EXPECT_NE(std::find(calls.rbegin(), refused, L"ShowComplete"), refused);
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"vorlix", "vorlix/vmapsupp.img"}));
}

// The family's "Original" data format takes the first image format's file;
// the image reads back into the maps it holds.
TEST_F(DriveMapSet, AMapSetGoesOntoAUnitInItsProductsImageFormat) {
    RunUnit(0, MapOne());
    EXPECT_TRUE(box.GetAsked().empty());
    ASSERT_TRUE(reports->Get().empty()) << fs::path(reports->Get()[0].message).string();
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"Vorlix", "Vorlix/First", "Vorlix/First/vmapsupp.img",
                                                         "Vorlix/VorlixDevice.xml"}));
    // The progress worker samples the phase, so a short phase may never be
    // shown; the completion text is the send's end.
    const std::vector<std::wstring> texts = PhaseTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), L"The data was successfully sent.");

    // The receive asks for the second format first; the unit gives none out.
    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    RunUnit(1, back);
    ExpectMapOne(*back);
}

// A stop at each step of the build ends the worker without a word and puts
// nothing on the unit; the dialog is left to the Abort that stopped it.
TEST_F(DriveMapSet, AStopDuringAUnitsBuildPutsNothingOnIt) {
    for (const dvx::StoragePhase_t step : BuildSteps) {
        SCOPED_TRACE("stopped at phase" + Named({step}));
        stopAt = step;
        RunUnit(0, MapOne());
        ASSERT_NE(std::find(entered.begin(), entered.end(), step), entered.end()) << "entered" << Named(entered);
        ExpectEndedQuietly();
        EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"Vorlix", "Vorlix/VorlixDevice.xml"}));
    }
}

// A send of nothing the unit stores is still finished, and writes nothing.
TEST_F(DriveMapSet, ASendOfNothingIsStillFinished) {
    RunUnit(0, MapOne(), {5});
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"Vorlix", "Vorlix/VorlixDevice.xml"}));
    // The progress worker samples the phase, so a short finalizing phase
    // may never be shown; the completion text is the send's end.
    const std::vector<std::wstring> texts = PhaseTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), L"The data was successfully sent.");
}

// Two products that both number a map 1, and a product image cut short: the
// send is refused naming the products, before the drive or the unit is
// written (the old image stays, nothing is added), never told as success and
// never the fatal-error report.
TEST_F(DriveMapSet, ProductsThatMeetOrAreCutAreRefusedBeforeTheDeviceIsWritten) {
    const std::wstring clash =
        L"The maps \"One\" of Coast Charts and \"One\" of Harbour Charts both need the file 00000001.TRE on the "
        L"device, which can hold only one of them.\nPlease select only one of these maps and try again.";
    const std::wstring cut =
        L"There is a problem with your \nIsles Charts installation.\n\nPlease re-install the product and try again.";
    struct Case {
        const char* name;
        std::vector<wdb::Map_t> maps;
        std::wstring told;
    };
    const Case cases[] = {
        {"one map number twice",
         {wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""),
          wdb::Map_t(1, L"One", dvxmaptest::ProductOf(8), L"Harbour Charts", L"")},
         clash},
        {"a product image cut short", {wdb::Map_t(2, L"Isle", dvxmaptest::ProductOf(50), L"Isles Charts", L"")}, cut},
    };
    for (const bool unit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unit ? " to the unit" : " to the drive"));
            const fs::path image = unit ? drive.Root() / "Vorlix" / "First" / "vmapsupp.img"
                                        : drive.Root() / "vorlix" / "vmapsupp.img";
            FolderDrive_t::Write(image, "old image");
            // What the device holds, its description (which the unit's run
            // writes first) aside.
            const auto entries = [this] {
                std::vector<std::string> held = drive.Entries();
                held.erase(std::remove(held.begin(), held.end(), "Vorlix/VorlixDevice.xml"), held.end());
                return held;
            };
            const std::vector<std::string> before = entries();
            auto selection = std::make_shared<wdb::Database_t>(L"WPT", 10);
            for (const wdb::Map_t& map : c.maps) selection->InsertMap(map);
            const std::size_t asked = box.GetAsked().size();
            const std::size_t calls = dialog.GetCalls().size();
            unit ? RunUnit(0, selection) : Run(0, selection);
            ASSERT_EQ(box.GetAsked().size(), asked + 1);
            EXPECT_EQ(box.GetAsked().back().text, c.told);
            EXPECT_TRUE(reports->Get().empty());
            const std::vector<std::wstring> all = dialog.GetCalls();
            const std::vector<std::wstring> run(all.begin() + static_cast<std::ptrdiff_t>(calls), all.end());
            EXPECT_EQ(std::find(run.begin(), run.end(), L"ShowComplete"), run.end());
            EXPECT_EQ(FolderDrive_t::Read(image), "old image");
            EXPECT_EQ(entries(), before);
        }
    }
    // Each of them alone goes on.
    const std::size_t asked = box.GetAsked().size();
    auto isle = std::make_shared<wdb::Database_t>(L"WPT", 10);
    isle->InsertMap(wdb::Map_t(1, L"Isle", dvxmaptest::ProductOf(50), L"Isles Charts", L""));
    Run(0, isle);
    EXPECT_EQ(box.GetAsked().size(), asked);
    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, back);
    ASSERT_EQ(back->GetMaps().size(), 1u);
    EXPECT_EQ(back->GetMaps().begin()->GetProductNumber(), dvxmaptest::ProductOf(50));
}

// The same map set through the mass-storage transfer thread to a simulated
// phone: the image on its memory card, the image's own map-management file
// beside it (cmp finds them equal), and the maps back from the phone.
class PhoneMapSet : public DriveMapSet {
protected:
    PhoneMapSet() : card(phones.AddPhone(L"P1", "Ann's phone")) {
        using namespace dvx::test;
        WriteFile(card / "Vorlix" / "VorlixDevice.xml",
                  Document(2, Model() + Id("9") +
                                  MassStorage(DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img"})))));
        description = dvx::VorlixDeviceFileFactory_t().Create(win::WidePath(card / "Vorlix" / "VorlixDevice.xml"));
    }

    void RunPhone(int direction, const std::shared_ptr<wdb::Database_t>& database) {
        auto params = std::make_shared<dvx::MSTORXferParams_t>();
        params->database = database;
        params->direction = direction;
        params->kinds = {0};
        params->transfer = std::make_shared<dvx::SymbianTransfer_t>(L"P1");
        // The fixture's, which outlives the worker.
        params->description = std::shared_ptr<dvx::VorlixDeviceFileIntf_t>(std::shared_ptr<void>(), description.Get());
        worker = std::make_unique<thr::UIThread_t>(&dvx::MSTORXferThreadEntry, loop.GetWindow(), dio::CallMessage,
                                                   params, true);
        worker->Resume();
        loop.RunUntil(worker->GetHandle());
        worker.reset();
    }

    pdasim::ScopedPhones_t phones;
    fs::path card;
    glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> description;
};

TEST_F(PhoneMapSet, AMapSetGoesToAPhoneWithItsUserDataFileBeside) {
    auto selection = std::make_shared<wdb::Database_t>(L"WPT", 10);
    selection->InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
    RunPhone(0, selection);
    EXPECT_TRUE(box.GetAsked().empty());
    ASSERT_TRUE(reports->Get().empty()) << fs::path(reports->Get()[0].message).string();
    ASSERT_TRUE(fs::exists(card / "Vorlix" / "CHARTBAY.CBX"));

    // The file that went into the image, taken out of the image on the card.
    const fs::path inImage = g_root / "from-image.cbx";
    {
        const auto go = dvx::test::NeverStop();
        const dsk::MediaPtr_t media(
            new mpl::FileMedia_t(win::WidePath(card / "Vorlix" / "gmapsupp.img"), true, std::wstring(), go));
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8));
        for (dsk::File_t& entry : *disk->GetPartition(0)->GetRootDirectory()) {
            if (entry.GetName() == L"CHARTBAY.CBX") {
                entry.Open(dsk::File_t::ModeRead);
                dsk::ExtractFile(entry, win::WidePath(inImage));
            }
        }
    }
    const std::string cmp = "cmp '" + inImage.string() + "' '" + (card / "Vorlix" / "CHARTBAY.CBX").string() + "'";
    EXPECT_EQ(std::system(cmp.c_str()), 0);

    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    RunPhone(1, back);
    EXPECT_TRUE(box.GetAsked().empty());
    ASSERT_EQ(back->GetMaps().size(), 1u);
    EXPECT_EQ(back->GetMaps().begin()->GetName(), L"One");
}

// The same map set through a Windows Mobile device's own transfer dialog and
// worker onto the simulated handheld: it lands at the storage location picked
// in the device's pane, the PDA program is told around the send, and the maps
// come back out of the image where it lies.
class WindowsMobileMapSet : public DriveMapSet {
protected:
    WindowsMobileMapSet() : files(handheld.GetFolder() / "files") {
        using namespace dvx::test;
        tui::test::EnsureApplication();
        fs::create_directories(files / "Storage Card");
        handheld.WriteFile("free", "/Storage Card\t100000000\n/Vorlix\t100000000\n");
        WriteFile(files / "Vorlix" / "Trova.exe", "program");
        const std::string maps = File({"IMG", "/Storage Card/Vorlix", "gmapsupp", "img"}) +
                                 File({"IMG", "/Vorlix", "gmapsupp", "img"});
        WriteFile(files / "Vorlix" / "VorlixDevice.XML",
                  Document(2, Model() + Id("7") + "<DisplayName>Pocket Roamer</DisplayName>" +
                                  MassStorage(DataType("SupplementalMaps", maps))));
        dvx::VorlixDeviceFileFactory_t factory;
        device = std::make_unique<dvx::WindowsMobileDevice_t>(L"/Vorlix/VorlixDevice.XML", factory);
    }

    pdasim::ScopedPocketPc_t handheld;
    fs::path files;
    std::unique_ptr<dvx::WindowsMobileDevice_t> device;
};

TEST_F(WindowsMobileMapSet, AMapSetGoesToTheChosenLocationAndComesBack) {
    {
        // The device dialog the pane lies in closes before the send.
        QWidget deviceDialog;
        auto* rows = device->CreateSettingsPane({0}, &deviceDialog)->findChild<QTreeWidget*>();
        ASSERT_EQ(rows->topLevelItemCount(), 2);
        rows->setCurrentItem(rows->topLevelItem(0));
    }
    {
        dvx::test::User_t user(false);
        device->Send(*MapOne(), {0});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
        EXPECT_TRUE(user.messages.empty());
    }
    const fs::path image = files / "Storage Card" / "Vorlix" / "gmapsupp.img";
    ASSERT_TRUE(fs::exists(image));
    EXPECT_FALSE(fs::exists(files / "Vorlix" / "gmapsupp.img"));
    EXPECT_EQ(dvx::DeviceSettings_t::Instance().WindowsMobileLocation().GetValue(), L"Storage Card");
    EXPECT_EQ(dvx::test::ReadFile(handheld.GetFolder() / "programs"),
              "/Vorlix/Trova.exe\t-entergpximport\n/Vorlix/Trova.exe\t-exitgpx\n");

    dvx::test::User_t user(false);
    const std::unique_ptr<wdb::Database_t> back(device->Receive({0}));
    EXPECT_TRUE(user.messages.empty());
    ExpectMapOne(*back);
}

}  // namespace
