// The port on termios2 (BOTHER takes any rate, 14400 among them). The kernel's
// termios2 header cannot live beside <termios.h>, so this file alone speaks
// to the driver.
#include "SPO_CommFile.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "SPO_Exception.h"
#include "WIN_Error.h"
#include "WIN_StopWatch.h"
#include "WIN_HostPath.h"

#include <asm/termbits.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace spo {
namespace {

[[noreturn]] void ThrowErrno(const char* file, unsigned line, int errnoValue) {
    throw CommFileError_t(file, line, win::SetLastErrorFromErrno(errnoValue));
}

// "COMn" with n from 1 to 256, any case; 0 otherwise.
unsigned ComNumber(const std::wstring& name) {
    if (name.size() < 4 || name.size() > 6 || std::towupper(name[0]) != L'C' || std::towupper(name[1]) != L'O' ||
        std::towupper(name[2]) != L'M' || name[3] == L'0') {
        return 0;
    }
    unsigned number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') {
            return 0;
        }
        number = number * 10 + static_cast<unsigned>(name[i] - L'0');
    }
    return number <= 256 ? number : 0;
}

// A rate with a speed code of its own goes as that code, so every tool
// (stty among them) reads it back; others (14400) as BOTHER with the number.
void PutRate(struct termios2& settings, std::uint32_t rate) {
    struct Code_t {
        std::uint32_t rate;
        tcflag_t code;
    };
    static constexpr Code_t codes[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                                       {150, B150},       {200, B200},       {300, B300},       {600, B600},
                                       {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                                       {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                                       {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    tcflag_t code = BOTHER;
    for (const Code_t& entry : codes) {
        if (entry.rate == rate) {
            code = entry.code;
        }
    }
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
    settings.c_cflag |= code;
    settings.c_ispeed = rate;
    settings.c_ospeed = rate;
}

int OpenTty(const std::string& path, int flags) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags);
}

// Unix98 pseudo-terminal slaves.
bool IsPseudoTerminal(dev_t device) { return ::major(device) >= 136 && ::major(device) <= 143; }

// The process's controlling terminal (field 7 of /proc/self/stat), if any.
std::optional<dev_t> ControllingTerminal() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(name + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, tty = 0;
    if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) {
        return std::nullopt;
    }
    const auto number = static_cast<unsigned long>(tty);
    return ::makedev((number >> 8) & 0xFFF, (number & 0xFF) | ((number >> 12) & 0xFFF00));
}

// Terminals that are no serial port: /dev/tty, the console and the pty
// multiplexer (major 5), the virtual terminals (major 4 below 64; ttyS
// starts at 64).
bool IsSerialPort(dev_t device) {
    const unsigned kind = ::major(device);
    return kind != 5 && !(kind == 4 && ::minor(device) < 64);
}

// The number of the pty whose master the descriptor FD of process PID is
// (its fdinfo's "tty-index"), if it is one.
std::optional<unsigned> MasterIndex(const std::string& pid, const char* fd) {
    std::ifstream in("/proc/" + pid + "/fdinfo/" + fd);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("tty-index:", 0) == 0) {
            return static_cast<unsigned>(std::strtoul(line.c_str() + 10, nullptr, 10));
        }
    }
    return std::nullopt;
}

bool StopSet(win::Waitable_t stop) {
    if (stop.fd < 0) {
        return false;
    }
    struct pollfd fd {stop.fd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

// The character devices other processes have open, as /proc shows them (all
// of them to root, the user's own to a user), or only whether the one given
// is among them. A process that holds a pty's master as well as its slave
// made the pair (a virtual port's bridge): it is the port's far end, not
// another user of the port. The stop event ends the walk: glo::Terminate_t.
std::set<dev_t> HeldDevices(win::Waitable_t stop, std::optional<dev_t> only = std::nullopt) {
    std::set<dev_t> held;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return held;
    }
    struct Closer_t {
        DIR* folder;
        ~Closer_t() { ::closedir(folder); }
    } closer{processes};
    const std::string self = std::to_string(::getpid());
    while (const dirent* process = ::readdir(processes)) {
        if (only && held.count(*only) != 0) {
            break;
        }
        const std::string pid = process->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
            continue;
        }
        if (StopSet(stop)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        const std::string folder = "/proc/" + pid + "/fd";
        DIR* descriptors = ::opendir(folder.c_str());
        if (descriptors == nullptr) {
            continue;  // gone, or not ours to see
        }
        std::set<dev_t> devices;
        std::set<unsigned> masters;
        unsigned seen = 0;
        while (const dirent* descriptor = ::readdir(descriptors)) {
            if (++seen % 256 == 0 && StopSet(stop)) {
                ::closedir(descriptors);
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
            struct stat status {};
            if (descriptor->d_name[0] == '.' || ::stat((folder + "/" + descriptor->d_name).c_str(), &status) != 0 ||
                !S_ISCHR(status.st_mode)) {
                continue;
            }
            if (status.st_rdev == ::makedev(5, 2)) {
                if (const std::optional<unsigned> index = MasterIndex(pid, descriptor->d_name)) {
                    masters.insert(*index);
                }
            } else if (!only || status.st_rdev == *only) {
                devices.insert(status.st_rdev);
            }
        }
        ::closedir(descriptors);
        for (const dev_t device : devices) {
            if (!IsPseudoTerminal(device) || masters.count((::major(device) - 136) * 256 + ::minor(device)) == 0) {
                held.insert(device);
            }
        }
    }
    return held;
}

// What the walk of /proc that a census (PortCensus_t) shares found.
struct Census_t {
    std::mutex lock;
    std::condition_variable changed;
    int scopes = 0;
    bool walking = false;
    std::optional<std::set<dev_t>> held;
    std::uint64_t walks = 0;
};

Census_t& TheCensus() {
    static Census_t census;
    return census;
}

// Whether another process has the device open: within a census, by the
// one walk it shares; otherwise by a walk of its own.
bool HeldByAnotherProcess(dev_t device, win::Waitable_t stop) {
    Census_t& census = TheCensus();
    std::unique_lock guard(census.lock);
    if (census.scopes == 0) {
        ++census.walks;
        guard.unlock();
        return HeldDevices(stop, device).count(device) != 0;
    }
    while (!census.held) {
        if (!census.walking) {
            census.walking = true;
            ++census.walks;
            guard.unlock();
            std::optional<std::set<dev_t>> found;
            try {
                found = HeldDevices(stop);
            } catch (...) {
                guard.lock();
                census.walking = false;
                census.changed.notify_all();
                throw;
            }
            guard.lock();
            census.walking = false;
            if (census.scopes > 0) {
                census.held = std::move(found);
            }
            census.changed.notify_all();
            if (!census.held) {
                return found->count(device) != 0;  // the census ended meanwhile
            }
            break;
        }
        census.changed.wait_for(guard, std::chrono::milliseconds(10));
        if (StopSet(stop)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    }
    return census.held->count(device) != 0;
}

// A UUCP lock file (LCK..NAME, the process id in text or as a binary int)
// of a live process other than this one.
bool LockedByFile(int fd) {
    char target[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    const std::string path(target, static_cast<std::size_t>(length));
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const char* folder : {"/run/lock/", "/var/lock/"}) {
        std::ifstream in(std::string(folder) + "LCK.." + name, std::ios::binary);
        if (!in) {
            continue;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        long pid = 0;
        if (text.size() == sizeof(int) && text.find_first_of("0123456789") == std::string::npos) {
            int binary = 0;
            std::memcpy(&binary, text.data(), sizeof binary);
            pid = binary;
        } else {
            pid = std::strtol(text.c_str(), nullptr, 10);
        }
        if (pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            return true;
        }
    }
    return false;
}

// Why a terminal cannot be taken as this program's port (an errno), or 0;
// whether an exclusive flag found on it is stale.
int RefusalOf(int fd, dev_t device, win::Waitable_t stop, bool& staleFlag) {
    if (!IsSerialPort(device) || ControllingTerminal() == device) {
        return ENOTTY;
    }
    // Taken first, so that a second instance of this program sees it too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    int exclusive = 0;
    const bool flagged = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    if (flagged && ::geteuid() != 0) {
        return EBUSY;  // another program's exclusive hold (a user could not have opened it)
    }
    const bool held = HeldByAnotherProcess(device, stop);
    // Root opens through the flag and sees every process: a flag whose
    // holder it does not find outlived a killed program (a port whose flag
    // the kernel keeps across the last close), and keeps everyone else out.
    staleFlag = flagged && !held;
    if (held || (!IsPseudoTerminal(device) && LockedByFile(fd))) {
        return EBUSY;
    }
    return 0;
}

}  // namespace

CommFile_t::~CommFile_t() { Close(); }

std::string CommFile_t::DevicePath(const std::wstring& portName) {
    if (const unsigned number = ComNumber(portName); number != 0) {
        return "/dev/ttyS" + std::to_string(number - 1);
    }
    if (portName.rfind(L"\\\\.\\", 0) == 0 || portName.rfind(L"//./", 0) == 0) {
        return "/dev/" + win::HostPath(portName.substr(4)).string();
    }
    return win::HostPath(portName).string();
}

PortCensus_t::PortCensus_t() {
    Census_t& census = TheCensus();
    const std::lock_guard guard(census.lock);
    ++census.scopes;
}

PortCensus_t::~PortCensus_t() {
    Census_t& census = TheCensus();
    const std::lock_guard guard(census.lock);
    if (--census.scopes == 0) {
        census.held.reset();
    }
}

std::uint64_t PortCensus_t::GetWalks() {
    Census_t& census = TheCensus();
    const std::lock_guard guard(census.lock);
    return census.walks;
}

void CommFile_t::Open(const std::wstring& portName, int flags, win::Waitable_t stop) {
    Close();
    int fd = OpenTty(DevicePath(portName), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = OpenTty("/dev/" + win::HostPath(portName).string(), flags);
    }
    if (fd < 0 && errno == EBUSY) {
        throw PortInUse_t(__FILE__, __LINE__, portName);  // another program's exclusive hold
    }
    if (fd < 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
    // Only a terminal device is a port: a name from the settings that names
    // a plain file, a pipe or a disk is refused before anything is written.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || !::isatty(fd)) {
        ::close(fd);
        throw NotAPort_t(__FILE__, __LINE__, portName);
    }
    bool staleFlag = false;
    int refusal = 0;
    try {
        refusal = RefusalOf(fd, status.st_rdev, stop, staleFlag);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (refusal != 0) {
        ::close(fd);
        if (refusal == EBUSY) {
            throw PortInUse_t(__FILE__, __LINE__, portName);
        }
        if (refusal == ENOTTY) {
            throw NotAPort_t(__FILE__, __LINE__, portName);
        }
        ThrowErrno(__FILE__, __LINE__, refusal);
    }
    struct termios2 saved {};
    if (::ioctl(fd, TCGETS2, &saved) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowErrno(__FILE__, __LINE__, error);
    }
    // A stale flag is this program's to clear when it lets the port go.
    bool madeExclusive = staleFlag;
    if (!IsPseudoTerminal(status.st_rdev) && !staleFlag) {
        if (::ioctl(fd, TIOCEXCL) != 0) {
            const int error = errno;
            ::close(fd);
            ThrowErrno(__FILE__, __LINE__, error);
        }
        madeExclusive = true;
    }
    m_fd = fd;
    m_madeExclusive = madeExclusive;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&saved);
    m_savedSettings.assign(bytes, bytes + sizeof saved);
    m_counts = Counts_t();
    ReadCounts(m_counts);
}

void CommFile_t::Close() {
    if (m_fd < 0) {
        return;
    }
    // The line as it was found, but that it does not echo: a unit that is
    // still sending (after an error) would get its own bytes back, on a pty
    // even once the port is closed. What it sent and nobody read goes.
    // Only an exclusive flag set here is cleared.
    if (m_savedSettings.size() == sizeof(struct termios2)) {
        struct termios2 saved {};
        std::memcpy(&saved, m_savedSettings.data(), sizeof saved);
        saved.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE);
        ::ioctl(m_fd, TCFLSH, TCIFLUSH);
        ::ioctl(m_fd, TCSETS2, &saved);
        ::ioctl(m_fd, TCFLSH, TCIFLUSH);
    }
    if (m_madeExclusive) {
        ::ioctl(m_fd, TIOCNXCL);
    }
    ::close(m_fd);  // the flock goes with the descriptor
    m_fd = -1;
    m_madeExclusive = false;
    m_savedSettings.clear();
}

std::uint32_t CommFile_t::GetBaudRate() const {
    struct termios2 settings {};
    if (::ioctl(m_fd, TCGETS2, &settings) != 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
    return settings.c_ospeed;
}

void CommFile_t::SetBaudRate(std::uint32_t rate) {
    struct termios2 settings {};
    if (::ioctl(m_fd, TCGETS2, &settings) != 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
    PutRate(settings, rate);
    if (::ioctl(m_fd, TCSETS2, &settings) != 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
}

void CommFile_t::Configure(std::uint32_t rate, std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits,
                           bool ctsFlow, bool xonXoff, char xonChar, char xoffChar) {
    struct termios2 settings {};
    if (::ioctl(m_fd, TCGETS2, &settings) != 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                               IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    if (xonXoff) {
        settings.c_iflag |= IXON | IXOFF;
    }
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | TOSTOP);
    settings.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    settings.c_cflag |= CREAD | CLOCAL;
    switch (dataBits) {
    case 5: settings.c_cflag |= CS5; break;
    case 6: settings.c_cflag |= CS6; break;
    case 7: settings.c_cflag |= CS7; break;
    default: settings.c_cflag |= CS8; break;
    }
    if (parity == 1) {
        settings.c_cflag |= PARENB | PARODD;
    } else if (parity == 2) {
        settings.c_cflag |= PARENB;
    }
    if (stopBits != 0) {
        settings.c_cflag |= CSTOPB;
    }
    if (ctsFlow) {
        settings.c_cflag |= CRTSCTS;
    }
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    settings.c_cc[VSTART] = static_cast<cc_t>(xonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(xoffChar);
    PutRate(settings, rate);
    if (::ioctl(m_fd, TCSETS2, &settings) != 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
    // DTR and RTS on (RTS stays the driver's under CTS flow control); a
    // pty has no modem lines and says so, which changes nothing.
    int lines = ctsFlow ? TIOCM_DTR : TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_fd, TIOCMBIS, &lines);
}

void CommFile_t::Purge() {
    if (::ioctl(m_fd, TCFLSH, TCIOFLUSH) != 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
}

void CommFile_t::DiscardInput() {
    if (::ioctl(m_fd, TCFLSH, TCIFLUSH) != 0) {
        ThrowErrno(__FILE__, __LINE__, errno);
    }
}

bool CommFile_t::ReadCounts(Counts_t& counts) const {
    struct serial_icounter_struct icount {};
    if (::ioctl(m_fd, TIOCGICOUNT, &icount) != 0) {
        return false;
    }
    counts.frame = static_cast<std::uint32_t>(icount.frame);
    counts.overrun = static_cast<std::uint32_t>(icount.overrun);
    counts.parity = static_cast<std::uint32_t>(icount.parity);
    counts.brk = static_cast<std::uint32_t>(icount.brk);
    counts.bufOverrun = static_cast<std::uint32_t>(icount.buf_overrun);
    return true;
}

std::uint32_t CommFile_t::ClearErrors() {
    Counts_t now;
    if (!ReadCounts(now)) {
        return 0;
    }
    std::uint32_t errors = 0;
    if (now.brk != m_counts.brk) errors |= ce::Break;
    if (now.frame != m_counts.frame) errors |= ce::Frame;
    if (now.parity != m_counts.parity) errors |= ce::RxParity;
    if (now.overrun != m_counts.overrun) errors |= ce::Overrun;
    if (now.bufOverrun != m_counts.bufOverrun) errors |= ce::RxOver;
    m_counts = now;
    return errors;
}

std::uint32_t CommFile_t::GetOutputQueued() const {
    int queued = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(queued);
}

void CommFile_t::WaitForIo(IoWait_t what, win::Waitable_t abortEvent, std::uint32_t timeout) {
    const win::StopWatch_t watch;
    const bool draining = what == IoWait_t::Drained;
    auto giveUp = [&](auto error) {
        if (what != IoWait_t::Readable) {
            ::ioctl(m_fd, TCFLSH, TCOFLUSH);
        }
        throw error;
    };
    for (;;) {
        int wait = -1;
        if (timeout != 0xFFFFFFFF) {
            const std::uint32_t elapsed = watch.GetElapsed();
            wait = elapsed >= timeout ? 0 : static_cast<int>(std::min<std::uint32_t>(timeout - elapsed, 0x7FFFFFFF));
        }
        if (draining) {
            // Unlike a drain in the driver (tcdrain), which waits for ever on
            // a line that has stalled, this wait stays with the caller.
            if (GetOutputQueued() == 0) {
                return;
            }
            if (wait == 0) {
                giveUp(glo::Timeout_t(__FILE__, __LINE__));
            }
            wait = wait < 0 ? DrainPollInterval : std::min(wait, DrainPollInterval);
        }
        const short events = what == IoWait_t::Readable ? POLLIN : what == IoWait_t::Writable ? POLLOUT : 0;
        struct pollfd fds[2] = {{abortEvent.fd, POLLIN, 0}, {m_fd, events, 0}};
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(__FILE__, __LINE__, errno);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            giveUp(glo::Terminate_t(__FILE__, __LINE__));
        }
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // The device went away (a pty whose other end closed, a USB
            // adapter pulled out): an I/O error, never a wait that spins.
            ThrowErrno(__FILE__, __LINE__, (fds[1].revents & POLLNVAL) != 0 ? EBADF : EIO);
        }
        if (draining) {
            continue;
        }
        if (ready > 0) {
            return;
        }
        giveUp(glo::Timeout_t(__FILE__, __LINE__));
    }
}

}  // namespace spo
