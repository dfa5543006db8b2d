// unity: alone (file-local names that another source of its target defines too)
// The Palm handheld kind over a fake Palm desktop: its name and capability
// codes with and without a PDA status file, the unit id, the storage
// location pane and the receive from the track conduit's record file.
#include "DVX_ConnectionFinders.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Exception.h"
#include "DVX_Palm.h"
#include "PDASIM_PalmDesktop.h"
#include "PLM_Desktop.h"
#include "PLM_Exception.h"
#include "DIO_RemoteReference.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProxyProgressDlg.h"
#include "pc/DVX_PalmXferDialog.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "WIN_RegKey.h"

#include <QListWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The simulated desktop with one user, "Ann", whose registered conduits,
// card slots, track file setting and failures the tests change directly.
class FakeDesktop_t : public pdasim::PalmDesktop_t {
public:
    // The folder is cleared before Install, so nothing left by an earlier run shows up in the fake
    // desktop. The names given to AddUser and RegisterConduit are the ones StatusPath puts
    // together, so the three must change as one.
    explicit FakeDesktop_t(const fs::path& folder) : pdasim::PalmDesktop_t(folder) {
        fs::remove_all(folder);
        Install();
        AddUser({1, "Ann", "Ann"});
        RegisterConduit("ITST", "Status", "status.xml");
    }
    ~FakeDesktop_t() override { fs::remove_all(GetFolder()); }
    fs::path StatusPath() const { return GetHotSyncRoot() / "Ann" / "Status" / "status.xml"; }

    // Only the file name is compared, so missingLibrary holds a bare name such as InstAide.dll.
    // While it is empty, real library paths fall through to the simulated desktop's own answer.
    bool LoadsLibrary(const std::wstring& path) override {
        return fs::path(path).filename() != missingLibrary && pdasim::PalmDesktop_t::LoadsLibrary(path);
    }
    // Answers from the conduits set alone, not from what RegisterConduit stored, so a test
    // unregisters a conduit by assigning a smaller set. The result is 0 for a registered creator
    // and -3 for any other.
    std::int32_t CondMgrGetConduit(const char* creator) override { return conduits.count(creator) != 0 ? 0 : -3; }
    // A nonzero statusResult is returned before the buffer and size are touched. The status file
    // is then out of reach even if it exists on disk, so tests that write one set statusResult
    // back to 0.
    std::int32_t CondMgrGetConduitFolder(const char* creator, char* buffer, std::int32_t* size) override {
        return statusResult != 0 ? statusResult : pdasim::PalmDesktop_t::CondMgrGetConduitFolder(creator, buffer, size);
    }
    // Checks that the caller asks for the track conduit's file name, then copies trackFile into
    // the simulated settings at the moment of the query. A test can therefore change trackFile
    // after the handheld object is made and still have it take effect.
    std::int32_t UserDataGetSetting(std::uint32_t id, const char* conduit, const char* key, char* buffer,
                                    std::int32_t* size, const char* fallback) override {
        EXPECT_STREQ(conduit, "TrackConduit");
        EXPECT_STREQ(key, "FileName");
        if (settingResult != 0) {
            return settingResult;
        }
        SetSetting(id, conduit, key, fs::path(trackFile).string());
        return pdasim::PalmDesktop_t::UserDataGetSetting(id, conduit, key, buffer, size, fallback);
    }
    // Rebuilds the user's card slots from locations whenever the count is asked, so a changed list
    // shows only after a new count query. Slot numbers start at 1 in list order: Card B, Card A
    // become slots 1 and 2.
    std::int32_t UserDataGetSlotCount(std::uint32_t id, std::uint16_t* count) override {
        std::vector<pdasim::PalmSlot_t> cards;
        for (const std::wstring& location : locations) {
            cards.push_back({static_cast<std::uint32_t>(cards.size() + 1), "sdig", fs::path(location).string()});
        }
        SetSlots(id, cards);
        return pdasim::PalmDesktop_t::UserDataGetSlotCount(id, count);
    }

    std::wstring missingLibrary;
    std::set<std::string> conduits{"TTRK", "TFLT", "ITST", "rgnL"};
    std::vector<std::wstring> locations;
    std::wstring trackFile;
    std::int32_t settingResult = 0;
    std::int32_t statusResult = 0;
};

// Keeps the text of each message for the tests to compare, and fails the test if a message is not
// an OK box with the exclamation icon.
class RecordingMessageBox_t : public tui::MessageBoxIntf_t {
public:
    std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t) override {
        texts.push_back(text);
        EXPECT_EQ(type, tui::MbOk | tui::MbIconExclamation);
        return 1;
    }
    // Passes through Show, so messages that want no answer land in the same list and get the same
    // type check.
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
        Show(text, type, helpId);
    }
    std::vector<std::wstring> texts;
};

// Builds a status file around the given application elements. An empty display name leaves the
// whole element out rather than writing an empty one. The arguments are inserted without XML
// escaping, so they must already be valid markup. The unit id is above 2147483647, so it survives
// only in an unsigned 32-bit value.
std::string StatusXml(const std::string& displayName, const std::string& applications) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<PdaStatus xmlns=\"http://www.vorlix.com/xmlschemas/PdaStatus/v1\">"
           "<ProtocolCapabilities>" +
           applications +
           "</ProtocolCapabilities>"
           "<ProductData><ProductId>412</ProductId><SoftwareVersion>250</SoftwareVersion>"
           "<ProductDescription>iTrova Handheld</ProductDescription></ProductData><UnitId>3456789012</UnitId>" +
           (displayName.empty() ? std::string() : "<DisplayName>" + displayName + "</DisplayName>") +
           "</PdaStatus>\n";
}

// A900 gives 0, 5 and 23; A903 gives 9; A100 with a waypoint type 2 and 6;
// A301 with its track types 4 and 8.
const std::string Applications = "<Application Id=\"900\"/><Application Id=\"903\"/>"
                                 "<Application Id=\"100\"><Data Id=\"108\"/></Application>"
                                 "<Application Id=\"301\"><Data Id=\"312\"/><Data Id=\"302\"/></Application>";

// What the last send worker was given.
dvx::PalmXferJob_t lastJob;

std::uint32_t Queues(thr::UIThreadContext_t& context) {
    lastJob = *context.GetJob<dvx::PalmXferJob_t>();
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    dialog.ShowComplete();
    dialog.Close();
    return 0;
}

std::uint32_t GivesUp(thr::UIThreadContext_t& context) {
    tui::ProxyProgressDlg_t(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint())).Close();
    return 0;
}

// Installs the fake desktop and an empty stored card location for each test. The desktop hook and
// the worker procedure are process-wide, so both are undone in TearDown, while the desktop member
// they may reach still exists.
class DvxPalm : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("dvx-palm-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        plm::SetDesktop(&desktop);
        // The settings object is shared by the whole process, so a location stored by one test
        // would otherwise choose the card in the next.
        dvx::DeviceSettings_t::Instance().PalmLocation().Set(std::wstring());
    }
    void TearDown() override {
        dvx::SetPalmXferThreadProc(nullptr);
        plm::SetDesktop(nullptr);
        fs::remove_all(folder);
    }

    void WriteStatus(const std::string& xml) {
        fs::create_directories(desktop.StatusPath().parent_path());
        std::ofstream(desktop.StatusPath()) << xml;
    }

    // A record file of the database's fuzz seeds (waypoints, a route and a
    // track), cut short or changed at one offset when asked. Its header:
    // "CbRc", the file version (offset 4), record 'D' with the data version
    // (offset 11).
    static constexpr std::size_t Unchanged = ~std::size_t(0);
    // The byte is changed before the cut is made, so the offset is checked against the full seed,
    // not the shortened one. A cut of 0 keeps the whole file. The final path goes into the
    // desktop's trackFile, where the next settings query picks it up.
    void WriteTrackFile(std::size_t cut = 0, std::size_t at = Unchanged, std::uint8_t value = 0,
                        const char* seed = "file_109_102") {
        std::ifstream in(fs::path(SKYFERRY_RECORD_SEEDS) / seed, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A seed that cannot be opened reads as an empty string and stops here, and the offsets 0,
        // 4 and 11 used below stay in range. The assertion leaves only this helper: the calling
        // test goes on with the old trackFile.
        ASSERT_GT(bytes.size(), 40u);
        if (at != Unchanged) {
            bytes[at] = static_cast<char>(value);
        }
        if (cut != 0) {
            bytes.resize(cut);
        }
        const fs::path path = folder / "tracks.dat";
        std::ofstream(path, std::ios::binary) << bytes;
        desktop.trackFile = path.wstring();
    }

    fs::path folder;
    // Built before SetUp runs, in a folder apart from the test's own, so the clearing in SetUp
    // does not wipe the installed desktop. The process id keeps test runs that go on at the same
    // time apart.
    FakeDesktop_t desktop{fs::temp_directory_path() / ("dvx-palm-desktop-" + std::to_string(::getpid()))};
    RecordingMessageBox_t messages;
};

// With the conduit folder query failing, the codes come from the two registered conduits and the
// name from the default, iTrova, with the user in brackets.
TEST_F(DvxPalm, WithoutAStatusFileTheRegisteredConduitsGiveTheCodes) {
    desktop.statusResult = 2;
    desktop.conduits = {"TTRK", "rgnL"};
    dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    EXPECT_EQ(palm.GetName(), L"iTrova (Ann)");
    EXPECT_EQ(palm.GetUserName(), L"Ann");
    EXPECT_EQ(palm.GetDataTypes(), (dvx::DataTypes_t{0, 8, 16, 17}));

    // A damaged status file counts as none.
    WriteStatus("<PdaStatus");
    // The folder query has to succeed again here. With the failure still in place, the broken file
    // would not be reached and the check would prove nothing.
    desktop.statusResult = 0;
    dvx::Palm_t damaged(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    EXPECT_EQ(damaged.GetName(), L"iTrova (Ann)");
    EXPECT_EQ(damaged.GetDataTypes(), (dvx::DataTypes_t{0, 8, 16, 17}));
}

// A status file valid by its schema whose application lacks its data
// protocols is a damaged one: that user's handheld is one without a status
// file, and the finder lists every user.
TEST_F(DvxPalm, AStatusFileShortOfProtocolsIsDamagedAndEveryUserIsListed) {
    desktop.conduits = {"TTRK", "rgnL"};
    // The display name in this file is readable, yet the expected name is the default one: the
    // file is dropped as a whole, not just its applications.
    WriteStatus(StatusXml("Ann's Trova", "<Application Id=\"100\"/>"));
    dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    EXPECT_EQ(palm.GetName(), L"iTrova (Ann)");
    EXPECT_EQ(palm.GetDataTypes(), (dvx::DataTypes_t{0, 8, 16, 17}));

    desktop.AddUser({2, "Bob", "Bob"});
    const win::RegKey_t installed(win::GetLocalMachineKey(), L"Software\\Vorlix\\iTrova");
    dvx::DeviceList_t devices;
    dvx::PalmDeviceFinder_t().Find(devices, messages);
    // Stops the test if a user is missing from the list, since the lines below index both entries.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->GetName(), L"iTrova (Ann)");
    EXPECT_EQ(devices[1]->GetName(), L"iTrova (Bob)");
    EXPECT_TRUE(messages.texts.empty());
}

// The same applications are read under two sets of conduits. With all four registered, codes 8 and
// 9 are there; with only TFLT and rgnL they drop out, while 0, 2, 4, 5 and 6 stay.
TEST_F(DvxPalm, AStatusFileGivesNameAndCodesLessTheUnregisteredConduits) {
    WriteStatus(StatusXml("Ann's Trova", Applications));
    {
        dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
        EXPECT_EQ(palm.GetName(), L"Ann's Trova (Ann)");
        EXPECT_EQ(palm.GetDataTypes(), (dvx::DataTypes_t{0, 2, 4, 5, 6, 8, 9}));
        EXPECT_EQ(palm.GetUnitId(), 3456789012u);
    }
    desktop.conduits = {"TFLT", "rgnL"};
    WriteStatus(StatusXml("", Applications));
    dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    // Without a display name the default is used, not the file's product description, which reads
    // iTrova Handheld.
    EXPECT_EQ(palm.GetName(), L"iTrova (Ann)");
    EXPECT_EQ(palm.GetDataTypes(), (dvx::DataTypes_t{0, 2, 4, 5, 6}));
}

// One handheld object is queried under changing desktop states, which shows that the unit id is
// read when asked for and not kept from construction.
TEST_F(DvxPalm, MissingLibrariesAndUnitIdFailures) {
    desktop.missingLibrary = L"InstAide.dll";
    desktop.statusResult = 2;
    EXPECT_THROW(dvx::Palm_t(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages), plm::InstaideMissing_t);

    desktop.missingLibrary.clear();
    dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    try {
        palm.GetUnitId();
        ADD_FAILURE() << "no status file";
    } catch (const plm::Error_t& error) {
        // The library's result code 2 comes back in the text of the exception.
        EXPECT_EQ(error.GetMessage(), L"Error code: 2");
    }
    desktop.statusResult = 0;
    WriteStatus("<PdaStatus xmlns=\"http://www.vorlix.com/xmlschemas/PdaStatus/v1\"/>");
    try {
        palm.GetUnitId();
        ADD_FAILURE() << "an invalid status file";
    } catch (const plm::Exception_t&) {
        // This handler stands first so that a Palm layer exception fails the test, even if its
        // type would also match the handler below.
        ADD_FAILURE() << "the XML error is the unit's communication error";
    } catch (const glo::CommunicationsError_t& error) {
        EXPECT_FALSE(error.GetMessage().empty());
    }
}

// The stored location is matched without regard to case, and making the pane is what applies it.
// The desktop lists Card B before Card A, but the pane shows Internal Storage first and then the
// cards in sorted order, so the stored "card b" selects row 2.
TEST_F(DvxPalm, TheStorageLocationPane) {
    tui::test::EnsureApplication();
    desktop.statusResult = 2;
    desktop.locations = {L"Card B", L"Card A"};
    dvx::DeviceSettings_t::Instance().PalmLocation().Set(L"card b");
    dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    // No pane exists yet, so the stored card is not in effect.
    EXPECT_EQ(palm.GetStorageLocation(), L"Internal Storage");
    EXPECT_TRUE(palm.HasSettings({3, 24}));
    EXPECT_FALSE(palm.HasSettings({3, 4, 8}));
    // Type 3 alone has no settings, so asking for its pane is a caller's error and asserts rather
    // than giving back null. The true answer for 3 and 24 above therefore rests on 24.
    EXPECT_THROW(palm.CreateSettingsPane({3}, nullptr), glo::Assert_t);

    QWidget parent;
    QWidget* pane = palm.CreateSettingsPane({0}, &parent);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(palm.CreateSettingsPane({0}, &parent), pane);
    auto* list = pane->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Internal Storage");
    EXPECT_EQ(list->item(1)->text(), "Card A");
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(palm.GetStorageLocation(), L"Card B");
    // The setting now has the card's own spelling in place of the lower-case one stored at the
    // start.
    EXPECT_EQ(dvx::DeviceSettings_t::Instance().PalmLocation().GetValue(), L"Card B");

    // A stored location that is gone selects the first item.
    dvx::DeviceSettings_t::Instance().PalmLocation().Set(L"Gone");
    desktop.locations.clear();
    // A new object is needed because the first one keeps returning the pane it has already made,
    // with the old cards in it.
    dvx::Palm_t other(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    QWidget* otherPane = other.CreateSettingsPane({1}, &parent);
    auto* otherList = otherPane->findChild<QListWidget*>();
    ASSERT_EQ(otherList->count(), 1);
    EXPECT_EQ(otherList->currentRow(), 0);
    EXPECT_EQ(other.GetStorageLocation(), L"Internal Storage");
}

// Follows the job handed to the worker: first with no pane, then with the pane's choice, then with
// a worker that gives up, and last with a library gone.
TEST_F(DvxPalm, SendsThroughItsDialogToTheChosenLocation) {
    tui::test::EnsureApplication();
    desktop.statusResult = 2;
    desktop.locations = {L"Card"};
    dvx::DeviceSettings_t::Instance().PalmLocation().Set(L"CARD");
    dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    wdb::Database_t data(L"WPT", 10);

    dvx::SetPalmXferThreadProc(Queues);
    palm.Send(data, {0});
    EXPECT_EQ(lastJob.location, L"Internal Storage");  // no pane made
    EXPECT_EQ(lastJob.userName, L"Ann");
    // A copy of its own, for a worker that may outlive the send.
    ASSERT_NE(lastJob.database, nullptr);
    EXPECT_NE(lastJob.database.get(), &data);
    EXPECT_EQ(lastJob.direction, 0);
    EXPECT_EQ(lastJob.codes, (dvx::DataTypes_t{0}));
    EXPECT_FALSE(lastJob.tempPath.empty());
    EXPECT_FALSE(fs::exists(lastJob.tempPath));  // gone with the send

    QWidget parent;
    palm.CreateSettingsPane({0}, &parent);
    palm.Send(data, {0});
    // Making the pane turned the stored CARD into the current location, with the spelling the slot
    // has.
    EXPECT_EQ(lastJob.location, L"Card");

    dvx::SetPalmXferThreadProc(GivesUp);
    EXPECT_THROW(palm.Send(data, {0}), dvx::IncompleteTransfer_t);
    // The handheld was made while this library was present, so the exception shows that Send
    // checks for it again.
    desktop.missingLibrary = L"CondMgr.dll";
    EXPECT_THROW(palm.Send(data, {0}), plm::PalmMissing_t);
}

// The track file is written after the handheld object is made, so its name must be looked up at
// the receive.
TEST_F(DvxPalm, ReceivesTheTrackConduitsFile) {
    desktop.statusResult = 2;
    dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
    WriteTrackFile();
    std::unique_ptr<wdb::Database_t> first(palm.Receive({4}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTracks().size(), 1u);
    EXPECT_FALSE(first->GetWaypoints().empty());
    // The caller owns each result: a second receive leaves the first alone.
    std::unique_ptr<wdb::Database_t> second(palm.Receive({4}));
    EXPECT_EQ(first->GetTracks().size(), 1u);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(messages.texts.empty());
}

// Three tables pair a way of preparing the track file with the message it must give. Each case has
// to show exactly one message and also throw, so the caller does not mistake a refusal for an
// empty result.
TEST_F(DvxPalm, RefusedAndEmptyTrackFiles) {
    desktop.statusResult = 2;
    const std::wstring otherVersion =
        L"Skyferry cannot open this data because it was created for a different version of Skyferry.";
    const std::wstring noTracks = L"The selected device has no tracks on it.";
    const std::vector<std::pair<const char*, std::function<void()>>> otherVersions = {
        {"file version 103", [this] { WriteTrackFile(0, 4, 103); }},
        {"data version 110", [this] { WriteTrackFile(0, 11, 110); }},
        {"another magic", [this] { WriteTrackFile(0, 0, 'X'); }},
        {"a short header", [this] { WriteTrackFile(20); }},
    };
    // A failing settings query and a file that does not exist are told as a device without tracks,
    // the same as a valid file that holds only its header.
    const std::vector<std::pair<const char*, std::function<void()>>> empty = {
        {"no FileName", [this] { desktop.trackFile.clear(); }},
        {"a library error", [this] { desktop.settingResult = 5; }},
        {"a missing file", [this] { desktop.trackFile = (folder / "none.dat").wstring(); }},
        {"a header alone", [this] { WriteTrackFile(0, Unchanged, 0, "header_only"); }},
    };
    // Damage is told as the other readers tell it, never as no tracks.
    const std::wstring damagedText = L"There was a problem reading from the card.  Please try re-writing it.";
    // The first 200 bytes keep the header whole, so the version checks pass and the reading breaks
    // off in the records. The short header above, cut at 20 bytes, is told as another version
    // instead.
    const std::vector<std::pair<const char*, std::function<void()>>> damaged = {
        {"damaged records", [this] { WriteTrackFile(200); }},
    };
    for (const auto& [cases, message] :
         {std::make_pair(&otherVersions, otherVersion), std::make_pair(&empty, noTracks),
          std::make_pair(&damaged, damagedText)}) {
        for (const auto& [what, prepare] : *cases) {
            SCOPED_TRACE(what);
            // Reset before each case, since the library error case leaves it at 5 and the missing
            // file case after it would then pass without its path being looked at.
            desktop.settingResult = 0;
            messages.texts.clear();
            prepare();
            dvx::Palm_t palm(L"Ann", dvx::CapabilitiesFinderList_t::Get(), &messages);
            // The result goes into a unique pointer so that a receive that wrongly succeeds does
            // not leak its database.
            EXPECT_THROW(std::unique_ptr<wdb::Database_t>(palm.Receive({4})), dvx::IncompleteTransfer_t);
            EXPECT_EQ(messages.texts, (std::vector<std::wstring>{message}));
        }
    }
}

}  // namespace
