// unity: alone (file-local names that another source of its target defines too)
// The Symbian phone kind on the simulated phones of the PDA folder, with the
// phone's own transfer.

#include "DVX_CbxImage.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "TUI_TestApplication.h"
#include "DVX_StorageSamples.h"
#include "PDASIM_Phones.h"
#include "DVX_SymbianDevice.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "SYM_Exception.h"
#include "SYM_NokiaApi.h"
#include "THR_Progress.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_File.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

const std::string Gpx = "http://www.topografix.com/GPX/1/1";

class SymbianDevice : public ::testing::Test {
protected:
    SymbianDevice() : card(phones.AddPhone(L"phone-1", "")), abort(true, false) {}

    // The names the phone library records when it lists the phones.
    void Name(const std::wstring& serial, const std::string& name) {
        phones.AddPhone(serial, name);
        sym::NokiaApi_t::Instance().GetDevices();
    }

    void Describe(const std::string& model, const std::string& gpsFiles) {
        const std::string modelElement =
            model.empty() ? Model() : "<Model><PartNumber>006-B0123-00</PartNumber><SoftwareVersion>320</SoftwareVersion>"
                                      "<Description>" + model + "</Description></Model>";
        WriteFile(card / "Vorlix" / "VorlixDevice.xml",
                  Document(2, modelElement + Id("9") +
                                  MassStorage(DataType("GPSData", gpsFiles) +
                                              DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img",
                                                                                 "InputToUnit"})))));
    }

    pdasim::ScopedPhones_t phones;
    fs::path card;
    win::Event_t abort;
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
};

TEST_F(SymbianDevice, NameTypesAndCapacity) {
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    dvx::SymbianDevice_t phone(L"phone-1");
    Name(L"phone-1", "Ann's phone");
    EXPECT_EQ(phone.GetName(), L"Roamer Phone - Ann's phone");
    Name(L"phone-1", "");
    EXPECT_EQ(phone.GetName(), L"Roamer Phone");
    EXPECT_EQ(phone.GetUnitId(), 9u);
    EXPECT_FALSE(phone.HasSettings({0, 1}));
    const dvx::DataTypes_t types = phone.GetDataTypes();
    EXPECT_EQ(types.count(0), 1u);
    EXPECT_EQ(types.count(1), 1u);

    phones.SetFree(L"phone-1", 1000);
    EXPECT_EQ(phone.GetMapCapacity().Get(), 1000u);
    // The image on the phone is no room: a new one is written beside it.
    WriteFile(card / "Vorlix" / "gmapsupp.img", std::string(500, 'm'));
    EXPECT_EQ(phone.GetMapCapacity().Get(), 1000u);

    // Two phones keep their own names.
    fs::create_directories(phones.AddPhone(L"phone-2", "Other") / "Vorlix");
    fs::copy_file(card / "Vorlix" / "VorlixDevice.xml", pdasim::PhoneCard(L"phone-2") / "Vorlix" / "VorlixDevice.xml");
    Name(L"phone-2", "Other");
    dvx::SymbianDevice_t other(L"phone-2");
    const std::wstring& first = phone.GetName();
    other.GetName();
    EXPECT_EQ(first, L"Roamer Phone");
}

TEST_F(SymbianDevice, TheFinderTakesOnlyPhonesCarryingADescription) {
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    phones.AddPhone(L"phone-0", "Bare");
    dvx::DeviceList_t devices;
    dvx::SymbianDeviceFinder_t().Find(devices, box);
    ASSERT_EQ(devices.size(), 1u);
    auto* found = dynamic_cast<dvx::SymbianDevice_t*>(devices[0]);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetUnitId(), 9u);
    EXPECT_TRUE(box.GetAsked().empty());
}

// A description the schemas pass but the reader cannot bind (a processing
// instruction inside a value) leaves that phone out, and that phone alone.
TEST_F(SymbianDevice, ADamagedDescriptionLeavesOutThatPhoneAlone) {
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    for (const wchar_t* serial : {L"phone-2", L"phone-3"}) {
        fs::create_directories(phones.AddPhone(serial, "Other") / "Vorlix");
        fs::copy_file(card / "Vorlix" / "VorlixDevice.xml", pdasim::PhoneCard(serial) / "Vorlix" / "VorlixDevice.xml");
    }
    WriteFile(pdasim::PhoneCard(L"phone-2") / "Vorlix" / "VorlixDevice.xml",
              Document(2, Model() + "<Id><?edited?>9</Id>" + MassStorage(DataType("GPSData", File({Gpx, "/GPX", "-"})))));
    dvx::DeviceList_t devices;
    dvx::SymbianDeviceFinder_t().Find(devices, box);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(dynamic_cast<dvx::SymbianDevice_t*>(devices[0])->GetUnitId(), 9u);
    EXPECT_EQ(dynamic_cast<dvx::SymbianDevice_t*>(devices[1])->GetUnitId(), 9u);
    EXPECT_TRUE(box.GetAsked().empty());
}

// A description larger than the reader takes is refused by its size, before
// any of it is copied off the phone (the copy here would fail); one of the
// largest size is copied.
TEST_F(SymbianDevice, AnOversizedDescriptionIsRefusedBeforeItIsCopied) {
    phones.SetFault(L"phone-1", "copy", "0x80000001");
    fs::create_directories(card / "Vorlix");
    WriteFile(card / "Vorlix" / "VorlixDevice.xml", "");
    for (const std::uint64_t size : {dvx::VorlixDeviceFileFactory_t::MaxDescriptionFileSize + 1,
                                     std::uint64_t{300} << 20, dvx::VorlixDeviceFileFactory_t::MaxDescriptionFileSize}) {
        SCOPED_TRACE(size);
        fs::resize_file(card / "Vorlix" / "VorlixDevice.xml", 0);
        fs::resize_file(card / "Vorlix" / "VorlixDevice.xml", size);
        if (size > dvx::VorlixDeviceFileFactory_t::MaxDescriptionFileSize) {
            EXPECT_THROW(dvx::SymbianDevice_t(L"phone-1"), dvx::InvalidVorlixDeviceFile_t);
        } else {
            EXPECT_THROW(dvx::SymbianDevice_t(L"phone-1"), sym::Exception_t);
        }
    }
}

// A description whose size the phone did not tell before the copy (the look
// found nothing; or a file that grew after the look) is copied no further
// than the reader takes: the copy stops once past that size, and the phone
// is refused for it. Files here may grow to 16 MiB and no further, so that a
// copy of the whole description would fail instead.
TEST_F(SymbianDevice, ADescriptionOfUnknownSizeIsCopiedNoFurtherThanTheReaderTakes) {
    fs::create_directories(card / "Vorlix");
    WriteFile(card / "Vorlix" / "VorlixDevice.xml", "");
    fs::resize_file(card / "Vorlix" / "VorlixDevice.xml", std::uint64_t{64} << 20);
    phones.SetFault(L"phone-1", "info", "0x80400004");  // not found
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit bounded{std::uint64_t{16} << 20, before.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bounded), 0);
    EXPECT_THROW(dvx::SymbianDevice_t(L"phone-1"), dvx::InvalidVorlixDeviceFile_t);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
}

TEST_F(SymbianDevice, WithoutADescriptionThePhoneIsNoDevice) {
    EXPECT_THROW(dvx::SymbianDevice_t(L"phone-1"), sym::Exception_t);
}

TEST_F(SymbianDevice, UserDataGoesBothWays) {
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    dvx::SymbianDevice_t phone(L"phone-1");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    phone.Send(source, {1, 4}, dialog, box, abort);
    EXPECT_TRUE(fs::exists(card / "Vorlix" / "GPX" / "Current.gpx"));
    const glo::AutoPtr_t<wdb::Database_t> back = phone.Receive({1, 4}, dialog, box, abort);
    EXPECT_EQ(Counts(*back), "3/0/1");
    EXPECT_TRUE(box.GetAsked().empty());

    // A card that refuses the data folder (a plain file in its place): told
    // as a failure of the phone, never as an internal error.
    fs::remove_all(card / "Vorlix" / "GPX");
    WriteFile(card / "Vorlix" / "GPX", "in the way");
    EXPECT_THROW(phone.Send(source, {1, 4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].type, tui::MbIconExclamation | tui::MbOk);
    fs::remove(card / "Vorlix" / "GPX");
    phone.Send(source, {1, 4}, dialog, box, abort);

    // No GPS data file on the phone: the kinds asked for, told.
    fs::remove(card / "Vorlix" / "GPX" / "Current.gpx");
    EXPECT_THROW(phone.Receive({1, 3, 4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 2u);
    EXPECT_EQ(box.GetAsked()[1].text, L"The selected device has no waypoints, routes, or tracks on it.");
}

TEST_F(SymbianDevice, TheDialogFormsRunTheTransferDialog) {
    tui::test::EnsureApplication();
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    dvx::SymbianDevice_t phone(L"phone-1");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    {
        User_t user(false);
        phone.Send(source, dvx::DataTypes_t{1, 3, 4});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
    }
    User_t user(false);
    const std::unique_ptr<wdb::Database_t> back(phone.Receive(dvx::DataTypes_t{1, 3, 4}));
    EXPECT_EQ(Counts(*back), "3/1/1");
    EXPECT_TRUE(user.messages.empty());
}

// A damaged map set image sent to the phone places no map list beside it;
// a receive from the phone then means no maps, whatever part of the image
// the disk reader found damaged, and the user data still comes.
TEST_F(SymbianDevice, ADamagedMapSetImageMeansNoMapsAndTheUserDataStillComes) {
    tui::test::EnsureApplication();
    // The map set image both ways.
    WriteFile(card / "Vorlix" / "VorlixDevice.xml",
              Document(2, Model() + Id("9") +
                              MassStorage(DataType("GPSData", File({Gpx, "/Vorlix/GPX", "Current"})) +
                                          DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img"})))));
    dvx::SymbianDevice_t phone(L"phone-1");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    {
        User_t user(false);
        phone.Send(source, dvx::DataTypes_t{1, 3, 4});
    }
    dvx::SymbianTransfer_t transfer(L"phone-1");
    const std::wstring imagePath = L"\\\\E:/Vorlix/gmapsupp.img";
    for (const fs::path& seed : DamagedImageSeeds()) {
        SCOPED_TRACE(seed.filename().string());
        {
            // The end of a map set send, as the transfer worker takes it.
            win::File_t image(seed.wstring(), win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                              win::FileShareRead);
            dvx::StorageProgress_t progress{0, dvx::StoragePhase_t::Initializing};
            transfer.SendFile(image, imagePath, progress, abort);
            EXPECT_NO_THROW(transfer.OnMapSetSent(image, imagePath, progress, abort));
        }
        EXPECT_FALSE(fs::exists(card / "Vorlix" / "CHARTBAY.CBX"));
        User_t user(false);
        const std::unique_ptr<wdb::Database_t> back(phone.Receive(dvx::DataTypes_t{0, 1, 3, 4}));
        EXPECT_EQ(Counts(*back), "3/1/1");
        EXPECT_TRUE(back->GetMaps().empty());
        EXPECT_TRUE(user.messages.empty());
    }
}

}  // namespace
