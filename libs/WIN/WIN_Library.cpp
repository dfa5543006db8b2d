/*
 * Wraps dlopen, dlsym and dlclose for shared libraries. The constructor and CanLoadLibrary both go
 * through Load, which turns a failed dlopen into a last-error code; the constructor then throws
 * Error_t, while the probe only returns false.
 */
#include "WIN_Library.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace win {

namespace {

ModuleHandle_t Load(const std::wstring& path) {
    const std::string name = win::HostPath(path).string();
    // Local binding: a library's symbols never stand in for the program's.
    ModuleHandle_t module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // Only a name with a slash is a path that stat can judge. A bare name goes through the
        // dlopen search, so its failure counts as not found.
        struct stat info {};
        const bool exists = name.find('/') != std::string::npos && ::stat(name.c_str(), &info) == 0;
        SetLastError(exists ? ErrorBadExeFormat : ErrorModNotFound);
    }
    return module;
}

}  // namespace

Library_t::Library_t(const std::wstring& path) : m_path(path), m_module(Load(path)) {
    if (m_module == nullptr) {
        throw Error_t(__FILE__, __LINE__);
    }
}

Library_t::~Library_t() { ::dlclose(m_module); }

void* Library_t::GetProcAddress(const char* name) const { return ::dlsym(m_module, name); }

bool CanLoadLibrary(const std::wstring& path) {
    ModuleHandle_t module = Load(path);
    if (module == nullptr) {
        return false;
    }
    ::dlclose(module);
    return true;
}

}  // namespace win
