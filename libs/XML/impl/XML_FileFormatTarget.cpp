#include "impl/XML_FileFormatTarget.h"

#include "XML_Exception.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <sys/stat.h>

#include <cerrno>

namespace xml::impl {

FileFormatTarget_t::FileFormatTarget_t(const std::wstring& path)
    : m_path(path), m_target(win::HostPath(path).string()) {
    // The new file keeps the old one's permissions.
    struct stat old {};
    const mode_t mode = ::stat(m_target.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0666;
    if (const int error = m_file.Create(m_target, mode)) {
        Fail(__FILE__, __LINE__, L"Could not open file: ", error);
    }
}

FileFormatTarget_t::~FileFormatTarget_t() = default;

void FileFormatTarget_t::writeChars(const XMLByte* const toWrite, const XMLSize_t count, xercesc::XMLFormatter* const) {
    if (const int error = m_file.Write(toWrite, count)) {
        Fail(__FILE__, __LINE__, L"Could not write data to file: ", error);
    }
}

void FileFormatTarget_t::Commit() {
    if (const int error = m_file.Commit()) {
        Fail(__FILE__, __LINE__, L"Could not replace file: ", error);
    }
}

void FileFormatTarget_t::Fail(const char* file, unsigned line, const std::wstring& what, int error) const {
    const std::wstring reason = win::GetSystemMessage(win::ErrorFromErrno(error));
    throw Exception_t(file, line, L"Exception message is: " + what + m_path + (reason.empty() ? L"" : L" - " + reason));
}

}  // namespace xml::impl
