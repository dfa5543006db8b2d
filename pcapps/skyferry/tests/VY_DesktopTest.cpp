// The wizard on real desktops: an X server of a size users have, managed by
// a window manager whose title bars are as tall as they see them, the wizard
// worked through the server's own pointer and keys (tests/desktop/on-desktop,
// VY_Desktop.h). Each desktop is a run of this program on it; the cases of
// OnDesktop run only there.

#include "TUI_TestApplication.h"
#include "VY_Desktop.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace vytest;

// The screens, fonts and scalings where the wizard did not fit: the title
// bar of 20 pixels of a common theme, and the 62 pixels a window manager
// draws at 200 %.
TEST(Desktop, TheWizardFitsItsFrameOnTheScreenAndIsWorkedByMouseAndKeys) {
    struct Desktop_t {
        const char* size;
        const char* titlePoints;  // 8: a bar of 20 pixels, 34: of 62
        const char* scale;
        const char* fontPoints;
    };
    bool first = true;
    for (const Desktop_t& d : {Desktop_t{"1024x600", "8", "1", "16"}, Desktop_t{"1280x720", "34", "2", ""},
                               Desktop_t{"800x600", "34", "2", ""}}) {
        const std::string name = std::string(d.size) + " at " + d.scale + "00 %, " + d.fontPoints + " pt";
        SCOPED_TRACE(name);
        // The cases that do not depend on the screen, on the first desktop.
        const std::string cases =
            std::string("Wizard.TheJobCanBeDoneByMouseWithEveryButtonOnTheScreen") + (first ? ":OnDesktop.*" : "");
        const DesktopRun_t run = RunOnDesktop(d.size, d.titlePoints,
                                              std::string("QT_SCALE_FACTOR=") + d.scale +
                                                  " SKYFERRY_TEST_FONT_POINTS='" + d.fontPoints + "'",
                                              cases);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(first ? "[  PASSED  ] 2 tests." : "[  PASSED  ] 1 test."), std::string::npos)
            << run.output;
        first = false;
    }
}

// A programmer search as slow as a serial port that opens and does not
// answer (several double-click intervals), and a card programmer.
class SlowFinder_t : public dvx::Finder_t {
public:
    void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * QApplication::doubleClickInterval()));
        devices.push_back(new CardProgrammer_t);
    }
};

class OnDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override {
        if (!OnRealDesktop()) {
            GTEST_SKIP() << "on a real desktop only (Desktop.*)";
        }
    }
};

// A double click on the plan page's Next, as the X server delivers it while
// the device page's first search is slow: the first click goes on, the
// second is no press of the device page's Next, however late it is handled
// - no card is written with a programmer the user never chose. The window
// serves the user meanwhile, and the device page's Next, taken by its key
// once the search is through, goes on.
TEST_F(OnDesktop, ADoubleClickOnNextWritesNoCardWhileTheSearchIsSlow) {
    const ScratchFolder_t scratch("desktop-double-click");
    const FakeCardforge_t fake(scratch / "bin");
    fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / "lake-tour.fpl", scratch / "lake-tour.fpl");
    vy::WizardOptions_t options = TestOptions(fake.ProgramFolder());
    options.makeFinders = [](bool) {
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new SlowFinder_t));
        return finders;
    };
    MessageReader_t messages;
    vy::WizardFrame_t frame(options);
    vy::WizardSheet_t& sheet = frame.GetSheet();
    RunWith(frame, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.GetWindow()));
        ASSERT_TRUE(RunUntil([&] { return ServerFrame(frame.GetWindow()).has_value(); }));
        QPushButton* next = sheet.GetButton(vy::IdWizNext);
        // The user reads each page a while before going on.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        ClickOnScreen(next);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1)).AddFile(W(scratch / "lake-tour.fpl"));
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        ClickOnScreen(next, 2, 60);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        AwaitFirstSearch(sheet);
        QTest::qWait(50);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_TRUE(messages.GetTexts().empty()) << "the device page's Next was pressed";
        ASSERT_TRUE(next->isEnabled());
        TypeKeys(next, "alt+n");
        EXPECT_TRUE(RunUntil([&] { return !messages.GetTexts().empty(); }));
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{TextNotSupported});
    });
}

}  // namespace
