// The direct GPS data exchange of the Windows Mobile and Symbian kinds over a
// transfer that keeps the device's files in a folder and records when the
// device's program is told to import, export and finish.

#include "DVX_DescriptionFiles.h"
#include "DVX_FileTransfer.h"
#include "DVX_MSTORGpsData.h"
#include "DVX_StorageSamples.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

// Used as the identifier of a GPX file in the device description. It is compared as text.
const std::string Gpx = "http://www.topografix.com/GPX/1/1";

// The device as a folder; BeginTransfer and EndTransfer are the program
// starts, recorded.
class DeviceTransfer_t : public dvx::MSDTransfer_t {
public:
    explicit DeviceTransfer_t(const fs::path& folder) : dvx::MSDTransfer_t(folder.wstring(), L"Handheld") {}
    // Direction 0 means the device's program imports, that is, the host sends. Any other value is
    // recorded as an export.
    void BeginTransfer(dvx::VorlixDeviceFileIntf_t&, int direction) override {
        starts.push_back(direction == 0 ? "-entergpximport" : "-entergpxexport");
    }
    void EndTransfer() override { starts.push_back("-exitgpx"); }
    // Replaces one form of the send and passes it on to the base unless failSend is set. On a
    // DeviceTransfer_t itself, this declaration hides the base's other SendFile forms.
    void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                  const win::Event_t& cancel) override {
        if (failSend) {
            // A plain Exception_t, not a communications error, so that the exchange has to treat
            // it as unexpected.
            throw glo::Exception_t(__FILE__, __LINE__, L"unexpected");
        }
        dvx::MSDTransfer_t::SendFile(source, path, progress, cancel);
    }

    std::vector<std::string> starts;
    bool failSend = false;
};

class MSTORGpsData : public ::testing::Test {
protected:
    MSTORGpsData() : folder(ScratchFolder()), device(folder / "device"), transfer(device), abort(true, false) {
        fs::create_directories(device);
    }
    ~MSTORGpsData() override {
        // With an error code, a failed clean-up is ignored instead of being thrown out of a
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Writes the description as XML and lets the real factory read it. The file lies beside the
    // device folder, not in it, and each call overwrites the one before.
    glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> Description(const std::string& gpsFiles) {
        const fs::path file = folder / "VorlixDevice.xml";
        WriteFile(file, Document(2, Model() + Id("7") + MassStorage(DataType("GPSData", gpsFiles))));
        return dvx::VorlixDeviceFileFactory_t().Create(file.wstring());
    }

    // Every exchange of a test uses the same dialog, box and event, so messages add up over
    // several calls and a set abort stays set. The callback collects the failures reported as
    // unexpected and needs the fixture to be alive.
    dvx::GpsDataExchange_t Exchange(dvx::VorlixDeviceFileIntf_t& description) {
        return dvx::GpsDataExchange_t{transfer, description, dialog, box, abort, L"Handheld",
                                      [this](const glo::Exception_t& failure) { reported.push_back(failure.GetMessage()); }};
    }

    bool Closed() const {
        // Kept in a variable so that begin and end belong to the same list. The answer covers the
        // whole test so far, not just the last exchange.
        const auto calls = dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), L"Close") != calls.end();
    }

    // Members are built in this order: device is made from folder, and transfer from device.
    // Moving them would use a path before it exists.
    fs::path folder;
    fs::path device;
    DeviceTransfer_t transfer;
    win::Event_t abort;
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    std::vector<std::wstring> reported;
};

TEST_F(MSTORGpsData, TheFormatIsTheDescriptionsIdentifier) {
    struct Case_t {
        std::string identifiers;
        int format;
        const wchar_t* error;
    };
    // Identifiers are parted by '|', one file for each. GPX wins even when it stands second. With
    // none known, the message names the first, GPI0.0. The -1 is not compared, because those cases
    // throw.
    const Case_t cases[] = {
        {"ADM 1.1 Default|" + Gpx, 0, nullptr},
        {"ADM 1.1 Default", 1, nullptr},
        {"GPI0.0|ADM 1.2", -1, L"Unknown identifer: GPI0.0"},
        {"", -1, L"No identifier provided for GPS data transfer"},
    };
    for (const Case_t& c : cases) {
        std::string files;
        std::size_t start = 0;
        while (start < c.identifiers.size()) {
            // Without a further '|', find returns npos and min turns it into the length. For "ADM
            // 1.1 Default" end is 15 and start becomes 16, which ends the loop.
            const std::size_t end = std::min(c.identifiers.find('|', start), c.identifiers.size());
            files += File({c.identifiers.substr(start, end - start), "/Vorlix/GPX", "Temp"});
            start = end + 1;
        }
        // An empty list still gets a file entry, only without an identifier, so the error is about
        // the identifier and not about a missing file.
        const auto description = Description(files.empty() ? File({"", "/Vorlix/GPX", "Temp", "gpx", "InputToUnit"})
                                                            : files);
        if (c.error == nullptr) {
            EXPECT_EQ(dvx::GetGpsDataFormat(*description, 0), c.format) << c.identifiers;
        } else {
            try {
                dvx::GetGpsDataFormat(*description, 0);
                ADD_FAILURE() << c.identifiers;
            } catch (const glo::CommunicationsError_t& failure) {
                EXPECT_EQ(failure.GetMessage(), c.error);
            }
        }
    }
}

TEST_F(MSTORGpsData, GpxGoesToTheFirstPathAndComesBack) {
    // Both files carry the same identifier; the order in the description decides, and the folder
    // of the second is not even created.
    const auto description = Description(File({Gpx, "/Vorlix/GPX", "Current"}) + File({Gpx, "/Other", "Second"}));
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    dvx::SendGpsData(Exchange(*description), source, {1, 3});
    const fs::path sent = device / "Vorlix" / "GPX" / "Current.gpx";
    ASSERT_TRUE(fs::exists(sent));
    EXPECT_FALSE(fs::exists(device / "Other"));
    // Checks the sent file against the schema with the xmllint tool, without network access. Its
    // output is dropped, so a missing tool looks just like an invalid file: a result other than 0.
    EXPECT_EQ(std::system(("xmllint --noout --nonet --schema '" SKYFERRY_SCHEMA_DIR "/gpx11.xsd' '" + sent.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(transfer.starts, (std::vector<std::string>{"-entergpximport", "-exitgpx"}));

    wdb::Database_t back(L"WPT", 10);
    dvx::ReceiveGpsData(Exchange(*description), back, {1, 3});
    // Type 4 is not in the list, so the last count is 0; the container test below asks for it and
    // gets 3/1/1.
    EXPECT_EQ(Counts(back), "3/1/0");
    EXPECT_EQ(transfer.starts.back(), "-exitgpx");
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_TRUE(reported.empty());
}

// The ADM form carries the program's own container instead of an empty file.
TEST_F(MSTORGpsData, AdmGoesAsTheUserDataContainer) {
    const auto description = Description(File({"ADM 1.1 Default", "/Vorlix/ADM", "userdata", "adm"}));
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    dvx::SendGpsData(Exchange(*description), source, {1, 3, 4});
    ASSERT_TRUE(fs::exists(device / "Vorlix" / "ADM" / "userdata.adm"));
    EXPECT_GT(fs::file_size(device / "Vorlix" / "ADM" / "userdata.adm"), 0u);

    wdb::Database_t back(L"WPT", 10);
    dvx::ReceiveGpsData(Exchange(*description), back, {1, 3, 4});
    EXPECT_EQ(Counts(back), "3/1/1");
}

// A damaged container is told once: no "no data" message follows it.
TEST_F(MSTORGpsData, ADamagedContainerIsToldOnce) {
    const auto description = Description(File({"ADM 1.1 Default", "/Vorlix/ADM", "userdata", "adm"}));
    // 8192 bytes of 'x' put a file in the right place that cannot be read as a container.
    WriteFile(device / "Vorlix" / "ADM" / "userdata.adm", std::string(8192, 'x'));
    wdb::Database_t back(L"WPT", 10);
    EXPECT_THROW(dvx::ReceiveGpsData(Exchange(*description), back, {1, 3, 4}), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, win::ResourceText(5771));
}

TEST_F(MSTORGpsData, FailuresShowTheirMessageCloseTheDialogAndEndTheThread) {
    const auto description = Description(File({Gpx, "/Vorlix/GPX", "Current"}));
    wdb::Database_t empty(L"WPT", 10);
    // The device folder is still empty, so nothing arrives and the text for no data is shown.
    EXPECT_THROW(dvx::ReceiveGpsData(Exchange(*description), empty, {1, 4}), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The selected device has no waypoints or tracks on it.");

    // A damaged GPX file: its detail line names the file on the device and why.
    WriteFile(device / "Vorlix" / "GPX" / "Current.gpx", "not a gpx file");
    EXPECT_THROW(dvx::ReceiveGpsData(Exchange(*description), empty, {1}), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 2u);
    const std::wstring named = L"There was a problem communicating with the Vorlix device.\n\nGPX file " +
                               device.wstring() + L"/Vorlix/GPX/Current.gpx: ";
    EXPECT_EQ(box.GetAsked()[1].text.rfind(named, 0), 0u);
    EXPECT_GT(box.GetAsked()[1].text.size(), named.size());
    EXPECT_TRUE(Closed());
    // The device's program is told to finish even though reading the file failed.
    EXPECT_EQ(transfer.starts.back(), "-exitgpx");

    // Anything unexpected is reported, not passed off as success.
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    transfer.failSend = true;
    EXPECT_THROW(dvx::SendGpsData(Exchange(*description), source, {1}), glo::ExitThread_t);
    // The unexpected failure goes to the callback and not to the message box, whose count stays at
    // 2.
    EXPECT_EQ(reported, (std::vector<std::wstring>{L"unexpected"}));
    EXPECT_EQ(box.GetAsked().size(), 2u);

    // A stop ends the thread without a message.
    transfer.failSend = false;
    // Comes last because the event stays set. The send is made to work again first, so that the
    // stop alone can end this thread.
    abort.Set();
    EXPECT_THROW(dvx::SendGpsData(Exchange(*description), source, {1}), glo::ExitThread_t);
    EXPECT_EQ(box.GetAsked().size(), 2u);
    // A program start left without its end would show here as "-entergpximport".
    EXPECT_EQ(transfer.starts.back(), "-exitgpx");
}

}  // namespace
