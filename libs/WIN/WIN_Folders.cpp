// Where the program's files go: temporary and application data folders,
// folder creation, the program's own file, free space and byte counts.

#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "impl/WIN_Folders.h"
#include "impl/WIN_Paths.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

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

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

std::wstring UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return WithSeparator(impl::WidePath(data));
    }
    return WithSeparator(impl::WidePath(HomeFolder() + "/.local/share"));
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

std::wstring Number(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return impl::WidePath(std::string(buffer, result.ptr));
}

}  // namespace

namespace impl {

void EnsurePrivateFolder(const std::wstring& path) {
    // Without its trailing separator, so that a link in its place is seen as one.
    std::string native = NativePath(path);
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        throw FileError_t(__FILE__, __LINE__, path);
    }
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        throw FileError_t(__FILE__, __LINE__, path);
    }
    // Another user's folder (or a link planted in its place) could hold
    // anything; the program's files never go there.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        FailFile(__FILE__, __LINE__, path, ErrorAccessDenied);
    }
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

std::wstring GetProgramTempFolder() {
    static const std::wstring folder = GetTempFolder() + ApplicationInfo_t::Get().GetProductName() + L"/";
    GetTempFolder();
    impl::EnsurePrivateFolder(folder);
    return folder;
}

void EnsurePrivateFolder(const std::wstring& path) { impl::EnsurePrivateFolder(path); }

std::wstring GetMakerAppDataFolder(const std::wstring& subFolder) {
    static const std::wstring data = UserDataFolder();
    return MakerFolder(data, subFolder);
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
