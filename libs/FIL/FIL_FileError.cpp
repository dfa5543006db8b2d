/*
 * Builds the file errors: each constructor leads down to the one of FileError_t that takes both
 * path and message, which gives the message to glo::Exception_t and keeps the path for
 * GetFileName. Where no message is given, the path serves as both.
 */
#include "FIL_FileError.h"

#include "WIN_Error.h"

namespace fil {

FileError_t::FileError_t(const char* file, unsigned line, const std::wstring& path)
    : FileError_t(file, line, path, path) {}

FileError_t::FileError_t(const char* file, unsigned line, const std::wstring& path, const std::wstring& message)
    : glo::Exception_t(file, line, message), m_fileName(path) {}

FileNotFound_t::FileNotFound_t(const char* file, unsigned line, const std::wstring& path)
    : FileError_t(file, line, path) {}

// The path goes in twice, alone as the file name and again at the head of the message, so
// GetFileName stays free of the system's text.
FileInUse_t::FileInUse_t(const char* file, unsigned line, const std::wstring& path)
    : FileError_t(file, line, path, path + L" " + win::GetSystemMessage(win::ErrorSharingViolation, 1033)) {}

BadFilePosition_t::BadFilePosition_t(const char* file, unsigned line, const std::wstring& path,
                                     std::uint32_t position)
    : FileError_t(file, line, path), m_position(position) {}

FileNotOpen_t::FileNotOpen_t(const char* file, unsigned line, const std::wstring& path)
    : FileError_t(file, line, path) {}

BadFile_t::BadFile_t(const char* file, unsigned line, const std::wstring& path) : FileError_t(file, line, path) {}

BadFileName_t::BadFileName_t(const char* file, unsigned line, const std::wstring& path)
    : FileError_t(file, line, path) {}

FileIsOpen_t::FileIsOpen_t(const char* file, unsigned line, const std::wstring& path)
    : FileError_t(file, line, path) {}

}  // namespace fil
