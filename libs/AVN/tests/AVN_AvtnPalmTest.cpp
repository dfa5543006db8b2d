// unity: alone (file-local names that another source of its target defines too)
// The Palm target on the simulated Palm desktop: its answers from the PDA
// status file (each file the tests write passes the schema checker as well),
// the failures it turns into its texts, and the region file it leaves in the
// region conduit's folder for the next HotSync.

#include "AVN_AvtnPalm.h"
#include "BIN_MemStream.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_Palm.h"
#include "FIL_FileError.h"
#include "GLO_Exception.h"
#include "IOA_AVDChannel.h"
#include "PDASIM_ScopedFolder.h"
#include "PLM_Exception.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Event.h"
#include "WIN_SyncProbe.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Default namespace of the files Status builds and also of the hand-written refused one, so that
// file is refused for its content and not for a foreign namespace.
const std::string Namespace = "http://www.vorlix.com/xmlschemas/PdaStatus/v1";

// "901:902,100:108": applications with their data ids.
std::string Applications(const std::string& list) {
    // Entries are parted by spaces and the data ids within one entry by commas: "100:108
    // 901:901,902" gives application 100 with data 108, then application 901 with data 901 and
    // 902.
    std::string xml;
    std::size_t at = 0;
    while (at < list.size()) {
        // For the last entry find returns npos, which min cuts down to the list's length; at then
        // becomes length + 1 and the loop ends.
        const std::size_t end = std::min(list.find(' ', at), list.size());
        const std::string item = list.substr(at, end - at);
        const std::size_t colon = item.find(':');
        xml += "<Application Id=\"" + item.substr(0, colon) + "\">";
        // An entry without a colon, such as "901", becomes an application with no Data element at
        // all.
        if (colon != std::string::npos) {
            std::size_t from = colon + 1;
            while (from <= item.size()) {
                const std::size_t comma = std::min(item.find(',', from), item.size());
                xml += "<Data Id=\"" + item.substr(from, comma - from) + "\"/>";
                from = comma + 1;
            }
        }
        xml += "</Application>";
        at = end + 1;
    }
    return xml;
}

// Only the applications, the navigation section and the TAWS sections vary. Product 412 and unit
// 3456789012 are fixed, and the expectations in the tests rest on them. That unit id is above
// 2147483647, so it survives only where it is read as an unsigned 32-bit number.
std::string Status(const std::string& applications, bool nav, const std::vector<std::string>& taws) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PdaStatus xmlns=\"" + Namespace +
                      "\"><ProtocolCapabilities><Link Id=\"1\"/>" + Applications(applications) +
                      "</ProtocolCapabilities><ProductData><ProductId>412</ProductId>"
                      "<SoftwareVersion>250</SoftwareVersion><ProductDescription>iTrova Handheld</ProductDescription>"
                      "</ProductData><UnitId>3456789012</UnitId>";
    if (nav) {
        // This section has a unit id of its own, 1, deliberately unlike the outer one, so a target
        // reading the wrong element shows up in the test.
        xml += "<NavDataParams><UnitId>1</UnitId><NavDataPartNumber>0A1B2C3D4E5F60</NavDataPartNumber>"
               "<PartNumberOffset>16</PartNumberOffset><DatabaseRegion>7</DatabaseRegion>"
               "<UnitIdOffset>32</UnitIdOffset></NavDataParams>";
    }
    // Regions are numbered from 33 in the order of the parts: two parts get 33 and 34.
    int region = 33;
    for (const std::string& part : taws) {
        xml += "<TawsParams><TawsPartNumber>" + part + "</TawsPartNumber><DatabaseRegion>" +
               std::to_string(region++) + "</DatabaseRegion></TawsParams>";
    }
    return xml + "</PdaStatus>\n";
}

// Records what a transfer reports while still passing each call on to the base class, so the
// transfer meets ordinary progress behaviour and a test can afterwards compare the exact phases
// and chunk sizes.
class Progress_t : public thr::PhasedProgress_t<ioa::Phase_t> {
public:
    Progress_t() : thr::PhasedProgress_t<ioa::Phase_t>(0, ioa::Phase_t{}) {}
    void SetPhase(ioa::Phase_t phase, std::uint32_t total) override {
        thr::PhasedProgress_t<ioa::Phase_t>::SetPhase(phase, total);
        phases.push_back({static_cast<int>(phase), total});
    }
    void Advance(std::uint32_t delta) override {
        thr::PhasedProgress_t<ioa::Phase_t>::Advance(delta);
        steps.push_back(delta);
    }
    std::vector<std::pair<int, std::uint32_t>> phases;
    std::vector<std::uint32_t> steps;
};

// Gives each test a simulated desktop of its own with one user and the two conduits. The folder
// names registered in SetUp must agree with StatusPath and RegionFolder, which build the same
// paths by hand.
class PalmTarget : public ::testing::Test {
protected:
    static constexpr const char* kUserFolder = "J\u00f3zefP";

    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        // The user's folder named beyond ASCII, as the desktop names it
        // after the user.
        Desktop().AddUser({5, "Ann Pilot", kUserFolder});
        Desktop().RegisterConduit("ITST", "Status", "PdaStatus.xml");
        Desktop().RegisterConduit("rgnL", "XferRegion", "");
        // Only the region folder is made here. The status folder is left to PutStatus, so a test
        // can begin with no status file present.
        fs::create_directories(RegionFolder());
    }

    pdasim::PalmDesktop_t& Desktop() { return m_scope.Desktop(); }
    fs::path StatusPath() { return Desktop().GetHotSyncRoot() / kUserFolder / "Status" / "PdaStatus.xml"; }
    fs::path RegionFolder() { return Desktop().GetHotSyncRoot() / kUserFolder / "XferRegion"; }

    // Writes the status file and holds it against the schema checker.
    void PutStatus(const std::string& xml) {
        fs::create_directories(StatusPath().parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the checker opens it. A second call replaces the earlier content.
        std::ofstream(StatusPath()) << xml;
        const std::string command = "xmllint --noout --schema " SKYFERRY_SCHEMA_DIR "/PdaStatus_v1.xsd '" +
                                    StatusPath().string() + "' >/dev/null 2>&1";
        // Any nonzero result counts, including the shell's when xmllint is not installed, so these
        // tests need that tool. Its output is discarded, hence the XML in the message.
        EXPECT_EQ(std::system(command.c_str()), 0) << xml;
    }

    // Turns a call into the text the user would see, or "(passed)". Only AvtnDeviceError_t is
    // caught; another exception type escapes and fails the test instead of being taken for a told
    // failure.
    static std::wstring Failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const avn::AvtnDeviceError_t& e) {
            EXPECT_EQ(e.GetStyle(), 48u);
            return e.GetMessage();
        }
        return L"(passed)";
    }

    // The announced size is separate from the data's length, so a test can announce more than the
    // stream holds (5001 of 5000) or less (10 of 2500).
    void Send(const Bytes& data, std::uint32_t region, std::uint32_t size) {
        bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
        m_target.Transfer(in, region, size, m_progress);
    }
    std::vector<std::string> RegionFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(RegionFolder())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared. Everything in the folder is listed, so a leftover temporary file would show as
        // well.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A file that is missing gives an empty result just like an empty one; check RegionFiles too
    // where the difference matters.
    Bytes FileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Members are built in this order and destroyed in reverse, so the desktop and the abort event
    // outlive the target that works with them. The target is built before SetUp adds the user, so
    // it has to look the user up when it is asked, not when it is made.
    pdasim::ScopedPalmDesktop_t m_scope;
    win::Event_t m_abort{true, false};
    avn::AvtnPalm_t m_target{L"Ann Pilot", m_abort};
    Progress_t m_progress;
};

TEST_F(PalmTarget, AnswersFromTheStatusFile) {
    // Application 901 stands second and 902 is its second data id, so a search that looked only at
    // the first entry would fail here.
    PutStatus(Status("100:108 901:901,902", true, {"123-ABC12", "ZZZ-00001"}));
    EXPECT_EQ(m_target.GetName(), L"iTrova");
    EXPECT_NO_THROW(m_target.CheckNavDataSupport());
    EXPECT_NO_THROW(m_target.CheckTawsSupport());
    EXPECT_EQ(m_target.GetProductId(), 412);
    EXPECT_EQ(m_target.GetUnitId(), 3456789012u);
    EXPECT_EQ(m_target.GetFinishText(), L"Press Finish to send the update to the Palm Desktop.");

    const ioa::UnitAVDInfo_t info = m_target.GetUnitAvdInfo();
    // The status file's own unit id, not the one of the navigation data.
    EXPECT_EQ(info.unitId, 3456789012u);
    EXPECT_EQ(info.unitIdOffset, 32u);
    EXPECT_EQ(info.partNumberOffset, 16u);
    // The 14 hexadecimal digits of the part number become seven bytes, two digits each.
    EXPECT_EQ(info.navDataPartNumber, (Bytes{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60}));
    EXPECT_EQ(info.databaseRegion, 7);
    EXPECT_EQ(info.transferKind, 1);

    const std::vector<avn::TawsDatabase_t> taws = m_target.GetTawsDatabases();
    ASSERT_EQ(taws.size(), 2u);
    EXPECT_EQ(taws[0].region, 33);
    EXPECT_EQ(taws[0].partNumber, L"123-ABC12");
    EXPECT_EQ(taws[1].region, 34);
    EXPECT_EQ(taws[1].partNumber, L"ZZZ-00001");
    EXPECT_EQ(taws[1].mark, 120);

    // Read anew each time: a HotSync in between changes the answers.
    PutStatus(Status("901", true, {}));
    // The same target passed this check above; an answer kept from the first file would pass
    // again.
    EXPECT_EQ(Failure([&] { m_target.CheckTawsSupport(); }), avn::PalmNotSupportedText);

    tui::test::RecordingProgressDlg_t dialog;
    m_target.GetCompletionMessage(dialog);
    EXPECT_EQ(dialog.GetCalls(),
              (std::vector<std::wstring>{L"SetTitle Transfer Complete - HotSync Required", L"SetItemText 5881 ",
                                         L"SetItemText 5882 The update was successfully sent.",
                                         L"SetItemText 5883 Please perform a HotSync to complete the iTrova update"}));
    win::Event_t other(true, false);
    glo::AutoPtr_t<avn::AvtnDevice_t> clone = m_target.Clone(other);
    // The cast to a reference throws if the clone is of another type, so this line checks both the
    // type and the user name carried over.
    EXPECT_EQ(dynamic_cast<avn::AvtnPalm_t&>(*clone).GetUserName(), L"Ann Pilot");
    thr::PhasedProgress_t<usb::Phase_t> cardProgress(0, usb::Phase_t{});
    // Writing a card image is an assertion on this target, not a device error with a text for the
    // user.
    EXPECT_THROW(m_target.WriteCardImage(L"card.img", other, cardProgress), glo::Assert_t);
}

TEST_F(PalmTarget, WhatTheHandheldSupports) {
    // The wording is pinned once here; the cases below compare against the constant and would not
    // notice a change to it.
    EXPECT_EQ(avn::PalmNotSupportedText,
              L"This iTrova does not appear to support aviation database updates.  Please HotSync and try again.");
    // Navigation data needs application 901 and the navigation section. TAWS needs 902 under the
    // first 901 and at least one TAWS part; 902 under application 100 or under a second 901 does
    // not count. Neither kind depends on the other's section.
    const struct {
        const char* what;
        std::string applications;
        bool nav;
        std::vector<std::string> taws;
        bool navPasses;
        bool tawsPasses;
    } cases[] = {
        {"901 with 902", "901:902", true, {"123-ABC12"}, true, true},
        {"no 901", "100:902", true, {"123-ABC12"}, false, false},
        {"902 without TAWS databases", "901:902", true, {}, true, false},
        {"902 only under a later 901", "901:901 901:902", true, {"123-ABC12"}, true, false},
        {"no navigation data", "901:902", false, {"123-ABC12"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutStatus(Status(c.applications, c.nav, c.taws));
        const std::wstring nav = c.navPasses ? L"(passed)" : avn::PalmNotSupportedText;
        const std::wstring taws = c.tawsPasses ? L"(passed)" : avn::PalmNotSupportedText;
        EXPECT_EQ(Failure([&] { m_target.CheckNavDataSupport(); }), nav);
        // The getters must refuse with the same text as the checks, so a caller that asks without
        // checking first gets no half-filled answer.
        EXPECT_EQ(Failure([&] { m_target.GetUnitAvdInfo(); }), nav);
        EXPECT_EQ(Failure([&] { m_target.CheckTawsSupport(); }), taws);
        EXPECT_EQ(Failure([&] { m_target.GetTawsDatabases(); }), taws);
    }
}

TEST_F(PalmTarget, AStatusFileThatCannotBeReadIsTheStatusFileError) {
    const std::wstring text = avn::PalmStatusFileErrorText;
    EXPECT_EQ(text, L"There was an error obtaining information about your iTrova. Please verify that the Status and "
                    L"XferRegion conduits are installed correctly and HotSync again.");
    // No file yet.
    EXPECT_EQ(Failure([&] { m_target.GetProductId(); }), text);
    // A file the schema refuses.
    fs::create_directories(StatusPath().parent_path());
    // Written directly, since PutStatus would fail the test on a file that breaks the schema.
    std::ofstream(StatusPath()) << "<PdaStatus xmlns=\"" + Namespace + "\"><UnitId>1</UnitId></PdaStatus>";
    EXPECT_EQ(Failure([&] { m_target.GetUnitId(); }), text);
    // A user the desktop does not know, and a failing library call.
    PutStatus(Status("901:902", true, {"123-ABC12"}));
    // The status file is valid again by now, so the unknown name is the only cause of this
    // failure.
    avn::AvtnPalm_t stranger(L"Nobody", m_abort);
    EXPECT_EQ(Failure([&] { stranger.CheckNavDataSupport(); }), text);
    Desktop().SetFault("condmgr.49", "-7");
    EXPECT_EQ(Failure([&] { m_target.CheckNavDataSupport(); }), text);
    Desktop().SetFault("condmgr.49", "");
    // A missing library is not the file's fault.
    Desktop().RemoveLibrary("InstAide.dll");
    // This has an exception type of its own, so it must not arrive as the status file text, which
    // would send the user after the wrong cause.
    EXPECT_THROW(m_target.CheckNavDataSupport(), plm::InstaideMissing_t);
}

TEST_F(PalmTarget, TheRegionFileWaitsInTheConduitFolder) {
    PutStatus(Status("901:902", true, {"123-ABC12"}));
    Bytes data(2500);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast keeps the low byte: index 36 gives 255 and index 37 gives 262, stored as 6.
        // Neighbouring bytes differ, so a lost or shifted byte shows.
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    Send(data, 33, 2500);
    EXPECT_EQ(m_progress.phases, (std::vector<std::pair<int, std::uint32_t>>{{12, 2500}}));
    // Data goes over in chunks of 1024 bytes with the rest last: 1024 + 1024 + 452 = 2500.
    EXPECT_EQ(m_progress.steps, (std::vector<std::uint32_t>{1024, 1024, 452}));
    EXPECT_EQ(RegionFiles(), std::vector<std::string>{"33.DAT"});
    EXPECT_EQ(FileBytes(RegionFolder() / "33.DAT"), data);

    // Size 0: the file is made and left empty.
    Send(data, 7, 0);
    EXPECT_EQ(RegionFiles(), (std::vector<std::string>{"33.DAT", "7.DAT"}));
    // The listing above has already shown that the file exists; an empty result alone would not
    // prove it.
    EXPECT_TRUE(FileBytes(RegionFolder() / "7.DAT").empty());

    // No conduit folder: the conduit manager's code.
    Desktop().SetFault("condmgr.49", "-13");
    try {
        Send(data, 40, 10);
        ADD_FAILURE();
    } catch (const plm::Error_t& e) {
        // Unlike in the status queries, where a failure of the same library call becomes the
        // status file text, a transfer passes the conduit manager's code on unchanged.
        EXPECT_EQ(e.GetCode(), -13);
    }
}

TEST_F(PalmTarget, AStoppedOrShortTransferLeavesNoHalfFile) {
    PutStatus(Status("901:902", true, {"123-ABC12"}));
    // Old and new content differ in both length and byte value, so any mixture of the two would be
    // seen.
    const Bytes old(100, 0x11);
    std::ofstream(RegionFolder() / "33.DAT", std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 100);
    const Bytes data(5000, 0x22);

    m_abort.Set();
    EXPECT_THROW(Send(data, 33, 5000), glo::Terminate_t);
    // Tested after the first chunk.
    EXPECT_EQ(m_progress.steps, std::vector<std::uint32_t>{1024});
    EXPECT_EQ(RegionFiles(), std::vector<std::string>{"33.DAT"});
    EXPECT_EQ(FileBytes(RegionFolder() / "33.DAT"), old);
    // The event stays set until it is reset; otherwise the next transfer would end in Terminate_t
    // and not in the file error wanted there.
    m_abort.Reset();

    // One byte more is announced than the stream holds, so the shortage appears only at the very
    // end, and the old file must still be untouched.
    EXPECT_THROW(Send(data, 33, 5001), fil::FileError_t);
    EXPECT_EQ(RegionFiles(), std::vector<std::string>{"33.DAT"});
    EXPECT_EQ(FileBytes(RegionFolder() / "33.DAT"), old);

    // A folder the file cannot be made in.
    fs::remove_all(RegionFolder());
    EXPECT_THROW(Send(data, 33, 10), fil::FileError_t);
}

// The region file is on the disk before it takes its name, and the name is
// too before the user is told to HotSync; a sync that fails keeps the old
// file and leaves nothing half made.
TEST_F(PalmTarget, TheRegionFileReachesTheDiskBeforeItReplacesTheOldOne) {
    PutStatus(Status("901:902", true, {"123-ABC12"}));
    const std::string place = fs::canonical(RegionFolder()).string();
    const Bytes old(100, 0x11);
    const Bytes data(1500, 0x22);
    for (const int failure : {0, EIO}) {
        SCOPED_TRACE(failure);
        // Written afresh in each pass, because the successful first pass has replaced it with the
        // new data.
        std::ofstream(RegionFolder() / "33.DAT", std::ios::binary)
            .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
        // Made after the old file is written, so that the recorded calls are those of the transfer
        // alone.
        win::test::SyncProbe_t probe;
        probe.FailSyncs(failure);
        if (failure == 0) {
            Send(data, 33, 1500);
            EXPECT_EQ(FileBytes(RegionFolder() / "33.DAT"), data);
        } else {
            EXPECT_THROW(Send(data, 33, 1500), fil::FileError_t);
            EXPECT_EQ(FileBytes(RegionFolder() / "33.DAT"), old);
        }
        // Syncing the file first keeps the name from pointing at content a power cut could lose;
        // syncing the folder afterwards makes the rename itself last. When the sync fails, the
        // attempt is still recorded, but no rename may follow it.
        const std::vector<std::string> expected =
            failure == 0 ? std::vector<std::string>{"file synced", "renamed over 33.DAT", "folder synced"}
                         : std::vector<std::string>{"file synced"};
        EXPECT_EQ(win::test::FolderSteps(probe.GetCalls(), place), expected);
        EXPECT_EQ(RegionFiles(), std::vector<std::string>{"33.DAT"});
    }
}

TEST_F(PalmTarget, TheFactoryMakesAPalmTargetForAHandheld) {
    PutStatus(Status("901:902", true, {"123-ABC12"}));
    dvx::Palm_t palm(L"Ann Pilot", dvx::CapabilitiesFinderList_t::Get());
    glo::AutoPtr_t<avn::AvtnDevice_t> target = avn::CreateAvtnDevice(palm, m_abort);
    // The cast gives null for another kind of target, and the assertion below then ends the test
    // before the pointer is used.
    auto* handheld = dynamic_cast<avn::AvtnPalm_t*>(target.GetUnchecked());
    ASSERT_NE(handheld, nullptr);
    // The name must come through from the chosen device, since the target finds the user's folders
    // by it.
    EXPECT_EQ(handheld->GetUserName(), L"Ann Pilot");
}

}  // namespace
