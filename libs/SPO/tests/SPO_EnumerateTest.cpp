// The port list from its sources, each a folder of the test's own.
#include "SPO_Enumerate.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using List_t = spo::PortList_t;

// Search settings whose answers are public fields, so a test can change one between two calls of
// GetSearchPorts.
class Settings_t : public spo::SerialSearchSettingsIntf_t {
public:
    bool doSerial = true;
    bool doAuto = true;
    std::wstring port = L"COM3";
    bool GetDoSerial() const override { return doSerial; }
    bool GetDoAutoSerial() const override { return doAuto; }
    std::wstring GetSerialPort() const override { return port; }
};

class SpoEnumerate : public ::testing::Test {
protected:
    SpoEnumerate() {
        // The process id keeps runs going on at the same time in separate folders; the removal
        // below clears what an earlier process with the same id left.
        root = fs::path(::testing::TempDir()) / ("spo-enum-" + std::to_string(::getpid()));
        fs::remove_all(root);
        sources.sysClassTty = root / "sys";
        sources.serialById = root / "by-id";
        sources.deviceFolder = root / "devices";
        // The machine key is a source of EnumeratePorts that lies outside the folders, so an entry
        // left in it would turn up in the lists the tests compare exactly.
        ForgetSpecifiedPorts();
        for (const fs::path& p : {sources.sysClassTty, sources.serialById, sources.deviceFolder, root / "dev"}) {
            fs::create_directories(p);
        }
    }
    ~SpoEnumerate() override {
        fs::remove_all(root);
        ForgetSpecifiedPorts();
    }

    // Runs before and after each test of the fixture; the check lets it run when the key is not
    // there.
    static void ForgetSpecifiedPorts() {
        const win::RegKey_t maker(win::GetLocalMachineKey(), L"Software\\Vorlix");
        if (maker.HasSubKey(L"SerialPortSpecification")) {
            maker.DeleteSubKey(L"SerialPortSpecification");
        }
    }

    // Lays out NAME/device, and device/driver below it only on request: the driver entry decides
    // whether the name is listed.
    void Tty(const std::string& name, bool driver) {
        fs::create_directories(sources.sysClassTty / name / "device");
        if (driver) {
            fs::create_directories(sources.sysClassTty / name / "device" / "driver");
        }
    }

    fs::path root;
    spo::PortSources_t sources;
};

TEST(SpoPortLists, MergeKeepsTheFirstListsSpellingAndSortsTextually) {
    List_t a{L"COM1", L"COM2"};
    List_t b{L"com1", L"COM10", L"COM3"};
    spo::SortPortList(b);
    EXPECT_EQ(b, (List_t{L"com1", L"COM10", L"COM3"}));
    // Case is ignored in the comparison, so com1 is dropped in favour of COM1; COM10 precedes COM2
    // because the texts first differ at 1 against 2.
    EXPECT_EQ(spo::MergePortLists(a, b), (List_t{L"COM1", L"COM10", L"COM2", L"COM3"}));
    EXPECT_EQ(spo::MergePortLists({}, b), b);
}

TEST(SpoPortLists, PrinterNames) {
    // Beginnings of LPT count as printer names too, in either case, while LPX departs from it at
    // the third letter.
    for (const wchar_t* name : {L"LPT1", L"Lpt2", L"LP", L"l"}) {
        EXPECT_TRUE(spo::IsPrinterName(name)) << name;
    }
    for (const wchar_t* name : {L"COM1", L"LPX", L"ttyUSB0"}) {
        EXPECT_FALSE(spo::IsPrinterName(name)) << name;
    }
}

TEST_F(SpoEnumerate, TheMachinesPortsJoinTheFixedEight) {
    Tty("ttyS0", true);    // COM1 again
    Tty("ttyS11", true);   // COM12
    Tty("ttyS12", false);  // no driver: no port
    Tty("tty3", false);
    Tty("ttyUSB0", true);
    std::ofstream(root / "dev" / "ttyACM0").put('x');
    // A link in this folder is listed by its target, so the expected list has ttyACM0 and not the
    // usb name.
    fs::create_symlink(root / "dev" / "ttyACM0", sources.serialById / "usb-Maker_Unit-if00");
    // Here the link's own path is expected, not the pts it points to.
    fs::create_symlink("/dev/pts/77", sources.deviceFolder / "unit.tty");
    std::ofstream(sources.deviceFolder / "unit").put('x');  // an entry, no port
    const List_t list = spo::EnumeratePorts(sources);
    const List_t expected = [&] {
        List_t l{L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM12", L"/dev/ttyUSB0",
                 std::wstring(L"") + (root / "dev" / "ttyACM0").wstring(), (sources.deviceFolder / "unit.tty").wstring()};
        // Sorting moves COM12 between COM1 and COM2, so the literal above need not be in order.
        spo::SortPortList(l);
        return l;
    }();
    EXPECT_EQ(list, expected);
}

TEST_F(SpoEnumerate, TheSettingsDecide) {
    Settings_t settings;
    // This switch outranks the automatic search, which is still on here.
    settings.doSerial = false;
    EXPECT_TRUE(spo::GetSearchPorts(settings, sources).empty());
    settings.doSerial = true;
    settings.doAuto = false;
    settings.port = L"COM42";  // whether or not it exists
    EXPECT_EQ(spo::GetSearchPorts(settings, sources), List_t{L"COM42"});
    settings.doAuto = true;
    const List_t all = spo::GetSearchPorts(settings, sources);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_NE(std::find(all.begin(), all.end(), L"COM" + std::to_wstring(n)), all.end()) << n;
    }
}

TEST_F(SpoEnumerate, ThePortsOfTheMachineKey) {
    const win::RegKey_t key(win::GetLocalMachineKey(), L"Software\\Vorlix\\SerialPortSpecification");
    // The port is the value's name; its data, filled or empty, plays no part.
    key.SetString(L"COM20", L"whatever");
    key.SetString(L"/dev/ttyUSB7", L"");
    // Textual order again: the slash sorts before the letter C, whatever the order of writing.
    EXPECT_EQ(spo::GetSpecifiedPorts(), (List_t{L"/dev/ttyUSB7", L"COM20"}));
    const List_t all = spo::EnumeratePorts(sources);
    EXPECT_NE(std::find(all.begin(), all.end(), L"COM20"), all.end());
    ForgetSpecifiedPorts();
}

}  // namespace
