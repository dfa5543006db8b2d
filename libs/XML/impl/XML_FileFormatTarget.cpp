#include "impl/XML_FileFormatTarget.h"

#include "XML_Exception.h"

#include "GLO_String.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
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

// Keeps SIGPIPE of the calling thread's writes while it lives: a FIFO whose
// reader has gone fails the write with EPIPE, told as any other failure,
// instead of ending the program. One that the write raised is taken, one
// that was pending before is left to its owner.
class PipeSignalHeld_t {
public:
    PipeSignalHeld_t() {
        ::sigemptyset(&m_pipe);
        ::sigaddset(&m_pipe, SIGPIPE);
        m_wasPending = IsPending();
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_mask);
    }
    ~PipeSignalHeld_t() {
        if (!m_wasPending && IsPending()) {
            const timespec none{};
            while (::sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    PipeSignalHeld_t(const PipeSignalHeld_t&) = delete;
    PipeSignalHeld_t& operator=(const PipeSignalHeld_t&) = delete;

private:
    static bool IsPending() {
        sigset_t pending;
        return ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t m_pipe{};
    sigset_t m_mask{};
    bool m_wasPending = false;
};

// Whether the user keeps the file from being written: his own file by its
// owner's write permission (root's too, whom nothing else would stop),
// another's as the system would judge an open for writing. The rename would
// replace it all the same.
bool IsReadOnly(const std::string& path, const struct stat& info) {
    if (info.st_uid == ::geteuid()) {
        return (info.st_mode & S_IWUSR) == 0;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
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
    if (exists && !S_ISREG(old.st_mode)) {
        OpenInPlace(S_ISFIFO(old.st_mode));
        return;
    }
    if (exists && IsReadOnly(m_target, old)) {
        Fail(__FILE__, __LINE__, L"Could not replace file: ", L"The file is read-only.");
    }
    // The new file keeps the old one's permissions.
    const mode_t mode = exists ? (old.st_mode & 0777) : 0666;
    if (const int error = m_file.Create(m_target, mode)) {
        Fail(__FILE__, __LINE__, L"Could not open file: ", error);
    }
}

// A device or a FIFO cannot be put in place of: it takes the document
// itself. The open does not wait (a FIFO without a reader would hold it for
// good, a terminal for its carrier); the writes do, as a reader takes the
// bytes.
void FileFormatTarget_t::OpenInPlace(bool fifo) {
    m_inPlace = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_inPlace < 0) {
        const int error = errno;
        if (fifo && error == ENXIO) {
            Fail(__FILE__, __LINE__, L"Could not open file: ", L"No process reads from the FIFO.");
        }
        Fail(__FILE__, __LINE__, L"Could not open file: ", error);
    }
    const int flags = ::fcntl(m_inPlace, F_GETFL);
    if (flags < 0 || ::fcntl(m_inPlace, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(std::exchange(m_inPlace, -1));
        Fail(__FILE__, __LINE__, L"Could not open file: ", error);
    }
}

FileFormatTarget_t::~FileFormatTarget_t() {
    if (m_inPlace >= 0) {
        ::close(m_inPlace);
    }
}

// The formatter hands over each piece of markup on its own: the pieces are
// gathered and go out a buffer at a time.
void FileFormatTarget_t::writeChars(const XMLByte* const toWrite, const XMLSize_t count, xercesc::XMLFormatter* const) {
    if (m_buffer.size() + count > BufferSize) {
        Flush();
    }
    if (count >= BufferSize) {
        Put(toWrite, count);
    } else {
        m_buffer.insert(m_buffer.end(), toWrite, toWrite + count);
    }
}

void FileFormatTarget_t::Flush() {
    if (!m_buffer.empty()) {
        Put(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
}

void FileFormatTarget_t::Put(const XMLByte* bytes, std::size_t count) {
    if (const int error = m_inPlace >= 0 ? WriteInPlace(bytes, count) : m_file.Write(bytes, count)) {
        Fail(__FILE__, __LINE__, L"Could not write data to file: ", error);
    }
}

int FileFormatTarget_t::WriteInPlace(const XMLByte* bytes, std::size_t count) {
    const PipeSignalHeld_t held;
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
    Flush();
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
    // The system's words for the error itself: a folder is no refused
    // access, as the Windows code for both would tell it.
    Fail(file, line, what, glo::NarrowToWide(std::strerror(error), glo::Utf8CodePage, true) + L".");
}

void FileFormatTarget_t::Fail(const char* file, unsigned line, const std::wstring& what,
                              const std::wstring& reason) const {
    throw Exception_t(file, line, L"Exception message is: " + what + m_path + L" - " + reason);
}

}  // namespace xml::impl
