// The wizard's Device Selection page on the libusb backend, driven as a user
// drives it, with aviation card programmers that a umockdev test bed inside
// the process plugs in, pulls out and swaps (tests/support's
// TEST_UsbTestbed.h). Each programmer carries a serial number and answers
// from a capture (see CMakeLists.txt).

#include "AFX_GetDlgItem.h"
#include "AVN_AvtnDcp.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_DeviceDialog.h"
#include "DVX_DeviceSettings.h"
#include "TEST_UsbTestbed.h"
#include "TUI_ModalUser.h"
#include "TUI_TestApplication.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "VY_CardImageBuilder.h"
#include "VY_CardImageInput.h"
#include "VY_TestSupport.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WizardFrame.h"
#include "VY_WizardSheet.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t Maker = usb::MakerVendorId;
constexpr std::uint16_t Aviation = usb::AviationCardProgrammerProduct;
constexpr std::uint16_t DataCard = usb::DataCardProgrammerProduct;

std::string Capture(const char* name) { return std::string(SKYFERRY_LIBUSB_CAPTURES) + "/" + name + ".pcap"; }

// The 64 KiB card image of make_capture.py's test pattern, which the
// card_image exchange writes.
std::vector<char> TestImage() {
    std::vector<char> bytes(0x10000);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<char>(k * 7 + (k >> 8) * 13);
    }
    return bytes;
}

class Libusb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    Libusb() {
        win::SetResourceModule(nullptr);
        win::GetProgramSettingsKey().SetString(usb::DriverSetting, usb::LibusbBackendName);
        dvx::DeviceSettings_t::Instance().LastDevice().Set(L"");
    }

    static std::size_t Listed(const wchar_t* prefix) { return usb::GetDeviceDriver().ProgrammerNames(prefix, 0).size(); }
    static void Await(std::size_t aviation, std::size_t dataCard) {
        ASSERT_TRUE(test::UsbTestbed_t::WaitFor([&] {
            return Listed(usb::AviationCardProgrammerPrefix) == aviation &&
                   Listed(usb::DataCardProgrammerPrefix) == dataCard;
        }));
    }

    vy::WizardOptions_t Options() {
        vy::WizardOptions_t options;
        options.openHelp = [] { return true; };
        options.makeFinders = [](bool) {
            glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
            finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new dvx::AviationDataCardDeviceFinder_t));
            return finders;
        };
        return options;
    }

    // The wizard on its Device Selection page, the card image built (by a
    // stand-in Cardforge that only exits); the script is the user.
    void Run(const std::function<void(vy::WizardSheet_t&, vy::UnitSelectionPage_t&)>& script) {
        vy::WizardFrame_t frame(Options());
        vy::WizardSheet_t& sheet = frame.GetSheet();
        const std::vector<char> image = TestImage();
        std::ofstream(fs::path(sheet.GetCardImagePath()), std::ios::binary | std::ios::trunc)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        sheet.GetCardImageBuilder().Start(vy::CardImageInput_t(vytest::W(m_scratch.Path()) + L"/",
                                                               sheet.GetCardImagePath(), m_cardforge.ProgramFolder()));
        QTimer::singleShot(1, [&] {
            sheet.SetActivePage(2);
            auto& page = static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2));
            vytest::AwaitFirstSearch(page.GetDeviceDialog());
            script(sheet, page);
            frame.EndDialog(-2);
        });
        frame.DoModal();
    }

    test::UsbTestbed_t m_testbed;
    vytest::ScratchFolder_t m_scratch{"libusb"};
    vytest::FakeCardforge_t m_cardforge{m_scratch / "program"};
};

QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

// Programmers A and B, each named in the list with its serial number; the
// user chooses A (by keys). Then A and B swap ports: Next refuses B, told,
// and writes nothing to it; so it does with a data card programmer plugged
// in at A's port. Found again (Find Device), A is written where it is now,
// and the Finish page follows.
TEST_F(Libusb, TheCardGoesToTheChosenProgrammerOrToNone) {
    const std::string a = m_testbed.Plug("1", 2, Maker, Aviation, Capture("a_found"), "A-0001");
    const std::string b = m_testbed.Plug("4", 5, Maker, Aviation, Capture("b_found"), "B-0002");
    Await(2, 0);
    // Every message box the wizard shows, by its text; OK closes it.
    tui::test::MessageReader_t boxes;
    Run([&](vy::WizardSheet_t& sheet, vy::UnitSelectionPage_t& page) {
        auto* list = static_cast<QComboBox*>(afx::GetDlgItem(page.GetDeviceDialog(), dvx::DeviceDialog_t::DeviceList));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Items(list), (QStringList{"USB Aviation Data Card Programmer 1 (serial number A-0001)",
                                            "USB Aviation Data Card Programmer 2 (serial number B-0002)"}));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(list->currentText(), "USB Aviation Data Card Programmer 1 (serial number A-0001)");

        m_testbed.Unplug(a);
        m_testbed.Unplug(b);
        Await(0, 0);
        const std::string bThere = m_testbed.Plug("1", 6, Maker, Aviation, Capture("b_swapped"), "B-0002");
        m_testbed.Plug("4", 8, Maker, Aviation, Capture("a_written"), "A-0001");
        Await(2, 0);
        vytest::Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);

        m_testbed.Unplug(bThere);
        m_testbed.Plug("1", 7, Maker, DataCard, Capture("data_card"));
        Await(1, 1);
        vytest::Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);

        static_cast<QPushButton*>(afx::GetDlgItem(page.GetDeviceDialog(), dvx::DeviceDialog_t::FindDeviceButton))
            ->click();
        vytest::AwaitSearch(page.GetDeviceDialog());
        EXPECT_EQ(Items(list), QStringList{"USB Aviation Data Card Programmer (serial number A-0001)"});
        vytest::Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 3);
    });
    EXPECT_EQ(boxes.GetTexts(), (std::vector<std::wstring>{avn::DcpOtherProgrammerText, avn::DcpOtherProgrammerText}));
}

}  // namespace
