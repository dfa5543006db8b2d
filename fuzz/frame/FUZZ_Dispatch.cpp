// The libFuzzer program of every target: started as fuzz_<name> (a link to
// it), it fuzzes that target, with that target's own initialisation.

#include "FUZZ_Targets.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

const fuzz::Target_t* g_chosen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string_view name = (*argv)[0];
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.substr(0, 5) == "fuzz_") name.remove_prefix(5);
    g_chosen = fuzz::FindTarget(name);
    if (!g_chosen) {
        std::fprintf(stderr, "fuzz: %s is no fuzz target; start the program as fuzz_<target>, one of:\n", (*argv)[0]);
        for (std::size_t i = 0; i < fuzz::g_targetCount; ++i) std::fprintf(stderr, "  fuzz_%s\n", fuzz::g_targets[i].name);
        std::exit(2);
    }
    return g_chosen->initialize ? g_chosen->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return g_chosen->testOneInput(data, size);
}
