// NAND data cards (Google Benchmark; the argument is the size in MiB):
//   BM_PageEncodeCheck   encode the spares of 512 + 16 byte pages and accept
//                        them again as a read does, beside BM_CrcmodCrc16:
//                        crcmod's C CRC-16/MCRF4XX over the same raw bytes
//                        (timed inside python3, manual time);
//   BM_DataCardReadAll   the whole of a written card of 512-byte pages with
//                        bad blocks 5 and 9 through the simulated programmer
//                        into a stream, beside BM_CardFileDd: dd of the same
//                        card file.
// run_nand.sh prints both ratios.
#include <benchmark/benchmark.h>

#include "BIN_Stream.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "THR_PhasedProgress.h"
#include "USB_CardGeometry.h"
#include "USB_DataCard.h"
#include "USB_Page512.h"
#include "WIN_Event.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 512 data bytes followed by their 16 spare bytes; raw pages lie back to back, so page p starts at
// p * 528.
constexpr std::uint32_t kRawPage = 528;
const usb::CardGeometry_t kGeometry = usb::ChipTableGeometry(5);

// The value depends only on i + seed, so a page filled with its own byte offset as seed continues
// the pattern of the page before. The division is what tells pages apart: (i + seed) * 7 alone
// repeats every 256 bytes and would make all 512-byte pages equal. With it, page 0 begins with 0
// and page 1 (seed 512) with 3584 + 2, which is 2 as a byte.
void Fill(std::uint8_t* data, std::size_t size, std::uint64_t seed) {
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>((i + seed) * 7 + (i + seed) / 251);
    }
}

// Raw pages with encoded spares, numbered from first on.
Bytes EncodedPages(std::uint64_t pages, std::uint64_t first) {
    Bytes raw(pages * kRawPage);
    usb::Page512_t codec(kGeometry);
    for (std::uint64_t p = 0; p < pages; ++p) {
        std::uint8_t* page = raw.data() + p * kRawPage;
        Fill(page, 512, (first + p) * 512);
        // One codec serves all pages, so each page's number must be set before its spare is
        // encoded.
        codec.SetCounter(static_cast<std::uint32_t>(first + p));
        codec.EncodeSpare(page);
    }
    return raw;
}

void BM_PageEncodeCheck(benchmark::State& state) {
    // 1 MiB gives 2048 pages, which take 2048 * 528 = 1,081,344 raw bytes.
    const std::uint64_t pages = (std::uint64_t(state.range(0)) << 20) / 512;
    Bytes raw(pages * kRawPage);
    Fill(raw.data(), raw.size(), 0);
    usb::Page512_t codec(kGeometry);
    for (auto _ : state) {
        for (std::uint64_t p = 0; p < pages; ++p) {
            std::uint8_t* page = raw.data() + p * kRawPage;
            codec.SetCounter(static_cast<std::uint32_t>(p));
            codec.EncodeSpare(page);
            codec.CheckPage(page);
        }
        benchmark::DoNotOptimize(raw.data());
    }
    // Counts the spares too, as BM_CrcmodCrc16 does, so both rates rest on the same number of
    // bytes for a given size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_PageEncodeCheck)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_CrcmodCrc16(benchmark::State& state) {
    const std::uint64_t pages = (std::uint64_t(state.range(0)) << 20) / 512;
    devsim::ScopedDeviceFolder_t folder;
    const fs::path file = folder.GetPath() / "pages.bin";
    const Bytes raw = EncodedPages(pages, 0);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // python3 opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
    // The clock starts after the import and the read, so the printed seconds cover the checksum
    // call alone.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, time, crcmod.predefined\n"
        "f = crcmod.predefined.mkCrcFun(\"crc-16-mcrf4xx\")\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "t = time.perf_counter(); f(data); print(time.perf_counter() - t)' '" +
        file.string() + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = -1;
        // A time counts only if a number was printed and python3 then ended with status 0, which
        // pclose waits for and returns.
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || ::pclose(pipe) != 0 || seconds < 0) {
            state.SkipWithError("python3 with crcmod did not answer");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_CrcmodCrc16)->Arg(1)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// A factory-made card of 2 or 128 MiB with bad blocks 5 and 9, every good
// page from block 1 on written; one per size for the whole run.
struct Card_t {
    explicit Card_t(std::int64_t mib) {
        // Any size but 2 selects the second chip, so the benchmarks must pass only 2 or 128.
        const std::string chip = mib == 2 ? "98:EA" : "98:79";
        // The bad block list must agree with the blocks zeroed below.
        const std::string create = std::string("'") + DEVSIM_TOOL + "' create vrlx1200-0 --chip " + chip +
                                   " --bad-blocks 5,9 --serial 1 --replace";
        if (std::system(create.c_str()) != 0) {
            std::abort();
        }
        const devsim::ProgrammerEntry_t entry = devsim::GetProgrammer("vrlx1200-0");
        const std::uint64_t pageSize = entry.card.chip.PageSize();
        const std::uint64_t rawPage = pageSize + entry.card.chip.spare;
        const std::uint64_t perBlock = entry.card.chip.BlockSize() / pageSize;
        // These ids must follow the chip string above, or the spares would be encoded for another
        // geometry.
        const usb::CardGeometry_t geometry = usb::FindCardGeometry(0x98, chip == "98:EA" ? 0xEA : 0x79).Get();
        usb::Page512_t codec(geometry);
        const fs::path file = folder.GetPath() / "raw.bin";
        {
            // The stream lives in its own scope so that it is flushed and closed before LoadCard
            // gets the file.
            std::ofstream out(file, std::ios::binary);
            Bytes block(perBlock * rawPage);
            // Block 0 is left out of the file, yet seed and counter still count from the start of
            // the card: with 32 pages a block, the first page written would get counter 32.
            for (std::uint64_t b = 1; b < entry.card.BlockCount(); ++b) {
                for (std::uint64_t p = 0; p < perBlock; ++p) {
                    std::uint8_t* page = block.data() + p * rawPage;
                    Fill(page, pageSize, (b * perBlock + p) * pageSize);
                    codec.SetCounter(static_cast<std::uint32_t>(b * perBlock + p));
                    codec.EncodeSpare(page);
                }
                // Bad blocks are written as zeros rather than skipped, so that the blocks after
                // them keep their places in the file.
                if (b == 5 || b == 9) {
                    std::fill(block.begin(), block.end(), 0);
                }
                out.write(reinterpret_cast<const char*>(block.data()), block.size());
            }
        }
        // The size passed is that of one raw block, the room of the block 0 that the file lacks.
        devsim::LoadCard("vrlx1200-0", file, perBlock * rawPage, true);
        fs::remove(file);
        cardFile = devsim::CardFilePath(devsim::EntryPath("vrlx1200-0"));
    }
    // As a member it is made before the constructor's body runs the tool, and lasts as long as the
    // card.
    devsim::ScopedDeviceFolder_t folder;
    fs::path cardFile;
};

// The first call for a size builds the card, later ones return the same one. Both card benchmarks
// call this ahead of their timed loops, so the building is not measured.
Card_t& CardOf(std::int64_t mib) {
    static std::map<std::int64_t, std::unique_ptr<Card_t>> cards;
    std::unique_ptr<Card_t>& card = cards[mib];
    if (!card) {
        card = std::make_unique<Card_t>(mib);
    }
    return *card;
}

// Counts what it is given and keeps nothing.
class NullStream_t : public bin::ostream {
public:
    // Seeks are ignored, so tellp gives the bytes written so far, not a position; bytes written
    // twice would count twice.
    void seekp(std::uint32_t) override {}
    std::int64_t tellp() override { return static_cast<std::int64_t>(written); }
    void write_bytes(const void*, std::uint32_t count) override { written += count; }
    std::uint64_t written = 0;
};

void BM_DataCardReadAll(benchmark::State& state) {
    // Called for its effect: the card must exist before the loop, which opens it by device name
    // and not through this reference.
    Card_t& card = CardOf(state.range(0));
    (void)card;
    win::Event_t abort(true, false);
    thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Made anew in each iteration, so opening the card is part of the measured time.
        usb::DataCard_t dataCard(abort, L"\\\\.\\vrlx1200-0");
        NullStream_t out;
        dataCard.ReadAll(out, progress);
        // Adds up what ReadAll delivered, whereas BM_CardFileDd counts the size of the card file.
        bytes += out.written;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DataCardReadAll)->Arg(2)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_CardFileDd(benchmark::State& state) {
    Card_t& card = CardOf(state.range(0));
    // The time includes starting the shell and dd; status=none keeps dd's statistics out of the
    // benchmark's output.
    const std::string command = "dd if='" + card.cardFile.string() + "' of=/dev/null bs=64K status=none";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("dd failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(card.cardFile)));
}
BENCHMARK(BM_CardFileDd)->Arg(2)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
