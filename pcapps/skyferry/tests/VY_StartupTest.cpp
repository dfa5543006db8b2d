// unity: alone (file-local names that another source of its target defines too)
// The start-up sequence and the command line, with the world outside the
// start-up played by recording services.

#include "AFX_InstanceChecker.h"
#include "AVN_AvtnDcp.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "IOU_Exception.h"
#include "VY_Application.h"
#include "VY_StartupSearch.h"
#include "DVX_Device.h"
#include "DVX_Finder.h"
#include "DVX_SerialSearchSettings.h"
#include "TUI_RecordingMessageBox.h"
#include "WIN_HostPath.h"
#include "WIN_Error.h"
#include "WIN_RegKey.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

namespace {

// ------------------------------------------------------------------ devices

class Device_t : public dvx::Device_t {
public:
    // alive points to a counter that belongs to the test: it goes up here and down in the
    // destructor, so it reads 0 once the counted devices are destroyed. Null means the device is
    // not counted. With fails set, only GetDataTypes() throws; the unit id can still be read.
    Device_t(dvx::DataTypes_t types, std::uint32_t unitId, int* alive = nullptr, bool fails = false)
        : m_types(std::move(types)), m_unitId(unitId), m_alive(alive), m_fails(fails) {
        if (m_alive != nullptr) {
            ++*m_alive;
        }
    }
    ~Device_t() override {
        if (m_alive != nullptr) {
            --*m_alive;
        }
    }
    const std::wstring& GetName() override { return m_name; }
    const dvx::DataTypes_t& GetDataTypes() override {
        if (m_fails) {
            // Plays a device that is listed but does not answer when asked for its data types.
            // FindDeviceOfUnit() has to get past this exception to reach the devices behind it.
            throw glo::CommunicationsError_t(__FILE__, __LINE__, L"no answer");
        }
        return m_types;
    }
    std::uint32_t GetUnitId() override { return m_unitId; }

private:
    std::wstring m_name = L"unit";
    dvx::DataTypes_t m_types;
    std::uint32_t m_unitId;
    int* m_alive;
    bool m_fails;
};

// ----------------------------------------------------------------- services

struct Fatal_t {
    // Names the ShowFatalError() overload that was called: "exception", "structured" or
    // "standard".
    std::string kind;
    std::wstring message;
    // For a glo::Exception_t this is the file the exception itself carries; for the other two
    // kinds it is the file the caller passes in. The failure tests use the difference to tell the
    // place of the throw from the place of the catch.
    std::string file;
};

// Calls are noted in calls in the order they come, so one list comparison checks both which steps
// ran and their order. GetFaultRecordPlace() leaves no entry, and ShowFatalError() writes to fatal
// instead, so neither shows up in the expected lists. The public flags and callbacks below are set
// by a test before Run().
class Services_t : public vy::StartupServicesIntf_t {
public:
    bool LoadLanguageLibrary() override {
        calls.push_back("language");
        return languageLoads;
    }
    void InstallFaultTranslator() override { calls.push_back("translator"); }
    void LogPendingFaults() override { calls.push_back("pending faults"); }
    bool IsErrorReporterSupported() override {
        calls.push_back("reporter?");
        return reporterSupported;
    }
    bool LaunchErrorReporter(int mode, const std::wstring& applicationName) override {
        // Mode and name become part of the entry, so an expected "reporter 1 Skyferry" checks both
        // arguments along with the position in the sequence.
        calls.push_back("reporter " + std::to_string(mode) + " " + glo::WideToNarrow(applicationName, glo::Utf8CodePage));
        return reporterStarts;
    }
    void DeleteDownloadedUpdate() override { calls.push_back("delete update"); }
    err::FaultRecordPlace_t GetFaultRecordPlace() override { return recordPlace; }
    bool HasCardWriteNote() override {
        calls.push_back("card note?");
        return cardNote;
    }
    void RemoveCardWriteNote() override {
        calls.push_back("card note gone");
        // The flag stands for the note itself, so a test can read after the start whether the note
        // is still there.
        cardNote = false;
    }
    void SearchDevices(dvx::DeviceList_t& devices) override {
        calls.push_back("search");
        if (addDevices) {
            addDevices(devices);
        }
    }
    void RunWizard(const glo::Optional_t<std::uint32_t>& preselectedUnitId) override {
        calls.push_back("wizard");
        // The entry and the preselection are stored before the callback runs, because a callback
        // that throws leaves this method at once. The entry "wizard" is therefore in the list in
        // the failure tests too.
        preselection = preselectedUnitId;
        if (wizard) {
            wizard();
        }
    }
    void CloseWizard() override { calls.push_back("close"); }
    void ReleaseWizard() override { calls.push_back("release"); }
    bool ShowMessage(const std::wstring& text) override {
        calls.push_back("message");
        messages.push_back(text);
        // The box is recorded even when the result is false. False tells the caller that nobody
        // saw it, and the start-up then keeps the card note.
        return !sessionEnds;
    }
    void ShowFatalError(const glo::Exception_t& failure) override {
        fatal.push_back({"exception", failure.GetMessage(), failure.GetFile()});
    }
    void ShowFatalError(const win::StructuredException_t& failure, const char* file, unsigned) override {
        fatal.push_back({"structured", failure.GetMessage(), file});
    }
    void ShowFatalError(const std::exception& failure, const char* file, unsigned) override {
        fatal.push_back({"standard", glo::NarrowToWide(failure.what(), glo::Utf8CodePage, true), file});
    }

    bool languageLoads = true;
    bool reporterSupported = false;
    bool reporterStarts = true;
    bool cardNote = false;
    bool sessionEnds = false;  // every box returns unseen
    // Left at its default, it causes no message, so tests that do not set it have no extra
    // "message" entry in calls.
    err::FaultRecordPlace_t recordPlace;
    // Without a callback the search finds nothing. A callback adds devices made with new and does
    // not delete them itself.
    std::function<void(dvx::DeviceList_t&)> addDevices;
    std::function<void()> wizard;

    std::vector<std::string> calls;
    std::vector<std::wstring> messages;
    std::vector<Fatal_t> fatal;
    glo::Optional_t<std::uint32_t> preselection;
};

// Each argument keeps its place, and an empty one stays an element of its own: {""} is a command
// line with one argument, not one without any.
std::vector<std::wstring> Wide(const std::vector<std::string>& arguments) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments) {
        wide.push_back(glo::NarrowToWide(argument, glo::Utf8CodePage, false));
    }
    return wide;
}

// Each test has a runtime folder of its own: the single-instance lock, once
// taken, stays with the process.
class Startup : public ::testing::Test {
protected:
    // Covers the first start of a test. A test that starts the program again must call
    // NewInstance() itself, or the new start meets the lock that the earlier one left in the
    // process and ends as a second instance.
    void SetUp() override { NewInstance(); }

    // A new runtime folder, and with it a new instance lock.
    static void NewInstance() {
        // Counts over the whole process, not per test, so two calls never give the same folder
        // name: a test that runs first gets its name with 1 at the end, and its next call gets 2.
        static int count = 0;
        // TMPDIR has to be set, since a path cannot be made from a null pointer; the test
        // environment sets it before the tests run.
        const std::filesystem::path folder =
            std::filesystem::path(std::getenv("TMPDIR")) / "run" /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + std::to_string(++count));
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }

    // Plays one whole start with an application object of its own. The object is gone when this
    // returns, so what the tests look at later is copied into the fixture first. The services are
    // not reset: entries of a second start are added behind those of the first unless the test
    // clears them.
    bool Run(const std::vector<std::string>& arguments) {
        vy::Application_t application(services, Wide(arguments));
        const bool result = application.InitInstance();
        commandLine = application.GetCommandLineInfo();
        endedInFatalError = application.EndedInFatalError();
        return result;
    }

    Services_t services;
    vy::CommandLineInfo_t commandLine;
    bool endedInFatalError = false;
};

// ------------------------------------------------------------- command line

enum class Outcome_t { Wizard, SearchAndWizard, Refused };

// An unset unitId means that the parser must not report one. The outcome is compared only as
// refused or not refused; what separates Wizard from SearchAndWizard in this table is whether
// there was any argument at all.
struct CommandLineCase_t {
    std::vector<std::string> arguments;
    Outcome_t outcome;
    glo::Optional_t<std::uint32_t> unitId;
    // Checked for refused lines too: {"/?", "/s"} asks for help and is still silent, so the parser
    // reads on after the switch that leads to the refusal.
    bool silent = false;
};

// Switches begin with "/" or "-", and the long names match in any case, but of the short ones only
// a small "s" means silent: "/S" is passed over like the unknown "/Verbose". A switch that is not
// known does no harm, while a plain word such as "plan.fpl" refuses the line.
TEST(CommandLine, FollowsTheGrammar) {
    using enum Outcome_t;
    // The number may have a blank or a plus in front and other characters behind: "12abc" gives
    // 12. 4294967296 is 2 to the power of 32, one more than 32 bits hold, and is refused. A switch
    // with no number after it leaves the id unset without a refusal. A second number refuses the
    // line but the first one stays, hence 5 in those rows. In {"/UsbUnitId", "/s"} the second word
    // fails as a number and yet counts as the silent switch.
    const std::vector<CommandLineCase_t> cases = {
        {{}, Wizard, {}},
        {{"/?"}, Refused, {}},
        {{"-?"}, Refused, {}},
        {{"/Help"}, Refused, {}},
        {{"-hELp"}, Refused, {}},
        {{"/s"}, SearchAndWizard, {}, true},
        {{"-SILENT"}, SearchAndWizard, {}, true},
        {{"/S"}, SearchAndWizard, {}, false},
        {{"/Verbose"}, SearchAndWizard, {}},
        {{"/"}, SearchAndWizard, {}},
        {{"/UsbUnitId", "3405691582"}, SearchAndWizard, 3405691582u},
        {{"-usbunitid", "+42"}, SearchAndWizard, 42u},
        {{"/USBUNITID", "12abc"}, SearchAndWizard, 12u},
        {{"/UsbUnitId", " 7"}, SearchAndWizard, 7u},
        {{"/s", "/UsbUnitId", "0"}, SearchAndWizard, 0u, true},
        {{"/UsbUnitId"}, SearchAndWizard, {}},
        {{"/UsbUnitId", "abc"}, Refused, {}},
        {{"/UsbUnitId", "-5"}, Refused, {}},
        {{"/UsbUnitId", "/s"}, Refused, {}, true},
        {{"/UsbUnitId", "5", "6"}, Refused, 5u},
        {{"/UsbUnitId", "5", "/UsbUnitId", "6"}, Refused, 5u},
        {{"/UsbUnitId", "4294967296"}, Refused, {}},
        {{"plan.fpl"}, Refused, {}},
        {{"/s", "plan.fpl"}, Refused, {}, true},
        {{""}, Refused, {}},
        {{"/?", "/s"}, Refused, {}, true},
    };
    for (const CommandLineCase_t& commandLine : cases) {
        std::string shown;
        for (const std::string& argument : commandLine.arguments) {
            shown += "[" + argument + "]";
        }
        SCOPED_TRACE(shown);
        vy::CommandLineInfo_t info;
        vy::ParseCommandLine(Wide(commandLine.arguments), info);
        EXPECT_EQ(info.AreParametersSeen(), !commandLine.arguments.empty());
        EXPECT_EQ(info.IsInvalid() || info.IsHelpRequested(), commandLine.outcome == Outcome_t::Refused);
        EXPECT_EQ(info.GetUnitId().IsSet(), commandLine.unitId.IsSet());
        // Get() is called only when both sides have a value; a mismatch has been reported by the
        // check above.
        if (info.GetUnitId().IsSet() && commandLine.unitId.IsSet()) {
            EXPECT_EQ(info.GetUnitId().Get(), commandLine.unitId.Get());
        }
        EXPECT_EQ(info.IsSilent(), commandLine.silent);
    }
}

TEST_F(Startup, TheCommandLineDecidesBetweenWizardSearchAndRefusal) {
    struct Case_t {
        std::vector<std::string> arguments;
        std::vector<std::string> calls;
    };
    // The steps that come before the command line is acted on. A refused line goes through them
    // too, so "/?" still deletes the downloaded update before its message appears.
    const std::vector<std::string> before = {"translator", "language",   "pending faults",
                                             "reporter?",  "card note?", "delete update"};
    // Copies the common steps and puts the tail behind them: with({"message"}) gives seven
    // entries, the six above and the message.
    const auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = before;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Case_t cases[] = {
        {{}, with({"wizard", "release"})},
        {{"/S"}, with({"search", "wizard", "release"})},
        {{"-UsbUnitId", "77"}, with({"search", "wizard", "release"})},
        {{"/?"}, with({"message"})},
        {{"flightplan.fpl"}, with({"message"})},
    };
    for (const Case_t& startup : cases) {
        NewInstance();
        services = Services_t();
        // InitInstance() returns false after a wizard that ran as well as after a refusal, so the
        // result cannot tell them apart; the recorded calls do.
        EXPECT_FALSE(Run(startup.arguments));
        EXPECT_EQ(services.calls, startup.calls);
        // Only the text is checked here. Whether there was a box at all is settled by the
        // "message" entry in the call list.
        if (services.messages.size() == 1) {
            EXPECT_EQ(services.messages[0], L"This application does not support the command line.");
        }
        EXPECT_THAT(services.fatal, IsEmpty());
    }
}

// --------------------------------------------------------- device search

TEST(StartupSearch, FindsTheFirstDeviceOfTheUnitThatReportsBothDataTypes) {
    // For unit 5 the first entry fits but fails to answer, the second lacks 24, the third belongs
    // to unit 6, and the fourth has both 9 and 24 among its types. The fifth would fit as well but
    // comes later, so the answer is devices[3]. For unit 7 there is no device, and the result is
    // null.
    dvx::DeviceList_t devices;
    devices.push_back(new Device_t({9, 24}, 5, nullptr, true));
    devices.push_back(new Device_t({9, 42}, 5));
    devices.push_back(new Device_t({9, 24}, 6));
    devices.push_back(new Device_t({1, 9, 24}, 5));
    devices.push_back(new Device_t({9, 24}, 5));

    EXPECT_EQ(vy::FindDeviceOfUnit(devices, 5), devices[3]);
    EXPECT_EQ(vy::FindDeviceOfUnit(devices, 6), devices[2]);
    EXPECT_EQ(vy::FindDeviceOfUnit(devices, 7), nullptr);
}

// A finder whose own folder cannot be made (a read-only home; here a file
// in its place, which holds for root too) finds nothing there, and the
// program's device search stays whole: no failure is told.
TEST(StartupSearch, AFindersFolderThatCannotBeMadeLeavesTheSearchWhole) {
    const std::filesystem::path folder = win::HostPath(win::GetMakerAppDataFolder(L"")) / "Devices";
    std::filesystem::remove_all(folder);
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before the search begins.
    std::ofstream(folder) << "not a folder";
    // Without the serial ports, whose search depends on the machine.
    win::RegValue_t<bool>& serial = dvx::SerialSearchSettings_t::Instance().DoSerial();
    // The setting is reached through a shared instance, so a changed value would stay for the
    // tests after this one in the same process. It is put back right after the search, before the
    // checks.
    const bool searchedSerial = serial.GetValue();
    serial.Set(false);
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::FindDevices(devices, box, false);
    serial.Set(searchedSerial);
    std::filesystem::remove(folder);
    // The texts are gathered instead of counted, so a failing check prints what the user would
    // have been told.
    std::vector<std::wstring> told;
    for (const tui::test::AskedBox_t& asked : box.GetAsked()) {
        told.push_back(asked.text);
    }
    EXPECT_THAT(told, IsEmpty());
}

TEST_F(Startup, TheDeviceTheUnitIdSelectsIsTheDeviceSelectionPagesPreselection) {
    int alive = 0;
    // Starts at a value the counter cannot reach, so a wizard that never ran does not pass for one
    // that ran with no devices left.
    int aliveWhenTheWizardRuns = -1;
    // The callbacks hold references to locals of this test but are kept in services, which
    // outlives them. They may run only while the test body does, that is, inside Run().
    services.addDevices = [&](dvx::DeviceList_t& devices) {
        devices.push_back(new Device_t({9, 24, 42}, 1234, &alive));
        devices.push_back(new Device_t({9, 24}, 99, &alive));
    };
    services.wizard = [&] { aliveWhenTheWizardRuns = alive; };
    Run({"/UsbUnitId", "99"});
    ASSERT_TRUE(services.preselection.IsSet());
    EXPECT_EQ(services.preselection.Get(), 99u);
    // Every device of the search, the selected one too, is gone before the
    // wizard opens.
    EXPECT_EQ(aliveWhenTheWizardRuns, 0);

    // addDevices is kept, so the next starts find the units 1234 and 99 again. Unit 100 matches
    // neither, and "/s" asks for a search without naming a unit; in both cases the wizard opens
    // without a preselection.
    NewInstance();
    services.calls.clear();
    services.preselection.Reset();
    Run({"/UsbUnitId", "100"});
    EXPECT_FALSE(services.preselection.IsSet());
    NewInstance();
    Run({"/s"});
    EXPECT_FALSE(services.preselection.IsSet());
}

// ------------------------------------------------------- start-up sequence

TEST_F(Startup, ASecondInstanceEndsSilently) {
    // Holds the lock while Run() plays the second instance. "/?" would bring up a message in a
    // first instance, so the empty message list also shows that the lock is checked before the
    // command line is answered. The language library is loaded before that check.
    const afx::InstanceChecker_t first(vy::InstanceMutexName);
    ASSERT_FALSE(first.IsAlreadyRunning());
    EXPECT_FALSE(Run({"/?"}));
    EXPECT_THAT(services.calls, ElementsAre("translator", "language"));
    EXPECT_THAT(services.messages, IsEmpty());
}

TEST_F(Startup, WithoutALanguageLibraryNothingElseHappens) {
    // The start ends without a message: a box would leave a "message" entry behind "language".
    services.languageLoads = false;
    EXPECT_FALSE(Run({}));
    EXPECT_THAT(services.calls, ElementsAre("translator", "language"));
    // The instance lock was never taken.
    const afx::InstanceChecker_t next(vy::InstanceMutexName);
    EXPECT_FALSE(next.IsAlreadyRunning());
}

TEST_F(Startup, TheErrorReporterStartsInModeOneAndItsFailureDoesNotStopTheWizard) {
    services.reporterSupported = true;
    Run({});
    EXPECT_THAT(services.calls, ElementsAre("translator", "language", "pending faults", "reporter?",
                                            "reporter 1 Skyferry", "card note?", "delete update", "wizard", "release"));

    NewInstance();
    services = Services_t();
    services.reporterSupported = true;
    // A reporter that does not start adds one message directly after the attempt; the later steps
    // follow in the same order as before.
    services.reporterStarts = false;
    Run({});
    EXPECT_THAT(services.calls, ElementsAre("translator", "language", "pending faults", "reporter?",
                                            "reporter 1 Skyferry", "message", "card note?", "delete update", "wizard",
                                            "release"));
    EXPECT_THAT(services.messages, ElementsAre(L"Skyferry cannot start the error reporting application.  Please "
                                               L"reinstall Skyferry."));
}

// A card write that an earlier run left unfinished with nobody told (the
// session ended during it): this start tells it, before the wizard, and
// takes the note away once its box was seen (the note itself:
// VY_DeviceSelectionTest.cpp). A box the session's end closed unseen leaves
// the note for the next start.
TEST_F(Startup, ACardWriteLeftUnfinishedIsToldBeforeTheWizardUntilItsBoxIsSeen) {
    services.cardNote = true;
    Run({});
    EXPECT_THAT(services.calls, ElementsAre("translator", "language", "pending faults", "reporter?", "card note?",
                                            "message", "card note gone", "delete update", "wizard", "release"));
    EXPECT_THAT(services.messages, ElementsAre(avn::DcpPlansErasedText));

    NewInstance();
    services = Services_t();
    services.cardNote = true;
    // ShowMessage() now returns false. "message" is still recorded, but "card note gone" must be
    // missing, and as only RemoveCardWriteNote() clears the flag, cardNote is still true at the
    // end. The wizard runs either way.
    services.sessionEnds = true;
    Run({});
    EXPECT_THAT(services.calls, ElementsAre("translator", "language", "pending faults", "reporter?", "card note?",
                                            "message", "delete update", "wizard", "release"));
    EXPECT_TRUE(services.cardNote);
}

// Records of crashes that their own folder could not take are told at every
// start, before anything else is: where they went instead, or that none
// could be kept (the recorder itself: ERR_FaultRecorderTest.cpp).
TEST_F(Startup, ARecordsFolderThatCannotTakeTheRecordsIsTold) {
    const std::wstring folder = L"/home/ann/.local/share/vorlix/FaultCourier/Skyferry/Pending/";
    struct Case_t {
        err::FaultRecordPlace_t place;
        std::vector<std::wstring> messages;
    };
    // The first place reports no error (0) and gives no message. The other two carry the same
    // error, told as "Permission denied", and differ in whether another folder took the records,
    // which decides the second half of the text.
    const Case_t cases[] = {
        {{folder, 0, L""}, {}},
        {{folder, 5, L"/tmp/Skyferry-faults-1000/"},
         {L"Skyferry cannot keep the records of its crashes in the folder \"" + folder +
          L"\": Permission denied. It keeps them in the folder \"/tmp/Skyferry-faults-1000/\" instead, which a "
          L"restart of the computer may empty. Please let the first folder be written to."}},
        {{folder, 5, L""},
         {L"Skyferry cannot keep the records of its crashes in the folder \"" + folder +
          L"\": Permission denied. Nor can it keep them anywhere else, so a crash would not be told the next time it "
          L"starts. Please let the folder be written to."}},
    };
    for (const Case_t& c : cases) {
        NewInstance();
        services = Services_t();
        // Set after the reset above, which would otherwise wipe it.
        services.recordPlace = c.place;
        Run({});
        EXPECT_EQ(services.messages, c.messages);
        // The message has to come between "language" and "pending faults": its text needs the
        // library, and it is told before the pending records are dealt with.
        if (!c.messages.empty()) {
            EXPECT_THAT(services.calls, ElementsAre("translator", "language", "message", "pending faults", "reporter?",
                                                    "card note?", "delete update", "wizard", "release"));
        }
    }
}

// ---------------------------------------------------------------- failures

TEST_F(Startup, FailuresThatLeaveTheWizardAreShownByKind) {
    struct Case_t {
        const char* what;
        // Runs as the wizard callback, so the exception leaves RunWizard() just as a failure
        // inside the real wizard would.
        std::function<void()> raise;
        std::vector<std::wstring> messages;
        std::string fatalKind;  // empty: no fatal-error dialog
        std::wstring fatalMessage;
        // True where the dialog must name the file of the catch, VY_Application.cpp; false where
        // it must name this file, in which the exception was thrown.
        bool fatalAtCatchSite = false;
        // False only for the orderly stop, after which the wizard is released without being closed
        // first.
        bool closed = true;
    };
    // Link failures and time-outs end in a plain message, as does a device that is not ready; none
    // of them opens the fatal-error dialog. A glo::CommunicationsError_t does open it, although it
    // is a device failure too. A thrown value of no known type, such as 42, is shown as an
    // "exception" with an empty message and the place of the catch.
    const Case_t cases[] = {
        {"a failure of the USB link", [] { throw iou::Exception_t(__FILE__, __LINE__, L"pipe broken"); },
         {L"There was a problem transferring your flight plan to the data card. Please try running Skyferry again."},
         "",
         L"",
         false,
         true},
        {"a time-out", [] { throw glo::Timeout_t(__FILE__, __LINE__); },
         {L"There was a problem transferring your flight plan to the data card. Please try running Skyferry again."},
         "",
         L"",
         false,
         true},
        {"a device that is not ready",
         [] { throw win::DeviceNotReadyError_t(__FILE__, __LINE__, L"/media/card", 21); },
         {L"Unable to access the device \"/media/card\", please verify that the device is connected and try "
          L"again."},
         "",
         L"",
         false,
         true},
        {"an orderly stop", [] { throw glo::Terminate_t(__FILE__, __LINE__); }, {}, "", L"", false, false},
        {"a fault", [] { throw win::StructuredException_t(__FILE__, __LINE__, 0xC0000094, false, 0, 0x1000); },
         {}, "structured", L"", true, true},
        {"a failed check", [] { throw glo::Assert_t(__FILE__, __LINE__); }, {}, "exception", L"", false, true},
        {"a device failure", [] { throw glo::CommunicationsError_t(__FILE__, __LINE__, L"gone"); }, {},
         "exception", L"gone", false, true},
        {"a standard exception", [] { throw std::runtime_error("out of luck"); }, {}, "standard",
         L"out of luck", true, true},
        {"anything else", [] { throw 42; }, {}, "exception", L"", true, true},
    };
    for (const Case_t& failure : cases) {
        SCOPED_TRACE(failure.what);
        NewInstance();
        services = Services_t();
        services.wizard = failure.raise;
        EXPECT_FALSE(Run({}));
        EXPECT_EQ(services.messages, failure.messages);
        // Stops the test on a wrong count, because fatal[0] is read below and does not exist in an
        // empty list.
        ASSERT_EQ(services.fatal.size(), failure.fatalKind.empty() ? 0u : 1u);
        EXPECT_EQ(endedInFatalError, !failure.fatalKind.empty());
        if (!failure.fatalKind.empty()) {
            EXPECT_EQ(services.fatal[0].kind, failure.fatalKind);
            // The message of a structured exception is not compared; the table leaves it empty for
            // that row.
            if (failure.fatalKind != "structured") {
                EXPECT_EQ(services.fatal[0].message, failure.fatalMessage);
            }
            EXPECT_THAT(services.fatal[0].file,
                        EndsWith(failure.fatalAtCatchSite ? "VY_Application.cpp" : "VY_StartupTest.cpp"));
        }
        // Takes the last two entries, or the last one for the orderly stop. A closed case without
        // a message has nine entries, six steps and then "wizard", "close", "release", so the tail
        // starts at index 7. Where a message is shown, it must come before "close" for the tail to
        // match.
        const std::vector<std::string> tail(services.calls.end() - (failure.closed ? 2 : 1), services.calls.end());
        const std::vector<std::string> expected =
            failure.closed ? std::vector<std::string>{"close", "release"} : std::vector<std::string>{"release"};
        EXPECT_EQ(tail, expected);
    }
}

TEST_F(Startup, AWizardThatRanToItsEndIsNotClosedAgain) {
    Run({});
    // Closing belongs to the failure path; after a normal end the wizard is only released.
    EXPECT_THAT(services.calls, ::testing::Not(::testing::Contains("close")));
}

// A settings file that cannot be read whole never stops the program: it is
// kept whole beside itself, the user is told once where, and the wizard runs
// with the default settings, or with every setting but those on the lines
// that could not be read, which are named.
TEST_F(Startup, AnUnreadableSettingsFileIsSetAsideAndTheWizardRuns) {
    const std::filesystem::path registry = std::getenv("VORLIX_REGISTRY_DIR");
    const std::filesystem::path hive = registry / "HKEY_CURRENT_USER.txt";
    // Builds the expected text. Without line numbers the whole file counted as unreadable and the
    // defaults apply; with them, only the lines named were left out.
    const auto told = [&](const std::filesystem::path& aside, const std::wstring& lines) -> std::wstring {
        if (lines.empty()) {
            return L"Skyferry could not read its settings file \"" + hive.wstring() +
                   L"\" and starts with its default settings. The file was kept as \"" + aside.wstring() + L"\".";
        }
        return L"Skyferry could not read some lines of its settings file \"" + hive.wstring() +
               L"\" and left them out (line numbers: " + lines + L"); it keeps every other setting. The file as it "
               L"was is kept as \"" + aside.wstring() + L"\".";
    };
    const std::string settings = "[Software\\Vorlix\\Skyferry\\Settings]\n";
    const std::pair<std::string, std::wstring> damaged[] = {
        {std::string("\0\x01garbage\xff", 10), L""},
        {"; Vorlix registry hive HKEY_CURRENT_USER, whole only with its last line \"; end of hive\"\n" + settings +
             "\"Port\"=dword:0000000A\n",
         L""},
        {settings + "\"LastDevice\"=binary:zz,01\n\"Port\"=dword:7\n\"Mode\"=sz:\"cut\n", L"2, 4"}};
    // Goes up with each damaged file, as the copies set aside earlier stay in the folder: the
    // three rounds expect the endings 1, 2 and 3.
    int number = 0;
    for (const auto& [text, lines] : damaged) {
        NewInstance();
        services = Services_t();
        // Written in binary and closed at the end of the statement, so the start finds exactly
        // these bytes.
        std::ofstream(hive, std::ios::binary) << text;
        Run({});
        const std::filesystem::path aside =
            registry / ("HKEY_CURRENT_USER.unreadable-" + std::to_string(++number) + ".txt");
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0], told(aside, lines));
        std::ifstream in(aside, std::ios::binary);
        // The copy must equal the damaged text byte for byte, including the zero byte and the
        // lines that were left out of the settings.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        EXPECT_THAT(services.calls, ::testing::Contains("wizard"));
        EXPECT_THAT(services.fatal, IsEmpty());
        EXPECT_FALSE(endedInFatalError);
    }
    std::uint32_t port = 0;
    win::GetProgramSettingsKey().QueryValue(L"Port", win::RegDword, &port, sizeof port);
    EXPECT_EQ(port, 7u);
    // Told once: the next start finds nothing to say.
    NewInstance();
    services = Services_t();
    Run({});
    EXPECT_THAT(services.messages, IsEmpty());
}

// Settings that cannot be saved end the program at its start with a plain
// message that names their folder and why, before the wizard runs.
TEST_F(Startup, SettingsThatCannotBeSavedAreToldWithTheirFolder) {
    const std::filesystem::path registry = std::getenv("VORLIX_REGISTRY_DIR");
    // A sibling of the folder, so the rename stays within one file system, where it moves the
    // folder in a single step.
    const std::filesystem::path kept = registry.string() + ".kept";
    std::filesystem::rename(registry, kept);
    // A plain file in the place of the folder makes saving fail whatever rights the user has; the
    // message then gives "Not a directory" as the reason.
    std::ofstream(registry) << "a file where the folder should be";
    Run({});
    // The folder is put back before the checks, so the tests that follow have their registry again
    // even when a check here fails.
    std::filesystem::remove(registry);
    std::filesystem::rename(kept, registry);
    EXPECT_THAT(services.messages,
                ElementsAre(L"Skyferry cannot save its settings in the folder \"" + registry.wstring() +
                            L"\": Not a directory. Please make room on the disk or let the folder be written to, then "
                            L"start Skyferry again."));
    EXPECT_THAT(services.calls, ::testing::Not(::testing::Contains("wizard")));
    EXPECT_THAT(services.fatal, IsEmpty());
}

}  // namespace
