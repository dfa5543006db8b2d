#include "impl/XML_FileFormatTarget.h"

#include "XML_Exception.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace xml::impl {

namespace {

// The file a path names: each link in its place followed to what it points
// at (a relative link from the link's own folder), as far as there is a
// link; a link to nothing yet names the file it points at. Too many links in
// a row: ELOOP.
int FollowLinks(std::string& path) {
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return 0;
        }
        if (links == 40) {
            return ELOOP;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return errno;
        }
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
}

}  // namespace

FileFormatTarget_t::FileFormatTarget_t(const std::wstring& path)
    : m_path(path), m_target(win::HostPath(path).string()) {
    if (const int error = FollowLinks(m_target)) {
        Fail(__FILE__, __LINE__, L"Could not open file: ", error);
    }
    struct stat old {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        Fail(__FILE__, __LINE__, L"Could not open file: ", EISDIR);
    }
    // A device or a FIFO cannot be put in place of: it takes the document
    // itself.
    if (exists && !S_ISREG(old.st_mode)) {
        m_inPlace = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_inPlace < 0) {
            Fail(__FILE__, __LINE__, L"Could not open file: ", errno);
        }
        return;
    }
    // The new file keeps the old one's permissions.
    const mode_t mode = exists ? (old.st_mode & 0777) : 0666;
    if (const int error = m_file.Create(m_target, mode)) {
        Fail(__FILE__, __LINE__, L"Could not open file: ", error);
    }
}

FileFormatTarget_t::~FileFormatTarget_t() {
    if (m_inPlace >= 0) {
        ::close(m_inPlace);
    }
}

void FileFormatTarget_t::writeChars(const XMLByte* const toWrite, const XMLSize_t count, xercesc::XMLFormatter* const) {
    if (const int error = m_inPlace >= 0 ? WriteInPlace(toWrite, count) : m_file.Write(toWrite, count)) {
        Fail(__FILE__, __LINE__, L"Could not write data to file: ", error);
    }
}

int FileFormatTarget_t::WriteInPlace(const XMLByte* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(m_inPlace, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

void FileFormatTarget_t::Commit() {
    if (m_inPlace >= 0) {
        const int file = std::exchange(m_inPlace, -1);
        if (::close(file) != 0 && errno != EINTR) {
            Fail(__FILE__, __LINE__, L"Could not write data to file: ", errno);
        }
        return;
    }
    if (const int error = m_file.Commit()) {
        Fail(__FILE__, __LINE__, L"Could not replace file: ", error);
    }
}

void FileFormatTarget_t::Fail(const char* file, unsigned line, const std::wstring& what, int error) const {
    const std::wstring reason = win::GetSystemMessage(win::ErrorFromErrno(error));
    throw Exception_t(file, line, L"Exception message is: " + what + m_path + (reason.empty() ? L"" : L" - " + reason));
}

}  // namespace xml::impl
