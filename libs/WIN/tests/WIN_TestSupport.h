#pragma once
// Helpers of the WIN tests: scratch folders, the helper program run as a
// separate process, and whole files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace wintest {

// A fresh folder below the build tree, removed with everything in it.
class ScratchFolder_t {
public:
    ScratchFolder_t() {
        std::string pattern = std::string(WIN_TEST_BINARY_DIR) + "/scratch-XXXXXX";
        std::filesystem::create_directories(WIN_TEST_BINARY_DIR);
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no scratch folder";
        }
        m_path = pattern;
    }
    ~ScratchFolder_t() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder_t(const ScratchFolder_t&) = delete;
    ScratchFolder_t& operator=(const ScratchFolder_t&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The helper program (tests/helper) started with arguments and extra
// environment entries ("NAME=value", replacing inherited ones).
class HelperProcess_t {
public:
    // With an output file, the helper's output and error output go there.
    HelperProcess_t(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                    const std::string& output = std::string()) {
        std::vector<std::string> args{WIN_TEST_HELPER};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env(environment);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const std::string name = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : environment) {
                replaced = replaced || extra.compare(0, name.size(), name) == 0;
            }
            if (!replaced) {
                env.push_back(text);
            }
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = -1;
            ADD_FAILURE() << "helper not started";
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~HelperProcess_t() {
        if (m_pid > 0) {
            Wait();
        }
    }
    HelperProcess_t(const HelperProcess_t&) = delete;
    HelperProcess_t& operator=(const HelperProcess_t&) = delete;

    // The exit code within that many milliseconds; a helper still running
    // then (hung) is killed, and -2 returned.
    int WaitAtMost(int milliseconds) {
        for (int waited = 0; m_pid > 0 && waited < milliseconds; waited += 10) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
            return -2;
        }
        return -1;
    }

    // The exit code, -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

inline int RunHelper(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    return HelperProcess_t(arguments, environment).Wait();
}

}  // namespace wintest
