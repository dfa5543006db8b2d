// A new host file put in place by a build that is stopped while it is put
// there: the stop waits until the file has its name, so no hidden name is
// left beside it, whichever of the build's threads takes the stop.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "HWM_host_file.h"
#include "OMB_testkit.h"

namespace {

// While set, the thread named here is stopped (SIGTERM, which ends the
// whole process) as a file is renamed: the moment between a new file's
// hidden name and its own.
std::atomic<bool> g_stopAtRename{false};
pthread_t g_stopTaker;

}  // namespace

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    if (g_stopAtRename.load())
        pthread_kill(g_stopTaker, SIGTERM);
    using Renameat_t = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<Renameat_t>(dlsym(RTLD_NEXT, "renameat"));
    return real(olddirfd, oldpath, newdirfd, newpath);
}

namespace {

namespace fs = std::filesystem;

// Unnamed files or the hidden name of a host without them; the stop taken
// by the thread that puts the file in place, or by another one.
class HostFilePlace : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(HostFilePlace, AStopWhileTheFileIsPutInPlaceWaitsUntilItHasItsName) {
    omb::WorkFolder work;
    const std::string image = work.Path() + "/card.img";
    std::ofstream(image, std::ios::binary) << "earlier";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto [unnamed, otherThread] = GetParam();
        HWM_host_file_set_unnamed(unnamed);
        g_stopTaker = pthread_self();
        std::thread placer([&image, otherThread = otherThread] {
            if (!otherThread)
                g_stopTaker = pthread_self();
            HWM_host_new_file_type file = HWM_HOST_NEW_FILE_NONE;
            if (HWM_host_file_new(image.c_str(), &file) != 0 || write(file.fd, "new", 3) != 3)
                _exit(2);
            g_stopAtRename = true;
            HWM_host_file_place(&file, image.c_str());
        });
        placer.join();
        _exit(0);  // not reached: the held stop ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    std::ifstream in(image, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(work.Path()))
        if (e.path().filename().string().rfind(".ombrel-", 0) == 0)
            hidden.push_back(e.path().filename().string());
    EXPECT_EQ(hidden, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(UnnamedOrHidden, HostFilePlace, ::testing::Combine(::testing::Values(1, 0), ::testing::Bool()));

}  // namespace
