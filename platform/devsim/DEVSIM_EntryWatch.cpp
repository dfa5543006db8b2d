#include "DEVSIM_EntryWatch.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace devsim {

namespace {

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool Equal(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether a time stamp is older than a reading that began at start. File
// systems that keep whole seconds (no nanoseconds) get two seconds of margin.
bool OlderThan(const timespec& stamp, timespec start) {
    if (stamp.tv_nsec == 0) {
        start.tv_sec -= 2;
    }
    return Before(stamp, start);
}

// The text of a file (nothing when it cannot be opened); a read that fails
// gives what came before it, as a stream would.
std::optional<std::string> ReadText(const std::filesystem::path& path, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    if (::fstat(fd, &info) == 0) {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

EntryWatch_t::EntryWatch_t(std::filesystem::path entry)
    : m_path(std::move(entry)), m_changes(m_path.parent_path()) {}

bool EntryWatch_t::Same(const Stamp_t& a, const Stamp_t& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && Equal(a.modified, b.modified) &&
           Equal(a.changed, b.changed);
}

const std::optional<ProgrammerEntry_t>& EntryWatch_t::CurrentForTransfer() {
    if (m_stamp && m_changesSeen && m_changes.Get() == m_changesSeen) {
        m_renewed = false;
        m_looked = false;
        return m_entry;
    }
    return Current();
}

const std::optional<ProgrammerEntry_t>& EntryWatch_t::Current() {
    m_looked = true;
    // The count is taken before the look, so a change made during it is
    // counted after it.
    m_changes.Refresh();
    m_changesSeen = m_changes.Get();
    struct stat info {};
    if (m_stamp && ::stat(m_path.c_str(), &info) == 0 &&
        Same(*m_stamp, Stamp_t{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim})) {
        m_renewed = false;
        return m_entry;
    }
    Read();
    return m_entry;
}

void EntryWatch_t::Read() {
    m_renewed = true;
    m_stamp.reset();
    m_entry.reset();
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    struct stat info {};
    const std::optional<std::string> text = ReadText(m_path, info);
    if (!text) {
        return;  // unplugged
    }
    m_entry = ParseEntry(*text, m_path.string());
    if (OlderThan(info.st_mtim, start) && OlderThan(info.st_ctim, start)) {
        m_stamp = Stamp_t{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
}

}  // namespace devsim
