/*
 * Keeps a last error code for each thread, maps errno values to Windows codes, and builds
 * exceptions that carry such a code with its text. A failed call stores its code through
 * SetLastErrorFromErrno, and the exception constructors without a code parameter read it back, so
 * it must be stored before the throw. Text goes the other way: a table leads from the code to an
 * errno value for strerror, or to a fixed English sentence.
 */
#include "WIN_Error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace win {

namespace {

// A later success does not clear this; the value stays until the same thread sets another, so it
// means something only right after a failure.
thread_local std::uint32_t t_lastError = ErrorSuccess;

// In each row exactly one source of text is set: a nonzero errnoValue goes with a null text, and a
// zero one with a real string. GetSystemMessage relies on this when it builds a string from text
// unchecked.
struct CodeText_t {
    std::uint32_t code;
    int errnoValue;          // 0: no errno counterpart
    const wchar_t* text;     // used when there is no errno counterpart
};

// Codes whose meaning has an errno counterpart take their text from strerror;
// the others carry the system's own wording.
constexpr CodeText_t kCodes[] = {
    {ErrorSuccess, 0, L"The operation completed successfully."},
    {ErrorInvalidFunction, ENOSYS, nullptr},
    {ErrorFileNotFound, ENOENT, nullptr},
    {ErrorPathNotFound, ENOTDIR, nullptr},
    {ErrorTooManyOpenFiles, EMFILE, nullptr},
    {ErrorAccessDenied, EACCES, nullptr},
    {ErrorInvalidHandle, EBADF, nullptr},
    {ErrorNotEnoughMemory, ENOMEM, nullptr},
    {ErrorInvalidData, 0, L"The data is invalid."},
    {ErrorWriteProtect, EROFS, nullptr},
    {ErrorNoMoreFiles, 0, L"There are no more files."},
    {ErrorNotReady, ENODEV, nullptr},
    {ErrorSharingViolation, ETXTBSY, nullptr},
    {ErrorLockViolation, EWOULDBLOCK, nullptr},
    {ErrorHandleEof, 0, L"Reached the end of the file."},
    {ErrorNotSupported, EOPNOTSUPP, nullptr},
    {ErrorFileExists, 0, L"The file exists."},
    {ErrorInvalidParameter, EINVAL, nullptr},
    {ErrorBrokenPipe, EPIPE, nullptr},
    {ErrorDiskFull, ENOSPC, nullptr},
    {ErrorInsufficientBuffer, 0, L"The data area passed to a system call is too small."},
    {ErrorInvalidName, 0, L"The filename, directory name, or volume label syntax is incorrect."},
    {ErrorDirNotEmpty, ENOTEMPTY, nullptr},
    {ErrorBusy, EBUSY, nullptr},
    {ErrorAlreadyExists, EEXIST, nullptr},
    {ErrorModNotFound, 0, L"The specified module could not be found."},
    {ErrorProcNotFound, 0, L"The specified procedure could not be found."},
    {ErrorBadExeFormat, ENOEXEC, nullptr},
    {ErrorFilenameExcedRange, ENAMETOOLONG, nullptr},
    {ErrorFileTooLarge, EFBIG, nullptr},
    {ErrorMoreData, 0, L"More data is available."},
    {ErrorNoMoreItems, 0, L"No more data is available."},
    {ErrorOperationAborted, ECANCELED, nullptr},
    {ErrorInvalidFlags, 0, L"Invalid flags."},
    {ErrorRegistryCorrupt, 0,
     L"The registry is corrupted. The structure of one of the files containing registry data is corrupted, or the "
     L"system's memory image of the file is corrupted, or the file could not be recovered because the alternate "
     L"copy or log was absent or corrupted."},
    {ErrorKeyDeleted, 0, L"Illegal operation attempted on a registry key that has been marked for deletion."},
    {ErrorIoDevice, EIO, nullptr},
    {ErrorNoUnicodeTranslation, 0,
     L"No mapping for the Unicode character exists in the target multi-byte code page."},
    {ErrorInvalidWindowHandle, 0, L"Invalid window handle."},
    {ErrorTimeout, ETIMEDOUT, nullptr},
    {ErrorCantResolveFilename, ELOOP, nullptr},
    {ErrorResourceTypeNotFound, 0, L"The specified resource type cannot be found in the image file."},
    {ErrorResourceNameNotFound, 0, L"The specified resource name cannot be found in the image file."},
};

std::wstring Widen(const char* ascii) {
    std::wstring out;
    for (; *ascii != '\0'; ++ascii) {
        // Going through unsigned char keeps a byte of 0x80 or above from being sign-extended into
        // a huge or negative wide character.
        out += static_cast<wchar_t>(static_cast<unsigned char>(*ascii));
    }
    return out;
}

}  // namespace

// Several errno values can share a code, so the way back is not exact: EPERM gives 5, whose text
// is then that of EACCES.
std::uint32_t ErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0: return ErrorSuccess;
    case ENOENT: return ErrorFileNotFound;
    case ENOTDIR: return ErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return ErrorAccessDenied;
    case ENOSPC:
    case EDQUOT: return ErrorDiskFull;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESHUTDOWN: return ErrorNotReady;
    case ECANCELED: return ErrorOperationAborted;
    case EMFILE:
    case ENFILE: return ErrorTooManyOpenFiles;
    case EBADF: return ErrorInvalidHandle;
    case ENOMEM: return ErrorNotEnoughMemory;
    case EROFS: return ErrorWriteProtect;
    case ETXTBSY: return ErrorSharingViolation;
    // On Linux EAGAIN has the same value, so it lands here too, and a case of its own would not
    // compile.
    case EWOULDBLOCK: return ErrorLockViolation;
    case EOPNOTSUPP: return ErrorNotSupported;
    case ENOSYS: return ErrorInvalidFunction;
    // ErrorFileExists (80) is never produced here; an existing file reported through errno arrives
    // as 183.
    case EEXIST: return ErrorAlreadyExists;
    case EINVAL: return ErrorInvalidParameter;
    case EPIPE: return ErrorBrokenPipe;
    case ENOTEMPTY: return ErrorDirNotEmpty;
    case EBUSY: return ErrorBusy;
    case ENOEXEC: return ErrorBadExeFormat;
    case ENAMETOOLONG: return ErrorFilenameExcedRange;
    case EFBIG: return ErrorFileTooLarge;
    case EIO: return ErrorIoDevice;
    case ETIMEDOUT: return ErrorTimeout;
    case ELOOP: return ErrorCantResolveFilename;
    // An unlisted errno still yields a nonzero code, so a failure cannot pass for ErrorSuccess.
    default: return ErrorInvalidFunction;
    }
}

std::uint32_t GetLastError() { return t_lastError; }

void SetLastError(std::uint32_t code) { t_lastError = code; }

std::uint32_t SetLastErrorFromErrno(int errnoValue) {
    t_lastError = ErrorFromErrno(errnoValue);
    return t_lastError;
}

// Searches the table in order and gives an empty string for a code without a row. The fixed texts
// already end in a full stop, while strerror's do not, hence the different endings.
std::wstring GetSystemMessage(std::uint32_t code, std::uint32_t /*languageId*/) {
    for (const CodeText_t& entry : kCodes) {
        if (entry.code != code) {
            continue;
        }
        if (entry.errnoValue != 0) {
            return Widen(std::strerror(entry.errnoValue)) + L".\r\n";
        }
        return std::wstring(entry.text) + L"\r\n";
    }
    return std::wstring();
}

// The last error is read as an argument of the delegation, before the base class is built or any
// message text is put together, so nothing done there can change the code reported.
Error_t::Error_t(const char* file, unsigned line) : Error_t(file, line, GetLastError()) {}

Error_t::Error_t(const char* file, unsigned line, std::uint32_t code)
    : glo::Exception_t(file, line, std::wstring()), m_code(code) {
    Describe();
}

// Needs m_code set, so it runs in the constructor body. The message shows the code unsigned and
// the sub-id signed: 0x80070005 reads 2147942405 in the one and -2147024891 in the other. The
// win:: prefix is needed because the member GetSystemMessage hides the free function.
void Error_t::Describe() {
    AppendMessage(L"Windows Error Code: " + std::to_wstring(m_code) + L"\n" + win::GetSystemMessage(m_code, 1033));
    AppendSubId(std::to_string(static_cast<std::int32_t>(m_code)));
}

// Only English system texts exist, so the resource module's language need not
// be asked (asking would fail before start-up has chosen the module).
std::wstring Error_t::GetSystemMessage() const { return win::GetSystemMessage(m_code, 1033); }

// The base constructor has already added the code and system text, so the path comes after them.
DeviceNotReadyError_t::DeviceNotReadyError_t(const char* file, unsigned line, const std::wstring& path,
                                             std::uint32_t code)
    : Error_t(file, line, code), m_path(path) {
    AppendMessage(L"Path: " + path);
}

// The path goes into the message only; unlike DeviceNotReadyError_t, no copy is kept for callers
// to ask for.
FileError_t::FileError_t(const char* file, unsigned line, const std::wstring& path) : Error_t(file, line) {
    AppendMessage(L"Path: " + path);
}

MappedFileError_t::MappedFileError_t(const char* file, unsigned line) : Error_t(file, line) {}

}  // namespace win
