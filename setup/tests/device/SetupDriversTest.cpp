// The USB drivers as udev rules: the tables, the checks, the refresh of the
// local copy, the install with its checksum check, the removal of older
// copies and the device list, all below a root prefix of the test's own;
// udevadm and sha256sum check the result independently.

#include "DriverInfo.h"
#include "InstallActions.h"
#include "QuestionBox.h"
#include "SetupTestSupport.h"
#include "SetupText.h"
#include "UdevControl.h"

#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Units.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using setuptest::ReadFile;
using setuptest::WriteFile;

// The record lives in the fixture, apart from the fake that fills it, because the fake itself is
// handed over to CUdevControl. Tests read it after an install and reset it when the next step is
// to be counted alone.
struct UdevCalls_t {
    int reloads = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> triggers;
};

// Both calls only take notes and report success, so what an install returns in these tests depends
// on the files and not on a running udev.
class FakeUdev_t : public CUdevControl {
public:
    explicit FakeUdev_t(UdevCalls_t* calls) : m_calls(calls) {}
    bool Reload() const override {
        ++m_calls->reloads;
        return true;
    }
    bool Trigger(std::uint16_t vendor, std::uint16_t product) const override {
        m_calls->triggers.emplace_back(vendor, product);
        return true;
    }

private:
    // Not owned, and must outlive the fake. The overrides are const, so the notes go through a
    // pointer whose target stays writable.
    UdevCalls_t* m_calls;
};

// Answers yes to each question and keeps the texts in the order they were asked, so a test can
// compare the whole dialogue.
class Questions_t : public CQuestionBox {
public:
    explicit Questions_t(std::vector<std::wstring>* asked) : m_asked(asked) {}
    bool AskYesNo(const std::wstring& question) const override {
        m_asked->push_back(question);
        return true;
    }

private:
    std::vector<std::wstring>* m_asked;
};

// The flag is a plain public member, so a test can flip it through m_facts after the object has
// been handed to CPlatformFacts.
class DriverFacts_t : public setuptest::TestFacts {
public:
    bool wow64 = false;
    bool IsWow64Process() const override { return wow64; }
};

// The mask drops the file type, so a regular file's 0100644 compares as 0644, but it keeps the
// setuid, setgid and sticky bits, so an unexpected one shows up. If stat fails, the failure is
// recorded and the zeroed struct yields 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Each test works on its own copy of the medium, which it may damage or rewrite, and on a root
// prefix below the same scratch folder. Platform facts and udev control are process-wide
// replacements, so the constructor keeps the previous objects and the destructor puts them back.
class SetupDrivers : public ::testing::Test {
protected:
    SetupDrivers() {
        // The recursive copy creates USB_Drivers itself but not its parent, so the parent has to
        // exist first.
        fs::create_directories(scratch.Path() + "/medium");
        fs::copy(SETUP_USB_DRIVERS, medium, fs::copy_options::recursive);
        auto facts = std::make_unique<DriverFacts_t>();
        facts->moduleFolder = scratch.Path() + "/medium/";
        facts->rootPrefix = prefix;
        facts->sysfsRoot = scratch.Path() + "/sys";
        // The plain pointer must be taken before the move on the next line empties the unique_ptr.
        // It stays usable as long as these facts are the installed ones.
        m_facts = facts.get();
        m_previousFacts = CPlatformFacts::Replace(std::move(facts));
        m_previousUdev = CUdevControl::Replace(std::make_unique<FakeUdev_t>(&udev));
        // An empty device list: nothing is plugged in until a test calls PlugSysfsDevice.
        fs::create_directories(scratch.Path() + "/sys/bus/usb/devices");
    }
    // Restores in the reverse order of the constructor. The body runs before the members are
    // destroyed, so the fake is out of use while the record it points to still exists.
    ~SetupDrivers() override {
        CUdevControl::Replace(std::move(m_previousUdev));
        CPlatformFacts::Replace(std::move(m_previousFacts));
    }

    // Only the installed name carries the 60-vorlix- prefix: vrlxusb.rules on the medium and in
    // the local copy becomes 60-vorlix-vrlxusb.rules here.
    std::string SystemRule(const std::string& driver) const {
        return prefix + "/etc/udev/rules.d/60-vorlix-" + driver + ".rules";
    }
    std::string LocalCopy(const std::string& driver) const {
        return prefix + "/var/lib/vorlix/USB_Drivers/I386/" + driver + ".rules";
    }
    std::string MediumRule(const std::string& driver) const { return medium + "/I386/" + driver + ".rules"; }

    // Plugs a USB device into the test's sysfs.
    void PlugSysfsDevice(const std::string& name, const std::string& vendor, const std::string& product,
                         const std::string& productName) {
        const std::string folder = scratch.Path() + "/sys/bus/usb/devices/" + name;
        fs::create_directories(folder);
        WriteFile(folder + "/idVendor", vendor + "\n");
        WriteFile(folder + "/idProduct", product + "\n");
        // A device without a name gets no product file at all, which is the case that the device
        // list shows as "Unknown Device".
        if (!productName.empty()) {
            WriteFile(folder + "/product", productName + "\n");
        }
    }

    // Must stay declared before medium and prefix, whose initialisers call scratch.Path(); members
    // are initialised in the order of their declaration.
    setuptest::ScratchFolder scratch{0755};
    const std::string medium = scratch.Path() + "/medium/USB_Drivers";
    // The fixture does not create this folder. A test that places files below it before an install
    // has to create the folders itself.
    const std::string prefix = scratch.Path() + "/root";
    UdevCalls_t udev;
    DriverFacts_t* m_facts = nullptr;

private:
    std::unique_ptr<CPlatformFacts> m_previousFacts;
    std::unique_ptr<CUdevControl> m_previousUdev;
};

// The GPS rows that have a hardware id, in table order. The vrlxgen row has none, so it is copied
// to the local folder but never becomes a system rule.
const std::vector<std::string> GpsDrivers{"vrlxusb", "vrlx0200", "vrlx0400", "vrlx1200"};

TEST_F(SetupDrivers, TheTablesInOrder) {
    // The second argument selects the table: 1 gives the five GPS rows, 0 the two aviation rows,
    // and 7 below matches no table.
    const CDriverInfo gps(CDriverInfo::MediumFolder(), 1, true);
    std::vector<std::wstring> names;
    for (const CDriverFileEntry& entry : gps.Entries()) {
        names.push_back(entry.driverName);
        EXPECT_TRUE(entry.present) << setuptext::Native(entry.driverName);
        // The version packs the first two numbers into 16 bits each, so 1.0 is 0x10000.
        EXPECT_EQ(entry.version, 0x10000u);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"vrlxusb.rules", L"vrlxgen.rules", L"vrlx0200.rules",
                                                L"vrlx0400.rules", L"vrlx1200.rules"}));
    EXPECT_EQ(gps.Entries()[0].hardwareId, L"USB\\VID_F1E7&PID_0003");
    EXPECT_EQ(gps.Entries()[1].hardwareId, L"");
    EXPECT_EQ(gps.Entries()[1].description, L"");
    EXPECT_EQ(gps.Entries()[4].description, L"Vorlix USB Data Card Programmer");
    EXPECT_TRUE(gps.AllPresent());

    const CDriverInfo aviation(CDriverInfo::MediumFolder(), 0, true);
    ASSERT_EQ(aviation.Entries().size(), 2u);
    EXPECT_EQ(aviation.Entries()[1].hardwareId, L"USB\\VID_F1E7&PID_1300");
    EXPECT_EQ(aviation.Entries()[0].description, L"Vorlix Aviation USB Data Card Programmer(install)");

    const CDriverInfo none(CDriverInfo::MediumFolder(), 7, true);
    // An empty table counts as not present in both senses; AllPresent does not turn true merely
    // because there is no row to fail.
    EXPECT_FALSE(none.AnyPresent());
    EXPECT_FALSE(none.AllPresent());

    // A 32-bit Setup on a 64-bit system: the Amd64 folder, no programmer rows.
    m_facts->wow64 = true;
    // The table is built when the object is constructed, so the flag set just before takes effect
    // here, while the gps object above keeps its five rows.
    const CDriverInfo wow(CDriverInfo::MediumFolder(), 1, true);
    ASSERT_EQ(wow.Entries().size(), 2u);
    EXPECT_EQ(wow.Entries()[0].driverFolder, setuptext::Wide(medium + "/Amd64/"));
    EXPECT_FALSE(wow.AnyPresent());
    // With SystemNames the rows carry the installed names, so folder and name joined give the very
    // path that SystemRule builds.
    const CDriverInfo system(CDriverInfo::SystemFolder(), 1, false, CDriverInfo::SystemNames);
    EXPECT_EQ(system.Entries()[0].driverFolder + system.Entries()[0].driverName,
              setuptext::Wide(SystemRule("vrlxusb")));
}

TEST_F(SetupDrivers, RulesFileFields) {
    EXPECT_EQ(setupdrivers::VersionOfRules("# x\n# Version: 2.3.4.5\n"), 0x20003u);
    // Anything but the exact form gives 0: here a number is missing, next 70000 does not fit in 16
    // bits, and last the blank after the # is missing.
    EXPECT_EQ(setupdrivers::VersionOfRules("# Version: 2.3.4\n"), 0u);
    EXPECT_EQ(setupdrivers::VersionOfRules("# Version: 70000.0.0.0\n"), 0u);
    EXPECT_EQ(setupdrivers::VersionOfRules("#Version: 1.0.0.0\n"), 0u);
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    // The four digits behind VID_ and PID_ are hexadecimal. The whole text must match, so one
    // trailing character or an empty id is refused.
    EXPECT_TRUE(setupdrivers::ParseHardwareId(L"USB\\VID_F1E7&PID_0003", vendor, product));
    EXPECT_EQ(vendor, 0xF1E7);
    EXPECT_EQ(product, 3);
    EXPECT_FALSE(setupdrivers::ParseHardwareId(L"USB\\VID_F1E7&PID_0003X", vendor, product));
    EXPECT_FALSE(setupdrivers::ParseHardwareId(L"", vendor, product));
    // The two lines cover both forms sha256sum writes, two blanks for text and a blank with an
    // asterisk for binary. The digest comes back in lower case, so the 64 capital A's are expected
    // as small ones, and a file not listed gives an empty text.
    const std::string list = std::string(64, 'A') + "  I386/a.rules\n" + std::string(64, 'b') + " *I386/b.rules\n";
    EXPECT_EQ(setupdrivers::ListedChecksum(list, "I386/a.rules"), std::string(64, 'a'));
    EXPECT_EQ(setupdrivers::ListedChecksum(list, "I386/b.rules"), std::string(64, 'b'));
    EXPECT_EQ(setupdrivers::ListedChecksum(list, "I386/c.rules"), "");
}

TEST_F(SetupDrivers, AFreshInstall) {
    EXPECT_FALSE(CInstallActions::AreGpsDriversCurrent());
    EXPECT_FALSE(CInstallActions::HasGpsDriverInterface());
    CInstallActions::TakeInstalledRules();  // what earlier tests installed
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    // The rules written are handed over once, for the uninstall's record.
    std::vector<std::string> written;
    for (const std::string& driver : GpsDrivers) {
        written.push_back(SystemRule(driver));
    }
    // Taking the list empties it, so the second call finds nothing. The order is that of the
    // table.
    EXPECT_EQ(CInstallActions::TakeInstalledRules(), written);
    EXPECT_TRUE(CInstallActions::TakeInstalledRules().empty());

    // Every row copied, every row with devices installed.
    for (const char* driver : {"vrlxusb", "vrlxgen", "vrlx0200", "vrlx0400", "vrlx1200"}) {
        EXPECT_EQ(ReadFile(LocalCopy(driver)), ReadFile(MediumRule(driver))) << driver;
    }
    for (const std::string& driver : GpsDrivers) {
        EXPECT_EQ(ReadFile(SystemRule(driver)), ReadFile(MediumRule(driver))) << driver;
        // The exact mode matters: the rule is readable by everyone and writable by its owner only,
        // with no special bits.
        EXPECT_EQ(ModeOf(SystemRule(driver)), 0644u);
    }
    EXPECT_FALSE(fs::exists(SystemRule("vrlxgen")));
    EXPECT_EQ(ModeOf(prefix + "/var/lib/vorlix/USB_Drivers"), 0755u);
    EXPECT_EQ(ModeOf(prefix + "/var/lib/vorlix/USB_Drivers/I386"), 0755u);
    // Only a run as root can produce files owned by root, so the owner is checked just there.
    if (::geteuid() == 0) {
        struct stat info {};
        ASSERT_EQ(::stat((prefix + "/var/lib/vorlix/USB_Drivers").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
    }
    // One reload for each system rule written, which makes four; copying vrlxgen to the local
    // folder causes none.
    EXPECT_EQ(udev.reloads, 4);
    EXPECT_TRUE(udev.triggers.empty());  // nothing plugged in, switch 0
    EXPECT_TRUE(CInstallActions::AreGpsDriversCurrent());
    EXPECT_TRUE(CInstallActions::HasGpsDriverInterface());
    // The GPS install must leave the aviation answers at no; the two tables are judged separately
    // until the aviation install below.
    EXPECT_FALSE(CInstallActions::HasAviationDriverInterface());
    EXPECT_FALSE(CInstallActions::AreAviationDriversCurrent());
    EXPECT_TRUE(CInstallActions::InstallAviationDrivers());
    EXPECT_TRUE(CInstallActions::AreAviationDriversCurrent());
    EXPECT_TRUE(fs::exists(SystemRule("vrlx1300")));

    // stat and sha256sum see what the install saw.
    const setuptest::Output sums = setuptest::Run({"sh", "-c", "cd '" + medium + "' && sha256sum -c SHA256SUMS"});
    // sha256sum -c exits with 0 only if every listed file matches. Its list holds paths relative
    // to the medium, hence the cd in the command.
    EXPECT_EQ(sums.status, 0) << sums.text;
    const setuptest::Output modes = setuptest::Run({"stat", "-c", "%a %U", SystemRule("vrlxusb")});
    // The expected text is fixed for root only, as the name of another user is not known here.
    EXPECT_EQ(modes.text, ::geteuid() == 0 ? "644 root\n" : modes.text);
}

TEST_F(SetupDrivers, TriggersForPluggedDevicesOrEveryDeviceWithTheSwitch) {
    // sysfs gives the ids as bare hexadecimal digits, so f1e7 and 1200 have to match the row with
    // 0xF1E7 and 0x1200. That is one row of four, hence one trigger.
    PlugSysfsDevice("1-4", "f1e7", "1200", "Card Programmer");
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    EXPECT_EQ(udev.triggers, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0xF1E7, 0x1200}}));
    // Without this the trigger of the first install would lead the list compared below.
    udev.triggers.clear();
    // The rules are in place from the first install, yet the switch still triggers each row with a
    // hardware id, plugged in or not.
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(1));
    EXPECT_EQ(udev.triggers, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{
                                 {0xF1E7, 0x0003}, {0xF1E7, 0x0200}, {0xF1E7, 0x0400}, {0xF1E7, 0x1200}}));
}

TEST_F(SetupDrivers, NoDowngradeAndMissingSystemRulesAreInstalled) {
    fs::create_directories(prefix + "/etc/udev/rules.d");
    const std::string newer = "# Vorlix USB driver vrlxusb\n# Version: 2.0.0.0\n";
    // Version 2.0 is 0x20000, above the medium's 0x10000, so the install must leave this file byte
    // for byte as it is and still succeed.
    WriteFile(SystemRule("vrlxusb"), newer);
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    EXPECT_EQ(ReadFile(SystemRule("vrlxusb")), newer);
    EXPECT_EQ(ReadFile(SystemRule("vrlx0200")), ReadFile(MediumRule("vrlx0200")));
    // Three of the four rules were written; the one that was kept causes no reload.
    EXPECT_EQ(udev.reloads, 3);
}

TEST_F(SetupDrivers, ALocalCopyIsRefreshedOnlyWhenOlderAndNeverTrusted) {
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    std::int64_t first = 0;
    ASSERT_TRUE(setupdrivers::CreationTime(LocalCopy("vrlxusb"), first));
    // Lets the clock move on, so that a copy written anew would get a visibly later time. Without
    // the pause equal times could hide a needless refresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    std::int64_t second = 0;
    ASSERT_TRUE(setupdrivers::CreationTime(LocalCopy("vrlxusb"), second));
    EXPECT_EQ(second, first);  // created after the medium's: kept

    // A copy someone changed (same version, later time) is not refreshed, but
    // the install replaces it from the medium before it is used.
    const std::string tampered = "# Vorlix USB driver vrlxusb\n# Version: 1.0.0.0\nRUN+=\"/bin/sh -c evil\"\n";
    WriteFile(LocalCopy("vrlxusb"), tampered);
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    EXPECT_EQ(ReadFile(SystemRule("vrlxusb")), ReadFile(MediumRule("vrlxusb")));
    EXPECT_EQ(ReadFile(LocalCopy("vrlxusb")), ReadFile(MediumRule("vrlxusb")));

    // A medium made later refreshes the copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The text is written back unchanged, so its checksum still matches. Removing the file first
    // makes a new one with a new creation time, which leaves the time as the only difference.
    const std::string text = ReadFile(MediumRule("vrlx0200"));
    fs::remove(MediumRule("vrlx0200"));
    WriteFile(MediumRule("vrlx0200"), text);
    // Read after the medium's file was made again but before the install, so a later time
    // afterwards can only come from the refresh.
    std::int64_t before = 0;
    ASSERT_TRUE(setupdrivers::CreationTime(LocalCopy("vrlx0200"), before));
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    std::int64_t after = 0;
    ASSERT_TRUE(setupdrivers::CreationTime(LocalCopy("vrlx0200"), after));
    EXPECT_GT(after, before);
}

TEST_F(SetupDrivers, AMediumFileThatFailsItsChecksumIsNotInstalled) {
    // Header and version stay as expected and SHA256SUMS is not touched, so the checksum is the
    // only thing that can stop this file.
    WriteFile(MediumRule("vrlx0400"), "# Vorlix USB driver vrlx0400\n# Version: 1.0.0.0\nRUN+=\"x\"\n");
    // One refused driver makes the whole result false, although the rows before and after it are
    // still worked through.
    EXPECT_FALSE(CInstallActions::InstallGpsDrivers(0));
    EXPECT_FALSE(fs::exists(SystemRule("vrlx0400")));
    // Every other driver was tried and installed.
    EXPECT_TRUE(fs::exists(SystemRule("vrlxusb")));
    EXPECT_TRUE(fs::exists(SystemRule("vrlx1200")));
    // sha256sum agrees that the file is damaged.
    const setuptest::Output sums = setuptest::Run({"sh", "-c", "cd '" + medium + "' && sha256sum -c SHA256SUMS"});
    EXPECT_NE(sums.status, 0);
    EXPECT_NE(sums.text.find("I386/vrlx0400.rules: FAILED"), std::string::npos) << sums.text;
}

TEST_F(SetupDrivers, OlderCopiesAreRemovedOnlyByTheirExactHeader) {
    const std::string folder = prefix + "/etc/udev/rules.d";
    fs::create_directories(folder);
    // Each of the four files differs in one respect: this one has the exact header line, the next
    // a trailing blank, the third a longer driver name, and the last the right header under
    // another extension.
    WriteFile(folder + "/99-old-gps.rules", "# Vorlix USB driver vrlxusb\nold\n");
    WriteFile(folder + "/98-blank.rules", "# Vorlix USB driver vrlxusb \n");
    WriteFile(folder + "/97-other.rules", "# Vorlix USB driver vrlxusb2\n");
    WriteFile(folder + "/96-old-gps.txt", "# Vorlix USB driver vrlxusb\n");
    CDriverInfo local(CDriverInfo::LocalFolder(), 1, true);
    // No install has run in this test, so the local folder is still empty; the row's driver name
    // is enough to find the copies.
    EXPECT_TRUE(CInstallActions::RemoveOemInfCopies(local.Entries()[0]));
    EXPECT_FALSE(fs::exists(folder + "/99-old-gps.rules"));
    for (const char* kept : {"/98-blank.rules", "/97-other.rules", "/96-old-gps.txt"}) {
        EXPECT_TRUE(fs::exists(folder + kept)) << kept;
    }
    // The result tells whether something was removed, so a second call with nothing left to match
    // returns false.
    EXPECT_FALSE(CInstallActions::RemoveOemInfCopies(local.Entries()[0]));

    // The install removes them only on the codes 6 to 10.
    WriteFile(folder + "/99-old-gps.rules", "# Vorlix USB driver vrlxusb\nold\n");
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    EXPECT_TRUE(fs::exists(folder + "/99-old-gps.rules"));
    // The facts are read anew by each install, so changing the version here is enough to reach the
    // branch that removes older copies.
    m_facts->version = CSystemVersion{2, 5, 1, 2};  // code 8
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    EXPECT_FALSE(fs::exists(folder + "/99-old-gps.rules"));
    // The installed rule belongs to the same driver as the copy just removed, so this makes sure
    // that it is in place afterwards.
    EXPECT_TRUE(fs::exists(SystemRule("vrlxusb")));
    // This code stops the install altogether instead of merely leaving out the removal.
    m_facts->version = CSystemVersion{1, 4, 10, 0};  // code 2
    EXPECT_FALSE(CInstallActions::InstallGpsDrivers(0));
}

// The uninstall of the drivers: the system rules still as the local copy
// has them go with the copy; a rule edited since, a link in a rule's place
// and other rules stay, and the prefix is as before the install.
TEST_F(SetupDrivers, RemovalTakesTheCopyAndItsUnchangedRules) {
    const std::string rules = prefix + "/etc/udev/rules.d";
    // Both folders are made before the listing is taken, so they count as the system's own and the
    // removal has to leave them.
    fs::create_directories(rules);
    fs::create_directories(prefix + "/var/lib");
    WriteFile(rules + "/70-other.rules", "# someone else's\n");
    // Lists relative path, type and size of each entry. Times are left out, because creating and
    // deleting files changes those of the folders even when the content ends up the same.
    const std::string before = setuptest::Run({"find", prefix, "-printf", "%P %y %s\n"}).text;
    EXPECT_FALSE(CInstallActions::RemoveDrivers());  // no local copy

    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    ASSERT_TRUE(CInstallActions::InstallAviationDrivers());
    // One appended line is enough to make the rule differ from the local copy, and that comparison
    // decides whether it may be deleted.
    const std::string edited = ReadFile(SystemRule("vrlx0200")) + "# edited\n";
    WriteFile(SystemRule("vrlx0200"), edited);
    fs::remove(SystemRule("vrlx0400"));
    // The link leads to the local copy itself, so reading through it would give identical bytes.
    // Only a look at the entry as a link tells it from an unchanged rule.
    fs::create_symlink(LocalCopy("vrlx0400"), SystemRule("vrlx0400"));
    // The two installs have already reloaded, so the count starts again for the removal.
    udev.reloads = 0;

    EXPECT_TRUE(CInstallActions::RemoveDrivers());
    // One reload covers the four rules taken away, unlike the install, which reloads for each
    // rule.
    EXPECT_EQ(udev.reloads, 1);
    EXPECT_EQ(ReadFile(SystemRule("vrlx0200")), edited);
    // The link's target went with the local copy, so the link dangles now and fs::exists would say
    // false although the link is still there.
    EXPECT_TRUE(fs::is_symlink(SystemRule("vrlx0400")));
    for (const char* driver : {"vrlxusb", "vrlx1200", "vrlx0300", "vrlx1300"}) {
        EXPECT_FALSE(fs::exists(SystemRule(driver))) << driver;
    }
    EXPECT_FALSE(fs::exists(prefix + "/var/lib/vorlix"));
    // The two rules that were rightly kept are taken out by hand, so that the listing can be
    // compared with the one from before the install.
    fs::remove(SystemRule("vrlx0200"));
    fs::remove(SystemRule("vrlx0400"));
    EXPECT_EQ(setuptest::Run({"find", prefix, "-printf", "%P %y %s\n"}).text, before);
    EXPECT_FALSE(CInstallActions::RemoveDrivers());
    // A removal that finds no local copy returns false and does not bother udev.
    EXPECT_EQ(udev.reloads, 1);

    // A link planted in place of an architecture folder is not followed.
    fs::create_directories(scratch.Path() + "/elsewhere");
    // The file has a driver's header and name, so following the link would make it look like part
    // of the local copy.
    WriteFile(scratch.Path() + "/elsewhere/vrlxusb.rules", "# Vorlix USB driver vrlxusb\n");
    fs::create_directories(prefix + "/var/lib/vorlix/USB_Drivers");
    fs::create_directory_symlink(scratch.Path() + "/elsewhere", prefix + "/var/lib/vorlix/USB_Drivers/I386");
    EXPECT_FALSE(CInstallActions::RemoveDrivers());
    EXPECT_TRUE(fs::exists(scratch.Path() + "/elsewhere/vrlxusb.rules"));
}

// Run as root, a folder of the local copy's that another user may write to,
// by its mode or by its access list (under a mode of 775 root:root), is
// not used: the drivers are not installed, and the folder is named.
TEST_F(SetupDrivers, RunAsRootALocalFolderOthersMayWriteToIsNotUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root judges the local copy's folders";
    }
    const std::string local = prefix + "/var/lib/vorlix";
    // A null acl means that the mode alone makes the case. In the second case setfacl widens the
    // mask for the named user, and stat then shows 775 although chmod set 755.
    const struct {
        const char* what;
        mode_t mode;
        const char* acl;
    } cases[] = {
        {"open to all", 0777, nullptr},
        {"another user's write in its access list", 0755, "u:nobody:rwx"},
    };
    for (const auto& c : cases) {
        fs::create_directories(local);
        // The mode is set in a step of its own because the umask trims the one a folder is created
        // with.
        ASSERT_EQ(::chmod(local.c_str(), c.mode), 0);
        if (c.acl != nullptr) {
            ASSERT_EQ(setuptest::Run({"setfacl", "-m", c.acl, local}).status, 0);
        }
        EXPECT_FALSE(CInstallActions::InstallGpsDrivers(0)) << c.what;
        // The text is compared in full, so it has to name the very folder that was refused and not
        // one above or below it.
        EXPECT_EQ(setuptext::Native(CInstallActions::LocalDriverFolderProblem()),
                  "the folder \"" + local + "\" is not root's alone")
            << c.what;
        // The folder is judged before anything is written, so a refused install leaves nothing
        // behind in it.
        EXPECT_TRUE(fs::is_empty(local)) << c.what;
        fs::remove_all(local);
    }
}

TEST_F(SetupDrivers, TestModeAsksTheQuestions) {
    win::RegKey_t software(win::GetLocalMachineKey(), L"SOFTWARE\\Vorlix");
    // The temporary object creates the key and is gone at once; the key stays in the registry, and
    // its being there is what turns test mode on.
    win::RegKey_t(software, L"TestModeKey");
    std::vector<std::wstring> asked;
    auto previous = CQuestionBox::Replace(std::make_unique<Questions_t>(&asked));
    // Nothing is installed or plugged in at this point, so each yes below comes from the question
    // box and not from a look at the system.
    EXPECT_TRUE(CInstallActions::AreAviationDriversCurrent());
    EXPECT_TRUE(CInstallActions::HasAviationDriverInterface());
    EXPECT_TRUE(CInstallActions::IsGpsUnitPresent());
    EXPECT_TRUE(CInstallActions::IsAviationProgrammerPresent());
    EXPECT_TRUE(CInstallActions::InstallGpsDrivers(0));
    EXPECT_TRUE(CInstallActions::InstallAviationDrivers());
    CQuestionBox::Replace(std::move(previous));
    // The key would otherwise stay for later tests of the same process, which share this registry.
    software.DeleteSubKey(L"TestModeKey");
    // The same text comes twice because AreAviationDriversCurrent and HasAviationDriverInterface
    // each ask it; no answer is remembered from one call to the next.
    EXPECT_EQ(asked, (std::vector<std::wstring>{
                         L"Are USB drivers at \\USB_Drivers current?", L"Are USB drivers at \\USB_Drivers current?",
                         L"Is GPS unit plugged in?", L"Is unit plugged in?", L"Did USB driver install succeed?",
                         L"Did USB aviation driver install succeed?"}));
    // In test mode both installs only asked, so not even the rules folder was created.
    EXPECT_FALSE(fs::exists(prefix + "/etc"));
}

TEST_F(SetupDrivers, UnitsAndDevicesPresent) {
    const devsim::ScopedDeviceFolder_t devices;
    EXPECT_FALSE(CInstallActions::IsGpsUnitPresent());
    EXPECT_FALSE(CInstallActions::IsAviationProgrammerPresent());
    gpssim::CreateUnit("unit", gpssim::DefaultUnit(), true);
    EXPECT_TRUE(CInstallActions::IsGpsUnitPresent());
    // No rules are installed in this test, so the unit in the device folder alone is enough for
    // this answer.
    EXPECT_TRUE(CInstallActions::HasGpsDriverInterface());
    setuptest::WriteFile((devices.GetPath() / "vrlx1300-3").string(), "type = card-programmer\n");
    EXPECT_TRUE(CInstallActions::IsAviationProgrammerPresent());

    PlugSysfsDevice("1-4", "f1e7", "0003", "GPS Unit");
    PlugSysfsDevice("2-1", "1d6b", "0002", "");
    // An interface folder has no idVendor or idProduct file and must not add a third name to the
    // list.
    fs::create_directories(scratch.Path() + "/sys/bus/usb/devices/1-4:1.0");  // an interface
    std::vector<std::wstring> names;
    EXPECT_TRUE(CInstallActions::ListDeviceNames(names));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"GPS Unit", L"Unknown Device"}));
    EXPECT_TRUE(CInstallActions::ListDevices());
    // A device tree that cannot be read gives false, which keeps it apart from a tree that was
    // read.
    m_facts->sysfsRoot = scratch.Path() + "/nothing";
    EXPECT_FALSE(CInstallActions::ListDevices());
}

// udev itself parses the installed rules: in a private mount namespace with
// the test's rules folder over /etc/udev/rules.d, "udevadm test" of a device
// reports no problem with them.
TEST_F(SetupDrivers, UdevParsesTheInstalledRules) {
    ASSERT_TRUE(CInstallActions::InstallGpsDrivers(0));
    ASSERT_TRUE(CInstallActions::InstallAviationDrivers());
    const std::string rules = prefix + "/etc/udev/rules.d";
    // Missing tools say nothing about the rules, so the test is skipped instead of failed.
    if (setuptest::Run({"sh", "-c", "command -v udevadm && command -v unshare"}).status != 0) {
        GTEST_SKIP() << "udevadm or unshare missing";
    }
    // The bind mount hides the machine's own folder behind the test's, and 2>&1 puts the messages
    // of udevadm into the captured text.
    const std::string script = "mount --bind '" + rules +
                               "' /etc/udev/rules.d && udevadm test --action=add /sys/devices/virtual/mem/null 2>&1";
    // Tries the namespace with a command that does nothing. A refusal here skips the test, so a
    // later failure must come from the mount or from udevadm.
    const setuptest::Output probe = setuptest::Run({"unshare", "--mount", "--propagation", "private", "true"});
    if (probe.status != 0) {
        GTEST_SKIP() << "mount namespaces are refused here";
    }
    const setuptest::Output test = setuptest::Run({"unshare", "--mount", "--propagation", "private", "sh", "-c", script});
    ASSERT_EQ(test.status, 0) << test.text;
    // Each file must first be seen to have been read; otherwise the search for problems below
    // would pass on output that never mentions the rules.
    for (const char* driver : {"vrlxusb", "vrlx0200", "vrlx0400", "vrlx1200", "vrlx0300", "vrlx1300"}) {
        const std::string name = std::string("60-vorlix-") + driver + ".rules";
        EXPECT_NE(test.text.find(name), std::string::npos) << name << " was not read:\n" << test.text;
    }
    // Rules from the system's other folders may cause messages too, so a problem word counts only
    // if its line names one of the files under test.
    for (const char* problem : {"Invalid", "invalid", "error", "Failed to parse", "unknown key"}) {
        std::size_t at = 0;
        while ((at = test.text.find(problem, at)) != std::string::npos) {
            // On the first line rfind finds no line break and returns npos, and adding 1 wraps
            // that to 0, the start of the text.
            const std::size_t begin = test.text.rfind('\n', at) + 1;
            // On a last line without a line break the length becomes larger than the rest of the
            // text, and substr cuts it to what is there.
            const std::string line = test.text.substr(begin, test.text.find('\n', at) - begin);
            EXPECT_EQ(line.find("60-vorlix-"), std::string::npos) << line;
            // Steps past the hit just handled; searching again from the same place would find it
            // forever.
            at += 1;
        }
    }
}

}  // namespace
