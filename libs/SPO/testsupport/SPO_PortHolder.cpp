/*
 * Starts a child process that occupies a port and, in the flock case, polls until the lock shows
 * from outside. The constructor leaves the child's pid in m_pid, and the destructor uses it to end
 * the child.
 */
#include "SPO_PortHolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace spotest {

namespace {

bool Locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A lock belongs to the open that took it, so this separate open conflicts with the child's.
    // If the probe gets the lock itself, the close releases it.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

}  // namespace

PortHolder_t::PortHolder_t(const std::string& path, How_t how) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    std::string program;
    std::vector<std::string> arguments;
    if (how == Plainly) {
        ::posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDWR | O_NOCTTY, 0);
        program = "sleep";
        arguments = {"sleep", "600"};
    } else {
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        program = "flock";
        arguments = {"flock", "-x", path, "sleep", "600"};
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // These pointers reach into the strings of arguments, which must stay unchanged until the
        // spawn.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // Keeps the destructor from signalling or waiting for a child that never started.
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << program;
        return;
    }
    if (how == WithFlock) {
        // At most 1000 pauses of 5 ms, so about five seconds before the test fails.
        for (int i = 0; i < 1000 && !Locked(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(Locked(path)) << "flock never took " << path;
    }
}

PortHolder_t::~PortHolder_t() {
    // The child leads its own group, so the negative pid also reaches the sleep started by flock,
    // which inherits the lock.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

}  // namespace spotest
