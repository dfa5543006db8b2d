#include "impl/XML_FileInputSource.h"

#include "XML_Exception.h"
#include "XML_IStream.h"
#include "impl/XML_DomErrorHandler.h"
#include "impl/XML_Xerces.h"

#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace xml::impl {

namespace {

std::string Native(const std::wstring& path) { return win::HostPath(path).string(); }

std::wstring FullPath(const std::wstring& path) {
    if (!path.empty() && path[0] == L'/') {
        return path;
    }
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        return path;
    }
    // The folder's bytes as they are: a name that is no UTF-8 still names it.
    return win::WidePath(buffer) + L"/" + path;
}

[[noreturn]] void ThrowTooLarge(const std::wstring& path) {
    ThrowFatalError(__FILE__, __LINE__, path,
                    L"The document is larger than " + std::to_wstring(MaxDocumentFileSize) + L" bytes");
}

class FileStream_t : public xercesc::BinInputStream {
public:
    FileStream_t(int handle, const std::wstring& path) : m_handle(handle), m_path(path) {}
    ~FileStream_t() override { ::close(m_handle); }

    XMLFilePos curPos() const override { return m_position; }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        ssize_t read = 0;
        do {
            read = ::read(m_handle, toFill, maxToRead);
        } while (read < 0 && errno == EINTR);
        if (read < 0) {
            ThrowXMLwithMemMgr(xercesc::XMLPlatformUtilsException, xercesc::XMLExcepts::File_CouldNotReadFromFile,
                               xercesc::XMLPlatformUtils::fgMemoryManager);
        }
        m_position += static_cast<XMLFilePos>(read);
        if (m_position > MaxDocumentFileSize) {
            ThrowTooLarge(m_path);
        }
        return static_cast<XMLSize_t>(read);
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    int m_handle;
    std::wstring m_path;
    XMLFilePos m_position = 0;
};

}  // namespace

FileInputSource_t::FileInputSource_t(const std::wstring& path) : m_path(FullPath(path)) {
    setSystemId(XStr_t(m_path));
}

xercesc::BinInputStream* FileInputSource_t::makeStream() const {
    // Opened without waiting: a FIFO or a device in the file's place would
    // otherwise hold the open until a writer came. Only a regular file is a
    // document.
    const int handle = ::open(Native(m_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        // Why the file cannot be read is the user's to know: the parser's
        // own failure would only say that it was not read.
        const int error = errno;
        std::wstring reason = win::GetSystemMessage(win::ErrorFromErrno(error));
        reason.erase(reason.find_last_not_of(L"\r\n") + 1);
        throw FileReadError_t(__FILE__, __LINE__, L"Fatal Error: \nFile Path: " + m_path + L"\nMessage: " + reason,
                              error);
    }
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(handle);
        return nullptr;
    }
    if (static_cast<std::uint64_t>(info.st_size) > MaxDocumentFileSize) {
        ::close(handle);
        ThrowTooLarge(m_path);
    }
    return new FileStream_t(handle, m_path);
}

}  // namespace xml::impl
