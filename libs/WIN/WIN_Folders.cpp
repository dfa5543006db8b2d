// Where the program's files go: temporary and application data folders,
// folder creation, the program's own file, free space and byte counts.

#include "WIN_Error.h"
#include "WIN_FileIdentity.h"
#include "WIN_Utilities.h"
#include "impl/WIN_Folders.h"
#include "impl/WIN_Paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace win {

namespace {

[[noreturn]] void FailFile(const char* file, unsigned line, const std::wstring& path, std::uint32_t code) {
    SetLastError(code);
    throw FileError_t(file, line, path);
}

[[noreturn]] void Fail(const char* file, unsigned line, int errnoValue) {
    SetLastErrorFromErrno(errnoValue);
    throw Error_t(file, line);
}

std::wstring WithSeparator(std::wstring path) {
    if (path.empty() || !impl::IsSeparator(path.back())) {
        path += L'/';
    }
    return path;
}

std::wstring UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return WithSeparator(impl::WidePath(data));
    }
    return WithSeparator(impl::WidePath(impl::HomeFolder() + "/.local/share"));
}

// The maker's folder below a data folder, and the sub-folder below it, one
// level at a time.
std::wstring MakerFolder(const std::wstring& dataFolder, const std::wstring& subFolder) {
    CreateDirectories(dataFolder);
    std::wstring folder = dataFolder + L"vorlix/";
    EnsureDirectory(folder);
    if (!subFolder.empty()) {
        folder += WithSeparator(subFolder);
        EnsureDirectory(folder);
    }
    return folder;
}

std::wstring ParentFolder(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L'/');
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator + 1);
}

// A folder's path without its trailing separator, so that a link in its
// place is seen as one.
std::string NativeFolderPath(const std::wstring& path) {
    std::string native = impl::NativePath(path);
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    return native;
}

std::wstring Number(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return impl::WidePath(std::string(buffer, result.ptr));
}

// Removes an entry of a folder and, for a folder, everything in it; links
// are removed, never followed.
void RemoveProgramTempEntry(int folder, const char* name) {
    if (::unlinkat(folder, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) {
        return;
    }
    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
        return;
    }
    DIR* entries = ::fdopendir(inner);
    if (entries == nullptr) {
        ::close(inner);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") {
            names.push_back(child);
        }
    }
    for (const std::string& child : names) {
        RemoveProgramTempEntry(::dirfd(entries), child.c_str());
    }
    ::closedir(entries);
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

std::set<std::string> NamesIn(int folder) {
    std::set<std::string> names;
    const int again = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = again < 0 ? nullptr : ::fdopendir(again);
    if (entries == nullptr) {
        if (again >= 0) {
            ::close(again);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    ::closedir(entries);
    return names;
}

bool Lock(int folder, int operation) {
    int result = 0;
    while ((result = ::flock(folder, operation)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// The names a run kept on purpose, one a line, in the folder itself: a later
// run that clears what ended runs left must know them even when the run that
// kept them never reached its end.
constexpr const char* KeptRecordName = ".kept";
// A record longer than any the program writes is no record of it.
constexpr std::size_t KeptRecordLimit = 65536;

std::set<std::string> ReadKeptRecord(int folder) {
    std::set<std::string> names;
    const int fd = ::openat(folder, KeptRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return names;
    }
    std::string text(KeptRecordLimit, '\0');
    std::size_t length = 0;
    for (ssize_t got = 0; length < text.size(); length += static_cast<std::size_t>(got)) {
        got = ::read(fd, text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) {
            got = 0;
            continue;
        }
        if (got <= 0) {
            break;
        }
    }
    ::close(fd);
    text.resize(length);
    for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end > start) {
            names.insert(text.substr(start, end - start));
        }
    }
    return names;
}

void AppendToKeptRecord(int folder, const std::string& name) {
    const int fd = ::openat(folder, KeptRecordName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::string line = name + "\n";
    static_cast<void>(::write(fd, line.data(), line.size()));  // one write: lines of two runs never mix
    ::close(fd);
}

// Only with the folder's lock held alone.
void WriteKeptRecord(int folder, const std::set<std::string>& names) {
    if (names.empty()) {
        ::unlinkat(folder, KeptRecordName, 0);
        return;
    }
    std::string text;
    for (const std::string& name : names) {
        text += name + "\n";
    }
    const std::string fresh = std::string(KeptRecordName) + ".new";
    const int fd = ::openat(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::renameat(folder, fresh.c_str(), folder, KeptRecordName) != 0) {
        ::unlinkat(folder, fresh.c_str(), 0);
    }
}

// With the folder's lock held alone: removes every entry but those spared
// and those kept (a kept folder that is empty goes too), then records which
// of the kept ones are left.
void ClearProgramFolder(int folder, const std::set<std::string>& spared, const std::set<std::string>& kept) {
    for (const std::string& name : NamesIn(folder)) {
        if (name == KeptRecordName || spared.count(name) != 0) {
            continue;
        }
        if (kept.count(name) != 0) {
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);  // only when empty
        } else {
            RemoveProgramTempEntry(folder, name.c_str());
        }
    }
    std::set<std::string> left;
    for (const std::string& name : kept) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            left.insert(name);
        }
    }
    if (left != ReadKeptRecord(folder)) {
        WriteKeptRecord(folder, left);
    }
}

// One run's use of one of the program's folders. Every process of the user
// that works in the folder holds a shared lock on it. A run that takes the
// lock alone first clears what ended runs left there (a run ended by a
// crash or a kill never cleared up). When the program ends, what the run
// added goes (card images, the kernel's NAND file, debug traces), unless
// another process of the user still works in the folder or a caller keeps
// the entry for later runs; what was there when the run first used the
// folder stays. The folder itself goes once it is empty, whoever made it,
// so that a crashed run leaves no empty folder for good.
class ProgramFolderRun_t {
public:
    explicit ProgramFolderRun_t(const std::wstring& folder) : m_path(NativeFolderPath(folder)) {
        // A run ending beside this one may take the folder away (empty)
        // between its making and this lock: it is then made again.
        for (int attempt = 0; attempt < 100 && m_folder < 0; ++attempt) {
            impl::MakePrivateFolder(folder);
            m_folder = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (m_folder < 0) {
                continue;
            }
            if (Lock(m_folder, LOCK_EX | LOCK_NB)) {
                ClearProgramFolder(m_folder, {}, ReadKeptRecord(m_folder));
            }
            if (!Lock(m_folder, LOCK_SH) || !IsOpenFileAtPath(m_folder, m_path)) {
                ::close(m_folder);
                m_folder = -1;
            }
        }
        if (m_folder >= 0) {
            m_before = NamesIn(m_folder);
        }
    }

    void Keep(const std::wstring& name) {
        std::string native = impl::NativePath(name);
        while (!native.empty() && native.back() == '/') {
            native.pop_back();
        }
        if (m_kept.insert(native).second && m_folder >= 0) {
            AppendToKeptRecord(m_folder, native);
        }
    }

    void End() {
        // The end of one process while another still works in the folder
        // removes nothing.
        if (m_folder < 0 || !Lock(m_folder, LOCK_EX | LOCK_NB)) {
            return;
        }
        std::set<std::string> kept = ReadKeptRecord(m_folder);
        kept.insert(m_kept.begin(), m_kept.end());
        ClearProgramFolder(m_folder, m_before, kept);
        // Still under the lock: a run that waits for it then finds the
        // folder gone, never a folder about to go.
        ::rmdir(m_path.c_str());  // only when empty
        ::close(m_folder);
        m_folder = -1;
    }

private:
    std::string m_path;
    int m_folder = -1;
    std::set<std::string> m_before;
    std::set<std::string> m_kept;
};

// The runs of the program's folders (the temporary folder and the work
// folder, one when they are the same), ended together when the program ends.
class ProgramFolderRuns_t {
public:
    static ProgramFolderRuns_t& Get() {
        // Never destroyed: the end of the run comes through atexit.
        static ProgramFolderRuns_t* const runs = new ProgramFolderRuns_t;
        return *runs;
    }

    // Makes sure the folder is there, and begins the run's use of it.
    void Begin(const std::wstring& folder) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_owner == 0) {
            m_owner = ::getpid();
            std::atexit([] { Get().End(); });
        }
        std::unique_ptr<ProgramFolderRun_t>& run = m_runs[impl::NativePath(folder)];
        if (run || m_owner != ::getpid()) {
            impl::MakePrivateFolder(folder);
        } else {
            run = std::make_unique<ProgramFolderRun_t>(folder);
        }
    }

    void Keep(const std::wstring& folder, const std::wstring& name) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto run = m_runs.find(impl::NativePath(folder));
        if (run != m_runs.end() && run->second) {
            run->second->Keep(name);
        }
    }

private:
    void End() {
        std::lock_guard<std::mutex> guard(m_lock);
        // A forked child ending through exit is no end of the run.
        if (m_owner != ::getpid()) {
            return;
        }
        for (auto& [path, run] : m_runs) {
            if (run) {
                run->End();
            }
        }
    }

    std::mutex m_lock;
    pid_t m_owner = 0;
    std::map<std::string, std::unique_ptr<ProgramFolderRun_t>> m_runs;
};

}  // namespace

namespace impl {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "/";
}

void EnsurePrivateFolder(const std::wstring& path) { static_cast<void>(MakePrivateFolder(path)); }

bool MakePrivateFolder(const std::wstring& path) {
    const FolderClaim_t claim = ClaimPrivateFolder(path);
    if (claim == FolderClaim_t::Taken) {
        FailFile(__FILE__, __LINE__, path, ErrorAccessDenied);
    }
    return claim == FolderClaim_t::Made;
}

FolderClaim_t ClaimPrivateFolder(const std::wstring& path) {
    const std::string native = NativeFolderPath(path);
    const bool made = ::mkdir(native.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        throw FileError_t(__FILE__, __LINE__, path);
    }
    struct stat info {};
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool looked = fd >= 0 && ::fstat(fd, &info) == 0;
    // Another user's folder (or a link planted in its place) could hold
    // anything; the program's files never go there. The user's own folder
    // is closed to the others if it was not.
    const bool owned = looked && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    const bool closed = owned && ((info.st_mode & 077) == 0 || ::fchmod(fd, info.st_mode & 0700) == 0);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!closed) {
        return FolderClaim_t::Taken;
    }
    return made ? FolderClaim_t::Made : FolderClaim_t::Found;
}

std::wstring ProgramTempFolderPath(const std::wstring& productName) {
    // The runtime folder is the user's alone already.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid()) {
        return WithSeparator(WidePath(runtime)) + productName + L"/";
    }
    return ProgramWorkFolderPath(productName);
}

std::wstring ProgramWorkFolderPath(const std::wstring& productName) {
    return PrivateTempFolderPath(productName + L"-" + std::to_wstring(::geteuid()));
}

std::wstring PrivateTempFolderPath(const std::wstring& name) {
    // Anyone may take a name in the shared temporary folder first: another
    // user's folder or link there is never used (nor written into), and the
    // program goes on in a folder beside it that no one else can have made.
    // While the name is not a folder of the user's own, one that an earlier
    // run made beside it is used again, so that what a crashed run left in it
    // is cleared and the folder goes once it is empty.
    const std::wstring temporary = GetTempFolder();
    const std::string folder = NativePath(temporary);
    const std::string native = NativePath(name);
    const auto own = [&](const std::string& entry) {
        struct stat info {};
        return ::lstat((folder + entry).c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    };
    std::set<std::string> beside;
    if (!own(native)) {
        if (DIR* entries = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(entries)) {
                const std::string candidate = entry->d_name;
                if (candidate.size() == native.size() + 7 && candidate.starts_with(native + "-") && own(candidate)) {
                    beside.insert(candidate);
                }
            }
            ::closedir(entries);
        }
    }
    for (const std::string& candidate : beside) {
        if (ClaimPrivateFolder(temporary + WidePath(candidate)) != FolderClaim_t::Taken) {
            return temporary + WidePath(candidate) + L"/";
        }
    }
    if (ClaimPrivateFolder(temporary + name) != FolderClaim_t::Taken) {
        return temporary + name + L"/";
    }
    std::string made = folder + native + "-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) {
        SetLastErrorFromErrno(errno);
        throw FileError_t(__FILE__, __LINE__, temporary + name + L"-XXXXXX/");
    }
    return WidePath(made) + L"/";
}

}  // namespace impl

std::wstring GetTempFolder() {
    static const std::wstring folder = [] {
        const char* variable = std::getenv("TMPDIR");
        return WithSeparator(impl::WidePath(variable != nullptr && variable[0] == '/' ? variable : "/tmp"));
    }();
    CreateDirectories(folder);
    return folder;
}

namespace impl {

std::wstring BeginProgramFolder(const std::function<std::wstring()>& choose) {
    // Between the choice and the run's lock on the folder, the same user's
    // ending run may take the (empty) folder away and another user take its
    // name: the folder is chosen again, never given up on for that.
    constexpr int Attempts = 100;
    for (int attempt = 1;; ++attempt) {
        const std::wstring folder = choose();
        try {
            ProgramFolderRuns_t::Get().Begin(folder);
            return folder;
        } catch (const FileError_t& failure) {
            if (failure.GetCode() != ErrorAccessDenied || attempt == Attempts) {
                throw;
            }
        }
    }
}

}  // namespace impl

std::wstring GetProgramTempFolder() {
    static const std::wstring folder = impl::BeginProgramFolder(
        [] { return impl::ProgramTempFolderPath(ApplicationInfo_t::Get().GetProductName()); });
    ProgramFolderRuns_t::Get().Begin(folder);
    return folder;
}

std::wstring GetProgramWorkFolder() {
    static const std::wstring folder = impl::BeginProgramFolder(
        [] { return impl::ProgramWorkFolderPath(ApplicationInfo_t::Get().GetProductName()); });
    ProgramFolderRuns_t::Get().Begin(folder);
    return folder;
}

std::wstring GetPrivateTempFolder(const std::wstring& name) { return impl::PrivateTempFolderPath(name); }

void EnsurePrivateFolder(const std::wstring& path) { impl::EnsurePrivateFolder(path); }

void KeepInProgramTempFolder(const std::wstring& name) {
    ProgramFolderRuns_t::Get().Keep(GetProgramTempFolder(), name);
}

void KeepInProgramWorkFolder(const std::wstring& name) {
    ProgramFolderRuns_t::Get().Keep(GetProgramWorkFolder(), name);
}

void SettleUserFolderVariables() {
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '/') {
            ::unsetenv(name);
        }
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '/') {
        ::setenv("HOME", impl::HomeFolder().c_str(), 1);
    }
}

// The user's data folder, as the first call found it.
static const std::wstring& UserData() {
    static const std::wstring data = UserDataFolder();
    return data;
}

std::wstring GetMakerAppDataFolder(const std::wstring& subFolder) { return MakerFolder(UserData(), subFolder); }

std::wstring GetMakerAppDataPath(const std::wstring& subFolder) {
    return UserData() + L"vorlix/" + (subFolder.empty() ? std::wstring() : WithSeparator(subFolder));
}

std::wstring GetMakerCommonAppDataFolder(const std::wstring& subFolder) {
    return MakerFolder(L"/var/lib/", subFolder);
}

bool EnsureDirectory(const std::wstring& path) {
    GLO_ASSERT(!path.empty());
    if (IsRootPath(path)) {
        return true;
    }
    const std::string native = impl::NativePath(path);
    if (::mkdir(native.c_str(), 0777) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        throw FileError_t(__FILE__, __LINE__, path);
    }
    struct stat info {};
    if (::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return false;
    }
    // Something else stands where the folder should be; it may be the user's
    // own file, so it is reported rather than replaced.
    FailFile(__FILE__, __LINE__, path, ErrorAlreadyExists);
}

bool CreateDirectories(const std::wstring& path) {
    // The root of an absolute path ("/", or "//") is not looked at.
    std::size_t position = 0;
    while (position < path.size() && impl::IsSeparator(path[position])) {
        ++position;
    }
    bool created = false;
    for (;;) {
        const std::size_t separator = path.find(L'/', position);
        if (separator == std::wstring::npos) {
            return created;
        }
        if (separator > position) {
            created = EnsureDirectory(path.substr(0, separator + 1)) || created;
        }
        position = separator + 1;
    }
}

int MakeFolderChain(const std::string& path, mode_t mode, std::vector<std::string>* made) {
    if (path.empty()) {
        return ENOENT;
    }
    Handle_t folder(::open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsValid()) {
        return errno;
    }
    for (std::size_t start = path.find_first_not_of('/'); start != std::string::npos;
         start = path.find_first_not_of('/', start)) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        const bool madeNow = ::mkdirat(folder.Get(), name.c_str(), 0700) == 0;
        if (!madeNow && errno != EEXIST) {
            return errno;
        }
        // A folder that was there may be reached through the system's links.
        Handle_t next(
            ::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (madeNow ? O_NOFOLLOW : 0)));
        if (!next.IsValid()) {
            return errno == ENOTDIR || errno == ELOOP ? (last ? EEXIST : ENOTDIR) : errno;
        }
        struct stat info {};
        if (madeNow && (::fstat(next.Get(), &info) != 0 ||
                        (info.st_uid == ::geteuid() && ::fchmod(next.Get(), mode) != 0))) {
            return errno;
        }
        if (madeNow && made != nullptr) {
            made->push_back(path.substr(0, end));
        }
        folder = std::move(next);
        start = end;
    }
    return 0;
}

bool IsRootPath(const std::wstring& path) {
    GLO_ASSERT(!path.empty());
    std::wstring folder = path;
    while (folder.size() > 1 && impl::IsSeparator(folder.back())) {
        folder.pop_back();
    }
    if (folder == L"/" || folder == L"//") {
        return true;
    }
    struct stat self {};
    struct stat parent {};
    const std::string native = impl::NativePath(folder);
    if (::stat(native.c_str(), &self) != 0 || !S_ISDIR(self.st_mode) ||
        ::stat((native + "/..").c_str(), &parent) != 0) {
        return false;
    }
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

std::wstring GetModuleFileName(ModuleHandle_t module) {
    if (module == GetProgramModule()) {
        char path[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
            Fail(__FILE__, __LINE__, length < 0 ? errno : ENAMETOOLONG);
        }
        return impl::WidePath(std::string(path, static_cast<std::size_t>(length)));
    }
    link_map* map = nullptr;
    if (module == nullptr || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr || map->l_name[0] == '\0') {
        throw Error_t(__FILE__, __LINE__, ErrorModNotFound);
    }
    char full[PATH_MAX];
    if (::realpath(map->l_name, full) == nullptr) {
        Fail(__FILE__, __LINE__, errno);
    }
    return impl::WidePath(full);
}

std::wstring GetModuleDirectory() {
    const glo::SplitPath_t parts(GetModuleFileName(GetProgramModule()));
    return parts.GetDrive() + parts.GetDirectory();
}

void DeleteFile(const std::wstring& path) {
    try {
        ::unlink(impl::NativePath(path).c_str());
    } catch (const glo::Exception_t&) {
        // A name that cannot exist is not there to delete.
    }
}

std::uint64_t GetFreeDiskSpace(const std::wstring& folder) {
    struct statvfs info {};
    if (::statvfs(impl::NativePath(WithSeparator(folder)).c_str(), &info) != 0) {
        Fail(__FILE__, __LINE__, errno);
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t GetFreeDiskSpaceOfPath(const std::wstring& path) { return GetFreeDiskSpace(ParentFolder(path)); }

std::wstring FormatByteSize(std::uint64_t bytes) {
    const std::uint64_t kilobytes = (bytes + 512) / 1024;
    if (kilobytes < 1000) {
        return ResourceString_t(10101, __FILE__, __LINE__).Format1(std::to_wstring(kilobytes), __FILE__, __LINE__);
    }
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    return ResourceString_t(10102, __FILE__, __LINE__)
        .Format1(Number(megabytes, kilobytes <= 9999 ? 2 : 1), __FILE__, __LINE__);
}

}  // namespace win
