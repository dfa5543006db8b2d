/*
 * Checks the target before creating the temporary file, and turns failures into
 * VftpLocalFileError_t carrying the path as the caller gave it.
 */
#include "impl/IOA_LocalFile.h"

#include "GLO_String.h"
#include "IOA_Vftp.h"
#include "WIN_HostPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ioa::impl {

LocalFile_t::LocalFile_t(const std::wstring& target)
    : m_target(target), m_targetPath(win::HostPath(target).string()) {
    struct stat old {};
    // lstat looks at a symbolic link itself, so a link is neither refused for what it points to
    // nor lends its permissions.
    const bool exists = ::lstat(m_targetPath.c_str(), &old) == 0;
    // A rename asks for write permission on the folder, not on the file replaced, so a read-only
    // target must be refused here.
    if (exists && (S_ISDIR(old.st_mode) || (S_ISREG(old.st_mode) && ::access(m_targetPath.c_str(), W_OK) != 0))) {
        Fail(__LINE__);
    }
    if (m_file.Create(m_targetPath) != 0) {
        Fail(__LINE__);
    }
    if (exists && S_ISREG(old.st_mode)) {
        ::fchmod(m_file.GetDescriptor(), old.st_mode & 07777);  // the new file keeps the old one's permissions
    }
}

LocalFile_t::~LocalFile_t() = default;

void LocalFile_t::Write(const std::uint8_t* bytes, std::size_t count) {
    if (m_file.Write(bytes, count) != 0) {
        Fail(__LINE__);
    }
}

void LocalFile_t::Commit() {
    if (m_file.Commit() != 0) {
        Fail(__LINE__);
    }
}

void LocalFile_t::Fail(unsigned line) const { throw VftpLocalFileError_t(__FILE__, line, m_target); }

}  // namespace ioa::impl
