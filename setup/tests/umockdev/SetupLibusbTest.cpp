// Setup's USB link on the libusb backend, to the unit that umockdev plays
// from the GPS unit's device description (libs/IOU/tests/umockdev) and the
// capture made of setup_session.exchange; and its presence check of the
// card programmers of programmers.umockdev. It runs only under umockdev-run
// (see CMakeLists.txt).

#include "UnitQueries.h"
#include "UsbLink.h"

#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// libusb although the tests have a device folder, and the unit's ids, set
// before the driver layer's first use.
class LibusbSettings_t : public ::testing::Environment {
public:
    void SetUp() override {
        const win::RegKey_t& settings = win::GetProgramSettingsKey();
        settings.SetString(usb::DriverSetting, usb::LibusbBackendName);
        settings.SetString(usb::GpsUnitIdsSetting, L"fffe:4750");
    }
};

[[maybe_unused]] ::testing::Environment* const g_settings =
    ::testing::AddGlobalTestEnvironment(new LibusbSettings_t);

Bytes_t Packet(std::uint16_t id, const Bytes_t& data) {
    Bytes_t packet{20, 0, 0, 0, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 0, 0,
                   static_cast<std::uint8_t>(data.size()), 0, 0, 0};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

// The test pattern of make_capture.py.
Bytes_t Pattern(std::size_t size) {
    Bytes_t bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k * 7 + (k >> 8) * 13);
    }
    return bytes;
}

TEST(SetupLibusb, TheLinkTalksToAUnitOnTheBus) {
    ASSERT_EQ(usb::GetDriverBackend(), usb::DriverBackend_t::Libusb);
    ASSERT_TRUE(setupusb::OpenUsbLink());
    EXPECT_TRUE(setupusb::IsUsbLinkOpen());

    const Bytes_t request = Packet(254, {});
    EXPECT_EQ(setupusb::SendUsbPacketWait(request.data(), 12), setupusb::SendDone);
    for (int i = 0; i < 500 && setupusb::QueuedPacketCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool present = false;
    std::uint32_t length = 0;
    setupusb::PeekUsbPacket(present, length);
    ASSERT_TRUE(present);
    EXPECT_EQ(length, 21u);
    Bytes_t buffer(4096);
    ASSERT_TRUE(setupusb::PopUsbPacket(buffer.data(), buffer.size()));
    buffer.resize(length);
    EXPECT_EQ(buffer, Packet(255, {0xE8, 0x03, 0x4A, 0x01, 'U', 'n', 'i', 't', 0}));

    const Bytes_t full = Packet(700, Pattern(52));
    EXPECT_EQ(setupusb::SendUsbPacket(full.data(), 64, 1000), setupusb::SendDone);
    const Bytes_t last = Packet(702, {});
    EXPECT_EQ(setupusb::SendUsbPacket(last.data(), 12, 1000), setupusb::SendFailed);
    setupusb::CloseUsbLink();
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
}

// The card programmers of the maker's ids, which Setup's rules open, are
// present to its check as to the program's search, with no setting.
TEST(SetupLibusb, TheProgrammersOfItsRulesArePresent) {
    ASSERT_EQ(usb::GetDriverBackend(), usb::DriverBackend_t::Libusb);
    EXPECT_TRUE(setupunit::IsAviationCardProgrammerPresent());
    EXPECT_TRUE(setupunit::IsCardProgrammerPresent());
    EXPECT_EQ(setupunit::CountConnectedUnits(), 2);
    EXPECT_TRUE(setupunit::IsUnitPluggedIn());
}

}  // namespace
