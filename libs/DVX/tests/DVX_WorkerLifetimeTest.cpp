// Transfer workers that outlive their dialog: a worker that does not end
// within the dialog's stop wait runs on by itself, and what it was given -
// the database, the device's description - must still be there when it goes
// on. Each worker here is held until its dialog and the caller's objects are
// gone, then released; it must read them whole (AddressSanitizer watches).
#include "AFX_GetDlgItem.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_FakeTransfer.h"
#include "DVX_FolderDrive.h"
#include "DVX_StorageSamples.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "THR_UIThread.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"
#include "pc/DVX_GpsXferDialog.h"
#include "pc/DVX_MSTORXferDialog.h"
#include "pc/DVX_PalmXferDialog.h"

#include <QAbstractButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace {

// The held worker's side: it says when it runs, waits to be released
// (whatever the stop says), reads what it was given and says it is done. It
// lives as long as the program, since the worker may.
struct Hold_t {
    win::Event_t running{true, false};
    win::Event_t release{true, false};
    win::Event_t done{true, false};
    std::atomic<std::size_t> waypointsSeen{0};
    std::atomic<std::uint32_t> unitId{0};

    void Reset() {
        running.Reset();
        release.Reset();
        done.Reset();
        waypointsSeen = 0;
        unitId = 0;
    }
    // Between running and done: the test's release.
    void WaitForRelease() {
        running.Set();
        release.Wait(win::Infinite);
    }
};

Hold_t& Held() {
    static Hold_t* hold = new Hold_t;
    return *hold;
}

// A worker of the GPS or Palm dialog, whose job holds the database.
template <typename Job>
std::uint32_t HeldWorker(thr::UIThreadContext_t& context) {
    const auto job = context.GetJob<Job>();
    Held().WaitForRelease();
    Held().waypointsSeen = job->database->GetWaypoints().size();
    Held().done.Set();
    return 0;
}

// The mass-storage worker is the program's own; its transfer holds it in
// BeginTransfer, and the transfer reads the description it is handed there.
class HeldTransfer_t : public dvx::test::FakeTransfer_t {
public:
    void BeginTransfer(dvx::VorlixDeviceFileIntf_t& description, int) override {
        Held().WaitForRelease();
        Held().unitId = description.GetUnitId();
    }
    void EndTransfer() override { Held().done.Set(); }
};

// Runs the dialog and presses Abort once its worker runs; the worker does
// not stop, so the dialog gives up on it after its stop wait.
void AbortOnceRunning(tui::ProgressDlg_t& dialog) {
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (Held().running.Wait(0)) {
            look.stop();
            qobject_cast<QAbstractButton*>(afx::GetDlgItem(dialog, 2))->click();
        }
    });
    look.start(5);
    dialog.DoModal();
}

class WorkerLifetime : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override { Held().Reset(); }
    void TearDown() override {
        dvx::SetGpsXferThreadProc(nullptr);
        dvx::SetPalmXferThreadProc(nullptr);
    }

    // Lets the worker go on and waits until it has read what it holds.
    static void ReleaseAndWait() {
        Held().release.Set();
        ASSERT_TRUE(Held().done.Wait(30000)) << "the released worker did not finish";
    }

    // The caller's database, which the dialog's worker shares.
    static std::shared_ptr<wdb::Database_t> Filled() {
        auto database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        dvx::test::Fill(*database, false);
        return database;
    }
};

TEST_F(WorkerLifetime, AGpsWorkerGoesOnWithItsDatabaseAfterTheDialog) {
    dvx::SetGpsXferThreadProc(&HeldWorker<dvx::GpsXferJob_t>);
    {
        dvx::UsbGpsXferDialog_t dialog(0, L"/tmp/image", Filled(), {1}, L"\\\\.\\unit");
        AbortOnceRunning(dialog);
    }
    ReleaseAndWait();
    EXPECT_EQ(Held().waypointsSeen, 3u);
}

TEST_F(WorkerLifetime, APalmWorkerGoesOnWithItsDatabaseAfterTheDialog) {
    dvx::SetPalmXferThreadProc(&HeldWorker<dvx::PalmXferJob_t>);
    {
        dvx::PalmXferDialog_t dialog(L"/tmp/image", Filled(), {0}, L"Ann", L"Card");
        AbortOnceRunning(dialog);
    }
    ReleaseAndWait();
    EXPECT_EQ(Held().waypointsSeen, 3u);
}

TEST_F(WorkerLifetime, AMassStorageWorkerGoesOnWithTheDescriptionAfterTheDevice) {
    dvx::test::FolderDrive_t drive{std::uint64_t{1} << 30};
    const auto path = drive.Root() / "Vorlix" / "VorlixDevice.xml";
    dvx::test::FolderDrive_t::Write(
        path, dvx::test::Document(2, dvx::test::Model() + dvx::test::Id("42") +
                                         dvx::test::MassStorage(dvx::test::DataType(
                                             "GPSData", dvx::test::File({"http://www.topografix.com/GPX/1/1",
                                                                         "/Vorlix/GPX", "Current"})))));
    {
        dvx::VorlixDeviceFileFactory_t factory;
        // The device's reader, which goes with the device.
        std::shared_ptr<dvx::VorlixDeviceFileIntf_t> description(factory.Create(path.wstring()).Release());
        dvx::MSTORXferDialog_t dialog(Filled(), 0, {1}, std::make_shared<HeldTransfer_t>(), std::move(description));
        AbortOnceRunning(dialog);
    }
    ReleaseAndWait();
    EXPECT_EQ(Held().unitId, 42u);
}

}  // namespace
