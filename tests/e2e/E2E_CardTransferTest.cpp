// The flight plan transfer from end to end, offscreen, onto a simulated
// aviation card programmer: the program's own device searches find the
// programmer that the devsim tool plugged in, three sample plans get their
// slots, the real cardforge builds the image, the Device Selection page
// writes it to the card and the Finish page follows. The card, dumped with
// the devsim tool, is a FAT volume that fsck.fat passes and from which
// mcopy extracts the three rewritten plans. Then the ways it fails through
// the simulator: each ends with its message, and no success is shown.

#include "AFX_GetDlgItem.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_AvtnCardProgrammer.h"
#include "E2E_Tools.h"
#include "TUI_TestApplication.h"
#include "VY_CardWriteDlg.h"
#include "VY_FinishPage.h"
#include "WIN_Utilities.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace vytest;
using namespace e2e;

constexpr std::uint64_t kCardSize = 4u << 20;

const std::wstring CardCommunicationText =
    L"There was a problem communicating with the data card in the card programmer.  Ensure that the device is "
    L"plugged in correctly and that a card is present in the device.";
const std::wstring WrongCardText =
    L"The data card currently inserted is not compatible with the Vorlix Skyferry. Please insert your dedicated "
    L"flight plan card into the programmer.";
// After a failure once the card's erase had begun.
const std::wstring PlansErasedText =
    L"\n\nThe card was being written when the transfer stopped, so the flight plans on the card were erased or may "
    L"be incomplete.\nPlease write the card again.";
const std::wstring CardTooSmallText = L"There is not enough space on the card in the card reader. Please use a "
                                      L"larger card, or a smaller flight plan file.";

struct Message_t {
    std::wstring text;
    QMessageBox::Icon icon;
    friend bool operator==(const Message_t&, const Message_t&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Message_t& m) {
        return out << N(m.text) << " (icon " << m.icon << ")";
    }
};

// What one run of the wizard came to.
struct Run_t {
    // The page after the Device Selection page's Next.
    int page = -1;
    int result = 0;
    std::vector<Message_t> messages;
    // The plans as the wizard rewrote them, by name.
    std::map<std::string, std::string> written;
    // The card image, as the Finish page found it.
    std::string image;
    std::wstring finishText;
};

// While the card write's dialog shows the write before its last step, the
// worker waits on the dialog's thread for its next report: what the action
// does then happens before the write could end.
class DuringWrite_t {
public:
    explicit DuringWrite_t(std::function<void()> action) : m_action(std::move(action)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(1);
    }
    bool Done() const { return m_done; }

private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<vy::CardWriteDlg_t*>(afx::DialogWindow_t::FromWindow(widget));
            if (m_done || dialog == nullptr || !widget->isVisible()) {
                continue;
            }
            const QString phase = qobject_cast<QLabel*>(afx::GetDlgItem(*dialog, 5881))->text();
            if (phase.startsWith("Erasing") || phase.startsWith("Writing")) {
                m_done = true;
                m_action();
            }
        }
    }

    std::function<void()> m_action;
    bool m_done = false;
    QTimer m_timer;
};

class CardTransfer : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        tui::test::EnsureApplication();
    }

    // The devsim tool on the test's own device folder.
    ToolRun_t Devsim(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{DEVSIM_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunTool(command, {}, scratch / "devsim.log");
    }

    // The whole wizard: Welcome, the plans added with their slots (the first
    // two moved to 5 and 12), Next; the programmer the search found chosen,
    // then beforeNext and the Device Selection page's Next; on the Finish
    // page, Finish.
    Run_t RunWizard(const std::vector<fs::path>& plans, const std::function<void()>& beforeNext = [] {}) {
        Run_t run;
        User_t boxes([](QWidget& window) { return qobject_cast<QMessageBox*>(&window) != nullptr; },
                     [&](QWidget& window) {
                         auto& box = static_cast<QMessageBox&>(window);
                         run.messages.push_back({box.text().remove(QChar(0x200B)).toStdWString(), box.icon()});
                         box.button(QMessageBox::Ok)->click();
                     });
        vy::WizardOptions_t options;
        options.openHelp = [] { return true; };
        vy::WizardFrame_t frame(options);
        run.result = RunWith(frame, [&] {
            QApplication::setActiveWindow(frame.GetWindow());
            vy::WizardSheet_t& sheet = frame.GetSheet();
            Press(sheet, vy::IdWizNext);
            auto& list = static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1));
            for (const fs::path& plan : plans) {
                list.AddFile(W(plan));
            }
            for (int row = 0; row < std::min<int>(2, static_cast<int>(plans.size())); ++row) {
                ChooseSlot(list, row, row == 0 ? 5 : 12);
            }
            Press(sheet, vy::IdWizNext);
            // A plan page that refuses the plans keeps the wizard there.
            run.page = sheet.GetActiveIndex();
            if (run.page != 2) {
                return;
            }
            for (const fs::path& plan : plans) {
                run.written[plan.filename().string()] =
                    ReadFile(fs::path(N(sheet.GetBuildFolder())) / "image" / "fpl" / plan.filename());
            }

            AwaitFirstSearch(sheet);
            auto& page = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2));
            auto* programmer = dynamic_cast<dvx::AvtnCardProgrammer_t*>(page.GetDeviceDialog().GetSelectedDevice());
            ASSERT_NE(programmer, nullptr);
            EXPECT_EQ(programmer->GetDevicePath(), L"\\\\.\\vrlx1300-0");
            beforeNext();
            Press(sheet, vy::IdWizNext);
            run.page = sheet.GetActiveIndex();
            if (run.page == 3) {
                run.image = ReadFile(N(sheet.GetCardImagePath()));
                run.finishText = afx::GetWindowText(afx::GetDlgItem(sheet.GetPage(3), vy::IdcFinishText));
                Press(sheet, vy::IdWizFinish);
            }
        });
        return run;
    }

    static std::vector<fs::path> Samples() {
        const fs::path samples(SKYFERRY_SAMPLES_DIR);
        return {samples / "seattle-portland.fpl", samples / "lake-tour.fpl", samples / "waypoints-only.fpl"};
    }

    devsim::ScopedDeviceFolder_t devices;
    ScratchFolder_t scratch{"card-transfer"};
};

TEST_F(CardTransfer, ThreePlansReachTheCardAndTheWizardFinishes) {
    ASSERT_EQ(Devsim({"create", "vrlx1300-0", "--kind", "4"}).status, 0);
    const Run_t run = RunWizard(Samples());
    EXPECT_EQ(run.messages, std::vector<Message_t>{});
    ASSERT_EQ(run.page, 3);
    EXPECT_EQ(run.result, afx::IdOk);
    EXPECT_EQ(run.finishText, L"Congratulations! You have successfully transferred flight plan data to the card.");

    // The card: the image, zeros to the end of the erase block after it, the
    // rest of the card still erased.
    const fs::path dump = scratch / "card.img";
    ASSERT_EQ(Devsim({"dump", "vrlx1300-0", dump.string()}).status, 0);
    const std::string card = ReadFile(dump);
    ASSERT_EQ(card.size(), kCardSize);
    ASSERT_GT(run.image.size(), 0u);
    EXPECT_TRUE(card.compare(0, run.image.size(), run.image) == 0);
    const std::size_t padded = (run.image.size() / 65536 + 1) * 65536;
    EXPECT_EQ(card.find_first_not_of('\0', run.image.size()), padded);
    EXPECT_EQ(card.find_first_not_of('\xFF', padded), std::string::npos);

    // A FAT volume that fits the card: the checker passes the card as it is,
    // and the free space its file system gives is less than the card holds.
    const fs::path& volume = dump;
    const ToolRun_t check = RunTool({"fsck.fat", "-n", volume.string()}, {}, scratch / "fsck.log");
    EXPECT_EQ(check.status, 0) << check.output;
    const ToolRun_t listing = RunTool({"mdir", "-i", volume.string(), "::/"}, {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C"},
                                      scratch / "mdir.log");
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::smatch free;
    ASSERT_TRUE(std::regex_search(listing.output, free, std::regex("([0-9 ]+) bytes free"))) << listing.output;
    const std::string digits = std::regex_replace(free[1].str(), std::regex(" "), "");
    EXPECT_GT(std::stoull(digits), 0u);
    EXPECT_LT(std::stoull(digits), kCardSize);
    const fs::path out = scratch / "card";
    fs::create_directories(out);
    const ToolRun_t copy = RunTool({"mcopy", "-s", "-n", "-i", volume.string(), "::/*", out.string()},
                                   {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"}, scratch / "mcopy.log");
    ASSERT_EQ(copy.status, 0) << copy.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "only the fpl folder";
    EXPECT_EQ(std::distance(fs::directory_iterator(out / "fpl"), fs::directory_iterator()), 3);
    for (const auto& [name, plan] : run.written) {
        EXPECT_FALSE(plan.empty()) << name;
        EXPECT_EQ(ReadFile(out / "fpl" / name), plan) << name;
    }
    EXPECT_EQ(IndexIn(ReadFile(out / "fpl" / "seattle-portland.fpl")), 5);
    EXPECT_EQ(IndexIn(ReadFile(out / "fpl" / "lake-tour.fpl")), 12);
    EXPECT_EQ(IndexIn(ReadFile(out / "fpl" / "waypoints-only.fpl")), std::nullopt);
}

// A plan whose name the card cannot hold is refused when it is added, with
// its name and the reason; the other plans reach the card, whose volume the
// checker passes.
TEST_F(CardTransfer, APlanNameTheCardCannotHoldIsRefusedAtAddAndTheOthersReachTheCard) {
    ASSERT_EQ(Devsim({"create", "vrlx1300-0", "--kind", "4"}).status, 0);
    const fs::path refused = scratch / "KSEA>KPDX.fpl";
    fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / "lake-tour.fpl", refused);
    const std::vector<fs::path> samples = Samples();
    Run_t run = RunWizard({samples[0], refused, samples[1]});
    const Message_t refusal{L"The flight plan file \"KSEA>KPDX.fpl\" cannot go onto the card: the card cannot hold "
                            L"the characters \">\" in a file name. Please rename the file.",
                            QMessageBox::NoIcon};
    EXPECT_EQ(run.messages, std::vector<Message_t>{refusal});
    ASSERT_EQ(run.page, 3);
    EXPECT_EQ(run.written.at("KSEA>KPDX.fpl"), "") << "never written";

    const fs::path dump = scratch / "card.img";
    ASSERT_EQ(Devsim({"dump", "vrlx1300-0", dump.string()}).status, 0);
    const ToolRun_t check = RunTool({"fsck.fat", "-n", dump.string()}, {}, scratch / "fsck.log");
    EXPECT_EQ(check.status, 0) << check.output;
    const fs::path out = scratch / "card";
    fs::create_directories(out);
    const ToolRun_t copy = RunTool({"mcopy", "-s", "-n", "-i", dump.string(), "::/*", out.string()},
                                   {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"}, scratch / "mcopy.log");
    ASSERT_EQ(copy.status, 0) << copy.output;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(out / "fpl")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lake-tour.fpl", "seattle-portland.fpl"}));
    for (const std::string& name : names) {
        EXPECT_EQ(ReadFile(out / "fpl" / name), run.written.at(name)) << name;
    }
}

// A plan whose description alone is descriptionSize bytes.
fs::path LargePlan(const fs::path& folder, std::uint64_t descriptionSize) {
    std::string plan = ReadFile(fs::path(SKYFERRY_SAMPLES_DIR) / "seattle-portland.fpl");
    const std::string root = "<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\">";
    const std::size_t at = plan.find(root);
    EXPECT_NE(at, std::string::npos);
    plan.insert(at + root.size(), "\n  <file-description>" + std::string(descriptionSize, 'x') +
                                      "</file-description>");
    const fs::path path = folder / "long-description.fpl";
    WriteFile(path, plan);
    return path;
}

TEST_F(CardTransfer, EachFailureThroughTheSimulatorEndsWithItsMessageAndNoSuccess) {
    struct Case {
        const char* what;
        std::vector<std::string> programmer;  // the devsim tool's create command
        std::uint64_t largePlan;  // the large plan's description size, 0: none
        std::function<void(CardTransfer&)> beforeNext;
        std::function<void(CardTransfer&)> duringWrite;
        Message_t message;
        int page = 2;  // where the wizard stays
    };
    const std::vector<std::string> nor = {"create", "vrlx1300-0", "--kind", "4", "--replace"};
    const auto none = [](CardTransfer&) {};
    const Case cases[] = {
        {"no card", nor, 0, [](CardTransfer& t) { t.Devsim({"eject", "vrlx1300-0"}); }, nullptr,
         {CardCommunicationText, QMessageBox::Warning}},
        {"a NAND card in the aviation programmer", {"create", "vrlx1300-0", "--kind", "1", "--replace"}, 0, none,
         nullptr, {WrongCardText, QMessageBox::Warning}},
        // Plans larger than the card are refused on their own page; plans
        // that fit only without the volume's own structures are refused by
        // the build.
        {"a plan larger than the card", nor, kCardSize + 100000, none, nullptr,
         {CardTooSmallText, QMessageBox::NoIcon}, 1},
        {"an image larger than the card", nor, kCardSize - 16384, none, nullptr,
         {CardTooSmallText, QMessageBox::NoIcon}},
        {"the programmer pulled during the write", nor, 0, none,
         [](CardTransfer& t) { t.Devsim({"remove", "vrlx1300-0"}); },
         {CardCommunicationText + PlansErasedText, QMessageBox::Warning}},
        {"the card pulled during the write", nor, 0,
         [](CardTransfer& t) { t.Devsim({"fault", "vrlx1300-0", "--pull-card-after", "8192"}); }, nullptr,
         {CardCommunicationText + PlansErasedText, QMessageBox::Warning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Devsim(c.programmer).status, 0);
        std::vector<fs::path> plans = Samples();
        if (c.largePlan) {
            plans.push_back(LargePlan(scratch.Path(), c.largePlan));
        }
        std::unique_ptr<DuringWrite_t> during;
        if (c.duringWrite) {
            during = std::make_unique<DuringWrite_t>([&] { c.duringWrite(*this); });
        }
        const Run_t run = RunWizard(plans, [&] { c.beforeNext(*this); });
        EXPECT_EQ(run.messages, std::vector<Message_t>{c.message});
        EXPECT_EQ(run.page, c.page);
        EXPECT_NE(run.result, afx::IdOk);
        EXPECT_TRUE(!during || during->Done());
    }
}

}  // namespace
