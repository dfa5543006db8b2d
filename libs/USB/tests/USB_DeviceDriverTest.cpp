#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using usb::DriverBackend_t;

TEST(DriverChoice, TheSettingThenTheDeviceFolderChooseTheBackend) {
    struct Case {
        const wchar_t* setting;
        bool folderSet;
        bool folderHasEntries;
        bool simulatorAvailable;
        DriverBackend_t expected;
    };
    const Case cases[] = {
        {L"", false, false, true, DriverBackend_t::Libusb},  // nothing to simulate
        {L"", true, false, true, DriverBackend_t::Simulator},
        {L"", false, true, true, DriverBackend_t::Simulator},
        {L"libusb", true, true, true, DriverBackend_t::Libusb},
        {L"simulator", false, false, true, DriverBackend_t::Simulator},
        {L"Simulator", false, false, true, DriverBackend_t::Libusb},  // not a word of the setting: automatic
        {L"simulator", true, true, false, DriverBackend_t::Libusb},   // a program without the simulator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usb::ChooseDriverBackend(c.setting, c.folderSet, c.folderHasEntries, c.simulatorAvailable),
                  c.expected)
            << "setting '" << std::string(c.setting, c.setting + std::wcslen(c.setting)) << "' " << c.folderSet
            << c.folderHasEntries << c.simulatorAvailable;
    }
}

// Only a device entry makes the device folder choose the simulator: what
// lies beside entries (a programmer's lock left after its entry went, its
// card) or anything else is none.
TEST(DriverChoice, OnlyADeviceEntryCountsInTheDeviceFolder) {
    devsim::ScopedDeviceFolder_t folder;
    const std::filesystem::path path = folder.GetPath();
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        bool entries;
    } cases[] = {
        {"empty", {}, {}, false},
        {"a lock and a card", {"vrlx1300-0.lock", "vrlx1200-1.card"}, {}, false},
        {"a folder", {}, {"unit_1"}, false},
        {"a programmer", {"vrlx1300-0.lock", "vrlx1300-0"}, {}, true},
        {"a unit", {"gps_unit-2"}, {}, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        for (const std::string& name : c.files) {
            std::ofstream(path / name) << "x";
        }
        for (const std::string& name : c.folders) {
            std::filesystem::create_directory(path / name);
        }
        EXPECT_EQ(usb::HasDeviceEntries(path), c.entries) << c.what;
    }
    EXPECT_FALSE(usb::HasDeviceEntries(path / "missing"));
}

// The tests have a device folder and link the simulator: it serves them.
TEST(DriverChoice, TheSimulatorServesTheTests) {
    devsim::ScopedDeviceFolder_t folder;
    EXPECT_EQ(usb::GetDriverBackend(), DriverBackend_t::Simulator);
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    for (const char* name : {"vrlx1300-3", "vrlx1300-0", "vrlx1200-0", "other"}) {
        devsim::CreateProgrammer(name, entry, true);
    }
    EXPECT_EQ(usb::GetDeviceDriver().List(usb::AviationCardProgrammerPrefix),
              (std::vector<std::wstring>{L"\\\\.\\vrlx1300-0", L"\\\\.\\vrlx1300-3"}));
    std::uint32_t error = 0;
    EXPECT_TRUE(usb::GetDeviceDriver().Open(L"\\\\.\\vrlx1300-3", error));
    EXPECT_FALSE(usb::GetDeviceDriver().Open(L"\\\\.\\vrlx1300-1", error));
    EXPECT_EQ(error, win::ErrorFileNotFound);
}

class DeviceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"VORLIX_DEVICE_DIR", "XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(DeviceFolder, TheVariableThenTheUsersDataFolder) {
    ::setenv("HOME", "/home/pilot", 1);
    ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
    ::setenv("VORLIX_DEVICE_DIR", "", 1);
    EXPECT_EQ(usb::GetDeviceFolder(), "/home/pilot/.local/share/vorlix/devices");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(usb::GetDeviceFolder(), "/data/vorlix/devices");
    ::setenv("VORLIX_DEVICE_DIR", "/tmp/devices", 1);
    EXPECT_EQ(usb::GetDeviceFolder(), "/tmp/devices");
}

TEST(UsbIds, PairsOfHexadecimalIdsInAList) {
    using Ids = std::vector<usb::UsbId_t>;
    EXPECT_EQ(usb::ParseUsbIds(L""), Ids{});
    EXPECT_EQ(usb::ParseUsbIds(L"fffe:1300"), (Ids{{0xFFFE, 0x1300}}));
    EXPECT_EQ(usb::ParseUsbIds(L" 0001:0a0B,\tFFFE:1200 ;12:3 "), (Ids{{0x0001, 0x0A0B}, {0xFFFE, 0x1200}, {0x12, 0x3}}));
    // Pairs that are not two ids of four hexadecimal digits at most are skipped.
    EXPECT_EQ(usb::ParseUsbIds(L"10000:1 fffe: :1 fffe:12g0 fffe 1:2:3 0x1:2 fffe:1300"), (Ids{{0xFFFE, 0x1300}}));
}

// The programmers' udev rule gives the ids of the constants header to the
// group that header names.
TEST(UsbIds, TheUdevRuleListsTheBuiltInIds) {
    std::ifstream rules(SKYFERRY_PROGRAMMER_UDEV_RULES);
    ASSERT_TRUE(rules);
    const std::regex rule(R"re(SUBSYSTEM=="usb", ENV\{DEVTYPE\}=="usb_device", ATTR\{idVendor\}=="([0-9a-f]{4})", )re"
                          R"re(ATTR\{idProduct\}=="([0-9a-f]{4})", MODE="0660", GROUP="([a-z]+)")re");
    std::vector<usb::UsbId_t> listed;
    bool versioned = false;
    bool example = false;
    for (std::string line; std::getline(rules, line);) {
        std::smatch match;
        versioned = versioned || std::regex_match(line, std::regex(R"(# Version: \d+\.\d+\.\d+\.\d+)"));
        if (line.rfind("# SUBSYSTEM", 0) == 0) {
            example = true;
            EXPECT_NE(line.find(std::string("GROUP=\"") + usb::ProgrammerUdevGroup + "\""), std::string::npos);
        } else if (!line.empty() && line[0] != '#') {
            ASSERT_TRUE(std::regex_match(line, match, rule)) << line;
            EXPECT_EQ(match[3], usb::ProgrammerUdevGroup);
            listed.push_back(usb::UsbId_t{static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16)),
                                          static_cast<std::uint16_t>(std::stoul(match[2], nullptr, 16))});
        }
    }
    EXPECT_TRUE(versioned);
    EXPECT_TRUE(example);
    std::vector<usb::UsbId_t> builtIn(usb::DataCardProgrammerIds.begin(), usb::DataCardProgrammerIds.end());
    builtIn.insert(builtIn.end(), usb::AviationCardProgrammerIds.begin(), usb::AviationCardProgrammerIds.end());
    EXPECT_EQ(listed, builtIn);
}

}  // namespace
