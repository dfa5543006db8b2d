// The flight plan card written on the libusb backend, from the device
// dialog's choice to the write, with card programmers that a umockdev test
// bed inside the process plugs in and pulls out (tests/support's
// TEST_UsbTestbed.h): the programmers carry the maker's ids, which the
// program finds without any setting, and each answers from a capture made
// of an exchange (see CMakeLists.txt). Each test runs in a process of its
// own under umockdev's preload library; none of them runs without.

#include "AVN_AvtnDcp.h"
#include "AVN_AvtnDevice.h"
#include "BIN_MemStream.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_DeviceSettings.h"
#include "DVX_ProgrammerSelection.h"
#include "IOA_Phase.h"
#include "TEST_UsbTestbed.h"
#include "THR_PhasedProgress.h"
#include "TUI_RecordingMessageBox.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "USB_Phase.h"
#include "WIN_Event.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t Maker = usb::MakerVendorId;
constexpr std::uint16_t Aviation = usb::AviationCardProgrammerProduct;

std::string Capture(const char* name) { return std::string(AVN_LIBUSB_CAPTURES) + "/" + name + ".pcap"; }

// The 64 KiB card image of make_capture.py's test pattern that the
// card_image exchange writes.
std::wstring WriteTestImage() {
    const std::filesystem::path image = std::filesystem::path(std::getenv("TMPDIR")) / "card.img";
    Bytes bytes(0x10000);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<std::uint8_t>(k * 7 + (k >> 8) * 13);
    }
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return image.wstring();
}

using Programmers_t = dvx::test::ProgrammerSelection_t;

class Libusb : public ::testing::Test {
protected:
    Libusb() {
        win::SetResourceModule(nullptr);
        // libusb although the tests have a device folder; no programmer ids
        // in the settings: the built-in ones find them.
        win::GetProgramSettingsKey().SetString(usb::DriverSetting, usb::LibusbBackendName);
        dvx::DeviceSettings_t::Instance().LastDevice().Set(L"");
    }

    std::size_t Listed() { return usb::GetDeviceDriver().ProgrammerNames(usb::AviationCardProgrammerPrefix, 0).size(); }
    void Unplug(const std::string& sysfs, std::size_t left) {
        m_testbed.Unplug(sysfs);
        ASSERT_TRUE(test::UsbTestbed_t::WaitFor([&] { return Listed() == left; }));
    }
    void Plug(const std::string& port, unsigned address, const char* capture, std::size_t listed) {
        m_testbed.Plug(port, address, Maker, Aviation, Capture(capture));
        ASSERT_TRUE(test::UsbTestbed_t::WaitFor([&] { return Listed() == listed; }));
    }

    // What Next on the Device Selection page does with the chosen device:
    // its target writes the card image. Empty when the write went well,
    // else the message the page shows.
    std::optional<std::wstring> Write(dvx::Device_t& device) {
        win::Event_t abort(true, false);
        glo::AutoPtr_t<avn::AvtnDevice_t> target = avn::CreateAvtnDevice(device, abort);
        auto* programmer = dynamic_cast<avn::AvtnDcp_t*>(target.GetUnchecked());
        EXPECT_NE(programmer, nullptr);
        if (programmer == nullptr) {
            return L"no programmer";
        }
        programmer->SetVerifyPause(0);
        thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
        try {
            win::Event_t write(true, false);
            programmer->WriteCardImage(m_image, write, progress);
            return std::nullopt;
        } catch (const avn::AvtnDeviceError_t& failure) {
            return failure.GetMessage();
        }
    }

    test::UsbTestbed_t m_testbed;
    const std::wstring m_image = WriteTestImage();
    tui::test::RecordingMessageBox_t m_box;
};

// Programmer A at port 1-1, B at 1-4. A is chosen and pulled out while the
// page is open: Next tells the user to check the programmer and writes no
// card, B's neither; nor after A comes back at another port. B chosen
// then is written.
TEST_F(Libusb, TheCardIsWrittenByTheChosenProgrammerOrByNone) {
    const std::string a = m_testbed.Plug("1", 2, Maker, Aviation, Capture("empty_2"));
    m_testbed.Plug("4", 5, Maker, Aviation, Capture("card_image_5"));
    Programmers_t page;
    page.RunFirstSearch(m_box);
    ASSERT_EQ(page.GetEntries().size(), 2u);
    EXPECT_EQ(page.GetEntries()[0].name, L"USB Aviation Data Card Programmer 1");
    EXPECT_EQ(page.GetEntries()[0].identity, L"usb:1-1");
    EXPECT_EQ(page.GetEntries()[1].identity, L"usb:1-4");
    page.Select(0);  // A, at the lower port

    Unplug(a, 1);
    EXPECT_EQ(Write(*page.GetSelectedDevice()), avn::DcpCardCommunicationText);
    Plug("6", 9, "empty_9", 2);
    EXPECT_EQ(Write(*page.GetSelectedDevice()), avn::DcpCardCommunicationText);

    page.Select(1);  // B
    EXPECT_EQ(Write(*page.GetSelectedDevice()), std::nullopt);
    EXPECT_TRUE(m_box.GetAsked().empty());
}

// The choice remembered names the programmer at its place: with it gone and
// a new one plugged in, the new one is not taken for it (the first entry is
// chosen, as for any name not listed); back at its place, it is chosen again.
TEST_F(Libusb, ARememberedChoiceNeverPreselectsAnotherProgrammer) {
    m_testbed.Plug("1", 2, Maker, Aviation, Capture("empty_2"));
    const std::string b = m_testbed.Plug("4", 5, Maker, Aviation, Capture("empty_5"));
    {
        Programmers_t first;
        first.RunFirstSearch(m_box);
        ASSERT_EQ(first.GetEntries().size(), 2u);
        first.Select(1);  // B, at the higher port
        first.RememberSelectedDevice();
    }
    Unplug(b, 1);
    Plug("2", 3, "empty_3", 2);
    {
        Programmers_t next;
        next.RunFirstSearch(m_box);
        ASSERT_EQ(next.GetEntries().size(), 2u);
        EXPECT_EQ(next.GetEntries()[next.GetSelection()].identity, L"usb:1-1");
        EXPECT_EQ(next.GetEntries()[next.GetSelection()].name, L"USB Aviation Data Card Programmer 1");
    }
    Plug("4", 7, "empty_7", 3);
    Programmers_t back;
    back.RunFirstSearch(m_box);
    ASSERT_EQ(back.GetEntries().size(), 3u);
    EXPECT_EQ(back.GetEntries()[back.GetSelection()].identity, L"usb:1-4");
}

// A database region goes to the chosen programmer or to none: A (serial
// number A-0001) is chosen, then B (B-0002) is plugged in at A's port. The
// send is refused, told, before any request reaches B's card (B's capture
// answers the serial number query alone).
TEST_F(Libusb, ARegionSendGoesToTheChosenProgrammerOrToNone) {
    const std::string a = m_testbed.Plug("1", 2, Maker, Aviation, Capture("serial_a_2"), "A-0001");
    ASSERT_TRUE(test::UsbTestbed_t::WaitFor([&] { return Listed() == 1; }));
    Programmers_t page;
    page.RunFirstSearch(m_box);
    ASSERT_EQ(page.GetEntries().size(), 1u);
    page.Select(0);
    Unplug(a, 0);
    m_testbed.Plug("1", 3, Maker, Aviation, Capture("serial_b_3"), "B-0002");
    ASSERT_TRUE(test::UsbTestbed_t::WaitFor([&] { return Listed() == 1; }));

    win::Event_t abort(true, false);
    glo::AutoPtr_t<avn::AvtnDevice_t> target = avn::CreateAvtnDevice(*page.GetSelectedDevice(), abort);
    const Bytes region(4096, 0x5A);
    bin::imemstream data(region.data(), static_cast<std::uint32_t>(region.size()));
    thr::PhasedProgress_t<ioa::Phase_t> progress(0, ioa::Phase_t{});
    try {
        target->Transfer(data, 33, static_cast<std::uint32_t>(region.size()), progress);
        ADD_FAILURE() << "the region went to another programmer";
    } catch (const avn::AvtnDeviceError_t& failure) {
        EXPECT_EQ(failure.GetMessage(), avn::DcpOtherProgrammerText);
    }
}

// A programmer whose erase status block comes short (6 bytes, where libusb
// gives a short read as success) or with another sequence number answered
// wrongly: the write ends in the communication message, which says that the
// card's plans are gone (its erase had begun).
TEST_F(Libusb, AWrongStatusBlockIsTheCommunicationMessage) {
    m_testbed.Plug("1", 2, Maker, Aviation, Capture("short_status_2"));
    m_testbed.Plug("4", 5, Maker, Aviation, Capture("wrong_sequence_5"));
    Programmers_t page;
    page.RunFirstSearch(m_box);
    ASSERT_EQ(page.GetEntries().size(), 2u);
    for (const wchar_t* path : {L"usb:1-1", L"usb:1-4"}) {
        page.Select(page.EntryAt(path));
        EXPECT_EQ(Write(*page.GetSelectedDevice()), avn::DcpCardCommunicationText + L"\n\n" + avn::DcpPlansErasedText)
            << path;
    }
}

// Run as a plain user: programmers whose device nodes this user may not
// open are told with their ids and the rule Setup installs for them; the
// other one is listed. The setting's ids are searched for as well.
TEST_F(Libusb, AProgrammerThisUserMayNotOpenIsToldWithItsIdsAndRule) {
    win::GetProgramSettingsKey().SetString(usb::AviationCardProgrammerIdsSetting, L"fffe:1300");
    m_testbed.Plug("1", 2, Maker, Aviation, Capture("empty_2"));
    m_testbed.Plug("2", 3, 0xFFFE, Aviation, Capture("empty_3"));
    m_testbed.Plug("4", 5, Maker, Aviation, Capture("empty_5"));
    for (const unsigned address : {2u, 3u}) {
        ASSERT_EQ(::chmod(m_testbed.NodePath(address).c_str(), 0), 0);
    }
    dvx::DeviceList_t devices;
    dvx::AviationDataCardDeviceFinder_t().Find(devices, m_box);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->GetIdentity(), L"usb:1-4");
    ASSERT_EQ(m_box.GetAsked().size(), 1u);
    EXPECT_EQ(m_box.GetAsked()[0].text,
              L"A USB Aviation Data Card Programmer (USB id f1e7:1300, fffe:1300) is connected, but you have no "
              L"permission to use it.\nThe udev rule /etc/udev/rules.d/60-vorlix-vrlx1300.rules, which gives its "
              L"users access, is missing or does not name this programmer: install the USB drivers with Setup (run "
              L"through sudo), or add the programmer's ids to that rule, then unplug the programmer and plug it in "
              L"again.");
}

}  // namespace
