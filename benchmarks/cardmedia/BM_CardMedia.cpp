// Random 4 KiB reads of a card image: through mpl::CardMedia_t (seek, read
// through its page cache) and, as the floor, pread of the same ranges on the
// same file. The image is a sparse file of CARDMEDIA_BENCH_MIB MiB (2048 by
// default) made in TMPDIR and removed at the end.

#include "MPL_CardMedia.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t ReadSize = 4096;

struct Image_t {
    Image_t() {
        const char* mib = std::getenv("CARDMEDIA_BENCH_MIB");
        size = static_cast<std::uint32_t>(std::min<unsigned long>(mib != nullptr ? std::stoul(mib) : 2048, 4095)) << 20;
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr ? tmp : "/tmp") + "/cardmedia-bench-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            std::abort();
        }
        // A little data at the start of every MiB, so that not every page is a hole.
        std::vector<std::uint8_t> block(ReadSize, 0x5A);
        for (std::uint64_t at = 0; at < size; at += 1u << 20) {
            if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(block.size())) {
                std::abort();
            }
        }
        ::close(fd);
        std::mt19937 random(1);
        for (int i = 0; i < 4096; ++i) {
            offsets.push_back(static_cast<std::uint32_t>(random() % ((size - ReadSize) / 512)) * 512);
        }
    }
    ~Image_t() { ::unlink(path.c_str()); }

    std::wstring WidePath() const { return std::wstring(path.begin(), path.end()); }

    std::string path;
    std::uint32_t size = 0;
    std::vector<std::uint32_t> offsets;
};

Image_t& Image() {
    static Image_t image;
    return image;
}

void BM_CardMediaRandomReads(benchmark::State& state) {
    const Image_t& image = Image();
    mpl::CardMedia_t card(image.WidePath());
    std::vector<std::uint8_t> buffer(ReadSize);
    std::size_t i = 0;
    for (auto _ : state) {
        card.Seek(image.offsets[i++ % image.offsets.size()]);
        benchmark::DoNotOptimize(card.Read(buffer.data(), ReadSize));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ReadSize);
}
BENCHMARK(BM_CardMediaRandomReads);

void BM_PreadRandomReads(benchmark::State& state) {
    const Image_t& image = Image();
    const int fd = ::open(image.path.c_str(), O_RDONLY);
    std::vector<std::uint8_t> buffer(ReadSize);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ::pread(fd, buffer.data(), ReadSize, static_cast<off_t>(image.offsets[i++ % image.offsets.size()])));
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ReadSize);
}
BENCHMARK(BM_PreadRandomReads);

}  // namespace

BENCHMARK_MAIN();
