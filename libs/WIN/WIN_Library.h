#pragma once
// Shared libraries loaded with dlopen.

#include "GLO_NonCopyable.h"

#include <string>

namespace win {

// A loaded module: a dlopen handle (GetProgramModule gives the program's own).
using ModuleHandle_t = void*;

class Library_t : public glo::NonCopyable_t {
public:
    // Loads the library (dlopen search rules for a bare name); failure:
    // win::Error_t, 126 when there is no such file, 193 when it is no library
    // that can be loaded.
    explicit Library_t(const std::wstring& path);
    ~Library_t();

    ModuleHandle_t GetHandle() const { return m_module; }
    const std::wstring& GetPath() const { return m_path; }
    // The address of an exported symbol, null when there is none.
    void* GetProcAddress(const char* name) const;

private:
    std::wstring m_path;
    ModuleHandle_t m_module;
};

// True when the library can be loaded; it is loaded and freed again at once.
bool CanLoadLibrary(const std::wstring& path);

}  // namespace win
