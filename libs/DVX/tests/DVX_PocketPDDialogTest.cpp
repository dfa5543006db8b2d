// The Pocket PC kind's dialog forms of send and receive, through the real
// transfer dialog on the offscreen platform over the simulated handheld: the
// user confirms the completed transfer or presses Abort; the storage location
// step before the dialog; the settings pane's list following the data types.
#include "DVX_CapabilitiesFinder.h"
#include "DVX_DeviceSettings.h"
#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "DVX_PocketPD.h"
#include "DVX_PpdXferThread.h"
#include "GLO_Exception.h"
#include "IOD_Waypoint.h"
#include "PDASIM_PocketPc.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <QListWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;

class PocketPDDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override {
        win::SetResourceModule(nullptr);
        dvx::DeviceSettings_t::Instance().PpdLocation().Set(std::wstring());
        handheld.WriteFile("locations",
                           "1\t100\t5000\tMain Memory\t\\My Documents\n"
                           "1\t0\t9000\tStorage Card\t\\Storage Card\n"
                           "2\t0\t7000\tPOI Card\t\\POI\n");
    }
    void TearDown() override { dvx::GpsXferThread_t::SetMapImageBuild({}); }

    // A map build that runs until the transfer is aborted.
    static void BuildUntilAborted() {
        dvx::GpsXferThread_t::SetMapImageBuild([](tui::MessageBoxIntf_t&, thr::Progress_t&, const win::Event_t& stop,
                                                  dvx::MapImagePhaseChangeIntf_t&, const std::wstring&,
                                                  const wdb::Database_t&, const std::wstring&,
                                                  const glo::Optional_t<std::uint64_t>&, bool, bool) {
            while (!stop.Wait(10)) {
            }
            throw glo::Terminate_t(__FILE__, __LINE__);
        });
    }

    std::unique_ptr<dvx::PocketPD_t> Device() {
        return std::make_unique<dvx::PocketPD_t>(dvx::CapabilitiesFinderList_t::Get());
    }

    pdasim::ScopedPocketPc_t handheld{110};
    wdb::Database_t data{L"WPT", 10};
};

TEST_F(PocketPDDialogTest, SendAndReceiveThroughTheDialog) {
    data.InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
    data.InsertWaypoint(wdb::WaypointId_t(L"WORK"), iod::DefaultWaypointRecord());
    const auto device = Device();
    {
        dvx::test::User_t user(false);
        device->Send(data, {1});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
        EXPECT_TRUE(user.messages.empty());
    }
    EXPECT_TRUE(fs::exists(handheld.GetFolder() / "waypoints" / "0001.rec"));

    dvx::test::User_t user(false);
    const std::unique_ptr<wdb::Database_t> received(device->Receive({1}));
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->HasWaypoint(L"HOME"));
    EXPECT_TRUE(received->HasWaypoint(L"WORK"));
}

// One damaged record of three: the user learns of it, and the two whole
// ones come back.
TEST_F(PocketPDDialogTest, ADamagedRecordIsToldAndTheWholeOnesAreKept) {
    for (const wchar_t* name : {L"ONE", L"TWO", L"THREE"}) {
        data.InsertWaypoint(wdb::WaypointId_t(name), iod::DefaultWaypointRecord());
    }
    const auto device = Device();
    {
        dvx::test::User_t user(false);
        device->Send(data, {1});
    }
    const fs::path damaged = handheld.GetFolder() / "waypoints" / "0001.rec";
    ASSERT_TRUE(fs::exists(damaged));
    fs::resize_file(damaged, 0);  // it comes back as nothing

    dvx::test::User_t user(false);
    std::unique_ptr<wdb::Database_t> received;
    ASSERT_NO_THROW(received.reset(device->Receive({1})));
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->GetWaypoints().size(), 2u);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].rfind("Not everything was received from the Trova Pocket", 0), 0u) << user.messages[0];
    EXPECT_NE(user.messages[0].find("Waypoints not received: 1\n"), std::string::npos) << user.messages[0];
    EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
}

TEST_F(PocketPDDialogTest, MapsNeedALocationWhichIsSavedBeforeTheTransfer) {
    const auto device = Device();
    QWidget parent;
    // Locations of the other kind only: none for maps.
    handheld.WriteFile("locations", "2\t0\t7000\tPOI Card\t\\POI\n");
    device->CreateSettingsPane({0}, &parent);
    {
        dvx::test::User_t user(false);
        EXPECT_THROW(device->Send(data, {0}), dvx::IncompleteTransfer_t);
        ASSERT_EQ(user.messages.size(), 1u);
        EXPECT_EQ(user.messages[0], "Your Trova Pocket has no map storage locations.");
        EXPECT_TRUE(user.title.isEmpty());  // no transfer dialog
    }
    EXPECT_EQ(dvx::DeviceSettings_t::Instance().PpdLocation().GetValue(), L"");
}

TEST_F(PocketPDDialogTest, AbortDuringTheMapBuildIsAnIncompleteTransfer) {
    BuildUntilAborted();
    dvx::DeviceSettings_t::Instance().PpdLocation().Set(L"Storage Card");
    const auto device = Device();
    QWidget parent;
    device->CreateSettingsPane({0, 1}, &parent);
    dvx::test::User_t user(true);
    EXPECT_THROW(device->Send(data, {0, 1}), dvx::IncompleteTransfer_t);
    EXPECT_TRUE(user.messages.empty());
    EXPECT_EQ(dvx::DeviceSettings_t::Instance().PpdLocation().GetValue(), L"Storage Card");
    EXPECT_FALSE(fs::exists(handheld.GetFolder() / "maps"));
}

// Two storage locations of one name: the rows tell them apart by their
// paths, and the one chosen is the one the next pane preselects - never the
// last of its name.
TEST_F(PocketPDDialogTest, OfTwoLocationsOfOneNameTheChosenOneIsKept) {
    handheld.WriteFile("locations",
                       "1\t0\t9000\tStorage Card\t\\SD1\n"
                       "1\t0\t8000\tStorage Card\t\\SD2\n"
                       "1\t100\t5000\tMain Memory\t\\My Documents\n");
    BuildUntilAborted();
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        {
            const auto device = Device();
            QWidget parent;
            auto* rows = qobject_cast<QListWidget*>(device->CreateSettingsPane({0}, &parent));
            ASSERT_NE(rows, nullptr);
            ASSERT_EQ(rows->count(), 3);
            EXPECT_EQ(rows->item(0)->text().toStdWString().rfind(L"Storage Card (\\SD1) (", 0), 0u);
            EXPECT_EQ(rows->item(1)->text().toStdWString().rfind(L"Storage Card (\\SD2) (", 0), 0u);
            EXPECT_EQ(rows->item(2)->text().toStdWString().rfind(L"Main Memory (", 0), 0u);
            rows->setCurrentRow(row);
            dvx::test::User_t user(true);
            EXPECT_THROW(device->Send(data, {0}), dvx::IncompleteTransfer_t);
        }
        const auto next = Device();
        QWidget parent;
        auto* rows = qobject_cast<QListWidget*>(next->CreateSettingsPane({0}, &parent));
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->currentRow(), row);
        EXPECT_EQ(next->GetLocationList()->GetSelectedLocation().Get().GetPath(), row == 0 ? L"\\SD1" : L"\\SD2");
    }
}

// A location list that cannot be read (the query fails, or it holds more
// than 128 locations) is told with the handhelds' message, and the pane
// comes up empty: the device dialog's search goes on.
TEST_F(PocketPDDialogTest, AListThatCannotBeReadIsToldAndLeavesThePaneEmpty) {
    std::string many;
    for (int i = 0; i < 129; ++i) {
        many += "1\t0\t1000\tCard " + std::to_string(i) + "\t\\Card" + std::to_string(i) + "\n";
    }
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a failing query", [this] { handheld.SetFault("GetStorageLocations", "fail"); }},
        {"129 locations", [&] { handheld.SetFault("GetStorageLocations", ""); handheld.WriteFile("locations", many); }},
    };
    for (const auto& [what, fault] : cases) {
        SCOPED_TRACE(what);
        fault();
        const auto device = Device();
        QWidget parent;
        dvx::test::User_t user(false);
        auto* list = qobject_cast<QListWidget*>(device->CreateSettingsPane({0, 1}, &parent));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 0);
        EXPECT_TRUE(device->IsSettingsPaneEmpty());
        ASSERT_EQ(user.messages.size(), 1u);
        EXPECT_EQ(user.messages[0].rfind("A communications error has occurred with the ", 0), 0u) << user.messages[0];
    }
}

TEST_F(PocketPDDialogTest, ThePaneFollowsTheDataTypes) {
    const auto device = Device();
    QWidget parent;
    auto* list = qobject_cast<QListWidget*>(device->CreateSettingsPane({0, 1}, &parent));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);  // map storage only
    EXPECT_EQ(device->GetMapCapacity().Get(), 5100u);
    // Each row shows the room its map set has, as the room check counts it:
    // free and used space.
    EXPECT_EQ(list->item(0)->text().toStdString(), "Main Memory (5 KB)");
    EXPECT_EQ(list->item(1)->text().toStdString(), "Storage Card (9 KB)");

    device->UpdateSettingsPane({1}, &parent);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_TRUE(device->IsSettingsPaneEmpty());
    EXPECT_FALSE(device->GetMapCapacity().IsSet());

    device->UpdateSettingsPane({0}, &parent);
    EXPECT_EQ(list->count(), 2);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(device->GetLocationList()->GetSelectedLocation().Get().GetName(), L"Main Memory");

    // Custom points of interest list the other kind.
    const auto other = Device();
    auto* poi = qobject_cast<QListWidget*>(other->CreateSettingsPane({24}, &parent));
    ASSERT_NE(poi, nullptr);
    ASSERT_EQ(poi->count(), 1);
    EXPECT_EQ(poi->item(0)->text().toStdString().rfind("POI Card", 0), 0u);
}

}  // namespace
