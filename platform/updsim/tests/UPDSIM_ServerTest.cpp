// The update server of the tests ends with whoever started it, and leaves no
// folder behind: also when the test is killed while the server is starting,
// and when the server does not get going.

#include "UPDSIM_Server.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The processes whose command line holds the text.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        // A process may end while it is read: what could not be read names
        // nothing.
        std::string line;
        const int fd = ::open(("/proc/" + std::string(entry->d_name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
                line.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(fd);
        }
        if (line.find(text) != std::string::npos) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

// Waits up to the time for no process to name the text; kills those that
// still do (so that a failed test leaves none) and says whether any did.
bool NoneLeftNaming(const std::string& text, std::chrono::seconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    std::vector<pid_t> left = ProcessesNaming(text);
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = ProcessesNaming(text);
    }
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
    }
    return left.empty();
}

// This process's server folders ("updsim-<pid>-<n>").
std::vector<std::string> ServerFolders(pid_t pid) {
    std::vector<std::string> folders;
    const std::string prefix = "updsim-" + std::to_string(pid) + "-";
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            folders.push_back(entry.path().filename().string());
        }
    }
    return folders;
}

// A process that starts a server and is killed while the server starts
// (before it could learn whose it is): the server ends all the same, and
// its folder goes with it.
TEST(UpdateServer, EndsWithATestKilledWhileItStarts) {
    const fs::path certificate = fs::temp_directory_path() / "certificate";
    fs::remove_all(certificate);
    updsim::MakeCertificate(certificate);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        const fs::path root = fs::temp_directory_path() / ("updsim-" + std::to_string(::getpid()) + "-1");
        std::thread([certificate] {
            try {
                const updsim::Server_t server("127.0.0.1", certificate);
            } catch (...) {
            }
        }).detach();
        // Killed as soon as the server's program runs, long before it has
        // read its parent.
        while (ProcessesNaming(root.string()).empty()) {
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string root = (fs::temp_directory_path() / ("updsim-" + std::to_string(test) + "-1")).string();
    EXPECT_TRUE(NoneLeftNaming(root, std::chrono::seconds(20))) << "the server outlived its test";
    EXPECT_FALSE(fs::exists(root));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::remove_all(certificate, ignored);
}

// A process that served with the certificate all servers share leaves no
// folder of it behind when it ends in order.
TEST(UpdateServer, ASharedCertificateGoesWithItsProcess) {
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        int status = 0;
        try {
            const updsim::Server_t server;
            status = fs::exists(server.GetCaFile()) ? 0 : 2;
        } catch (...) {
            status = 3;
        }
        std::exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const fs::path folder = fs::temp_directory_path() / ("updsim-cert-" + std::to_string(test));
    EXPECT_FALSE(fs::exists(folder));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A server that does not get going (its certificate never comes: a pipe
// that nobody writes) is ended by the start that gave up on it.
TEST(UpdateServer, AServerThatDoesNotStartIsEnded) {
    const fs::path certificate = fs::temp_directory_path() / "stuck";
    fs::remove_all(certificate);
    fs::create_directories(certificate);
    ASSERT_EQ(::mkfifo((certificate / "cert.pem").c_str(), 0600), 0);
    const std::vector<std::string> before = ServerFolders(::getpid());
    EXPECT_THROW(updsim::Server_t("127.0.0.1", certificate, std::chrono::milliseconds(300)), std::runtime_error);
    EXPECT_TRUE(NoneLeftNaming((certificate / "").string(), std::chrono::seconds(0)))
        << "the server that did not start still runs";
    EXPECT_EQ(ServerFolders(::getpid()), before);
    fs::remove_all(certificate);
}

}  // namespace
