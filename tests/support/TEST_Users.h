#pragma once
// For tests that run a step as another user.

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <filesystem>

namespace testsupport {

// Whether another user can reach a path (every folder above it searchable).
inline bool ReachableByEveryone(const std::filesystem::path& path) {
    for (std::filesystem::path p = path; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (p == p.root_path()) {
            break;
        }
    }
    return true;
}

// While it lives, the calling thread (and the threads it starts meanwhile)
// reads and writes files by their modes as a plain user does, also as root
// (as in CI): the capabilities that override file modes leave its effective
// set and come back at the end. Nothing changes for a plain user.
class PlainFileAccess_t {
public:
    PlainFileAccess_t() { m_dropped = Set(false); }
    ~PlainFileAccess_t() {
        if (m_dropped) {
            Set(true);
        }
    }
    PlainFileAccess_t(const PlainFileAccess_t&) = delete;
    PlainFileAccess_t& operator=(const PlainFileAccess_t&) = delete;

private:
    static bool Set(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return false;
        }
        const std::uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        if (!on && (data[0].effective & overrides) == 0) {
            return false;
        }
        data[0].effective = on ? (data[0].effective | (data[0].permitted & overrides)) : (data[0].effective & ~overrides);
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool m_dropped = false;
};

// The plain user "nobody" (uid and gid), when there is one.
inline bool NobodyIds(uid_t& uid, gid_t& gid) {
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr) {
        return false;
    }
    uid = user->pw_uid;
    gid = user->pw_gid;
    return true;
}

// A user as the program's messages name one: "name (number)", or the number
// alone for a user without a name.
inline std::wstring UserWords(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    const std::wstring number = std::to_wstring(uid);
    if (user == nullptr) {
        return number;
    }
    const std::string name = user->pw_name;
    return std::wstring(name.begin(), name.end()) + L" (" + number + L")";
}

// Makes this process (a child of the test's) the plain user "nobody" for
// good; false when it cannot be.
inline bool BecomeNobody() {
    uid_t uid = 0;
    gid_t gid = 0;
    return NobodyIds(uid, gid) && ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// Runs the step in a child process of its own as the plain user "nobody"
// (root's test only can be another user: a plain user's step runs as that
// user) and gives its result (0 to 125), or -1 when the child could not be
// made or did not end in order. The step sees the test's memory as it was
// and changes none of it.
inline int AsNobody(const std::function<int()>& step) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (::geteuid() == 0 && !BecomeNobody()) {
            ::_exit(126);
        }
        ::_exit(step());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 125) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A step made ready in a process of its own now, forked while this one is
// as it is (as the plain user "nobody" where asked and this process is
// root), and run when the returned function is called, which gives back the
// lines the step returned ("" when the process could not run it). Each step
// runs once.
inline std::function<std::vector<std::string>()> StepLater(const std::function<std::string()>& step,
                                                           bool asNobody) {
    int go[2];
    int said[2];
    if (::pipe(go) != 0 || ::pipe(said) != 0) {
        return [] { return std::vector<std::string>{"no pipe"}; };
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        ::close(said[0]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1 || (asNobody && ::geteuid() == 0 && !BecomeNobody())) {
            ::_exit(1);
        }
        std::string out;
        try {
            out = step();
        } catch (...) {
            out = "raised\n";
        }
        ::_exit(::write(said[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(go[0]);
    ::close(said[1]);
    return [child, go = go[1], said = said[0]] {
        std::string bytes;
        const char byte = 'g';
        if (::write(go, &byte, 1) == 1) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(said, buffer, sizeof buffer)) > 0;) {
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(go);
        ::close(said);
        ::waitpid(child, nullptr, 0);
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(bytes.substr(at, end - at));
        }
        return lines;
    };
}

// The step run in a child process, as AsNobody does it or (asNobody false)
// as this user, in a child that then stays - with what the step took: locks,
// open files - until this object goes.
class HoldingProcess_t {
public:
    explicit HoldingProcess_t(const std::function<bool()>& step, bool asNobody = true) {
        int said[2];
        int go[2];
        if (::pipe(said) != 0 || ::pipe(go) != 0) {
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(said[0]);
            ::close(go[1]);
            if (asNobody && ::geteuid() == 0 && !BecomeNobody()) {
                ::_exit(1);
            }
            const char passed = step() ? 'y' : 'n';
            char byte = 0;
            ::_exit(::write(said[1], &passed, 1) == 1 && ::read(go[0], &byte, 1) >= 0 ? 0 : 1);
        }
        ::close(said[1]);
        ::close(go[0]);
        m_release = go[1];
        char passed = 0;
        m_passed = m_child > 0 && ::read(said[0], &passed, 1) == 1 && passed == 'y';
        ::close(said[0]);
    }
    ~HoldingProcess_t() { Release(); }
    HoldingProcess_t(const HoldingProcess_t&) = delete;
    HoldingProcess_t& operator=(const HoldingProcess_t&) = delete;

    bool StepPassed() const { return m_passed; }
    void Release() {
        if (m_release >= 0) {
            ::close(m_release);
            m_release = -1;
        }
        if (m_child > 0) {
            ::waitpid(m_child, nullptr, 0);
            m_child = -1;
        }
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_passed = false;
};

}  // namespace testsupport
