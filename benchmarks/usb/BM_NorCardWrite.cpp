// A 4 MiB image onto the NOR aviation card through the simulated programmer
// (erase, write with padding, read-back and compare; the pause before the
// read-back left out, since it only waits), beside a plain copy of the same
// bytes from file to file in the same 4096-byte chunks.
#include <benchmark/benchmark.h>

#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "FIL_File.h"
#include "THR_PhasedProgress.h"
#include "USB_AvtnNorDataCard.h"
#include "WIN_Event.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kImageSize = 4u << 20;
constexpr std::uint32_t kChunk = 4096;

fs::path MakeImage(const fs::path& folder) {
    std::vector<char> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    const fs::path image = folder / "image.img";
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return image;
}

void BM_NorCardWrite4MiB(benchmark::State& state) {
    devsim::ScopedDeviceFolder_t folder;
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    entry.card = devsim::Card_t{true, 0x01, 0x41, 1, 1, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
    devsim::CreateProgrammer("vrlx1300-0", entry, true);
    const std::wstring image = MakeImage(folder.GetPath()).wstring();
    win::Event_t abort(true, false);
    thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
    for (auto _ : state) {
        usb::AvtnNorDataCard_t card(abort, L"\\\\.\\vrlx1300-0");
        card.SetVerifyPause(0);
        card.WriteImage(image, progress);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_NorCardWrite4MiB)->Unit(benchmark::kMillisecond);

void BM_PlainCopy4MiB(benchmark::State& state) {
    devsim::ScopedDeviceFolder_t folder;
    const fs::path image = MakeImage(folder.GetPath());
    const fs::path copy = folder.GetPath() / "copy.img";
    std::vector<std::uint8_t> chunk(kChunk);
    for (auto _ : state) {
        fil::File_t in(image.wstring(), 0, fil::File_t::ShareDenyNone);
        fil::File_t out(copy.wstring(), 1, fil::File_t::ShareDenyNone);
        while (const std::uint32_t count = in.Read(chunk.data(), kChunk)) {
            out.Write(chunk.data(), count);
        }
        out.Close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_PlainCopy4MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
