#include "FileOperations.h"

#include "WIN_Handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace setupfiles {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Fills the buffer as far as the file goes: the count read, -1 on failure.
ssize_t ReadChunk(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(fd, buffer + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

// A hidden file beside the target, renamed over it once complete and removed
// otherwise.
class CTemporaryTarget {
public:
    explicit CTemporaryTarget(std::string target) : m_target(std::move(target)) {}
    ~CTemporaryTarget() {
        if (m_file.IsValid()) {
            m_file.Close();
            ::unlink(m_path.c_str());
        }
    }
    CTemporaryTarget(const CTemporaryTarget&) = delete;
    CTemporaryTarget& operator=(const CTemporaryTarget&) = delete;

    bool Create() {
        const std::size_t slash = m_target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : m_target.substr(0, slash);
        const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
        m_path = folder + "/." + name + ".XXXXXX";
        m_file = win::Handle_t(::mkostemp(m_path.data(), O_CLOEXEC));
        return m_file.IsValid();
    }
    int Get() const { return m_file.Get(); }
    bool Commit(const struct stat& source, bool keepTimes) {
        const timespec times[2] = {source.st_atim, source.st_mtim};
        bool written = ::fchmod(m_file.Get(), source.st_mode & 0777) == 0 && ::fsync(m_file.Get()) == 0;
        if (written && keepTimes) {
            written = ::futimens(m_file.Get(), times) == 0;
        }
        m_file.Close();
        if (!written || ::rename(m_path.c_str(), m_target.c_str()) != 0) {
            ::unlink(m_path.c_str());
            return false;
        }
        return true;
    }

private:
    std::string m_target;
    std::string m_path;
    win::Handle_t m_file;
};

}  // namespace

int MakeFolders(const std::string& path) {
    if (path.empty()) {
        return 3;
    }
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        const std::string prefix = path.substr(0, position);
        if (prefix.empty() || prefix.back() == '/') {
            continue;
        }
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno == ENAMETOOLONG ? 206 : errno == ENOTDIR ? 161 : 3;
        }
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return position == std::string::npos ? 183 : 161;
        }
    }
    return 0;
}

bool CopyRegularFile(const std::string& source, const std::string& target, bool keepTimes,
                     const std::function<bool(std::uint64_t)>& beforeChunk) {
    const win::Handle_t input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!input.IsValid() || ::fstat(input.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    CTemporaryTarget output(target);
    if (!output.Create()) {
        const std::size_t slash = target.rfind('/');
        if (slash == std::string::npos || slash == 0 || MakeFolders(target.substr(0, slash)) != 0 ||
            !output.Create()) {
            return false;
        }
    }
    std::vector<char> buffer(131072);
    for (;;) {
        const ssize_t count = ReadChunk(input.Get(), buffer.data(), buffer.size());
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        if (beforeChunk && !beforeChunk(static_cast<std::uint64_t>(count))) {
            return false;
        }
        if (!WriteAll(output.Get(), buffer.data(), static_cast<std::size_t>(count))) {
            return false;
        }
    }
    return output.Commit(info, keepTimes);
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace setupfiles
