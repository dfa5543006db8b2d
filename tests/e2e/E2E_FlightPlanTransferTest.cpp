// The flight plan transfer from end to end, offscreen: three sample plans are
// added through the file dialog, slots are chosen with the slot chooser,
// Next rewrites them and starts the real cardforge beside this program, the
// Device Selection page's Next waits for the build, and the card image's
// "fpl" folder, read back with mtools, holds the three rewritten plans with
// their slots. run.sh in the run's build folder builds the same image by
// hand.

#include "AFX_GetDlgItem.h"
#include "E2E_Tools.h"
#include "TUI_TestApplication.h"
#include "VY_CardImageInput.h"
#include "VY_InPlaceList.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"
#include "WIN_Utilities.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QTreeWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace vytest;
using namespace e2e;

class FlightPlanTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        tui::test::EnsureApplication();
    }

    FlightPlanTransfer() : scratch("e2e") {}

    ScratchFolder_t scratch;
};

TEST_F(FlightPlanTransfer, ThreeSamplePlansReachTheCardImageWithTheirSlots) {
    const std::vector<std::string> samples = {"seattle-portland.fpl", "lake-tour.fpl", "waypoints-only.fpl"};
    // The user's picks in the file dialog, one per Add.
    std::size_t picked = 0;
    User_t user(tui::test::IsActiveFileDialog,
                [&](QWidget& window) {
                    auto& dialog = static_cast<QFileDialog&>(window);
                    const fs::path sample = fs::path(SKYFERRY_SAMPLES_DIR) / samples.at(picked++);
                    tui::test::OpenInFileDialog(dialog, QString::fromStdString(sample.string()));
                });
    MessageReader_t messages;
    const fs::path image = scratch / "card.img";
    std::string planFolderListing;
    std::map<std::string, std::string> written;

    vy::WizardFrame_t frame(TestOptions(L""));
    RunWith(frame, [&] {
        QApplication::setActiveWindow(frame.GetWindow());
        vy::WizardSheet_t& sheet = frame.GetSheet();
        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        auto& page = static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1));
        auto* add = static_cast<QPushButton*>(afx::GetDlgItem(page, vy::IdcAddFlightPlan));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            add->click();
        }
        ASSERT_EQ(page.GetFileCount(), 3);
        // Slots 1, 2 and 3 as they came; the user moves two of them.
        ChooseSlot(page, 0, 5);
        ChooseSlot(page, 1, 12);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(page.GetList().GetSlot(row), (std::vector<int>{5, 12, 3})[static_cast<std::size_t>(row)]);
        }

        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        const fs::path build = fs::path(N(sheet.GetBuildFolder())).parent_path();
        for (const std::string& sample : samples) {
            written[sample] = ReadFile(build / "image" / "fpl" / sample);
        }
        // The Device Selection page's Next waits for the build; the test's
        // stand-in programmer is none of the aviation kinds, so the page
        // stays without writing (the card write from end to end:
        // E2E_CardTransferTest.cpp).
        AwaitFirstSearch(sheet);
        Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_EQ(messages.Take(), std::vector<std::wstring>{TextNotSupported});
        ASSERT_EQ(sheet.GetCardImageBuilder().GetState(), vy::CardImageBuilder_t::State_t::Succeeded)
            << sheet.GetCardImageBuilder().GetEndText();
        // The sheet deletes its image file and its build folder when it goes.
        fs::copy_file(N(sheet.GetCardImagePath()), image);
        EXPECT_EQ(ReadFile(build / "run.sh"),
                  vy::MakeRunScript(vy::CardImageInput_t(sheet.GetBuildFolder(), sheet.GetCardImagePath(),
                                                         win::GetModuleDirectory())));
        // run.sh rebuilds the same image by hand, where the wizard has it.
        fs::remove(N(sheet.GetCardImagePath()));
        const ToolRun_t byHand = RunTool({"/bin/sh", (build / "run.sh").string()}, {}, scratch / "run.log");
        EXPECT_EQ(byHand.status, 0) << byHand.output;
        EXPECT_TRUE(ReadFile(N(sheet.GetCardImagePath())) == ReadFile(image));
    });
    EXPECT_EQ(picked, samples.size());
    EXPECT_TRUE(messages.GetTexts().empty());
    ASSERT_TRUE(fs::exists(image));
    EXPECT_EQ(fs::file_size(image) % 2048, 0u);

    // The card: a FAT volume the standard check passes, whose "fpl" folder
    // holds the three plans as they were rewritten, with their slots.
    const fs::path padded = Padded(image);
    const ToolRun_t check = RunTool({"fsck.fat", "-n", padded.string()}, {}, scratch / "fsck.log");
    EXPECT_EQ(check.status, 0) << check.output;
    const std::vector<std::string> mtools = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};
    const ToolRun_t listing = RunTool({"mdir", "-b", "-i", padded.string(), "::/fpl"}, mtools, scratch / "mdir.log");
    ASSERT_EQ(listing.status, 0) << listing.output;
    for (const std::string& sample : samples) {
        EXPECT_NE(listing.output.find("::/fpl/" + sample), std::string::npos) << listing.output;
    }
    const fs::path out = scratch / "card";
    fs::create_directories(out);
    const ToolRun_t copy = RunTool({"mcopy", "-s", "-n", "-i", padded.string(), "::/*", out.string()}, mtools,
                               scratch / "mcopy.log");
    ASSERT_EQ(copy.status, 0) << copy.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "only the fpl folder";
    EXPECT_EQ(std::distance(fs::directory_iterator(out / "fpl"), fs::directory_iterator()), 3);
    for (const std::string& sample : samples) {
        EXPECT_EQ(ReadFile(out / "fpl" / sample), written[sample]) << sample;
    }
    EXPECT_EQ(IndexIn(ReadFile(out / "fpl" / "seattle-portland.fpl")), 5);  // 1 in the sample
    EXPECT_EQ(IndexIn(ReadFile(out / "fpl" / "lake-tour.fpl")), 12);        // 7 in the sample
    // A plan without a route cannot hold a slot: it is written without one.
    EXPECT_EQ(IndexIn(ReadFile(out / "fpl" / "waypoints-only.fpl")), std::nullopt);
}

}  // namespace
