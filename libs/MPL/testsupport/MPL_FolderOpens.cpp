#include "MPL_FolderOpens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mpl::test {

FolderOpens_t::FolderOpens_t(const std::filesystem::path& folder)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes are watched too, though not counted: the kernel merges an event
    // into the one queued before it when both are the same.
    if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        const std::string reason = std::strerror(errno);
        if (m_fd >= 0) ::close(m_fd);
        throw std::runtime_error("cannot watch " + folder.string() + ": " + reason);
    }
}

FolderOpens_t::~FolderOpens_t() { ::close(m_fd); }

std::map<std::string, int> FolderOpens_t::Opens(const std::string& prefix) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) != 0 && event->len > 0) ++m_opens[event->name];
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    std::map<std::string, int> opens;
    for (const auto& [name, count] : m_opens) {
        if (name.rfind(prefix, 0) == 0) opens[name] = count;
    }
    return opens;
}

}  // namespace mpl::test
