// The GPS unit transfer dialog with scripted workers: the check box that turns
// the unit off, when it is stored, and the cancel rules; the USB unit's
// dialog operations and its turn-off command at the simulated unit.
#include "AFX_GetDlgItem.h"
#include "DEVSIM_ScopedFolder.h"
#include "DIO_RemoteReference.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Exception.h"
#include "DVX_SerialGps.h"
#include "DVX_UsbGps.h"
#include "GPSSIM_Serial.h"
#include "XFR_FoundDevice.h"
#include "GPSSIM_Units.h"
#include "IOD_Waypoint.h"
#include "THR_UIThread.h"
#include "TUI_ProxyProgressDlg.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"
#include "pc/DVX_GpsXferDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Runs the transfer dialog with short worker procedures in place of real transfers and checks how
// it ends, what it stores and how often it turns the unit off. A test installs a procedure, the
// dialog starts it on a worker thread, and the procedure reports back through a proxy of the
// dialog while the modal loop serves its calls. A copy of the job passes from the worker to the
// test under a lock. Tests that must press buttons use a timer that waits for a state and then
// plays a script. The later tests use the real USB and serial dialogs and count the turn-off
// commands in the simulated unit's trace.
tui::ProxyProgressDlg_t Dialog(thr::UIThreadContext_t& context) {
    return tui::ProxyProgressDlg_t(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
}

// What the last worker was given.
std::mutex lastJobLock;
// Written on a worker thread and read by the tests, so both sides hold lastJobLock. It also shares
// ownership of the job's database, which therefore lives on after the dialog has gone.
dvx::GpsXferJob_t lastJob;

// Workers call this before they report anything to the dialog, so a test that sees the dialog
// finish also sees the job that belongs to it.
void Remember(thr::UIThreadContext_t& context) {
    const std::lock_guard<std::mutex> lock(lastJobLock);
    lastJob = *context.GetJob<dvx::GpsXferJob_t>();
}

// Leaves the dialog open after completion, so the script has to press the button that ends it.
std::uint32_t Completes(thr::UIThreadContext_t& context) {
    Remember(context);
    Dialog(context).ShowComplete();
    return 0;
}

// Ends the dialog without a user, which the tests of Send and Receive need because those calls run
// the dialog themselves.
std::uint32_t CompletesAndCloses(thr::UIThreadContext_t& context) {
    Remember(context);
    tui::ProxyProgressDlg_t dialog = Dialog(context);
    dialog.ShowComplete();
    dialog.Close();
    return 0;
}

std::uint32_t ReceivesAWaypoint(thr::UIThreadContext_t& context) {
    Remember(context);
    // The waypoint goes into the job's database before completion is reported, so it is in place
    // when the dialog ends and the database is handed to the caller.
    context.GetJob<dvx::GpsXferJob_t>()->database->InsertWaypoint(wdb::WaypointId_t(L"GOT"),
                                                                 iod::DefaultWaypointRecord());
    tui::ProxyProgressDlg_t dialog = Dialog(context);
    dialog.ShowComplete();
    dialog.Close();
    return 0;
}

// Closing without ShowComplete is what makes a transfer count as incomplete.
std::uint32_t ClosesUnfinished(thr::UIThreadContext_t& context) {
    Remember(context);
    Dialog(context).Close();
    return 0;
}

std::uint32_t DisablesAbort(thr::UIThreadContext_t& context) {
    Dialog(context).DisableCancel();
    return 0;
}

// Runs until it is asked to stop.
std::uint32_t Works(thr::UIThreadContext_t& context) {
    // Looks for the stop request every 5 ms and never reports completion, so the dialog stays
    // unfinished until the test aborts it.
    while (!context.IsStopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Counts turn-offs instead of sending a command. It passes no database, so it suits only workers
// that leave the database alone. The work must be chosen before the dialog runs, because it is
// read when the dialog initialises.
class TestDialog_t : public dvx::GpsXferDialog_t {
public:
    explicit TestDialog_t(int direction = 0) : dvx::GpsXferDialog_t(direction, L"/tmp/image", nullptr, {0, 1}) {}

    int turnOffs = 0;
    bool workerEnded = false;
    thr::UIThread_t::Procedure_t work = Completes;

protected:
    bool OnInitDialog() override {
        const bool result = dvx::GpsXferDialog_t::OnInitDialog();
        // The procedure is a setting shared by all transfer dialogs, so it has to be installed
        // before the worker starts.
        dvx::SetGpsXferThreadProc(work);
        StartWorker(MakeJob());
        return result;
    }
    void TurnOffUnit() override { ++turnOffs; }
};

QCheckBox* Box(const dvx::GpsXferDialog_t& dialog) {
    return qobject_cast<QCheckBox*>(afx::GetDlgItem(dialog, dvx::GpsXferDialog_t::TurnOffBox));
}

// Presses control 2, which is Abort during a transfer and OK once it is complete.
void PressAbort(dvx::GpsXferDialog_t& dialog) {
    qobject_cast<QAbstractButton*>(afx::GetDlgItem(dialog, 2))->click();
}

// Plays the script once the worker has had time to report (a timer that
// looks, so the worker's calls are served meanwhile); a dialog the script
// leaves open ends with -2.
int RunWith(dvx::GpsXferDialog_t& dialog, const std::function<bool()>& ready,
            const std::function<void()>& script) {
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!ready()) {
            return;
        }
        // The timer stops before the script runs, so a script that serves further events cannot be
        // entered a second time.
        look.stop();
        script();
        // After a script that ended the dialog the window is no longer visible and the dialog's
        // own result stands. Otherwise -2 marks that nothing the script did closed it.
        if (dialog.GetWindow() != nullptr && dialog.GetWindow()->isVisible()) {
            dialog.EndDialog(-2);
        }
    });
    // The timer fires only once DoModal serves events. If the awaited state never comes and the
    // dialog does not end by itself, this call does not return.
    look.start(5);
    return dialog.DoModal();
}

class DvxGpsXferDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    // The setting outlives a single dialog, so every test starts with it on and the box ticked
    // unless the test sets it otherwise.
    void SetUp() override { TurnOff().Set(true); }
    // Without this, a later test could start a worker with the procedure this one left behind.
    void TearDown() override { dvx::SetGpsXferThreadProc(nullptr); }

    static win::RegValue_t<bool>& TurnOff() { return dvx::DeviceSettings_t::Instance().TurnOff(); }
};

TEST_F(DvxGpsXferDialog, ATickedBoxTurnsTheUnitOffOnceAtCompletion) {
    TestDialog_t dialog(1);
    int heightBefore = 0;
    const int result = RunWith(
        dialog, [&] { return dialog.IsFinished(); },
        [&] {
            // The count is already 1 before the button is pressed, so completion itself turned the
            // unit off. The same check after the dialog shows that OK does not do it again.
            EXPECT_EQ(dialog.turnOffs, 1);
            EXPECT_TRUE(dialog.IsUnitTurnedOff());
            const QWidget* box = Box(dialog);
            EXPECT_GT(box->y() + box->height(), 0);
            EXPECT_LE(box->y() + box->height(), dialog.GetWindow()->height());
            heightBefore = dialog.GetWindow()->height();
            PressAbort(dialog);  // the OK button now
        });
    EXPECT_EQ(result, afx::IdOk);
    EXPECT_EQ(dialog.turnOffs, 1);
    EXPECT_TRUE(TurnOff().GetValue());
    EXPECT_GT(heightBefore, 0);
    const std::lock_guard<std::mutex> lock(lastJobLock);
    EXPECT_EQ(lastJob.direction, 1);
    EXPECT_EQ(lastJob.tempPath, L"/tmp/image");
    EXPECT_EQ(lastJob.kinds, (dvx::DataTypes_t{0, 1}));
}

TEST_F(DvxGpsXferDialog, TheBoxIsStoredAfterCompletionAsTheUserLeftIt) {
    struct Case_t {
        bool stored;
        bool ticked;  // by the user after completion
        int turnOffs;
    };
    // A box ticked at completion has turned the unit off already.
    for (const Case_t& c : {Case_t{false, true, 1}, Case_t{true, false, 1}, Case_t{false, false, 0}}) {
        SCOPED_TRACE(c.stored);
        TurnOff().Set(c.stored);
        TestDialog_t dialog;
        const int result = RunWith(
            dialog, [&] { return dialog.IsFinished(); },
            [&] {
                EXPECT_EQ(Box(dialog)->isChecked(), c.stored);
                Box(dialog)->setChecked(c.ticked);
                PressAbort(dialog);
            });
        EXPECT_EQ(result, afx::IdOk);
        EXPECT_EQ(dialog.turnOffs, c.turnOffs);
        EXPECT_EQ(TurnOff().GetValue(), c.ticked);
    }
}

TEST_F(DvxGpsXferDialog, AbortBeforeCompletionStoresNothingAndTurnsNothingOff) {
    TestDialog_t dialog;
    dialog.work = Works;
    const int result = RunWith(
        dialog, [] { return true; },
        [&] {
            // The box is unticked before the abort, so the setting that is still on afterwards
            // shows that the change was dropped.
            Box(dialog)->setChecked(false);
            PressAbort(dialog);
        });
    EXPECT_EQ(result, afx::IdCancel);
    EXPECT_EQ(dialog.turnOffs, 0);
    EXPECT_TRUE(TurnOff().GetValue());
}

TEST_F(DvxGpsXferDialog, AbortDoesNothingWhileTheWorkerHasDisabledIt) {
    TestDialog_t dialog;
    dialog.work = DisablesAbort;
    // The script waits until the worker's call has reached the dialog, since an earlier click
    // would be an ordinary abort. The result -2 then shows that the click had no effect.
    const int result = RunWith(
        dialog, [&] { return dialog.IsCancelUnavailable(); },
        [&] {
            PressAbort(dialog);
            EXPECT_TRUE(dialog.GetWindow()->isVisible());
        });
    EXPECT_EQ(result, -2);
    EXPECT_EQ(dialog.turnOffs, 0);
}

class DvxUsbGpsDialogs : public DvxGpsXferDialog {
protected:
    void SetUp() override {
        DvxGpsXferDialog::SetUp();
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        // The turn-off commands are counted from the trace file, so the unit has to write one.
        entry.trace = true;
        gpssim::CreateUnit("unit", entry, true);
    }

    // Counts the trace lines that begin with "pc" and hold the power-off command. A trace that
    // cannot be opened gives 0, so an expected 0 rests on the trace being written.
    int PowerOffCommands() const {
        std::ifstream in(gpssim::TracePath(gpssim::EntryPath("unit")));
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            count += line.rfind("pc", 0) == 0 && line.find(" 10: 08 00") != std::string::npos;
        }
        return count;
    }
    // A serial unit acknowledges a frame before it acts on it, on a thread of
    // its own: the command it took is waited for (a minute at most).
    int AwaitPowerOffCommands(int count) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (PowerOffCommands() < count && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return PowerOffCommands();
    }

    devsim::ScopedDeviceFolder_t folder;
};

TEST_F(DvxUsbGpsDialogs, SendAndReceiveSucceedOnlyWhenTheDialogEndsWithOk) {
    // With the setting off, the completed transfers below must send no command, which the last
    // line of the test checks.
    TurnOff().Set(false);
    dvx::UsbGps_t unit(L"\\\\.\\unit", dvx::CapabilitiesFinderList_t::Get());
    wdb::Database_t data(L"WPT", 10);

    dvx::SetGpsXferThreadProc(CompletesAndCloses);
    unit.Send(data, {1});
    {
        // The block releases the lock before the next transfer. Its worker takes the same lock, so
        // holding it any longer would block that worker.
        const std::lock_guard<std::mutex> lock(lastJobLock);
        EXPECT_EQ(lastJob.direction, 0);
        // A copy of its own, for a worker that may outlive the send.
        ASSERT_NE(lastJob.database, nullptr);
        EXPECT_NE(lastJob.database.get(), &data);
        EXPECT_EQ(lastJob.devicePath, L"\\\\.\\unit");
        EXPECT_FALSE(lastJob.portName.has_value());
    }
    dvx::SetGpsXferThreadProc(ReceivesAWaypoint);
    std::unique_ptr<wdb::Database_t> first(unit.Receive({1}));
    // Both results are alive at once, so different addresses prove two databases. The second holds
    // one waypoint and not two, so nothing carried over from the first receive.
    std::unique_ptr<wdb::Database_t> second(unit.Receive({1}));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    // What the worker received is what the caller gets.
    EXPECT_EQ(second->GetWaypoints().size(), 1u);
    {
        const std::lock_guard<std::mutex> lock(lastJobLock);
        EXPECT_EQ(lastJob.direction, 1);
    }

    dvx::SetGpsXferThreadProc(ClosesUnfinished);
    EXPECT_THROW(unit.Send(data, {1}), dvx::IncompleteTransfer_t);
    EXPECT_THROW(std::unique_ptr<wdb::Database_t>(unit.Receive({1})), dvx::IncompleteTransfer_t);
    EXPECT_EQ(PowerOffCommands(), 0);
}

TEST_F(DvxUsbGpsDialogs, TheTickedBoxSendsThePowerOffCommandOnce) {
    dvx::UsbGps_t unit(L"\\\\.\\unit", dvx::CapabilitiesFinderList_t::Get());
    wdb::Database_t data(L"WPT", 10);
    dvx::SetGpsXferThreadProc(CompletesAndCloses);
    unit.Send(data, {1});
    EXPECT_EQ(PowerOffCommands(), 1);

    // A unit that went away is not turned off, and nobody hears of it.
    dvx::UsbGpsXferDialog_t dialog(0, L"/tmp/image", std::make_shared<wdb::Database_t>(data), {1}, L"\\\\.\\unit");
    dvx::SetGpsXferThreadProc(Completes);
    ASSERT_TRUE(gpssim::RemoveUnit("unit"));
    const int result = RunWith(
        dialog, [&] { return dialog.IsFinished(); }, [&] { PressAbort(dialog); });
    EXPECT_EQ(result, afx::IdOk);
    // The flag is set even though the unit is gone, so it says that the turning off was dealt with
    // and not that a command arrived.
    EXPECT_TRUE(dialog.IsUnitTurnedOff());
}

}  // namespace

namespace {

TEST_F(DvxUsbGpsDialogs, TheSerialUnitsDialogCarriesPortAndRate) {
    // The serial port is attached to the entry made in SetUp, so its commands land in the trace
    // that PowerOffCommands reads.
    gpssim::SerialUnit_t port(gpssim::EntryPath("unit"));
    xfr::FoundDevice_t found;
    const std::string& path = port.GetPortPath();
    found.portName.assign(path.begin(), path.end());
    found.unitName = L"GPS Unit 100";
    dvx::SerialGps_t unit(found, dvx::CapabilitiesFinderList_t::Get());
    wdb::Database_t data(L"WPT", 10);

    dvx::SetGpsXferThreadProc(CompletesAndCloses);
    unit.Send(data, {0});
    {
        const std::lock_guard<std::mutex> lock(lastJobLock);
        EXPECT_EQ(lastJob.portName, found.portName);
        EXPECT_EQ(lastJob.baudRate, 115200u);
        EXPECT_TRUE(lastJob.devicePath.empty());
        EXPECT_EQ(lastJob.direction, 0);
        // The image file is a temporary "tmp" file that goes with the dialog.
        const std::filesystem::path image(lastJob.tempPath);
        EXPECT_EQ(image.filename().string().rfind("tmp", 0), 0u);
        // The send has returned and its dialog is gone, so the temporary file must be gone as
        // well. Only its path survives, in the copied job.
        EXPECT_FALSE(std::filesystem::exists(image));
    }
    EXPECT_EQ(AwaitPowerOffCommands(1), 1);

    dvx::SetGpsXferThreadProc(ClosesUnfinished);
    // The setting is still on, but this transfer never completes. The temporary owner would free
    // the database if the call returned one instead of throwing.
    EXPECT_THROW(std::unique_ptr<wdb::Database_t>(unit.Receive({1})), dvx::IncompleteTransfer_t);
    {
        const std::lock_guard<std::mutex> lock(lastJobLock);
        EXPECT_EQ(lastJob.direction, 1);
    }
}

}  // namespace
