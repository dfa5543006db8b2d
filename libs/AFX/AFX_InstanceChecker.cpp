#include "AFX_InstanceChecker.h"

#include "GLO_String.h"
#include "WIN_FileIdentity.h"
#include "WIN_Handle.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"
#include "impl/AFX_InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace afx {

namespace {

// The locks this process holds: a lock is the process's, not a checker's, and
// goes only when the process ends. Its file goes with it, while still held:
// an instance that opened the file before then finds it no longer at its
// path once it has the lock, and tries again with a new one.
class HeldInstanceLocks_t {
public:
    void Keep(win::Handle_t lock, std::string path) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_held.emplace_back(std::move(lock), std::move(path));
    }
    ~HeldInstanceLocks_t() {
        for (auto& [lock, path] : m_held) {
            if (win::IsOpenFileAtPath(lock.Get(), path)) {
                ::unlink(path.c_str());
            }
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<win::Handle_t, std::string>> m_held;
};

void KeepForLife(win::Handle_t lock, std::string path) {
    static HeldInstanceLocks_t s_held;
    s_held.Keep(std::move(lock), std::move(path));
}

std::wstring RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid()) {
        std::wstring folder = win::WidePath(runtime);
        return folder.back() == L'/' ? folder : folder + L"/";
    }
    return win::GetProgramTempFolder();
}

}  // namespace

namespace impl {

std::wstring InstanceLockPath(const std::wstring& mutexName) {
    std::wstring name;
    for (unsigned char c : glo::WideToNarrow(mutexName, glo::Utf8CodePage)) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '{' || c == '}') {
            name += static_cast<wchar_t>(c);
        } else {
            wchar_t hex[4];
            std::swprintf(hex, 4, L"%%%02X", c);
            name += hex;
        }
    }
    return RuntimeFolder() + L"vorlix-" + name + L".lock";
}

}  // namespace impl

InstanceChecker_t::InstanceChecker_t(const std::wstring& mutexName) : m_mutexName(mutexName) {
    try {
        const std::string path = win::HostPath(impl::InstanceLockPath(mutexName)).string();
        for (;;) {
            win::Handle_t lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!lock.IsValid()) {
                return;
            }
            int result = 0;
            while ((result = ::flock(lock.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
            }
            if (result != 0) {
                m_alreadyRunning = errno == EWOULDBLOCK;
                return;
            }
            // An instance that ended meanwhile took its file away.
            if (win::IsOpenFileAtPath(lock.Get(), path)) {
                KeepForLife(std::move(lock), path);
                return;
            }
        }
    } catch (const glo::Exception_t&) {
        // No lock file: the program runs as the only instance.
    }
}

InstanceChecker_t::~InstanceChecker_t() = default;

}  // namespace afx
