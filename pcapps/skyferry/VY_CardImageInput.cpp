// unity: alone (file-local names that another source of its target defines too)
#include "VY_CardImageInput.h"

#include "FPL_Exception.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_HostPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vy {

namespace {

std::string Native(const std::wstring& path) { return win::HostPath(path).string(); }

std::wstring WithSeparator(std::wstring folder) {
    if (folder.empty() || folder.back() != L'/') {
        folder += L'/';
    }
    return folder;
}

std::string WithoutSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

[[noreturn]] void FailFile(const char* file, unsigned line, const std::wstring& path, int errnoValue) {
    win::SetLastErrorFromErrno(errnoValue);
    throw win::FileError_t(file, line, path);
}

struct DirCloser_t {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in an open folder, "." and ".." left out; false when the folder
// cannot be read to its end.
bool ListNames(DIR* dir, std::vector<std::string>& names) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            return errno == 0;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
}

// Deletes everything in the folder (whose descriptor it takes over). Every
// step goes through the descriptor of the folder it works in and opens no
// link, so a link planted anywhere in the tree only ever loses itself.
bool DeleteContents(int folder) {
    const std::unique_ptr<DIR, DirCloser_t> dir(::fdopendir(folder));
    if (!dir) {
        ::close(folder);
        return false;
    }
    std::vector<std::string> names;
    if (!ListNames(dir.get(), names)) {
        return false;
    }
    const int at = ::dirfd(dir.get());
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;  // gone by itself
            }
            return false;
        }
        if (!S_ISDIR(info.st_mode)) {
            if (::unlinkat(at, name.c_str(), 0) != 0) {
                return false;
            }
            continue;
        }
        const int sub = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0 || !DeleteContents(sub) || ::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0) {
            return false;
        }
    }
    return true;
}

// A value in single quotes, where the shell takes every character as it is;
// a quote inside is closed, written escaped and opened again.
std::string Quoted(const std::string& value) {
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Writes all the bytes or fails with errno set.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

CardImageInput_t::CardImageInput_t(const std::wstring& workFolder, const std::wstring& cardImageFile,
                                   const std::wstring& programFolder)
    : workFolder(WithSeparator(workFolder)),
      imageFolder(this->workFolder + L"image/"),
      planFolder(imageFolder + L"fpl/"),
      scriptFile(this->workFolder + L"run.sh"),
      cardImageFile(cardImageFile),
      programFolder(WithSeparator(programFolder)) {}

BuildFolder_t::BuildFolder_t(const std::wstring& workFolder) {
    const std::string folder = Native(WithSeparator(workFolder));
    std::string made = folder + "build-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) {
        // A work folder made read-only is made writable once, as it is for
        // the program's temporary files.
        const int failure = errno;
        struct stat info {};
        made = folder + "build-XXXXXX";
        if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IWUSR) != 0 ||
            ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0 || ::mkdtemp(made.data()) == nullptr) {
            FailFile(__FILE__, __LINE__, WithSeparator(workFolder), (info.st_mode & S_IWUSR) != 0 ? failure : errno);
        }
    }
    m_path = win::WidePath(made) + L"/";
}

BuildFolder_t::~BuildFolder_t() { DeleteFolderTree(m_path); }

bool DeleteFolderTree(const std::wstring& path) {
    GLO_ASSERT(!path.empty());
    const std::string native = WithoutSeparator(Native(path));
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        // A link in the folder's place: what it points to is not ours.
        return ::unlink(native.c_str()) == 0;
    }
    const int folder = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    return DeleteContents(folder) && ::rmdir(native.c_str()) == 0;
}

std::wstring FileNameOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L'/');
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

bool IsExistingFile(const std::wstring& path) {
    struct stat info {};
    return ::stat(Native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PathExists(const std::wstring& path) {
    struct stat info {};
    return ::lstat(WithoutSeparator(Native(path)).c_str(), &info) == 0;
}

std::string MakeRunScript(const CardImageInput_t& input) {
    return std::string("export ") + LoadRootVariable + "=" + Quoted(Native(input.imageFolder)) + "\n" + "export " +
           LoadOutVariable + "=" + Quoted(Native(input.cardImageFile)) + "\n" + Quoted(Native(input.GetCardforgePath())) +
           "\n";
}

void WriteRunScript(const CardImageInput_t& input) {
    const std::string path = Native(input.scriptFile);
    // Written beside the old one and put in its place, so that a failed write
    // never leaves half a script.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        FailFile(__FILE__, __LINE__, input.scriptFile, errno);
    }
    bool done = WriteAll(fd, MakeRunScript(input)) && ::fchmod(fd, 0700) == 0 && ::fsync(fd) == 0;
    int error = done ? 0 : errno;
    if (::close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && ::rename(temporary.c_str(), path.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        ::unlink(temporary.c_str());
        FailFile(__FILE__, __LINE__, input.scriptFile, error);
    }
}

std::vector<std::wstring> GetCardforgeComponents() {
    // The tool and its kernel; the debug runtime libraries that a Windows
    // build also needs beside them have no counterpart here.
    return {CardforgeFileName, OmbrelFileName};
}

void CheckCardforgeComponents(const std::wstring& programFolder) {
    for (const std::wstring& component : GetCardforgeComponents()) {
        if (!win::FoundFile_t(WithSeparator(programFolder) + component).IsFound()) {
            throw fpl::CardforgeMissing_t(__FILE__, __LINE__);
        }
    }
}

}  // namespace vy
