/*
 * Moves an application's error log into a dated copy in the user's data folder and keeps marks for
 * reports not yet told. FileReport runs the steps in a fixed order: find the log, check that its
 * folder is private, lock it with OpenLog, read it, write and sync the copy, then let EndFiling
 * empty and remove the log. The lock lives in the open descriptor, which FileReport holds until it
 * returns, so the log is never touched unlocked. A failure before EndFiling leaves the report in
 * the log for another run. The mark functions work on the copy's path alone and need no lock.
 */
#include "FC_Courier.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>

namespace fc {

namespace fs = std::filesystem;

namespace {

constexpr const char* ReportingFolder = "Vorlix Error Reporting";
constexpr const char* UntoldPrefix = "Untold-";
constexpr const char* LogName = "ErrorReport.xml";
// A rewritten log replaces the one just opened; so many tries follow it.
constexpr unsigned ReplacedLogTries = 10;

// The name becomes one path component, so a slash or a dot name would lead out of the folders
// built from it.
bool IsUsableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string Reason(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// A relative value counts as unset, since it would depend on the working directory.
fs::path AbsoluteOr(const char* variable, const fs::path& fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return fs::path(value);
    }
    return fallback;
}

// The application's temporary folder as the application makes it: a real
// folder of this user that nobody else may write to.
bool IsPrivateFolder(const fs::path& folder, std::string& error) {
    // lstat does not follow links, so a symbolic link in the folder's place fails the S_ISDIR test
    // even if it points to a folder of this user.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        error = Reason("cannot look at", folder, errno);
        return false;
    }
    // Mode 0755 passes, as others may only read; 0775 is refused because the group may write.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "not a private folder of this user: " + folder.string();
        return false;
    }
    return true;
}

// Sole owner of a file descriptor, with -1 for none. For the log, closing it also releases the
// flock, so its lifetime is the time the log is held.
class Descriptor_t {
public:
    explicit Descriptor_t(int fd = -1) : m_fd(fd) {}
    ~Descriptor_t() { Reset(); }
    Descriptor_t(const Descriptor_t&) = delete;
    Descriptor_t& operator=(const Descriptor_t&) = delete;

    int Get() const { return m_fd; }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// Tells whether the path still names the open file, by device and inode. A path that is gone or
// has become a link gives false.
bool SameFile(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Appends to text up to the end of the file. A read interrupted by a signal is repeated, and on
// false errno still tells the reason.
bool ReadAll(int fd, std::string& text) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    // A single write may take only part of the data, so the loop goes on with the rest. A write of
    // 0 bytes counts as a failure, or the loop might never end.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool MakeFolders(const fs::path& folder, std::string& error) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        error = "cannot create " + folder.string() + ": " + failure.message();
        return false;
    }
    return true;
}

// The copy under a name of its own, on the disk before the log may go.
bool WriteCopy(const fs::path& folder, std::time_t now, const std::string& text, fs::path& copy, std::string& error) {
    const std::string name = CopyName(now);
    // Cuts off the 4 characters of ".xml" so that a number can go before it:
    // ErrorReport-19700101T000000Z.xml is followed by ErrorReport-19700101T000000Z-2.xml. This
    // relies on the ending CopyName gives.
    const std::string stem = name.substr(0, name.size() - 4);
    for (unsigned number = 1;; ++number) {
        copy = folder / (number == 1 ? name : stem + "-" + std::to_string(number) + ".xml");
        // O_EXCL makes the check for a taken name and the creation one step, so an earlier copy is
        // never overwritten, even by two runs in the same second. Mode 0600 keeps the report to
        // this user.
        Descriptor_t file(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.Get() < 0 && errno == EEXIST) {
            continue;
        }
        if (file.Get() < 0) {
            error = Reason("cannot create", copy, errno);
            return false;
        }
        if (!WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0) {
            // The reason is taken before the file is closed and removed, as both calls may change
            // errno. No half-written copy stays behind.
            error = Reason("cannot write", copy, errno);
            file.Reset();
            ::unlink(copy.c_str());
            return false;
        }
        return true;
    }
}

// Opens the log and holds it alone. Busy: the log is held by a reporter and
// stays so through every wait.
Outcome_t OpenLog(const fs::path& path, const WaitWhileBusy_t& waitWhileBusy, Descriptor_t& log, std::string& error) {
    // The two counts are separate: busy only numbers the attempts, from 1, for waitWhileBusy,
    // which decides how long to go on, while tries limits how often a replaced log is opened
    // again.
    unsigned busy = 0;
    for (unsigned tries = 0; tries < ReplacedLogTries;) {
        // Opened anew in each round, since the name may lead to another file by then. Writing is
        // needed as well as reading because EndFiling empties the log through this descriptor.
        log.Reset(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (log.Get() < 0) {
            if (errno == ENOENT) {
                // The log went away after FileReport first saw it, so another process has dealt
                // with it.
                return Outcome_t::NothingToFile;
            }
            error = Reason("cannot open", path, errno);
            return Outcome_t::Failed;
        }
        if (::flock(log.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || !waitWhileBusy || !waitWhileBusy(++busy)) {
                error = Reason("cannot take", path, errno);
                return errno == EWOULDBLOCK ? Outcome_t::Busy : Outcome_t::Failed;
            }
            continue;
        }
        // A reporter that wrote meanwhile has put a new file in its place.
        if (SameFile(log.Get(), path)) {
            // Here Filed means only that the log is held and current. FileReport sets its outcome
            // back to Failed until the copy is made.
            return Outcome_t::Filed;
        }
        ++tries;
    }
    error = "the log keeps changing: " + path.string();
    return Outcome_t::Busy;
}

}  // namespace

std::optional<Options_t> ParseArguments(int argc, const char* const* argv, std::string& error) {
    std::optional<unsigned> mode;
    std::optional<std::string> appName;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // Every switch takes a value, so a last word without one is reported before its name is
        // even looked at.
        if (i + 1 >= argc) {
            error = std::string("no value after ") + word;
            return std::nullopt;
        }
        // Steps over the value as well, so the loop sees only switches. A switch given twice keeps
        // its last value.
        const std::string value = argv[++i];
        if (::strcasecmp(word, "/Mode") == 0) {
            if (value != "0" && value != "1") {
                error = "the mode is 0 or 1, not " + value;
                return std::nullopt;
            }
            mode = static_cast<unsigned>(value[0] - '0');
        } else if (::strcasecmp(word, "/AppName") == 0) {
            if (!IsUsableName(value)) {
                error = "not an application name: \"" + value + "\"";
                return std::nullopt;
            }
            appName = value;
        } else {
            error = std::string("unknown switch ") + word;
            return std::nullopt;
        }
    }
    if (!mode || !appName) {
        error = "both /Mode and /AppName are needed";
        return std::nullopt;
    }
    return Options_t{*mode, *appName};
}

Folders_t FoldersFromEnvironment() {
    const char* home = std::getenv("HOME");
    // Without a usable HOME the fallback is empty; if XDG_DATA_HOME does not help either, data
    // stays empty and FileReport stops with an error.
    const fs::path data = home != nullptr && home[0] == '/' ? fs::path(home) / ".local" / "share" : fs::path();
    fs::path runtime = AbsoluteOr("XDG_RUNTIME_DIR", fs::path());
    struct stat info {};
    // A runtime folder that is missing or belongs to someone else is treated as unset, which sends
    // ApplicationFolder to the temporary folder.
    if (!runtime.empty() && (::stat(runtime.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())) {
        runtime.clear();
    }
    return Folders_t{AbsoluteOr("TMPDIR", "/tmp"), AbsoluteOr("XDG_DATA_HOME", data), runtime};
}

fs::path ApplicationFolder(const Folders_t& folders, const std::string& appName) {
    if (!folders.runtime.empty()) {
        return folders.runtime / appName;
    }
    // As the application chooses it: while the name is not a folder of this
    // user, the first folder of this user by that name and a suffix of six
    // that stands beside it.
    const std::string name = appName + "-" + std::to_string(::getuid());
    const auto own = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
    };
    // With the name "demo" and user id 1000 this is "demo-1000". Ownership is checked because
    // others may create entries in a shared temporary folder.
    if (own(folders.temporary / name)) {
        return folders.temporary / name;
    }
    std::set<std::string> beside;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folders.temporary, ignored)) {
        const std::string candidate = entry.path().filename().string();
        // The 7 extra characters are the dash and the suffix of six, as in "demo-1000-a1B2c3". The
        // set is sorted, so the choice does not depend on the order in which the folder is listed.
        if (candidate.size() == name.size() + 7 && candidate.starts_with(name + "-") && own(entry.path())) {
            beside.insert(candidate);
        }
    }
    // With no folder of this user's at all, the plain name is returned unchecked; FileReport finds
    // no log there or has IsPrivateFolder judge it.
    return folders.temporary / (beside.empty() ? name : *beside.begin());
}

fs::path LogPath(const Folders_t& folders, const std::string& appName) {
    return ApplicationFolder(folders, appName) / ReportingFolder / LogName;
}

fs::path CopyFolder(const Folders_t& folders, const std::string& appName) {
    return folders.data / "vorlix" / "FaultCourier" / appName;
}

// Time 0 gives "ErrorReport-19700101T000000Z.xml". Being in UTC, the names do not jump back when
// the local clock is set for daylight saving.
std::string CopyName(std::time_t time) {
    std::tm fields{};
    ::gmtime_r(&time, &fields);
    char text[64];
    std::strftime(text, sizeof text, "ErrorReport-%Y%m%dT%H%M%SZ.xml", &fields);
    return text;
}

Result_t FileReport(const Options_t& options, const Folders_t& folders, const WaitWhileBusy_t& waitWhileBusy,
                    std::time_t now) {
    Result_t result;
    const fs::path path = LogPath(folders, options.appName);
    struct stat info {};
    // Looked at before the folder is judged, so that an application without a log is a plain
    // NothingToFile and not Refused. Any other failure of lstat goes on to the checks below.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        result.outcome = Outcome_t::NothingToFile;
        return result;
    }
    if (!IsPrivateFolder(ApplicationFolder(folders, options.appName), result.error)) {
        result.outcome = Outcome_t::Refused;
        return result;
    }
    // With an empty data folder CopyFolder would give a path relative to the working directory.
    // The outcome is still the default, Failed.
    if (folders.data.empty()) {
        result.error = "no data folder: neither XDG_DATA_HOME nor HOME names one";
        return result;
    }
    Descriptor_t log;
    result.outcome = OpenLog(path, waitWhileBusy, log, result.error);
    if (result.outcome != Outcome_t::Filed) {
        return result;
    }
    // Replaces the Filed that OpenLog gave, so the early returns below report a failure without
    // setting it again.
    result.outcome = Outcome_t::Failed;
    std::string text;
    if (!ReadAll(log.Get(), text)) {
        result.error = Reason("cannot read", path, errno);
        return result;
    }
    if (text.empty()) {
        // Left by a reporter that wrote nothing; it would have removed it.
        ::unlink(path.c_str());
        result.outcome = Outcome_t::NothingToFile;
        return result;
    }
    const fs::path folder = CopyFolder(folders, options.appName);
    if (!MakeFolders(folder, result.error) || !WriteCopy(folder, now, text, result.copy, result.error)) {
        return result;
    }
    // Reached only after WriteCopy has synced the copy, and with the log still locked, so no
    // reporter that takes the same lock can add to it between the reading and the emptying.
    result.outcome = EndFiling(log.Get(), path, result.copy, result.error);
    return result;
}

Outcome_t EndFiling(int log, const fs::path& path, const fs::path& copy, std::string& error) {
    // Emptied before it goes: a reporter that opened it meanwhile and waits
    // for it finds no report in it and writes only its own (one that finds
    // it gone makes a new one).
    // An empty log left behind holds nothing to file again.
    const int emptied = ::ftruncate(log, 0) == 0 ? 0 : errno;
    // Any one of the three is enough: the log is removed, was already gone, or is empty. Only a
    // log that can be neither emptied nor removed still holds its report.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || emptied == 0) {
        return Outcome_t::Filed;
    }
    // The report stays in the log: filed once, by the next start that can
    // take it away.
    const int removed = errno;
    ::unlink(copy.c_str());
    error = Reason("cannot empty", path, emptied) + "; " + Reason("cannot remove", path, removed);
    return Outcome_t::Failed;
}

namespace {

// The mark lies beside the copy: "ErrorReport-19700101T000000Z.xml" gets
// "Untold-ErrorReport-19700101T000000Z.xml". Copies start with "ErrorReport-", so none can be
// taken for a mark.
fs::path UntoldMark(const fs::path& copy) { return copy.parent_path() / (UntoldPrefix + copy.filename().string()); }

}  // namespace

void MarkUntold(const fs::path& copy) {
    // Without O_EXCL, marking the same report twice simply opens the existing mark. The file stays
    // empty, as its name says everything.
    const int mark = ::open(UntoldMark(copy).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mark >= 0) {
        ::fsync(mark);
        ::close(mark);
    }
}

// A mark that does not exist, or cannot be removed, is passed over in silence.
void MarkTold(const fs::path& copy) { ::unlink(UntoldMark(copy).c_str()); }

std::vector<fs::path> UntoldReports(const Folders_t& folders, const std::string& appName) {
    std::vector<fs::path> reports;
    const fs::path folder = CopyFolder(folders, appName);
    std::error_code ignored;
    // When the folder cannot be opened, as before the first report is filed, the iterator starts
    // at its end and the list comes back empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(UntoldPrefix) || !entry.is_regular_file(ignored)) {
            continue;
        }
        // Undoes UntoldMark by dropping the 7 characters of the prefix, which leaves the copy's
        // own name.
        const fs::path copy = folder / name.substr(std::string(UntoldPrefix).size());
        if (fs::is_regular_file(copy, ignored)) {
            reports.push_back(copy);
        } else {
            ::unlink(entry.path().c_str());
        }
    }
    // The copies' names hold the time they were filed.
    std::sort(reports.begin(), reports.end());
    return reports;
}

}  // namespace fc
