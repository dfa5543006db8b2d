// The Windows Mobile kind over a remote file access that reads a folder in
// small pieces, and transfers over the same folder that record the PDA
// program's starts.

#include "DVX_DescriptionFiles.h"
#include "DVX_FileTransfer.h"
#include "DVX_StorageSamples.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WMDTransfer.h"
#include "DVX_WindowsMobileDevice.h"
#include "PPD_Exception.h"
#include "PPD_RemoteFiles.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace dvx::test;

namespace {

const std::string Gpx = "http://www.topografix.com/GPX/1/1";

class FolderFiles_t : public ppd::RemoteFiles_t {
public:
    explicit FolderFiles_t(fs::path root) : m_root(std::move(root)) { Install(this); }
    ~FolderFiles_t() override { Install(nullptr); }

    std::unique_ptr<ppd::RemoteFileIntf_t> OpenExisting(const std::wstring& path) override {
        class File_t : public ppd::RemoteFileIntf_t {
        public:
            File_t(const fs::path& path, std::vector<std::uint32_t>& reads) : m_in(path, std::ios::binary), m_reads(reads) {}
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

class Handheld_t : public dvx::MSDTransfer_t {
public:
    Handheld_t(const fs::path& root, std::vector<std::string>& starts)
        : dvx::MSDTransfer_t(root.wstring(), L"Handheld"), m_starts(starts) {}
    void BeginTransfer(dvx::VorlixDeviceFileIntf_t&, int direction) override {
        m_starts.push_back(direction == 0 ? "-entergpximport" : "-entergpxexport");
    }
    void EndTransfer() override { m_starts.push_back("-exitgpx"); }

private:
    std::vector<std::string>& m_starts;
};

class WindowsMobileDevice : public ::testing::Test {
protected:
    WindowsMobileDevice() : folder(ScratchFolder()), files(folder / "handheld"), abort(true, false) {
        dvx::InstallWMDTransferMaker([this](const std::wstring& name) {
            names.push_back(name);
            return std::unique_ptr<dvx::MSTORTransferIntf_t>(new Handheld_t(folder / "handheld", starts));
        });
    }
    ~WindowsMobileDevice() override {
        dvx::InstallWMDTransferMaker({});
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::unique_ptr<dvx::WindowsMobileDevice_t> Device(const std::string& nameElement, const std::string& padding = {}) {
        WriteFile(folder / "handheld" / "Vorlix" / "VorlixDevice.XML",
                  Document(2, Model() + Id("5") + nameElement +
                                  MassStorage(DataType("GPSData", File({Gpx, "/Vorlix/GPX", "Current"})) +
                                              DataType("CustomPOI", File({"GPI0.0", "/Vorlix/POI", "-", "gpi"})))) +
                      padding);
        dvx::VorlixDeviceFileFactory_t factory;
        return std::make_unique<dvx::WindowsMobileDevice_t>(L"/Vorlix/VorlixDevice.XML", factory);
    }

    fs::path folder;
    FolderFiles_t files;
    win::Event_t abort;
    std::vector<std::string> starts;
    std::vector<std::wstring> names;
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
};

TEST_F(WindowsMobileDevice, TheDescriptionComesOffInBlocksAndNamesTheDevice) {
    const auto device = Device("<DisplayName>Pocket Roamer</DisplayName>", "<!--" + std::string(25000, 'p') + "-->\n");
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
    EXPECT_EQ(device->GetName(), L"Pocket Roamer");
}

TEST_F(WindowsMobileDevice, AMissingDescriptionIsTheLibrarysError) {
    dvx::VorlixDeviceFileFactory_t factory;
    EXPECT_THROW(dvx::WindowsMobileDevice_t(L"/Vorlix/VorlixDevice.XML", factory), ppd::Exception_t);
}

TEST_F(WindowsMobileDevice, TheProgramImportsAndExportsTheGpxFile) {
    const auto device = Device("<DisplayName>Pocket Roamer</DisplayName>");
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    device->Send(source, {1, 3, 4}, dialog, box, abort);
    EXPECT_TRUE(fs::exists(folder / "handheld" / "Vorlix" / "GPX" / "Current.gpx"));
    const glo::AutoPtr_t<wdb::Database_t> back = device->Receive({1, 3, 4}, dialog, box, abort);
    EXPECT_EQ(Counts(*back), "3/1/1");
    EXPECT_EQ(starts, (std::vector<std::string>{"-entergpximport", "-exitgpx", "-entergpxexport", "-exitgpx"}));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Pocket Roamer", L"Pocket Roamer"}));
    EXPECT_TRUE(box.GetAsked().empty());
}

}  // namespace
