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
#include <chrono>
#include <optional>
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

// A Content-Range header "bytes <first>-<last>/<total>" (the total "*"
// when the server does not know it).
struct ContentRange_t {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
};

bool ParseNumber(const std::string& text, std::size_t& at, std::uint64_t& value) {
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        ++at;
    }
    return at > start;
}

std::optional<ContentRange_t> ParseContentRange(const std::string& text) {
    const std::string unit = "bytes ";
    ContentRange_t range;
    std::size_t at = unit.size();
    if (text.compare(0, unit.size(), unit) != 0 || !ParseNumber(text, at, range.first) || at >= text.size() ||
        text[at++] != '-' || !ParseNumber(text, at, range.last) || at >= text.size() || text[at++] != '/' ||
        range.last < range.first) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    if (text.compare(at, std::string::npos, "*") == 0) {
        return range;
    }
    if (!ParseNumber(text, at, total) || at != text.size() || total <= range.last) {
        return std::nullopt;
    }
    range.total = total;
    return range;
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
                                  const char* file, unsigned line, thr::Progress_t& progress, std::uint64_t maxBytes,
                                  std::uint64_t leastBytes) {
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
    // The size of the whole file as the answers gave it, when one did: a
    // download is complete only when it holds that many bytes. A part of
    // another size is of another file (it changed on the server meanwhile).
    std::optional<std::uint64_t> total;
    request.SetSink([&](const char* data, std::size_t size) {
        if (firstWrite) {
            firstWrite = false;
            const long status = request.GetStatus();
            accepting = status == 200 || status == 206;
            if (!accepting) {
                return true;  // an error page is not the file; the status decides below
            }
            const std::int64_t announced = request.GetContentLength();
            if (status == 206) {
                const std::optional<ContentRange_t> range = ParseContentRange(request.GetContentRange());
                if (!range || range->first != held || (range->total && total && *range->total != *total)) {
                    badRange = true;
                    return false;
                }
                // A total of "*" leaves the one known.
                if (range->total) {
                    total = range->total;
                }
            } else {
                total = announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt;
            }
            if (status == 200 && held > 0) {
                // The server sends the whole file again.
                if (!local.Restart()) {
                    writeFailed = true;
                    return false;
                }
                held = 0;
            }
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

    // While no byte comes (a stalled server, a resume connecting), the
    // progress still hears of the download once a second, so that its
    // display can say that it waits.
    auto told = std::chrono::steady_clock::now();
    request.SetTick([&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - told >= std::chrono::seconds(1)) {
            told = now;
            progress.Advance(0);
        }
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
        FailWithStatus(__FILE__, __LINE__, GetUrl());
    }
    // A transfer that ended in order may still have brought less than the
    // file: a part of it in a 206 nobody asked for, a resumed part that
    // stops before the total, an empty answer, a body that ended with its
    // connection, or a short page that the server sent in the file's place
    // with a length of its own, short of the least the caller knows of.
    // That is a failed download, never a file to keep.
    if (held == 0 || held < leastBytes || (total && held != *total)) {
        throw HttpCommError_t(__FILE__, __LINE__, GetUrl(), CURLE_PARTIAL_FILE);
    }
    local.Keep(file, line);
}

}  // namespace net
