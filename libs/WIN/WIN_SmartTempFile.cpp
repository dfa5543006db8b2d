/*
 * Makes temporary file names in a folder and removes the files again. The constructor has MakeName
 * create an empty file or form a name, and on failure tries once more after giving the owner write
 * permission on the folder. What still fails leaves through Fail as an exception, so a constructed
 * object has a path, which its destructor unlinks.
 */
#include "WIN_SmartTempFile.h"

#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "impl/WIN_Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cwchar>

namespace win {

namespace {

std::wstring FormName(const std::wstring& folder, const std::wstring& prefix, std::uint32_t number) {
    wchar_t hex[16];
    std::swprintf(hex, sizeof hex / sizeof hex[0], L"%X", number);
    return folder + prefix.substr(0, 3) + hex + L".tmp";
}

// Creates an empty file under a fresh number, or (for a number of the
// caller's) only forms the name; false with errno set when nothing was made.
bool MakeName(const std::wstring& folder, const std::wstring& prefix, std::uint32_t number, std::wstring& path) {
    // The low 16 bits alone count: 0x12345 with prefix "image" gives "ima2345.tmp". Nothing is
    // created or checked here, so the name may already be taken.
    if (number != 0) {
        path = FormName(folder, prefix, number & 0xFFFF);
        return true;
    }
    static std::atomic<std::uint32_t> s_calls{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::uint32_t start = static_cast<std::uint32_t>(now) ^ static_cast<std::uint32_t>(::getpid()) ^ s_calls++;
    // Tries each 16-bit number once, wrapping round: from 0xFFFF it skips 0 and goes on with 1.
    for (std::uint32_t i = 0; i < 0x10000; ++i) {
        const std::uint32_t candidate = (start + i) & 0xFFFF;
        if (candidate == 0) {
            continue;
        }
        const std::wstring name = FormName(folder, prefix, candidate);
        // O_EXCL makes the check and the creation one step, so two processes cannot get the same
        // name.
        const int fd = ::open(impl::NativePath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            path = name;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

[[noreturn]] void Fail(int errnoValue, const std::wstring& folder) {
    SetLastErrorFromErrno(errnoValue);
    Error_t error(__FILE__, __LINE__);
    error.AppendMessage(L"\n" + folder);
    throw error;
}

}  // namespace

SmartTempFile_t::SmartTempFile_t(const std::wstring& prefix, std::uint32_t nameNumber, const std::wstring& inFolder) {
    // Card and map images, downloads: bulky, so on disk.
    const std::wstring folder = inFolder.empty() ? GetProgramWorkFolder() : inFolder;
    if (MakeName(folder, prefix, nameNumber, m_path)) {
        return;
    }
    // Kept now, because the calls below may overwrite errno.
    const int failure = errno;
    // A folder made read-only is made writable once.
    struct stat info {};
    const std::string native = impl::NativePath(folder);
    if (::stat(native.c_str(), &info) != 0 || (info.st_mode & S_IWUSR) != 0) {
        Fail(failure, folder);
    }
    if (::chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0 || !MakeName(folder, prefix, nameNumber, m_path)) {
        Fail(errno, folder);
    }
}

SmartTempFile_t::~SmartTempFile_t() {
    try {
        ::unlink(impl::NativePath(m_path).c_str());
    } catch (...) {
        // Deleting is best effort.
    }
}

std::wstring TempFileSet_t::Add(const std::wstring& prefix, std::uint32_t nameNumber) {
    // The set's reference keeps the file in place after the path is returned.
    m_files.emplace_back(new SmartTempFile_t(prefix, nameNumber));
    return m_files.back()->GetPath();
}

}  // namespace win
