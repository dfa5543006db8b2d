#pragma once
// Failures of platform calls, carried with the Windows error code that callers
// test for. On Linux the code is mapped from errno (see ErrorFromErrno).

#include "GLO_Exception.h"

#include <cstdint>
#include <string>

namespace win {

// Windows error codes the program tests for or produces.
enum : std::uint32_t {
    ErrorSuccess = 0,
    ErrorInvalidFunction = 1,
    ErrorFileNotFound = 2,
    ErrorPathNotFound = 3,
    ErrorTooManyOpenFiles = 4,
    ErrorAccessDenied = 5,
    ErrorInvalidHandle = 6,
    ErrorNotEnoughMemory = 8,
    ErrorInvalidData = 13,
    ErrorWriteProtect = 19,
    ErrorNoMoreFiles = 18,
    ErrorNotReady = 21,
    ErrorSharingViolation = 32,
    ErrorLockViolation = 33,
    ErrorHandleEof = 38,
    ErrorNotSupported = 50,
    ErrorFileExists = 80,
    ErrorInvalidParameter = 87,
    ErrorBrokenPipe = 109,
    ErrorDiskFull = 112,
    ErrorInsufficientBuffer = 122,
    ErrorInvalidName = 123,
    ErrorDirNotEmpty = 145,
    ErrorBusy = 170,
    ErrorAlreadyExists = 183,
    ErrorModNotFound = 126,
    ErrorProcNotFound = 127,
    ErrorBadExeFormat = 193,
    ErrorFilenameExcedRange = 206,
    ErrorFileTooLarge = 223,
    ErrorMoreData = 234,
    ErrorNoMoreItems = 259,
    ErrorOperationAborted = 995,
    ErrorInvalidFlags = 1004,
    ErrorRegistryCorrupt = 1015,
    ErrorKeyDeleted = 1018,
    ErrorIoDevice = 1117,
    ErrorNoUnicodeTranslation = 1113,
    ErrorInvalidWindowHandle = 1400,
    ErrorTimeout = 1460,
    ErrorResourceTypeNotFound = 1813,
    ErrorResourceNameNotFound = 1814,
    ErrorCantResolveFilename = 1921,
};

// The Windows code standing for an errno value.
std::uint32_t ErrorFromErrno(int errnoValue);

// The calling thread's last error (set by failed platform calls of this layer).
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);
// Sets the last error from errno and returns it.
std::uint32_t SetLastErrorFromErrno(int errnoValue);

// The system text of a code, empty when there is none. Only English (1033)
// texts exist; the language is accepted for the callers' sake.
std::wstring GetSystemMessage(std::uint32_t code, std::uint32_t languageId = 1033);

class Error_t : public glo::Exception_t {
public:
    // Takes the calling thread's last error.
    Error_t(const char* file, unsigned line);
    Error_t(const char* file, unsigned line, std::uint32_t code);

    std::uint32_t GetCode() const { return m_code; }
    // The text in the language of the resource module, for the user.
    std::wstring GetSystemMessage() const;

private:
    void Describe();

    std::uint32_t m_code;
};

// A device or medium that is not (or no longer) there.
class DeviceNotReadyError_t : public Error_t {
public:
    DeviceNotReadyError_t(const char* file, unsigned line, const std::wstring& path, std::uint32_t code);
    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};

// A failed file call; takes the calling thread's last error.
class FileError_t : public Error_t {
public:
    FileError_t(const char* file, unsigned line, const std::wstring& path);
};

// A failed file mapping; takes the calling thread's last error.
class MappedFileError_t : public Error_t {
public:
    MappedFileError_t(const char* file, unsigned line);
};

}  // namespace win
