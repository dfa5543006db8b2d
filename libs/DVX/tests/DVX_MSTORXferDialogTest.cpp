// unity: alone (file-local names that another source of its target defines too)
// The mass-storage unit's dialog forms of send and receive, through the real
// transfer dialog on the offscreen platform over a folder offered as drive E.

#include "DVX_CbxImage.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "DVX_FolderDrive.h"
#include "DVX_StorageSamples.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixMassStorage.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

const std::string Gpx = "http://www.topografix.com/GPX/1/1";

class MSTORXferDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    std::unique_ptr<dvx::VorlixMassStorage_t> Unit(const std::string& identifier = Gpx) {
        const std::string body =
            Model() + Id("42") + "<DisplayName>Trail Stick</DisplayName>" +
            MassStorage(DataType("GPSData", File({identifier, "/Vorlix/GPX", "Current"})) +
                        DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img"})));
        FolderDrive_t::Write(drive.Root() / "Vorlix" / "VorlixDevice.xml", Document(2, body));
        dvx::VorlixDeviceFileFactory_t factory;
        return std::make_unique<dvx::VorlixMassStorage_t>(
            L"E:", L"STICK (E:)", (drive.Root() / "Vorlix" / "VorlixDevice.xml").wstring(), factory);
    }

    FolderDrive_t drive{std::uint64_t{1} << 30};
};

TEST_F(MSTORXferDialog, UserDataBothWaysThroughTheDialog) {
    const auto unit = Unit();
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    {
        User_t user(false);
        // Maps asked for without any map in the list are skipped.
        unit->Send(source, dvx::DataTypes_t{0, 1, 3, 4});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
        EXPECT_TRUE(user.messages.empty());
    }
    EXPECT_TRUE(fs::exists(drive.Root() / "Vorlix" / "GPX" / "Current.gpx"));
    EXPECT_FALSE(fs::exists(drive.Root() / "Vorlix" / "gmapsupp.img"));

    User_t user(false);
    // No map set image on the unit: silent, the user data still comes.
    const std::unique_ptr<wdb::Database_t> received(unit->Receive(dvx::DataTypes_t{0, 1, 3, 4}));
    EXPECT_EQ(Counts(*received), "3/1/1");
    EXPECT_TRUE(user.messages.empty());
}

// A damaged map set image on the unit means no maps, whatever part of it the
// disk reader finds damaged; the user data still comes, and nothing is told.
TEST_F(MSTORXferDialog, ADamagedMapSetImageMeansNoMapsAndTheUserDataStillComes) {
    const auto unit = Unit();
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    {
        User_t user(false);
        unit->Send(source, dvx::DataTypes_t{1, 3, 4});
    }
    const fs::path image = drive.Root() / "Vorlix" / "gmapsupp.img";
    for (const ImageDamage_t damage : {ImageDamage_t::EntryMarkedAsFolder, ImageDamage_t::HeaderYear1900}) {
        SCOPED_TRACE(static_cast<int>(damage));
        WriteImageWith(image, L"CHARTBAY.CBX", "map-management data");
        DamageImage(image, damage);
        User_t user(false);
        const std::unique_ptr<wdb::Database_t> received(unit->Receive(dvx::DataTypes_t{0, 1, 3, 4}));
        EXPECT_EQ(Counts(*received), "3/1/1");
        EXPECT_TRUE(received->GetMaps().empty());
        EXPECT_TRUE(user.messages.empty());
    }
}

TEST_F(MSTORXferDialog, NothingToReceiveIsToldAndIncomplete) {
    const auto unit = Unit();
    User_t user(false);
    EXPECT_THROW(unit->Receive(dvx::DataTypes_t{1, 4}), dvx::IncompleteTransfer_t);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0], "The selected device has no waypoints or tracks on it.");
}

// A unit whose user data is the container: a damaged one is told, and no
// "no data" message follows it.
TEST_F(MSTORXferDialog, ADamagedContainerIsToldOnce) {
    const auto unit = Unit("ADM 1.1 Default");
    // The description names the file "Current.gpx" whatever its form.
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "GPX" / "Current.gpx", std::string(8192, 'x'));
    User_t user(false);
    EXPECT_THROW(unit->Receive(dvx::DataTypes_t{1, 3, 4}), dvx::IncompleteTransfer_t);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0], "There was a problem reading from the card.  Please try re-writing it.");
}

TEST_F(MSTORXferDialog, AnUnknownFormatIsACommunicationFailure) {
    const auto unit = Unit("urn:example:other");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    User_t user(false);
    EXPECT_THROW(unit->Send(source, dvx::DataTypes_t{4}), dvx::IncompleteTransfer_t);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0], "There was a problem communicating with the Vorlix device.\n\n");
    EXPECT_EQ(user.firstLine.toStdString(), "Trail Stick");
}

// A GPX file on the unit that is valid XML but no GPX document is that
// file's failure: the communication message, whose detail line names the
// file and why.
TEST_F(MSTORXferDialog, AGpxFileThatIsNoGpxDocumentIsToldByItsName) {
    const auto unit = Unit();
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "GPX" / "Current.gpx",
                         "<WaypointExtension xmlns=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\"/>");
    User_t user(false);
    EXPECT_THROW(unit->Receive(dvx::DataTypes_t{1, 3, 4}), dvx::IncompleteTransfer_t);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0], "There was a problem communicating with the Vorlix device.\n\n"
                                "GPX file E:/Vorlix/GPX/Current.gpx: its root element is in neither GPX namespace");
}

TEST_F(MSTORXferDialog, AnAbortedTransferIsIncomplete) {
    const auto unit = Unit();
    User_t user(true);
    EXPECT_THROW(unit->Receive(dvx::DataTypes_t{4}), dvx::IncompleteTransfer_t);
    EXPECT_EQ(user.title.toStdString(), "Receiving From...");
}

}  // namespace
