// The lookup of a USB unit by its unit id, over the simulated units of the
// device folder.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Units.h"
#include "IOU_Exception.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"
#include "WIN_StopWatch.h"
#include "WIN_Utilities.h"
#include "XFR_UsbDevices.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

namespace {

// GoogleTest calls SetUp before the first test, so the trace setting and the folder are in place
// when the first lookup runs.
class UsbTraceOn_t : public ::testing::Environment {
public:
    void SetUp() override {
        win::RegValue_t<bool>(win::GetProgramSettingsKey(), L"ShowUsbDebug").Set(true);
        // A temporary folder of this process's own, so that the trace read
        // back is not another test process's.
        std::string folder = std::string(std::getenv("TMPDIR")) + "/usb-trace-XXXXXX";
        // mkdtemp writes over the six X in place, which needs the writable buffer of a non-const
        // string. On failure the assertion leaves SetUp, and TMPDIR keeps its old value.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
};

// Registered while globals are initialised, ahead of the test run; GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const g_trace = ::testing::AddGlobalTestEnvironment(new UsbTraceOn_t);

class XfrDeviceId : public ::testing::Test {
protected:
    void Plug(const std::string& name, std::uint32_t unitId, std::uint32_t version = 1) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.unitId = unitId;
        entry.usb.version = version;
        entry.trace = true;
        gpssim::CreateUnit(name, entry, false);
    }

    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    devsim::ScopedDeviceFolder_t folder;
};

// Unit a has to be asked and passed over before b matches. Position 0 in a's trace means that the
// session start is the first thing written there.
TEST_F(XfrDeviceId, FindsTheUnitWithTheIdAfterAskingTheOthers) {
    Plug("a", 100);
    Plug("b", 200);
    const glo::Optional_t<std::wstring> found = xfr::DeviceId(200);
    ASSERT_TRUE(found.IsSet());
    EXPECT_EQ(found.Get(), L"\\\\.\\b");
    // The first unit was opened on the way: it saw the session's start.
    EXPECT_EQ(Read(gpssim::TracePath(gpssim::EntryPath("a"))).find("usb out 12\n"), 0u);

    const std::string trace = Read(win::GetProgramTempFolder() + L"DebugUsb.txt");
    // Cutting at the last marker keeps lines of earlier lookups in the same file from satisfying
    // the checks. Without a marker rfind gives npos and substr throws.
    const std::string run = trace.substr(trace.rfind("New Run"));
    EXPECT_NE(run.find("xfr::DeviceId looking for USB device with UnitId: 200\n"), std::string::npos) << run;
    EXPECT_NE(run.find("xfr::DeviceId returning: \\\\.\\b\n"), std::string::npos) << run;
}

TEST_F(XfrDeviceId, WaitsForTheUnitToAppear) {
    Plug("a", 100);
    // std::launch::async forces a thread of its own. A deferred lookup would start only at get(),
    // when c is already plugged, and no waiting would be tested.
    auto lookup = std::async(std::launch::async, [] { return xfr::DeviceId(300, 3000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Plug("c", 300);
    const glo::Optional_t<std::wstring> found = lookup.get();
    ASSERT_TRUE(found.IsSet());
    EXPECT_EQ(found.Get(), L"\\\\.\\c");
}

TEST_F(XfrDeviceId, NothingAfterTheTimeWithoutTheUnit) {
    Plug("a", 100);
    // Started ahead of the lookup, so the measured time covers the whole wait; only a lower bound
    // is checked, since a slow machine may take longer.
    const win::StopWatch_t watch;
    EXPECT_FALSE(xfr::DeviceId(999, 300).IsSet());
    EXPECT_GE(watch.GetElapsed(), 300u);
    const std::string trace = Read(win::GetProgramTempFolder() + L"DebugUsb.txt");
    EXPECT_NE(trace.substr(trace.rfind("New Run")).find("xfr::DeviceId not finding DeviceId.\n"), std::string::npos);
}

// Unit b has the wanted id, yet the exception from a must come out instead of a being skipped.
TEST_F(XfrDeviceId, AUnitThatCannotBeOpenedEndsTheLookup) {
    Plug("a", 100, 2);  // a driver newer than the link
    Plug("b", 200);
    EXPECT_THROW(xfr::DeviceId(200), iou::FutureApi_t);
}

}  // namespace
