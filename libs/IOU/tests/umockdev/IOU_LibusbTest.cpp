// The USB link on the libusb backend, to the unit that umockdev plays from
// gpsunit.umockdev and the capture made of gps_session.exchange. It runs only
// under umockdev-run (see CMakeLists.txt).

#include "IOU_Exception.h"
#include "IOU_FindDevices.h"
#include "IOU_UsbLink.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// The test pattern of make_capture.py.
Bytes_t Pattern(std::size_t size) {
    Bytes_t bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k * 7 + (k >> 8) * 13);
    }
    return bytes;
}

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

TEST(IouLibusb, TheLinkTalksToAUnitOnTheBus) {
    EXPECT_EQ(usb::GetDriverBackend(), usb::DriverBackend_t::Libusb);
    EXPECT_TRUE(iou::IsUsbSupported());
    EXPECT_EQ(iou::FindDevices(), std::vector<std::wstring>{L"usb:1-3"});

    win::Event_t abort(true, false);
    iou::UsbLink_t link(abort, L"usb:1-3");
    EXPECT_EQ(link.GetUnitId(), 0xD09F1A21u);
    EXPECT_EQ(link.GetMaxDataSize(), 4084);
    std::uint32_t error = 0;
    EXPECT_FALSE(usb::GetDeviceDriver().Open(L"usb:1-3", error));  // the link has the unit to itself
    EXPECT_EQ(error, win::ErrorSharingViolation);

    link.SendFrame(iol::Frame_t(254), 1000);
    const iol::Frame_t product = link.GetFrame(5000);
    EXPECT_EQ(product.GetId(), 255);
    EXPECT_EQ(product.GetData(), (Bytes_t{0xE8, 0x03, 0x4A, 0x01, 'U', 'n', 'i', 't', 0}));

    link.SendFrame(iol::Frame_t(700, Pattern(52)), 1000);  // the capture holds the zero-length write
    const iol::Frame_t full = link.GetFrame(5000);
    EXPECT_EQ(full.GetId(), 701);
    EXPECT_EQ(full.GetData(), Pattern(4084));

    try {
        link.SendFrame(iol::Frame_t(702), 1000);
        FAIL();
    } catch (const iou::Exception_t& e) {
        EXPECT_EQ(e.GetMessage().substr(0, 5), L"21 : ");  // the device that is not ready
    }
}

}  // namespace
