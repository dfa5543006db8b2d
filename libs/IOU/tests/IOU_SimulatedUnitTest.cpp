// The USB link against the simulated units of the device folder, through the
// simulator backend of the driver layer.
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "GPSSIM_Unit.h"
#include "GPSSIM_Units.h"
#include "IOU_Exception.h"
#include "IOU_FindDevices.h"
#include "IOU_UsbLink.h"
#include "USB_DeviceDriver.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"
#include "WIN_StopWatch.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;

// The "Usb" trace channel is on for these tests.
class UsbTraceOn_t : public ::testing::Environment {
public:
    void SetUp() override {
        win::RegValue_t<bool>(win::GetProgramSettingsKey(), L"ShowUsbDebug").Set(true);
        // A temporary folder of this process's own, so that the trace read
        // back is not another test process's.
        std::string folder = std::string(std::getenv("TMPDIR")) + "/usb-trace-XXXXXX";
        // mkdtemp replaces the six X characters in place, so after this call the string holds the
        // real folder name that TMPDIR is then set to.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
};

// Registered during static initialisation, so SetUp runs before the first test. GoogleTest takes
// ownership of the environment, which is why nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_trace = ::testing::AddGlobalTestEnvironment(new UsbTraceOn_t);

// A file that cannot be opened reads as an empty string, so a missing trace shows up as a failed
// search in the test.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class IouSimulatedUnit : public ::testing::Test {
protected:
    // The folder member is constructed before this body runs, so it is in place when the entry is
    // created.
    IouSimulatedUnit() { Create("unit", [](gpssim::UnitEntry_t&) {}); }

    template <typename Edit>
    void Create(const std::string& name, Edit edit) {
        // Each call starts from the default unit, so faults set by an earlier call for the same
        // name do not add up.
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.trace = true;
        edit(entry);
        gpssim::CreateUnit(name, entry, true);
    }

    std::unique_ptr<iou::UsbLink_t> Open(const std::wstring& path = L"\\\\.\\unit") {
        return std::make_unique<iou::UsbLink_t>(abort, path);
    }

    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
};

TEST_F(IouSimulatedUnit, TheSimulatorServesTheTests) {
    EXPECT_EQ(usb::GetDriverBackend(), usb::DriverBackend_t::Simulator);
    EXPECT_TRUE(iou::IsUsbSupported());
}

TEST_F(IouSimulatedUnit, FindsTheGpsUnitsOnly) {
    Create("another", [](gpssim::UnitEntry_t& e) { e.unitId = 7; });
    std::ofstream(folder.GetPath() / "vrlx1300-0") << "type = card-programmer\n";
    // The card programmer's entry must be left out, and the comparison also fixes the order of the
    // two units.
    EXPECT_EQ(iou::FindDevices(), (std::vector<std::wstring>{L"\\\\.\\another", L"\\\\.\\unit"}));
}

TEST_F(IouSimulatedUnit, OpensTheUnitAndTalksToIt) {
    const auto link = Open();
    EXPECT_EQ(link->GetUnitId(), 3500000001u);
    EXPECT_EQ(link->GetMaxDataSize(), 4084);
    // A unit's device file is opened without sharing.
    EXPECT_THROW(Open(), iou::Exception_t);

    // One request brings two frames, product data and then protocols. The time-out at the end
    // shows that no third one follows.
    link->SendFrame(iol::Frame_t(254), 1000);
    const iol::Frame_t product = link->GetFrame(1000);
    const iol::Frame_t protocols = link->GetFrame(1000);
    const gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
    EXPECT_EQ(product.GetId(), 255);
    EXPECT_EQ(product.GetData(), gpssim::ProductDataFrame(entry).data);
    EXPECT_EQ(protocols.GetData(), gpssim::ProtocolsFrame(*entry.protocols).data);
    EXPECT_THROW(link->GetFrame(100), glo::Timeout_t);
}

TEST_F(IouSimulatedUnit, TheUnitSeesTheZeroLengthPacket) {
    // With 64-byte packets, 52 data bytes and the 12-byte header fill one packet exactly and need
    // an empty write after it. With 53 the total is 65, and the short second packet already marks
    // the end.
    Create("unit", [](gpssim::UnitEntry_t& e) { e.usb.packetSize = 64; });
    {
        const auto link = Open();
        link->SendFrame(iol::Frame_t(700, Bytes_t(52, 1)), 1000);  // 64 bytes
        link->SendFrame(iol::Frame_t(701, Bytes_t(53, 1)), 1000);
    }
    // Read after the inner scope has destroyed the link, so the closing line is in the trace
    // searched below.
    const std::string trace = ReadFile(gpssim::TracePath(gpssim::EntryPath("unit")));
    EXPECT_NE(trace.find("usb out 64\nusb out 0\npc   700:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("usb out 65\npc   701:"), std::string::npos) << trace;

    // The "Usb" trace channel names what the link did.
    const std::string usbTrace = ReadFile(win::GetProgramTempFolder() + L"DebugUsb.txt");
    // Keeps just the last run, as earlier tests trace to the same file. If the marker is missing,
    // rfind gives npos and substr throws, which fails the test.
    const std::string run = usbTrace.substr(usbTrace.rfind("New Run"));
    for (const char* line : {"Constructing link for DeviceId: \\\\.\\unit\n",
                             "SendFrameWithTimeout complete. Layer: 0 Id: 5 Size: 0\n",
                             "SendFrameWithTimeout complete. Layer: 20 Id: 700 Size: 52\n", "Destructing link.\n"}) {
        EXPECT_NE(run.find(line), std::string::npos) << line << run;
    }
}

TEST_F(IouSimulatedUnit, UnitsThatDoNotAnswer) {
    Create("unit", [](gpssim::UnitEntry_t& e) { e.faults.noMaxTransfer = true; });
    // The temporary link is gone at the end of the statement, which frees the unit for the next
    // open.
    EXPECT_EQ(Open()->GetMaxDataSize(), 255);
    Create("unit", [](gpssim::UnitEntry_t& e) { e.usb.version = 2; });
    EXPECT_THROW(Open(), iou::FutureApi_t);
    Create("unit", [](gpssim::UnitEntry_t& e) { e.faults.noSession = true; });
    EXPECT_THROW(Open(), glo::Timeout_t);
    EXPECT_THROW(Open(L"\\\\.\\nothing"), iou::Exception_t);
}

TEST_F(IouSimulatedUnit, ASlowUnitAnswersLate) {
    const auto link = Open();
    // Made slow only after opening, so the session exchange is not delayed.
    Create("unit", [](gpssim::UnitEntry_t& e) { e.faults.slow = 300; });
    const win::StopWatch_t watch;
    link->SendFrame(iol::Frame_t(254), 1000);
    // Giving up after 100 must not lose the answer: the next call still receives it. The lower
    // bound of 290 leaves a margin of 10 under the delay of 300.
    EXPECT_THROW(link->GetFrame(100), glo::Timeout_t);
    EXPECT_EQ(link->GetFrame(1000).GetId(), 255);
    EXPECT_GE(watch.GetElapsed(), 290u);
}

TEST_F(IouSimulatedUnit, AnUnpluggedUnitFailsTheLink) {
    const auto link = Open();
    // Removing the entry while the link is open plays the unplugging.
    fs::remove(gpssim::EntryPath("unit"));
    EXPECT_THROW(link->SendFrame(iol::Frame_t(254), 1000), iou::Exception_t);
    // The interrupt reader finds it gone too, and the link stays failed.
    EXPECT_THROW(link->GetFrame(1000), iou::Exception_t);
    EXPECT_THROW(link->GetFrame(1000), iou::Exception_t);
}

TEST_F(IouSimulatedUnit, TheAbortEventEndsAWait) {
    const auto link = Open();
    abort.Set();
    // Without a time-out, the abort event is what has to end this wait. After the reset a plain
    // time-out comes back, so the abort did not leave the link failed.
    EXPECT_THROW(link->GetFrame(iol::NoTimeout), glo::Terminate_t);
    abort.Reset();
    EXPECT_THROW(link->GetFrame(10), glo::Timeout_t);
}

}  // namespace
