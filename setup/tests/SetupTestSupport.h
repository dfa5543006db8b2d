#pragma once
// Helpers of the setup tests: scratch folders, system facts a test sets, and
// programs run with their output caught (the test helper, iconv, df ...).

#include "PlatformFacts.h"
#include "TEST_Users.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace setuptest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(path.c_str(), mode);
}

// A fresh folder below the build tree, removed with everything in it; below
// $TMPDIR (or /tmp) when the build tree is not the running user's to write
// (a plain user running the tests of a tree that root built).
class ScratchFolder {
public:
    explicit ScratchFolder(mode_t mode = 0700) {
        std::error_code ignored;
        std::filesystem::create_directories(SETUP_TEST_BINARY_DIR, ignored);
        std::string base = SETUP_TEST_BINARY_DIR;
        if (::access(base.c_str(), W_OK | X_OK) != 0) {
            const char* temporary = std::getenv("TMPDIR");
            base = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
        }
        std::string pattern = base + "/scratch-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no scratch folder";
        }
        m_path = pattern;
        ::chmod(m_path.c_str(), mode);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct Output {
    int status = -1;  // exit status, 128 + signal, -1 when it did not start
    std::string text;
};

// Runs a program (looked up in PATH) with its standard output caught.
inline Output Run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    Output output;
    if (error != 0) {
        ::close(pipe[0]);
        return output;
    }
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0) {
            output.text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return output;
}

// A package as the medium carries it: GNU tar's ustar archive of the source
// folder's "Skyferry" and, beside it, sha256sum's list of its files.
inline Output MakePackage(const std::string& source, const std::string& package) {
    Output made = Run({"tar", "--format=ustar", "-C", source, "-cf", package, "Skyferry"});
    if (made.status != 0) {
        return made;
    }
    const std::string list = package.substr(0, package.rfind('/') + 1) + "SHA256SUMS";
    return Run({"sh", "-c", "cd \"$0\" && find Skyferry -type f | sort | xargs sha256sum > \"$1\"", source, list});
}

// The test helper, as this user or (root only) as another one, with the
// given variables set.
inline Output RunHelper(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                        const std::string& user = std::string()) {
    std::vector<std::string> command;
    if (!user.empty()) {
        command = {"runuser", "-u", user, "--"};
    }
    command.push_back("env");
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(SETUP_TEST_HELPER);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Run(command);
}

// System facts a test sets; what it leaves alone stays the system's.
class TestFacts : public CPlatformFacts {
public:
    std::optional<CSystemVersion> version;
    std::optional<bool> administrator;
    std::optional<std::string> lockPath;
    std::optional<std::vector<std::string>> commandLine;
    std::optional<std::string> moduleFolder;
    std::optional<std::string> rootPrefix;
    std::optional<std::string> mountsFile;
    std::optional<std::string> sysfsRoot;
    std::optional<std::string> packageStep;
    std::optional<std::optional<uid_t>> loginUser;

    CSystemVersion GetSystemVersion() const override { return version.value_or(CPlatformFacts::GetSystemVersion()); }
    bool IsAdministrator() const override { return administrator.value_or(CPlatformFacts::IsAdministrator()); }
    std::string GetInstallerLockPath() const override {
        return lockPath.value_or(CPlatformFacts::GetInstallerLockPath());
    }
    std::vector<std::string> GetCommandLine() const override {
        return commandLine.value_or(CPlatformFacts::GetCommandLine());
    }
    std::string GetModuleFolder() const override { return moduleFolder.value_or(CPlatformFacts::GetModuleFolder()); }
    std::string GetRootPrefix() const override { return rootPrefix.value_or(CPlatformFacts::GetRootPrefix()); }
    std::string GetMountsFile() const override { return mountsFile.value_or(CPlatformFacts::GetMountsFile()); }
    std::string GetSysfsRoot() const override { return sysfsRoot.value_or(CPlatformFacts::GetSysfsRoot()); }
    std::string GetPackageStepProgram() const override {
        return packageStep.value_or(CPlatformFacts::GetPackageStepProgram());
    }
    std::optional<uid_t> GetLoginUser() const override { return loginUser.value_or(CPlatformFacts::GetLoginUser()); }
};

// Installs test facts for the length of a test.
class FactsScope {
public:
    FactsScope() {
        auto facts = std::make_unique<TestFacts>();
        m_facts = facts.get();
        m_previous = CPlatformFacts::Replace(std::move(facts));
    }
    ~FactsScope() { CPlatformFacts::Replace(std::move(m_previous)); }
    FactsScope(const FactsScope&) = delete;
    FactsScope& operator=(const FactsScope&) = delete;

    TestFacts* operator->() { return m_facts; }
    // A system of that platform, version and service pack.
    void SetVersion(std::uint32_t platform, std::uint32_t major, std::uint32_t minor, std::uint32_t pack = 0) {
        m_facts->version = CSystemVersion{platform, major, minor, pack};
    }
    // A system whose version code is 13 (the default) or below 11 (programs
    // started plainly): NT 5.1 service pack 2 is code 8.
    void SetPlainStarts() { SetVersion(2, 5, 1, 2); }

private:
    TestFacts* m_facts = nullptr;
    std::unique_ptr<CPlatformFacts> m_previous;
};

// Sets an environment variable for the length of a test.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentScope() {
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

using testsupport::ReachableByEveryone;

inline std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace setuptest
