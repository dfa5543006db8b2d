/*
 * Each constructor hands file and line up to glo::Exception_t with empty text; handlers tell
 * errors apart by type.
 */
#include "ADM_Exception.h"

#include <string>

namespace adm {

Exception_t::Exception_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

InvalidFileFormat_t::InvalidFileFormat_t(const char* file, unsigned line) : Exception_t(file, line) {}

VersionMismatch_t::VersionMismatch_t(const char* file, unsigned line) : Exception_t(file, line) {}

}  // namespace adm
