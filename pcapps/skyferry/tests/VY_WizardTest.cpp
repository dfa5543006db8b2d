// The wizard on Qt's offscreen platform: frame, sheet, pages and buttons.

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "TUI_TestApplication.h"
#include "VY_AboutDialog.h"
#include "VY_FinishPage.h"
#include "VY_Help.h"
#include "VY_PropertyPage.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WizardFrame.h"
#include "VY_WizardSheet.h"
#include "WIN_Utilities.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
        return out << "back " << b.back << " next " << b.next << " finish " << b.finish << " next shown "
                   << b.nextShown << " finish shown " << b.finishShown << " cancel " << b.cancel << " help "
                   << b.help;
    }
};

Buttons_t ButtonsOf(const vy::WizardSheet_t& sheet) {
    const auto enabled = [&](int id) { return sheet.GetButton(id)->isEnabled(); };
    const auto shown = [&](int id) { return !sheet.GetButton(id)->isHidden(); };
    return {enabled(vy::IdWizBack), enabled(vy::IdWizNext),   enabled(vy::IdWizFinish), shown(vy::IdWizNext),
            shown(vy::IdWizFinish), enabled(vy::IdCancel), shown(vy::IdHelp)};
}

constexpr Buttons_t NextOnly{false, true, false, true, false, true, true};
constexpr Buttons_t BackOnly{true, false, false, true, false, true, true};
constexpr Buttons_t FinishOnly{false, false, true, false, true, false, true};

// The card image files in the program's work folder.
std::vector<fs::path> CardImageFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(win::GetProgramTempFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("_fp", 0) == 0 && entry.path().extension() == ".tmp") {
            files.push_back(entry.path());
        }
    }
    return files;
}

void Press(vy::WizardSheet_t& sheet, int id) { sheet.GetButton(id)->click(); }

// Sends Enter (with the modifiers) to the widget with the focus.
void PressEnter(QWidget& focus, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    focus.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &focus);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers);
    QApplication::sendEvent(&focus, &press);
}

// Plays the user of a modal window: once the window of that class shows,
// hands it to the action (which closes it).
template <typename Window_t>
class User_t {
public:
    explicit User_t(std::function<void(Window_t&)> action) : m_action(std::move(action)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }
    int GetSeen() const { return m_seen; }

private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<Window_t*>(widget); window != nullptr && window->isVisible()) {
                ++m_seen;
                m_action(*window);
            }
        }
    }

    std::function<void(Window_t&)> m_action;
    int m_seen = 0;
    QTimer m_timer;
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
        return options;
    }

    int helpOpened = 0;
    bool helpWorks = true;
};

TEST_F(Wizard, ShowsTheFourPagesInOrderWithTheirCaptionsAndButtons) {
    vy::WizardOptions_t options = Options();
    options.preselectedUnitId = 3405691582u;
    vy::WizardFrame_t frame(options);
    frame.show();
    vy::WizardSheet_t& sheet = frame.GetSheet();
    EXPECT_EQ(frame.windowTitle(), QString("Skyferry"));

    ASSERT_EQ(sheet.GetPageCount(), 4);
    const int templates[] = {136, 139, 133, 132};
    const char* captions[] = {"Vorlix Skyferry - Welcome", "Vorlix Skyferry - Select Input File",
                              "Vorlix Skyferry - Device Selection", "Vorlix Skyferry"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sheet.GetPage(i).GetTemplateId(), templates[i]);
        EXPECT_EQ(sheet.GetPage(i).GetCaption(), QString(captions[i]));
    }

    // Welcome: Next only.
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(ButtonsOf(sheet), NextOnly);
    // Select Input File: Back only while its list is empty.
    Press(sheet, vy::IdWizNext);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.windowTitle(), QString("Vorlix Skyferry - Select Input File"));
    EXPECT_EQ(ButtonsOf(sheet), BackOnly);
    Press(sheet, vy::IdWizBack);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(ButtonsOf(sheet), NextOnly);

    // Device Selection (reached by the list page's Next once it has one):
    // Back only without a chosen device, and Back leads to Select Input File.
    sheet.SetActivePage(2);
    EXPECT_EQ(ButtonsOf(sheet), BackOnly);
    auto& devices = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2));
    ASSERT_TRUE(devices.GetPreselectedUnitId().IsSet());
    EXPECT_EQ(devices.GetPreselectedUnitId().Get(), 3405691582u);
    ASSERT_NE(devices.GetDlgItem(vy::IdcDevicePanePlaceholder), nullptr);
    EXPECT_TRUE(devices.GetDlgItem(vy::IdcDevicePanePlaceholder)->isHidden());
    Press(sheet, vy::IdWizNext);  // disabled: nothing happens
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    Press(sheet, vy::IdWizBack);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);

    // Finish: Finish only, Cancel disabled, the congratulation.
    sheet.SetActivePage(3);
    EXPECT_EQ(ButtonsOf(sheet), FinishOnly);
    auto* text = qobject_cast<QLabel*>(sheet.GetPage(3).GetDlgItem(vy::IdcFinishText));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
              QString("Congratulations! You have successfully transferred flight plan data to the card."));
    Press(sheet, vy::IdWizFinish);
    EXPECT_EQ(frame.result(), QDialog::Accepted);
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(Wizard, CancelOnAnyPageEndsTheWholeWizard) {
    for (int page = 0; page < 3; ++page) {
        vy::WizardFrame_t frame(Options());
        frame.show();
        frame.GetSheet().SetActivePage(page);
        Press(frame.GetSheet(), vy::IdCancel);
        EXPECT_EQ(frame.result(), QDialog::Rejected) << page;
        EXPECT_FALSE(frame.isVisible()) << page;
    }
}

TEST_F(Wizard, TheCardImageFileLivesAsLongAsTheSheet) {
    const std::size_t before = CardImageFiles().size();
    for (int run = 0; run < 2; ++run) {
        std::wstring path;
        {
            vy::WizardFrame_t frame(Options());
            path = frame.GetSheet().GetCardImagePath();
            const fs::path file(path);
            EXPECT_EQ(file.parent_path().string() + "/",
                      glo::WideToNarrow(win::GetProgramTempFolder(), glo::Utf8CodePage));
            EXPECT_EQ(file.filename().string().substr(0, 3), "_fp");
            EXPECT_EQ(file.extension(), ".tmp");
            ASSERT_TRUE(fs::is_regular_file(file));
            EXPECT_EQ(fs::file_size(file), 0u);
        }
        EXPECT_FALSE(fs::exists(fs::path(path)));
    }
    EXPECT_EQ(CardImageFiles().size(), before);
}

TEST_F(Wizard, DoModalEndsWithTheWizardAndThrowsWhatEndedIt) {
    vy::WizardFrame_t frame(Options());
    QTimer::singleShot(0, &frame, [&] {
        Press(frame.GetSheet(), vy::IdWizNext);
        Press(frame.GetSheet(), vy::IdCancel);
    });
    EXPECT_EQ(frame.DoModal(), vy::IdCancel);

    vy::WizardFrame_t failing(Options());
    QTimer::singleShot(0, &failing, [&] {
        failing.GetSheet().Guard([] { throw glo::Timeout_t(__FILE__, __LINE__); });
    });
    EXPECT_THROW(failing.DoModal(), glo::Timeout_t);
    EXPECT_FALSE(failing.isVisible());
}

TEST_F(Wizard, EnterClicksTheFocusedButtonOrElseTheDefaultButton) {
    vy::WizardFrame_t frame(Options());
    frame.show();
    QApplication::setActiveWindow(&frame);
    vy::WizardSheet_t& sheet = frame.GetSheet();
    // An edit control on the Welcome page: Enter clicks Next.
    auto* edit = new QLineEdit(&sheet.GetPage(0));  // owned by the page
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
    // A radio button is not: the default button (Next) is.
    auto* radio = new QRadioButton(QStringLiteral("radio"), &sheet.GetPage(0));  // owned by the page
    radio->show();
    PressEnter(*radio);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_FALSE(radio->isChecked());
    // On the Finish page the default is Finish.
    sheet.SetActivePage(3);
    auto* finishEdit = new QLineEdit(&sheet.GetPage(3));  // owned by the page
    finishEdit->show();
    PressEnter(*finishEdit);
    EXPECT_EQ(frame.result(), QDialog::Accepted);
}

TEST_F(Wizard, TheWindowMenuHoldsTheUpdateEntryAboveTheAboutEntryEachAfterASeparator) {
    vy::WizardFrame_t frame(Options());
    const QList<QAction*> actions = frame.GetWindowMenu().actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[0]->isSeparator());
    EXPECT_EQ(actions[1]->text(), QString("&Check for Software Updates..."));
    EXPECT_EQ(actions[1]->data().toUInt(), vy::CommandCheckForUpdates);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QString("&About Skyferry..."));
    EXPECT_EQ(actions[3]->data().toUInt(), vy::CommandAbout);
    // The menu button beside the wizard's buttons opens it.
    EXPECT_EQ(frame.GetMenuButton().menu(), &frame.GetWindowMenu());
    EXPECT_TRUE(frame.GetSheet().isAncestorOf(&frame.GetMenuButton()));
}

TEST_F(Wizard, TheAboutBoxShowsTheVersionAndTheCopyright) {
    vy::WizardFrame_t frame(Options());
    frame.show();
    QString title;
    QString version;
    QString copyright;
    QString buildInfo;
    User_t<vy::AboutDialog_t> user([&](vy::AboutDialog_t& about) {
        title = about.windowTitle();
        version = qobject_cast<QLabel*>(about.GetDlgItem(vy::IdcSoftwareVersion))->text();
        copyright = qobject_cast<QLabel*>(about.GetDlgItem(vy::IdcCopyright))->text();
        buildInfo = qobject_cast<QLabel*>(about.GetDlgItem(vy::IdcBuildInfo))->text();
        qobject_cast<QPushButton*>(about.GetDlgItem(1))->click();
    });
    frame.GetWindowMenu().actions()[3]->trigger();
    EXPECT_EQ(user.GetSeen(), 1);
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    EXPECT_EQ(title, QString("About Skyferry"));
    EXPECT_EQ(version.toStdWString(), L"Skyferry Version " + info.GetVersion().ToString());
    EXPECT_EQ(copyright.toStdWString(), info.GetCopyright());
    EXPECT_EQ(buildInfo, QString());
    // The command is compared without its low four bits.
    frame.OnSysCommand(vy::CommandAbout | 0x7);
    EXPECT_EQ(user.GetSeen(), 2);
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(Wizard, HelpOpensTheProgramsHelpOnEveryPageOrSaysItCannot) {
    vy::WizardFrame_t frame(Options());
    frame.show();
    for (int page = 0; page < 4; ++page) {
        frame.GetSheet().SetActivePage(page);
        Press(frame.GetSheet(), vy::IdHelp);
    }
    EXPECT_EQ(helpOpened, 4);

    helpWorks = false;
    QString said;
    User_t<QMessageBox> user([&](QMessageBox& box) {
        said = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    Press(frame.GetSheet(), vy::IdHelp);
    EXPECT_EQ(said, QString("Failed to launch help."));
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(Wizard, ThePagesShowTheSidePictureAtTheirTopLeft) {
    vy::WizardFrame_t frame(Options());
    frame.show();
    const QImage page = frame.GetSheet().GetPage(0).grab().toImage();
    // The picture's sky at the top left, and the page's own colour beyond it.
    EXPECT_LT(page.pixelColor(4, 4).blue() - page.pixelColor(4, 4).red(), 255);
    EXPECT_GT(page.pixelColor(4, 4).blue(), page.pixelColor(4, 4).red() + 40);
    const QColor beyond = page.pixelColor(page.width() - 4, page.height() - 4);
    EXPECT_EQ(beyond, frame.GetSheet().GetPage(0).palette().color(QPalette::Window));
}

}  // namespace
