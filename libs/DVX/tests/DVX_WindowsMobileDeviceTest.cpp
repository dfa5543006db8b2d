// unity: alone (file-local names that another source of its target defines too)
// The Windows Mobile kind over a remote file access that reads a folder in
// small pieces, and transfers over the same folder that record the PDA
// program's starts.

#include "DVX_DescriptionFiles.h"
#include "DVX_FileTransfer.h"
#include "DVX_StorageSamples.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WMDTransfer.h"
#include "DVX_WindowsMobileDevice.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "PPD_RemoteFiles.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

// Checks how a device object is built from its description and how its sends and receives run.
// FolderFiles_t stands in for the remote file access and Handheld_t for the transfer, both over
// one scratch folder, so what a test writes there is what the device finds. The fixture joins
// them: its maker builds a Handheld_t when a transfer is asked for, handing it the fixture's
// starts, deadline and free. A test therefore creates the device, sets those fields before Send or
// Receive, and afterwards looks at the recorded starts, names, dialog calls and messages.
const std::string Gpx = "http://www.topografix.com/GPX/1/1";

// Installs itself as the remote file access for as long as it lives. The files it opens hold a
// reference to its reads, so they must not outlive it.
class FolderFiles_t : public ppd::RemoteFiles_t {
public:
    explicit FolderFiles_t(fs::path root) : m_root(std::move(root)) { Install(this); }
    ~FolderFiles_t() override { Install(nullptr); }

    std::unique_ptr<ppd::RemoteFileIntf_t> OpenExisting(const std::wstring& path) override {
        class File_t : public ppd::RemoteFileIntf_t {
        public:
            File_t(const fs::path& path, std::vector<std::uint32_t>& reads) : m_in(path, std::ios::binary), m_reads(reads) {}
            // Logs the size asked for, not the size delivered. At the end of the file gcount gives
            // the short count, and then 0 once nothing is left.
            std::uint32_t Read(void* buffer, std::uint32_t count) override {
                m_reads.push_back(count);
                m_in.read(static_cast<char*>(buffer), count);
                return static_cast<std::uint32_t>(m_in.gcount());
            }
            void Close() override {}

        private:
            std::ifstream m_in;
            std::vector<std::uint32_t>& m_reads;
        };
        // relative_path drops the leading slash. Without that, joining an absolute path such as
        // /Vorlix/VorlixDevice.XML would discard m_root and look outside the scratch folder.
        const fs::path file = m_root / fs::path(path).relative_path();
        if (!fs::exists(file)) {
            throw ppd::Exception_t(__FILE__, __LINE__, L"Pocket PC");
        }
        return std::make_unique<File_t>(file, reads);
    }

    std::vector<std::uint32_t> reads;

private:
    fs::path m_root;
};

// The handheld's transfer as the interface has it: the exported file is
// waited for only while the PDA program runs, until it has bytes, the stop,
// or the deadline.
class Handheld_t : public dvx::MSDTransfer_t {
public:
    Handheld_t(const fs::path& root, std::vector<std::string>& starts, std::chrono::milliseconds deadline,
               glo::Optional_t<std::uint64_t> free)
        : dvx::MSDTransfer_t(root.wstring(), L"Handheld"),
          m_root(root),
          m_starts(starts),
          m_deadline(deadline),
          m_free(free) {}
    void BeginTransfer(dvx::VorlixDeviceFileIntf_t&, int direction) override {
        m_starts.push_back(direction == 0 ? "-entergpximport" : "-entergpxexport");
    }
    void EndTransfer() override { m_starts.push_back("-exitgpx"); }
    // A set m_free replaces the real figure, so a test can simulate a full handheld. Unset, the
    // base class answers.
    glo::Optional_t<std::uint64_t> GetFreeSpace(const std::wstring& path) override {
        return m_free.IsSet() ? m_free : dvx::MSDTransfer_t::GetFreeSpace(path);
    }
    // Polls until the file has bytes, with the wait on cancel serving as the pause between looks.
    // Cancel is tested before the deadline, so a stop wins when both are due. The base class gives
    // the final answer with wait false, which is also the whole path when the caller did not ask
    // to wait.
    bool FileExists(const std::wstring& path, const win::Event_t& cancel, bool wait) override {
        const auto until = std::chrono::steady_clock::now() + m_deadline;
        while (wait && !HasBytes(path)) {
            if (cancel.Wait(10)) {
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
            if (std::chrono::steady_clock::now() > until) {
                throw dvx::MSTORTroubleCommunicating_t(__FILE__, __LINE__, L"No exported file.");
            }
        }
        return dvx::MSDTransfer_t::FileExists(path, cancel, false);
    }

private:
    bool HasBytes(const std::wstring& path) const {
        std::error_code failed;
        // Expects a path that begins with the root: that many characters are cut off, and the
        // separator left in front goes with relative_path before the rest is joined to the root
        // again.
        const fs::path file = m_root / fs::path(path.substr(m_root.wstring().size())).relative_path();
        // For a missing file file_size returns the largest value, not 0, so the size test alone
        // would pass. The error code, filled by the call on the left, rules that case out.
        return fs::file_size(file, failed) > 0 && !failed;
    }

    fs::path m_root;
    // Refers to the fixture's list, because each transfer gets a new Handheld_t and the record has
    // to span them.
    std::vector<std::string>& m_starts;
    std::chrono::milliseconds m_deadline;
    glo::Optional_t<std::uint64_t> m_free;
};

class WindowsMobileDevice : public ::testing::Test {
protected:
    WindowsMobileDevice() : folder(ScratchFolder()), files(folder / "handheld"), abort(true, false) {
        // Captures the fixture and reads deadline and free only when a transfer is made, so
        // changes after the device was created still count. The destructor has to remove the
        // maker, or it would be left with a dangling pointer.
        dvx::InstallWMDTransferMaker([this](const glo::Optional_t<dvx::WindowsMobileLocation_t>&,
                                            const std::wstring& name) {
            names.push_back(name);
            return std::unique_ptr<dvx::MSTORTransferIntf_t>(new Handheld_t(folder / "handheld", starts, deadline, free));
        });
    }
    ~WindowsMobileDevice() override {
        dvx::InstallWMDTransferMaker({});
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Writes the description and then builds a device from it. A second call overwrites the same
    // file. The padding goes after the document and only makes the file longer.
    std::unique_ptr<dvx::WindowsMobileDevice_t> Device(const std::string& nameElement, const std::string& padding = {}) {
        WriteFile(folder / "handheld" / "Vorlix" / "VorlixDevice.XML",
                  Document(2, Model() + Id("5") + nameElement +
                                  MassStorage(DataType("GPSData", File({Gpx, "/Vorlix/GPX", "Current"})) +
                                              DataType("CustomPOI", File({"GPI0.0", "/Vorlix/POI", "-", "gpi"})))) +
                      padding);
        dvx::VorlixDeviceFileFactory_t factory;
        return std::make_unique<dvx::WindowsMobileDevice_t>(L"/Vorlix/VorlixDevice.XML", factory);
    }

    // The cradle the device holds its connection through.
    pdasim::ScopedPocketPc_t cradle;
    // Must stay declared before files, whose initializer uses it.
    fs::path folder;
    FolderFiles_t files;
    win::Event_t abort;
    std::vector<std::string> starts;
    std::vector<std::wstring> names;
    // Long enough that a test of the stop is not ended by the deadline instead.
    std::chrono::milliseconds deadline{60000};
    glo::Optional_t<std::uint64_t> free;
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
};

TEST_F(WindowsMobileDevice, TheDescriptionComesOffInBlocksAndNamesTheDevice) {
    const auto device = Device("<DisplayName>Pocket Roamer</DisplayName>", "<!--" + std::string(25000, 'p') + "-->\n");
    // The padding alone is 25000 bytes, which at 10240 a read takes two full blocks and part of a
    // third.
    ASSERT_GE(files.reads.size(), 3u);
    for (const std::uint32_t read : files.reads) {
        EXPECT_EQ(read, 10240u);
    }
    EXPECT_EQ(device->GetName(), L"Pocket Roamer");
    EXPECT_EQ(device->GetUnitId(), 5u);
    EXPECT_EQ(device->GetDataTypes().count(24), 1u);
    EXPECT_EQ(device->GetDataTypes().count(3), 1u);

    const auto unnamed = Device("<DisplayName></DisplayName>");
    EXPECT_EQ(unnamed->GetName(), L"Windows Mobile Device");
    // The second Device call has replaced the description on disk, yet the first device keeps the
    // name it read.
    EXPECT_EQ(device->GetName(), L"Pocket Roamer");
}

TEST_F(WindowsMobileDevice, AMissingDescriptionIsTheLibrarysError) {
    dvx::VorlixDeviceFileFactory_t factory;
    EXPECT_THROW(dvx::WindowsMobileDevice_t(L"/Vorlix/VorlixDevice.XML", factory), ppd::Exception_t);
    // No description was written, so the constructor throws. The count shows that no connection
    // stays open behind a half-built device.
    EXPECT_EQ(ppd::Connection_t::Instance().GetOpenCount(), 0);
}

// The device keeps the handheld's connection open for its life, so its
// transfers reach the handheld after the finder has let go of it.
TEST_F(WindowsMobileDevice, TheDeviceHoldsTheConnectionForItsLife) {
    ASSERT_EQ(ppd::Connection_t::Instance().GetOpenCount(), 0);
    auto device = Device("<DisplayName>Pocket Roamer</DisplayName>");
    EXPECT_EQ(ppd::Connection_t::Instance().GetOpenCount(), 1);
    device.reset();
    EXPECT_EQ(ppd::Connection_t::Instance().GetOpenCount(), 0);
    EXPECT_EQ(cradle.Device().GetInitCount(), cradle.Device().GetUninitCount());

    // Without a cradled handheld there is no connection to take, and no
    // description is read.
    fs::remove_all(cradle.GetFolder());
    // Forgets the first device's reads, so that an empty list below speaks for the second attempt
    // alone.
    files.reads.clear();
    // The description lies in the scratch folder, not in the cradle's, so it is still there to be
    // read. The error comes from the connection.
    EXPECT_THROW(Device("<DisplayName>Pocket Roamer</DisplayName>"), ppd::InitializationError_t);
    EXPECT_TRUE(files.reads.empty());
    EXPECT_EQ(ppd::Connection_t::Instance().GetOpenCount(), 0);
}

TEST_F(WindowsMobileDevice, TheProgramImportsAndExportsTheGpxFile) {
    const auto device = Device("<DisplayName>Pocket Roamer</DisplayName>");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    device->Send(source, {1, 3, 4}, dialog, box, abort);
    EXPECT_TRUE(fs::exists(folder / "handheld" / "Vorlix" / "GPX" / "Current.gpx"));
    // The file Send left behind serves as the export, so the wait is over at its first look.
    const glo::AutoPtr_t<wdb::Database_t> back = device->Receive({1, 3, 4}, dialog, box, abort);
    EXPECT_EQ(Counts(*back), "3/1/1");
    EXPECT_EQ(starts, (std::vector<std::string>{"-entergpximport", "-exitgpx", "-entergpxexport", "-exitgpx"}));
    // Two entries because Send and Receive each ask the maker for a transfer, passing the device's
    // display name.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Pocket Roamer", L"Pocket Roamer"}));
    EXPECT_TRUE(box.GetAsked().empty());
}

// The export that never comes: a stop ends the wait without a message and the
// dialog is left to the Abort; the deadline tells why and closes the dialog.
// The program is told to finish either way.
TEST_F(WindowsMobileDevice, TheWaitForTheExportEndsAtTheStopOrTheDeadline) {
    const auto device = Device("<DisplayName>Pocket Roamer</DisplayName>");
    // Sets the stop about 100 ms into the wait, far ahead of the 60 second deadline.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        abort.Set();
    });
    EXPECT_THROW(device->Receive({1, 4}, dialog, box, abort), glo::ExitThread_t);
    // Reached even if the expectation above fails, since EXPECT_THROW carries on. Leaving the test
    // with the thread unjoined would terminate the program.
    stopper.join();
    EXPECT_TRUE(box.GetAsked().empty());
    const auto calls = dialog.GetCalls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), L"Close"), calls.end());
    EXPECT_EQ(starts, (std::vector<std::string>{"-entergpxexport", "-exitgpx"}));

    // The stop stays set until it is reset, and would otherwise end the second wait before the
    // deadline could.
    abort.Reset();
    deadline = std::chrono::milliseconds(50);
    // The program has made the file but not yet written to it.
    WriteFile(folder / "handheld" / "Vorlix" / "GPX" / "Current.gpx", "");
    EXPECT_THROW(device->Receive({1, 4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"There was a problem communicating with the Vorlix device.\n\nNo exported file.");
    const auto closed = dialog.GetCalls();
    // The dialog's record covers both receives. The first was shown to leave no Close, so this one
    // belongs to the deadline.
    EXPECT_NE(std::find(closed.begin(), closed.end(), L"Close"), closed.end());
    EXPECT_EQ(starts.back(), "-exitgpx");
}

// A GPX file larger than the room at its path is not sent; the message names
// the device as its transfer does.
TEST_F(WindowsMobileDevice, AFileLargerThanTheRoomIsNotSent) {
    const auto device = Device("<DisplayName>Pocket Roamer</DisplayName>");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    // Takes effect although the device already exists, because Send makes its transfer afterwards.
    // The 1000 bytes are less than the GPX file made from the filled database.
    free = glo::Optional_t<std::uint64_t>(1000);
    EXPECT_THROW(device->Send(source, {1, 3, 4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text,
              L"There is not enough free disk space on Handheld.\nPlease free up some space and try again.");
    EXPECT_FALSE(fs::exists(folder / "handheld" / "Vorlix" / "GPX" / "Current.gpx"));
    // The import has already been started when the lack of room is found, so the exit must still
    // follow it.
    EXPECT_EQ(starts, (std::vector<std::string>{"-entergpximport", "-exitgpx"}));
}

}  // namespace
