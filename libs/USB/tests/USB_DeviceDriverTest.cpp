/*
 * Checks how the driver layer picks its backend, finds its device folder and agrees with the udev
 * rules on USB ids. The backend tests go from the bare decision, given as plain values, to the
 * scan of a real folder and then to the backend that is actually in use. The folder tests change
 * the environment of the process and put it back. The id tests parse lists of ids and compare the
 * ids the program searches for with those the generated rules open, in both directions.
 */
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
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
    // A setting of libusb wins even over a folder with entries. Without a usable setting, either a
    // folder that is set or one that has entries is enough for the simulator.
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
    // Owns the folder that the cases below empty and fill in turn.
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
        // The cases share one path, so it is emptied first; otherwise the lock of an earlier case
        // would still lie there in the next.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        for (const std::string& name : c.files) {
            // Entries, locks and cards all get the same single character, so the expected results
            // can rest on the names alone.
            std::ofstream(path / name) << "x";
        }
        for (const std::string& name : c.folders) {
            std::filesystem::create_directory(path / name);
        }
        EXPECT_EQ(usb::HasDeviceEntries(path), c.entries) << c.what;
    }
    // A folder that does not exist has no entries; it is not an error.
    EXPECT_FALSE(usb::HasDeviceEntries(path / "missing"));
}

// The tests have a device folder and link the simulator: it serves them.
TEST(DriverChoice, TheSimulatorServesTheTests) {
    devsim::ScopedDeviceFolder_t folder;
    EXPECT_EQ(usb::GetDriverBackend(), DriverBackend_t::Simulator);
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    // Created out of order and mixed with another family and a foreign name: List must return the
    // two vrlx1300 paths, sorted, and nothing else.
    for (const char* name : {"vrlx1300-3", "vrlx1300-0", "vrlx1200-0", "other"}) {
        devsim::CreateProgrammer(name, entry, true);
    }
    EXPECT_EQ(usb::GetDeviceDriver().List(usb::AviationCardProgrammerPrefix),
              (std::vector<std::wstring>{L"\\\\.\\vrlx1300-0", L"\\\\.\\vrlx1300-3"}));
    std::uint32_t error = 0;
    EXPECT_TRUE(usb::GetDeviceDriver().Open(L"\\\\.\\vrlx1300-3", error));
    // Index 1 was never created, so Open fails and gives its reason through the second argument.
    EXPECT_FALSE(usb::GetDeviceDriver().Open(L"\\\\.\\vrlx1300-1", error));
    EXPECT_EQ(error, win::ErrorFileNotFound);
}

// Saves the three variables that decide the device folder and restores them after each test. The
// environment belongs to the whole process, so a value left behind would reach the tests that run
// later.
class DeviceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"VORLIX_DEVICE_DIR", "XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as an empty optional, apart from one set to an empty
            // string, so that both can be restored exactly.
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            // A variable that was not set before is removed again rather than left empty.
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
    // The empty variable counts as not set and the relative data folder is ignored, which leaves
    // the default below HOME.
    EXPECT_EQ(usb::GetDeviceFolder(), "/home/pilot/.local/share/vorlix/devices");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(usb::GetDeviceFolder(), "/data/vorlix/devices");
    ::setenv("VORLIX_DEVICE_DIR", "/tmp/devices", 1);
    // The variable's value is taken as it is, with nothing appended, and wins over the data folder
    // that is still set.
    EXPECT_EQ(usb::GetDeviceFolder(), "/tmp/devices");
}

TEST(UsbIds, PairsOfHexadecimalIdsInAList) {
    using Ids = std::vector<usb::UsbId_t>;
    EXPECT_EQ(usb::ParseUsbIds(L""), Ids{});
    EXPECT_EQ(usb::ParseUsbIds(L"fffe:1300"), (Ids{{0xFFFE, 0x1300}}));
    // Blanks, tabs, commas and semicolons separate the pairs, digits may be of either case, and
    // short ids are filled up from the left: 12:3 is 0x0012 and 0x0003.
    EXPECT_EQ(usb::ParseUsbIds(L" 0001:0a0B,\tFFFE:1200 ;12:3 "), (Ids{{0x0001, 0x0A0B}, {0xFFFE, 0x1200}, {0x12, 0x3}}));
    // Pairs that are not two ids of four hexadecimal digits at most are skipped.
    EXPECT_EQ(usb::ParseUsbIds(L"10000:1 fffe: :1 fffe:12g0 fffe 1:2:3 0x1:2 fffe:1300"), (Ids{{0xFFFE, 0x1300}}));
}

// Every id the program searches for by itself is one that a rules file of
// Setup's gives to the group, and every id a rule opens is one the program
// searches for, but the programmers' loaders', which it never speaks to;
// those rules name exactly their driver's id.
TEST(UsbIds, SetupsRulesOpenTheIdsTheProgramSearchesFor) {
    // Each rule line must match this as a whole, with ids of exactly four lower-case digits. The
    // groups are vendor, product and user group.
    const std::regex rule(R"re(SUBSYSTEM=="usb", ENV\{DEVTYPE\}=="usb_device", ATTR\{idVendor\}=="([0-9a-f]{4})", )re"
                          R"re(ATTR\{idProduct\}=="([0-9a-f]{4})", MODE="0660", GROUP="([a-z]+)", TAG\+="uaccess")re");
    std::vector<usb::UsbId_t> opened;
    for (const usb::MakerDriver_t& driver : usb::MakerDrivers) {
        const std::string text = usb::MakeRulesText(driver);
        const std::wstring name = driver.driver;
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // text begins with the two header lines.
        EXPECT_EQ(text.rfind("# Vorlix USB driver " + std::string(name.begin(), name.end()) + "\n# Version: 1.0.0.0\n", 0),
                  0u)
            << text;
        std::istringstream lines(text);
        int rules = 0;
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (line.empty() || line[0] == '#') {
                continue;
            }
            ASSERT_TRUE(std::regex_match(line, match, rule)) << line;
            EXPECT_EQ(match[3], usb::ProgrammerUdevGroup);
            const usb::UsbId_t id{static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16)),
                                  static_cast<std::uint16_t>(std::stoul(match[2], nullptr, 16))};
            EXPECT_EQ(id, (usb::UsbId_t{usb::MakerVendorId, driver.product}));
            // Compares addresses: the lookup must return this very element of the table, which
            // also fails if two drivers had the same id.
            EXPECT_EQ(usb::FindMakerDriver(id), &driver);
            opened.push_back(id);
            ++rules;
        }
        // A driver whose product is 0 has no id to open, so its text holds only comments and blank
        // lines.
        EXPECT_EQ(rules, driver.product == 0 ? 0 : 1) << text;
    }
    // Gathers what the program looks for: the GPS units' ids and the built-in ids of both
    // programmer families.
    std::vector<usb::UsbId_t> searched(usb::GpsUnitIds.begin(), usb::GpsUnitIds.end());
    for (const wchar_t* prefix : {usb::DataCardProgrammerPrefix, usb::AviationCardProgrammerPrefix}) {
        const std::vector<usb::UsbId_t> ids = usb::BuiltInProgrammerIds(prefix);
        ASSERT_FALSE(ids.empty());
        searched.insert(searched.end(), ids.begin(), ids.end());
    }
    for (const usb::UsbId_t& id : searched) {
        // First direction: an id that is searched for but has no rule fails here.
        EXPECT_NE(std::find(opened.begin(), opened.end(), id), opened.end()) << std::hex << id.product;
    }
    const std::vector<std::uint16_t> loaders = {usb::DataCardProgrammerLoaderProduct,
                                                usb::HighSpeedProgrammerLoaderProduct,
                                                usb::AviationCardProgrammerLoaderProduct};
    for (const usb::UsbId_t& id : opened) {
        const bool loader = std::find(loaders.begin(), loaders.end(), id.product) != loaders.end();
        // Second direction: the two flags must differ, so an opened id is either searched for or a
        // loader's, not both and not neither.
        EXPECT_NE(std::find(searched.begin(), searched.end(), id) != searched.end(), loader) << std::hex << id.product;
    }
    EXPECT_EQ(usb::FormatUsbId({0xF1E7, 0x1300}), L"f1e7:1300");
    EXPECT_EQ(usb::SystemRulesPath(L"vrlx1300"), L"/etc/udev/rules.d/60-vorlix-vrlx1300.rules");
    // The product is a known one but the vendor is not the maker's, so both halves of the id have
    // to match.
    EXPECT_EQ(usb::FindMakerDriver({0xFFFE, 0x1300}), nullptr);
}

}  // namespace
