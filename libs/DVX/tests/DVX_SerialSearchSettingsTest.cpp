// The serial search settings as the port search reads them: no serial search,
// every port, or the one named port, "Automatic" included.
#include "DVX_SerialSearchSettings.h"
#include "SPO_Enumerate.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(SerialSearchSettings, ThePortListFollowsTheValues) {
    const win::RegKey_t parent(win::GetCurrentUserKey(), L"Software\\Vorlix\\DvxTests");
    if (parent.HasSubKey(L"SerialSearch")) {
        parent.DeleteSubKey(L"SerialSearch");
    }
    const win::RegKey_t key(parent, L"SerialSearch");
    dvx::SerialSearchSettings_t settings(key);

    // A machine with one serial port, COM1.
    const fs::path root = fs::path(::testing::TempDir()) / ("dvx-serial-search-" + std::to_string(::getpid()));
    fs::remove_all(root);
    spo::PortSources_t sources;
    sources.sysClassTty = root / "sys";
    sources.serialById = root / "by-id";
    fs::create_directories(sources.sysClassTty / "ttyS0" / "device" / "driver");
    fs::create_directories(sources.serialById);
    const spo::PortList_t all = spo::GetSearchPorts(settings, sources);
    EXPECT_EQ(all, spo::EnumeratePorts(sources));

    settings.DoAutoSerial().Set(false);
    EXPECT_EQ(spo::GetSearchPorts(settings, sources), spo::PortList_t{L"Automatic"});
    settings.SerialPort().Set(L"COM7");
    EXPECT_EQ(spo::GetSearchPorts(settings, sources), spo::PortList_t{L"COM7"});
    settings.DoSerial().Set(false);
    EXPECT_TRUE(spo::GetSearchPorts(settings, sources).empty());
    fs::remove_all(root);
}

}  // namespace
