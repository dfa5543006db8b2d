// unity: alone (file-local names that another source of its target defines too)
// The wizard on Qt's offscreen platform: frame, sheet, pages and buttons,
// driven from inside the frame's modal loop.

#include "AFX_GetDlgItem.h"
#include "DVX_DeviceDialog.h"
#include "DVX_DeviceDialogListener.h"
#include "DVX_Finder.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "TUI_TestApplication.h"
#include "VY_AboutDialog.h"
#include "VY_Desktop.h"
#include "VY_FinishPage.h"
#include "VY_Help.h"
#include "VY_PropertyPage.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WizardFrame.h"
#include "VY_WizardSheet.h"
#include "WIN_Utilities.h"

#include <QAction>
#include <QScrollArea>
#include <QScreen>
#include <QFileDialog>
#include <QDialogButtonBox>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the wizard's buttons look like: enabled, shown.
struct Buttons_t {
    bool back;
    bool next;
    bool finish;
    bool nextShown;
    bool finishShown;
    bool cancel;
    bool help;

    friend bool operator==(const Buttons_t&, const Buttons_t&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Buttons_t& b) {
        return out << "back " << b.back << ", next " << b.next << ", finish " << b.finish << ", next shown "
                   << b.nextShown << ", finish shown " << b.finishShown << ", cancel " << b.cancel << ", help "
                   << b.help;
    }
};

Buttons_t ButtonsOf(const vy::WizardSheet_t& sheet) {
    const auto enabled = [&](std::uint32_t id) { return sheet.GetButton(id)->isEnabled(); };
    const auto shown = [&](std::uint32_t id) { return !sheet.GetButton(id)->isHidden(); };
    return {enabled(vy::IdWizBack),   enabled(vy::IdWizNext),    enabled(vy::IdWizFinish), shown(vy::IdWizNext),
            shown(vy::IdWizFinish),   enabled(afx::IdCancel),    shown(vy::IdHelp)};
}

constexpr Buttons_t NextOnly{false, true, false, true, false, true, true};
constexpr Buttons_t BackOnly{true, false, false, true, false, true, true};
constexpr Buttons_t FinishOnly{false, false, true, false, true, false, true};

void Press(vy::WizardSheet_t& sheet, std::uint32_t id) { sheet.GetButton(id)->click(); }

// Runs the frame modally with a script played inside its loop; a frame that
// the script leaves open is ended with -2.
int RunWith(vy::WizardFrame_t& frame, const std::function<void()>& script) {
    QTimer::singleShot(0, [&frame, script] {
        script();
        if (frame.GetWindow() != nullptr && frame.GetWindow()->isVisible()) {
            frame.EndDialog(-2);
        }
    });
    return frame.DoModal();
}

// Gives the widget the focus and sends it Enter with the modifiers.
void PressEnter(QWidget& focus, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    focus.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &focus);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers);
    QApplication::sendEvent(&focus, &press);
}

// The card image files in the program's work folder, its runs' build
// folders included.
std::vector<fs::path> CardImageFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(win::GetProgramWorkFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("_fp", 0) == 0 && entry.path().extension() == ".tmp") {
            files.push_back(entry.path());
        }
    }
    return files;
}

// A device as the finders of the tests make it.
class Device_t : public dvx::Device_t {
public:
    Device_t(std::wstring name, dvx::DataTypes_t types, std::uint32_t unitId)
        : m_name(std::move(name)), m_types(std::move(types)), m_unitId(unitId) {}
    const std::wstring& GetName() override { return m_name; }
    const dvx::DataTypes_t& GetDataTypes() override { return m_types; }
    std::uint32_t GetUnitId() override { return m_unitId; }

private:
    std::wstring m_name;
    dvx::DataTypes_t m_types;
    std::uint32_t m_unitId;
};

// Finds the devices of a list of names, types and unit ids.
class Finder_t : public dvx::Finder_t {
public:
    struct Found_t {
        std::wstring name;
        dvx::DataTypes_t types;
        std::uint32_t unitId;
    };
    explicit Finder_t(std::vector<Found_t> found) : m_found(std::move(found)) {}
    void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override {
        for (const Found_t& device : m_found) {
            devices.push_back(new Device_t(device.name, device.types, device.unitId));
        }
    }

private:
    std::vector<Found_t> m_found;
};

class Wizard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    vy::WizardOptions_t Options() {
        vy::WizardOptions_t options;
        options.openHelp = [this] {
            ++helpOpened;
            return helpWorks;
        };
        options.makeFinders = [this](bool) {
            glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
            finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new Finder_t(connected)));
            return finders;
        };
        return options;
    }

    int helpOpened = 0;
    bool helpWorks = true;
    // What the device searches find.
    std::vector<Finder_t::Found_t> connected;
};

TEST_F(Wizard, ShowsTheFourPagesInOrderWithTheirCaptionsAndButtons) {
    vy::WizardOptions_t options = Options();
    options.preselectedUnitId = 3405691582u;
    vy::WizardFrame_t frame(options);
    vy::WizardSheet_t& sheet = frame.GetSheet();
    const int result = RunWith(frame, [&] {
        EXPECT_EQ(frame.GetWindow()->windowTitle(), QString("Skyferry"));
        ASSERT_EQ(sheet.GetPageCount(), 4);
        const std::uint32_t templates[] = {136, 139, 133, 132};
        const char* captions[] = {"Vorlix Skyferry - Welcome", "Vorlix Skyferry - Select Input File",
                                  "Vorlix Skyferry - Device Selection", "Vorlix Skyferry"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sheet.GetPage(i).GetTemplateId(), templates[i]);
            EXPECT_EQ(sheet.GetPage(i).GetCaption(), QString(captions[i]));
        }

        // Welcome: Next only; the later pages have no windows yet.
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(ButtonsOf(sheet), NextOnly);
        EXPECT_FALSE(sheet.GetPage(1).IsCreated());
        // Select Input File: Back only while its list is empty.
        Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(sheet.GetWindow()->windowTitle(), QString("Vorlix Skyferry - Select Input File"));
        EXPECT_EQ(ButtonsOf(sheet), BackOnly);
        Press(sheet, vy::IdWizBack);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(ButtonsOf(sheet), NextOnly);

        // Device Selection (the list page's Next leads there once it has
        // files): Back only without a device to choose; Back leads to Select
        // Input File.
        sheet.SetActivePage(2);
        auto& devices = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2));
        vytest::AwaitFirstSearch(devices.GetDeviceDialog());
        EXPECT_EQ(ButtonsOf(sheet), BackOnly);
        ASSERT_TRUE(devices.GetPreselectedUnitId().IsSet());
        EXPECT_EQ(devices.GetPreselectedUnitId().Get(), 3405691582u);
        QWidget* placeholder = afx::GetDlgItem(devices, vy::IdcDevicePanePlaceholder);
        EXPECT_TRUE(placeholder->isHidden());
        Press(sheet, vy::IdWizNext);  // disabled: nothing happens
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        Press(sheet, vy::IdWizBack);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);

        // Finish: Finish only, Cancel disabled, the congratulation.
        sheet.SetActivePage(3);
        EXPECT_EQ(ButtonsOf(sheet), FinishOnly);
        EXPECT_EQ(afx::GetWindowText(afx::GetDlgItem(sheet.GetPage(3), vy::IdcFinishText)),
                  L"Congratulations! You have successfully transferred flight plan data to the card.");
        Press(sheet, vy::IdWizFinish);
    });
    EXPECT_EQ(result, afx::IdOk);
    EXPECT_EQ(frame.GetWindow(), nullptr);
}

TEST_F(Wizard, TheDeviceSelectionPageOffersTheCardProgrammersAndChoosesThePreselectedOne) {
    connected = {{L"USB Aviation Data Card Programmer 1", {9, 17, 24, 42}, 11},
                 {L"Removable Disk (/media/pilot/CARD/)", {0, 1, 2, 3, 4}, 0},
                 {L"USB Aviation Data Card Programmer 2", {9, 17, 24, 42}, 12}};
    for (const std::uint32_t preselected : {0u, 12u}) {
        vy::WizardOptions_t options = Options();
        if (preselected != 0) {
            options.preselectedUnitId = preselected;
        }
        vy::WizardFrame_t frame(options);
        vy::WizardSheet_t& sheet = frame.GetSheet();
        RunWith(frame, [&] {
            // The pane's first search ends after the user went back: the
            // list page keeps its buttons.
            sheet.SetActivePage(2);
            sheet.SetActivePage(1);
            auto& page = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2));
            dvx::DeviceDialog_t& pane = page.GetDeviceDialog();
            vytest::AwaitFirstSearch(pane);
            EXPECT_EQ(ButtonsOf(sheet), BackOnly);
            sheet.SetActivePage(2);
            // The removable disk cannot take the card image.
            ASSERT_EQ(pane.GetSelection().GetEntries().size(), 2u);
            auto* chosen = dynamic_cast<Device_t*>(pane.GetSelectedDevice());
            ASSERT_NE(chosen, nullptr);
            if (preselected != 0) {
                EXPECT_EQ(chosen->GetUnitId(), preselected);
            }
            EXPECT_EQ(ButtonsOf(sheet), (Buttons_t{true, true, false, true, false, true, true}));
            // Next stays: without a card image build (the list page's Next
            // was never pressed) there is no image to use. Back goes to the
            // list.
            QString said;
            vytest::User_t user([](QWidget& window) { return qobject_cast<QMessageBox*>(&window) != nullptr; },
                        [&](QWidget& window) {
                            auto& box = static_cast<QMessageBox&>(window);
                            said = box.text().remove(QChar(0x200B));
                            box.button(QMessageBox::Ok)->click();
                        });
            Press(sheet, vy::IdWizNext);
            EXPECT_EQ(sheet.GetActiveIndex(), 2);
            EXPECT_EQ(said, QString("An error occurred while processing the flight plan file(s). Please contact "
                                    "Vorlix support."));
            Press(sheet, vy::IdWizBack);
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
            EXPECT_EQ(ButtonsOf(sheet), BackOnly);
        });
    }
}

TEST_F(Wizard, CancelOnAnyPageBeforeTheLastEndsTheWholeWizard) {
    for (int page = 0; page < 3; ++page) {
        vy::WizardFrame_t frame(Options());
        const int result = RunWith(frame, [&] {
            frame.GetSheet().SetActivePage(page);
            Press(frame.GetSheet(), afx::IdCancel);
        });
        EXPECT_EQ(result, afx::IdCancel) << page;
    }
}

// The second run finds its work folder made read-only: it is made writable
// again.
TEST_F(Wizard, TheCardImageFileLivesAsLongAsTheSheet) {
    const std::size_t before = CardImageFiles().size();
    const fs::path work(glo::WideToNarrow(win::GetProgramWorkFolder(), glo::Utf8CodePage));
    for (int run = 0; run < 2; ++run) {
        std::wstring path;
        {
            std::unique_ptr<vy::WizardFrame_t> made;
            if (run == 1) {
                fs::permissions(work, fs::perms(0500));
                const vytest::WithoutFileOverrides_t asUser;
                made = std::make_unique<vy::WizardFrame_t>(Options());
                EXPECT_EQ(vytest::ModeOf(work), 0700u);
            } else {
                made = std::make_unique<vy::WizardFrame_t>(Options());
            }
            vy::WizardFrame_t& frame = *made;
            path = frame.GetSheet().GetCardImagePath();
            const fs::path file(path);
            // In the run's own build folder, inside the work folder.
            EXPECT_EQ(file.parent_path().string() + "/",
                      glo::WideToNarrow(frame.GetSheet().GetBuildFolder(), glo::Utf8CodePage));
            EXPECT_EQ(file.parent_path().parent_path().string() + "/",
                      glo::WideToNarrow(win::GetProgramWorkFolder(), glo::Utf8CodePage));
            EXPECT_EQ(file.parent_path().filename().string().substr(0, 6), "build-");
            EXPECT_EQ(file.filename().string().substr(0, 3), "_fp");
            EXPECT_EQ(file.extension(), ".tmp");
            EXPECT_TRUE(fs::is_regular_file(file));
            EXPECT_EQ(fs::file_size(file), 0u);
            RunWith(frame, [&] { Press(frame.GetSheet(), vy::IdWizNext); });
            // The wizard's end leaves the file to the sheet.
            EXPECT_TRUE(fs::is_regular_file(file));
        }
        EXPECT_FALSE(fs::exists(fs::path(path)));
        EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << "the build folder goes with it";
    }
    EXPECT_EQ(CardImageFiles().size(), before);
}

TEST_F(Wizard, AFailureInAHandlerEndsTheWizardAndLeavesDoModal) {
    vy::WizardFrame_t frame(Options());
    EXPECT_THROW(RunWith(frame, [&] { frame.GetSheet().Guard([] { throw glo::Timeout_t(__FILE__, __LINE__); }); }),
                 glo::Timeout_t);
    EXPECT_EQ(frame.GetWindow(), nullptr);
}

// A double click on Next: the first click goes on, and the second - within
// the double-click interval of the page it brought - is no press of that
// page's Next, even where its first search has turned Next on meanwhile: the
// user has not seen the page, nor chosen its programmer. A click after the
// interval goes on. (The interval is set around the clicks, so that how long
// the search takes does not matter.)
TEST_F(Wizard, TheSecondClickOfADoubleClickOnNextIsNoPressOnThePageItBrought) {
    const vytest::ScratchFolder_t scratch("double-click");
    const vytest::FakeCardforge_t fake(scratch / "bin");
    fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / "lake-tour.fpl", scratch / "lake-tour.fpl");
    struct Restore_t {
        int interval = QApplication::doubleClickInterval();
        ~Restore_t() { QApplication::setDoubleClickInterval(interval); }
    } restore;
    vytest::MessageReader_t messages;
    vy::WizardFrame_t frame(vytest::TestOptions(fake.ProgramFolder()));
    vy::WizardSheet_t& sheet = frame.GetSheet();
    RunWith(frame, [&] {
        QPushButton* next = sheet.GetButton(vy::IdWizNext);
        const auto afterTheInterval = [] {
            QApplication::setDoubleClickInterval(1);
            QTest::qWait(3);
        };
        afterTheInterval();
        QTest::mouseClick(next, Qt::LeftButton);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1)).AddFile(vytest::W(scratch / "lake-tour.fpl"));
        afterTheInterval();
        QTest::mouseClick(next, Qt::LeftButton);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        QApplication::setDoubleClickInterval(60'000);
        vytest::AwaitFirstSearch(sheet);
        ASSERT_TRUE(next->isEnabled());
        // The second click as the window system gives it: a press, the
        // double click, the release.
        QTest::mousePress(next, Qt::LeftButton);
        QTest::mouseDClick(next, Qt::LeftButton);
        QTest::mouseRelease(next, Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_TRUE(messages.GetTexts().empty()) << "the device page's Next was pressed";
        afterTheInterval();
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{vytest::TextNotSupported});
    });
}

// A press is judged by its own time against the press that brought the page:
// the first page came by no press, and takes one at once; a press within the
// double-click interval of the one that brought its page goes nowhere,
// however late it is handled (behind a page that was slow to come), and one
// after it counts.
TEST_F(Wizard, APressIsJudgedByItsOwnTimeAgainstThePressThatBroughtThePage) {
    struct Restore_t {
        int interval = QApplication::doubleClickInterval();
        ~Restore_t() { QApplication::setDoubleClickInterval(interval); }
    } restore;
    vy::WizardFrame_t frame(Options());
    vy::WizardSheet_t& sheet = frame.GetSheet();
    // A click by its press's and release's times, as the window system
    // hands them over.
    const auto click = [](QPushButton* button, ulong time) {
        const QPointF at = button->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press.setTimestamp(time);
        QApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        release.setTimestamp(time + 40);
        QApplication::sendEvent(button, &release);
        QCoreApplication::processEvents();
    };
    RunWith(frame, [&] {
        QApplication::setDoubleClickInterval(60'000);
        QPushButton* next = sheet.GetButton(vy::IdWizNext);
        QPushButton* back = sheet.GetButton(vy::IdWizBack);
        ASSERT_EQ(sheet.GetActiveIndex(), 0);
        click(next, 1'000);
        ASSERT_EQ(sheet.GetActiveIndex(), 1) << "the first page took no press";
        QApplication::setDoubleClickInterval(300);
        click(back, 10'000);
        ASSERT_EQ(sheet.GetActiveIndex(), 0);
        // The second click of a double click on Back, handled well after
        // the interval.
        QTest::qWait(400);
        click(next, 10'100);
        EXPECT_EQ(sheet.GetActiveIndex(), 0) << "the second half of the double click went on";
        click(next, 10'400);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
    });
}

TEST_F(Wizard, EnterClicksTheFocusedButtonOrElseTheDefaultButton) {
    vy::WizardFrame_t frame(Options());
    vy::WizardSheet_t& sheet = frame.GetSheet();
    const int result = RunWith(frame, [&] {
        QApplication::setActiveWindow(frame.GetWindow());
        // An edit control on the Welcome page: Enter clicks Next, but not
        // with Ctrl or Shift.
        auto* edit = new QLineEdit(sheet.GetPage(0).GetWindow());  // owned by the page
        edit->show();
        PressEnter(*edit, Qt::ControlModifier);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        PressEnter(*edit, Qt::ShiftModifier);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        PressEnter(*edit);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        // A focused push button is clicked itself.
        PressEnter(*sheet.GetButton(vy::IdWizBack));
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // A radio button is not: the default button is.
        auto* radio = new QRadioButton(QStringLiteral("radio"), sheet.GetPage(0).GetWindow());  // owned by the page
        radio->show();
        PressEnter(*radio);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_FALSE(radio->isChecked());
        // On the Finish page the default button is Finish.
        sheet.SetActivePage(3);
        auto* other = new QLineEdit(sheet.GetPage(3).GetWindow());  // owned by the page
        other->show();
        PressEnter(*other);
    });
    EXPECT_EQ(result, afx::IdOk);
}

// The keyboard alone: Next had the focus when the wizard came to the Finish
// page, where Next goes; the focus goes to Finish, the default button
// there, and Enter finishes instead of opening the help.
TEST_F(Wizard, EnterOnTheFinishPageFinishesWhereNextHadTheFocus) {
    vy::WizardFrame_t frame(Options());
    vy::WizardSheet_t& sheet = frame.GetSheet();
    const int result = RunWith(frame, [&] {
        QApplication::setActiveWindow(frame.GetWindow());
        sheet.GetButton(vy::IdWizNext)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), sheet.GetButton(vy::IdWizNext));
        sheet.SetActivePage(3);  // as a write that went through leads there
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus, sheet.GetButton(vy::IdWizFinish));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    });
    EXPECT_EQ(result, afx::IdOk);
    EXPECT_EQ(helpOpened, 0);
}

TEST_F(Wizard, TheWindowMenuHoldsTheUpdateEntryAboveTheAboutEntryEachAfterASeparator) {
    vy::WizardFrame_t frame(Options());
    RunWith(frame, [&] {
        ASSERT_NE(frame.GetWindowMenu(), nullptr);
        const QList<QAction*> actions = frame.GetWindowMenu()->actions();
        ASSERT_EQ(actions.size(), 4);
        EXPECT_TRUE(actions[0]->isSeparator());
        EXPECT_EQ(actions[1]->text(), QString("&Check for Software Updates..."));
        EXPECT_EQ(actions[1]->data().toUInt(), vy::CommandCheckForUpdates);
        EXPECT_TRUE(actions[2]->isSeparator());
        EXPECT_EQ(actions[3]->text(), QString("&About Skyferry..."));
        EXPECT_EQ(actions[3]->data().toUInt(), vy::CommandAbout);
        // The menu button beside the wizard's buttons opens it, and so does
        // the window's context menu.
        EXPECT_EQ(frame.GetMenuButton()->menu(), frame.GetWindowMenu());
        EXPECT_TRUE(frame.GetSheet().GetWindow()->isAncestorOf(frame.GetMenuButton()));
        EXPECT_EQ(frame.GetWindow()->contextMenuPolicy(), Qt::CustomContextMenu);
    });
}

TEST_F(Wizard, TheAboutBoxShowsTheVersionAndTheCopyright) {
    vy::WizardFrame_t frame(Options());
    std::wstring title;
    std::wstring version;
    std::wstring copyright;
    std::wstring buildInfo;
    vytest::User_t user(
        [](QWidget& window) {
            return dynamic_cast<vy::AboutDialog_t*>(afx::DialogWindow_t::FromWindow(&window)) != nullptr;
        },
        [&](QWidget& window) {
            title = afx::GetWindowText(&window);
            version = afx::GetWindowText(afx::GetDlgItem(&window, vy::IdcSoftwareVersion));
            copyright = afx::GetWindowText(afx::GetDlgItem(&window, vy::IdcCopyright));
            buildInfo = afx::GetWindowText(afx::GetDlgItem(&window, vy::IdcBuildInfo));
            static_cast<QPushButton*>(afx::GetDlgItem(&window, afx::IdOk))->click();
        });
    const int result = RunWith(frame, [&] {
        frame.GetWindowMenu()->actions()[3]->trigger();
        EXPECT_EQ(user.GetSeen(), 1);
        // The command is compared without its low four bits.
        frame.OnSysCommand(vy::CommandAbout | 0x7);
        EXPECT_EQ(user.GetSeen(), 2);
        EXPECT_TRUE(frame.GetWindow()->isVisible());
        // The window system's close command ends the wizard as Cancel does.
        frame.OnSysCommand(vy::CommandClose);
    });
    EXPECT_EQ(result, afx::IdCancel);
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    EXPECT_EQ(title, L"About Skyferry");
    EXPECT_EQ(version, L"Skyferry Version " + info.GetVersion().ToString());
    EXPECT_EQ(copyright, info.GetCopyright());
    EXPECT_EQ(buildInfo, L"");
}

TEST_F(Wizard, HelpOpensTheProgramsHelpOnEveryPageOrSaysItCannot) {
    vy::WizardFrame_t frame(Options());
    QString said;
    vytest::User_t user([](QWidget& window) { return qobject_cast<QMessageBox*>(&window) != nullptr; },
                [&](QWidget& window) {
                    auto& box = static_cast<QMessageBox&>(window);
                    said = box.text().remove(QChar(0x200B));
                    box.button(QMessageBox::Ok)->click();
                });
    RunWith(frame, [&] {
        for (int page = 0; page < 4; ++page) {
            frame.GetSheet().SetActivePage(page);
            Press(frame.GetSheet(), vy::IdHelp);
        }
        EXPECT_EQ(helpOpened, 4);
        EXPECT_EQ(user.GetSeen(), 0);
        helpWorks = false;
        Press(frame.GetSheet(), vy::IdHelp);
        EXPECT_EQ(user.GetSeen(), 1);
        EXPECT_TRUE(frame.GetWindow()->isVisible());
    });
    // Without a desktop that opens it, the message says where the help is.
    const std::wstring help = vy::GetHelpFilePath();
    const std::wstring where = std::filesystem::is_regular_file(std::filesystem::path(help))
                                   ? L"The help is the file \"" + help + L"\". Open it in a web browser."
                                   : L"The help file \"" + help + L"\" is missing. Please re-install Vorlix Skyferry.";
    EXPECT_EQ(said.toStdWString(), L"Failed to launch help.\n\n" + where);
}

// The desktop's opener starts but cannot open the help (a desktop without a
// browser): its failure is told once it ends, and the wizard stays; an
// opener that succeeds tells nothing.
TEST_F(Wizard, HelpWhoseOpenerFailsSaysItCannot) {
    const vytest::ScratchFolder_t scratch("help-opener");
    const fs::path help = scratch / "help.html";
    vytest::WriteFile(help, "<title>Help</title>");
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (scratch.Path().string() + ":" + path).c_str(), 1);
    for (const int status : {3, 0}) {
        SCOPED_TRACE(status);
        // It notes the file it was given, then ends with the status.
        vytest::WriteFile(scratch / "xdg-open", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened\"\nexit " +
                                                    std::to_string(status) + "\n");
        fs::permissions(scratch / "xdg-open", fs::perms(0755));
        vy::WizardFrame_t* running = nullptr;
        vy::WizardOptions_t options = Options();
        options.openHelp = [&] {
            return vy::OpenWithDesktop(vytest::W(help), *running->GetWindow(), [] { vy::ShowHelpFailure(); });
        };
        vy::WizardFrame_t frame(options);
        running = &frame;
        vytest::MessageReader_t messages;
        RunWith(frame, [&] {
            Press(frame.GetSheet(), vy::IdHelp);
            // The opener's end comes through the event loop; a success
            // shows nothing, so the wait for it is a short one.
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!messages.GetTexts().empty()) {
                    loop.quit();
                }
            });
            poll.start(5);
            QTimer::singleShot(status == 0 ? 300 : 10'000, &loop, &QEventLoop::quit);
            loop.exec();
            EXPECT_TRUE(frame.GetWindow()->isVisible());
        });
        EXPECT_EQ(vytest::ReadFile(scratch / "opened"), "file://" + help.string() + "\n");
        EXPECT_EQ(messages.GetTexts(),
                  status == 0 ? std::vector<std::wstring>{} : std::vector<std::wstring>{vy::GetHelpFailureText()});
    }
    ::setenv("PATH", path.c_str(), 1);
}

TEST_F(Wizard, ThePagesShowTheSidePictureAtTheirTopLeft) {
    vy::WizardFrame_t frame(Options());
    RunWith(frame, [&] {
        for (int page = 0; page < 4; ++page) {
            frame.GetSheet().SetActivePage(page);
            const QImage image = frame.GetSheet().GetPage(page).GetWindow()->grab().toImage();
            // The picture's dark blue sky in the corner, the page's own colour
            // at the far right.
            const QColor corner = image.pixelColor(3, 3);
            EXPECT_GT(corner.blue(), corner.red() + 40) << page;
            EXPECT_EQ(image.pixelColor(image.width() - 3, 3),
                      frame.GetSheet().GetPage(page).GetWindow()->palette().color(QPalette::Window))
                << page;
        }
    });
}

// The wizard on the screen it is shown on, driven by the mouse as a user
// drives it: the window with its frame and every button of each page lie on
// the screen, Next and Add take clicks, and the file dialog shows its name
// field and Open button; the pages' area scrolls only when the screen has no
// room for it. The screen and the font are the process's own (the tests
// below run this on others, and on real desktops, where the clicks are the X
// server's and the frame is the window manager's, VY_Desktop.h);
// SKYFERRY_TEST_FONT_POINTS sets the desktop font's size.
TEST_F(Wizard, TheJobCanBeDoneByMouseWithEveryButtonOnTheScreen) {
    const QFont desktopFont = QApplication::font();
    struct Restore_t {
        QFont font;
        int interval = QApplication::doubleClickInterval();
        ~Restore_t() {
            QApplication::setFont(font);
            QApplication::setDoubleClickInterval(interval);
        }
    } restore{desktopFont};
    if (const char* points = std::getenv("SKYFERRY_TEST_FONT_POINTS"); points != nullptr && *points != '\0') {
        QFont font = desktopFont;
        font.setPointSize(std::atoi(points));
        QApplication::setFont(font);
    }
    // The clicks come faster than a user's: none may count as the second
    // half of a double click.
    QApplication::setDoubleClickInterval(1);
    const vytest::ScratchFolder_t scratch("on-screen");
    const vytest::FakeCardforge_t fake(scratch / "bin");
    fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / "lake-tour.fpl", scratch / "lake-tour.fpl");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto onScreen = [&](const QWidget* widget) {
        return screen.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    };
    // What the user can reach on the page: the buttons of the sheet, and
    // the page's area as far as it shows.
    const auto expectButtonsOnScreen = [&](vy::WizardSheet_t& sheet) {
        for (const std::uint32_t id : {vy::IdWizBack, vy::IdWizNext, vy::IdWizFinish, std::uint32_t{afx::IdCancel}, vy::IdHelp}) {
            const QPushButton* button = sheet.GetButton(id);
            if (button->isVisible()) {
                EXPECT_TRUE(onScreen(button)) << button->text().toStdString() << " on page " << sheet.GetActiveIndex()
                                              << " lies at " << button->mapToGlobal(QPoint(0, 0)).y() << " of "
                                              << screen.height();
            }
        }
    };
    const auto click = [](QWidget* widget) {
        QTest::qWait(2);
        vytest::ClickOnScreen(widget);
    };
    bool dialogOnScreen = false;
    vytest::User_t fileDialog(tui::test::IsActiveFileDialog, [&](QWidget& window) {
        auto& dialog = static_cast<QFileDialog&>(window);
        const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        const auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        dialogOnScreen = screen.contains(dialog.frameGeometry()) && buttons != nullptr && name != nullptr &&
                         onScreen(buttons->button(QDialogButtonBox::Open)) && onScreen(name);
        if (!dialogOnScreen) {
            ADD_FAILURE() << "the file dialog lies at " << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y()
                          << " size " << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height();
        }
        tui::test::OpenInFileDialog(dialog, QString::fromStdString((scratch / "lake-tour.fpl").string()));
    });
    vytest::MessageReader_t messages;
    vy::WizardFrame_t frame(vytest::TestOptions(fake.ProgramFolder()));
    vy::WizardSheet_t& sheet = frame.GetSheet();
    RunWith(frame, [&] {
        QWidget* window = frame.GetWindow();
        // As the window system shows it: with its frame. On a real desktop
        // the window manager frames the window after it shows, and the
        // frame is measured where the server has it, once it is where the
        // window put it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QTest::qWait(10);
        if (vytest::OnRealDesktop()) {
            const QRect server = vytest::ServerScreen();
            std::optional<QRect> frame;
            vytest::RunUntil([&] { return (frame = vytest::ServerFrame(window)) && server.contains(*frame); }, 10'000);
            ASSERT_TRUE(frame.has_value()) << "the window manager put no frame around the window";
            EXPECT_TRUE(server.contains(*frame))
                << "the framed window lies at " << frame->x() << "," << frame->y() << " size " << frame->width() << "x"
                << frame->height() << " on a screen of " << server.width() << "x" << server.height();
        }
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << "the window lies at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " size "
            << window->width() << "x" << window->height() << " on a screen of " << screen.width() << "x"
            << screen.height();
        // A window that the screen holds with its frame to spare was not cut
        // down: it shows the whole page.
        const bool room =
            window->frameGeometry().width() < screen.width() && window->frameGeometry().height() < screen.height();
        if (room) {
            const QWidget* page = sheet.GetPage(0).GetWindow();
            EXPECT_EQ(page->visibleRegion().boundingRect(), page->rect()) << "the screen has room for the whole page";
        }
        expectButtonsOnScreen(sheet);
        click(sheet.GetButton(vy::IdWizNext));
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        expectButtonsOnScreen(sheet);
        // Add as the user reaches it: scrolled to where the window shows it.
        QWidget* add = afx::GetDlgItem(sheet.GetPage(1), vy::IdcAddFlightPlan);
        for (QWidget* above = add->parentWidget(); above != nullptr; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above)) {
                area->ensureWidgetVisible(add);
            }
        }
        EXPECT_TRUE(onScreen(add) && add->visibleRegion().boundingRect() == add->rect());
        click(add);
        EXPECT_EQ(fileDialog.GetSeen(), 1);
        EXPECT_TRUE(dialogOnScreen) << "the file dialog hides its name field or its Open button";
        ASSERT_EQ(static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1)).GetFileCount(), 1);
        click(sheet.GetButton(vy::IdWizNext));
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        vytest::AwaitFirstSearch(sheet);
        expectButtonsOnScreen(sheet);
        click(sheet.GetButton(vy::IdWizNext));
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{vytest::TextNotSupported});
    });
}

// The same on screens where the wizard did not fit: a 16 point desktop font
// on 1024 x 600, and a scaling of 200 % (192 dots per inch) on 1280 x 720 -
// each a run of this program on Qt's offscreen platform with a screen of that
// size (whose windows have a frame of two pixels).
TEST_F(Wizard, OnSmallScreensWithLargeFontsOrHighScaling) {
    struct Screen_t {
        int width, height, dpi;
        const char* fontPoints;
    };
    const vytest::ScratchFolder_t scratch("screens");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const Screen_t& c : {Screen_t{1024, 600, 96, "16"}, Screen_t{1280, 720, 192, ""}}) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
                                 std::to_string(c.dpi) + "dpi-" + c.fontPoints + "pt";
        SCOPED_TRACE(name);
        const fs::path config = scratch / (name + ".json");
        vytest::WriteFile(config, "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": " +
                                      std::to_string(c.width) + ", \"height\": " + std::to_string(c.height) +
                                      ", \"logicalDpi\": " + std::to_string(c.dpi) + "}]}");
        const std::string command = "QT_QPA_PLATFORM='offscreen:configfile=" + config.string() +
                                    "' SKYFERRY_TEST_FONT_POINTS='" + c.fontPoints + "' '" + self +
                                    "' --gtest_filter=Wizard.TheJobCanBeDoneByMouseWithEveryButtonOnTheScreen 2>&1";
        std::string output;
        FILE* run = ::popen(command.c_str(), "r");
        ASSERT_NE(run, nullptr);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, run)) > 0;) {
            output.append(buffer, got);
        }
        EXPECT_EQ(::pclose(run), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    }
}

}  // namespace
