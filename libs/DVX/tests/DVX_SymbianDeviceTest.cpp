// The Symbian phone kind over a phone library that keeps the phone's files
// in a folder, and transfers over the same folder.

#include "DVX_DescriptionFiles.h"
#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "TUI_TestApplication.h"
#include "DVX_FileTransfer.h"
#include "DVX_StorageSamples.h"
#include "DVX_SymbianDevice.h"
#include "DVX_SymbianTransfer.h"
#include "SYM_Exception.h"
#include "SYM_NokiaApi.h"
#include "THR_Progress.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

const std::string Gpx = "http://www.topografix.com/GPX/1/1";

// The phone "\\E:" is a folder; its paths take "\" or "/".
class FolderPhones_t : public sym::NokiaApi_t {
public:
    explicit FolderPhones_t(fs::path root) : m_root(std::move(root)) { Install(this); }
    ~FolderPhones_t() override { Install(nullptr); }

    std::wstring GetRootPath(const std::wstring&) override { return L"\\\\E:"; }
    std::wstring GetPhoneName(const std::wstring& phoneId) override {
        const auto found = names.find(phoneId);
        return found == names.end() ? L"Roamly XT" : found->second;
    }
    void CopyToHost(const std::wstring&, const std::wstring& phonePath, const std::wstring& hostPath,
                    thr::Progress_t&, const win::Event_t&) override {
        const fs::path source = OnDisk(phonePath);
        if (!fs::exists(source)) {
            throw sym::Exception_t(__FILE__, __LINE__);
        }
        fs::copy_file(source, hostPath, fs::copy_options::overwrite_existing);
    }
    std::uint64_t GetFreeBytes(const std::wstring&) override { return free; }
    glo::Optional_t<std::uint64_t> GetFileSize(const std::wstring&, const std::wstring& phonePath) override {
        const fs::path file = OnDisk(phonePath);
        if (!fs::is_regular_file(file)) {
            return {};
        }
        return static_cast<std::uint64_t>(fs::file_size(file));
    }

    fs::path OnDisk(std::wstring phonePath) const {
        phonePath = phonePath.substr(4);  // "\\E:"
        for (wchar_t& c : phonePath) {
            if (c == L'\\') {
                c = L'/';
            }
        }
        return m_root / fs::path(phonePath).relative_path();
    }

    std::map<std::wstring, std::wstring> names;
    std::uint64_t free = 1000;

private:
    fs::path m_root;
};

class SymbianDevice : public ::testing::Test {
protected:
    SymbianDevice() : folder(ScratchFolder()), phones(folder / "phone"), abort(true, false) {
        dvx::InstallSymbianTransferMaker([this](const std::wstring&) {
            return std::unique_ptr<dvx::MSTORTransferIntf_t>(
                new dvx::MSDTransfer_t((folder / "phone").wstring(), L"Phone"));
        });
    }
    ~SymbianDevice() override {
        dvx::InstallSymbianTransferMaker({});
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void Describe(const std::string& model, const std::string& gpsFiles) {
        const std::string modelElement =
            model.empty() ? Model() : "<Model><PartNumber>006-B0123-00</PartNumber><SoftwareVersion>320</SoftwareVersion>"
                                      "<Description>" + model + "</Description></Model>";
        WriteFile(folder / "phone" / "Vorlix" / "VorlixDevice.xml",
                  Document(2, modelElement + Id("9") +
                                  MassStorage(DataType("GPSData", gpsFiles) +
                                              DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img",
                                                                                 "InputToUnit"})))));
    }

    fs::path folder;
    FolderPhones_t phones;
    win::Event_t abort;
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
};

TEST_F(SymbianDevice, NameTypesAndCapacity) {
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    dvx::SymbianDevice_t phone(L"phone-1");
    EXPECT_EQ(phone.GetName(), L"Roamer Phone - Roamly XT");
    phones.names[L"phone-1"] = L"";
    EXPECT_EQ(phone.GetName(), L"Roamer Phone");
    EXPECT_EQ(phone.GetUnitId(), 9u);
    EXPECT_FALSE(phone.HasSettings({0, 1}));
    const dvx::DataTypes_t types = phone.GetDataTypes();
    EXPECT_EQ(types.count(0), 1u);
    EXPECT_EQ(types.count(1), 1u);

    EXPECT_EQ(phone.GetMapCapacity().Get(), 1000u);
    WriteFile(folder / "phone" / "Vorlix" / "gmapsupp.img", std::string(500, 'm'));
    EXPECT_EQ(phone.GetMapCapacity().Get(), 1500u);

    // Two phones keep their own names.
    phones.names[L"phone-2"] = L"Other";
    dvx::SymbianDevice_t other(L"phone-2");
    const std::wstring& first = phone.GetName();
    other.GetName();
    EXPECT_EQ(first, L"Roamer Phone");
}

TEST_F(SymbianDevice, WithoutADescriptionThePhoneIsNoDevice) {
    EXPECT_THROW(dvx::SymbianDevice_t(L"phone-1"), sym::Exception_t);
}

TEST_F(SymbianDevice, UserDataGoesBothWays) {
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    phones.free = 100000000;
    dvx::SymbianDevice_t phone(L"phone-1");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    phone.Send(source, {1, 4}, dialog, box, abort);
    EXPECT_TRUE(fs::exists(folder / "phone" / "Vorlix" / "GPX" / "Current.gpx"));
    const glo::AutoPtr_t<wdb::Database_t> back = phone.Receive({1, 4}, dialog, box, abort);
    EXPECT_EQ(Counts(*back), "3/0/1");
    EXPECT_TRUE(box.GetAsked().empty());

    // No GPS data file on the phone: the kinds asked for, told.
    fs::remove(folder / "phone" / "Vorlix" / "GPX" / "Current.gpx");
    EXPECT_THROW(phone.Receive({1, 3, 4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The selected device has no waypoints, routes, or tracks on it.");
}

TEST_F(SymbianDevice, TheDialogFormsRunTheTransferDialog) {
    tui::test::EnsureApplication();
    Describe("Roamer Phone", File({Gpx, "/Vorlix/GPX", "Current"}));
    phones.free = 100000000;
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

}  // namespace
