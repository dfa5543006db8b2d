// The card write behind its progress dialog: the phases it shows, Abort,
// failures, and a real write through the simulated programmer.

#include "AFX_GetDlgItem.h"
#include "AVN_AvtnDcp.h"
#include "AVN_AvtnDevice.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_Driver.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "IOA_AVDChannel.h"
#include "TUI_TestApplication.h"
#include "VY_CardWriteDlg.h"
#include "VY_EndSignals.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A target whose write goes through the three phases and waits in the middle
// of writing until the test lets it go on, or until its event is set; then,
// when told to, it holds on a little longer, as a card finishing a request
// would. A stalled write waits for the test alone, as a read of its image
// from a file system that does not answer. Its clones (the dialog writes
// through one) share what it does.
struct TargetState_t {
    win::Event_t goOn{true, false};
    win::Event_t release{true, false};
    std::function<void()> failure;
    std::atomic<bool> holdsOn = false;
    std::atomic<bool> stalls = false;
    std::atomic<bool> stopped = false;
    std::atomic<bool> ended = false;
    std::wstring imagePath;
};

class Target_t : public avn::AvtnDevice_t {
public:
    Target_t(win::Event_t& abort, std::shared_ptr<TargetState_t> state)
        : avn::AvtnDevice_t(abort), m_state(std::move(state)) {}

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
    glo::AutoPtr_t<avn::AvtnDevice_t> Clone(win::Event_t& abort) override {
        return glo::AutoPtr_t<avn::AvtnDevice_t>(new Target_t(abort, m_state));
    }

    void WriteCardImage(const std::wstring& path, win::Event_t& event,
                        thr::PhasedProgress_t<usb::Phase_t>& progress) override {
        TargetState_t& state = *m_state;
        struct Ended_t {
            ~Ended_t() { state.ended = true; }
            TargetState_t& state;
        } ended{state};
        state.imagePath = path;
        progress.SetPhase(usb::Phase_t::Erase, 3);
        for (std::uint32_t block = 1; block <= 3; ++block) {
            progress.SetPosition(block);
        }
        progress.SetPhase(usb::Phase_t::Write, 8000);
        progress.SetPosition(4000);
        if (state.stalls) {
            state.release.Wait(win::Infinite);
            progress.SetPosition(6000);
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        if (win::WaitForMultiple({state.goOn, event}, false, win::Infinite) == 1) {
            state.stopped = true;
            if (state.holdsOn) {
                state.release.Wait(win::Infinite);
            }
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        if (state.failure) {
            state.failure();
        }
        progress.SetPosition(8000);
        progress.SetPhase(usb::Phase_t::Verify, 8000);
        progress.SetPosition(8000);
    }

private:
    std::shared_ptr<TargetState_t> m_state;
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

// A simulated programmer "vrlx1300-0" with a blank NOR card in it.
void PlugProgrammer() {
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    entry.card = devsim::Card_t{true, 0x01, 0x41, 1, 0x1234, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
    devsim::CreateProgrammer("vrlx1300-0", entry, false);
}

class CardWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    win::Event_t m_abort{true, false};
    win::Event_t m_write{true, false};
    std::shared_ptr<TargetState_t> m_state = std::make_shared<TargetState_t>();
    Target_t m_target{m_abort, m_state};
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
        m_state->goOn.Set();
        return true;
    });
    dialog.Run();
    EXPECT_EQ(title, L"Sending To Test Programmer");
    EXPECT_EQ(phase, L"Writing the flight plans to the data card...");
    EXPECT_EQ(bar, 50);
    EXPECT_EQ(m_state->imagePath, L"/tmp/card.img");
    EXPECT_EQ(dialog.GetWindow(), nullptr);
    EXPECT_FALSE(m_write.Wait(0));
}

// Abort asks the write to stop and waits for it: the write, holding on a
// little as a card finishing a request would, ends as cancelled. Abort has
// the focus, and assistive technology presses it by its action; the bar is
// named by the dialog's title.
TEST_F(CardWrite, AbortSetsTheEventAndWaitsForTheWriteToEnd) {
    m_state->holdsOn = true;
    vy::CardWriteDlg_t dialog(m_target, L"/tmp/card.img", m_write);
    std::thread card([this] {
        while (!m_state->stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_state->release.Set();
    });
    bool focused = false;
    QString barName;
    User_t user(dialog, [&] {
        QWidget* abort = afx::GetDlgItem(dialog, tui::IdcAbort);
        focused = dialog.GetWindow()->focusWidget() == abort;
        barName = QAccessible::queryAccessibleInterface(dialog.GetProgressBar())->text(QAccessible::Name);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(abort);
        read->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    });
    EXPECT_THROW(dialog.Run(), glo::Terminate_t);
    EXPECT_TRUE(focused);
    EXPECT_EQ(barName, QStringLiteral("Sending To Test Programmer"));
    card.join();
    EXPECT_TRUE(m_write.Wait(0));
    EXPECT_TRUE(m_state->ended);
}

// A write held up outside the card - its image read from a file system that
// does not answer - is waited for three seconds after Abort, as every
// transfer is, then left to end by itself on what it owns (a clone of the
// target): the user is told that the card lost its plans, since its erase
// had begun. What the write ran on may go meanwhile.
TEST_F(CardWrite, AWriteThatDoesNotStopIsLeftToItselfAndTheCardsLossIsTold) {
    m_state->stalls = true;
    // Without the bound the dialog would wait as long as the read: the test
    // lets the read end after ten seconds.
    std::thread stalledRead([this] {
        for (int i = 0; i < 1000 && !m_state->release.Wait(0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_state->release.Set();
    });
    auto target = std::make_unique<Target_t>(m_abort, m_state);
    std::optional<std::wstring> told;
    const auto started = std::chrono::steady_clock::now();
    {
        vy::CardWriteDlg_t dialog(*target, L"/tmp/card.img", m_write);
        User_t user(dialog, [&] {
            static_cast<QPushButton*>(afx::GetDlgItem(dialog, tui::IdcAbort))->click();
            return true;
        });
        try {
            dialog.Run();
        } catch (const avn::AvtnDeviceError_t& e) {
            told = e.GetMessage();
        } catch (const glo::Terminate_t&) {
            told = L"(nothing: stopped)";
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    EXPECT_EQ(told, avn::DcpPlansErasedText);
    EXPECT_FALSE(m_state->ended);
    target.reset();
    m_state->release.Set();
    stalledRead.join();
    for (int i = 0; i < 500 && !m_state->ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(m_state->ended);
}

TEST_F(CardWrite, TheWritesFailureComesOutOfRun) {
    m_state->failure = [] { throw avn::AvtnDeviceError_t(L"the card went away", 48, __FILE__, __LINE__); };
    vy::CardWriteDlg_t dialog(m_target, L"/tmp/card.img", m_write);
    User_t user(dialog, [&] {
        m_state->goOn.Set();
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
            m_state->release.Set();
            dialog.EndDialog(-2);
            return true;
        });
        dialog.DoModal();
    }
    EXPECT_TRUE(m_state->stopped);
    EXPECT_TRUE(m_write.Wait(0));
}

TEST_F(CardWrite, WritesTheImageToTheSimulatedCard) {
    devsim::ScopedDeviceFolder_t folder;
    PlugProgrammer();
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

// The session ends (SIGTERM) while the card is written and the programmer
// holds a request unanswered: the program's loops end, the write is stopped
// and waited for three seconds at most, and the card reads as unformatted
// (its boot sector erased): it lists none of its old plans nor half of the
// new ones. What the user would be told says that the card lost its plans.
TEST_F(CardWrite, TheSessionsEndDuringTheWriteLeavesACardThatReadsBlank) {
    devsim::ScopedDeviceFolder_t folder;
    PlugProgrammer();
    // A card written before: its boot sector begins with the jump to its code.
    const fs::path old = folder.GetPath() / "old.img";
    std::ofstream(old, std::ios::binary) << std::string("\xEB\x3C\x90") + std::string(100000, '\x42');
    devsim::LoadCard("vrlx1300-0", old, 0, false);
    const fs::path image = folder.GetPath() / "card.img";
    std::ofstream(image, std::ios::binary) << std::string(300000, '\x24');

    avn::AvtnDcp_t target(L"\\\\.\\vrlx1300-0", m_abort);
    target.SetVerifyPause(0);
    std::optional<std::wstring> told;
    int signal = 0;
    const auto started = std::chrono::steady_clock::now();
    {
        const vy::EndSignals_t endSignals;
        // Some way into the write the programmer stops answering, and the
        // session ends.
        unsigned requests = 0;
        devsim::SetRequestHook([&](std::uint32_t) {
            if (++requests == 30) {
                devsim::ProgrammerEntry_t hung = devsim::GetProgrammer("vrlx1300-0");
                hung.faults.hangAfterChanges = 0;
                devsim::SetProgrammer("vrlx1300-0", hung);
                ::raise(SIGTERM);
            }
        });
        vy::CardWriteDlg_t dialog(target, image.wstring(), m_write);
        try {
            dialog.Run();
        } catch (const avn::AvtnDeviceError_t& e) {
            told = e.GetMessage();
        }
        devsim::SetRequestHook(nullptr);
        signal = endSignals.GetSignal();
    }
    // The loops of the thread run normally again.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    EXPECT_EQ(signal, SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    EXPECT_EQ(told, avn::DcpPlansErasedText);
    const fs::path dump = folder.GetPath() / "dump.img";
    devsim::DumpCard("vrlx1300-0", dump, false, 512);
    std::ifstream in(dump, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              std::string(512, '\xFF'));
}

}  // namespace
