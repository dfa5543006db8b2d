#pragma once
// A file that cannot be reached while there is nobody to ask for the disk
// that holds it (a medium's file on a fixed disk, or no prompt text).

#include "GLO_Exception.h"

#include <string>

namespace win {

class FileNotFound_t : public glo::Exception_t {
public:
    // The message is the path.
    FileNotFound_t(const char* file, unsigned line, const std::wstring& path);

    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};

}  // namespace win
