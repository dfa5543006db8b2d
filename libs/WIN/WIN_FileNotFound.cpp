/*
 * Hands the path to the base exception and keeps a copy.
 */
#include "WIN_FileNotFound.h"

namespace win {

FileNotFound_t::FileNotFound_t(const char* file, unsigned line, const std::wstring& path)
    : glo::Exception_t(file, line, path), m_path(path) {}

}  // namespace win
