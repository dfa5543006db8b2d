// The libusb backend of the driver layer on the programmers that umockdev
// plays from programmers.umockdev and the captures made of the *.exchange
// files. Each test runs in a process of its own under umockdev-run with the
// captures it needs (see CMakeLists.txt); none of them runs without.

#include "GLO_Exception.h"
#include "THR_PhasedProgress.h"
#include "USB_AvtnNorDataCard.h"
#include "USB_Buffer.h"
#include "USB_ChipTable.h"
#include "USB_DataCardDevice.h"
#include "USB_DeviceDriver.h"
#include "USB_Exception.h"
#include "USB_ProgrammerControls.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The aviation card programmer at port 1-1.
const std::wstring kFirst = L"usb:1-1";

// The test pattern of make_capture.py.
Bytes Pattern(std::size_t offset, std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t k = offset + i;
        bytes[i] = static_cast<std::uint8_t>(k * 7 + (k >> 8) * 13);
    }
    return bytes;
}

// A 64 KiB card image of the pattern, as the card_image and pulled exchanges
// expect it.
std::wstring WriteTestImage() {
    const std::filesystem::path image = std::filesystem::path(std::getenv("TMPDIR")) / "card.img";
    const Bytes bytes = Pattern(0, 0x10000);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return image.wstring();
}

// The programmers' ids of the test bed, and libusb although the tests have a
// device folder, set before the driver layer's first use.
class LibusbSettings_t : public ::testing::Environment {
public:
    void SetUp() override {
        const win::RegKey_t& settings = win::GetProgramSettingsKey();
        settings.SetString(usb::DriverSetting, usb::LibusbBackendName);
        settings.SetString(usb::AviationCardProgrammerIdsSetting, L"fffe:1300");
        settings.SetString(usb::DataCardProgrammerIdsSetting, L"0000:0001, FFFE:1200 junk");
    }
};

[[maybe_unused]] ::testing::Environment* const g_settings =
    ::testing::AddGlobalTestEnvironment(new LibusbSettings_t);

template <typename Call>
std::uint32_t ErrorCodeOf(Call call) {
    try {
        call();
    } catch (const usb::EzUsbDeviceError_t& e) {
        return e.GetCode();
    }
    return win::ErrorSuccess;
}

class Libusb : public ::testing::Test {
protected:
    win::Event_t m_abort{true, false};
};

TEST_F(Libusb, TheSettingChoosesLibusb) { EXPECT_EQ(usb::GetDriverBackend(), usb::DriverBackend_t::Libusb); }

// Capture naming_*: three programmers on the bus, two of them aviation ones,
// each named by its place, whatever else is plugged in.
TEST_F(Libusb, ProgrammersAreNamedByTheirPlaceOnTheBus) {
    EXPECT_EQ(usb::FindAviationCardProgrammers(m_abort), (std::vector<std::wstring>{L"usb:1-1", L"usb:1-4"}));
    EXPECT_EQ(usb::FindDataCardProgrammers(m_abort), std::vector<std::wstring>{L"usb:1-2"});
    EXPECT_EQ(usb::GetDeviceDriver().List(L"\\\\.\\vrlx"),
              (std::vector<std::wstring>{L"usb:1-2", L"usb:1-1", L"usb:1-4"}));
    EXPECT_EQ(usb::GetDeviceDriver().ProgrammerNames(usb::AviationCardProgrammerPrefix, 32),
              (std::vector<usb::ProgrammerName_t>{{L"usb:1-1", {0xFFFE, 0x1300}}, {L"usb:1-4", {0xFFFE, 0x1300}}}));
    usb::CardId_t id{};
    usb::DataCardDevice_t(m_abort, kFirst).ReadCardId(id);
    EXPECT_EQ(id, (usb::CardId_t{0x01, 0x41, 0x01, 0x01}));
    usb::DataCardDevice_t(m_abort, L"usb:1-4").ReadCardId(id);
    EXPECT_EQ(id, (usb::CardId_t{0x01, 0x41, 0x02, 0x01}));
    usb::DataCardDevice_t(m_abort, L"usb:1-2").ReadCardId(id);
    EXPECT_EQ(id, (usb::CardId_t{}));
    for (const wchar_t* missing : {L"usb:1-3", L"usb:1-01", L"usb:2-1", L"usb:1-1.1", L"usb:1", L"\\\\.\\vrlx1300-0",
                                   L"\\\\.\\vrlx1200-0", L"usb:"}) {
        EXPECT_EQ(ErrorCodeOf([&] { usb::EzUsbDevice_t(m_abort, missing); }), win::ErrorFileNotFound) << missing;
    }
}

// Capture short_answers: a programmer's wrong answer is a failed exchange
// with it (a communication failure), never a fault of the program.
TEST_F(Libusb, AShortOrWrongAnswerIsAFailedExchange) {
    usb::DataCardDevice_t device(m_abort, kFirst);
    EXPECT_THROW(device.ReadStatus(0, 0), usb::Exception_t);  // 6 bytes
    EXPECT_THROW(device.ReadStatus(0, 0), usb::Exception_t);  // sequence 1
    usb::TransferBuffer_t buffer(usb::ChipTableGeometry(5), 528);
    try {
        buffer.Receive(device, 528);
        ADD_FAILURE() << "a short read was taken";
    } catch (const glo::CommunicationsError_t& e) {
        EXPECT_EQ(typeid(e), typeid(usb::Exception_t));
    }
}

// Capture card_image: what the main job sends to write a card.
TEST_F(Libusb, ACardImageIsErasedWrittenAndReadBack) {
    const std::wstring image = WriteTestImage();
    usb::AvtnNorDataCard_t card(m_abort, kFirst);
    card.SetVerifyPause(0);
    thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
    card.WriteImage(image, progress);
    EXPECT_EQ(progress.GetPhase(), usb::Phase_t::Verify);
    EXPECT_EQ(progress.GetPosition(), 0x10000u);
}

// Capture pulled.
TEST_F(Libusb, AProgrammerPulledOutMidWriteIsTheUnpluggedCard) {
    const std::wstring image = WriteTestImage();
    {
        usb::AvtnNorDataCard_t card(m_abort, kFirst);
        card.SetVerifyPause(0);
        thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
        EXPECT_EQ(ErrorCodeOf([&] { card.WriteImage(image, progress); }), win::ErrorNotReady);
    }
    // The capture holds the end request before this one: had the card not
    // sent it, this request would wait in vain and end in a time-out.
    usb::DataCardDevice_t device(m_abort, kFirst);
    usb::CardId_t id{};
    EXPECT_EQ(ErrorCodeOf([&] { device.ReadCardId(id); }), win::ErrorNotReady);
}

// Capture faults.
TEST_F(Libusb, StallsTimeOutsAndCancelledTransfers) {
    usb::DataCardDevice_t device(m_abort, kFirst);
    usb::CardId_t id{};
    try {
        device.ReadCardId(id);
        FAIL();
    } catch (const usb::EzUsbDeviceError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorIoDevice);  // as the simulator's refusal
        EXPECT_NE(e.GetMessage().find(L"Device Name: usb:1-1\nHandle: Valid\nRequest: 82\n"),
                  std::wstring::npos);
    }
    // A stalled pipe is cleared: the next read goes through.
    Bytes status(12);
    std::uint32_t received = 0;
    EXPECT_EQ(ErrorCodeOf([&] { device.ReceiveData(status.data(), 12, received); }), win::ErrorIoDevice);
    device.ReadStatus(0, 0);

    // The driver layer's own time-out.
    std::uint32_t error = 0;
    const std::unique_ptr<usb::DeviceFileIntf_t> file = usb::GetDeviceDriver().Open(kFirst, error);
    ASSERT_TRUE(file);
    const std::uint8_t pipe0[4] = {0, 0, 0, 0};
    EXPECT_EQ(file->Control(usb::control::BulkRead, pipe0, 4, status.data(), 12, received,
                            usb::DriverWait_t{nullptr, 200}),
              win::ErrorTimeout);

    // The abort event cancels a read that waits.
    Bytes data(4096);
    auto setAbort = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_abort.Set();
    });
    EXPECT_THROW(device.ReceiveData(data.data(), 4096, received), glo::Terminate_t);
    setAbort.get();
    m_abort.Reset();

    // So does the pipe abort of a second connection, for the first one's thread.
    auto blocked = std::async(std::launch::async, [&] {
        return ErrorCodeOf([&] { device.ReceiveData(data.data(), 4096, received); });
    });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    usb::DataCardDevice_t helper(m_abort, kFirst);
    while (blocked.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
        helper.AbortTransfers();
    }
    EXPECT_EQ(blocked.get(), win::ErrorOperationAborted);

    device.ReadCardId(id);
    EXPECT_EQ(id, (usb::CardId_t{0x01, 0x41, 0x01, 0x01}));
}

}  // namespace
