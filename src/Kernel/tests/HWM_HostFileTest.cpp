// A new host file put in place by a build that is stopped while it is put
// there: the stop waits until the file has its name, so no hidden name is
// left beside it, whichever of the build's threads takes the stop. A stop
// before then removes the hidden name, and one that a killed build left is
// removed by the next.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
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
// While not 0, every flock fails with this error number, as on a host file
// system without locks.
std::atomic<int> g_flockFailure{0};

}  // namespace

extern "C" int flock(int fd, int operation) {
    if (const int failure = g_flockFailure.load()) {
        errno = failure;
        return -1;
    }
    using Flock_t = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock_t>(dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    if (g_stopAtRename.load())
        pthread_kill(g_stopTaker, SIGTERM);
    using Renameat_t = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<Renameat_t>(dlsym(RTLD_NEXT, "renameat"));
    return real(olddirfd, oldpath, newdirfd, newpath);
}

namespace {

namespace fs = std::filesystem;

// The hidden names in a folder, sorted.
std::vector<std::string> Hidden(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".ombrel-", 0) == 0)
            hidden.push_back(e.path().filename().string());
    std::sort(hidden.begin(), hidden.end());
    return hidden;
}

// Runs body in a child process, beside an image file that holds "earlier"
// in a work folder of its own; what the child's end leaves.
struct Ended {
    int signal;  // that ended the child; 0 for none
    std::string image;
    std::vector<std::string> hidden;
};

Ended RunChild(const std::function<void(const std::string& image)>& body) {
    omb::WorkFolder work;
    const std::string image = work.Path() + "/card.img";
    std::ofstream(image, std::ios::binary) << "earlier";
    const pid_t child = fork();
    if (child == 0) {
        body(image);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    std::ifstream in(image, std::ios::binary);
    return {WIFSIGNALED(status) ? WTERMSIG(status) : 0, std::string(std::istreambuf_iterator<char>(in), {}),
            Hidden(work.Path())};
}

// Unnamed files or the hidden name of a host without them; the stop taken
// by the thread that puts the file in place, or by another one.
class HostFilePlace : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(HostFilePlace, AStopWhileTheFileIsPutInPlaceWaitsUntilItHasItsName) {
    const Ended ended = RunChild([](const std::string& image) {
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
        placer.join();  // not past it: the held stop ends the process
    });
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.image, "new");
    EXPECT_EQ(ended.hidden, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(UnnamedOrHidden, HostFilePlace, ::testing::Combine(::testing::Values(1, 0), ::testing::Bool()));

// On a host without unnamed files, a build stopped while its new file has
// only its hidden name (SIGHUP, SIGINT, SIGTERM, taken by any thread) ends
// by the stop with the hidden file gone and the named file as it was.
TEST(HostFileStop, AStopBeforeTheFileIsPutInPlaceRemovesItsHiddenName) {
    for (const int stop : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop);
        const Ended ended = RunChild([stop](const std::string& image) {
            HWM_host_file_set_unnamed(0);
            HWM_host_new_file_type file = HWM_HOST_NEW_FILE_NONE;
            if (HWM_host_file_new(image.c_str(), &file) != 0 || file.temp[0] == 0 || write(file.fd, "new", 3) != 3)
                _exit(2);
            std::thread([stop] { kill(getpid(), stop); }).join();
            pause();  // not past it: the stop ends the process
        });
        EXPECT_EQ(ended.signal, stop);
        EXPECT_EQ(ended.image, "earlier");
        EXPECT_EQ(ended.hidden, std::vector<std::string>{});
    }
}

// A new file in a folder removes the hidden files of processes that no
// longer run, unless someone holds them (a build whose process number means
// nothing here); others stay.
TEST(HostFileStale, ANewFileRemovesTheHiddenFilesOfEndedProcesses) {
    omb::WorkFolder work;
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string gone = ".ombrel-" + std::to_string(ended) + "-0.new";
    const std::string held = ".ombrel-" + std::to_string(ended) + "-1.new";
    const std::string running = ".ombrel-1-0.new";  // process 1 always runs
    const std::string other = ".ombrel-" + std::to_string(ended) + "-0.new.kept";
    for (const std::string& name : {gone, held, running, other})
        std::ofstream(work.Path() + "/" + name) << "left";
    const int holder = open((work.Path() + "/" + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);

    HWM_host_new_file_type file = HWM_HOST_NEW_FILE_NONE;
    ASSERT_EQ(HWM_host_file_new((work.Path() + "/card.img").c_str(), &file), 0);
    HWM_host_file_discard(&file);
    close(holder);
    std::vector<std::string> left = {held, running, other};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Hidden(work.Path()), left);
}

// Where the host cannot lock the hidden file (a file system without locks),
// nothing shows that its build has gone: a build of another process-id
// namespace may still write it, so it stays, whatever the failure.
TEST(HostFileStale, AHiddenFileThatCannotBeLockedStays) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    for (const int failure : {ENOLCK, EINVAL, EBADF}) {
        SCOPED_TRACE(failure);
        omb::WorkFolder work;
        const std::string hidden = ".ombrel-" + std::to_string(ended) + "-0.new";
        std::ofstream(work.Path() + "/" + hidden) << "live";
        g_flockFailure = failure;
        HWM_host_new_file_type file = HWM_HOST_NEW_FILE_NONE;
        const int made = HWM_host_file_new((work.Path() + "/card.img").c_str(), &file);
        g_flockFailure = 0;
        ASSERT_EQ(made, 0);
        HWM_host_file_discard(&file);
        EXPECT_EQ(Hidden(work.Path()), std::vector<std::string>{hidden});
    }
}

}  // namespace
