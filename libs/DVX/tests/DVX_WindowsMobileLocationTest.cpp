// The Windows Mobile device's map locations on the simulated handheld: the
// candidates whose storage is there, their names, room and old map file, and
// the pane over them.

#include "DVX_DescriptionFiles.h"
#include "DVX_WindowsMobileLocationList.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "TUI_TestApplication.h"
#include "pc/DVX_WindowsMobileLocationPane.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <string>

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
        {L"/storage/Vorlix", {L"/Storage/Vorlix/map.img", L"/Vorlix/map.img"}, {L"Memory", L"Memory"}},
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

TEST_F(WindowsMobileLocations, WithoutTheProgramsAnswerThePaneShowsNoRoom) {
    handheld.SetFault("GetDiskFreeSpace", "fail:-2147467259:5");
    tui::test::EnsureApplication();
    QWidget parent;
    dvx::WindowsMobileLocationPane_t holder(&parent, L"/Vorlix",
                                           {L"/Storage Card/Vorlix/map.img", L"/Vorlix/map.img"}, true, L"Memory");
    ASSERT_EQ(holder.GetList().GetLocations().size(), 2u);
    EXPECT_FALSE(holder.GetList().GetLocations()[0].GetFreeSpace().IsSet());
    holder.GetPane().Fill();
    QTreeWidget* rows = holder.GetPane().GetWindow()->findChild<QTreeWidget*>();
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(1).toStdWString(), L"");
    EXPECT_EQ(rows->topLevelItem(1)->text(1).toStdWString(), L"");
    EXPECT_EQ(holder.GetSelectedLocation().Get().GetPath(), L"/Vorlix/map.img");

    const dvx::WindowsMobileLocationPane_t empty(&parent, L"/Vorlix", {L"/SD Card/map.img"}, true, L"");
    EXPECT_FALSE(empty.GetSelectedLocation().IsSet());
}

}  // namespace
