// A map set image sent to a NAND card in the simulated programmer and read
// back, over an installed family (DVX_CatalogueFamily.h).

#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DVX_CatalogueFamily.h"
#include "DVX_DcpXferThread.h"
#include "IOD_Waypoint.h"
#include "ERR_FatalDialogRef.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "USB_NandFixture.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace nandtest;
namespace family = dvx::test::catalogue;

class CardMapSet : public NandCardTest {
protected:
    static void SetUpTestSuite() {
        static const bool made = (family::MakeCatalogue(), true);
        (void)made;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }

    CardMapSet() {
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }
    void SetUp() override { Create("--chip 98:73"); }

    void Run(int direction, const std::shared_ptr<wdb::Database_t>& database, const dvx::DataTypes_t& kinds) {
        auto params = std::make_shared<dvx::DcpXferParams_t>();
        params->devicePath = kPath;
        params->database = database;
        params->direction = direction;
        params->kinds = kinds;
        worker = std::make_unique<thr::UIThread_t>(&dvx::DcpXferThreadEntry, loop.GetWindow(), dio::CallMessage,
                                                   params);
        loop.RunUntil(worker->GetHandle());
        worker.reset();
    }
    bool Saw(const std::wstring& call) const {
        const auto calls = dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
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
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
    std::unique_ptr<thr::UIThread_t> worker;
};

// The image is erased, written and verified onto the card; the user data
// then goes into the image's own user-data partition; both come back.
TEST_F(CardMapSet, MapsAndUserDataGoOntoTheCardAndComeBack) {
    auto selection = std::make_shared<wdb::Database_t>(L"WPT", 10);
    selection->InsertMap(wdb::Map_t(1, L"One", family::kProduct, L"Coast Charts", L""));
    selection->InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
    Run(0, selection, {0, 1});
    EXPECT_TRUE(box.GetAsked().empty());
    ASSERT_TRUE(reports->Get().empty()) << std::filesystem::path(reports->Get()[0].message).string();
    EXPECT_TRUE(Saw(L"ShowComplete"));
    const Lines events = Events();
    // The whole card once, block 0 with its table kept apart from the rest.
    EXPECT_EQ(Count(events, "erase 0 0x4000 1023"), 1u);
    EXPECT_GE(Count(events, "erase 0 0x0 1"), 1u);
    EXPECT_FALSE(Only(events, "write").empty());

    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, back, {0, 1});
    EXPECT_TRUE(box.GetAsked().empty());
    ASSERT_EQ(back->GetMaps().size(), 1u);
    EXPECT_EQ(back->GetMaps().begin()->GetName(), L"One");
    EXPECT_TRUE(back->HasWaypoint(L"HOME"));
}

// A page that reads damaged fails the send with the card's message, and the
// dialog closes.
TEST_F(CardMapSet, ADamagedPageFailsTheSend) {
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.faults.flips = {{2, 3, 0}}; });
    auto selection = std::make_shared<wdb::Database_t>(L"WPT", 10);
    selection->InsertMap(wdb::Map_t(1, L"One", family::kProduct, L"Coast Charts", L""));
    Run(0, selection, {0});
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The card cannot be read.\nPlease try re-writing it.");
    EXPECT_EQ(box.GetAsked()[0].type, 0x30u);
    EXPECT_FALSE(Saw(L"ShowComplete"));
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
}

}  // namespace
