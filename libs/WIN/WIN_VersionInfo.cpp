/*
 * Fills a FileMetaData_t from the version record that belongs to a path: the running program's
 * compiled-in record, or the one a shared library carries in its resource table. The constructor
 * taking only a path finds the record and passes it to the constructor taking a record, which
 * copies everything into the object. GetString looks up those copies, so the object does not need
 * the library to stay loaded.
 */
#include "WIN_VersionInfo.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_ResourceTable.h"
#include "impl/WIN_ResourceTables.h"
#include "WIN_HostPath.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace win {

std::wstring Version_t::ToString() const {
    return std::to_wstring(m_major) + L"." + std::to_wstring(m_minor) + L"." + std::to_wstring(m_build) + L"." +
           std::to_wstring(m_private);
}

namespace {

struct Closer_t {
    void operator()(void* module) const { ::dlclose(module); }
};

// Compares device and inode, so a link or another spelling of the path still matches; if either
// stat fails, the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat infoA {};
    struct stat infoB {};
    return ::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

}  // namespace

FileMetaData_t::FileMetaData_t(const std::wstring& path) : m_path(path) {
    const std::string name = win::HostPath(path).string();
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
    if (SameFile(name, "/proc/self/exe")) {
        *this = FileMetaData_t(path, impl::ProgramVersionInfo());
        return;
    }
    // The version information of a library lies in its resource table.
    std::unique_ptr<void, Closer_t> module(::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL));
    // The table lies inside the loaded library, and module closes that only on leaving the
    // constructor, after the record has been copied.
    const win_ResourceTable* table = module ? impl::TableOf(module.get()) : nullptr;
    if (table == nullptr || table->versionInfo == nullptr) {
        throw Error_t(__FILE__, __LINE__, ErrorResourceTypeNotFound);
    }
    *this = FileMetaData_t(path, *table->versionInfo);
}

FileMetaData_t::FileMetaData_t(const std::wstring& path, const win_VersionInfo& info)
    : m_path(path),
      m_version(info.version[0], info.version[1], info.version[2], info.version[3]),
      m_language(info.language),
      m_codePage(info.codePage) {
    for (std::size_t i = 0; i < info.stringCount; ++i) {
        // Keys and values alternate: i = 1 takes entry 2 as the key and entry 3 as its text. A
        // repeated key keeps its last text.
        m_strings[info.strings[2 * i]] = glo::NarrowToWide(info.strings[2 * i + 1], glo::Utf8CodePage, true);
    }
}

std::wstring FileMetaData_t::GetString(const std::string& key) const {
    auto found = m_strings.find(key);
    if (found == m_strings.end()) {
        throw Error_t(__FILE__, __LINE__, ErrorResourceTypeNotFound);
    }
    return found->second;
}

}  // namespace win
