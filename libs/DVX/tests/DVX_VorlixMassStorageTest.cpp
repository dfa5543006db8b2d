// unity: alone (file-local names that another source of its target defines too)
// The mass-storage unit over a folder offered as drive E: its name, data
// types and map capacity from its description, and its synchronous GPX
// transfers with their failures.

#include "DVX_DescriptionFiles.h"
#include "DVX_FileTransfer.h"
#include "DVX_FolderDrive.h"
#include "DVX_StorageSamples.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixMassStorage.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Event.h"
#include "WDB_Database.h"
#include "impl/DVX_UnitFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

const std::string Gpx = "http://www.topografix.com/GPX/1/1";

bool ValidGpx(const fs::path& file) {
    const std::string command = std::string("xmllint --noout --nonet --schema '") + SKYFERRY_SCHEMA_DIR +
                                "/gpx11.xsd' '" + file.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class VorlixMassStorage : public ::testing::Test {
protected:
    VorlixMassStorage() : drive(std::uint64_t{50000000}) {}

    std::unique_ptr<dvx::VorlixMassStorage_t> Unit(const std::string& nameElement) {
        const std::string body =
            Model() + Id("42") + nameElement +
            MassStorage(DataType("GPSData", File({Gpx, "/Vorlix/GPX", "Current"})) +
                        DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img", "InputToUnit"})));
        FolderDrive_t::Write(drive.Root() / "Vorlix" / "VorlixDevice.xml", Document(2, body));
        dvx::VorlixDeviceFileFactory_t factory;
        return std::make_unique<dvx::VorlixMassStorage_t>(
            L"E:", L"STICK (E:)", (drive.Root() / "Vorlix" / "VorlixDevice.xml").wstring(), factory);
    }

    FolderDrive_t drive;
    tui::test::RecordingMessageBox_t box;
    dvx::TransferProgress_t progress{0, ioa::Phase_t::Initializing};
};

TEST_F(VorlixMassStorage, NameTypesAndCapacityComeFromTheDescription) {
    auto unit = Unit("<DisplayName>Trail Stick</DisplayName>");
    EXPECT_EQ(unit->GetName(), L"Trail Stick");
    EXPECT_EQ(unit->GetTransfer().GetBasePath(), L"Trail Stick");
    const dvx::DataTypes_t types = unit->GetDataTypes();
    for (const int type : {0, 1, 3, 4}) {
        EXPECT_EQ(types.count(type), 1u) << type;
    }
    EXPECT_EQ(unit->GetUnitId(), 42u);

    // A new map set is written beside the old one: the old one is no room.
    EXPECT_EQ(unit->GetMapCapacity().Get(), 50000000u);
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "gmapsupp.img", std::string(100000, 'm'));
    EXPECT_EQ(unit->GetMapCapacity().Get(), 50000000u);

    auto unnamed = Unit("<DisplayName></DisplayName>");
    EXPECT_EQ(unnamed->GetName(), L"STICK (E:)");
    EXPECT_EQ(unnamed->GetTransfer().GetBasePath(), L"STICK (E:)");
}

TEST_F(VorlixMassStorage, UserDataGoesBothWaysAsTheDescriptionsGpxFile) {
    auto unit = Unit("");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    unit->Send(source, {1, 3, 4}, NeverStop(), progress, box);
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::Complete);
    const fs::path gpx = drive.Root() / "Vorlix" / "GPX" / "Current.gpx";
    ASSERT_TRUE(fs::exists(gpx));
    EXPECT_TRUE(ValidGpx(gpx));

    wdb::Database_t back(L"WPT", 10);
    unit->Receive(back, {1, 4}, NeverStop(), progress, box);
    EXPECT_EQ(Counts(back), "3/0/1");
    EXPECT_TRUE(box.GetAsked().empty());

    // Nothing asked for: the unit is not touched.
    fs::remove(gpx);
    unit->Send(source, {0}, NeverStop(), progress, box);
    EXPECT_FALSE(fs::exists(gpx));
}

TEST_F(VorlixMassStorage, FailuresAreShownAndEndTheThread) {
    auto unit = Unit("");
    wdb::Database_t empty(L"WPT", 10);
    // No GPX file on the unit: the no-data message.
    EXPECT_THROW(unit->Receive(empty, {1, 3}, NeverStop(), progress, box), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The selected device has no waypoints or routes on it.");

    // A damaged GPX file is a communication failure; its detail line names
    // the file and why.
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "GPX" / "Current.gpx", "<gpx");
    EXPECT_THROW(unit->Receive(empty, {1}, NeverStop(), progress, box), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 2u);
    const std::wstring named =
        L"There was a problem communicating with the Vorlix device.\n\nGPX file E:/Vorlix/GPX/Current.gpx: ";
    EXPECT_EQ(box.GetAsked()[1].text.rfind(named, 0), 0u);
    EXPECT_GT(box.GetAsked()[1].text.size(), named.size());

    // A folder where the GPX file belongs is no GPX file.
    fs::remove(drive.Root() / "Vorlix" / "GPX" / "Current.gpx");
    fs::create_directories(drive.Root() / "Vorlix" / "GPX" / "Current.gpx");
    EXPECT_THROW(unit->Receive(empty, {1}, NeverStop(), progress, box), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 3u);
    EXPECT_EQ(box.GetAsked()[2].text, L"The selected device has no waypoints on it.");
    fs::remove(drive.Root() / "Vorlix" / "GPX" / "Current.gpx");

    // No room: the base path names the unit.
    drive.SetFreeBytes(10);
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    EXPECT_THROW(unit->Send(source, {1}, NeverStop(), progress, box), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 4u);
    EXPECT_EQ(box.GetAsked()[3].text,
              L"There is not enough free disk space on Roamer 300 (Unit ID 42).\nPlease free up some space and try "
              L"again.");
}

TEST_F(VorlixMassStorage, TheThreadFormsReportIntoTheirDialog) {
    auto unit = Unit("<DisplayName>Trail Stick</DisplayName>");
    tui::test::RecordingProgressDlg_t dialog;
    const win::Event_t abort(true, false);
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    unit->Send(source, {1, 3, 4}, dialog, box, abort);
    const glo::AutoPtr_t<wdb::Database_t> back = unit->Receive({1, 3, 4}, dialog, box, abort);
    EXPECT_EQ(Counts(*back), "3/1/1");
    EXPECT_TRUE(box.GetAsked().empty());

    fs::remove(drive.Root() / "Vorlix" / "GPX" / "Current.gpx");
    EXPECT_THROW(unit->Receive({4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The selected device has no tracks on it.");
    const auto calls = dialog.GetCalls();
    EXPECT_EQ(calls.back(), L"Close");
}

// The new GPX file is written beside the old one: it needs its room while
// the old one still takes its own.
TEST_F(VorlixMassStorage, TheNewGpxFileNeedsItsRoomBesideTheOldOne) {
    auto unit = Unit("");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    unit->Send(source, {1, 3, 4}, NeverStop(), progress, box);
    const fs::path gpx = drive.Root() / "Vorlix" / "GPX" / "Current.gpx";
    const std::string old = FolderDrive_t::Read(gpx);
    for (const std::uint64_t free : {std::uint64_t{old.size()}, std::uint64_t{old.size() - 1}}) {
        SCOPED_TRACE(free);
        drive.SetFreeBytes(free);
        const std::size_t asked = box.GetAsked().size();
        if (free < old.size()) {
            EXPECT_THROW(unit->Send(source, {1, 3, 4}, NeverStop(), progress, box), glo::ExitThread_t);
            ASSERT_EQ(box.GetAsked().size(), asked + 1);
            EXPECT_EQ(box.GetAsked().back().text.rfind(L"There is not enough free disk space on ", 0), 0u);
        } else {
            unit->Send(source, {1, 3, 4}, NeverStop(), progress, box);
            EXPECT_EQ(box.GetAsked().size(), asked);
        }
        EXPECT_EQ(FolderDrive_t::Read(gpx).size(), old.size());
    }
}

// A send killed midway leaves its partial file on the unit, taking room: the
// next send removes it before it measures the room it needs. A small file
// system of the test's own stands for the unit.
TEST_F(VorlixMassStorage, WhatAKilledSendLeftIsRemovedBeforeTheNextMeasuresTheRoom) {
    if (!drive.MountSmall("1m")) {
        GTEST_SKIP() << "a file system of the test's own needs root";
    }
    auto unit = Unit("");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    unit->Send(source, {1, 3, 4}, NeverStop(), progress, box);
    ASSERT_TRUE(box.GetAsked().empty());

    const std::wstring devicePath = unit->GetTransfer().MakeDevicePath(L"Vorlix/GPX/Current.gpx");
    KilledWhileWriting([&devicePath] {
        auto* target = new dvx::impl::UnitReplaceFile_t(dvx::impl::ParseUnitPath(L"E:", devicePath));
        const std::string chunk(65536, 'c');
        for (;;) {
            target->Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
        }
    });
    const fs::path gpx = drive.Root() / "Vorlix" / "GPX";
    ASSERT_EQ(std::distance(fs::directory_iterator(gpx), fs::directory_iterator()), 2);

    unit->Send(source, {1, 3, 4}, NeverStop(), progress, box);
    EXPECT_TRUE(box.GetAsked().empty()) << "the partial file took the room";
    EXPECT_EQ(std::distance(fs::directory_iterator(gpx), fs::directory_iterator()), 1);
}

// A stopped send ends quietly, the old file as it was and nothing beside it.
TEST_F(VorlixMassStorage, AStoppedSendLeavesTheOldFile) {
    auto unit = Unit("");
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "GPX" / "Current.gpx", "old");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    dvx::TransferProgress_t watched{0, ioa::Phase_t::Initializing};
    unit->SendGpsDataFile(source, {1}, StopWhen_t([] { return true; }), watched, box,
                          unit->GetTransfer().MakeDevicePath(L"Vorlix/GPX/Current.gpx"));
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "Vorlix" / "GPX" / "Current.gpx"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(drive.Root() / "Vorlix" / "GPX"), fs::directory_iterator()), 1);
}

// A stop that meets the copy itself is a stop too: neither form of the send
// reaches the complete phase, and the old file stays.
TEST_F(VorlixMassStorage, AStopDuringTheCopyNeverCompletesTheSend) {
    auto unit = Unit("");
    const fs::path gpx = drive.Root() / "Vorlix" / "GPX";
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    for (const bool withDialog : {false, true}) {
        SCOPED_TRACE(withDialog ? "dialog form" : "cancel functor form");
        FolderDrive_t::Write(gpx / "Current.gpx", "old");
        if (withDialog) {
            tui::test::RecordingProgressDlg_t dialog;
            const win::Event_t abort(true, true);  // the dialog's stop, set before the copy starts
            unit->Send(source, {1}, dialog, box, abort);
            for (const std::wstring& call : dialog.GetCalls()) {
                EXPECT_NE(call, L"ShowComplete");
            }
        } else {
            // Stopped once the new file is being written beside the old one;
            // a stop asked for stays asked for.
            auto stopped = std::make_shared<bool>(false);
            const StopWhen_t stop([&gpx, stopped] {
                for (const auto& entry : fs::directory_iterator(gpx)) {
                    *stopped = *stopped || entry.path().extension() == ".part";
                }
                return *stopped;
            });
            dvx::TransferProgress_t watched{0, ioa::Phase_t::Initializing};
            unit->SendGpsDataFile(source, {1}, stop, watched, box,
                                  unit->GetTransfer().MakeDevicePath(L"Vorlix/GPX/Current.gpx"));
            EXPECT_EQ(watched.GetPhase(), ioa::Phase_t::UserDataTransfer);
        }
        EXPECT_TRUE(box.GetAsked().empty());
        EXPECT_EQ(FolderDrive_t::Read(gpx / "Current.gpx"), "old");
    }
}

// The dialog of a send that is stopped just as its bar is full: the copy's
// last chunk is written, the new file not yet in the old one's place.
class StopAtFullBar_t : public tui::test::RecordingProgressDlg_t {
public:
    explicit StopAtFullBar_t(win::Event_t& stop) : m_stop(stop) {}
    void SetPosition(std::uint32_t position) override {
        tui::test::RecordingProgressDlg_t::SetPosition(position);
        if (position == 100) {
            m_stop.Set();
        }
    }

private:
    win::Event_t& m_stop;
};

// A stop that comes once the copy has written its last chunk is no stop of
// the send: the new file takes the old one's place, and both forms tell the
// send as complete.
TEST_F(VorlixMassStorage, AStopAfterTheLastChunkIsACompletedSend) {
    auto unit = Unit("");
    const fs::path gpx = drive.Root() / "Vorlix" / "GPX" / "Current.gpx";
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);

    FolderDrive_t::Write(gpx, "old");
    const StopWhen_t stop([&gpx] { return FolderDrive_t::Read(gpx) != "old"; });
    dvx::TransferProgress_t watched{0, ioa::Phase_t::Initializing};
    unit->SendGpsDataFile(source, {1}, stop, watched, box,
                          unit->GetTransfer().MakeDevicePath(L"Vorlix/GPX/Current.gpx"));
    EXPECT_EQ(watched.GetPhase(), ioa::Phase_t::Complete);
    EXPECT_TRUE(ValidGpx(gpx));

    FolderDrive_t::Write(gpx, "old");
    win::Event_t abort(true, false);
    StopAtFullBar_t dialog(abort);
    unit->Send(source, {1}, dialog, box, abort);
    ASSERT_TRUE(abort.Wait(0));
    const auto calls = dialog.GetCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"ShowComplete"), calls.end());
    EXPECT_TRUE(ValidGpx(gpx));
    EXPECT_TRUE(box.GetAsked().empty());
}

}  // namespace
