// The Windows Mobile device's map locations on the simulated handheld: the
// candidates whose storage is there, their names, room and old map file, the
// pane over them, and the device kind's choice of one for a transfer.

#include "DVX_DescriptionFiles.h"
#include "DVX_DeviceSettings.h"
#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WindowsMobileDevice.h"
#include "DVX_WindowsMobileLocationList.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "pc/DVX_WindowsMobileLocationPane.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

class WindowsMobileLocations : public ::testing::Test {
protected:
    WindowsMobileLocations() : files(handheld.GetFolder() / "files") {
        fs::create_directories(files / "Storage Card" / "Vorlix");
        fs::create_directories(files / "Vorlix");
        fs::create_directories(files / "Storage" / "Vorlix");
        handheld.WriteFile("free", "/Storage Card\t2000000\n/Vorlix\t3000000\n/Storage\t4000000\n");
    }

    pdasim::ScopedPocketPc_t handheld;
    ppd::ConnectionGuard_t link{ppd::Connection_t::Instance()};
    fs::path files;
};

TEST_F(WindowsMobileLocations, EachCandidateOnPresentStorageIsNamedWithItsRoom) {
    WriteFile(files / "Storage Card" / "Vorlix" / "map.img", std::string(5000, 'm'));
    struct Case_t {
        std::wstring base;
        std::vector<std::wstring> candidates;
        std::vector<std::wstring> names;
    };
    const std::vector<Case_t> cases = {
        {L"/Vorlix", {L"/Storage Card/Vorlix/map.img", L"/Vorlix/map.img"}, {L"Storage Card", L"Memory"}},
        // A card that is not inserted, and an empty candidate, are no places.
        {L"/Vorlix", {L"", L"/SD Card/Vorlix/map.img", L"/Storage/Vorlix/map.img"}, {L"Storage"}},
        // Two places of one name are told apart by their paths.
        {L"/storage/Vorlix",
         {L"/Storage/Vorlix/map.img", L"/Vorlix/map.img"},
         {L"Memory (/Storage/Vorlix/map.img)", L"Memory (/Vorlix/map.img)"}},
    };
    for (const Case_t& test : cases) {
        const dvx::WindowsMobileLocationList_t list(test.base, test.candidates, true);
        std::vector<std::wstring> names;
        for (const dvx::WindowsMobileLocation_t& location : list.GetLocations()) {
            names.push_back(location.GetName());
        }
        EXPECT_EQ(names, test.names) << Narrow(test.base);
    }
    const dvx::WindowsMobileLocationList_t list(L"/Vorlix", {L"/Storage Card/Vorlix/map.img", L"/Vorlix/map.img"},
                                                true);
    ASSERT_EQ(list.GetLocations().size(), 2u);
    EXPECT_EQ(list.GetLocations()[0].GetPath(), L"/Storage Card/Vorlix/map.img");
    EXPECT_EQ(list.GetLocations()[0].GetUsedSpace(), 5000u);
    EXPECT_EQ(list.GetLocations()[0].GetFreeSpace().Get(), 2000000u);
    // No map file yet: nothing used.
    EXPECT_EQ(list.GetLocations()[1].GetUsedSpace(), 0u);
    EXPECT_EQ(list.GetLocations()[1].GetFreeSpace().Get(), 3000000u);
}

// A map file of 4 GiB or more already at a place is the room it takes.
TEST_F(WindowsMobileLocations, AMapFileOf4GiBIsItsUsedSpace) {
    const fs::path map = files / "Storage Card" / "Vorlix" / "map.img";
    WriteFile(map, "");
    fs::resize_file(map, (std::uint64_t{1} << 32) + 5);  // sparse
    const dvx::WindowsMobileLocationList_t list(L"/Vorlix", {L"/Storage Card/Vorlix/map.img"}, true);
    ASSERT_EQ(list.GetLocations().size(), 1u);
    EXPECT_EQ(list.GetLocations()[0].GetUsedSpace(), (std::uint64_t{1} << 32) + 5);
}

TEST_F(WindowsMobileLocations, WithoutTheProgramsAnswerThePaneShowsNoRoom) {
    handheld.SetFault("GetDiskFreeSpace", "fail:-2147467259:5");
    tui::test::EnsureApplication();
    QWidget parent;
    dvx::WindowsMobileLocationPane_t holder(&parent, L"/Vorlix",
                                           {L"/Storage Card/Vorlix/map.img", L"/Vorlix/map.img"}, true, L"",
                                           L"Memory");
    ASSERT_EQ(holder.GetList().GetLocations().size(), 2u);
    EXPECT_FALSE(holder.GetList().GetLocations()[0].GetFreeSpace().IsSet());
    holder.GetPane().Fill();
    QTreeWidget* rows = holder.GetPane().GetWindow()->findChild<QTreeWidget*>();
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(1).toStdWString(), L"");
    EXPECT_EQ(rows->topLevelItem(1)->text(1).toStdWString(), L"");
    EXPECT_EQ(holder.GetSelectedLocation().Get().GetPath(), L"/Vorlix/map.img");

    const dvx::WindowsMobileLocationPane_t empty(&parent, L"/Vorlix", {L"/SD Card/map.img"}, true, L"", L"");
    EXPECT_FALSE(empty.GetSelectedLocation().IsSet());
}

// The device kind over a description offering map files in the second image
// format on the card and in the maker's folder, an older format the unit
// gives out, and a points-of-interest file without a base name.
class WindowsMobilePane : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    WindowsMobilePane() : files(handheld.GetFolder() / "files") {
        fs::create_directories(files / "Storage Card");
        handheld.WriteFile("free", "/Storage Card\t2000000\n/Vorlix\t3000000\n");
        const std::string maps = File({"IMG-Format2", "/Storage Card/Vorlix", "-", "img", "InputToUnit"}) +
                                 File({"IMG-Format2", "/Vorlix", "-", "img", "InputToUnit"}) +
                                 File({"IMG", "/Vorlix", "gmapsupp", "img"}) +
                                 File({"IMG-Format1", "/Storage Card/Out", "old", "img", "OutputFromUnit"});
        WriteFile(files / "Vorlix" / "VorlixDevice.XML",
                  Document(2, Model() + Id("5") +
                                  MassStorage(DataType("SupplementalMaps", maps) +
                                              DataType("CustomPOI", File({"GPI0.0", "/Storage Card/POI", "-", "gpi"})))));
        // A handheld whose maps could only go onto a card it does not hold.
        WriteFile(files / "Storage" / "Vorlix" / "VorlixDevice.XML",
                  Document(2, Model() + Id("6") +
                                  MassStorage(DataType("SupplementalMaps",
                                                       File({"IMG", "/SD Card/Vorlix", "gmapsupp", "img"})))));
        Saved().Set(L"Memory");
    }

    std::unique_ptr<dvx::WindowsMobileDevice_t> Device(const std::wstring& path = L"/Vorlix/VorlixDevice.XML") {
        dvx::VorlixDeviceFileFactory_t factory;
        return std::make_unique<dvx::WindowsMobileDevice_t>(path, factory);
    }

    static win::RegValue_t<std::wstring>& Saved() { return dvx::DeviceSettings_t::Instance().WindowsMobileLocation(); }

    static std::vector<std::wstring> Paths(const dvx::WindowsMobileDevice_t& device) {
        std::vector<std::wstring> paths;
        for (const dvx::WindowsMobileLocation_t& location : device.GetLocationPane()->GetList().GetLocations()) {
            paths.push_back(location.GetPath());
        }
        return paths;
    }

    pdasim::ScopedPocketPc_t handheld;
    fs::path files;
    QWidget parent;
    tui::test::RecordingMessageBox_t box;
};

TEST_F(WindowsMobilePane, TheCandidatesFollowTheTypesAskedFor) {
    struct Case_t {
        dvx::DataTypes_t types;
        std::vector<std::wstring> paths;
        bool showFree;
    };
    const std::vector<Case_t> cases = {
        {{0, 1, 4}, {L"/Storage Card/Vorlix/temp.img", L"/Vorlix/temp.img"}, true},
        {{1}, {L"/Storage Card/Vorlix/temp.img", L"/Vorlix/temp.img"}, true},
        {{5}, {L"/Storage Card/Out/old.img"}, false},
        {{24}, {L"/Storage Card/POI/poi.gpi"}, true},
    };
    for (const Case_t& test : cases) {
        const auto device = Device();
        ASSERT_TRUE(device->HasSettings(test.types));
        ASSERT_NE(device->CreateSettingsPane(test.types, &parent), nullptr);
        EXPECT_EQ(Paths(*device), test.paths);
        EXPECT_EQ(device->GetLocationPane()->GetList().ShowsFreeSpace(), test.showFree);
    }
    const auto device = Device();
    EXPECT_FALSE(device->HasSettings({2, 3, 4}));
    EXPECT_TRUE(device->IsSettingsPaneEmpty());
    EXPECT_FALSE(device->GetMapCapacity().IsSet());
}

// The name saved last is selected; without maps the pane lists nothing, and
// the same pane comes back filled when maps are asked for again.
TEST_F(WindowsMobilePane, TheSavedNameIsPreselectedWhileMapsAreAskedFor) {
    WriteFile(files / "Vorlix" / "temp.img", std::string(5000, 'm'));
    const auto device = Device();
    QWidget* pane = device->CreateSettingsPane({0, 1}, &parent);
    auto* rows = pane->findChild<QTreeWidget*>();
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_TRUE(rows->isEnabled());
    EXPECT_EQ(device->GetLocationPane()->GetSelectedLocation().Get().GetPath(), L"/Vorlix/temp.img");
    EXPECT_EQ(device->GetMapCapacity().Get(), 3005000u);

    device->UpdateSettingsPane({1, 4}, &parent);
    EXPECT_EQ(rows->topLevelItemCount(), 0);
    EXPECT_FALSE(rows->isEnabled());
    EXPECT_FALSE(device->GetMapCapacity().IsSet());
    EXPECT_FALSE(device->IsSettingsPaneEmpty());

    EXPECT_EQ(device->CreateSettingsPane({0}, &parent), pane);
    EXPECT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(device->GetLocationPane()->GetSelectedLocation().Get().GetName(), L"Memory");
}

// A transfer with maps takes the pane's selection, even once the dialog the
// pane lay in has gone, and saves its name; without a pane, the location
// saved last, else the first offered. Without maps no location is needed.
TEST_F(WindowsMobilePane, TheTransferTakesTheChosenLocationAndSavesIt) {
    const auto device = Device();
    {
        QWidget dialog;
        auto* rows = device->CreateSettingsPane({0}, &dialog)->findChild<QTreeWidget*>();
        rows->setCurrentItem(rows->topLevelItem(0));
    }
    EXPECT_EQ(device->ChooseLocation({0, 1}, box).Get().GetPath(), L"/Storage Card/Vorlix/temp.img");
    EXPECT_EQ(Saved().GetValue(), L"Storage Card");
    EXPECT_FALSE(device->ChooseLocation({1, 3, 4}, box).IsSet());
    // The next device dialog gets the pane anew, over the same locations.
    QWidget* again = device->CreateSettingsPane({0}, &parent);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentWidget(), &parent);
    EXPECT_EQ(again->findChild<QTreeWidget*>()->topLevelItemCount(), 2);

    Saved().Set(L"Memory");
    EXPECT_EQ(Device()->ChooseLocation({0}, box).Get().GetPath(), L"/Vorlix/temp.img");
    Saved().Set(L"Elsewhere");
    EXPECT_EQ(Device()->ChooseLocation({0}, box).Get().GetPath(), L"/Storage Card/Vorlix/temp.img");
    EXPECT_EQ(Saved().GetValue(), L"Storage Card");
    EXPECT_TRUE(box.GetAsked().empty());
}

// Two places of one name on one card: the rows tell them apart, and the one
// chosen is the one the next pane preselects and the one a transfer without
// the pane takes (its path is saved beside its name).
TEST_F(WindowsMobilePane, OfTwoPlacesOfOneNameTheChosenOneIsKept) {
    const std::wstring description = L"/Storage Card/Two/VorlixDevice.XML";
    WriteFile(files / "Storage Card" / "Two" / "VorlixDevice.XML",
              Document(2, Model() + Id("7") +
                              MassStorage(DataType(
                                  "SupplementalMaps",
                                  File({"IMG-Format2", "/Storage Card/Vorlix", "-", "img", "InputToUnit"}) +
                                      File({"IMG-Format2", "/Storage Card/Maps", "-", "img", "InputToUnit"})))));
    for (const int row : {0, 1}) {
        const std::wstring chosen = row == 0 ? L"/Storage Card/Vorlix/temp.img" : L"/Storage Card/Maps/temp.img";
        {
            const auto device = Device(description);
            auto* rows = device->CreateSettingsPane({0}, &parent)->findChild<QTreeWidget*>();
            ASSERT_EQ(rows->topLevelItemCount(), 2);
            EXPECT_EQ(rows->topLevelItem(0)->text(0).toStdWString(), L"Storage Card (/Storage Card/Vorlix/temp.img)");
            EXPECT_EQ(rows->topLevelItem(1)->text(0).toStdWString(), L"Storage Card (/Storage Card/Maps/temp.img)");
            rows->setCurrentItem(rows->topLevelItem(row));
            EXPECT_EQ(device->ChooseLocation({0}, box).Get().GetPath(), chosen);
        }
        const auto next = Device(description);
        next->CreateSettingsPane({0}, &parent);
        EXPECT_EQ(next->GetLocationPane()->GetSelectedLocation().Get().GetPath(), chosen) << row;
        EXPECT_EQ(Device(description)->ChooseLocation({0}, box).Get().GetPath(), chosen) << row;
    }
    EXPECT_TRUE(box.GetAsked().empty());
}

// No place for the maps: the transfer dialog's runner says so, naming the
// device, and neither direction is made; the saved name stays.
TEST_F(WindowsMobilePane, NoLocationIsToldAndEndsTheTransfer) {
    const auto device = Device(L"/Storage/Vorlix/VorlixDevice.XML");
    const std::string told = "Your " + Narrow(device->GetName()) + " has no map storage locations.";
    {
        dvx::test::User_t user(false);
        EXPECT_THROW(device->Send(wdb::Database_t(L"WPT", 10), {0, 1}), dvx::IncompleteTransfer_t);
        EXPECT_EQ(user.messages, std::vector<std::string>{told});
    }
    device->CreateSettingsPane({0}, &parent);
    EXPECT_TRUE(device->IsSettingsPaneEmpty());
    {
        dvx::test::User_t user(false);
        EXPECT_THROW(device->Receive({0}), dvx::IncompleteTransfer_t);
        EXPECT_EQ(user.messages, std::vector<std::string>{told});
    }
    EXPECT_EQ(Saved().GetValue(), L"Memory");
    EXPECT_EQ(ReadFile(handheld.GetFolder() / "programs"), "");
}

}  // namespace
