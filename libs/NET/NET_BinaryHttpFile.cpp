#include "NET_HttpFile.h"

#include "NET_Exceptions.h"
#include "NET_ServerSession.h"
#include "impl/NET_Curl.h"

#include "GLO_String.h"
#include "THR_CancelRequested.h"
#include "THR_Progress.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <curl/curl.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace net {

namespace {

// The local file of a download: deleted unless the download completes. A
// failure keeps its errno, so that a full disk can be told as one.
class LocalFile_t {
public:
    LocalFile_t(const std::wstring& path, const char* file, unsigned line)
        : m_widePath(path), m_path(win::HostPath(path).string()) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = errno;
            Fail(file, line);
        }
    }
    ~LocalFile_t() {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_path.c_str());
        }
    }
    LocalFile_t(const LocalFile_t&) = delete;
    LocalFile_t& operator=(const LocalFile_t&) = delete;

    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                m_error = written < 0 ? errno : ENOSPC;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    bool Restart() {
        if (::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0) {
            return true;
        }
        m_error = errno;
        return false;
    }
    void Keep(const char* file, unsigned line) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            m_error = errno;
            ::unlink(m_path.c_str());
            Fail(file, line);
        }
    }
    // win::FileError_t naming the file, with the errno of the failure.
    [[noreturn]] void Fail(const char* file, unsigned line) const {
        win::SetLastErrorFromErrno(m_error);
        throw win::FileError_t(file, line, m_widePath);
    }

private:
    std::wstring m_widePath;
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
};

// Whether a transfer ended by a body cut short, which a range request may
// complete.
bool IsCutShort(int code) {
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_GOT_NOTHING || code == CURLE_SEND_ERROR || code == CURLE_HTTP2_STREAM;
}

// "bytes <start>-..." of a Content-Range header starts at the offset.
bool RangeStartsAt(const std::string& contentRange, std::uint64_t offset) {
    const std::string expected = "bytes " + std::to_string(offset) + "-";
    return contentRange.compare(0, expected.size(), expected) == 0;
}

}  // namespace

BinaryHttpFile_t::BinaryHttpFile_t(const ServerSession_t& session, const std::string& objectPath)
    : HttpFile_t(session), m_objectPath(objectPath) {
    OpenRequest(objectPath);
    GetRequest().SetHeaders({GetUserAgent()});
    GetRequest().SetLargeBuffer();
    GetRequest().FollowRedirects(MaxRedirects);
}

void BinaryHttpFile_t::ReadToFile(const std::wstring& localPath, const thr::CancelRequested_t& cancel,
                                  const char* file, unsigned line, thr::Progress_t& progress, std::uint64_t maxBytes) {
    LocalFile_t local(localPath, file, line);
    impl::Request_t& request = GetRequest();
    request.SetCancel(&cancel);

    std::uint64_t held = 0;
    std::uint64_t kibAdvanced = 0;
    bool firstWrite = true;
    bool accepting = false;  // the current answer is the file (200 or 206)
    bool writeFailed = false;
    bool tooLarge = false;
    bool badRange = false;
    request.SetSink([&](const char* data, std::size_t size) {
        if (firstWrite) {
            firstWrite = false;
            const long status = request.GetStatus();
            accepting = status == 200 || status == 206;
            if (!accepting) {
                return true;  // an error page is not the file; the status decides below
            }
            if (status == 206 && !RangeStartsAt(request.GetContentRange(), held)) {
                badRange = true;
                return false;
            }
            if (status == 200 && held > 0) {
                // The server sends the whole file again.
                if (!local.Restart()) {
                    writeFailed = true;
                    return false;
                }
                held = 0;
            }
            const std::int64_t announced = request.GetContentLength();
            if (announced > 0 && held + static_cast<std::uint64_t>(announced) > maxBytes) {
                tooLarge = true;
                return false;
            }
        }
        if (!accepting) {
            return true;
        }
        if (held + size > maxBytes) {
            tooLarge = true;
            return false;
        }
        if (!local.Write(data, size)) {
            writeFailed = true;
            return false;
        }
        held += size;
        const std::uint64_t kib = held / 1024;
        if (kib > kibAdvanced) {
            progress.Advance(static_cast<std::uint32_t>(kib - kibAdvanced));
            kibAdvanced = kib;
        }
        return true;
    });

    unsigned resumes = 0;
    for (unsigned attempt = 0; attempt < 6;) {
        if (cancel.IsCancelRequested()) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        firstWrite = true;
        request.SetResumeFrom(held);
        const int code = PerformAttempt();
        const long status = request.GetStatus();
        if (code == impl::AbortedByCallback) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        if (writeFailed) {
            local.Fail(file, line);
        }
        if (tooLarge) {
            throw HttpCommError_t(__FILE__, __LINE__, GetUrl(), CURLE_FILESIZE_EXCEEDED);
        }
        if (badRange) {
            throw HttpCommError_t(__FILE__, __LINE__, GetUrl(), CURLE_RANGE_ERROR);
        }
        if (status == 407) {
            if (IsSendComplete(attempt++)) {
                break;
            }
            continue;
        }
        if (code != CURLE_OK && IsCutShort(code) && (status == 200 || status == 206) && held > 0 &&
            resumes < MaxResumes) {
            ++resumes;
            continue;
        }
        if (code != CURLE_OK) {
            throw HttpCommError_t(__FILE__, __LINE__, GetUrl(), static_cast<std::uint32_t>(code));
        }
        break;
    }
    const long status = request.GetStatus();
    if (status != 200 && status != 206) {
        throw HttpCommError_t(__FILE__, __LINE__, GetUrl(), static_cast<std::uint32_t>(status));
    }
    local.Keep(file, line);
}

}  // namespace net
