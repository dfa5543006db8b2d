// The Device Selection page's Next over a simulated aviation card programmer:
// the card image written and the Finish page, or the failure's message with
// its style and the page kept.

#include "AFX_GetDlgItem.h"
#include "AVN_AvtnDcp.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_Driver.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_DeviceDialog.h"
#include "DVX_DeviceDialogListener.h"
#include "DVX_DeviceSelection.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Finder.h"
#include "TUI_TestApplication.h"
#include "VY_CardImageBuilder.h"
#include "VY_CardImageInput.h"
#include "VY_CardWriteDlg.h"
#include "VY_CardWriteNote.h"
#include "VY_EndSignals.h"
#include "VY_TestSupport.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WizardFrame.h"
#include "VY_WizardSheet.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<char>;

constexpr char kName[] = "vrlx1300-0";
constexpr std::size_t kCardSize = 4u << 20;

devsim::ProgrammerEntry_t NorProgrammer() {
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    entry.card = devsim::Card_t{true, 0x01, 0x41, 1, 0x5EED, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
    return entry;
}

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 11 + i / 4093) | 0x21);
    }
    return bytes;
}

// A device that takes the card image but is no card programmer.
class Device_t : public dvx::Device_t {
public:
    const std::wstring& GetName() override { return m_name; }
    const dvx::DataTypes_t& GetDataTypes() override { return m_types; }

private:
    std::wstring m_name = L"Card Image Taker";
    dvx::DataTypes_t m_types{42};
};

class Finder_t : public dvx::Finder_t {
public:
    void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override { devices.push_back(new Device_t); }
};

// Every message box the page shows: its text and icon; OK closes it.
struct Message_t {
    std::wstring text;
    QMessageBox::Icon icon;
    friend bool operator==(const Message_t&, const Message_t&) = default;
};

class Boxes_t {
public:
    Boxes_t() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible()) {
                    seen.push_back({box->text().remove(QChar(0x200B)).toStdWString(), box->icon()});
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        m_timer.start(2);
    }
    std::vector<Message_t> seen;

private:
    QTimer m_timer;
};

class DeviceSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    // Each case starts as a user who has chosen no device yet: a programmer
    // remembered by an earlier case would preselect nothing where none is.
    void SetUp() override {
        devsim::CreateProgrammer(kName, NorProgrammer(), true);
        dvx::DeviceSettings_t::Instance().LastDevice().Set(std::wstring());
    }

    static void Edit(const std::function<void(devsim::ProgrammerEntry_t&)>& edit) {
        devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(kName);
        edit(entry);
        devsim::SetProgrammer(kName, entry);
    }

    Bytes Card(std::size_t length) const {
        const fs::path dump = m_folder.GetPath() / "card.dump";
        devsim::DumpCard(kName, dump, false, length);
        std::ifstream in(dump, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    vy::WizardOptions_t Options(bool programmers = true) {
        vy::WizardOptions_t options;
        options.openHelp = [] { return true; };
        options.makeFinders = [programmers](bool) {
            glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
            if (programmers) {
                finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new dvx::AviationDataCardDeviceFinder_t));
            } else {
                finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new Finder_t));
            }
            return finders;
        };
        return options;
    }

    // Runs the wizard on the Device Selection page with the image in the
    // sheet's card image file and a card image build that has succeeded (a
    // stand-in Cardforge that only exits); the script presses the buttons.
    void Run(const Bytes& image, const std::function<void(vy::WizardSheet_t&, vy::UnitSelectionPage_t&)>& script,
             bool programmers = true) {
        vy::WizardFrame_t frame(Options(programmers));
        vy::WizardSheet_t& sheet = frame.GetSheet();
        std::ofstream(fs::path(sheet.GetCardImagePath()), std::ios::binary | std::ios::trunc)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        sheet.GetCardImageBuilder().Start(
            vy::CardImageInput_t(vytest::W(m_scratch.Path()) + L"/", sheet.GetCardImagePath(),
                                 m_cardforge.ProgramFolder()));
        QTimer::singleShot(1, [&] {
            sheet.SetActivePage(2);
            auto& page = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2));
            vytest::AwaitFirstSearch(page.GetDeviceDialog());
            // A failure here still ends the wizard, so that the case ends.
            if (page.GetDeviceDialog().GetSelectedDevice() == nullptr) {
                ADD_FAILURE() << "no device chosen after the search";
            } else {
                script(sheet, page);
            }
            frame.EndDialog(-2);
        });
        frame.DoModal();
    }

    static void Next(vy::WizardSheet_t& sheet) { sheet.GetButton(vy::IdWizNext)->click(); }

    devsim::ScopedDeviceFolder_t m_folder;
    vytest::ScratchFolder_t m_scratch{"device-selection"};
    vytest::FakeCardforge_t m_cardforge{m_scratch / "program"};
};

// The page stays where it was, with Back and Next, and holds no target.
void ExpectStayed(vy::WizardSheet_t& sheet, vy::UnitSelectionPage_t& page) {
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(page.GetTarget(), nullptr);
    EXPECT_TRUE(sheet.GetButton(vy::IdWizBack)->isEnabled());
    EXPECT_TRUE(sheet.GetButton(vy::IdWizNext)->isEnabled());
}

TEST_F(DeviceSelection, NextWritesTheCardImageAndLeadsToTheFinishPage) {
    const Bytes image = Pattern(100000);
    Boxes_t boxes;
    Run(image, [&](vy::WizardSheet_t& sheet, vy::UnitSelectionPage_t& page) {
        // No card at first: the message, and the page stays; a second Next
        // makes a new target.
        Edit([](auto& e) { e.card.inserted = false; });
        Next(sheet);
        ExpectStayed(sheet, page);
        Edit([](auto& e) { e.card.inserted = true; });
        Next(sheet);
        EXPECT_EQ(sheet.GetActiveIndex(), 3);
        EXPECT_NE(dynamic_cast<avn::AvtnDcp_t*>(page.GetTarget()), nullptr);
    });
    EXPECT_EQ(boxes.seen, (std::vector<Message_t>{{avn::DcpCardCommunicationText, QMessageBox::Warning}}));
    EXPECT_TRUE(Card(image.size()) == image);
    EXPECT_FALSE(vy::HasCardWriteNote()) << "the next start has nothing to tell";
}

// Each failure ends with its message in its style; the Finish page is never
// reached.
TEST_F(DeviceSelection, AFailedWriteShowsItsMessageAndKeepsThePage) {
    const std::wstring tooSmall = L"There is not enough space on the card in the card reader. Please use a larger "
                                  L"card, or a smaller flight plan file.";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::size_t imageSize;
        Message_t message;
    };
    const Case cases[] = {
        {"no card", [] { Edit([](auto& e) { e.card.inserted = false; }); }, 5000,
         {avn::DcpCardCommunicationText, QMessageBox::Warning}},
        {"NAND card in the aviation programmer",
         [] {
             Edit([](auto& e) {
                 e.card.manufacturer = 0x98;
                 e.card.device = 0xDA;
                 e.card.chip = devsim::ChipGeometry_t{28, 17, 11, 64, 3, 5};
             });
         },
         5000, {avn::DcpWrongCardText, QMessageBox::Warning}},
        {"image larger than the card", [] {}, kCardSize + 1, {tooSmall, QMessageBox::NoIcon}},
        {"card pulled during the write", [] { Edit([](auto& e) { e.faults.pullCardAfter = 20000; }); }, 50000,
         {avn::DcpCardCommunicationText + L"\n\n" + avn::DcpPlansErasedText, QMessageBox::Warning}},
        {"programmer unplugged after the search", [] { devsim::RemoveDevice(kName); }, 5000,
         {avn::DcpCardCommunicationText, QMessageBox::Warning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devsim::CreateProgrammer(kName, NorProgrammer(), true);
        Boxes_t boxes;
        Run(Pattern(c.imageSize), [&](vy::WizardSheet_t& sheet, vy::UnitSelectionPage_t& page) {
            c.arrange();
            Next(sheet);
            ExpectStayed(sheet, page);
        });
        EXPECT_EQ(boxes.seen, std::vector<Message_t>{c.message});
    }
}

// Abort during the write stops it, and no Finish page follows: the card has
// lost its old plans (its erase had begun) and says so, and it reads as
// unformatted, its boot sector erased.
TEST_F(DeviceSelection, ACancelledWriteKeepsThePageAndSaysTheCardLostItsPlans) {
    Boxes_t boxes;
    bool aborted = false;
    // While the dialog shows the erase or the write, the worker has requests
    // of the card ahead of it (the write's last steps, the verify) and waits
    // on this thread for its next report: Abort reaches the card before the
    // write can end.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<vy::CardWriteDlg_t*>(afx::DialogWindow_t::FromWindow(widget));
            if (dialog == nullptr || !widget->isVisible() || aborted) {
                continue;
            }
            const QString phase = qobject_cast<QLabel*>(afx::GetDlgItem(*dialog, 5881))->text();
            if (phase.startsWith("Erasing") || phase.startsWith("Writing")) {
                aborted = true;
                static_cast<QPushButton*>(afx::GetDlgItem(*dialog, tui::IdcAbort))->click();
            }
        }
    });
    user.start(1);
    Run(Pattern(300000), [&](vy::WizardSheet_t& sheet, vy::UnitSelectionPage_t& page) {
        Next(sheet);
        ExpectStayed(sheet, page);
    });
    EXPECT_TRUE(aborted);
    EXPECT_EQ(boxes.seen, (std::vector<Message_t>{{avn::DcpPlansErasedText, QMessageBox::Warning}}));
    EXPECT_TRUE(Card(512) == Bytes(512, 0xFF));
    EXPECT_FALSE(vy::HasCardWriteNote()) << "the user was told";
}

// The session ends (SIGTERM) while the card is written: the page's box
// returns before anyone sees it, and the note the write left stays for the
// next start, which tells it (once) that the card must be written again.
TEST_F(DeviceSelection, TheSessionsEndDuringTheWriteLeavesANoteForTheNextStart) {
    Boxes_t boxes;
    int signal = 0;
    {
        const vy::EndSignals_t endSignals;
        // Some way into the write the programmer stops answering, and the
        // session ends.
        unsigned requests = 0;
        devsim::SetRequestHook([&](std::uint32_t) {
            if (++requests == 30) {
                Edit([](auto& e) { e.faults.hangAfterChanges = 0; });
                ::raise(SIGTERM);
            }
        });
        Run(Pattern(300000), [&](vy::WizardSheet_t& sheet, vy::UnitSelectionPage_t&) { Next(sheet); });
        devsim::SetRequestHook(nullptr);
        signal = endSignals.GetSignal();
    }
    // The loops of the thread run normally again.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    EXPECT_EQ(signal, SIGTERM);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(Card(512) == Bytes(512, 0xFF));
    EXPECT_TRUE(vy::HasCardWriteNote());
    vy::RemoveCardWriteNote();
    EXPECT_FALSE(vy::HasCardWriteNote());
}

TEST_F(DeviceSelection, ADeviceOfNoAviationKindIsNotSupported) {
    Boxes_t boxes;
    Run(Pattern(5000),
        [&](vy::WizardSheet_t& sheet, vy::UnitSelectionPage_t& page) {
            Next(sheet);
            ExpectStayed(sheet, page);
        },
        false);
    EXPECT_EQ(boxes.seen,
              (std::vector<Message_t>{{L"The connected Vorlix device is not supported.", QMessageBox::Warning}}));
}

}  // namespace
