#include "impl/XML_FileFormatTarget.h"

#include "XML_Exception.h"

#include "GLO_String.h"
#include "WIN_Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace xml::impl {

namespace {

// An empty file of a fresh name beside the target, with the target's
// permissions when it exists; -1 and errno on failure.
int CreateTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> s_counter{0};
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0666;
    for (;;) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", static_cast<int>(::getpid()), s_counter++);
        name = target + suffix;
        const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (handle >= 0 || errno != EEXIST) {
            return handle;
        }
    }
}

}  // namespace

FileFormatTarget_t::FileFormatTarget_t(const std::wstring& path)
    : m_path(path), m_target(glo::WideToNarrow(path, glo::Utf8CodePage)) {
    m_handle = CreateTemporary(m_target, m_temporary);
    if (m_handle < 0) {
        Fail(__FILE__, __LINE__, L"Could not open file: ", errno);
    }
}

FileFormatTarget_t::~FileFormatTarget_t() {
    if (m_handle >= 0) {
        ::close(m_handle);
        ::unlink(m_temporary.c_str());
    }
}

void FileFormatTarget_t::writeChars(const XMLByte* const toWrite, const XMLSize_t count, xercesc::XMLFormatter* const) {
    XMLSize_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(m_handle, toWrite + done, count - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            Fail(__FILE__, __LINE__, L"Could not write data to file: ", written < 0 ? errno : EIO);
        }
        done += static_cast<XMLSize_t>(written);
    }
}

void FileFormatTarget_t::Commit() {
    if (::fsync(m_handle) != 0) {
        Fail(__FILE__, __LINE__, L"Could not write data to file: ", errno);
    }
    const int handle = m_handle;
    m_handle = -1;
    if (::close(handle) != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        ::unlink(m_temporary.c_str());
        Fail(__FILE__, __LINE__, L"Could not replace file: ", error);
    }
}

void FileFormatTarget_t::Fail(const char* file, unsigned line, const std::wstring& what, int error) const {
    const std::wstring reason = win::GetSystemMessage(win::ErrorFromErrno(error));
    throw Exception_t(file, line, L"Exception message is: " + what + m_path + (reason.empty() ? L"" : L" - " + reason));
}

}  // namespace xml::impl
