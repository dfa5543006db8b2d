// The deterministic half of the fuzz frame: runs a target's entry point over
// its seeds and over fixed mutations of them, so the normal build's tests walk
// the damaged-input paths every time. The mutations aim at what damages
// binary formats: cut files, length and count fields at their extremes or off
// by one, and scattered bit flips from a fixed seed.
//
//   fuzz_replay <target> <seed folder>
//
// SKYFERRY_FUZZ_REPLAY_LIMIT caps the inputs run (default 8000), spread over
// the seeds. A failing input is kept in $TMPDIR and named on stderr.

#include "FUZZ_Support.h"
#include "FUZZ_Targets.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

struct Current_t {
    std::string seed;
    std::string mutation;
    std::vector<std::uint8_t> bytes;
};
Current_t g_current;
const fuzz::Target_t* g_target = nullptr;

void KeepCurrentInput() {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path path = std::filesystem::path((tmp && *tmp) ? tmp : "/tmp") / "fuzz-failing-input.bin";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(g_current.bytes.data(), 1, g_current.bytes.size(), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "fuzz replay: failing input: seed %s, %s (%zu bytes), kept as %s\n",
                 g_current.seed.c_str(), g_current.mutation.c_str(), g_current.bytes.size(), path.c_str());
}

struct Mutation_t {
    enum Kind_t { Seed, Truncate, Extend, Field, Flips } kind;
    std::size_t offset = 0;  // truncate: new length; field: byte offset; flips: rng stream
    int width = 0;           // field width in bytes (1, 2, 4)
    bool bigEndian = false;
    int value = 0;           // field: 0 zero, 1 all ones, 2 plus one, 3 minus one
};

std::vector<std::size_t> Spread(std::size_t count, std::size_t limit) {
    std::vector<std::size_t> out;
    if (count <= limit) {
        for (std::size_t i = 0; i < count; ++i) out.push_back(i);
        return out;
    }
    for (std::size_t i = 0; i < limit; ++i) out.push_back(i * count / limit);
    return out;
}

std::vector<Mutation_t> Plan(std::size_t size) {
    std::vector<Mutation_t> plan{{Mutation_t::Seed}};
    for (std::size_t len : Spread(size, 512)) plan.push_back({Mutation_t::Truncate, len});
    plan.push_back({Mutation_t::Extend});
    // Fields at the start of a file are headers: always all of the first 64
    // offsets, then a spread over the rest.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 64); ++i) offsets.push_back(i);
    if (size > 64) {
        for (std::size_t i : Spread(size - 64, 960)) offsets.push_back(64 + i);
    }
    for (std::size_t off : offsets) {
        for (int width : {1, 2, 4}) {
            if (off + width > size) continue;
            for (bool big : {false, true}) {
                if (width == 1 && big) continue;
                for (int value = 0; value < 4; ++value) {
                    plan.push_back({Mutation_t::Field, off, width, big, value});
                }
            }
        }
    }
    for (std::size_t stream = 0; stream < 256 && size > 0; ++stream) {
        plan.push_back({Mutation_t::Flips, stream});
    }
    return plan;
}

std::vector<std::uint8_t> Apply(const std::vector<std::uint8_t>& seed, const Mutation_t& m, std::string& what) {
    std::vector<std::uint8_t> out = seed;
    switch (m.kind) {
    case Mutation_t::Seed:
        what = "as is";
        break;
    case Mutation_t::Truncate:
        out.resize(m.offset);
        what = "cut to " + std::to_string(m.offset) + " bytes";
        break;
    case Mutation_t::Extend:
        out.push_back(0);
        what = "one zero byte appended";
        break;
    case Mutation_t::Field: {
        std::uint64_t v = 0;
        for (int i = 0; i < m.width; ++i) {
            int shift = 8 * (m.bigEndian ? m.width - 1 - i : i);
            v |= std::uint64_t(out[m.offset + i]) << shift;
        }
        const std::uint64_t mask = m.width == 8 ? ~0ull : ((1ull << (8 * m.width)) - 1);
        static const char* const names[] = {"0", "all ones", "+1", "-1"};
        v = m.value == 0 ? 0 : m.value == 1 ? mask : m.value == 2 ? v + 1 : v - 1;
        v &= mask;
        for (int i = 0; i < m.width; ++i) {
            int shift = 8 * (m.bigEndian ? m.width - 1 - i : i);
            out[m.offset + i] = std::uint8_t(v >> shift);
        }
        what = std::to_string(m.width) + "-byte " + (m.bigEndian ? "big" : "little") + "-endian field at " +
               std::to_string(m.offset) + " set to " + names[m.value];
        break;
    }
    case Mutation_t::Flips: {
        std::mt19937 rng(static_cast<std::uint32_t>(0x5eed0000u + m.offset));
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            std::size_t at = rng() % out.size();
            out[at] ^= std::uint8_t(1u << (rng() % 8));
        }
        what = "bit flips of stream " + std::to_string(m.offset);
        break;
    }
    }
    return out;
}

std::string Demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// Two independent 64-bit hashes and the length: inputs that differ and
// share all three are not to be expected in a replay's few thousand.
std::string Fingerprint(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t fnv = 14695981039346656037ull;
    std::uint64_t mix = 0x9e3779b97f4a7c15ull;
    for (std::uint8_t b : bytes) {
        fnv = (fnv ^ b) * 1099511628211ull;
        mix = (mix ^ b) * 0xff51afd7ed558ccdull;
        mix ^= mix >> 29;
    }
    std::string out(24, '\0');
    const std::uint64_t size = bytes.size();
    std::memcpy(out.data(), &fnv, 8);
    std::memcpy(out.data() + 8, &mix, 8);
    std::memcpy(out.data() + 16, &size, 8);
    return out;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool RunOne() {
    // A heap block of exactly the input's size, so a read past it is an
    // AddressSanitizer error (a vector's spare capacity would hide it).
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[g_current.bytes.size()]);
    if (!g_current.bytes.empty()) {
        std::memcpy(block.get(), g_current.bytes.data(), g_current.bytes.size());
    }
    try {
        g_target->testOneInput(block.get(), g_current.bytes.size());
    } catch (const std::exception& e) {
        // Many of the program's exceptions carry no message: the type tells.
        std::fprintf(stderr, "fuzz replay: an exception escaped the target: %s: %s\n",
                     Demangled(typeid(e).name()).c_str(), e.what());
        KeepCurrentInput();
        return false;
    } catch (...) {
        std::fprintf(stderr, "fuzz replay: an exception of unknown type escaped the target\n");
        KeepCurrentInput();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <target> <seed folder>\n", argv[0]);
        return 2;
    }
    g_target = fuzz::FindTarget(argv[1]);
    if (!g_target) {
        std::fprintf(stderr, "fuzz replay: no target %s\n", argv[1]);
        return 2;
    }
    const char* const folder = argv[2];
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(KeepCurrentInput);
    // The target's own initialisation sees the program and its seed folder,
    // as a libFuzzer program's sees its command line.
    char* targetArgv[] = {argv[0], argv[2], nullptr};
    int targetArgc = 2;
    char** targetArgvp = targetArgv;
    if (g_target->initialize) g_target->initialize(&targetArgc, &targetArgvp);

    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    }
    std::sort(seeds.begin(), seeds.end());
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz replay: no seeds in %s\n", folder);
        return 1;
    }
    std::size_t limit = 8000;
    if (const char* env = std::getenv("SKYFERRY_FUZZ_REPLAY_LIMIT")) limit = std::strtoull(env, nullptr, 10);
    const std::size_t perSeed = std::max<std::size_t>(limit / seeds.size(), 64);

    std::size_t runs = 0;
    std::size_t repeats = 0;
    // A mutation that gives an input already run (a field set to the value
    // it had, a cut at the seed's length) tells nothing new: it is skipped.
    std::unordered_set<std::string> seen;
    for (const auto& path : seeds) {
        const std::vector<std::uint8_t> seed = ReadFile(path);
        const std::vector<Mutation_t> plan = Plan(seed.size());
        g_current.seed = path.filename().string();
        // Every kind of mutation keeps its share when the plan is thinned.
        for (std::size_t i : Spread(plan.size(), perSeed)) {
            g_current.bytes = Apply(seed, plan[i], g_current.mutation);
            if (!seen.insert(Fingerprint(g_current.bytes)).second) {
                ++repeats;
                continue;
            }
            if (!RunOne()) return 1;
            ++runs;
        }
    }
    std::printf("fuzz replay: %zu inputs from %zu seeds ran clean (%zu repeated inputs skipped)\n", runs, seeds.size(),
                repeats);
    return 0;
}
