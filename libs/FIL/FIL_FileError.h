#pragma once
// The file layer's errors; each carries the path of the file concerned.

#include "GLO_Exception.h"

#include <cstdint>
#include <string>

namespace fil {

class FileError_t : public glo::Exception_t {
public:
    // The message is the path.
    FileError_t(const char* file, unsigned line, const std::wstring& path);
    FileError_t(const char* file, unsigned line, const std::wstring& path, const std::wstring& message);

    const std::wstring& GetFileName() const { return m_fileName; }

private:
    std::wstring m_fileName;
};

class FileNotFound_t : public FileError_t {
public:
    FileNotFound_t(const char* file, unsigned line, const std::wstring& path);
};

// Another holder's sharing refuses the opening. The message is the path, a
// blank and the system's text for a sharing violation.
class FileInUse_t : public FileError_t {
public:
    FileInUse_t(const char* file, unsigned line, const std::wstring& path);
};

class BadFilePosition_t : public FileError_t {
public:
    BadFilePosition_t(const char* file, unsigned line, const std::wstring& path, std::uint32_t position);
    std::uint32_t GetPosition() const { return m_position; }

private:
    std::uint32_t m_position;
};

// The errors of files inside disk images.
class FileNotOpen_t : public FileError_t {
public:
    FileNotOpen_t(const char* file, unsigned line, const std::wstring& path);
};

class BadFile_t : public FileError_t {
public:
    BadFile_t(const char* file, unsigned line, const std::wstring& path);
};

class BadFileName_t : public FileError_t {
public:
    BadFileName_t(const char* file, unsigned line, const std::wstring& path);
};

class FileIsOpen_t : public FileError_t {
public:
    FileIsOpen_t(const char* file, unsigned line, const std::wstring& path);
};

}  // namespace fil
