// Cardforge: loads the Ombrel kernel, answers its host requests and boots
// it. The kernel ends the process with its exit status: the card-build task
// with 0 after a complete build and 71, 73 to 79 for its failures (see the
// usage text); an error shutdown with 72,
// since the kernel then holds its interrupt lock for good and would
// otherwise never let the process end. Cardforge's own statuses are 2
// (usage) and 3 (kernel not loaded).
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "CF_Requests.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kLoadError = 3;

// Built once before the kernel starts and kept until the process ends;
// the kernel keeps the strings it is handed.
const cf::Answers* g_answers = nullptr;

// Beside this program. Read with the system call, not std::filesystem:
// every card build is a process of its own, and the file-system library
// brings its locale set-up into each start.
std::string LibraryPath() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0u);
    const size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0u : slash + 1u);
    return path + "libOmbrel.so";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uintptr_t SIM_proc_rqst(uint32_t code) {
    return g_answers ? cf::Answer(*g_answers, code) : 0;
}

extern "C" __attribute__((visibility("default"))) void SIM_sleep(uint32_t ms) {
    struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

// Requests are answered directly on the asking task's thread, so the
// request task has nothing to serve.
extern "C" __attribute__((visibility("default"))) void SIM_rqst_main(void) {}

int main(int argc, char** argv) {
    std::string error;
    std::optional<cf::Options> options = cf::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "cardforge: %s\n%s", error.c_str(), cf::Usage());
        return kUsageError;
    }
    if (options->help) {
        std::fputs(cf::Usage(), stdout);
        return 0;
    }
    std::optional<cf::Answers> answers =
        cf::MakeAnswers(*options, std::getenv("KZV_LOAD_ROOT"), std::getenv("KZV_LOAD_OUT"), error);
    if (!answers) {
        std::fprintf(stderr, "cardforge: %s\n", error.c_str());
        return kUsageError;
    }
    g_answers = new cf::Answers(std::move(*answers));

    const std::string library = LibraryPath();
    void* kernel = dlopen(library.c_str(), RTLD_NOW);
    if (!kernel) {
        std::fprintf(stderr, "cardforge: cannot load %s: %s\n", library.c_str(), dlerror());
        return kLoadError;
    }
    auto boot = reinterpret_cast<void (*)(void)>(dlsym(kernel, "HWM_boot"));
    if (!boot) {
        std::fprintf(stderr, "cardforge: %s has no HWM_boot\n", library.c_str());
        return kLoadError;
    }
    boot();
    for (;;)
        pause();
}
