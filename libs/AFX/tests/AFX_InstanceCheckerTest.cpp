/*
 * Checks that a program can tell whether another process already holds the lock for the same name.
 * The lock belongs to a process, so a real second program is started, which reports its finding
 * through one pipe and runs until the other is closed. The tests depend on who takes the lock
 * first, so the order of starting, answering and ending matters. The rest covers how a name
 * becomes a lock file's path and what happens if no such file can be made.
 */
#include "AFX_InstanceChecker.h"
#include "GLO_String.h"
#include "impl/AFX_InstanceLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

// POSIX leaves this declaration to the program. Passing the environment on gives the other
// instance the same XDG_RUNTIME_DIR, and so the same lock files.
extern char** environ;

namespace {

// Another instance (tests/helper/AFX_TestInstance.cpp) that runs until it is
// told to end.
class Instance_t {
public:
    explicit Instance_t(const std::string& name) {
        std::array<int, 2> input{};
        std::array<int, 2> output{};
        // Close-on-exec leaves the child just the two ends duplicated onto its standard streams.
        // If it inherited the write end of its own input, closing m_input would not give it an end
        // of file.
        EXPECT_EQ(::pipe2(input.data(), O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output.data(), O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // posix_spawn takes an array of non-const char pointers, hence the local copies.
        std::string program = AFX_TEST_INSTANCE;
        std::string argument = name;
        char* argv[] = {program.data(), argument.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        // With the child's ends closed on this side, the read in Answer sees an end of file if the
        // child dies, instead of blocking forever.
        m_input = input[1];
        m_output = output[0];
    }
    ~Instance_t() { End(); }

    // "1" when it found another instance running, "0" when it runs alone.
    char Answer() {
        // The read blocks until the child has made its check, so an answer also means that the
        // child has settled the question of the lock. The '?' remains if nothing arrives.
        char answer = '?';
        EXPECT_EQ(::read(m_output, &answer, 1), 1);
        return answer;
    }

    // Closing the input tells the child to end, so it must come before the wait, which would
    // otherwise hang. Returns the exit status, or -1 if the child did not exit normally or was
    // already ended.
    int End() {
        if (m_pid <= 0) {
            return -1;
        }
        ::close(m_input);
        ::close(m_output);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Makes a second call harmless: the destructor calls End again after a test has done so.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

// The process id keeps test runs going on at the same time from seeing each other's locks.
std::string UniqueName(const char* what) {
    return std::string("{Skyferry-test-") + what + "-" + std::to_string(::getpid()) + "}";
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The first checker lives to the end of the test. The other instance reports the same result
// twice, as its answer and as its exit status.
TEST(InstanceChecker, TheSecondInstanceSeesTheFirst) {
    const std::string name = UniqueName("second");
    const afx::InstanceChecker_t first(Wide(name));
    EXPECT_FALSE(first.IsAlreadyRunning());
    Instance_t second(name);
    EXPECT_EQ(second.Answer(), '1');
    EXPECT_EQ(second.End(), 1);
}

TEST(InstanceChecker, TheLockLastsAsLongAsTheProcess) {
    const std::string name = UniqueName("first");
    {
        Instance_t other(name);
        // Waiting for this answer ensures that the other program has the lock before this process
        // asks for it.
        ASSERT_EQ(other.Answer(), '0');
        EXPECT_TRUE(afx::InstanceChecker_t(Wide(name)).IsAlreadyRunning());
        EXPECT_EQ(other.End(), 0);
    }
    // The other program has ended, and its lock with it.
    {
        // From here on this process holds the lock, which the checks after the block rely on.
        const afx::InstanceChecker_t checker(Wide(name));
        EXPECT_FALSE(checker.IsAlreadyRunning());
    }
    // A checker that is gone leaves the lock with its process.
    EXPECT_TRUE(afx::InstanceChecker_t(Wide(name)).IsAlreadyRunning());
    // No checker object is left in this process, yet the other program still finds the name taken.
    Instance_t later(name);
    EXPECT_EQ(later.Answer(), '1');
}

TEST(InstanceChecker, LockFilesLiveInTheRuntimeFolder) {
    const std::wstring runtime = glo::NarrowToWide(std::getenv("XDG_RUNTIME_DIR"), glo::Utf8CodePage, true);
    // Braces and hyphens are kept as they are, while a slash, a space and the UTF-8 bytes of é
    // become percent codes. A slash left alone would point into another folder.
    EXPECT_EQ(afx::impl::InstanceLockPath(L"{6F2C8E41-3B7D}"), runtime + L"/vorlix-{6F2C8E41-3B7D}.lock");
    EXPECT_EQ(afx::impl::InstanceLockPath(L"a/b c\u00e9"), runtime + L"/vorlix-a%2Fb%20c%C3%A9.lock");
    // Names that differ stay apart.
    EXPECT_NE(afx::impl::InstanceLockPath(L"a/b"), afx::impl::InstanceLockPath(L"a%2Fb"));
}

TEST(InstanceChecker, NoLockFileIsNoError) {
    // If the lock cannot be made, the checker reports that nothing else is running, so a program
    // would start rather than be turned away.
    const afx::InstanceChecker_t checker(Wide(std::string(300, 'x')));  // longer than a file name may be
    EXPECT_FALSE(checker.IsAlreadyRunning());
}

}  // namespace
