#include "AFX_InstanceChecker.h"

#include "GLO_String.h"
#include "WIN_Handle.h"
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
#include <vector>

namespace afx {

namespace {

// The locks this process holds: a lock is the process's, not a checker's, and
// goes only when the process ends.
void KeepForLife(win::Handle_t lock) {
    static std::mutex s_lock;
    static std::vector<win::Handle_t> s_held;
    std::lock_guard<std::mutex> guard(s_lock);
    s_held.push_back(std::move(lock));
}

std::wstring RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::wstring folder = glo::NarrowToWide(runtime, glo::Utf8CodePage, true);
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
        const std::string path = glo::WideToNarrow(impl::InstanceLockPath(mutexName), glo::Utf8CodePage);
        win::Handle_t lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock.IsValid()) {
            return;
        }
        int result = 0;
        while ((result = ::flock(lock.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (result == 0) {
            KeepForLife(std::move(lock));
        } else {
            m_alreadyRunning = errno == EWOULDBLOCK;
        }
    } catch (const glo::Exception_t&) {
        // No lock file: the program runs as the only instance.
    }
}

InstanceChecker_t::~InstanceChecker_t() = default;

}  // namespace afx
