// The serial port on a pseudo-terminal: names, refusals, reads, writes,
// abort and time-out, the settings as stty sees them, and the error texts.
#include "GLO_Exception.h"
#include "SPO_Exception.h"
#include "SPO_PortHolder.h"
#include "SPO_SerialPort.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_StopWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <chrono>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// The far end of a pty; the slave stays open so that the master never sees a
// hang-up while the port is closed and opened again.
class Pty_t {
public:
    Pty_t() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        char name[128];
        ::ptsname_r(master, name, sizeof name);
        path = name;
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty_t() {
        Close();
    }
    void Close() {
        if (master >= 0) {
            ::close(master);
            if (slave >= 0) {
                ::close(slave);
            }
            master = slave = -1;
        }
    }
    void Write(const Bytes_t& bytes) { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    Bytes_t Read(int milliseconds = 1000) {
        Bytes_t bytes(4096);
        struct pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, milliseconds) <= 0) {
            return {};
        }
        const ssize_t n = ::read(master, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
    std::wstring Port() const { return std::wstring(path.begin(), path.end()); }

    int master = -1;
    int slave = -1;
    std::string path;
};

// "stty -a" run on an open descriptor (its standard input), with what it
// printed and its exit status.
std::string SttyOn(int fd, int& status) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fd, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    char stty[] = "stty";
    char all[] = "-a";
    char* argv[] = {stty, all, nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "stty", &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    std::array<char, 256> buffer{};
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer.data(), buffer.size())) > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    status = -1;
    if (spawned == 0) {
        int wait = 0;
        ::waitpid(child, &wait, 0);
        status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    }
    return text;
}

class SpoSerialPort : public ::testing::Test {
protected:
    SpoSerialPort() { port.OpenForGps(pty.Port(), 9600); }

    Pty_t pty;
    spo::SerialPort_t port;
    win::Event_t abort{true, false};
};

TEST(SpoPortNames, WhereANameLeads) {
    struct Case_t {
        const wchar_t* name;
        const char* path;
    };
    const Case_t cases[] = {
        {L"COM1", "/dev/ttyS0"},     {L"com8", "/dev/ttyS7"},        {L"COM10", "/dev/ttyS9"},
        {L"COM0", "COM0"},           {L"//./ttyUSB0", "/dev/ttyUSB0"}, {L"\\\\.\\ttyACM1", "/dev/ttyACM1"},
        {L"/dev/pts/7", "/dev/pts/7"}, {L"COM1x", "COM1x"},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(spo::CommFile_t::DevicePath(c.name), c.path);
    }
}

// What a terminal that is no port is refused with.
std::wstring NoPortText(const std::string& name) { return std::wstring(name.begin(), name.end()) + L" is not a serial port."; }

TEST(SpoPortNames, WhatIsNoPortIsRefused) {
    spo::SerialPort_t port;
    try {
        port.OpenForGps(L"no-such-port-here", 9600);  // tried as is, then under /dev
        ADD_FAILURE();
    } catch (const spo::CommFileError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorFileNotFound);
        EXPECT_EQ(e.GetMessage(), L"The serial port failed: No such file or directory.");
        EXPECT_EQ(e.GetSubId(), "2");
    }
    // A plain file is never taken for a port, and nothing is written to it.
    const std::string file = ::testing::TempDir() + "spo-not-a-port";
    std::ofstream(file) << "keep";
    EXPECT_THROW(port.OpenForGps(std::wstring(file.begin(), file.end()), 9600), spo::NotAPort_t);
    EXPECT_THROW(port.OpenForGps(L"/dev/null", 9600), spo::NotAPort_t);
    // Terminals that are no serial port: the pty multiplexer, the console.
    for (const wchar_t* terminal : {L"/dev/ptmx", L"/dev/console"}) {
        if (::access("/dev/console", R_OK | W_OK) != 0 && std::wstring(terminal) == L"/dev/console") {
            continue;
        }
        try {
            port.OpenForGps(terminal, 9600);
            ADD_FAILURE() << "taken as a port";
        } catch (const spo::NotAPort_t& e) {
            const std::wstring name(terminal);
            EXPECT_EQ(e.GetMessage(), NoPortText(std::string(name.begin(), name.end())));
        }
    }
    EXPECT_FALSE(port.IsOpen());
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

// The settings a terminal's own descriptor gives it.
struct termios SettingsOf(int fd) {
    struct termios settings {};
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    return settings;
}

// A user's line: 4800 baud, line editing and echo on.
void SetUsersLine(int fd) {
    struct termios settings = SettingsOf(fd);
    settings.c_lflag |= ICANON | ECHO;
    ::cfsetispeed(&settings, B4800);
    ::cfsetospeed(&settings, B4800);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
}

// As the user had it; a port this program had open no longer echoes.
void ExpectUsersLine(int fd, bool echo = true) {
    const struct termios settings = SettingsOf(fd);
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B4800));
    EXPECT_NE(settings.c_lflag & ICANON, 0u);
    EXPECT_EQ(settings.c_lflag & ECHO, echo ? static_cast<tcflag_t>(ECHO) : 0u);
}

bool LockedElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

int ExclusiveFlag(int fd) {
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    return exclusive;
}

// Another program's port: refused before anything is written to it, its
// settings as its holder left them.
TEST(SpoHeldPort, APortAnotherProgramHoldsIsRefusedAndLeftAsItIs) {
    for (const spotest::PortHolder_t::How_t how : {spotest::PortHolder_t::Plainly, spotest::PortHolder_t::WithFlock}) {
        SCOPED_TRACE(spotest::PortHolder_t::Describe(how));
        Pty_t pty;
        SetUsersLine(pty.slave);
        const spotest::PortHolder_t holder(pty.path, how);
        spo::SerialPort_t port;
        try {
            port.OpenForGps(pty.Port(), 9600);
            ADD_FAILURE() << "taken";
        } catch (const spo::PortInUse_t& e) {
            EXPECT_EQ(e.GetMessage(), L"The serial port " + pty.Port() + L" is in use by another program.");
            EXPECT_EQ(e.GetCode(), win::ErrorBusy);
        }
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(pty.Read(100).empty());
        ExpectUsersLine(pty.slave);
    }
}

// A port nobody holds is taken and let go as it was found: its settings
// back, and nothing of the hold (a lock, an exclusive flag) left behind.
TEST(SpoHeldPort, APortIsHeldWhileOpenAndLeftAsItWasFound) {
    Pty_t pty;
    SetUsersLine(pty.slave);
    {
        spo::SerialPort_t port;
        port.OpenForGps(pty.Port(), 9600);
        EXPECT_EQ(port.GetBaudRate(), 9600u);
        EXPECT_TRUE(LockedElsewhere(pty.path));
        // A pty's exclusive flag would outlive a killed holder: the lock,
        // which the kernel drops with the process, holds it alone.
        EXPECT_EQ(ExclusiveFlag(pty.slave), 0);
        port.Write(Bytes_t{1, 2, 3}.data(), 3, 1000, win::Waitable_t{});
    }
    EXPECT_FALSE(LockedElsewhere(pty.path));
    ExpectUsersLine(pty.slave, false);
}

// A unit that still sends when the port closes (after an error) never gets
// its bytes back: not what was queued unread, not what comes afterwards.
TEST(SpoHeldPort, AUnitStillSendingGetsNothingBackAfterTheClose) {
    Pty_t pty;
    ::close(pty.slave);  // the port is this program's alone
    pty.slave = -1;
    const int user = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    SetUsersLine(user);
    ::close(user);
    {
        spo::SerialPort_t port;
        port.OpenForGps(pty.Port(), 9600);
        pty.Write(Bytes_t{0x10, 0x22, 0x03, 0x10, 0x03});  // left unread
    }
    pty.Write(Bytes_t{0x10, 0x0C, 0x03, 0x10, 0x03});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the line discipline had its turn
    EXPECT_TRUE(pty.Read(200).empty());
}

// A program killed while it holds the port leaves it free for the next.
TEST(SpoHeldPort, AKilledHolderLeavesThePortFree) {
    Pty_t pty;
    ::close(pty.slave);  // the killed program is the only one to hold it
    pty.slave = -1;
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        spo::SerialPort_t port;
        port.OpenForGps(pty.Port(), 9600);
        const char byte = 1;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exclusive flag left behind would keep every user but root out.
    pty.slave = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(pty.slave, 0) << std::strerror(errno);
    EXPECT_EQ(ExclusiveFlag(pty.slave), 0);
    spo::SerialPort_t port;
    EXPECT_NO_THROW(port.OpenForGps(pty.Port(), 9600));
}

// A virtual port's bridge holds both ends of the pty pair it made: it is
// the port's far end, and the port is free to take.
TEST(SpoHeldPort, ThePtysMakerHoldingBothEndsIsItsFarEnd) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Pty_t pty;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], pty.path.c_str(), pty.path.size());
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char name[128] = {};
    const ssize_t length = ::read(ready[0], name, sizeof name - 1);
    ::close(ready[0]);
    const std::string path(name, length > 0 ? static_cast<std::size_t>(length) : 0);
    spo::SerialPort_t port;
    EXPECT_NO_THROW(port.OpenForGps(std::wstring(path.begin(), path.end()), 9600)) << path;
    port.Close();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Another program's exclusive flag stays as it set it: root, whom the flag
// does not keep out, still refuses the port and never clears the flag.
TEST(SpoHeldPort, AnotherProgramsExclusiveFlagIsLeftToIt) {
    Pty_t pty;
    const spotest::PortHolder_t holder(pty.path, spotest::PortHolder_t::Plainly);
    ASSERT_EQ(::ioctl(pty.slave, TIOCEXCL), 0);
    spo::SerialPort_t port;
    EXPECT_THROW(port.OpenForGps(pty.Port(), 9600), spo::PortInUse_t);
    EXPECT_EQ(ExclusiveFlag(pty.slave), 1);
    ::ioctl(pty.slave, TIOCNXCL);
}

// An exclusive flag that outlived the program that set it (killed; a port
// whose flag the kernel keeps across the last close) keeps every user out.
// Root, whom it does not keep out and who sees every process, finds no
// holder: it takes the port and clears the flag when it lets it go.
TEST(SpoHeldPort, AStaleExclusiveFlagIsTakenOverByRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root opens a port whose exclusive flag is set";
    }
    Pty_t pty;
    ::close(pty.slave);
    pty.slave = -1;
    const int killed = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::ioctl(killed, TIOCEXCL), 0);
    ::close(killed);
    {
        spo::SerialPort_t port;
        port.OpenForGps(pty.Port(), 9600);
        port.Write(Bytes_t{1, 2, 3}.data(), 3, 1000, win::Waitable_t{});
    }
    EXPECT_EQ(pty.Read(200), (Bytes_t{1, 2, 3}));
    const int after = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_EQ(ExclusiveFlag(after), 0);
    ::close(after);
}

// A search opens many ports at many rates at once: while a census lives,
// one look through every process's descriptors serves them all.
TEST(SpoPortCensus, OneLookServesEveryOpenWhileACensusLives) {
    std::vector<std::unique_ptr<Pty_t>> ptys;
    for (int i = 0; i < 8; ++i) {
        ptys.push_back(std::make_unique<Pty_t>());
    }
    const auto openAll = [&] {
        std::vector<std::thread> probes;
        for (const std::unique_ptr<Pty_t>& pty : ptys) {
            probes.emplace_back([&pty] {
                for (const std::uint32_t rate : {4800u, 9600u}) {
                    spo::SerialPort_t port;
                    port.OpenForGps(pty->Port(), rate);
                }
            });
        }
        for (std::thread& probe : probes) {
            probe.join();
        }
    };
    std::uint64_t before = spo::PortCensus_t::GetWalks();
    {
        const spo::PortCensus_t census;
        openAll();
    }
    EXPECT_EQ(spo::PortCensus_t::GetWalks() - before, 1u);
    before = spo::PortCensus_t::GetWalks();
    openAll();
    EXPECT_EQ(spo::PortCensus_t::GetWalks() - before, 16u) << "without a census each open looks for itself";
}

// The look through every process's descriptors (long where programs hold
// many) ends on the stop event, inside a census or not: the port is not
// taken and nothing is written to it.
TEST(SpoPortCensus, AStopEndsTheLook) {
    Pty_t pty;
    for (const bool census : {false, true}) {
        SCOPED_TRACE(census ? "in a census" : "alone");
        std::optional<spo::PortCensus_t> scope;
        if (census) {
            scope.emplace();
        }
        win::Event_t stop{true, true};
        spo::SerialPort_t port;
        EXPECT_THROW(port.OpenForGps(pty.Port(), 9600, stop), glo::Terminate_t);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(LockedElsewhere(pty.path));
    }
}

// The program's own terminal named as the port (by a setting) is no port:
// nothing is printed into it and it stays as the user has it.
TEST(SpoHeldPort, TheProgramsOwnTerminalIsNoPort) {
    Pty_t pty;
    SetUsersLine(pty.slave);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        const int terminal = ::open(pty.path.c_str(), O_RDWR);
        if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) {
            ::_exit(10);
        }
        try {
            spo::SerialPort_t port;
            port.OpenForGps(pty.Port(), 9600);
            ::_exit(11);
        } catch (const spo::NotAPort_t& e) {
            ::_exit(e.GetMessage() == NoPortText(pty.path) ? 0 : 12);
        } catch (...) {
            ::_exit(13);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.Read(100).empty());
    ExpectUsersLine(pty.slave);
}

TEST_F(SpoSerialPort, ReadsWhatArrivedInPiecesOf256) {
    Bytes_t bytes(600);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    pty.Write(bytes);
    Bytes_t got;
    while (got.size() < bytes.size()) {
        const std::size_t n = port.Read(1000, abort);
        ASSERT_LE(n, 256u);
        got.insert(got.end(), port.GetReadBuffer(), port.GetReadBuffer() + n);
    }
    EXPECT_EQ(got, bytes);  // raw: no byte changed or swallowed (CR, NUL, XON ...)
}

// The time the port gives bytes is never later than they came, and never
// earlier than the read before them that took all there was: bytes found at
// once after a read that waited came after that wait, not before it (the
// link tells a resend from the next frame by it).
TEST_F(SpoSerialPort, BytesFoundAtOnceCameAfterTheReadBefore) {
    std::thread unit([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.Write({1, 2, 3});
    });
    ASSERT_EQ(port.Read(1000, abort), 3u);  // found empty first, then woken
    unit.join();
    const auto first = port.GetArrivalTime();
    const auto written = std::chrono::steady_clock::now();
    pty.Write({4, 5});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // waiting when the port reads
    ASSERT_EQ(port.Read(1000, abort), 2u);
    EXPECT_GE(port.GetArrivalTime(), first);
    EXPECT_LE(port.GetArrivalTime(), written);
}

TEST_F(SpoSerialPort, NothingArrivingIsATimeOutAndAnAbortEndsAnEndlessWait) {
    win::StopWatch_t watch;
    EXPECT_THROW(port.Read(100, abort), glo::Timeout_t);
    EXPECT_GE(watch.GetElapsed(), 100u);
    std::thread setter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        abort.Set();
    });
    EXPECT_THROW(port.Read(0xFFFFFFFF, abort), glo::Terminate_t);
    setter.join();
    // The port stays usable.
    abort.Reset();
    pty.Write({1, 2, 3});
    EXPECT_EQ(port.Read(1000, abort), 3u);
}

TEST_F(SpoSerialPort, WritesEverything) {
    Bytes_t bytes(300, 0x10);
    bytes[5] = 0x11;  // XON: no flow control, so it goes through
    port.Write(bytes.data(), bytes.size(), 1000, abort);
    Bytes_t got;
    while (got.size() < bytes.size()) {
        const Bytes_t piece = pty.Read();
        ASSERT_FALSE(piece.empty());
        got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(got, bytes);
}

// How a write ended: "returned", "terminated" (Cancel), "timed out" or "line
// error".
std::string WriteOutcome(spo::SerialPort_t& port, const Bytes_t& bytes, std::uint32_t timeout,
                         win::Event_t& abort) {
    try {
        port.Write(bytes.data(), bytes.size(), timeout, abort);
        return "returned";
    } catch (const glo::Terminate_t&) {
        return "terminated";
    } catch (const glo::Timeout_t&) {
        return "timed out";
    } catch (const spo::CommError_t&) {
        return "line error";
    }
}

// Cancel ends a write within a second when the far end no longer takes
// anything: the write fills the pty and waits for room. Cancel is given before
// that wait, so the outcome does not hang on the clock: a wait that did not
// heed it would run to the second's time-out. The next write goes through,
// and the far end never gets the whole of the cancelled one.
TEST_F(SpoSerialPort, CancelEndsAWriteTheFarEndNoLongerTakes) {
    const Bytes_t bytes(1 << 20, 0x55);
    abort.Set();
    EXPECT_EQ(WriteOutcome(port, bytes, 1000, abort), "terminated");

    abort.Reset();
    EXPECT_EQ(WriteOutcome(port, {1, 2, 3}, 1000, abort), "returned");
    Bytes_t got;
    while (got.size() < 3 || !std::equal(got.end() - 3, got.end(), Bytes_t{1, 2, 3}.begin())) {
        const Bytes_t piece = pty.Read();
        ASSERT_FALSE(piece.empty()) << got.size() << " bytes, not ending in the second write";
        got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_LT(got.size(), bytes.size());
}

// A driver that keeps written bytes queued and never sends them (an adapter
// whose line stalled). A pty cannot show this: it keeps no output queue, so
// its drain returns at once even while the far end reads nothing. The wait
// for the queue to empty ends on Cancel within a second (given before the
// wait, as above), or at the time-out, and the port stays usable.
class StalledPort_t : public spo::SerialPort_t {
public:
    std::uint32_t GetOutputQueued() const override { return stalled ? 64 : spo::SerialPort_t::GetOutputQueued(); }
    bool stalled = true;
};

TEST(SpoStalledPort, TheWaitForTheQueueEndsOnCancelOrAtTheTimeOut) {
    Pty_t pty;
    StalledPort_t port;
    port.OpenForGps(pty.Port(), 9600);
    win::Event_t abort(true, false);
    const Bytes_t bytes(16, 0x10);
    abort.Set();
    EXPECT_EQ(WriteOutcome(port, bytes, 1000, abort), "terminated");

    abort.Reset();
    EXPECT_EQ(WriteOutcome(port, bytes, 50, abort), "timed out");
    port.stalled = false;
    EXPECT_EQ(WriteOutcome(port, bytes, 1000, abort), "returned");
}

TEST_F(SpoSerialPort, AHungUpPortIsAnError) {
    pty.Close();
    EXPECT_THROW(port.Read(0xFFFFFFFF, abort), spo::CommFileError_t);
}

TEST_F(SpoSerialPort, RatesAndSettings) {
    EXPECT_EQ(port.GetBaudRate(), 9600u);
    port.SetBaudRate(14400);
    EXPECT_EQ(port.GetBaudRate(), 14400u);
    port.SetBaudRate(57600);
    // stty's own view of the port, as a user would check it. The port is
    // held exclusively, so stty reads it through the descriptor this process
    // already holds, handed to it as its standard input.
    int status = -1;
    const std::string out = SttyOn(port.GetDescriptor(), status);
    ASSERT_EQ(status, 0) << out;
    for (const char* expected : {"speed 57600 baud", " cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff",
                                 "-icanon", "-echo ", "-opost", "min = 0", "time = 0"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    }
}

TEST(SpoErrors, LineErrorTextsInTheDriversOrder) {
    struct Case_t {
        std::uint32_t flags;
        const wchar_t* text;
    };
    const Case_t cases[] = {
        {spo::ce::Break | spo::ce::Frame, L"The hardware detected a break condition."},
        {spo::ce::Frame | spo::ce::Overrun, L"The hardware detected a framing error."},
        {spo::ce::RxOver | spo::ce::RxParity, L"An input buffer overflow has occurred."},
        {spo::ce::Mode | spo::ce::Break, L"The requested mode is not supported, or the hFile parameter is invalid."},
        {spo::ce::TxFull, L"The application tried to transmit a character, but the output buffer was full."},
        {0, L"Unknown Communications Error: 0"},
        {0x20, L"Unknown Communications Error: 32"},
    };
    for (const Case_t& c : cases) {
        const spo::CommError_t error(__FILE__, __LINE__, c.flags);
        EXPECT_EQ(error.GetMessage(), c.text);
        EXPECT_EQ(error.GetSubId(), std::to_string(c.flags));
    }
}

}  // namespace
