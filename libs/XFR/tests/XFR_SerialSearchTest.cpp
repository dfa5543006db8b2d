// The serial search against simulated units on pseudo-terminals: found units
// in port order, the wake-up sentences, ports that fail or stay silent, and
// workers that never outlive the search. No test writes to a real port.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "SPO_PortHolder.h"
#include "WIN_StopWatch.h"
#include "XFR_SerialSearch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A port with nobody behind it.
class SilentPty_t {
public:
    SilentPty_t() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        char name[128];
        ::ptsname_r(m_master, name, sizeof name);
        m_path = name;
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~SilentPty_t() {
        ::close(m_slave);
        ::close(m_master);
    }
    std::wstring Port() const { return Wide(m_path); }
    const std::string& Path() const { return m_path; }
    // Whether anything was written to the port.
    bool GotBytes() const {
        struct pollfd fd {m_master, POLLIN, 0};
        return ::poll(&fd, 1, 100) > 0;
    }
    // The line as a user set it: 4800 baud.
    void SetUsersRate() const {
        struct termios settings {};
        ::tcgetattr(m_slave, &settings);
        ::cfsetispeed(&settings, B4800);
        ::cfsetospeed(&settings, B4800);
        ::tcsetattr(m_slave, TCSANOW, &settings);
    }
    speed_t Rate() const {
        struct termios settings {};
        ::tcgetattr(m_slave, &settings);
        return ::cfgetospeed(&settings);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

class XfrSerialSearch : public ::testing::Test {
protected:
    std::unique_ptr<gpssim::SerialUnit_t> Unit(const std::string& name, const std::string& unitName) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = "P000 L001 A010 T001 A100 D110 A601";
        entry.unitName = unitName;
        gpssim::CreateUnit(name, entry, true);
        return std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath(name));
    }

    devsim::ScopedDeviceFolder_t folder;
};

TEST_F(XfrSerialSearch, AQuickSearchFindsTheUnitsInPortOrder) {
    const auto first = Unit("first", "Alpha");
    const auto second = Unit("second", "Bravo");
    SilentPty_t silent;
    // The second unit's port sorts first here: the list's order counts, not
    // which unit answers first.
    xfr::SerialSearch_t search(true, {Wide(second->GetPortPath()), L"/dev/no-such-port", silent.Port(),
                                      Wide(first->GetPortPath())});
    search.Start();
    const win::StopWatch_t watch;
    const std::vector<xfr::FoundDevice_t> found = search.Collect();
    EXPECT_LE(watch.GetElapsed(), 4000u);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].portName, Wide(second->GetPortPath()));
    EXPECT_EQ(found[0].unitName, L"Bravo");
    EXPECT_EQ(found[1].unitName, L"Alpha");
    EXPECT_EQ(found[1].productData.productId, 1000);
    // A quick search wakes nobody.
    EXPECT_TRUE(first->GetWakeUps().empty());
}

TEST_F(XfrSerialSearch, AFullSearchWakesTheUnitFirst) {
    const auto unit = Unit("unit", "Alpha");
    // A pty carries no line time: the probe reopens it at the next rate (and
    // drops what is still queued) before the unit has read every sentence,
    // so only the sentence itself is checked, not the rate of each. On a
    // busy machine the unit's thread may not run between a sentence and the
    // next reopening in many searches running: search again until the unit
    // has heard one, for up to a minute. A search that sends none never gets
    // one through.
    std::vector<std::string> wakeUps;
    const win::StopWatch_t watch;
    while (wakeUps.empty() && watch.GetElapsed() < 60000u) {
        xfr::SerialSearch_t search(false, {Wide(unit->GetPortPath())});
        search.Start();
        const std::vector<xfr::FoundDevice_t> found = search.Collect();
        ASSERT_EQ(found.size(), 1u);
        wakeUps = unit->GetWakeUps();
    }
    ASSERT_FALSE(wakeUps.empty());
    ASSERT_LE(wakeUps.size(), 8u);
    for (const std::string& line : wakeUps) {
        EXPECT_EQ(line.substr(line.find(' ') + 1), "$PVXLO,,G\r\n");
    }
}

// A port another program holds is left alone: the full search (the
// wake-up at eight rates, then the unit's questions) writes nothing to it
// and leaves its rate as its holder set it.
TEST_F(XfrSerialSearch, APortAnotherProgramHoldsIsLeftAlone) {
    for (const spotest::PortHolder_t::How_t how : {spotest::PortHolder_t::Plainly, spotest::PortHolder_t::WithFlock}) {
        SCOPED_TRACE(spotest::PortHolder_t::Describe(how));
        SilentPty_t held;
        held.SetUsersRate();
        const spotest::PortHolder_t holder(held.Path(), how);
        xfr::SerialSearch_t search(false, {held.Port()});
        search.Start();
        EXPECT_TRUE(search.Collect().empty());
        EXPECT_FALSE(held.GotBytes());
        EXPECT_EQ(held.Rate(), static_cast<speed_t>(B4800));
    }
}

// A worker stuck where its stop cannot reach it does not keep the search
// from ending: it is let go after the wait, with its own probe.
TEST_F(XfrSerialSearch, AStuckWorkerIsWaitedForOnlySoLong) {
    // Outlives the test: the worker let go may still look at it.
    static std::atomic<bool> release{false};
    xfr::SerialSearch_t::SetProbeHook([](const std::wstring&, const win::Event_t&) {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    SilentPty_t silent;
    const win::StopWatch_t watch;
    {
        xfr::SerialSearch_t search(true, {silent.Port()});
        search.Start();
        EXPECT_TRUE(search.Collect().empty());
    }
    EXPECT_LT(watch.GetElapsed(), 3000u + xfr::SerialSearch_t::StopWait + 1000u);
    xfr::SerialSearch_t::SetProbeHook({});
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it ends on its own, touching nothing of ours
}

TEST_F(XfrSerialSearch, NoPortsNoWorkers) {
    xfr::SerialSearch_t search(false, spo::PortList_t{});
    search.Start();
    const win::StopWatch_t watch;
    EXPECT_TRUE(search.Collect().empty());
    EXPECT_LT(watch.GetElapsed(), 100u);
}

TEST_F(XfrSerialSearch, StoppingEndsEveryWorkerAndKeepsNothing) {
    const auto unit = Unit("unit", "Alpha");
    std::vector<std::unique_ptr<SilentPty_t>> silent;
    spo::PortList_t ports;
    for (int i = 0; i < 70; ++i) {  // more than one wait of old could take
        silent.push_back(std::make_unique<SilentPty_t>());
        ports.push_back(silent.back()->Port());
    }
    const win::StopWatch_t watch;
    {
        xfr::SerialSearch_t search(false, ports);
        search.Start();
    }
    EXPECT_LT(watch.GetElapsed(), 3000u);
}

}  // namespace
