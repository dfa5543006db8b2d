/*
 * Builds the new content under a fresh name beside the target and puts it in place with a single
 * rename. The caller's write function gets the temporary file already open; an exception from it,
 * or from a later step, removes the temporary and passes on to the caller.
 */
#include "impl/WIN_ReplaceFile.h"

#include "WIN_Error.h"
#include "impl/WIN_Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace win::impl {

namespace {

// An empty file of a fresh name beside the target.
std::string MakeTemporary(const std::string& target, mode_t mode) {
    // Process id and counter make the name, and O_EXCL claims it: a name already taken fails with
    // EEXIST and the next number is tried.
    static std::atomic<unsigned> s_counter{0};
    for (;;) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", static_cast<int>(::getpid()), s_counter++);
        const std::string name = target + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            return std::string();
        }
    }
}

}  // namespace

void ReplaceFile(const std::wstring& path, const std::function<void(File_t& file)>& write) {
    const std::string target = NativePath(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    const std::string temporary = MakeTemporary(target, 0666);
    if (temporary.empty()) {
        SetLastErrorFromErrno(errno);
        throw FileError_t(__FILE__, __LINE__, path);
    }
    try {
        File_t file(WidePath(temporary), GenericWrite, OpenExisting, FileAttributeNormal, FileShareNone);
        // The umask trimmed the mode given at creation, so the old bits are set outright; a file
        // that did not exist before keeps the trimmed mode.
        if (existed) {
            ::fchmod(file.GetHandle(), old.st_mode & 07777);
        }
        write(file);
        file.Close();
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            SetLastErrorFromErrno(errno);
            throw FileError_t(__FILE__, __LINE__, path);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace win::impl
