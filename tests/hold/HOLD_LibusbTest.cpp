// One transfer per programmer on the real libusb backend: two processes - of
// one user, or of two users - on one programmer in one umockdev test bed
// (HOLD_LibusbWorld.h), neither with a device folder. The first side's
// operation is stopped at one of its requests while the other side's runs
// from start to end: the programmer is held for the machine from before a
// side's first request to after its last, so the other side is told that
// the programmer is in use and no request of it reaches the programmer;
// then the first side ends as if alone.
//
//   a data card send against a receive, and a receive against a send;
//   a region send against a serial number query;
//   two region sends to one region.

#include "AVN_AvtnDcp.h"
#include "AVN_AvtnDevice.h"
#include "BIN_MemStream.h"
#include "DEVSIM_Devices.h"
#include "DVX_DcpXferThread.h"
#include "DVX_StorageSamples.h"
#include "DVX_WorkerFixture.h"
#include "GLO_String.h"
#include "HOLD_LibusbWorld.h"
#include "IOA_Phase.h"
#include "THR_PhasedProgress.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Op_t { DataSend, DataReceive, RegionSend, SerialQuery };

const char* Name(Op_t op) {
    switch (op) {
    case Op_t::DataSend: return "data card send";
    case Op_t::DataReceive: return "data card receive";
    case Op_t::RegionSend: return "region send";
    case Op_t::SerialQuery: return "serial number query";
    }
    return "?";
}

const std::string kDataCardInUse =
    "The card programmer is in use by another transfer. Please wait until that transfer has finished, then try "
    "again.";

// The waypoints "AAA000" ... of a tag.
std::shared_ptr<wdb::Database_t> Waypoints(char tag, int count) {
    auto database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    for (int i = 0; i < count; ++i) {
        std::wstring name(3, static_cast<wchar_t>(tag));
        name += std::to_wstring(100 + i).substr(1);
        database->InsertWaypoint(wdb::WaypointId_t(name), dvx::test::At(0x100000 + i * 0x1000, -0x100000));
    }
    return database;
}

std::string Names(const wdb::Database_t& database) {
    std::string names;
    for (const auto& [id, record] : database.GetWaypoints()) {
        names += glo::WideToNarrow(id.GetName(), glo::Utf8CodePage) + " ";
    }
    return names;
}

// What a side was told, one line each: "done" first when it went through,
// the messages, and for a receive the names it brought.
std::vector<std::string> RunOp(Op_t op, char tag) {
    std::vector<std::string> told;
    if (op == Op_t::DataSend || op == Op_t::DataReceive) {
        dvx::test::WorkerSide_t side;
        auto params = std::make_shared<dvx::DcpXferParams_t>();
        params->devicePath = holdtest::LibusbWorld_t::Path;
        params->database = op == Op_t::DataSend ? Waypoints(tag, 12) : std::make_shared<wdb::Database_t>(L"WPT", 10);
        params->direction = op == Op_t::DataSend ? 0 : 1;
        params->kinds = {1, 3, 4};
        side.Run(&dvx::DcpXferThreadEntry, params);
        if (side.Called(L"ShowComplete") && side.Messages().empty()) {
            told.push_back("done");
        }
        for (const std::wstring& text : side.Messages()) {
            told.push_back(glo::WideToNarrow(text, glo::Utf8CodePage));
        }
        for (const auto& report : side.reports->Get()) {
            told.push_back("report: " + glo::WideToNarrow(report.message, glo::Utf8CodePage));
        }
        if (op == Op_t::DataReceive && !told.empty() && told[0] == "done") {
            told.push_back(Names(*params->database));
        }
        return told;
    }
    win::Event_t abort(true, false);
    avn::AvtnDcp_t programmer(holdtest::LibusbWorld_t::Path, abort);
    programmer.SetVerifyPause(0);
    try {
        if (op == Op_t::RegionSend) {
            const std::vector<std::uint8_t> region(40000, static_cast<std::uint8_t>(tag));
            bin::imemstream in(region.data(), static_cast<std::uint32_t>(region.size()));
            thr::PhasedProgress_t<ioa::Phase_t> progress(0, ioa::Phase_t{});
            programmer.Transfer(in, 39, static_cast<std::uint32_t>(region.size()), progress);
            told.push_back("done");
        } else {
            const std::uint32_t serial = programmer.GetUnitId();
            told.push_back("done");
            told.push_back(std::to_string(serial));
        }
    } catch (const avn::AvtnDeviceError_t& failure) {
        told.push_back(glo::WideToNarrow(failure.GetMessage(), glo::Utf8CodePage));
    }
    return told;
}

// A side's process: this program started afresh (the world's test beds
// have threads, and a forked copy could find a lock one of them held) to
// run HoldLibusbSide.Run with the side's environment; it enters its side,
// waits for Go and runs its operation.
class Side_t {
public:
    Side_t(const holdtest::LibusbWorld_t& world, int side, bool asNobody, Op_t op, char tag) {
        std::vector<std::string> environment;
        std::vector<std::pair<std::string, std::string>> own = world.SideEnvironment(side);
        own.emplace_back("SKYFERRY_HOLD_SIDE", std::to_string(static_cast<int>(op)) + " " + std::string(1, tag) +
                                                   " " + (asNobody ? "1" : "0"));
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (std::none_of(own.begin(), own.end(), [&](const auto& set) { return set.first == name; })) {
                environment.push_back(text);
            }
        }
        for (const auto& [name, value] : own) {
            if (!value.empty()) {
                environment.push_back(name + "=" + value);
            }
        }
        std::vector<char*> envp;
        for (std::string& text : environment) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        std::string program = "hold_libusb_tests";
        std::string filter = "--gtest_filter=HoldLibusbSide.Run";
        char* argv[] = {program.data(), filter.data(), nullptr};
        int go[2];
        int said[2];
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (::pipe(go) != 0 || ::pipe(said) != 0 || quiet < 0) {
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            if (::dup2(go[0], 3) < 0 || ::dup2(said[1], 4) < 0 || ::dup2(quiet, 1) < 0) {
                ::_exit(126);
            }
            ::execve("/proc/self/exe", argv, envp.data());
            ::_exit(127);
        }
        ::close(quiet);
        ::close(go[0]);
        ::close(said[1]);
        m_go = go[1];
        m_said = said[0];
    }
    ~Side_t() { Told(); }
    Side_t(const Side_t&) = delete;
    Side_t& operator=(const Side_t&) = delete;

    void Go() {
        const char byte = 'g';
        EXPECT_EQ(::write(m_go, &byte, 1), 1);
    }
    // What it was told, once it has ended.
    std::vector<std::string> Told() {
        if (m_child > 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(m_said, buffer, sizeof buffer)) > 0;) {
                m_out.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(m_go);
            ::close(m_said);
            ::waitpid(m_child, nullptr, 0);
            m_child = -1;
        }
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = m_out.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(m_out.substr(at, end - at));
        }
        return lines;
    }

private:
    pid_t m_child = -1;
    int m_go = -1;
    int m_said = -1;
    std::string m_out;
};

// A side's process (Side_t): nothing but that.
TEST(HoldLibusbSide, Run) {
    const char* side = std::getenv("SKYFERRY_HOLD_SIDE");
    if (side == nullptr) {
        GTEST_SKIP() << "a side's process alone";
    }
    int op = 0;
    char tag = 0;
    int asNobody = 0;
    std::istringstream(side) >> op >> tag >> asNobody;
    std::string out;
    char byte = 0;
    if (!holdtest::LibusbWorld_t::EnterSide({}, asNobody != 0)) {
        out = "cannot enter the side\n";
    } else if (::read(3, &byte, 1) == 1) {
        try {
            win::SetResourceModule(nullptr);
            for (const std::string& line : RunOp(static_cast<Op_t>(op), tag)) {
                out += line + "\n";
            }
        } catch (...) {
            out = "raised\n";
        }
    }
    ::_exit(::write(4, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
}

struct Case_t {
    const char* entry;  // the programmer
    Op_t first;
    Op_t second;
};

class HoldLibusb : public ::testing::TestWithParam<Case_t> {
protected:
    HoldLibusb() {
        char pattern[] = "/tmp/skyferry-hold-libusb-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        m_base = pattern;
        ::chmod(m_base.c_str(), 0755);
        fs::create_directories(m_base / "devices");
        ::setenv("VORLIX_DEVICE_DIR", (m_base / "devices").c_str(), 1);
        win::SetResourceModule(nullptr);
    }
    ~HoldLibusb() override {
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    fs::path m_base;
};

TEST_P(HoldLibusb, TheSecondSideIsToldTheProgrammerIsInUseAndReachesNothing) {
    const Case_t& c = GetParam();
    const bool dataCard = std::string(c.entry) == "vrlx1200-0";
    const std::string created =
        std::string("'") + DEVSIM_TOOL + "' create " + c.entry +
        (dataCard ? " --chip 98:73 --bad-blocks 5,9 --serial 1 --replace" : " --kind 1 --serial 1 --replace") +
        " >/dev/null 2>&1";
    const bool twoUsers = ::geteuid() == 0;
    for (const bool asNobody : {false, twoUsers}) {
        SCOPED_TRACE(std::string(Name(c.first)) + " against " + Name(c.second) +
                     (asNobody ? ", two users" : ", two processes of one user"));
        ASSERT_EQ(std::system(created.c_str()), 0);
        holdtest::LibusbWorld_t world(m_base, c.entry,
                                      dataCard ? usb::DataCardProgrammerProduct : usb::AviationCardProgrammerProduct,
                                      3);
        // The first content: a send of its own, through the third test bed.
        if (dataCard) {
            Side_t first(world, 2, false, Op_t::DataSend, 'I');
            first.Go();
            ASSERT_EQ(first.Told(), std::vector<std::string>{"done"});
        }
        // Side 0 stops at its fifth request until side 1 has ended; side 1's
        // requests are counted.
        std::mutex lock;
        std::condition_variable changed;
        int requests[2] = {0, 0};
        bool released = false;
        world.Bridge().SetRequestHook([&](int tag) {
            std::unique_lock<std::mutex> guard(lock);
            if (tag < 2 && ++requests[tag] == 5 && tag == 0) {
                changed.notify_all();
                changed.wait(guard, [&] { return released; });
            }
        });
        Side_t a(world, 0, false, c.first, 'A');
        Side_t b(world, 1, asNobody, c.second, 'B');
        a.Go();
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(2), [&] { return requests[0] >= 5; }));
        }
        b.Go();
        const std::vector<std::string> toldB = b.Told();
        {
            const std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        changed.notify_all();
        const std::vector<std::string> toldA = a.Told();
        world.Bridge().SetRequestHook(nullptr);
        const std::string inUse = dataCard ? kDataCardInUse : glo::WideToNarrow(avn::DcpInUseText, glo::Utf8CodePage);
        EXPECT_EQ(toldB, std::vector<std::string>{inUse});
        EXPECT_EQ(requests[1], 0);
        ASSERT_FALSE(toldA.empty());
        EXPECT_EQ(toldA[0], "done");
        if (dataCard) {
            // The card gives back the set that the one send told done sent.
            Side_t back(world, 2, false, Op_t::DataReceive, 'I');
            back.Go();
            const std::vector<std::string> told = back.Told();
            ASSERT_EQ(told.size(), 2u);
            EXPECT_EQ(told[1], Names(*Waypoints(c.first == Op_t::DataSend ? 'A' : 'I', 12)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, HoldLibusb,
    ::testing::Values(Case_t{"vrlx1200-0", Op_t::DataSend, Op_t::DataReceive},
                      Case_t{"vrlx1200-0", Op_t::DataReceive, Op_t::DataSend},
                      Case_t{"vrlx1300-0", Op_t::RegionSend, Op_t::SerialQuery},
                      Case_t{"vrlx1300-0", Op_t::RegionSend, Op_t::RegionSend}),
    [](const ::testing::TestParamInfo<Case_t>& info) {
        std::string name = std::string(Name(info.param.first)) + "_against_" + Name(info.param.second);
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
