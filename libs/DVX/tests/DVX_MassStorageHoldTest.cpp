// One transfer per device for the devices of the mass-storage worker - a
// mass-storage unit seen as a folder, a phone, the Windows Mobile handheld:
// a user-data send in this process stops as it is about to copy its file,
// and a send of another process to the same device runs then, as this user
// or (as root) as the user nobody, in folders open to both. The device is
// held from before the first step of a transfer until its completion is
// told, so the other is told that the device is in use and puts nothing on
// it, and the first send's file is there whole.

#include "DVX_DescriptionFiles.h"
#include "DVX_FileTransfer.h"
#include "DVX_MSTORXferThread.h"
#include "DVX_StorageSamples.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WMDTransfer.h"
#include "DVX_WorkerFixture.h"
#include "GLO_String.h"
#include "PDASIM_Phones.h"
#include "PDASIM_PocketPc.h"
#include "TEST_Users.h"
#include "WDB_Database.h"
#include "WIN_HostPath.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace dvx::test;

const std::string kGpsData = DataType("GPSData", File({"http://www.topografix.com/GPX/1/1", "/GPX", "userdata"}));

enum class Kind_t { Unit, Phone, Handheld };

const char* Name(Kind_t kind) {
    switch (kind) {
    case Kind_t::Unit: return "mass-storage unit";
    case Kind_t::Phone: return "phone";
    case Kind_t::Handheld: return "handheld";
    }
    return "?";
}

// Every folder below the root open to every user, every file to read.
void OpenToAll(const fs::path& root) {
    ::chmod(root.c_str(), 01777);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 01777 : 0666);
    }
}

class MassStorageHold : public ::testing::TestWithParam<Kind_t> {
protected:
    MassStorageHold() {
        char pattern[] = "/tmp/skyferry-mstor-hold-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        m_base = pattern;
        fs::create_directories(m_base / "locks");
        ::setenv("VORLIX_LOCK_DIR", (m_base / "locks").c_str(), 1);
        // The simulated phones and handheld in the shared folder as well.
        const std::string tmp = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", m_base.c_str(), 1);
        switch (GetParam()) {
        case Kind_t::Unit: {
            m_files = m_base / "unit";
            WriteFile(m_files / "Vorlix" / "VorlixDevice.xml", Document(2, Model() + Id("42") + MassStorage(kGpsData)));
            break;
        }
        case Kind_t::Phone:
            m_phones.emplace();
            m_files = m_phones->AddPhone(L"P1", "Ann's phone");
            WriteFile(m_files / "Vorlix" / "VorlixDevice.xml", Document(2, Model() + Id("9") + MassStorage(kGpsData)));
            break;
        case Kind_t::Handheld:
            m_handheld.emplace();
            m_files = m_handheld->GetFolder() / "files";
            m_handheld->WriteFile("free", "/\t100000000\n/GPX\t100000000\n");
            WriteFile(m_files / "Vorlix" / "VorlixDevice.xml", Document(2, Model() + Id("7") + MassStorage(kGpsData)));
            break;
        }
        ::setenv("TMPDIR", tmp.c_str(), 1);
        fs::create_directories(m_files / "GPX");
        OpenToAll(m_base);
        m_description.reset(
            dvx::VorlixDeviceFileFactory_t().Create(win::WidePath(m_files / "Vorlix" / "VorlixDevice.xml")).Release());
    }
    ~MassStorageHold() override {
        m_phones.reset();
        m_handheld.reset();
        ::unsetenv("VORLIX_LOCK_DIR");
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    std::shared_ptr<dvx::MSTORTransferIntf_t> Transfer() const {
        switch (GetParam()) {
        case Kind_t::Unit: return std::make_shared<dvx::MSDTransfer_t>(win::WidePath(m_files), L"Trail Stick");
        case Kind_t::Phone: return std::make_shared<dvx::SymbianTransfer_t>(L"P1");
        case Kind_t::Handheld:
            return std::shared_ptr<dvx::MSTORTransferIntf_t>(dvx::MakeWMDTransfer(L"Pocket Roamer"));
        }
        return nullptr;
    }
    // A send of the tag's waypoint through the worker; at its user-data
    // copy, the step.
    void Send(WorkerSide_t& side, const std::string& tag, const std::function<void()>& atCopy = {}) {
        auto database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        database->InsertWaypoint(wdb::WaypointId_t(glo::NarrowToWide(tag, glo::Utf8CodePage, false)),
                                 dvx::test::At(300000, 400000));
        auto params = std::make_shared<dvx::MSTORXferParams_t>();
        params->database = database;
        params->direction = 0;
        params->kinds = {1};
        params->transfer = Transfer();
        // The fixture's, which outlives the worker.
        params->description = std::shared_ptr<dvx::VorlixDeviceFileIntf_t>(std::shared_ptr<void>(), m_description.get());
        bool stepped = false;
        params->onPhase = [&](dvx::StoragePhase_t phase) {
            if (phase == dvx::StoragePhase_t::TransferringUserData && atCopy && !stepped) {
                stepped = true;
                atCopy();
            }
        };
        side.Run(&dvx::MSTORXferThreadEntry, params);
    }

    // A process that, once the returned step is taken, sends the tag's
    // waypoint to the device and gives back what it was told (and, first,
    // "done" when it completed).
    std::function<std::vector<std::string>()> OtherSend(const std::string& tag, bool asNobody) {
        return testsupport::StepLater(
            [this, tag] {
                WorkerSide_t side;
                Send(side, tag);
                std::string out = side.Called(L"ShowComplete") ? "done\n" : "";
                for (const std::wstring& text : side.Messages()) {
                    out += glo::WideToNarrow(text, glo::Utf8CodePage) + "\n";
                }
                for (const auto& report : side.reports->Get()) {
                    out += "report: " + glo::WideToNarrow(report.message, glo::Utf8CodePage) + "\n";
                }
                return out;
            },
            asNobody);
    }

    fs::path m_base;
    fs::path m_files;
    std::optional<pdasim::ScopedPhones_t> m_phones;
    std::optional<pdasim::ScopedPocketPc_t> m_handheld;
    std::unique_ptr<dvx::VorlixDeviceFileIntf_t> m_description;
};

TEST_P(MassStorageHold, ASecondSendIsToldTheDeviceIsInUseUntilTheFirstHasBeenToldComplete) {
    const std::string inUse = glo::WideToNarrow(
        Transfer()->GetBasePath() + L" is in use by another transfer. Please wait until that transfer has finished, then try again.",
        glo::Utf8CodePage);
    const bool twoUsers = ::geteuid() == 0;
    for (const bool asNobody : {false, twoUsers}) {
        SCOPED_TRACE(asNobody ? "two users" : "two runs of one user");
        std::function<std::vector<std::string>()> during = OtherSend("BBB", asNobody);
        std::function<std::vector<std::string>()> atCompletion = OtherSend("CCC", asNobody);
        std::vector<std::string> toldDuring;
        std::vector<std::string> toldAtCompletion;
        WorkerSide_t side;
        side.dialog.onComplete = [&] { toldAtCompletion = atCompletion(); };
        Send(side, "AAA", [&] { toldDuring = during(); });
        EXPECT_TRUE(side.Messages().empty());
        EXPECT_TRUE(side.Called(L"ShowComplete"));
        EXPECT_EQ(toldDuring, std::vector<std::string>{inUse});
        EXPECT_EQ(toldAtCompletion, std::vector<std::string>{inUse});
        const std::string gpx = ReadFile(m_files / "GPX" / "userdata.gpx");
        EXPECT_NE(gpx.find("<name>AAA</name>"), std::string::npos);
        EXPECT_EQ(gpx.find("BBB"), std::string::npos);
        EXPECT_EQ(gpx.find("CCC"), std::string::npos);
        // Once the first has ended, the device takes the next send.
        WorkerSide_t next;
        Send(next, "DDD");
        EXPECT_TRUE(next.Messages().empty());
        EXPECT_NE(ReadFile(m_files / "GPX" / "userdata.gpx").find("<name>DDD</name>"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MassStorageHold, ::testing::Values(Kind_t::Unit, Kind_t::Phone, Kind_t::Handheld),
                         [](const ::testing::TestParamInfo<Kind_t>& info) {
                             std::string name = Name(info.param);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
