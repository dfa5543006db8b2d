// A region and an aviation database sent to the simulated unit over the USB
// link (through the simulator backend of the driver layer, the unit keeping
// what it is sent in a file), beside a plain copy of the same bytes from
// file to file in 4096-byte chunks; and the time from a reader's dispatch of
// a packet to the return of the GetFrame that waited for it. With --trace the
// link's trace is on for the whole run ("ShowUsbDebug", as support asks a
// user to switch it on): a line with its time stamp for every packet.
#include <benchmark/benchmark.h>

#include "BIN_FileStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "FIL_File.h"
#include "GPSSIM_Units.h"
#include "IOA_AVDChannel.h"
#include "IOU_UsbLink.h"
#include "USB_DeviceDriver.h"
#include "USB_GpsControls.h"
#include "WIN_DebugServer.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock_t = std::chrono::steady_clock;

constexpr std::uint32_t kMiB = 1u << 20;
constexpr std::uint32_t kChunk = 4096;

// Byte i is i * 7 + i / 251, cut to eight bits. The i / 251 term keeps successive 4096-byte chunks
// from being alike: byte 0 is 0, while byte 4096 is 0 + 16 = 16. A chunk repeated or written one
// place off therefore shows up in SameFiles.
fs::path MakeSource(const fs::path& folder, std::uint32_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    const fs::path source = folder / "source.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path.
    std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return source;
}

// The four-iterator std::equal also compares lengths, so a truncated or overlong copy counts as
// different. A file that cannot be opened reads as empty and so differs from a source with bytes
// in it.
bool SameFiles(const fs::path& a, const fs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// A unit that takes aviation databases, plugged into a folder of its own.
class Bench_t {
public:
    explicit Bench_t(std::uint32_t size) : source(MakeSource(folder.GetPath(), size)) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = "P000 L001 A001 A010 A100 D110 A901 D901";
        gpssim::CreateUnit("unit", entry, false);
    }

    // Must stay declared before source: members are initialised in declaration order, and source's
    // initialiser writes into this folder.
    devsim::ScopedDeviceFolder_t folder;
    fs::path source;
    // Handed to the link as its abort event; nothing in these benchmarks sets it.
    win::Event_t abort{true, false};
    ioa::TransferProgress_t progress{0, ioa::Phase_t::Initializing};
};

// The link and channel are built once, outside the timed loop, while the source is reopened for
// each iteration so that it is read from its start. The comparison comes after the loop and is not
// timed; it checks what the last iteration left in the unit's region file.
void BM_SendRegion(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0)) * kMiB;
    Bench_t bench(size);
    iou::UsbLink_t link(bench.abort, L"\\\\.\\unit");
    ioa::Channel_t channel(link);
    for (auto _ : state) {
        bin::ifstream source(bench.source.wstring());
        channel.SendRegionFile(1, size, source, bench.progress);
    }
    if (!SameFiles(bench.source, gpssim::RegionPath(gpssim::EntryPath("unit"), 1))) {
        state.SkipWithError("the unit kept other bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_SendRegion)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendAviationDatabase(benchmark::State& state) {
    // An argument of 8 gives 8,388,608 - 128 = 8,388,480 bytes. The source file is made with the
    // same size, so SendData sends it whole.
    const auto size = static_cast<std::uint32_t>(state.range(0)) * kMiB - 128;
    Bench_t bench(size);
    iou::UsbLink_t link(bench.abort, L"\\\\.\\unit");
    ioa::AVDChannel_t channel(link);
    for (auto _ : state) {
        bin::ifstream source(bench.source.wstring());
        // Runs before the data in every iteration, so its time is part of the measured rate.
        channel.PrepareMemory(bench.progress);
        channel.SendData(size, source, bench.progress);
    }
    if (!SameFiles(bench.source, gpssim::AvdPath(gpssim::EntryPath("unit")))) {
        state.SkipWithError("the unit kept other bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_SendAviationDatabase)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopy(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0)) * kMiB;
    devsim::ScopedDeviceFolder_t folder;
    const fs::path source = MakeSource(folder.GetPath(), size);
    const fs::path copy = folder.GetPath() / "copy.bin";
    std::vector<std::uint8_t> chunk(kChunk);
    for (auto _ : state) {
        fil::File_t in(source.wstring(), 0, fil::File_t::ShareDenyNone);
        fil::File_t out(copy.wstring(), 1, fil::File_t::ShareDenyNone);
        // A count of zero ends the copy. Both sizes are whole multiples of the chunk: 8 MiB takes
        // 2048 passes.
        while (const std::uint32_t count = in.Read(chunk.data(), kChunk)) {
            out.Write(chunk.data(), count);
        }
        out.Close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_PlainCopy)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A unit's device file that answers the session at once and then hands one
// application packet to the interrupt reader whenever the benchmark asks,
// noting the moment its read returns (the reader dispatches right after).
class PacketSource_t : public usb::DeviceFileIntf_t {
public:
    // Serves the two session queries from fixed little-endian values (version 1, packet size 64)
    // and passes interrupt reads on to the queue. Any other code fails with done left at zero.
    std::uint32_t Control(std::uint32_t code, const void*, std::uint32_t, void* out, std::uint32_t outSize,
                          std::uint32_t& done, const usb::DriverWait_t& wait) override {
        done = 0;
        auto* bytes = static_cast<std::uint8_t*>(out);
        switch (code) {
        case usb::gps::InterfaceVersion:
            std::memset(out, 0, 4);
            bytes[0] = 1;
            done = 4;
            return win::ErrorSuccess;
        case usb::gps::PacketSize:
            bytes[0] = 64;
            bytes[1] = 0;
            done = 2;
            return win::ErrorSuccess;
        case usb::gps::InterruptRead: return ReadInterrupt(bytes, outSize, done, wait);
        default: return win::ErrorInvalidFunction;
        }
    }
    // Succeeds at once with no bytes: packets leave this source only through ReadInterrupt.
    std::uint32_t Read(void*, std::uint32_t, std::uint32_t& done, const usb::DriverWait_t&) override {
        done = 0;
        return win::ErrorSuccess;
    }
    std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t& done,
                        const usb::DriverWait_t&) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        done = size;
        // A header-only packet of layer 0 with id 5 or 16 gets its reply queued before the write
        // returns: id 6 with value 1, or id 17 with value 4096. Other writes are reported as fully
        // taken and dropped.
        if (size == 12 && bytes[0] == 0 && (bytes[4] == 5 || bytes[4] == 16)) {
            Push(Packet(0, bytes[4] == 5 ? 6 : 17, bytes[4] == 5 ? 1 : 4096));
        }
        return win::ErrorSuccess;
    }
    bool IsValid() const override { return true; }
    void Cancel() override {
        // Set before the event: a reader that woke and found the flag still clear would go back to
        // waiting.
        m_cancelled = true;
        m_ready.Set();
    }

    // One application packet of 4 bytes for the interrupt pipe.
    void PushApplicationPacket() { Push(Packet(20, 100, 0)); }
    Clock_t::time_point SentAt() const { return m_sentAt.load(); }

private:
    // Builds a 12-byte header (layer at 0, id at 4, data length 4 at 8) and a little-endian value.
    // Only the low byte of the id is stored, enough for the ids used here. Packet(0, 17, 4096)
    // ends in the data bytes 00 10 00 00.
    static std::vector<std::uint8_t> Packet(std::uint8_t layer, std::uint16_t id, std::uint32_t value) {
        std::vector<std::uint8_t> packet{layer, 0, 0, 0, static_cast<std::uint8_t>(id), 0, 0, 0, 4, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            packet.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return packet;
    }

    void Push(std::vector<std::uint8_t> packet) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(std::move(packet));
        }
        // Signalled after the packet is queued, so a woken reader finds it, and outside the lock,
        // so that reader does not run straight into a held mutex.
        m_ready.Set();
    }

    std::uint32_t ReadInterrupt(std::uint8_t* out, std::uint32_t size, std::uint32_t& done,
                                const usb::DriverWait_t& wait) {
        // The queue is looked at before each wait, because one signal may stand for several
        // pushes. A wake that finds nothing queued just waits again.
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (!m_queue.empty()) {
                    // A packet longer than the caller's buffer is cut to fit and its rest is lost
                    // with the pop.
                    done = static_cast<std::uint32_t>(std::min<std::size_t>(size, m_queue.front().size()));
                    std::memcpy(out, m_queue.front().data(), done);
                    m_queue.pop_front();
                    // Taken after the copy, so the measured latency starts as the read is about to
                    // return.
                    m_sentAt = Clock_t::now();
                    return win::ErrorSuccess;
                }
            }
            // The abort event is first in the list, so WaitObject0 means abort. The other event
            // means a push or a Cancel, which m_cancelled tells apart.
            const std::uint32_t woken = win::WaitForMultiple({*wait.abort, m_ready}, false, win::Infinite);
            if (woken == win::WaitObject0 || m_cancelled) {
                return win::ErrorOperationAborted;
            }
        }
    }

    // Guards m_queue alone; the flag and the time stamp are atomics.
    std::mutex m_lock;
    std::deque<std::vector<std::uint8_t>> m_queue;
    win::Event_t m_ready{false, false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<Clock_t::time_point> m_sentAt{};
};

// Open must give away ownership of a device file, but the benchmark keeps the PacketSource_t to
// push packets and read its stamp. So each Open returns a small forwarder to that one source,
// whatever the name, and destroying the forwarder leaves the source alive. The source must outlive
// the driver and every forwarder.
class PacketSourceDriver_t : public usb::DeviceDriverIntf_t {
public:
    explicit PacketSourceDriver_t(PacketSource_t& file) : m_file(file) {}
    std::unique_ptr<usb::DeviceFileIntf_t> Open(const std::wstring&, std::uint32_t& error) override {
        error = win::ErrorSuccess;
        return std::make_unique<Forward_t>(m_file);
    }
    std::vector<std::wstring> List(const std::wstring&) override { return {}; }
    std::vector<std::wstring> ListDevices(usb::DeviceKind_t) override { return {}; }

private:
    class Forward_t : public usb::DeviceFileIntf_t {
    public:
        explicit Forward_t(PacketSource_t& file) : m_file(file) {}
        std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                              std::uint32_t outSize, std::uint32_t& done, const usb::DriverWait_t& wait) override {
            return m_file.Control(code, in, inSize, out, outSize, done, wait);
        }
        std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t& done,
                           const usb::DriverWait_t& wait) override {
            return m_file.Read(buffer, size, done, wait);
        }
        std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t& done,
                            const usb::DriverWait_t& wait) override {
            return m_file.Write(data, size, done, wait);
        }
        bool IsValid() const override { return true; }
        void Cancel() override { m_file.Cancel(); }

    private:
        PacketSource_t& m_file;
    };

    PacketSource_t& m_file;
};

void BM_GetFrameLatency(benchmark::State& state) {
    // The source, driver and abort event are declared before the link, so the link is destroyed
    // first, while they still exist.
    PacketSource_t file;
    PacketSourceDriver_t driver(file);
    win::Event_t abort(true, false);
    iou::UsbLink_t link(abort, L"\\\\.\\latency", false, driver);
    std::vector<double> samples;
    for (auto _ : state) {
        file.PushApplicationPacket();
        link.GetFrame(1000);
        // Only one application packet is pushed per iteration, so once GetFrame has returned the
        // stamp belongs to the packet just received.
        const std::chrono::duration<double> latency = Clock_t::now() - file.SentAt();
        state.SetIterationTime(latency.count());
        samples.push_back(latency.count() * 1e6);
    }
    std::sort(samples.begin(), samples.end());
    // Picks from the sorted samples, rounding the index down: of 20,000 samples, 0.99 * 19,999 =
    // 19,799.01 gives index 19,799.
    const auto at = [&](double share) { return samples[static_cast<std::size_t>(share * (samples.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}
// Manual time reports only the span from the stamp to GetFrame's return, leaving out the push. The
// fixed iteration count gives the percentiles the same number of samples in each run.
BENCHMARK(BM_GetFrameLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

// Takes --trace out of the arguments before the benchmark library sees them, as it would be
// reported as unrecognised. The others move down in place behind the program name: with --trace
// and one filter, argc goes from 3 to 2.
int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) {
            // Before the trace's first use, which reads the switch once.
            win::GetDebugSettings().showUsbDebug.Set(true);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
