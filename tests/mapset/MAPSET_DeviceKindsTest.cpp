// One catalogue's maps sent to every kind of device that takes a map set: a
// removable drive and a mass-storage unit (each through its transfer
// worker), a phone and a Windows Mobile handheld (through the mass-storage
// worker over their simulators) and the GPS unit over USB (unit simulator).
// The catalogue (made before the process's catalogue is first used, hence a
// program of its own) holds products whose maps are plain subfiles, products
// whose maps are one package each (in a product folder and in an image the
// settings register), a product whose product file is gone, one whose
// product file is cut, and a family whose type file is gone. Every device
// holds an old map set before each send.
//
// A send is either told as done, and the set on the device opens every
// chosen map with the program's own map reader, or refused with one message
// before the device is written; never the fatal-error report.

#include "DEVSIM_ScopedFolder.h"
#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_Exception.h"
#include "DVX_FileTransfer.h"
#include "DVX_FolderDrive.h"
#include "DVX_GpsTransfers.h"
#include "DVX_ImageFamily.h"
#include "DVX_InstalledFamily.h"
#include "DVX_MSTORXferThread.h"
#include "DVX_RemovableMediaXferThread.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_UsbGps.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "DVX_WMDTransfer.h"
#include "DVX_WindowsMobileLocation.h"
#include "ERR_FatalDialogRef.h"
#include "GPSSIM_Units.h"
#include "MPL_Map.h"
#include "MPL_MapFixture.h"
#include "MPL_OpenMapsDatabase.h"
#include "PDASIM_Phones.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "THR_CancelRequested.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dvxmaptest;

// ------------------------------------------------------------ the catalogue

// A map the reader opens, kept as one package.
std::string Package(std::uint32_t mapId) {
    mpl::test::Map_t map;
    map.tre.map_id = mapId;
    map.net.reset();
    return Text(mpl::test::BuildMapPackage(map));
}

std::vector<std::pair<std::string, std::uint32_t>> Listed(const Subfiles_t& files) {
    std::vector<std::pair<std::string, std::uint32_t>> listed;
    for (const auto& [file, bytes] : files) listed.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
    return listed;
}

// Family 7 "Coast": plain map 1 (id 5001). Family 8 "Harbour": plain maps 1
// (id 8001) and 2 (id 8002). Family 31 "Reef": maps 1 (id 31001) and 2 (id
// 31002), each one package in its folder. Family 50 "Isles" of the settings:
// map 4 (id 50004), one package in its image. Family 60 "Wreck", whose
// product file is gone; family 61 "Shoal", whose product file is cut short;
// family 62 "Cape", whose type file is gone.
void MakeCatalogue() {
    MakeFamily(std::string());
    const Subfiles_t harbourTwo = MapSubfiles("00000002", 8002, {{mpl::test::Section_t::Rgn, 900}});
    const fs::path harbour = WriteFamily(8, "Harbour", Record('L', Leaf(2, "Two", Listed(harbourTwo))), false,
                                         "Harbour Maps", MapSubfiles("00000001", 8001, {}));
    for (const auto& [file, bytes] : harbourTwo) Write(harbour / "maps" / "00000002" / file, bytes);
    const Subfiles_t reefTwo = {{"00000002.VMP", Package(31002)}};
    const fs::path reef = WriteFamily(31, "Reef", Record('L', Leaf(2, "Two", Listed(reefTwo))), false,
                                      "Reef Maps", {{"00000001.VMP", Package(31001)}});
    Write(reef / "maps" / "00000002" / "00000002.VMP", reefTwo.front().second);
    WriteImageFamily(50, "Isles", {{4, "Isle", {{"00000004.VMP", Package(50004)}}}});
    fs::remove(WriteFamily(60, "Wreck", std::string(), false) / "maps" / "product.tdb");
    fs::resize_file(WriteFamily(61, "Shoal", std::string(), false) / "maps" / "product.tdb", 20);
    fs::remove(WriteFamily(62, "Cape", std::string(), false) / "Coast.typ");
}

struct Chosen_t {
    std::uint32_t number;
    std::wstring name;
    std::uint32_t product;
    std::wstring productName;
    std::uint32_t id;  // in the map
};

const Chosen_t CoastOne{1, L"One", ProductOf(7), L"Coast Charts", 5001};
const Chosen_t HarbourOne{1, L"One", ProductOf(8), L"Harbour Charts", 8001};
const Chosen_t HarbourTwo{2, L"Two", ProductOf(8), L"Harbour Charts", 8002};
const Chosen_t ReefOne{1, L"One", ProductOf(31), L"Reef Charts", 31001};
const Chosen_t ReefTwo{2, L"Two", ProductOf(31), L"Reef Charts", 31002};
const Chosen_t IsleFour{4, L"Isle", ProductOf(50), L"Isles Charts", 50004};
const Chosen_t WreckOne{1, L"One", ProductOf(60), L"Wreck Charts", 0};
const Chosen_t ShoalOne{1, L"One", ProductOf(61), L"Shoal Charts", 0};
const Chosen_t CapeOne{1, L"One", ProductOf(62), L"Cape Charts", 0};

wdb::Database_t Selection(const std::vector<Chosen_t>& maps) {
    wdb::Database_t selection(L"WPT", 10);
    for (const Chosen_t& map : maps) {
        selection.InsertMap(wdb::Map_t(map.number, map.name, map.product, map.productName, L""));
    }
    return selection;
}

// ----------------------------------------------------------- device kinds

struct Outcome_t {
    std::vector<std::wstring> told;
    std::vector<std::wstring> fatal;
    bool completed = false;
};

// A device with an old map set on it.
class Kind_t {
public:
    virtual ~Kind_t() = default;
    // Where the device keeps its map set, on this computer.
    virtual fs::path SetPath() const = 0;
    virtual Outcome_t Send(const wdb::Database_t& selection) = 0;
};

// The storage kinds run their transfer worker as the device's dialog does,
// with the dialog's message box, progress dialog and fatal-error report
// recorded.
class WorkerKind_t : public Kind_t {
protected:
    WorkerKind_t() {
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }

    template <typename Params_t>
    Outcome_t Run(thr::UIThread_t::Procedure_t entry, const std::shared_ptr<Params_t>& params) {
        {
            thr::UIThread_t worker(entry, loop.GetWindow(), dio::CallMessage, params, true);
            worker.Resume();
            loop.RunUntil(worker.GetHandle());
        }
        Outcome_t outcome;
        for (const auto& asked : box.GetAsked()) outcome.told.push_back(asked.text);
        for (const auto& report : reports->Get()) outcome.fatal.push_back(report.message);
        const std::vector<std::wstring> calls = dialog.GetCalls();
        outcome.completed = std::find(calls.begin(), calls.end(), L"ShowComplete") != calls.end();
        return outcome;
    }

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
        if (message == dio::CallMessage) server.ServeCall(stack, event);
    }};
};

class Drive_t : public WorkerKind_t {
public:
    Drive_t() { FolderDrive_t::Write(SetPath(), "old set"); }
    fs::path SetPath() const override { return drive.Root() / "vorlix" / "vmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        auto params = std::make_shared<dvx::RemovableMediaXferParams_t>();
        params->database = std::make_shared<wdb::Database_t>(selection);
        params->kinds = {0};
        params->driveLetter = L'E';
        return Run(&dvx::RemovableMediaXferThreadEntry, params);
    }

private:
    using FolderDrive_t = dvx::test::FolderDrive_t;
    FolderDrive_t drive;
};

// A kind the mass-storage worker sends to, through its transfer and its
// description.
class StorageKind_t : public WorkerKind_t {
protected:
    Outcome_t SendThrough(const wdb::Database_t& selection, std::shared_ptr<dvx::MSTORTransferIntf_t> transfer,
                          const fs::path& descriptionFile) {
        auto params = std::make_shared<dvx::MSTORXferParams_t>();
        params->database = std::make_shared<wdb::Database_t>(selection);
        params->kinds = {0};
        params->transfer = std::move(transfer);
        params->description.reset(
            dvx::VorlixDeviceFileFactory_t().Create(win::WidePath(descriptionFile)).Release());
        return Run(&dvx::MSTORXferThreadEntry, params);
    }
};

class MassStorageUnit_t : public StorageKind_t {
public:
    MassStorageUnit_t() {
        using namespace dvx::test;
        WriteFile(drive.Root() / "Vorlix" / "VorlixDevice.xml",
                  Document(2, Model() + Id("42") +
                                  MassStorage(DataType("SupplementalMaps", File({"IMG", "/Vorlix", "vmapsupp", "img"})))));
        WriteFile(SetPath(), "old set");
    }
    fs::path SetPath() const override { return drive.Root() / "Vorlix" / "vmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        return SendThrough(selection, std::make_shared<dvx::MSDTransfer_t>(L"E:", L"Trail Stick"),
                           drive.Root() / "Vorlix" / "VorlixDevice.xml");
    }

private:
    dvx::test::FolderDrive_t drive;
};

class Phone_t : public StorageKind_t {
public:
    Phone_t() : card(phones.AddPhone(L"P1", "Ann's phone")) {
        using namespace dvx::test;
        WriteFile(card / "Vorlix" / "VorlixDevice.xml",
                  Document(2, Model() + Id("9") +
                                  MassStorage(DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img"})))));
        WriteFile(SetPath(), "old set");
    }
    fs::path SetPath() const override { return card / "Vorlix" / "gmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        return SendThrough(selection, std::make_shared<dvx::SymbianTransfer_t>(L"P1"),
                           card / "Vorlix" / "VorlixDevice.xml");
    }

private:
    pdasim::ScopedPhones_t phones;
    fs::path card;
};

// The handheld's storage card, chosen in its pane; the old set leaves room
// beside it.
class WindowsMobile_t : public StorageKind_t {
public:
    WindowsMobile_t() : files(handheld.GetFolder() / "files") {
        using namespace dvx::test;
        handheld.WriteFile("free", "/Storage Card\t100000000\n/Vorlix\t100000000\n");
        WriteFile(files / "Vorlix" / "Trova.exe", "program");
        WriteFile(handheld.GetFolder() / "VorlixDevice.xml",
                  Document(2, Model() + Id("7") +
                                  MassStorage(DataType("SupplementalMaps",
                                                       File({"IMG", "/Storage Card/Vorlix", "gmapsupp", "img"})))));
        WriteFile(SetPath(), "old set");
    }
    fs::path SetPath() const override { return files / "Storage Card" / "Vorlix" / "gmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        const dvx::WindowsMobileLocation_t card(L"/Storage Card/Vorlix/gmapsupp.img", L"Storage Card",
                                                glo::Optional_t<std::uint64_t>(100000000), 7);
        return SendThrough(selection, std::make_shared<dvx::WMDTransfer_t>(card, L"Pocket Roamer"),
                           handheld.GetFolder() / "VorlixDevice.xml");
    }

private:
    pdasim::ScopedPocketPc_t handheld;
    ppd::ConnectionGuard_t link{ppd::Connection_t::Instance()};
    fs::path files;
};

// The unit over USB, sent to as its transfer worker sends; a message shown
// ends the send with glo::ExitThread_t, anything else that leaves it would
// reach the fatal-error report.
class UsbUnit_t : public Kind_t {
public:
    static constexpr std::int16_t Region = 9;

    UsbUnit_t() {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = "P000 L001 A010 T001 A100 D110 A900";
        entry.regionInfo = gpssim::RegionInfo_t{static_cast<std::uint16_t>(Region), 10, 1u << 24, 0};
        gpssim::CreateUnit("unit", entry, true);
        dvx::test::WriteFile(SetPath(), "old set");
    }
    fs::path SetPath() const override { return gpssim::RegionPath(gpssim::EntryPath("unit"), Region); }
    Outcome_t Send(const wdb::Database_t& selection) override {
        dvx::UsbGps_t unit(L"\\\\.\\unit", dvx::CapabilitiesFinderList_t::Get());
        tui::test::RecordingMessageBox_t box;
        dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
        const win::Event_t never(true, false);
        const thr::AbortSignaledFunctor_t cancel(never.GetHandle());
        Outcome_t outcome;
        try {
            unit.Send(selection, {dvx::GpsMaps}, cancel, progress, box);
            outcome.completed = true;
        } catch (const glo::ExitThread_t&) {
        } catch (const glo::Exception_t& failure) {
            outcome.fatal.push_back(failure.GetMessage() + L" (" + dvx::test::Wide(std::string(failure.GetFile())) + L")");
        }
        for (const auto& asked : box.GetAsked()) outcome.told.push_back(asked.text);
        return outcome;
    }

private:
    devsim::ScopedDeviceFolder_t folder;
};

struct KindMaker_t {
    const char* name;
    std::function<std::unique_ptr<Kind_t>()> make;
};

const std::vector<KindMaker_t>& Kinds() {
    static const std::vector<KindMaker_t> kinds = {
        {"drive", [] { return std::unique_ptr<Kind_t>(new Drive_t()); }},
        {"mass-storage unit", [] { return std::unique_ptr<Kind_t>(new MassStorageUnit_t()); }},
        {"phone", [] { return std::unique_ptr<Kind_t>(new Phone_t()); }},
        {"Windows Mobile handheld", [] { return std::unique_ptr<Kind_t>(new WindowsMobile_t()); }},
        {"USB unit", [] { return std::unique_ptr<Kind_t>(new UsbUnit_t()); }},
    };
    return kinds;
}

std::string Narrow(const std::wstring& text) { return dvx::test::Narrow(text); }

// The set's image on the device: every chosen map opens from it with the map
// reader, as the map of its own id.
void ExpectEveryMapOpens(const fs::path& image, const std::vector<Chosen_t>& chosen) {
    const win::Event_t never(true, false);
    const mpl::MapsDatabasePtr_t set = mpl::OpenImageDatabase(
        win::WidePath(image), std::wstring(), glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t()),
        never);
    for (const Chosen_t& map : chosen) {
        wchar_t number[16];
        std::swprintf(number, 16, L"%08u", map.number);
        try {
            const mpl::Map_t opened(map.product, set, number, std::wstring());
            EXPECT_EQ(opened.GetMapId(), map.id) << Narrow(map.productName) << " " << Narrow(number);
        } catch (const glo::Exception_t& failure) {
            ADD_FAILURE() << Narrow(map.productName) << " " << Narrow(number)
                          << " does not open from the set: " << Narrow(failure.GetMessage());
        }
    }
}

class MapSetDeviceKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool made = (MakeCatalogue(), true);
        (void)made;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }

    // Sends to every kind in turn: refused with the one message, the old set
    // left as it was.
    static void ExpectRefusedEverywhere(const std::vector<Chosen_t>& maps, const std::wstring& told) {
        for (const KindMaker_t& maker : Kinds()) {
            SCOPED_TRACE(maker.name);
            const std::unique_ptr<Kind_t> kind = maker.make();
            const Outcome_t outcome = kind->Send(Selection(maps));
            EXPECT_TRUE(outcome.fatal.empty()) << Narrow(outcome.fatal.front());
            EXPECT_FALSE(outcome.completed);
            EXPECT_EQ(outcome.told, std::vector<std::wstring>{told});
            EXPECT_EQ(ReadAll(kind->SetPath()), "old set");
        }
    }
};

std::wstring Damaged(const std::wstring& name) {
    return L"There is a problem with your \n" + name + L" installation.\n\nPlease re-install the product and try again.";
}

// A set holds one map of a number: a packaged map 1 and a plain map 1 share
// no file name, yet the set could open only one of them.
TEST_F(MapSetDeviceKinds, TwoMapsOfOneNumberKeptApartAreRefusedNamingBoth) {
    ExpectRefusedEverywhere({HarbourOne, ReefOne},
                            L"The maps \"One\" of Harbour Charts and \"One\" of Reef Charts are both map 00000001 on "
                            L"the device, which can hold only one of them.\nPlease select only one of these maps and "
                            L"try again.");
}

// A set is read as packaged or as plain as a whole: a packaged map beside
// plain ones of other numbers would not open from it.
TEST_F(MapSetDeviceKinds, APackagedMapBesidePlainOnesIsRefusedNamingBoth) {
    const std::wstring told =
        L"The map \"One\" of Reef Charts is stored as one package file and the map \"Two\" of Harbour Charts as "
        L"separate files; a device reads the maps of one map set only one way.\nPlease send these maps in map sets "
        L"of their own.";
    ExpectRefusedEverywhere({HarbourTwo, ReefOne}, told);
    ExpectRefusedEverywhere({IsleFour, CoastOne}, L"The map \"Isle\" of Isles Charts is stored as one package file "
                                                  L"and the map \"One\" of Coast Charts as separate files; a device "
                                                  L"reads the maps of one map set only one way.\nPlease send these "
                                                  L"maps in map sets of their own.");
}

// A product whose product file is gone or cut is told as its damage on
// every kind, also where it is met first, before the image format of the
// set is chosen; and a type file gone met while a handheld's room beside its
// old set is measured.
TEST_F(MapSetDeviceKinds, AProductOrFamilyGoneOrDamagedIsToldAsItsDamage) {
    ExpectRefusedEverywhere({WreckOne}, Damaged(L"Wreck Charts"));
    ExpectRefusedEverywhere({ShoalOne}, Damaged(L"Shoal Charts"));
    ExpectRefusedEverywhere({CoastOne, WreckOne}, Damaged(L"Wreck Charts"));
    ExpectRefusedEverywhere({CapeOne}, Damaged(L"Cape"));
}

// Maps of one way, packaged (from a product folder and a registered image)
// or plain, go onto every kind, and each opens from the set it went in.
TEST_F(MapSetDeviceKinds, MapsOfOneWayGoOntoEveryKindAndOpenFromTheSet) {
    for (const std::vector<Chosen_t>& maps :
         {std::vector<Chosen_t>{ReefOne, ReefTwo, IsleFour}, std::vector<Chosen_t>{CoastOne, HarbourTwo}}) {
        for (const KindMaker_t& maker : Kinds()) {
            SCOPED_TRACE(std::string(maker.name) + ", from " + Narrow(maps.front().productName));
            const std::unique_ptr<Kind_t> kind = maker.make();
            const Outcome_t outcome = kind->Send(Selection(maps));
            EXPECT_TRUE(outcome.fatal.empty()) << Narrow(outcome.fatal.front());
            EXPECT_TRUE(outcome.told.empty()) << Narrow(outcome.told.front());
            ASSERT_TRUE(outcome.completed);
            ExpectEveryMapOpens(kind->SetPath(), maps);
        }
    }
}

}  // namespace
