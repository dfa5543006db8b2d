#include "MPL_MapsDatabaseBundle.h"

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "FIL_CachedReadFile.h"
#include "FIL_FileError.h"
#include "GLO_String.h"
#include "MPL_Exception.h"
#include "WIN_DurableFile.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"
#include "WIN_Locale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace mpl {

namespace fs = std::filesystem;

namespace {

// Every byte of the source into the new file: errno, 0 when all went.
int BundleCopyBytes(const fs::path& source, win::DurableFile_t& target) {
    // Never waiting on a pipe put in the file's place since it was looked at.
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (from < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(from);
        return EINVAL;
    }
    // The kernel copies when it can; otherwise, or for what it left, the
    // buffered loop.
    while (::copy_file_range(from, nullptr, target.GetDescriptor(), nullptr, std::size_t{1} << 30, 0) > 0) {
    }
    std::vector<char> buffer(std::size_t{1} << 16);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        if ((error = target.Write(buffer.data(), static_cast<std::size_t>(n))) != 0) {
            break;
        }
    }
    ::close(from);
    return error;
}

// A file of the bundle is read only when it is a regular file: looked at
// through a descriptor opened without waiting, since a pipe or device planted
// under its name would stop a plain open (and the send with it) for good.
// fil::FileNotFound_t when it is gone, fil::FileError_t for anything else.
void CheckRegularFile(const std::wstring& path) {
    const int fd = ::open(win::HostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw fil::FileNotFound_t(__FILE__, __LINE__, path);
        }
        throw fil::FileError_t(__FILE__, __LINE__, path);
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        throw fil::FileError_t(__FILE__, __LINE__, path);
    }
}

}  // namespace

bool MapsDatabaseBundle_t::IsPlainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

MapsDatabaseBundle_t::MapsDatabaseBundle_t(const std::wstring& folder) : m_folder(folder) {
    if (m_folder.empty() || m_folder.back() != L'/') {
        m_folder += L'/';
    }
    std::error_code error;
    const fs::path host = win::HostPath(m_folder.substr(0, m_folder.size() - 1));
    if (!fs::is_directory(host, error)) {
        throw fil::FileNotFound_t(__FILE__, __LINE__, m_folder);
    }
    const glo::LocaleId_t locale = win::UserDefaultLocale();
    fs::directory_iterator entries(host, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        // Only regular files (through links) are files of the product: an
        // entry whose status cannot be read (a link to nothing), a folder, a
        // pipe or a device is none, and must not hide the others.
        std::error_code status;
        if (!entries->is_regular_file(status) || status) {
            continue;
        }
        const std::wstring name = win::WidePath(entries->path().filename());
        m_fileNames.insert(name);
        const std::size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) {
            m_extensions[glo::ToUpper(name.substr(dot), locale)].push_back(name.substr(0, dot));
        }
    }
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        throw fil::FileNotFound_t(__FILE__, __LINE__, m_folder);
    }
    if (error) {
        // The folder is there but cannot be listed.
        throw fil::FileError_t(__FILE__, __LINE__, m_folder);
    }
    // A folder lists its files in no particular order here; the lists are
    // kept in ordinal order of the base names, the order the map directory
    // bisects and the first map, index and sort names are taken from.
    for (auto& entry : m_extensions) {
        std::sort(entry.second.begin(), entry.second.end());
    }
    m_packaged = m_extensions.count(L".VMP") != 0;
}

MapsDatabaseBundle_t::~MapsDatabaseBundle_t() = default;

std::wstring MapsDatabaseBundle_t::PathOf(const std::wstring& name, const char* file, unsigned line) const {
    if (!IsPlainName(name)) {
        throw fil::BadFileName_t(file, line, name);
    }
    return m_folder + name;
}

void MapsDatabaseBundle_t::CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const {
    const std::wstring source = PathOf(name, __FILE__, __LINE__);
    CheckRegularFile(source);
    dsk::File_t target(name, directory, dsk::File_t::ModeWrite, dsk::DiskPtr_t());
    dsk::ImportFile(source, target);
}

void MapsDatabaseBundle_t::CopyToFile(const std::wstring& name, const std::wstring& path) const {
    const fs::path source = win::HostPath(PathOf(name, __FILE__, __LINE__));
    // Written through the descriptor that made the new file, never opened
    // again by a name that could have been replaced in between; a work file
    // of the map set build, so put in place without a sync.
    win::DurableFile_t target;
    int error = target.Create(win::HostPath(path).string(), 0600);
    if (error == 0) {
        error = BundleCopyBytes(source, target);
    }
    if (error == 0) {
        error = target.CommitUnsynced();
    }
    if (error != 0) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorFromErrno(error));
    }
}

bool MapsDatabaseBundle_t::HasFile(const std::wstring& name) const { return m_fileNames.count(name) != 0; }

std::vector<std::wstring> MapsDatabaseBundle_t::GetFileNames() const {
    return std::vector<std::wstring>(m_fileNames.begin(), m_fileNames.end());
}

std::vector<std::wstring> MapsDatabaseBundle_t::ListOf(const wchar_t* extension) const {
    const auto found = m_extensions.find(extension);
    return found != m_extensions.end() ? found->second : std::vector<std::wstring>{};
}

std::vector<std::wstring> MapsDatabaseBundle_t::GetMapNames() const {
    std::vector<std::wstring> names = ListOf(L".TRE");
    if (names.empty()) {
        names = ListOf(L".VMP");
    }
    if (names.empty()) {
        throw MapException_t(__FILE__, __LINE__, NoMapsMessage(GetName()));
    }
    return names;
}

std::vector<std::wstring> MapsDatabaseBundle_t::GetIndexNames() const { return ListOf(L".MDR"); }

std::vector<std::wstring> MapsDatabaseBundle_t::GetSortNames() const { return ListOf(L".SRT"); }

fil::FilePtr_t MapsDatabaseBundle_t::OpenFile(const std::wstring& name) const {
    const std::wstring path = PathOf(name, __FILE__, __LINE__);
    CheckRegularFile(path);
    return fil::FilePtr_t(new fil::CachedReadFile_t(path));
}

}  // namespace mpl
