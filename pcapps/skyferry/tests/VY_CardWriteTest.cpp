// The card write behind its progress dialog: the phases it shows, Abort,
// failures, and a real write through the simulated programmer.

#include "AFX_GetDlgItem.h"
#include "AVN_AvtnDcp.h"
#include "AVN_AvtnDevice.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "IOA_AVDChannel.h"
#include "TUI_TestApplication.h"
#include "VY_CardWriteDlg.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A target whose write goes through the three phases and waits in the middle
// of writing until the test lets it go on, or until its event is set; then,
// when told to, it holds on a little longer, as a card finishing a request
// would.
class Target_t : public avn::AvtnDevice_t {
public:
    explicit Target_t(win::Event_t& abort) : avn::AvtnDevice_t(abort) {}

    std::wstring GetName() override { return L"Test Programmer"; }
    void CheckNavDataSupport() override {}
    void CheckTawsSupport() override {}
    std::int32_t GetProductId() override { return 1; }
    std::uint32_t GetUnitId() override { return 1; }
    std::wstring GetFinishText() override { return {}; }
    ioa::UnitAVDInfo_t GetUnitAvdInfo() override { throw glo::Assert_t(__FILE__, __LINE__); }
    std::vector<avn::TawsDatabase_t> GetTawsDatabases() override { return {}; }
    void Transfer(bin::istream&, std::uint32_t, std::uint32_t, thr::PhasedProgress_t<ioa::Phase_t>&) override {}
    void GetCompletionMessage(tui::ProgressDlgIntf_t&) override {}
    glo::AutoPtr_t<avn::AvtnDevice_t> Clone(win::Event_t&) override { return glo::AutoPtr_t<avn::AvtnDevice_t>(); }

    void WriteCardImage(const std::wstring& path, win::Event_t& event,
                        thr::PhasedProgress_t<usb::Phase_t>& progress) override {
        imagePath = path;
        progress.SetPhase(usb::Phase_t::Erase, 3);
        for (std::uint32_t block = 1; block <= 3; ++block) {
            progress.SetPosition(block);
        }
        progress.SetPhase(usb::Phase_t::Write, 8000);
        progress.SetPosition(4000);
        if (win::WaitForMultiple({goOn, event}, false, win::Infinite) == 1) {
            stopped = true;
            release.Wait(win::Infinite);
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        if (failure) {
            failure();
        }
        progress.SetPosition(8000);
        progress.SetPhase(usb::Phase_t::Verify, 8000);
        progress.SetPosition(8000);
    }

    win::Event_t goOn{true, false};
    win::Event_t release{true, false};
    std::function<void()> failure;
    std::atomic<bool> stopped = false;
    std::wstring imagePath;
};

std::wstring Text(const vy::CardWriteDlg_t& dialog, std::uint32_t id) {
    return afx::GetWindowText(afx::GetDlgItem(dialog, id));
}

// Plays the user from a timer inside the dialog's loop: once the dialog shows
// the write at half way, the step runs (and runs again at each tick until it
// answers true).
class User_t {
public:
    User_t(vy::CardWriteDlg_t& dialog, std::function<bool()> step) : m_dialog(dialog), m_step(std::move(step)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_dialog.GetWindow() != nullptr && Text(m_dialog, 5883) == L"50% complete" && m_step()) {
                m_timer.stop();
            }
        });
        m_timer.start(2);
    }

private:
    vy::CardWriteDlg_t& m_dialog;
    std::function<bool()> m_step;
    QTimer m_timer;
};

class CardWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    win::Event_t m_abort{true, false};
    win::Event_t m_write{true, false};
    Target_t m_target{m_abort};
};

TEST_F(CardWrite, ShowsThePhasesOfTheWriteAndEndsWithIt) {
    vy::CardWriteDlg_t dialog(m_target, L"/tmp/card.img", m_write);
    std::wstring title;
    std::wstring phase;
    int bar = -1;
    User_t user(dialog, [&] {
        title = dialog.GetWindow()->windowTitle().toStdWString();
        phase = Text(dialog, 5881);
        bar = dialog.GetProgressBar()->value();
        m_target.goOn.Set();
        return true;
    });
    dialog.Run();
    EXPECT_EQ(title, L"Sending To Test Programmer");
    EXPECT_EQ(phase, L"Writing the flight plans to the data card...");
    EXPECT_EQ(bar, 50);
    EXPECT_EQ(m_target.imagePath, L"/tmp/card.img");
    EXPECT_EQ(dialog.GetWindow(), nullptr);
    EXPECT_FALSE(m_write.Wait(0));
}

// Abort asks the write to stop; the dialog stays, without its Abort button,
// until the write has ended, and the write ends as cancelled.
TEST_F(CardWrite, AbortSetsTheEventAndWaitsForTheWriteToEnd) {
    vy::CardWriteDlg_t dialog(m_target, L"/tmp/card.img", m_write);
    int step = 0;
    bool stayedOpen = false;
    bool abortDisabled = false;
    User_t user(dialog, [&] {
        auto* abort = static_cast<QPushButton*>(afx::GetDlgItem(dialog, tui::IdcAbort));
        if (step == 0) {
            ++step;
            abort->click();
            return false;
        }
        if (!m_target.stopped) {
            return false;
        }
        stayedOpen = dialog.GetWindow()->isVisible();
        abortDisabled = !abort->isEnabled();
        abort->click();  // nothing more happens
        m_target.release.Set();
        return true;
    });
    EXPECT_THROW(dialog.Run(), glo::Terminate_t);
    EXPECT_TRUE(m_write.Wait(0));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(abortDisabled);
}

TEST_F(CardWrite, TheWritesFailureComesOutOfRun) {
    m_target.failure = [] { throw avn::AvtnDeviceError_t(L"the card went away", 48, __FILE__, __LINE__); };
    vy::CardWriteDlg_t dialog(m_target, L"/tmp/card.img", m_write);
    User_t user(dialog, [&] {
        m_target.goOn.Set();
        return true;
    });
    try {
        dialog.Run();
        ADD_FAILURE();
    } catch (const avn::AvtnDeviceError_t& e) {
        EXPECT_EQ(e.GetMessage(), L"the card went away");
        EXPECT_EQ(e.GetStyle(), 48u);
    }
    EXPECT_EQ(dialog.GetWindow(), nullptr);
}

// A dialog that goes while its write still runs stops the write first.
TEST_F(CardWrite, ADialogThatGoesEarlyStopsItsWrite) {
    {
        vy::CardWriteDlg_t dialog(m_target, L"/tmp/card.img", m_write);
        User_t user(dialog, [&] {
            m_target.release.Set();
            dialog.EndDialog(-2);
            return true;
        });
        dialog.DoModal();
    }
    EXPECT_TRUE(m_target.stopped);
    EXPECT_TRUE(m_write.Wait(0));
}

TEST_F(CardWrite, WritesTheImageToTheSimulatedCard) {
    devsim::ScopedDeviceFolder_t folder;
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    entry.card = devsim::Card_t{true, 0x01, 0x41, 1, 0x1234, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
    devsim::CreateProgrammer("vrlx1300-0", entry, false);
    const fs::path image = folder.GetPath() / "card.img";
    std::vector<char> bytes(300000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 31 + 7);
    }
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    avn::AvtnDcp_t target(L"\\\\.\\vrlx1300-0", m_abort);
    target.SetVerifyPause(0);
    vy::CardWriteDlg_t dialog(target, image.wstring(), m_write);
    dialog.Run();

    const fs::path dump = folder.GetPath() / "dump.img";
    devsim::DumpCard("vrlx1300-0", dump, false, bytes.size());
    std::ifstream in(dump, std::ios::binary);
    EXPECT_TRUE(std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == bytes);
}

}  // namespace
