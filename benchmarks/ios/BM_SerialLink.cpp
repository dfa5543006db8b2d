// Acknowledged frames through the serial link to the simulated unit on a
// pseudo-terminal, beside the same line bytes pushed through a pty pair
// alone; and the serial search over 32 silent ptys and one unit beside the
// unit's port alone.
#include <benchmark/benchmark.h>

#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOS_SerialLink.h"
#include "IOS_Transmitter.h"
#include "WIN_Event.h"
#include "XFR_SerialSearch.h"

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t kDataSize = 200;
constexpr std::uint16_t kQuietId = 200;  // a frame the unit takes and leaves unanswered

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

iol::Frame_t Payload() {
    std::vector<std::uint8_t> data(kDataSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);  // DLE bytes among them
    }
    return iol::Frame_t(kQuietId, std::move(data));
}

std::unique_ptr<gpssim::SerialUnit_t> PlugUnit(const std::string& name) {
    gpssim::CreateUnit(name, gpssim::DefaultUnit(), true);
    return std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath(name));
}

struct Pty_t {
    Pty_t() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        char name[128];
        ::ptsname_r(master, name, sizeof name);
        path = name;
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct termios raw {};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ~Pty_t() {
        ::close(slave);
        ::close(master);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

void BM_AcknowledgedFrames(benchmark::State& state) {
    const devsim::ScopedDeviceFolder_t folder;
    const auto unit = PlugUnit("unit");
    win::Event_t abort(true, false);
    ios::SerialLink_t link(abort, Wide(unit->GetPortPath()), 9600);
    const iol::Frame_t frame = Payload();
    const auto frames = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames; ++i) {
            link.SendFrame(frame, 3000);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * kDataSize));
}
BENCHMARK(BM_AcknowledgedFrames)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames' line bytes (and an ACK's worth back for each) through a
// raw pty pair: the floor of the link's own cost.
void BM_RawPtyBytes(benchmark::State& state) {
    Pty_t pty;
    const std::vector<std::uint8_t> line = ios::Transmitter_t::Encode(Payload());
    const std::vector<std::uint8_t> ack = ios::Transmitter_t::Encode(iol::Frame_t(6, std::vector<std::uint8_t>{kQuietId, 0}));
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> buffer(4096);
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames; ++i) {
            [[maybe_unused]] ssize_t n = ::write(pty.slave, line.data(), line.size());
            for (std::size_t got = 0; got < line.size();) {
                const ssize_t r = ::read(pty.master, buffer.data(), buffer.size());
                got += r > 0 ? static_cast<std::size_t>(r) : 0;
            }
            n = ::write(pty.master, ack.data(), ack.size());
            for (std::size_t got = 0; got < ack.size();) {
                const ssize_t r = ::read(pty.slave, buffer.data(), buffer.size());
                got += r > 0 ? static_cast<std::size_t>(r) : 0;
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * kDataSize));
}
BENCHMARK(BM_RawPtyBytes)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// A quick search: ports that stay silent take the link's three silent
// periods of 667 ms each before they give up.
void BM_Discovery(benchmark::State& state) {
    const devsim::ScopedDeviceFolder_t folder;
    const auto unit = PlugUnit("unit");
    std::vector<std::unique_ptr<Pty_t>> silent;
    spo::PortList_t ports;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        silent.push_back(std::make_unique<Pty_t>());
        ports.push_back(Wide(silent.back()->path));
    }
    ports.push_back(Wide(unit->GetPortPath()));
    for (auto _ : state) {
        xfr::SerialSearch_t search(true, ports);
        search.Start();
        const std::vector<xfr::FoundDevice_t> found = search.Collect();
        if (found.size() != 1) {
            state.SkipWithError("the unit was not found");
            break;
        }
    }
}
BENCHMARK(BM_Discovery)->Arg(0)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
